#pragma once
// One picture download: a plain GET with a 15 s timeout over a URL connection on the main run
// loop. Only a 2xx reply is decoded; any other status is a failure with an error. The bytes are
// capped (kMaxImageDataLength): a reply that grows past the cap is stopped and fails.
#include <cstddef>
#include <memory>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/NSURLConnection.h"

class WIWebImageDownloader;

inline const std::string WIWebImageDownloadStartNotification = "WIWebImageDownloadStartNotification";
inline const std::string WIWebImageDownloadStopNotification = "WIWebImageDownloadStopNotification";
// The platform's code for a reply longer than a load accepts.
inline constexpr long WIWebImageErrorDataLengthExceedsMaximum = -1103;

// The downloader's delegate; every operation is optional.
class WIWebImageDownloaderDelegate {
public:
    virtual ~WIWebImageDownloaderDelegate() = default;
    virtual void imageDownloaderDidFinish(const std::shared_ptr<WIWebImageDownloader>& /*downloader*/) {}
    // The image, or nil when the 2xx bytes are no picture.
    virtual void imageDownloader_didFinishWithImage(const std::shared_ptr<WIWebImageDownloader>& /*downloader*/,
                                                    const UIImagePtr& /*image*/) {}
    virtual void imageDownloader_didFailWithError(const std::shared_ptr<WIWebImageDownloader>& /*downloader*/,
                                                  const std::shared_ptr<NSError>& /*error*/) {}
};

class WIWebImageDownloader : public NSObject, public NSURLConnectionDelegate {
public:
    static constexpr double kTimeout = 15;
    static constexpr std::size_t kMaxImageDataLength = 10u << 20;

    // Makes a downloader and runs start on the main thread, waiting for it when called elsewhere.
    static std::shared_ptr<WIWebImageDownloader> downloaderWithURL(const std::shared_ptr<NSURL>& url,
                                                                   std::weak_ptr<WIWebImageDownloaderDelegate> delegate,
                                                                   const Value& userInfo, bool lowPriority);
    static std::shared_ptr<WIWebImageDownloader> downloaderWithURL(const std::shared_ptr<NSURL>& url,
                                                                   std::weak_ptr<WIWebImageDownloaderDelegate> delegate,
                                                                   const Value& userInfo);
    static std::shared_ptr<WIWebImageDownloader> downloaderWithURL(const std::shared_ptr<NSURL>& url,
                                                                   std::weak_ptr<WIWebImageDownloaderDelegate> delegate);
    // The number of parallel downloads is not limited; this does nothing.
    static void setMaxConcurrentDownloads(int) {}

    // Starts the transfer. Low priority is served like normal priority: the connection has no
    // run-loop-mode scheduling of its own (and headless lists run no tracking mode).
    void start();
    // Stops a running transfer; the delegate is not told.
    void cancel();

    const std::shared_ptr<NSURL>& url() const { return url_; }
    void setURL(std::shared_ptr<NSURL> url) { url_ = std::move(url); }
    std::shared_ptr<WIWebImageDownloaderDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<WIWebImageDownloaderDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<NSURLConnection>& connection() const { return connection_; }
    const std::optional<Bytes>& imageData() const { return imageData_; }
    const Value& userInfo() const { return userInfo_; }
    void setUserInfo(Value v) { userInfo_ = std::move(v); }
    bool lowPriority() const { return lowPriority_; }
    void setLowPriority(bool l) { lowPriority_ = l; }
    // The reply's HTTP status; 0 before the reply (and for non-HTTP addresses).
    long statusCode() const { return statusCode_; }

    void connection_didReceiveResponse(const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSURLResponse>&) override;
    void connection_didReceiveData(const std::shared_ptr<NSURLConnection>&, const Bytes&) override;
    void connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>&) override;
    void connection_didFailWithError(const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSError>&) override;

private:
    bool acceptsStatus() const { return statusCode_ == 0 || (statusCode_ >= 200 && statusCode_ < 300); }
    // Stops the transfer and reports `error` as its failure.
    void failWith(const std::shared_ptr<NSError>& error);

    std::shared_ptr<NSURL> url_;
    std::weak_ptr<WIWebImageDownloaderDelegate> delegate_;
    std::shared_ptr<NSURLConnection> connection_;
    std::optional<Bytes> imageData_;
    Value userInfo_;
    bool lowPriority_ = false;
    long statusCode_ = 0;
};
