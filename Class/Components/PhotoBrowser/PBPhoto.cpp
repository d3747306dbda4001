/*
 * Loads a photo's picture from memory, a file or a web address, sends it through the shared
 * decoder, and posts PBPHOTO_LOADING_DID_END_NOTIFICATION when the load ends; it also builds and
 * measures the caption bar. loadUnderlyingImageAndNotify picks the source. File loads run on a
 * detached thread and come back through the main run loop, and web loads go through the shared web
 * image manager. A generation counter, moved on by each load and unload, lets late file and
 * decoder results be dropped, while loadingInProgress_ guards the callbacks and drives the
 * counters shared by all photos.
 */
#include "Class/Components/PhotoBrowser/PBPhoto.h"

#include <cmath>

#include "Class/Components/WebImage/WIImageCache.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/NSStringDrawing.h"

std::shared_ptr<PBPhoto> PBPhoto::photoWithImage(UIImagePtr image) {
    auto p = std::make_shared<PBPhoto>();
    p->initWithImage(std::move(image));
    return p;
}
std::shared_ptr<PBPhoto> PBPhoto::photoWithFilePath(const std::string& path) {
    auto p = std::make_shared<PBPhoto>();
    p->initWithFilePath(path);
    return p;
}
std::shared_ptr<PBPhoto> PBPhoto::photoWithURL(const std::shared_ptr<NSURL>& url) {
    auto p = std::make_shared<PBPhoto>();
    p->initWithURL(url);
    return p;
}

namespace {
// Shared by every photo and changed only in setLoading.
long inProgress = 0;
unsigned long long begun = 0;
}  // namespace

long PBPhoto::loadsInProgress() { return inProgress; }
unsigned long long PBPhoto::loadsBegun() { return begun; }

// Counts only transitions. Calling with true twice adds one, and false on an idle photo subtracts
// nothing, so inProgress matches the number of photos whose flag is set.
void PBPhoto::setLoading(bool loading) {
    if (loading && !loadingInProgress_) {
        ++inProgress;
        ++begun;
    } else if (!loading && loadingInProgress_) {
        --inProgress;
    }
    loadingInProgress_ = loading;
}

void PBPhoto::loadUnderlyingImageAndNotify() {
    setLoading(true);
    // Moved on before any source is tried, so a file or decoder result carrying the old number no
    // longer matches.
    ++generation_;
    // A picture already held (given at creation or left from a load) ends the load at once, and
    // the notification is posted before this call returns.
    if (underlyingImage_) {
        imageLoadingComplete();
    } else if (photoPath_) {
        loadImageFromFileAsync();
    } else if (photoURL_) {
        auto manager = WIWebImageManager::sharedManager();
        // Remembered so that unloadUnderlyingImage can cancel this photo's request with the same
        // manager.
        manager_ = manager;
        // A cached picture still goes through the decoder, just like a downloaded one.
        if (auto cached = manager->imageWithURL(photoURL_)) {
            underlyingImage_ = cached;
            imageDidFinishLoadingSoDecompress();
        } else {
            manager->downloadWithURL(photoURL_, self<PBPhoto>());
        }
    } else {
        // With no source at all the load ends without a picture, so observers treat it as a
        // failure.
        underlyingImage_ = nullptr;
        imageLoadingComplete();
    }
}

void PBPhoto::loadImageFromFileAsync() {
    std::weak_ptr<PBPhoto> weak = self<PBPhoto>();
    // The path, generation and shown size are copied into the closure, so the worker thread reads
    // no member of the photo.
    std::string path = *photoPath_;
    long generation = generation_;
    CGSize shown = WIImageLargestShownSize();   // the screen's settings are read on this thread only
    NSThread::detachNew("PBPhoto file load", [weak, path, generation, shown]() {
        auto data = dataWithContentsOfFile(path);
        UIImagePtr image = data ? UIImage::imageWithData(*data, 1, shown) : nullptr;
        RunLoop::main().perform([weak, image, generation]() {
            auto p = weak.lock();
            if (!p || !p->loadingInProgress_ || p->generation_ != generation) return;   // unloaded or reloaded since
            p->underlyingImage_ = image;
            p->imageDidFinishLoadingSoDecompress();
        });
    });
}

void PBPhoto::unloadUnderlyingImage() {
    setLoading(false);
    ++generation_;
    // Only a manager that was asked has requests to cancel (and at exit it may be gone).
    if (auto manager = manager_.lock()) manager->cancelForDelegate(self<PBPhoto>());
    // Pictures given directly (no path or URL) are kept, since they could not be loaded again.
    if (photoPath_ || photoURL_) underlyingImage_ = nullptr;
}

void PBPhoto::webImageManager_didFinishWithImage(const std::shared_ptr<WIWebImageManager>&, const UIImagePtr& image) {
    // Web replies carry no generation, so only the loading flag keeps a reply that arrives after
    // an unload from being stored.
    if (!loadingInProgress_) return;
    underlyingImage_ = image;
    imageDidFinishLoadingSoDecompress();
}

void PBPhoto::webImageManager_didFailWithError(const std::shared_ptr<WIWebImageManager>&, const std::shared_ptr<NSError>&) {
    if (!loadingInProgress_) return;
    // A failed download ends the load without a picture; imageDidFinishLoadingSoDecompress then
    // goes straight to imageLoadingComplete.
    underlyingImage_ = nullptr;
    imageDidFinishLoadingSoDecompress();
}

void PBPhoto::imageDidFinishLoadingSoDecompress() {
    // The current generation travels as the decoder's userInfo number, so the reply can be matched
    // to this load.
    if (underlyingImage_)
        WIWebImageDecoder::sharedImageDecoder()->decodeImage(underlyingImage_, self<PBPhoto>(), Value(double(generation_)));
    else
        imageLoadingComplete();
}

void PBPhoto::imageDecoder_didFinishDecodingImage_userInfo(const std::shared_ptr<WIWebImageDecoder>&, const UIImagePtr& image,
                                                           const Value& userInfo) {
    // Drops decodes for a load that has since been unloaded or replaced. For example, generation 3
    // was sent but generation_ is now 4.
    if (!loadingInProgress_ || !userInfo.isNumber() || long(userInfo.longLongValue()) != generation_) return;
    underlyingImage_ = image;
    imageLoadingComplete();
}

void PBPhoto::imageLoadingComplete() {
    setLoading(false);
    NSNotificationCenter::defaultCenter().postNotificationName(PBPHOTO_LOADING_DID_END_NOTIFICATION, self<PBPhoto>());
}

// ---------------------------------------------------------------------------------------------

void PBCaptionView::initWithPhoto(std::shared_ptr<PBPhotoProtocol> photo) {
    // Starts at 320 by 44; the browser later sets the real width and asks sizeThatFits for the
    // height.
    initWithFrame(CGRectMake(0, 0, 320, 44));
    photo_ = std::move(photo);
    setOpaque(false);
    setBackgroundColor(UIColor::colorWithWhite(0, 0.6));
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleLeftMargin |
                        UIViewAutoresizingFlexibleRightMargin | UIViewAutoresizingFlexibleTopMargin);
    setupCaption();
}

void PBCaptionView::setupCaption() {
    CGFloat w = bounds_.size.width, h = bounds_.size.height;
    auto makeLabel = [this](CGRect frame, CGFloat fontSize, const std::optional<std::string>& text) {
        auto l = std::make_shared<UILabel>();
        l->initWithFrame(frame);
        l->setBackgroundColor(UIColor::clearColor());
        l->setFont(UIFont::systemFontOfSize(fontSize));
        l->setTextColor(UIColor::whiteColor());
        l->setText(text.value_or(""));
        addSubview(l);
        return l;
    };
    // Without a photo no labels are made, and sizeThatFits then gives the fixed 50-point height.
    if (!photo_) return;
    if (auto t = photo_->title()) titleLabel_ = makeLabel(CGRectMake(10, 5, 200, 20), 17, *t);
    if (auto c = photo_->count()) countLabel_ = makeLabel(CGRectMake(w - 60, 5, 50, 20), 17, *c);
    if (auto c = photo_->caption()) {
        captionLabel_ = makeLabel(CGRectMake(15, 10, w - 20, h), 14, *c);
        captionLabel_->setOpaque(false);
        captionLabel_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        captionLabel_->setLineBreakMode(NSLineBreakByWordWrapping);
        captionLabel_->setNumberOfLines(3);
        captionLabel_->setShadowColor(UIColor::blackColor());
        captionLabel_->setShadowOffset(CGSizeMake(1, 1));
    }
}

CGSize PBCaptionView::sizeThatFits(CGSize size) const {
    std::string text = captionLabel_ ? captionLabel_->text().value_or("") : "";
    // With no caption text the bar is a fixed 50 points high.
    if (text.empty()) return {size.width, 50};
    // The font's line height stands for its leading.
    long lines = captionLabel_->numberOfLines();
    // A line count of 0 or less means unlimited, so the cap becomes 9999. With 3 lines at a
    // 17-point line height, the cap is 51.
    CGFloat maxHeight = lines <= 0 ? 9999 : captionLabel_->font()->lineHeight() * lines;
    CGSize textSize = sizeWithFont(text, captionLabel_->font(), CGSizeMake(size.width - 20, maxHeight),
                                   UILineBreakMode(captionLabel_->lineBreakMode()));
    // 50 points are added to the measured text. For example, text 34 high gives a bar 84 high.
    return {size.width, textSize.height + 50};
}
