/*
 * Runs requests on an operation queue and keeps atomic counts of the requests still outstanding
 * and of the bytes sent and received, measured against expected totals, which it turns into
 * progress for its own upload and download delegates. addOperation gives each request a back
 * pointer to the queue. From then on the request calls the request* methods here as it starts,
 * redirects, moves bytes and ends, and these forward to the delegate through optional selector
 * names kept under lock_. The queue starts suspended, so requests collect (and, with accurate
 * progress, GETs get a HEAD request in front of them) until go() runs. When the outstanding count
 * reaches 0, the queue-finished selector fires.
 */
#include "HXHTTPRequest/HXNetworkQueue.h"

#include "HXHTTPRequest/HXHTTPRequestPrivate.h"
#include "platform/foundation/NSError.h"

namespace {

using QueueLock = std::lock_guard<std::mutex>;

// Adds a signed amount to a sum that never goes below 0: progress taken back after the sums were
// reset (a cancelled upload, a retried request) leaves 0, not a wrapped-around figure.
void addClamped(std::atomic<unsigned long long>& sum, long long amount) {
    // compare_exchange_weak reloads old when another thread changed the sum, so next is worked out
    // again from the fresh value. For example, sum 100 with amount -150 gives take 150 > 100, so
    // 0; amount 40 gives 140.
    unsigned long long old = sum.load();
    unsigned long long next;
    do {
        if (amount >= 0) {
            next = old + static_cast<unsigned long long>(amount);
        } else {
            // Negating in unsigned arithmetic yields the magnitude even for the most negative long
            // long, where -amount would overflow.
            unsigned long long take = 0ULL - static_cast<unsigned long long>(amount);
            next = take > old ? 0 : old - take;
        }
    } while (!sum.compare_exchange_weak(old, next));
}

}  // namespace

// The queue has to live in a shared_ptr, because self() relies on shared_from_this to hand each
// request its back pointer.
std::shared_ptr<HXNetworkQueue> HXNetworkQueue::queue() { return std::make_shared<HXNetworkQueue>(); }

HXNetworkQueue::HXNetworkQueue() {
    setMaxConcurrentOperationCount(4);
    // Starting suspended is what lets addOperation put HEAD requests in front of GETs before
    // anything runs.
    NSOperationQueue::setSuspended(true);
}

HXNetworkQueue::~HXNetworkQueue() {
    // Clears the back pointer of each request still held, so none of them calls into the queue
    // after it is gone.
    for (auto& op : operations())
        if (auto request = std::dynamic_pointer_cast<HXHTTPRequest>(op)) request->setQueue(nullptr);
}

std::shared_ptr<HXNetworkQueue> HXNetworkQueue::self() {
    return std::static_pointer_cast<HXNetworkQueue>(NSOperationQueue::shared_from_this());
}

std::shared_ptr<HXNetworkQueue> HXNetworkQueue::copy() const {
    // The copy gets none of the operations, counts or byte sums and starts suspended like any new
    // queue. The fields are assigned directly under the lock rather than through the setters, so
    // copying does not reset the progress delegates to 0.
    auto q = std::make_shared<HXNetworkQueue>();
    {
        QueueLock l(lock_);
        q->delegate_ = delegate_;
        q->requestDidStartSelector_ = requestDidStartSelector_;
        q->requestDidReceiveResponseHeadersSelector_ = requestDidReceiveResponseHeadersSelector_;
        q->requestWillRedirectSelector_ = requestWillRedirectSelector_;
        q->requestDidFinishSelector_ = requestDidFinishSelector_;
        q->requestDidFailSelector_ = requestDidFailSelector_;
        q->queueDidFinishSelector_ = queueDidFinishSelector_;
        q->uploadProgressDelegate_ = uploadProgressDelegate_;
        q->downloadProgressDelegate_ = downloadProgressDelegate_;
        q->userInfo_ = userInfo_;
    }
    // These flags are atomics with their own accessors, so they are copied after the lock is
    // released.
    q->setShouldCancelAllRequestsOnFailure(shouldCancelAllRequestsOnFailure());
    q->setShowAccurateProgress(showAccurateProgress());
    return q;
}

// ------------------------------------------------------------------------------ running

void HXNetworkQueue::go() { setSuspended(false); }

void HXNetworkQueue::reset() {
    // Cancelling also zeroes the four byte sums; requestsCount_ is left unchanged.
    cancelAllOperations();
    {
        QueueLock l(lock_);
        delegate_.reset();
        uploadProgressDelegate_.reset();
        downloadProgressDelegate_.reset();
        requestDidStartSelector_.reset();
        requestDidReceiveResponseHeadersSelector_.reset();
        requestDidFailSelector_.reset();
        requestDidFinishSelector_.reset();
        queueDidFinishSelector_.reset();
    }
    // Suspending again means requests added after a reset wait for go().
    setSuspended(true);
}

void HXNetworkQueue::cancelAllOperations() {
    // The sums are zeroed before the base queue cancels, so bytes that cancelled requests later
    // take back clamp at 0 in addClamped.
    bytesUploadedSoFar_ = 0;
    totalBytesToUpload_ = 0;
    bytesDownloadedSoFar_ = 0;
    totalBytesToDownload_ = 0;
    NSOperationQueue::cancelAllOperations();
}

void HXNetworkQueue::addOperation(const std::shared_ptr<NSOperation>& op) {
    auto request = std::dynamic_pointer_cast<HXHTTPRequest>(op);
    if (!request)
        NSException::raise("AttemptToAddInvalidRequest",
                           "Attempted to add an object that was not an HXHTTPRequest to an HXNetworkQueue");
    // Counted before the request can start, because requestFinished and requestFailed decrement
    // this count.
    ++requestsCount_;
    if (showAccurateProgress()) {
        // The body is built now so that postLength() is known when it is added to the upload
        // total.
        request->buildPostBody();
        // A GET gets a HEAD request in front of it only while the queue is still suspended. The
        // dependency keeps the GET from starting until the HEAD has ended.
        if (request->requestMethod() == "GET" && isSuspended()) {
            auto head = request->HEADRequest();
            addHEADOperation(head);
            request->addDependency(head);
            if (request->shouldResetDownloadProgress()) {
                resetProgressDelegate(downloadProgressDelegate());
                request->setShouldResetDownloadProgress(false);
            }
        }
        totalBytesToUpload_ += request->postLength();
    } else {
        // Without accurate progress, each request adds 1 to both totals, so the totals count
        // requests rather than bytes: three requests give totals of 3.
        totalBytesToDownload_ += 1;
        totalBytesToUpload_ += 1;
    }
    // The upload delegate reset happens in both modes, but the download reset happens only on the
    // HEAD path. Each flag is cleared so a request triggers its reset once.
    if (request->shouldResetUploadProgress()) {
        resetProgressDelegate(uploadProgressDelegate());
        request->setShouldResetUploadProgress(false);
    }
    // The request is fully set up before the base queue gets it, since a queue that is not
    // suspended may start it at once.
    request->setShowAccurateProgress(showAccurateProgress());
    request->setQueue(self());
    NSOperationQueue::addOperation(request);
}

void HXNetworkQueue::addHEADOperation(const std::shared_ptr<NSOperation>& op) {
    auto request = std::dynamic_pointer_cast<HXHTTPRequest>(op);
    if (!request) return;
    request->setRequestMethod("HEAD");
    request->setQueuePriority(static_cast<NSOperation::QueuePriority>(10));
    // The HEAD request always reports accurate progress, whatever the queue's own setting is.
    request->setShowAccurateProgress(true);
    request->setQueue(self());
    NSOperationQueue::addOperation(request);
}

// ------------------------------------------------------------------------------ forwarding

void HXNetworkQueue::perform(const std::optional<std::string>& selector, const std::shared_ptr<HXHTTPRequest>& request,
                             const Value& argument) {
    // Does nothing when the selector is unset or the delegate has been released. The delegate is
    // read through the locked accessor, and the call is made after that lock is released.
    if (!selector) return;
    if (auto d = delegate().lock()) d->performSelector(*selector, request, argument);
}

void HXNetworkQueue::requestStarted(const std::shared_ptr<HXHTTPRequest>& request) {
    perform(requestDidStartSelector(), request);
}

void HXNetworkQueue::request_didReceiveResponseHeaders(const std::shared_ptr<HXHTTPRequest>& request,
                                                       const ValueDictionary& headers) {
    perform(requestDidReceiveResponseHeadersSelector(), request, Value(headers));
}

void HXNetworkQueue::request_willRedirectToURL(const std::shared_ptr<HXHTTPRequest>& request,
                                               const std::shared_ptr<NSURL>& url) {
    perform(requestWillRedirectSelector(), request, hxhttp::objectValue(url));
}

void HXNetworkQueue::requestFinished(const std::shared_ptr<HXHTTPRequest>& request) {
    // left is the count after this request. For example, after three requests are added, the third
    // one to end gives left 0: its own selector fires, then the queue-finished selector with no
    // request and the queue as the argument.
    int left = --requestsCount_;
    perform(requestDidFinishSelector(), request);
    if (left == 0) perform(queueDidFinishSelector(), nullptr, hxhttp::objectValue(std::static_pointer_cast<NSOperationQueue>(self())));
}

void HXNetworkQueue::requestFailed(const std::shared_ptr<HXHTTPRequest>& request) {
    int left = --requestsCount_;
    perform(requestDidFailSelector(), request);
    if (left == 0) perform(queueDidFinishSelector(), nullptr, hxhttp::objectValue(std::static_pointer_cast<NSOperationQueue>(self())));
    // Cancels only while other requests are still outstanding; cancelAllOperations also zeroes the
    // byte sums.
    if (shouldCancelAllRequestsOnFailure() && left > 0) cancelAllOperations();
}

void HXNetworkQueue::authenticationNeededForRequest(const std::shared_ptr<HXHTTPRequest>& request) {
    auto d = delegate().lock();
    // These events use fixed selectors and first ask the delegate whether it answers them, unlike
    // the selector-configured events.
    if (d && d->respondsToSelector(kHXSelAuthenticationNeeded)) d->performSelector(kHXSelAuthenticationNeeded, request, Value());
}

void HXNetworkQueue::proxyAuthenticationNeededForRequest(const std::shared_ptr<HXHTTPRequest>& request) {
    auto d = delegate().lock();
    if (d && d->respondsToSelector(kHXSelProxyAuthenticationNeeded))
        d->performSelector(kHXSelProxyAuthenticationNeeded, request, Value());
}

bool HXNetworkQueue::respondsToSelector(const std::string& selector) const {
    // The answers for the authentication selectors follow the delegate, so a caller asking the
    // queue learns whether the delegate will handle them.
    if (selector == kHXSelAuthenticationNeeded || selector == kHXSelProxyAuthenticationNeeded) {
        auto d = delegate().lock();
        return d && d->respondsToSelector(selector);
    }
    // The redirect selector counts only when a redirect selector is set and the delegate
    // implements that selector.
    if (selector == kHXSelWillRedirectToURL) {
        auto s = requestWillRedirectSelector();
        auto d = delegate().lock();
        return s && d && d->respondsToSelector(*s);
    }
    // Every other selector falls back to the two base classes, whose defaults include the progress
    // selectors.
    return HXHTTPRequestDelegate::respondsToSelector(selector) || HXProgressDelegate::respondsToSelector(selector);
}

// ------------------------------------------------------------------------------ progress

void HXNetworkQueue::resetProgressDelegate(const std::weak_ptr<HXProgressDelegate>& delegate) {
    auto d = delegate.lock();
    // Shows 0 of 1, and only when the delegate answers "setProgress:".
    if (d && d->respondsToSelector("setProgress:")) HXHTTPRequest::updateProgressIndicator(delegate, 0, 1);
}

void HXNetworkQueue::request_didReceiveBytes(const std::shared_ptr<HXHTTPRequest>&, long long bytes) {
    // The request argument is ignored, so bytes from all requests go into one sum, which is
    // reported against the queue-wide total.
    addClamped(bytesDownloadedSoFar_, bytes);
    auto d = downloadProgressDelegate();
    if (!d.expired()) HXHTTPRequest::updateProgressIndicator(d, bytesDownloadedSoFar(), totalBytesToDownload());
}

void HXNetworkQueue::request_didSendBytes(const std::shared_ptr<HXHTTPRequest>&, long long bytes) {
    addClamped(bytesUploadedSoFar_, bytes);
    auto d = uploadProgressDelegate();
    if (!d.expired()) HXHTTPRequest::updateProgressIndicator(d, bytesUploadedSoFar(), totalBytesToUpload());
}

void HXNetworkQueue::request_incrementDownloadSizeBy(const std::shared_ptr<HXHTTPRequest>&, long long bytes) {
    // Size changes may be negative, in which case the total clamps at 0.
    addClamped(totalBytesToDownload_, bytes);
}

void HXNetworkQueue::request_incrementUploadSizeBy(const std::shared_ptr<HXHTTPRequest>&, long long bytes) {
    addClamped(totalBytesToUpload_, bytes);
}

// ------------------------------------------------------------------------------ properties

#define HXQ_ACCESSORS(Type, getter, Setter, field)          \
    Type HXNetworkQueue::getter() const {                   \
        QueueLock l(lock_);                                 \
        return field;                                       \
    }                                                       \
    void HXNetworkQueue::Setter(Type v) {                   \
        QueueLock l(lock_);                                 \
        field = std::move(v);                               \
    }

// Each accessor takes lock_ and returns a copy, so callers never hold a reference into a guarded
// field.
HXQ_ACCESSORS(std::weak_ptr<HXHTTPRequestDelegate>, delegate, setDelegate, delegate_)
HXQ_ACCESSORS(std::weak_ptr<HXProgressDelegate>, uploadProgressDelegate, setUploadProgressDelegateField, uploadProgressDelegate_)
HXQ_ACCESSORS(std::weak_ptr<HXProgressDelegate>, downloadProgressDelegate, setDownloadProgressDelegateField, downloadProgressDelegate_)
HXQ_ACCESSORS(std::optional<std::string>, requestDidStartSelector, setRequestDidStartSelector, requestDidStartSelector_)
HXQ_ACCESSORS(std::optional<std::string>, requestDidReceiveResponseHeadersSelector,
              setRequestDidReceiveResponseHeadersSelector, requestDidReceiveResponseHeadersSelector_)
HXQ_ACCESSORS(std::optional<std::string>, requestWillRedirectSelector, setRequestWillRedirectSelector, requestWillRedirectSelector_)
HXQ_ACCESSORS(std::optional<std::string>, requestDidFinishSelector, setRequestDidFinishSelector, requestDidFinishSelector_)
HXQ_ACCESSORS(std::optional<std::string>, requestDidFailSelector, setRequestDidFailSelector, requestDidFailSelector_)
HXQ_ACCESSORS(std::optional<std::string>, queueDidFinishSelector, setQueueDidFinishSelector, queueDidFinishSelector_)
HXQ_ACCESSORS(Value, userInfo, setUserInfo, userInfo_)
#undef HXQ_ACCESSORS

void HXNetworkQueue::setUploadProgressDelegate(std::weak_ptr<HXProgressDelegate> delegate) {
    // Stores the delegate first, so the zero shown next goes to the newly set one.
    setUploadProgressDelegateField(delegate);
    resetProgressDelegate(delegate);
}

void HXNetworkQueue::setDownloadProgressDelegate(std::weak_ptr<HXProgressDelegate> delegate) {
    setDownloadProgressDelegateField(delegate);
    resetProgressDelegate(delegate);
}
