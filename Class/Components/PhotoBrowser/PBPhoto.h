#pragma once
// Photo records of the photo browser: the protocol a photo follows, the photo that loads its
// picture from memory, a file or a web address, and the caption bar at the foot of its page.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "Class/Components/WebImage/WIWebImageDecoder.h"
#include "Class/Components/WebImage/WIWebImageManager.h"
#include "platform/foundation/NSURL.h"
#include "platform/uikit/UILabel.h"

// Posted on the main thread with the photo as object when a load has ended (with or without a
// picture).
inline const std::string PBPHOTO_LOADING_DID_END_NOTIFICATION = "PBPHOTO_LOADING_DID_END_NOTIFICATION";

// The answer of an optional text operation: none when the photo does not answer it, else the
// text or none.
using PBOptionalText = std::optional<std::optional<std::string>>;

// What the browser asks of a photo.
class PBPhotoProtocol : public NSObject {
public:
    virtual UIImagePtr underlyingImage() const = 0;
    virtual void loadUnderlyingImageAndNotify() = 0;
    virtual void unloadUnderlyingImage() = 0;
    virtual PBOptionalText caption() const { return std::nullopt; }
    virtual PBOptionalText title() const { return std::nullopt; }
    virtual PBOptionalText count() const { return std::nullopt; }
};

class PBPhoto : public PBPhotoProtocol, public WIWebImageManagerDelegate, public WIWebImageDecoderDelegate {
public:
    static std::shared_ptr<PBPhoto> photoWithImage(UIImagePtr image);
    static std::shared_ptr<PBPhoto> photoWithFilePath(const std::string& path);
    static std::shared_ptr<PBPhoto> photoWithURL(const std::shared_ptr<NSURL>& url);
    void initWithImage(UIImagePtr image) { underlyingImage_ = std::move(image); }
    void initWithFilePath(const std::string& path) { photoPath_ = path; }
    void initWithURL(const std::shared_ptr<NSURL>& url) { photoURL_ = url ? NSURL::URLWithString(url->absoluteString()) : nullptr; }

    UIImagePtr underlyingImage() const override { return underlyingImage_; }
    void setUnderlyingImage(UIImagePtr i) { underlyingImage_ = std::move(i); }
    void loadUnderlyingImageAndNotify() override;
    void unloadUnderlyingImage() override;
    bool loadingInProgress() const { return loadingInProgress_; }
    // Loads of every photo (main thread): in progress now, and begun so far.
    static long loadsInProgress();
    static unsigned long long loadsBegun();

    PBOptionalText caption() const override { return caption_; }
    void setCaption(std::optional<std::string> c) { caption_ = std::move(c); }
    PBOptionalText title() const override { return title_; }
    void setTitle(std::optional<std::string> t) { title_ = std::move(t); }
    PBOptionalText count() const override { return count_; }
    void setCount(std::optional<std::string> c) { count_ = std::move(c); }
    const std::optional<std::string>& photoPath() const { return photoPath_; }
    std::shared_ptr<NSURL> photoURL() const { return photoURL_; }

    void webImageManager_didFinishWithImage(const std::shared_ptr<WIWebImageManager>&, const UIImagePtr& image) override;
    void webImageManager_didFailWithError(const std::shared_ptr<WIWebImageManager>&, const std::shared_ptr<NSError>&) override;
    void imageDecoder_didFinishDecodingImage_userInfo(const std::shared_ptr<WIWebImageDecoder>&, const UIImagePtr& image,
                                                      const Value& userInfo) override;

private:
    // Reads and decodes the file on a thread of its own; the picture is stored on the main
    // thread, and only while the load that asked for it is still the current one.
    void loadImageFromFileAsync();
    void imageDidFinishLoadingSoDecompress();
    void imageLoadingComplete();
    void setLoading(bool loading);
    std::optional<std::string> photoPath_;
    std::shared_ptr<NSURL> photoURL_;
    UIImagePtr underlyingImage_;
    std::optional<std::string> caption_, title_, count_;
    bool loadingInProgress_ = false;
    long generation_ = 0;   // moves on with every load and unload
    std::weak_ptr<WIWebImageManager> manager_;   // the manager asked for this photo, if any
};

class PBCaptionView : public UIView {
public:
    void initWithPhoto(std::shared_ptr<PBPhotoProtocol> photo);
    void setupCaption();
    CGSize sizeThatFits(CGSize size) const override;
    std::shared_ptr<PBPhotoProtocol> photo() const { return photo_; }
    std::shared_ptr<UILabel> captionLabel() const { return captionLabel_; }
    std::shared_ptr<UILabel> titleLabel() const { return titleLabel_; }
    std::shared_ptr<UILabel> countLabel() const { return countLabel_; }

private:
    std::shared_ptr<PBPhotoProtocol> photo_;
    std::shared_ptr<UILabel> captionLabel_, titleLabel_, countLabel_;
};
