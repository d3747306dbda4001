#pragma once
// HXNetworkQueue: an operation queue for requests. It counts the requests it runs, adds their
// progress up for its own progress delegates, forwards their events to one delegate through
// selectors, reports when the last one has ended and, by default, cancels the rest when one fails.
//
//   auto queue = HXNetworkQueue::queue();           // 4 wide, suspended
//   queue->setDelegate(self);                       // an HXHTTPRequestDelegate, held weakly
//   queue->setRequestDidFinishSelector(kHXSelRequestFinished);
//   queue->setQueueDidFinishSelector("queueFinished:");
//   queue->addOperation(request);
//   queue->go();
//
// The queue-finished selector reaches the delegate's performSelector with no request and the queue
// as the argument (an object value).
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "HXHTTPRequest/HXHTTPRequest.h"
#include "platform/foundation/NSOperation.h"

class HXNetworkQueue : public NSOperationQueue, public HXHTTPRequestDelegate, public HXProgressDelegate {
public:
    static std::shared_ptr<HXNetworkQueue> queue();
    HXNetworkQueue();   // 4 wide, suspended, cancels on failure
    ~HXNetworkQueue() override;
    std::shared_ptr<HXNetworkQueue> copy() const;

    void go();
    void reset();
    void cancelAllOperations() override;
    // Raises "AttemptToAddInvalidRequest" for anything that is not an HXHTTPRequest.
    void addOperation(const std::shared_ptr<NSOperation>& op) override;
    void addHEADOperation(const std::shared_ptr<NSOperation>& op);

    // ---------------------------------------------------------------- called by the requests
    void requestStarted(const std::shared_ptr<HXHTTPRequest>& request) override;
    void request_didReceiveResponseHeaders(const std::shared_ptr<HXHTTPRequest>& request,
                                           const ValueDictionary& headers) override;
    void request_willRedirectToURL(const std::shared_ptr<HXHTTPRequest>& request,
                                   const std::shared_ptr<NSURL>& url) override;
    void requestFinished(const std::shared_ptr<HXHTTPRequest>& request) override;
    void requestFailed(const std::shared_ptr<HXHTTPRequest>& request) override;
    void authenticationNeededForRequest(const std::shared_ptr<HXHTTPRequest>& request) override;
    void proxyAuthenticationNeededForRequest(const std::shared_ptr<HXHTTPRequest>& request) override;
    void request_didReceiveBytes(const std::shared_ptr<HXHTTPRequest>& request, long long bytes) override;
    void request_didSendBytes(const std::shared_ptr<HXHTTPRequest>& request, long long bytes) override;
    void request_incrementDownloadSizeBy(const std::shared_ptr<HXHTTPRequest>& request, long long bytes) override;
    void request_incrementUploadSizeBy(const std::shared_ptr<HXHTTPRequest>& request, long long bytes) override;
    bool respondsToSelector(const std::string& selector) const override;

    // ---------------------------------------------------------------- properties
    std::weak_ptr<HXHTTPRequestDelegate> delegate() const;
    void setDelegate(std::weak_ptr<HXHTTPRequestDelegate> delegate);
    std::weak_ptr<HXProgressDelegate> uploadProgressDelegate() const;
    void setUploadProgressDelegate(std::weak_ptr<HXProgressDelegate> delegate);   // and shows 0
    std::weak_ptr<HXProgressDelegate> downloadProgressDelegate() const;
    void setDownloadProgressDelegate(std::weak_ptr<HXProgressDelegate> delegate); // and shows 0

    std::optional<std::string> requestDidStartSelector() const;
    void setRequestDidStartSelector(std::optional<std::string> s);
    std::optional<std::string> requestDidReceiveResponseHeadersSelector() const;
    void setRequestDidReceiveResponseHeadersSelector(std::optional<std::string> s);
    std::optional<std::string> requestWillRedirectSelector() const;
    void setRequestWillRedirectSelector(std::optional<std::string> s);
    std::optional<std::string> requestDidFinishSelector() const;
    void setRequestDidFinishSelector(std::optional<std::string> s);
    std::optional<std::string> requestDidFailSelector() const;
    void setRequestDidFailSelector(std::optional<std::string> s);
    std::optional<std::string> queueDidFinishSelector() const;
    void setQueueDidFinishSelector(std::optional<std::string> s);

    bool shouldCancelAllRequestsOnFailure() const { return shouldCancelAllRequestsOnFailure_; }
    void setShouldCancelAllRequestsOnFailure(bool v) { shouldCancelAllRequestsOnFailure_ = v; }
    bool showAccurateProgress() const { return showAccurateProgress_; }
    void setShowAccurateProgress(bool v) { showAccurateProgress_ = v; }
    int requestsCount() const { return requestsCount_; }
    unsigned long long bytesUploadedSoFar() const { return bytesUploadedSoFar_; }
    unsigned long long totalBytesToUpload() const { return totalBytesToUpload_; }
    unsigned long long bytesDownloadedSoFar() const { return bytesDownloadedSoFar_; }
    unsigned long long totalBytesToDownload() const { return totalBytesToDownload_; }
    Value userInfo() const;
    void setUserInfo(Value info);

private:
    void resetProgressDelegate(const std::weak_ptr<HXProgressDelegate>& delegate);
    // Performs a selector (when set) on the delegate with the request and an argument.
    void perform(const std::optional<std::string>& selector, const std::shared_ptr<HXHTTPRequest>& request,
                 const Value& argument = Value());
    std::shared_ptr<HXNetworkQueue> self();
    void setUploadProgressDelegateField(std::weak_ptr<HXProgressDelegate> delegate);
    void setDownloadProgressDelegateField(std::weak_ptr<HXProgressDelegate> delegate);

    mutable std::mutex lock_;
    std::weak_ptr<HXHTTPRequestDelegate> delegate_;
    std::weak_ptr<HXProgressDelegate> uploadProgressDelegate_, downloadProgressDelegate_;
    std::optional<std::string> requestDidStartSelector_, requestDidReceiveResponseHeadersSelector_,
        requestWillRedirectSelector_, requestDidFinishSelector_, requestDidFailSelector_, queueDidFinishSelector_;
    Value userInfo_;
    std::atomic<bool> shouldCancelAllRequestsOnFailure_{true};
    std::atomic<bool> showAccurateProgress_{false};
    std::atomic<int> requestsCount_{0};
    std::atomic<unsigned long long> bytesUploadedSoFar_{0}, totalBytesToUpload_{0}, bytesDownloadedSoFar_{0},
        totalBytesToDownload_{0};
};
