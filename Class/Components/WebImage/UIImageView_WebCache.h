#pragma once
// Remote pictures in image views and buttons.
//
// An image view never fetches the address it is given: it asks the portal's resize service for
// a copy of the view's size, "{api}/news/service/photo/resize/{W}x{H}/{Base64 of the address}",
// through the shared manager and cache. Views tagged kWebImageCropTag get the picture cropped
// around its centre to the aspect (screen width - 16) : 229. Every image set this way is
// announced with "kImageViewFinish" ({"kImageView": the view}).
//
// Each view (or button) gets one loader, the manager's client for it: the loader holds the view
// weakly and an answer for a view that has gone is dropped. A new request for a view first
// cancels its earlier ones.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/NSURL.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UILabel.h"

inline const std::string kImageViewFinish = "kImageViewFinish";
inline const std::string kImageView = "kImageView";
inline constexpr long kWebImageCropTag = 78975464;

// Where the resize service lives: the portal's api host ("http://host:port"), given at start-up
// as a value or as a function read at each request.
class WIResizeService {
public:
    static void setApiHost(std::string host);
    static void setApiHostProvider(std::function<std::string()> provider);
    static std::string apiHost();
    // The service address for a picture address shown in a frame of that size (points): each
    // side cut to whole points and doubled, the address's UTF-8 bytes in standard Base64,
    // inserted unescaped.
    static std::string resizeAddress(std::string_view address, CGSize frameSize);
};

// UIImageView(WebCache)
void setImageWithURL(const std::shared_ptr<UIImageView>& view, const std::optional<std::string>& url,
                     const UIImagePtr& placeholder = nullptr, unsigned options = 0);
void setImageWithURL(const std::shared_ptr<UIImageView>& view, const std::shared_ptr<NSURL>& url,
                     const UIImagePtr& placeholder = nullptr, unsigned options = 0);
void cancelCurrentImageLoad(const std::shared_ptr<UIImageView>& view);
// Sets the picture cut to the rectangle's aspect (only its size counts); nothing without one.
void cropImage(const std::shared_ptr<UIImageView>& view, CGRect rect, const UIImagePtr& image);
// The part of a picture of `imageSize` that cropImage keeps for a rectangle of `rectSize`.
CGRect cropRectForImage(CGSize imageSize, CGSize rectSize);

// UIButton(WebCache): the address as given (no resize service), the normal state's image.
void setImageWithURL(const std::shared_ptr<UIButton>& button, const std::optional<std::string>& url,
                     const UIImagePtr& placeholder = nullptr);
void cancelCurrentImageLoad(const std::shared_ptr<UIButton>& button);
