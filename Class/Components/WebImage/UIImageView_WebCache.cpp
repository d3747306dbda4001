/*
 * Loads remote pictures into image views and buttons through the shared WIWebImageManager. For an
 * image view, setImageWithURL cancels the view's earlier request, shows the placeholder, rewrites
 * the address into a resize-service address sized to the view's frame, and hands it to the manager
 * together with the view's loader. Loaders live in a table keyed by view address; each holds its
 * view weakly, and when an answer arrives it sets, or crops and sets, the image and posts
 * kImageViewFinish. The api host is kept as a function, so it is read again for each request.
 */
#include "Class/Components/WebImage/UIImageView_WebCache.h"

#include <cmath>
#include <map>

#include "Class/Components/WebImage/WIWebImageManager.h"
#include "Class/Encoding/NSData_Base64Extensions.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSString.h"
#include "platform/uikit/UIApplication.h"

namespace {

// A function-local static: until setApiHost or setApiHostProvider is called it is empty and
// apiHost returns an empty string.
std::function<std::string()>& hostProvider() {
    static std::function<std::string()> provider;
    return provider;
}

// The manager's client for one view. The view is its identity: there is one loader per live
// view, and it holds the view weakly.
class WebImageLoader : public NSObject, public WIWebImageManagerDelegate {
public:
    std::weak_ptr<UIView> view;

    void webImageManager_didFinishWithImage(const std::shared_ptr<WIWebImageManager>&, const UIImagePtr& image) override {
        auto target = view.lock();
        if (!target) return;   // the view has gone
        // Buttons are checked first; they get the normal-state image and no notification.
        if (auto button = std::dynamic_pointer_cast<UIButton>(target)) {
            button->setImage(image, UIControlStateNormal);
            return;
        }
        auto imageView = std::dynamic_pointer_cast<UIImageView>(target);
        if (!imageView) return;
        if (imageView->tag() == kWebImageCropTag) {
            CGFloat width = UIScreen::mainScreen()->bounds().size.width;
            // Only the rectangle's size counts: on a 375-point-wide screen the aspect is 359 :
            // 229.
            cropImage(imageView, CGRectMake(8, 8, width - 16, 229), image);
        } else {
            imageView->setImage(image);
        }
        // This is posted for every image view answer, even when cropping produced no image and the
        // view kept its previous one.
        NSNotificationCenter::defaultCenter().postNotificationName(
            kImageViewFinish, nullptr, Value::dictionary({{kImageView, Value(std::shared_ptr<NSObject>(imageView))}}));
    }
};

// The key is the raw view address, which a new view may reuse after an old one is freed; that is
// why lookups also compare the loader's weak view.
std::map<const UIView*, std::shared_ptr<WebImageLoader>>& loaders() {
    static std::map<const UIView*, std::shared_ptr<WebImageLoader>> table;
    return table;
}

bool isLoaderOf(const std::shared_ptr<WebImageLoader>& loader, const std::shared_ptr<UIView>& view) {
    return loader && loader->view.lock() == view;
}

// The view's loader; made on first use, when `make` is set. Loaders of views that have gone
// are dropped as new ones are made.
std::shared_ptr<WebImageLoader> loaderFor(const std::shared_ptr<UIView>& view, bool make) {
    auto& table = loaders();
    auto it = table.find(view.get());
    // An entry left by a freed view at a reused address fails this check and is replaced below.
    if (it != table.end() && isLoaderOf(it->second, view)) return it->second;
    if (!make) return nullptr;
    // Expired loaders are pruned only when a new loader is made, so the table grows only with
    // views that are still alive.
    std::erase_if(table, [](const auto& entry) { return entry.second->view.expired(); });
    auto loader = std::make_shared<WebImageLoader>();
    loader->view = view;
    table[view.get()] = loader;
    return loader;
}

void cancelLoads(const std::shared_ptr<UIView>& view) {
    // No loader is created here; a view that never loaded has nothing to cancel.
    if (auto loader = loaderFor(view, false)) WIWebImageManager::sharedManager()->cancelForDelegate(loader);
}

}  // namespace

void WIResizeService::setApiHost(std::string host) {
    hostProvider() = [host = std::move(host)] { return host; };
}

void WIResizeService::setApiHostProvider(std::function<std::string()> provider) { hostProvider() = std::move(provider); }

std::string WIResizeService::apiHost() { return hostProvider() ? hostProvider()() : std::string(); }

std::string WIResizeService::resizeAddress(std::string_view address, CGSize frameSize) {
    // UTF-8 bytes, so an address with Chinese characters encodes as it was written.
    Bytes bytes(address.begin(), address.end());
    // Flags 0 give unwrapped Base64; if encoding fails the address ends with a bare "/".
    std::string encoded = asBase64EncodedString(bytes, 0).value_or("");
    // 150.7 points gives 300; zero, negatives, NaN (both comparisons are false) and 1e6 or more
    // give 0.
    auto side = [](CGFloat points) { return points > 0 && points < 1e6 ? 2 * int(std::trunc(points)) : 0; };
    return apiHost() + stringWithFormat("/news/service/photo/resize/%dx%d/%@", side(frameSize.width),
                                        side(frameSize.height), encoded);
}

void setImageWithURL(const std::shared_ptr<UIImageView>& view, const std::optional<std::string>& url,
                     const UIImagePtr& placeholder, unsigned options) {
    if (!view) return;
    // Cancelling before the placeholder is shown stops an answer to an earlier request from
    // replacing either it or the new picture.
    cancelLoads(view);
    view->setImage(placeholder);
    if (!url) return;
    // The frame is read now, so a view that has not been laid out yet asks for 0x0.
    auto address = NSURL::URLWithString(WIResizeService::resizeAddress(*url, view->frame().size));
    WIWebImageManager::sharedManager()->downloadWithURL(address, loaderFor(view, true), options);
}

void setImageWithURL(const std::shared_ptr<UIImageView>& view, const std::shared_ptr<NSURL>& url,
                     const UIImagePtr& placeholder, unsigned options) {
    // A null NSURL behaves like no address: the placeholder is shown and nothing is requested.
    setImageWithURL(view, url ? std::optional<std::string>(url->relativeString()) : std::nullopt, placeholder, options);
}

void cancelCurrentImageLoad(const std::shared_ptr<UIImageView>& view) {
    if (view) cancelLoads(view);
}

CGRect cropRectForImage(CGSize imageSize, CGSize rectSize) {
    CGFloat w = rectSize.width, h = rectSize.height, W = imageSize.width, H = imageSize.height;
    // A rectangle with no positive area, or with NaN sides, keeps the whole picture.
    if (!(w > 0 && h > 0)) return CGRectMake(0, 0, W, H);
    // e is the picture height that matches the rectangle's aspect at full width; for a 600x800
    // picture and 300x150, e = 300 < 800, giving (0, 250, 600, 300).
    CGFloat e = h * W / w;
    if (e < H) return CGRectMake(0, (H - e) / 2, W, e);
    // Otherwise the full height is kept and the width is narrowed: 1000x500 and 300x229 give keep
    // ≈ 655.0 at x ≈ 172.5.
    CGFloat keep = H * w / h;
    return CGRectMake((W - keep) / 2, 0, keep, H);
}

void cropImage(const std::shared_ptr<UIImageView>& view, CGRect rect, const UIImagePtr& image) {
    if (!view || !image || !image->CGImage()) return;
    CGRect keep = cropRectForImage(image->size(), rect.size);
    // Whole pixels, rounded, so the cut keeps the aspect as closely as pixels allow.
    keep = CGRectMake(std::round(keep.origin.x), std::round(keep.origin.y), std::round(keep.size.width),
                      std::round(keep.size.height));
    // After rounding, the example above becomes (173, 0, 655, 500).
    auto part = CGImageCreateWithImageInRect(image->CGImage(), keep);
    // At scale 1; if no part could be cut, the view keeps its current image.
    if (part) view->setImage(UIImage::imageWithCGImage(part, 1));
}

void setImageWithURL(const std::shared_ptr<UIButton>& button, const std::optional<std::string>& url,
                     const UIImagePtr& placeholder) {
    if (!button) return;
    cancelLoads(button);
    button->setImage(placeholder, UIControlStateNormal);
    if (!url) return;
    // The button request uses no options.
    WIWebImageManager::sharedManager()->downloadWithURL(*url, loaderFor(button, true), 0u);
}

void cancelCurrentImageLoad(const std::shared_ptr<UIButton>& button) {
    if (button) cancelLoads(button);
}
