/*
 * Runs one picture download over a URL connection and reports to a delegate held only weakly. The
 * factory fills the fields and runs start on the main thread. start makes the connection and posts
 * the start notification. The connection's callbacks record the HTTP status, gather the bytes up
 * to the cap, and at the end either report a bad server response or decode the bytes into a
 * picture. Cancel, failure and finish each post the stop notification.
 */
#include "Class/Components/WebImage/WIWebImageDownloader.h"

#include "Class/Components/WebImage/WIImageCache.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"

std::shared_ptr<WIWebImageDownloader> WIWebImageDownloader::downloaderWithURL(
    const std::shared_ptr<NSURL>& url, std::weak_ptr<WIWebImageDownloaderDelegate> delegate, const Value& userInfo,
    bool lowPriority) {
    auto downloader = std::make_shared<WIWebImageDownloader>();
    downloader->url_ = url;
    downloader->delegate_ = std::move(delegate);
    downloader->userInfo_ = userInfo;
    downloader->lowPriority_ = lowPriority;
    // Waiting here means start has run and connection_ is set before the caller gets the
    // downloader back.
    NSThread::performOnMainThread([downloader] { downloader->start(); }, true);
    return downloader;
}

std::shared_ptr<WIWebImageDownloader> WIWebImageDownloader::downloaderWithURL(
    const std::shared_ptr<NSURL>& url, std::weak_ptr<WIWebImageDownloaderDelegate> delegate, const Value& userInfo) {
    return downloaderWithURL(url, std::move(delegate), userInfo, false);
}

std::shared_ptr<WIWebImageDownloader> WIWebImageDownloader::downloaderWithURL(
    const std::shared_ptr<NSURL>& url, std::weak_ptr<WIWebImageDownloaderDelegate> delegate) {
    return downloaderWithURL(url, std::move(delegate), Value(), false);
}

void WIWebImageDownloader::start() {
    // The platform's local URL cache is not read, so the bytes come from the server. Keeping
    // pictures is left to WIImageCache.
    auto request = NSURLRequest::requestWithURL(url_, NSURLRequestReloadIgnoringLocalCacheData, kTimeout);
    auto connection = std::make_shared<NSURLConnection>();
    connection->initWithRequest(request, self<WIWebImageDownloader>(), false);
    connection->start();
    connection_ = connection;
    // A status of 0 counts as accepted until a response arrives. imageData_ is made empty rather
    // than left unset, so chunks append to it and a body-less reply still reaches the decoder.
    statusCode_ = 0;
    if (connection_) {
        imageData_ = Bytes();
        NSNotificationCenter::defaultCenter().postNotificationName(WIWebImageDownloadStartNotification);
    } else if (auto d = delegate()) {
        d->imageDownloader_didFailWithError(self<WIWebImageDownloader>(), nullptr);
    }
}

void WIWebImageDownloader::cancel() {
    if (!connection_) return;
    connection_->cancel();
    connection_.reset();
    NSNotificationCenter::defaultCenter().postNotificationName(WIWebImageDownloadStopNotification);
}

void WIWebImageDownloader::failWith(const std::shared_ptr<NSError>& error) {
    // keep holds the downloader while the delegate runs, since the delegate may drop its own
    // reference in the callback, as the manager's takeClientsOf does.
    auto keep = self<WIWebImageDownloader>();
    if (connection_) connection_->cancel();
    NSNotificationCenter::defaultCenter().postNotificationName(WIWebImageDownloadStopNotification);
    if (auto d = delegate()) d->imageDownloader_didFailWithError(keep, error);
    connection_.reset();
    imageData_.reset();
}

void WIWebImageDownloader::connection_didReceiveResponse(const std::shared_ptr<NSURLConnection>&,
                                                         const std::shared_ptr<NSURLResponse>& response) {
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
    statusCode_ = http ? http->statusCode() : 0;
    // A declared length over the cap fails before any byte arrives. An unknown length is -1, so
    // such replies pass this check and are caught chunk by chunk instead.
    if (response && response->expectedContentLength() > static_cast<long long>(kMaxImageDataLength))
        failWith(NSURLErrorMake(WIWebImageErrorDataLengthExceedsMaximum, url_));
}

void WIWebImageDownloader::connection_didReceiveData(const std::shared_ptr<NSURLConnection>&, const Bytes& data) {
    if (!imageData_) imageData_ = Bytes();
    // The check comes before the append, so the buffer never passes 10<<20 = 10,485,760 bytes.
    // With 10,485,000 bytes held, a 1,000-byte chunk would make 10,486,000 and fails. A chunk that
    // lands exactly on the cap is kept.
    if (imageData_->size() + data.size() > kMaxImageDataLength) {
        failWith(NSURLErrorMake(WIWebImageErrorDataLengthExceedsMaximum, url_));
        return;
    }
    imageData_->insert(imageData_->end(), data.begin(), data.end());
}

void WIWebImageDownloader::connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>&) {
    auto keep = self<WIWebImageDownloader>();
    // The connection is cleared and stop is posted before any delegate call. A delegate that
    // cancels from its callback therefore finds nothing running, and cancel returns at once.
    connection_.reset();
    NSNotificationCenter::defaultCenter().postNotificationName(WIWebImageDownloadStopNotification);
    if (auto d = delegate()) d->imageDownloaderDidFinish(keep);
    // The delegate is locked again here because imageDownloaderDidFinish may have let it go. In
    // that case no second callback is made.
    auto d = delegate();
    if (!d) return;
    // Only 200–299 and 0, a non-HTTP reply, pass. For example, a 304 or a 404 goes to the failure
    // below.
    if (!acceptsStatus()) {
        // An error page is a failure, not a picture: nothing of it is decoded or stored.
        d->imageDownloader_didFailWithError(keep, NSURLErrorMake(NSURLErrorBadServerResponse, url_));
        return;
    }
    // Decoded at scale 1, no larger than WIImageLargestShownSize needs. Bytes that are no picture
    // give a nil image, which is still delivered as a finish.
    UIImagePtr image = imageData_ ? UIImage::imageWithData(*imageData_, 1, WIImageLargestShownSize()) : nullptr;
    d->imageDownloader_didFinishWithImage(keep, image);
}

void WIWebImageDownloader::connection_didFailWithError(const std::shared_ptr<NSURLConnection>&,
                                                       const std::shared_ptr<NSError>& error) {
    failWith(error);
}
