// The request core: making, starting and stopping a request, the transfer on the network thread,
// the status timer with its timeout, stream events, redirects, the end of the stream, failures
// and the callbacks to the main thread.
#include "HXHTTPRequest/HXHTTPRequest.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <unistd.h>

#include "HXHTTPRequest/HXDataCompressor.h"
#include "HXHTTPRequest/HXDataDecompressor.h"
#include "HXHTTPRequest/HXHTTPRequestPrivate.h"
#include "HXHTTPRequest/HXInputStream.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSString.h"
#include "platform/network/NetworkErrors.h"
#include "platform/uikit/UIApplication.h"

using hxhttp::globals;
using hxhttp::onMain;
using hxhttp::requestError;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Format for the text of a connection failure whose underlying error is an OSStatus code from
// -9818 to -9800: the %@ takes the plain failure text, which is placed ahead of the SSL
// explanation.
const char* const kSSLProblemFormat =
    "%@: SSL problem (Possible causes may include a bad/expired/self-signed certificate, clock set to wrong date)";

// A fresh file name for a temporary file.
std::string uniqueName() {
    // Atomic, so two threads that ask in the same microsecond still get different names.
    static std::atomic<unsigned long long> counter{0};
    char buf[96];
    // The name joins the process id, the current time in microseconds as hex, and a running count.
    // For example, pid 412, time 1.5 s and the first call give "hxhttp-412-16e360-1". snprintf
    // cuts anything past the 96-byte buffer.
    std::snprintf(buf, sizeof buf, "hxhttp-%d-%llx-%llu", int(::getpid()), (unsigned long long)(Clock::now() * 1e6),
                  (unsigned long long)++counter);
    return buf;
}

// A pool record keeps the connection's read stream under "stream". A record without that key gives
// null, so callers may close whatever comes back after checking it.
std::shared_ptr<HTTPReadStream> recordStream(const ValueDictionary& record) {
    const Value* s = record.get("stream");
    return s ? s->asObject<HTTPReadStream>() : nullptr;
}

// Takes a connection record out of the persistent-connection pool and frees it of its request.
// Call with the connections lock held.
void dropPooledConnection(const std::shared_ptr<ValueDictionary>& info) {
    // A null record is a no-op, so callers may pass connectionInfo() without checking it.
    if (!info) return;
    // Removing "request" frees the record for any other request still holding the same shared
    // dictionary. It can then no longer count as in use by this request.
    info->remove("request");
    auto& pool = globals().persistentConnectionsPool;
    // Erase-remove compares the shared pointers, so only this very record leaves the pool. Another
    // record for the same host and port stays.
    pool.erase(std::remove(pool.begin(), pool.end(), info), pool.end());
}

// Replaces whatever is at destination with the file at from; the error (code 8), or null.
std::shared_ptr<NSError> moveDownloadedFile(const std::string& from, const std::string& destination) {
    std::shared_ptr<NSError> err;
    // The destination is cleared first so the move can take its place. A removal error is returned
    // as it is; only a failed move is wrapped in the file-management error below, with the move's
    // error as the underlying one.
    if (!HXHTTPRequest::removeFileAtPath(destination, &err)) return err;
    if (NSFileManager::defaultManager()->moveItemAtPath(from, destination, &err)) return nullptr;
    return requestError(HXFileManagementError,
                        stringWithFormat("Failed to move file from '%@' to '%@'", from, destination), err);
}

bool sameOrigin(const NSURL& a, const NSURL& b) {
    auto sa = lowercaseASCII(a.scheme().value_or("")), sb = lowercaseASCII(b.scheme().value_or(""));
    auto port = [](const NSURL& u, const std::string& scheme) {
        // Schemes other than http and https default to port 0, so two such URLs match only if
        // their explicit ports are equal.
        return u.port().value_or(scheme == "https" ? 443 : scheme == "http" ? 80 : 0);
    };
    return sa == sb && lowercaseASCII(a.host().value_or("")) == lowercaseASCII(b.host().value_or("")) && port(a, sa) == port(b, sb);
}

// The message names the limit that was passed. A limit of 1048576 reads "larger than the allowed
// 1048576 bytes".
std::shared_ptr<NSError> bodyTooLargeError(unsigned long long limit) {
    return requestError(HXResponseTooLargeErrorType,
                        stringWithFormat("The response body is larger than the allowed %llu bytes", limit));
}

}  // namespace

// =============================================================================== making

std::shared_ptr<HXHTTPRequest> HXHTTPRequest::requestWithURL(const std::shared_ptr<NSURL>& url) {
    auto r = std::make_shared<HXHTTPRequest>();
    // initWithURL sets every default, so a request made any other way has to call it itself before
    // use.
    r->initWithURL(url);
    return r;
}

std::shared_ptr<HXHTTPRequest> HXHTTPRequest::requestWithURL(const std::shared_ptr<NSURL>& url,
                                                             const std::shared_ptr<HXCacheDelegate>& cache) {
    // The default cache policy lets main() take the cache's own default policy once the request
    // runs.
    return requestWithURL(url, cache, HXUseDefaultCachePolicy);
}

std::shared_ptr<HXHTTPRequest> HXHTTPRequest::requestWithURL(const std::shared_ptr<NSURL>& url,
                                                             const std::shared_ptr<HXCacheDelegate>& cache,
                                                             int cachePolicy) {
    auto r = requestWithURL(url);
    r->setDownloadCache(cache);
    // The policy is stored after the cache. main() only resolves HXUseDefaultCachePolicy when a
    // cache can be locked at that time.
    r->setCachePolicy(cachePolicy);
    return r;
}

// Calling globals() here makes the shared state (pools, locks, counters) exist before any request
// uses it.
HXHTTPRequest::HXHTTPRequest() : hx_(std::make_unique<Impl>()) { globals(); }

HXHTTPRequest::~HXHTTPRequest() {
    // Delegate and message go first. What follows closes streams and removes files but reports
    // nothing.
    hx_->delegate.reset();
    authenticationNeeded_ = HXNoAuthenticationNeededYet;
    hx_->request.reset();
    // cancelLoad without callbacks: let go of the streams and the temporary files of an unfinished transfer.
    if (readStream_) {
        // A stream whose connection may be reused stays open: the pool record holding it may still
        // hand it to a later request.
        if (!connectionCanBeReused_) readStream_->close();
        readStream_.reset();
    }
    if (postBodyReadStream_) postBodyReadStream_->close();
    if (fileDownloadOutputStream_) fileDownloadOutputStream_->close();
    if (inflatedFileDownloadOutputStream_) inflatedFileDownloadOutputStream_->close();
    // A resumable download keeps its partial file so a later request can continue it. The inflated
    // copy is never kept for an unfinished transfer.
    if (!complete_ && temporaryFileDownloadPath_ && !allowResumeForFileDownloads_)
        removeFileAtPath(*temporaryFileDownloadPath_, nullptr);
    if (!complete_ && temporaryUncompressedDataDownloadPath_)
        removeFileAtPath(*temporaryUncompressedDataDownloadPath_, nullptr);
    // Only upload files this request created itself are removed. A caller's own body file stays.
    if (didCreateTemporaryPostDataFile_) {
        if (postBodyFilePath_) removeFileAtPath(*postBodyFilePath_, nullptr);
        if (compressedPostBodyFilePath_) removeFileAtPath(*compressedPostBodyFilePath_, nullptr);
    }
    if (hx_->statusTimer) hx_->statusTimer->invalidate();
    // The blocks may capture objects that must die on the main thread, so they are handed there
    // rather than destroyed with this object.
    releaseBlocksOnMainThread();
}

void HXHTTPRequest::initWithURL(const std::shared_ptr<NSURL>& newURL) {
    hx_->requestMethod = "GET";
    setRunLoopMode(kDefaultRunLoopMode);
    setShouldAttemptPersistentConnection(true);
    setPersistentConnectionTimeoutSeconds(60.0);
    setShouldPresentCredentialsBeforeChallenge(true);
    setShouldRedirect(true);
    setShowAccurateProgress(true);
    setShouldResetDownloadProgress(true);
    setShouldResetUploadProgress(true);
    setAllowCompressedResponse(true);
    setShouldWaitToInflateCompressedResponses(true);
    setDefaultResponseEncoding(NSISOLatin1StringEncoding);
    setShouldPresentProxyAuthenticationDialog(true);
    // Limits and timeouts come from process-wide defaults, so changing those defaults affects only
    // requests made afterwards.
    setTimeOutSeconds(defaultTimeOutSeconds());
    // Every request starts with the process's limits on its body, its duration and its pace.
    HTTPLoadLimits limits = HTTPDefaultLoadLimits();
    setMaxBodySize(limits.maxBodySize);
    setMaxInflatedSize(limits.maxInflatedSize);
    setMaxDownloadFileSize(limits.maxDownloadFileSize);
    setOverallTimeOutSeconds(limits.overallTimeOutSeconds);
    setLowSpeedBytes(limits.lowSpeedBytes);
    setLowSpeedSeconds(limits.lowSpeedSeconds);
    setUseSessionPersistence(true);
    setUseCookiePersistence(true);
    setValidatesSecureCertificate(true);
    setRequestCookies({});
    setDidStartSelector(kHXSelRequestStarted);
    setDidReceiveResponseHeadersSelector(kHXSelDidReceiveResponseHeaders);
    setWillRedirectSelector(kHXSelWillRedirectToURL);
    setDidFinishSelector(kHXSelRequestFinished);
    setDidFailSelector(kHXSelRequestFailed);
    setDidReceiveDataSelector(kHXSelDidReceiveData);
    // setURL comes last because it also drops any built message and redirect target, which no
    // earlier line has made.
    setURL(newURL);
    // Assigned directly rather than through setDownloadCache; the cache is held weakly, so a cache
    // that dies later is simply skipped by lock().
    hx_->downloadCache = defaultCache();
}

// =============================================================================== accessors

std::shared_ptr<NSURL> HXHTTPRequest::url() const {
    // The URL is guarded by cancelledLock_, the lock a running transfer step holds. A read
    // therefore never sees a redirect's half-made change.
    Lock l(cancelledLock_);
    return hx_->url;
}

void HXHTTPRequest::setURL(const std::shared_ptr<NSURL>& newURL) {
    Lock l(cancelledLock_);
    // Setting the same pointer, or an equal URL, changes nothing. The built message and a pending
    // redirect target survive it.
    if (newURL == hx_->url || (newURL && hx_->url && newURL->isEqual(*hx_->url))) return;
    hx_->url = newURL;
    // The built message belonged to the old address; main() builds a new one on its next run.
    hx_->request.reset();
    // Any pending redirect target is about the old address and is cleared with it.
    setRedirectURL(nullptr);
}

std::string HXHTTPRequest::requestMethod() const {
    Lock l(cancelledLock_);
    return hx_->requestMethod;
}

void HXHTTPRequest::setRequestMethod(const std::string& method) {
    Lock l(cancelledLock_);
    hx_->requestMethod = method;
    // Any method with a body turns persistent connections off. Setting the method back to GET does
    // not turn them on again.
    if (method == "POST" || method == "PUT" || (postBody_ && !postBody_->empty()) || postBodyFilePath_)
        setShouldAttemptPersistentConnection(false);
}

std::weak_ptr<HXHTTPRequestDelegate> HXHTTPRequest::delegate() const {
    Lock l(propertyLock_);
    return hx_->delegate;
}

void HXHTTPRequest::setDelegate(std::weak_ptr<HXHTTPRequestDelegate> d) {
    // Setters take cancelledLock_ before propertyLock_, the same order as every other two-lock
    // setter here, so two setters cannot deadlock each other.
    Lock l(cancelledLock_);
    Lock pl(propertyLock_);
    hx_->delegate = std::move(d);
}

std::shared_ptr<NSObject> HXHTTPRequest::queue() const {
    Lock l(propertyLock_);
    return hx_->queue;
}

void HXHTTPRequest::setQueue(std::shared_ptr<NSObject> q) {
    Lock l(cancelledLock_);
    Lock pl(propertyLock_);
    hx_->queue = std::move(q);
}

std::weak_ptr<HXProgressDelegate> HXHTTPRequest::uploadProgressDelegate() const {
    Lock l(propertyLock_);
    return hx_->uploadProgressDelegate;
}

void HXHTTPRequest::setUploadProgressDelegate(std::weak_ptr<HXProgressDelegate> d) {
    Lock l(cancelledLock_);
    Lock pl(propertyLock_);
    hx_->uploadProgressDelegate = std::move(d);
}

std::weak_ptr<HXProgressDelegate> HXHTTPRequest::downloadProgressDelegate() const {
    Lock l(propertyLock_);
    return hx_->downloadProgressDelegate;
}

void HXHTTPRequest::setDownloadProgressDelegate(std::weak_ptr<HXProgressDelegate> d) {
    Lock l(cancelledLock_);
    Lock pl(propertyLock_);
    hx_->downloadProgressDelegate = std::move(d);
}

std::shared_ptr<Timer> HXHTTPRequest::statusTimer() const {
    Lock l(propertyLock_);
    return hx_->statusTimer;
}

void HXHTTPRequest::setStatusTimer(std::shared_ptr<Timer> timer) {
    // Holds the request for the duration of the call.
    auto keep = sharedRequest();
    std::shared_ptr<Timer> old;
    {
        Lock l(propertyLock_);
        // Setting the timer already installed returns at once, so the running timer is not
        // invalidated by being set again.
        if (hx_->statusTimer == timer) return;
        old = std::move(hx_->statusTimer);
        hx_->statusTimer = std::move(timer);
    }
    // The old timer is invalidated after propertyLock_ is released.
    if (old) old->invalidate();
}

void HXHTTPRequest::setClientCertificateIdentity(std::shared_ptr<SecIdentity> identity) {
    Lock l(propertyLock_);
    hx_->clientCertificateIdentity = std::move(identity);
}

std::shared_ptr<SecIdentity> HXHTTPRequest::clientCertificateIdentity() const {
    Lock l(propertyLock_);
    return hx_->clientCertificateIdentity;
}

std::weak_ptr<HXHTTPRequest> HXHTTPRequest::mainRequest() const {
    Lock l(propertyLock_);
    return hx_->mainRequest;
}

void HXHTTPRequest::setMainRequest(std::weak_ptr<HXHTTPRequest> r) {
    Lock l(propertyLock_);
    hx_->mainRequest = std::move(r);
}

std::weak_ptr<HXCacheDelegate> HXHTTPRequest::downloadCache() const {
    Lock l(propertyLock_);
    return hx_->downloadCache;
}

void HXHTTPRequest::setDownloadCache(std::weak_ptr<HXCacheDelegate> cache) {
    Lock l(propertyLock_);
    hx_->downloadCache = std::move(cache);
}

std::optional<unsigned long long> HXHTTPRequest::connectionID() const {
    // Pool records are shared between requests and changed under connectionsLock, so the id is
    // read under it. No record or no "id" gives nullopt.
    Lock l(globals().connectionsLock);
    auto info = connectionInfo();
    if (!info) return std::nullopt;
    const Value* id = info->get("id");
    if (!id) return std::nullopt;
    return id->unsignedLongLongValue();
}

// ------------------------------------------------------------------------------- blocks

template <class Block>
void HXHTTPRequest::setBlock(Block Impl::*field, Block block) {
    // Both locks are held, so a callback copying a block under propertyLock_ never sees it
    // half-assigned. The pointer to member lets every block setter share this one assignment.
    Lock l(cancelledLock_);
    Lock pl(propertyLock_);
    hx_.get()->*field = std::move(block);
}

// Each setter passes the Impl field it fills; replacing a block drops the old one on the calling
// thread.
void HXHTTPRequest::setStartedBlock(HXBasicBlock b) { setBlock(&Impl::startedBlock, std::move(b)); }
void HXHTTPRequest::setHeadersReceivedBlock(HXHeadersBlock b) { setBlock(&Impl::headersReceivedBlock, std::move(b)); }
void HXHTTPRequest::setCompletionBlock(HXBasicBlock b) { setBlock(&Impl::completionBlock, std::move(b)); }
void HXHTTPRequest::setFailedBlock(HXBasicBlock b) { setBlock(&Impl::failureBlock, std::move(b)); }
void HXHTTPRequest::setBytesReceivedBlock(HXProgressBlock b) { setBlock(&Impl::bytesReceivedBlock, std::move(b)); }
void HXHTTPRequest::setBytesSentBlock(HXProgressBlock b) { setBlock(&Impl::bytesSentBlock, std::move(b)); }
void HXHTTPRequest::setDownloadSizeIncrementedBlock(HXSizeBlock b) { setBlock(&Impl::downloadSizeIncrementedBlock, std::move(b)); }
void HXHTTPRequest::setUploadSizeIncrementedBlock(HXSizeBlock b) { setBlock(&Impl::uploadSizeIncrementedBlock, std::move(b)); }
void HXHTTPRequest::setDataReceivedBlock(HXDataBlock b) { setBlock(&Impl::dataReceivedBlock, std::move(b)); }
void HXHTTPRequest::setAuthenticationNeededBlock(HXBasicBlock b) { setBlock(&Impl::authenticationNeededBlock, std::move(b)); }
void HXHTTPRequest::setProxyAuthenticationNeededBlock(HXBasicBlock b) { setBlock(&Impl::proxyAuthenticationNeededBlock, std::move(b)); }
void HXHTTPRequest::setRequestRedirectedBlock(HXBasicBlock b) { setBlock(&Impl::requestRedirectedBlock, std::move(b)); }

void HXHTTPRequest::releaseBlocksOnMainThread() {
    // The blocks are moved out at once (nothing calls them any more) and released on the main thread.
    auto blocks = std::make_shared<Impl>();
    {
        Lock l(cancelledLock_);
        Lock pl(propertyLock_);
        std::swap(blocks->startedBlock, hx_->startedBlock);
        std::swap(blocks->completionBlock, hx_->completionBlock);
        std::swap(blocks->failureBlock, hx_->failureBlock);
        std::swap(blocks->authenticationNeededBlock, hx_->authenticationNeededBlock);
        std::swap(blocks->proxyAuthenticationNeededBlock, hx_->proxyAuthenticationNeededBlock);
        std::swap(blocks->requestRedirectedBlock, hx_->requestRedirectedBlock);
        std::swap(blocks->headersReceivedBlock, hx_->headersReceivedBlock);
        std::swap(blocks->bytesReceivedBlock, hx_->bytesReceivedBlock);
        std::swap(blocks->bytesSentBlock, hx_->bytesSentBlock);
        std::swap(blocks->downloadSizeIncrementedBlock, hx_->downloadSizeIncrementedBlock);
        std::swap(blocks->uploadSizeIncrementedBlock, hx_->uploadSizeIncrementedBlock);
        std::swap(blocks->dataReceivedBlock, hx_->dataReceivedBlock);
    }
    // The captured Impl, and with it every block and whatever they capture, is destroyed when the
    // main thread runs this lambda.
    onMain([blocks]() mutable { blocks.reset(); });
}

// =============================================================================== running

bool HXHTTPRequest::isExecuting() const { return inProgress(); }

bool HXHTTPRequest::isFinished() const {
    // Finished is set only by markAsFinished, under propertyLock_.
    Lock l(propertyLock_);
    return hx_->finished;
}

bool HXHTTPRequest::isCancelled() const {
    // cancelled is set only at the end of cancelOnRequestThread, after the cancellation error was
    // reported.
    Lock l(cancelledLock_);
    return hx_->cancelled;
}

void HXHTTPRequest::startAsynchronous() {
    // countInFlight counts a request once, so the later start() from the queue does not count it
    // again.
    countInFlight();
    sharedQueue()->addOperation(sharedRequest());
}

void HXHTTPRequest::performQueuePass(Fn pass) {
    // On the network thread the pass runs through that thread's run loop in the default mode,
    // rather than through the base operation.
    if (hxhttp::onNetworkThread()) RunLoop::current().perform(std::move(pass), {kDefaultRunLoopMode});
    else NSOperation::performQueuePass(std::move(pass));
}

void HXHTTPRequest::start() {
    // Counting is guarded by a flag, so a request begun by startAsynchronous is counted only once
    // here too.
    countInFlight();
    setInProgress(true);
    auto me = sharedRequest();
    // main() runs on the request's thread; false means this call returns without waiting for it.
    threadForRequest(me)->perform([me] { me->main(); }, false);
}

void HXHTTPRequest::startSynchronous() {
    // The request's own run-loop mode makes only this request's stream and timer fire while the
    // caller's thread waits below.
    setSynchronous(true);
    setRunLoopMode(HXHTTPRequestRunLoopMode);
    setInProgress(true);
    auto keep = sharedRequest();
    {
        Lock l(propertyLock_);
        // With the loop recorded, performOnRequestThread sends cancel and redirectToURL to this
        // thread instead of the network thread.
        hx_->requestLoop = RunLoop::current();
    }
    // A request cancelled or already complete before the call does nothing but clear its loop and
    // in-progress flag.
    if (!isCancelled() && !complete()) {
        main();
        // A redirect that waits for the delegate's confirmation is still this call's work.
        while (!complete() || awaitingRedirectConfirmation()) {
            // Only this request's stream and timer are in its mode; wake at least every second.
            if (!RunLoop::current().runMode(runLoopMode(), Clock::now() + 1.0))
                NSThread::sleepForTimeInterval(0.01);
            if (awaitingRedirectConfirmation()) {
                // No stream runs while the delegate decides: the timeout still bounds the wait.
                Lock l(cancelledLock_);
                // The idle time counts from the last activity before the delegate was asked, e.g.
                // a timeout of 10 s and the last bytes at t=100 fail the wait at t>110.
                auto last = lastActivityTime();
                if (awaitingRedirectConfirmation() &&
                    ((timeOutSeconds() > 0 && last && Clock::now() - *last > timeOutSeconds()) ||
                     pastOverallDeadline())) {
                    // Clearing needsRedirect ends awaitingRedirectConfirmation, so the timeout
                    // error is reported and the loop can end.
                    setNeedsRedirect(false);
                    failWithError(globals().timeoutError);
                }
            }
        }
    }
    {
        Lock l(propertyLock_);
        // With the loop cleared, later cancels and redirects go to the network thread again, since
        // this thread no longer runs the request's mode.
        hx_->requestLoop.reset();
    }
    setInProgress(false);
}

bool HXHTTPRequest::awaitingRedirectConfirmation() const {
    // The state handleNetworkEvent leaves after willAskDelegateToConfirmRedirect: the transfer is
    // complete, a redirect is pending and nothing has ended the request.
    return complete() && needsRedirect() && !error() && !isCancelled();
}

void HXHTTPRequest::performOnRequestThread(void (HXHTTPRequest::*step)()) {
    // A copy of the recorded loop is taken under the lock, so a synchronous call that clears it
    // meanwhile does not disturb this dispatch.
    std::optional<RunLoop> loop;
    {
        Lock l(propertyLock_);
        loop = hx_->requestLoop;
    }
    if (loop) {
        // Held weakly: a synchronous call that has just returned may never run its mode again.
        std::weak_ptr<HXHTTPRequest> weak = sharedRequest();
        // Scheduled in the request's own mode: it runs only while startSynchronous is still
        // running that mode.
        loop->perform([weak, step] {
            if (auto r = weak.lock()) ((*r).*step)();
        }, {HXHTTPRequestRunLoopMode});
    } else {
        auto me = sharedRequest();
        // The network thread gets a strong reference, so the step runs even if every other owner
        // has let go by then.
        threadForRequest(me)->perform([me, step] { ((*me).*step)(); }, false);
    }
}

// Cancellation always runs on the thread that runs the stream; the call itself returns at once.
void HXHTTPRequest::cancel() { performOnRequestThread(&HXHTTPRequest::cancelOnRequestThread); }

void HXHTTPRequest::clearDelegatesAndCancel() {
    {
        Lock l(cancelledLock_);
        Lock pl(propertyLock_);
        // Delegates, queue and blocks are cleared before cancelling, so the cancellation failure
        // that follows reaches no one.
        hx_->delegate.reset();
        hx_->queue.reset();
        hx_->uploadProgressDelegate.reset();
        hx_->downloadProgressDelegate.reset();
        releaseBlocksOnMainThread();
    }
    cancel();
}

void HXHTTPRequest::cancelOnRequestThread() {
    Lock l(cancelledLock_);
    {
        // A cancel sent to the network thread before a synchronous start took the request to its
        // own thread goes on there: only the thread that runs the stream may close it.
        Lock pl(propertyLock_);
        // The run loops are compared by identity. Any thread other than the synchronous caller's
        // forwards the cancel there.
        if (hx_->requestLoop && hx_->requestLoop->impl_ != RunLoop::current().impl_) {
            performOnRequestThread(&HXHTTPRequest::cancelOnRequestThread);
            return;
        }
    }
    // A request waiting for its delegate to confirm a redirect, or for credentials, is not over yet.
    if (hx_->cancelled || (complete() && !awaitingRedirectConfirmation() && !awaitingCredentials())) return;
    setNeedsRedirect(false);
    // The error is reported before cancelled is set, because failWithError reports nothing once
    // isCancelled() is true.
    failWithError(globals().cancelledError);
    // Complete again, as failWithError may have returned early (e.g. on a cache fallback) before
    // it ended the transfer.
    setComplete(true);
    cancelLoad();
    // Holds the request alive through the base cancel, whose observers may drop the last other
    // reference.
    auto keep = sharedRequest();
    hx_->cancelled = true;
    NSOperation::cancel();   // announces "isCancelled" to the queue
}

void HXHTTPRequest::main() {
    // cancelledLock_ is held for the whole build, so a cancel or transfer event for this request
    // waits until main() returns.
    Lock l(cancelledLock_);
    try {
        if (isMultitaskingSupported() && shouldContinueWhenAppEntersBackground()) {
            // The task is the application's, so it is begun (and ended) on the main thread.
            auto request = sharedRequest();
            onMain([request] {
                auto& task = request->hx_->backgroundTask;
                // A task already begun, or a request finished by the time the main thread gets
                // here, begins no task.
                if (task != UIBackgroundTaskInvalid || request->isFinished()) return;
                std::weak_ptr<HXHTTPRequest> weak = request;
                // When the system ends the background time, the task is ended on the main thread
                // and the request is cancelled. A request already gone is skipped.
                task = UIApplication::sharedApplication()->beginBackgroundTaskWithExpirationHandler([weak] {
                    DispatchQueue::main().async([weak] {
                        auto r = weak.lock();
                        if (!r || r->hx_->backgroundTask == UIBackgroundTaskInvalid) return;
                        UIApplication::sharedApplication()->endBackgroundTask(r->hx_->backgroundTask);
                        r->hx_->backgroundTask = UIBackgroundTaskInvalid;
                        r->cancel();
                    });
                });
            });
        }
        // An error set before the request ran (e.g. by a body build) finishes it without touching
        // the network. The error was reported when it was set.
        if (error()) {
            setComplete(true);
            markAsFinished();
            return;
        }
        setComplete(false);
        setDidUseCachedResponse(false);
        // The overall deadline counts from the first start, across redirects and retries.
        if (!hx_->startDate) hx_->startDate = Clock::now();
        if (!hx_->callerEncodingNoted) {
            hx_->callerEncodingNoted = true;
            // The caller's encoding is taken once, before any answer sets one. A redirect's
            // charset therefore never becomes the fallback of the next answer.
            hx_->callerEncoding = responseEncoding();
        }
        auto theURL = url();
        if (!theURL) {
            failWithError(globals().unableToCreateRequestError);
            return;
        }
        // A request with a main request (e.g. a HEAD sent for it) builds no body of its own.
        auto main = mainRequest().lock();
        if (!main) {
            buildPostBody();
            // A body that failed to build has already reported its error through failWithError.
            if (error()) return;
        }
        // Only GET requests use the download cache.
        if (requestMethod() != "GET") setDownloadCache(std::weak_ptr<HXCacheDelegate>());
        hx_->request = HTTPMessage::createRequest(requestMethod(), theURL,
                                                  useHTTPVersionOne() ? kHTTPVersion1_0 : kHTTPVersion1_1);
        if (!hx_->request) {
            failWithError(globals().unableToCreateRequestError);
            return;
        }
        // The main request's headers are built first, so this request's build can take them over.
        if (main) main->buildRequestHeaders();
        buildRequestHeaders();
        if (error()) return;
        if (hx_->rebuildCookieHeader) {
            hx_->rebuildCookieHeader = false;
            // After a 307 the cookie header is built for the new address; see willRedirect.
            applyCookieHeader();
        }
        if (auto cache = downloadCache().lock()) {
            // The default policy is replaced by the cache's own, once, on the first run that has a
            // cache.
            if (cachePolicy() == HXUseDefaultCachePolicy) setCachePolicy(cache->defaultCachePolicy());
            // A usable cached answer is served without opening any connection.
            if (cache->canUseCachedDataForRequest(sharedRequest())) {
                useDataFromCache();
                return;
            }
            if (cachePolicy() & (HXAskServerIfModifiedWhenStaleCachePolicy | HXAskServerIfModifiedCachePolicy)) {
                if (auto cached = cache->cachedResponseHeadersForURL(theURL)) {
                    // Both validators may be sent. A 304 then lets readResponseHeaders serve the
                    // cached body and renew its expiry.
                    if (const Value* etag = cached->get("Etag")) addRequestHeader("If-None-Match", etag->stringValue());
                    if (const Value* lm = cached->get("Last-Modified"))
                        addRequestHeader("If-Modified-Since", lm->stringValue());
                }
            }
        }
        applyAuthorizationHeader();
        // Headers are copied into the message only now, after every header that the cache and
        // authorization may add.
        for (auto& [name, value] : requestHeaders()) {
            // A header that would change the message's framing (CR or LF in it) is refused.
            if (!hx_->request->setHeaderFieldValue(name, value.stringValue())) {
                failWithError(globals().unableToCreateRequestError);
                return;
            }
        }
        // Only when configureProxies returns true does the transfer start from here.
        if (configureProxies()) startRequest();
    } catch (const NSException& e) {
        ValueDictionary underlyingInfo;
        if (auto* d = e.userInfo().asDictionary()) underlyingInfo = *d;
        // The exception's user info becomes an underlying error, while its name and reason become
        // the description and failure reason of the reported error.
        auto underlying = NSError::errorWithDomain(HXHTTPRequestErrorDomain, HXUnhandledExceptionError,
                                                   Value(std::move(underlyingInfo)));
        ValueDictionary info;
        info.set(NSLocalizedDescriptionKey, e.name());
        info.set("NSLocalizedFailureReason", e.reason());
        info.set(NSUnderlyingErrorKey, hxhttp::objectValue(underlying));
        failWithError(NSError::errorWithDomain(HXHTTPRequestErrorDomain, HXUnhandledExceptionError, Value(std::move(info))));
    } catch (const std::exception& e) {
        ValueDictionary info;
        info.set(NSLocalizedDescriptionKey, std::string("std::exception"));
        info.set("NSLocalizedFailureReason", std::string(e.what()));
        failWithError(NSError::errorWithDomain(HXHTTPRequestErrorDomain, HXUnhandledExceptionError, Value(std::move(info))));
    }
}

// =============================================================================== the transfer

void HXHTTPRequest::startRequest() {
    if (isCancelled()) return;
    auto me = sharedRequest();
    // Reported on every attempt, including redirects and retries; requestStarted itself skips
    // sub-requests and failed requests.
    onMain([me] { me->requestStarted(); });

    setDownloadComplete(false);
    setComplete(false);
    setTotalBytesRead(0);
    setLastBytesRead(0);
    // The original URL is the one of the first attempt only; redirects keep it.
    if (redirectCount() == 0) setOriginalURL(url());
    // Bytes sent in an abandoned attempt are taken back out of the upload progress before it is
    // counted again.
    if (lastBytesSent() > 0) removeUploadProgressSoFar();
    setLastBytesSent(0);
    setContentLength(0);
    setResponseHeaders(std::nullopt);
    // A download to a file keeps its body on disk; only a body held in memory starts empty.
    if (!downloadDestinationPath()) setRawResponseData(Bytes());
    setReadStreamIsScheduled(false);
    setDataDecompressor(nullptr);
    hx_->fileError.reset();
    hx_->bodyHandedOn = false;

    // A proxy chosen by the system settings or a script is known only now.
    applySessionProxyCredentials();

    // The read stream, with the body streamed from disk or memory.
    std::shared_ptr<HTTPReadStream> stream;
    auto fm = NSFileManager::defaultManager();
    std::shared_ptr<HXInputStream> bodyStream;
    // A redirect that turned the request into a GET dropped the body (postLength 0): a body file
    // left on disk is not sent with it.
    if (postLength() == 0) {
    } else if (shouldStreamPostDataFromDisk() && postBodyFilePath() && fm->fileExistsAtPath(*postBodyFilePath())) {
        std::string path = *postBodyFilePath();
        // The compressed file is preferred when one exists, and the plain file is sent otherwise.
        if (shouldCompressRequestBody() && compressedPostBodyFilePath() && fm->fileExistsAtPath(*compressedPostBodyFilePath()))
            path = *compressedPostBodyFilePath();
        bodyStream = HXInputStream::inputStreamWithFileAtPath(path, me);
    } else if (postBody() && !postBody()->empty()) {
        if (shouldCompressRequestBody() && compressedPostBody())
            bodyStream = HXInputStream::inputStreamWithData(*compressedPostBody(), me);
        else
            bodyStream = HXInputStream::inputStreamWithData(*postBody(), me);
    }
    setPostBodyReadStream(bodyStream);
    // A stream with a body sends it from the input stream; without one a plain request stream is
    // made.
    if (bodyStream) stream = HTTPReadStream::createForStreamedHTTPRequest(hx_->request, bodyStream);
    else stream = HTTPReadStream::createForHTTPRequest(hx_->request);
    if (!stream) {
        failWithError(requestError(HXInternalErrorWhileBuildingRequestType, "Unable to create read stream"));
        return;
    }
    setReadStream(stream);

    // TLS settings.
    auto theURL = url();
    if (lowercaseASCII(theURL->scheme().value_or("")) == "https") {
        ValueDictionary ssl;
        // Without validation, expired certificates, any root and any peer name are accepted.
        if (!validatesSecureCertificate()) {
            ssl.set(kCFStreamSSLAllowsExpiredCertificates, true);
            ssl.set(kCFStreamSSLAllowsAnyRoot, true);
            ssl.set(kCFStreamSSLValidatesCertificateChain, false);
            ssl.set(kCFStreamSSLPeerName, Value());
        }
        if (auto identity = clientCertificateIdentity()) {
            // The identity is always first in the certificate list, followed by any extra client
            // certificates.
            ValueArray certs{Value(std::shared_ptr<NSObject>(identity))};
            for (auto& c : clientCertificates()) certs.push_back(hxhttp::objectValue(c));
            ssl.set(kCFStreamSSLCertificates, Value(std::move(certs)));
        }
        if (!ssl.empty()) stream->setProperty(kCFStreamPropertySSLSettings, Value(std::move(ssl)));
    }

    // Proxy settings.
    if (proxyHost() && proxyPort()) {
        // A host and port without a type are taken as an HTTP proxy.
        if (!proxyType()) setProxyType(kCFProxyTypeHTTP);
        ValueDictionary proxy;
        if (proxyType() == kCFProxyTypeSOCKS) {
            proxy.set(kCFStreamPropertySOCKSProxyHost, *proxyHost());
            proxy.set(kCFStreamPropertySOCKSProxyPort, proxyPort());
            stream->setProperty(kCFStreamPropertySOCKSProxy, Value(std::move(proxy)));
        } else {
            bool https = lowercaseASCII(theURL->scheme().value_or("")) == "https";
            // An https URL uses the HTTPS proxy keys of the same HTTP proxy dictionary.
            proxy.set(https ? kCFStreamPropertyHTTPSProxyHost : kCFStreamPropertyHTTPProxyHost, *proxyHost());
            proxy.set(https ? kCFStreamPropertyHTTPSProxyPort : kCFStreamPropertyHTTPProxyPort, proxyPort());
            stream->setProperty(kCFStreamPropertyHTTPProxy, Value(std::move(proxy)));
        }
    }

    expirePersistentConnections();

    // Connection reuse.
    std::shared_ptr<HTTPReadStream> oldStream;
    {
        auto& g = globals();
        Lock cl(g.connectionsLock);
        auto host = theURL->host();
        auto scheme = theURL->scheme();
        // Without a host or scheme nothing can be pooled, so reuse is turned off for this attempt.
        if (!host || !scheme) {
            setConnectionInfo(nullptr);
            setShouldAttemptPersistentConnection(false);
        }
        if (shouldAttemptPersistentConnection()) {
            std::string h = *host, s = *scheme;
            int port = theURL->port().value_or(0);
            auto matches = [&](const ValueDictionary& r) {
                return hxhttp::field(r, "host").stringValue() == h && hxhttp::field(r, "scheme").stringValue() == s && hxhttp::field(r, "port").intValue() == port;
            };
            auto info = connectionInfo();
            if (info) {
                // The record of the last attempt is kept only if it is for the same origin and no
                // request holds it.
                bool keep = matches(*info) && !info->contains("request");
                auto expires = hxhttp::field((*info), "expires").asDate();
                // An expired record is dropped from the pool and not reused.
                if (keep && expires && *expires <= Clock::now()) {
                    keep = false;
                    auto& pool = g.persistentConnectionsPool;
                    pool.erase(std::remove(pool.begin(), pool.end(), info), pool.end());
                }
                if (!keep) info.reset();
            }
            if (!info) {
                // The loop does not break, so the last free matching record in the pool wins.
                for (auto& record : g.persistentConnectionsPool)
                    if (!record->contains("request") && matches(*record)) info = record;
            }
            if (info) {
                oldStream = recordStream(*info);
            } else {
                info = std::make_shared<ValueDictionary>();
                // Ids count up across the process, so each new record has an id no earlier one
                // had.
                info->set("id", Value(++g.nextConnectionNumberToCreate));
                info->set("host", h);
                info->set("port", port);
                info->set("scheme", s);
                g.persistentConnectionsPool.push_back(info);
            }
            setConnectionInfo(info);
            if (!requestID()) setRequestID(++g.nextRequestID);
            // The record is marked in use by this request's id; the id is given once and kept
            // across attempts.
            info->set("request", Value(*requestID()));
            info->set("stream", Value(std::shared_ptr<NSObject>(stream)));
            stream->setProperty(kCFStreamPropertyHTTPAttemptPersistentConnection, true);
            // The record's id goes onto the stream so the network layer can tell which pooled
            // connection the stream is to share.
            stream->setProperty("HXStreamID", hxhttp::field((*info), "id"));
        }
    }

    if (!readStreamIsScheduled()) {
        // Held back only while throttling is on: the wake-up time it left behind means nothing
        // once it is off.
        std::optional<double> wake;
        if (isBandwidthThrottled()) {
            std::lock_guard<std::mutex> tl(globals().throttlingLock);
            wake = globals().throttleWakeUpTime;
        }
        // While throttling holds the request back, the stream is not scheduled yet; a wake time
        // already past schedules it at once.
        if (!wake || *wake <= Clock::now()) scheduleReadStream();
    }

    std::weak_ptr<HXHTTPRequest> weak = me;
    bool clientSet = stream->setClient(
        kCFStreamEventHasBytesAvailable | kCFStreamEventErrorOccurred | kCFStreamEventEndEncountered,
        [weak](CFStreamEventType type) {
            if (auto r = weak.lock()) r->handleNetworkEvent(type);
        });
    // A stream that did not open cannot be pooled: marking it not reusable makes destroyReadStream
    // close it.
    if (!clientSet || !stream->open()) {
        setConnectionCanBeReused(false);
        destroyReadStream();
        failWithError(requestError(HXInternalErrorWhileBuildingRequestType, "Unable to start HTTP connection"));
        return;
    }
    // The previous stream of a reused record is closed only after the new one opened on the same
    // record.
    if (oldStream && oldStream != stream) oldStream->close();

    if (!mainRequest().lock()) {
        if (shouldResetUploadProgress()) {
            // Accurate progress counts the body's bytes, otherwise one unit. The progress display
            // is reset to 0 of 1 either way.
            if (showAccurateProgress()) incrementUploadSizeBy((long long)postLength());
            else incrementUploadSizeBy(1);
            showProgress(true, 0, 1);
        }
        // A resumed download keeps the progress it already shows.
        if (shouldResetDownloadProgress() && !partialDownloadSize())
            showProgress(false, 0, 1);
    }

    setLastActivityTime(Clock::now());
    {
        // Each attempt's stream counts its bytes from 0: the first low-speed window starts now.
        Lock l(cancelledLock_);
        // Each attempt's stream counts its bytes from 0, so the low-speed baseline starts again at
        // 0.
        hx_->lowSpeedWindowStart = Clock::now();
        hx_->lowSpeedWindowMoved = 0;
    }
    // The timer holds the request weakly: a request no one owns any more stops getting status
    // checks.
    auto timer = Timer::make(0.25, true, [weak](Timer&) {
        if (auto r = weak.lock()) r->updateStatus();
    });
    setStatusTimer(timer);
    RunLoop::current().addTimer(timer, runLoopMode());
}

void HXHTTPRequest::scheduleReadStream() {
    auto stream = readStream();
    // A missing stream or one already scheduled changes nothing, so the running count is raised
    // only once per scheduling.
    if (!stream || readStreamIsScheduled()) return;
    {
        auto& g = globals();
        Lock cl(g.connectionsLock);
        ++g.runningRequestCount;
        // The running count and indicator change together under connectionsLock.
        if (g.shouldUpdateNetworkActivityIndicator) showNetworkActivityIndicator();
    }
    setLastActivityTime(Clock::now());
    std::weak_ptr<HXHTTPRequest> weak = sharedRequest();
    stream->setClient(kCFStreamEventHasBytesAvailable | kCFStreamEventErrorOccurred | kCFStreamEventEndEncountered,
                      [weak](CFStreamEventType type) {
                          if (auto r = weak.lock()) r->handleNetworkEvent(type);
                      });
    // Scheduled in the request's mode, so a synchronous request's stream runs only in its own
    // loop.
    stream->scheduleWithRunLoop(RunLoop::current(), runLoopMode());
    setReadStreamIsScheduled(true);
}

void HXHTTPRequest::unscheduleReadStream() {
    auto stream = readStream();
    if (!stream || !readStreamIsScheduled()) return;
    {
        auto& g = globals();
        Lock cl(g.connectionsLock);
        --g.runningRequestCount;
        // The indicator is hidden only when the last running request stops and no hide is pending.
        if (g.runningRequestCount == 0 && g.shouldUpdateNetworkActivityIndicator && !g.hideIndicatorPending)
            onMain([] { hideNetworkActivityIndicatorAfterDelay(); });
    }
    // The client is removed first, so no event arrives for a stream that is no longer scheduled.
    stream->setClient(0, nullptr);
    stream->unscheduleFromRunLoop(RunLoop::current(), runLoopMode());
    setReadStreamIsScheduled(false);
}

void HXHTTPRequest::destroyReadStream() {
    auto stream = readStream();
    if (!stream) return;
    unscheduleReadStream();
    // A reusable stream stays open: its pool record still holds it for the next request to the
    // same origin.
    if (!connectionCanBeReused()) {
        stream->unscheduleFromRunLoop(RunLoop::current(), runLoopMode());
        stream->close();
    }
    setReadStream(nullptr);
}

void HXHTTPRequest::handleNetworkEvent(CFStreamEventType type) {
    // Holds the request alive through handlers that may drop its last other reference.
    auto keep = sharedRequest();
    {
        Lock l(cancelledLock_);
        // Events that arrive after the request completed or was cancelled are ignored.
        if (complete() || isCancelled()) return;
        switch (type) {
        case kCFStreamEventHasBytesAvailable: handleBytesAvailable(); break;
        case kCFStreamEventEndEncountered: handleStreamComplete(); break;
        case kCFStreamEventErrorOccurred: handleStreamError(); break;
        default: break;
        }
        performThrottling();
    }
    // Redirect and authentication run after the lock is released; both can start a new attempt.
    if (downloadComplete() && needsRedirect()) {
        // Without a delegate to ask, the redirect is followed at once.
        if (!willAskDelegateToConfirmRedirect()) performRedirect();
    } else if (downloadComplete() && authenticationNeeded()) {
        attemptToApplyCredentialsAndResume();
    }
}

void HXHTTPRequest::handleStreamError() {
    auto stream = readStream();
    std::shared_ptr<NSError> underlying = stream ? stream->copyError() : nullptr;
    // A request that already failed only tears down; its error was already reported.
    if (error()) {
        cancelLoad();
        return;
    }
    // A challenge read before the connection dropped (a proxy or server that answers 407 or 401
    // without reading the body and closes) is answered like one whose connection ended cleanly:
    // the request goes again, with its body, once the credentials are applied.
    if (auto head = stream ? stream->responseHeader() : nullptr) {
        // 401 and 407 are taken from the stream's header even if the body read failed.
        int status = head->responseStatusCode();
        if (status == 401 || status == 407) {
            if (!haveResponseHeaders()) readResponseHeaders();
            setConnectionCanBeReused(false);   // the connection is gone
            // Handled as a complete answer, so authentication and the retry with credentials go
            // through handleNetworkEvent as usual.
            handleStreamComplete();
            return;
        }
    }
    // Only a connection that was not connected, a broken pipe or a lost HTTP connection counts as
    // retryable.
    bool retryable = underlying &&
                     ((underlying->domain() == kNSPOSIXErrorDomain &&
                       (underlying->code() == kPOSIXENOTCONN || underlying->code() == kPOSIXEPIPE)) ||
                      (underlying->domain() == kCFErrorDomainCFNetwork && underlying->code() == kCFErrorHTTPConnectionLost));
    // Only a kept-alive connection that died before any answer arrived is tried again: the server
    // cannot have acted on the request, so nothing is sent twice.
    if (retryable && stream && stream->reusedConnection() && stream->responseBytesReceived() == 0) {
        if (retryUsingNewConnection()) return;
    }
    std::string text = "A connection failure occurred";
    // Codes in this range get the SSL text, e.g. -9807 gives "A connection failure occurred: SSL
    // problem (...)".
    if (underlying && underlying->domain() == kNSOSStatusErrorDomain && underlying->code() >= -9818 &&
        underlying->code() <= -9800)
        text = stringWithFormat(kSSLProblemFormat, text);
    cancelLoad();
    failWithError(requestError(HXConnectionFailureErrorType, text, underlying));
    // The status check after failing leaves the request as it is: a complete request returns at
    // once.
    checkRequestStatus();
}

bool HXHTTPRequest::retryUsingNewConnection() {
    // Only one retry on a new connection; a second failure is reported.
    if (retryCount() != 0) return false;
    // The retry flag keeps cancelLoad from deleting temporary upload files that the retry still
    // sends.
    setWillRetryRequest(true);
    cancelLoad();
    setWillRetryRequest(false);
    {
        Lock cl(globals().connectionsLock);
        // The record is dropped so the new attempt cannot pick the dead connection again.
        dropPooledConnection(connectionInfo());
        setConnectionInfo(nullptr);
    }
    setRetryCount(retryCount() + 1);
    startRequest();
    return true;
}

void HXHTTPRequest::updateStatus() {
    auto keep = sharedRequest();
    checkRequestStatus();
    // The timer stops itself once the request is no longer in progress.
    if (!inProgress()) setStatusTimer(nullptr);
}

void HXHTTPRequest::checkRequestStatus() {
    auto keep = sharedRequest();
    // A unique_lock so the lock can be released before the retry starts a new attempt.
    std::unique_lock<std::recursive_mutex> l(cancelledLock_);
    if (isCancelled() || complete()) return;
    performThrottling();
    // Past the overall deadline the request fails at once: no retry extends it.
    if (pastOverallDeadline()) {
        failWithError(globals().timeoutError);
        cancelLoad();
        setComplete(true);
        return;
    }
    if (shouldTimeOut()) {
        // A request retried on timeout counts its retries up to numberOfTimesToRetryOnTimeout; the
        // next timeout past that fails.
        if (retryCount() < numberOfTimesToRetryOnTimeout()) {
            // The next attempt opens the temporary file again: from its start, or appending when
            // it resumes (a "Range" was sent and the answer has a "Content-Range").
            closeDownloadFileStreams();
            // Resume headers go on both the message and the stored headers, so a rebuilt message
            // keeps them.
            for (const auto& [name, value] : resumeHeaders()) {
                if (!hx_->request) break;
                hx_->request->setHeaderFieldValue(name, value);
                addRequestHeader(name, value);
            }
            setRetryCount(retryCount() + 1);
            abandonAttempt();
            // The lock is released before the new attempt begins.
            l.unlock();
            startRequest();
            return;
        }
        failWithError(globals().timeoutError);
        cancelLoad();
        setComplete(true);
        return;
    }
    // Moving too little for too long is a timeout too, without a retry: a server that sends a few
    // bytes now and then would only do the same again.
    if (movesTooSlowly()) {
        failWithError(globals().timeoutError);
        cancelLoad();
        setComplete(true);
        return;
    }
    if (auto stream = readStream()) {
        if (postLength() > 0) {
            // The previous total becomes the last value, so the difference is the bytes sent since
            // the last check, e.g. 4096 then 12288 counts 8192 to the bandwidth.
            setLastBytesSent(totalBytesSent());
            setTotalBytesSent(stream->requestBytesWrittenCount());
            if (totalBytesSent() > lastBytesSent()) {
                setLastActivityTime(Clock::now());
                incrementBandwidthUsedInLastSecond((unsigned long)(totalBytesSent() - lastBytesSent()));
            }
        }
        // Progress is updated on every check while a stream exists, whether or not bytes moved.
        updateProgressIndicators();
    }
}

void HXHTTPRequest::abandonAttempt() {
    unscheduleReadStream();
    // The attempt is closed and its pool record dropped, so no socket is left behind.
    setConnectionCanBeReused(false);
    destroyReadStream();
    Lock cl(globals().connectionsLock);
    dropPooledConnection(connectionInfo());
    setConnectionInfo(nullptr);
}

bool HXHTTPRequest::pastOverallDeadline() const {
    double limit = overallTimeOutSeconds();
    // A limit of 0 or less disables it. E.g. a limit of 30 s and a start at t=100 is past the
    // deadline at t=131.
    return limit > 0 && hx_->startDate && Clock::now() - *hx_->startDate > limit;
}

bool HXHTTPRequest::movesTooSlowly() {
    auto stream = readStream();
    double window = lowSpeedSeconds();
    // Off when either setting is 0, and not measured while the stream is not scheduled (e.g. held
    // back by throttling).
    if (window <= 0 || lowSpeedBytes() == 0 || !stream || !readStreamIsScheduled() || !hx_->lowSpeedWindowStart)
        return false;
    double now = Clock::now();
    // A window shorter than lowSpeedSeconds is not judged yet.
    if (now - *hx_->lowSpeedWindowStart < window) return false;
    // Both directions count: an upload on a slow network moves its body, not an answer.
    unsigned long long moved = totalBytesRead() + stream->requestBytesWrittenCount();
    // With lowSpeedBytes 1000 and lowSpeedSeconds 10, 600 bytes moved in 10 s is too slow; 1500
    // bytes starts a new window with 1500 as its baseline.
    if (moved - hx_->lowSpeedWindowMoved < lowSpeedBytes()) return true;
    hx_->lowSpeedWindowStart = now;
    hx_->lowSpeedWindowMoved = moved;
    return false;
}

bool HXHTTPRequest::shouldTimeOut() {
    auto last = lastActivityTime();
    // No stream, an unscheduled stream, no recorded activity or a timeout of 0 never times out.
    if (!readStream() || !readStreamIsScheduled() || !last || timeOutSeconds() <= 0) return false;
    double idle = Clock::now() - *last;
    if (idle <= timeOutSeconds()) return false;
    // Without a body, or once more than the upload buffer was sent, the plain timeout applies.
    if (postLength() == 0 || (uploadBufferSize() > 0 && totalBytesSent() > uploadBufferSize())) return true;
    // While a body may still be filling the send buffer, the wait is half again as long, e.g. 10 s
    // becomes 15 s.
    return idle > 1.5 * timeOutSeconds();
}

// =============================================================================== response

std::optional<std::string> HXHTTPRequest::responseHeader(std::string_view name) const {
    Lock pl(propertyLock_);
    // Before headers are read, every header is absent.
    if (!responseHeaders_) return std::nullopt;
    const Value* v = responseHeaders_->get(name);
    if (!v) return std::nullopt;
    return v->stringValue();
}

bool HXHTTPRequest::haveResponseHeaders() const {
    Lock pl(propertyLock_);
    return responseHeaders_.has_value();
}

bool HXHTTPRequest::isResponseCompressed() const {
    auto enc = responseHeader("Content-Encoding");
    // Any value containing "gzip" counts, e.g. "x-gzip" as well as "gzip".
    return enc && enc->find("gzip") != std::string::npos;
}

std::optional<Bytes> HXHTTPRequest::responseData() const {
    // A body kept compressed is inflated on every call, up to maxInflatedSize.
    if (isResponseCompressed() && shouldWaitToInflateCompressedResponses()) {
        auto raw = rawResponseData();
        if (!raw) return std::nullopt;
        return HXDataDecompressor::uncompressData(*raw, nullptr, maxInflatedSize());
    }
    return rawResponseData();
}

std::optional<std::string> HXHTTPRequest::responseString() const {
    auto data = responseData();
    if (!data) return std::nullopt;
    NSStringEncoding enc = responseEncoding();
    // An encoding of 0 (none set) falls back to the default response encoding.
    if (enc == 0) enc = defaultResponseEncoding();
    return stringWithData(*data, enc);
}

void HXHTTPRequest::readResponseHeaders() {
    // The need for authentication is judged anew for every answer.
    setAuthenticationNeeded(HXNoAuthenticationNeededYet);
    auto stream = readStream();
    auto message = stream ? stream->responseHeader() : nullptr;
    // An incomplete header leaves nothing set; the next bytes-available event calls again.
    if (!message || !message->isHeaderComplete()) return;
    const ValueDictionary headers = message->allHeaderFields();
    setResponseHeaders(headers);
    setResponseStatusCode(message->responseStatusCode());
    setResponseStatusMessage(message->responseStatusLine());

    auto me = sharedRequest();
    if (auto cache = downloadCache().lock()) {
        // An answer that lets the cache serve its entry (e.g. not modified) renews the entry's
        // expiry and serves the cached body instead.
        if (cache->canUseCachedDataForRequest(me)) {
            cache->updateExpiryForRequest(me, secondsToCache());
            useDataFromCache();
            return;
        }
    }
    // 401 asks for server credentials and 407 for proxy credentials; these skip the resume
    // decision.
    if (responseStatusCode() == 401) setAuthenticationNeeded(HXHTTPAuthenticationNeeded);
    else if (responseStatusCode() == 407) setAuthenticationNeeded(HXProxyAuthenticationNeeded);
    hx_->resume = Impl::Resume::NotAsked;
    if (!authenticationNeeded()) decideResume();

    // Basic credentials that were not challenged are kept in the session store for later requests.
    if (!authenticationNeeded() && authenticationScheme() == kCFHTTPAuthenticationSchemeBasic && username() &&
        password() && useSessionPersistence()) {
        ValueDictionary credentials;
        credentials.set(kCFHTTPAuthenticationUsername, *username());
        credentials.set(kCFHTTPAuthenticationPassword, *password());
        ValueDictionary entry;
        entry.set("Credentials", Value(std::move(credentials)));
        entry.set("URL", hxhttp::objectValue(url()));
        entry.set("AuthenticationScheme", kCFHTTPAuthenticationSchemeBasic);
        storeAuthenticationCredentialsInSessionStore(entry);
    }

    parseStringEncodingFromHeaders();

    auto theURL = url();
    // Cookies are parsed against the current address, so they belong to it.
    auto cookies = NSHTTPCookie::cookiesWithSetCookieLines(message->setCookieLines(), *theURL);
    setResponseCookies(cookies);
    if (useCookiePersistence()) {
        NSHTTPCookieStorage::sharedHTTPCookieStorage()->setCookies(cookies, *theURL, nullptr);
        for (auto& c : cookies) addSessionCookie(c);
    }

    // A redirect's answer does not count towards the download size.
    if (!willRedirect()) {
        auto main = mainRequest().lock();
        auto taker = main ? main : me;
        const Value* lengthValue = headers.get("Content-Length");
        if (lengthValue) {
            // A decimal number: "010" is ten, "0x10" is not a length.
            std::string text = lengthValue->stringValue();
            // Parsed in base 10: "010" is 10, while "0x10" is 0 and text gives 0.
            unsigned long long length = std::strtoull(text.c_str(), nullptr, 10);
            // A sub-request of a main request with this exact length only switches the main
            // request to unit progress.
            if (main && allowCompressedResponse() && showAccurateProgress() && shouldResetDownloadProgress() &&
                length == 20) {
                main->setShowAccurateProgress(false);
                main->incrementDownloadSizeBy(1);
            } else {
                // The length goes to the main request when there is one, since it owns the
                // download.
                taker->setContentLength(length);
                // The flags of the request that read these headers: a queue clears the main
                // request's reset flag once its HEAD request is to announce the size.
                if (showAccurateProgress() && shouldResetDownloadProgress())
                    taker->incrementDownloadSizeBy((long long)(taker->contentLength() + taker->partialDownloadSize()));
            }
        } else if (showAccurateProgress() && shouldResetDownloadProgress()) {
            // Without a length, progress switches to one unit.
            taker->setShowAccurateProgress(false);
            taker->incrementDownloadSizeBy(1);
        }
    }

    if (shouldAttemptPersistentConnection()) {
        std::string conn = lowercaseASCII(message->headerFieldValue("Connection").value_or(""));
        // HTTP/1.1 keeps the connection unless it says close; HTTP/1.0 keeps it only with
        // keep-alive.
        if ((message->version() != kHTTPVersion1_0 || conn == "keep-alive") && conn != "close") {
            if (auto keepAlive = message->headerFieldValue("Keep-Alive")) {
                int timeout = 0, max = 0;
                const std::string& k = *keepAlive;
                // "timeout=15, max=100" gives 15 and 100; a missing field leaves 0.
                if (auto t = k.find("timeout="); t != std::string::npos) timeout = std::atoi(k.c_str() + t + 8);
                if (auto m = k.find("max="); m != std::string::npos) max = std::atoi(k.c_str() + m + 4);
                // A max of 5 or less leaves the connection not reused, e.g. "max=3". Without a
                // Keep-Alive header the connection is reused with the timeout already set.
                if (max > 5) {
                    setConnectionCanBeReused(true);
                    setPersistentConnectionTimeoutSeconds(timeout);
                }
            } else {
                setConnectionCanBeReused(true);
            }
        }
    }

    // The headers are copied into the callback, so the main thread sees this answer's headers even
    // if a later one replaces them.
    onMain([me, headers] { me->requestReceivedResponseHeaders(headers); });
}

void HXHTTPRequest::parseStringEncodingFromHeaders() {
    NSStringEncoding encoding = 0;
    std::optional<std::string> mime;
    // parseMimeType sets an encoding only when the Content-Type names a charset.
    parseMimeType(&mime, &encoding, responseHeader("Content-Type"));
    // No charset: the encoding the caller chose, else the default (ISO Latin-1).
    NSStringEncoding fallback = hx_->callerEncoding ? NSStringEncoding(hx_->callerEncoding) : defaultResponseEncoding();
    setResponseEncoding(encoding ? encoding : fallback);
}

bool HXHTTPRequest::willRedirect() {
    if (!shouldRedirect()) return false;
    int status = responseStatusCode();
    // Only 301, 302, 303 and 307 redirect; any other status is kept as the answer.
    if (status != 301 && status != 302 && status != 303 && status != 307) return false;
    auto location = responseHeader("Location");
    if (!location) return false;
    // A Location that is no address fails the request; one that is not http or https leaves the
    // answer as it is.
    auto current = url();
    auto target = NSURL::URLWithString(*location, current);
    if (target) target = target->absoluteURL();
    // A Location that does not parse fails the request with the request-creation error.
    if (!target) {
        failWithError(globals().unableToCreateRequestError);
        return false;
    }
    std::string scheme = lowercaseASCII(target->scheme().value_or(""));
    if ((scheme != "http" && scheme != "https") || !target->host() || target->host()->empty()) return false;

    auto me = sharedRequest();
    // Told on the main thread before the request's method and headers change.
    onMain([me] { me->requestRedirected(); });
    // 307, and 301 or 302 with RFC 2616 behaviour, keep method and body.
    if (status == 307 || ((status == 301 || status == 302) && shouldUseRFC2616RedirectBehaviour())) {
        // Method, body and headers stay, but the cookie header is built again in main() for the
        // new address, from the stored cookies that belong to it: the cookies of this address
        // never travel to another host.
        auto headersNow = requestHeaders();
        headersNow.remove("Cookie");
        setRequestHeaders(headersNow);
        hx_->rebuildCookieHeader = true;
    } else {
        {
            Lock l(cancelledLock_);
            // Other redirects become a GET: always for 303, and for 301 and 302 unless RFC 2616
            // behaviour is chosen.
            hx_->requestMethod = "GET";
        }
        setPostBody(std::nullopt);
        // A zero length makes startRequest send no body, even if a body file is left on disk.
        setPostLength(0);
        ValueDictionary kept;
        auto old = requestHeaders();
        // Only User-Agent and Accept survive; every other header is built again for the new
        // request.
        if (const Value* ua = old.get("User-Agent")) kept.set("User-Agent", *ua);
        if (const Value* accept = old.get("Accept")) kept.set("Accept", *accept);
        setRequestHeaders(kept);
        setHaveBuiltRequestHeaders(false);
    }
    // Credentials never travel to another scheme, host or port.
    if (current && !sameOrigin(*current, *target)) {
        auto headersNow = requestHeaders();
        headersNow.remove("Authorization");
        setRequestHeaders(headersNow);
        setRequestCredentials(std::nullopt);
        setUsername(std::nullopt);
        setPassword(std::nullopt);
        setDomain(std::nullopt);
        setAuthenticationScheme(std::nullopt);
        setAuthenticationRealm(std::nullopt);
    }
    // A challenge at the new address starts an exchange of its own, with new objects.
    {
        Lock l(cancelledLock_);
        hx_->requestAuthentication.reset();
        hx_->proxyAuthentication.reset();
    }
    setRequestCredentials(std::nullopt);
    setProxyCredentials(std::nullopt);
    // The target is kept for performRedirect, or handed to the delegate by
    // willAskDelegateToConfirmRedirect.
    setRedirectURL(target);
    setNeedsRedirect(true);
    // Cookies of the old address are not sent to the new one.
    setRequestCookies({});
    return true;
}

bool HXHTTPRequest::willAskDelegateToConfirmRedirect() {
    Lock l(cancelledLock_);
    auto d = hx_->delegate.lock();
    auto q = std::dynamic_pointer_cast<HXHTTPRequestDelegate>(hx_->queue);
    // The delegate is asked with its own selector, the queue with the fixed one.
    bool ask = (d && d->respondsToSelector(willRedirectSelector())) || (q && q->respondsToSelector(kHXSelWillRedirectToURL));
    if (!ask) return false;
    auto target = redirectURL();
    // The target is cleared: only redirectToURL sets it again, with the address the delegate
    // chooses.
    setRedirectURL(nullptr);
    auto me = sharedRequest();
    onMain([me, target] { me->requestWillRedirectToURL(target); });
    return true;
}

void HXHTTPRequest::redirectToURL(const std::shared_ptr<NSURL>& newURL) {
    // The delegate's choice is set before the redirect runs on the request's thread.
    setRedirectURL(newURL);
    performOnRequestThread(&HXHTTPRequest::performRedirect);
}

void HXHTTPRequest::performRedirect() {
    // A request cancelled (or failed) while its delegate was deciding stays as it is.
    if (isCancelled() || error()) return;
    setURL(redirectURL());
    setComplete(true);
    setNeedsRedirect(false);
    setRedirectCount(redirectCount() + 1);
    // The count rises before the check, so five redirects are followed and the sixth fails.
    if (redirectCount() < 6) {
        main();
    } else {
        failWithError(globals().tooMuchRedirectionError);
        setComplete(true);
    }
}

void HXHTTPRequest::handleBytesAvailable() {
    // Headers are read from the first bytes of each answer.
    if (!haveResponseHeaders()) readResponseHeaders();
    // Reading the headers may have completed the request, e.g. by serving the cache or failing.
    if (complete()) return;
    if (hx_->resume == Impl::Resume::Again) {
        startAgainWithoutResuming();
        return;
    }
    bool passOn = false;   // the body goes to a data receiver, not stored
    {
        Lock l(cancelledLock_);
        auto d = hx_->delegate.lock();
        // Either a data block or a delegate that takes the data makes the body go there instead of
        // being stored.
        passOn = hx_->dataReceivedBlock || (d && d->respondsToSelector(didReceiveDataSelector()));
    }
    // The cap of where the body goes: memory (or a data receiver), or the download file. A body
    // announced beyond it fails before any of it is read.
    const bool toFile = !passOn && downloadDestinationPath();
    // A body going to a file is capped by the file limit, both raw and inflated; everything else
    // by the memory limits.
    const unsigned long long sizeLimit = toFile ? maxDownloadFileSize() : maxBodySize();
    const unsigned long long inflatedLimit = toFile ? maxDownloadFileSize() : maxInflatedSize();
    // An announced length above the cap fails before any byte is read, e.g. 5000 with a limit of
    // 4000.
    if (sizeLimit > 0 && contentLength() > sizeLimit) {
        failWithError(bodyTooLargeError(sizeLimit));
        return;
    }
    auto stream = readStream();
    if (!stream || !stream->hasBytesAvailable()) return;

    // Everything received is taken at once, unless the bandwidth is throttled.
    long long readSize = std::numeric_limits<long long>::max();
    if (isBandwidthThrottled()) {
        auto& g = globals();
        std::lock_guard<std::mutex> tl(g.throttlingLock);
        if (g.maxBandwidthPerSecond > 0) {
            // The read size grows with the announced length: 16384, 65536 past 65536, 262144 past
            // 262144 bytes.
            readSize = 16384;
            if (contentLength() > 262144) readSize = 262144;
            else if (contentLength() > 65536) readSize = 65536;
            long long allowed = (long long)g.maxBandwidthPerSecond - (long long)g.bandwidthUsedInLastSecond;
            if (allowed < 0) readSize = 1;
            else if (allowed / 4 < readSize) readSize = allowed / 4;
            // At least one byte is read, even when the second's budget is used up.
            if (readSize < 1) readSize = 1;
        }
    }
    bool inflating = isResponseCompressed() && !shouldWaitToInflateCompressedResponses();
    // The bytes are taken where the stream keeps them and copied once, to where they go; nothing
    // below runs the stream's run loop before they are used (the data receiver gets a copy).
    const std::uint8_t* data = nullptr;
    // The pointer points into the stream's own buffer; it stays valid only until the stream is run
    // again.
    long n = stream->readInPlace(&data, std::size_t(readSize));
    if (n < 0) {
        handleStreamError();
        return;
    }
    // No bytes leave everything unchanged.
    if (n == 0) return;
    // The running total is checked too, e.g. limit 1000, 900 read and 200 more fail.
    if (sizeLimit > 0 && totalBytesRead() + (unsigned long long)n > sizeLimit) {
        failWithError(bodyTooLargeError(sizeLimit));
        return;
    }
    // A resume that found the whole file already present counts the bytes and discards them.
    if (hx_->resume == Impl::Resume::WholeFile) {
        // The partial file is the whole body: the answer's own body (an error page) is not kept.
        setTotalBytesRead(totalBytesRead() + (unsigned long long)n);
        setLastActivityTime(Clock::now());
        return;
    }
    if (!inflating && !passOn && !downloadDestinationPath() &&
        !(needsRedirect() && shouldRedirect() && allowResumeForFileDownloads())) {
        // The body goes to memory as it is.
        {
            Lock pl(propertyLock_);
            if (!rawResponseData_) rawResponseData_ = Bytes();
            Bytes& raw = *rawResponseData_;
            // The announced size is reserved once, only when it is 2^31 bytes or less.
            if (raw.empty() && contentLength_ > 0 && contentLength_ <= (1ull << 31))
                raw.reserve(std::size_t(contentLength_));   // the announced size, allocated once
            raw.insert(raw.end(), data, data + n);
        }
        setTotalBytesRead(totalBytesRead() + (unsigned long long)n);
        setLastActivityTime(Clock::now());
        incrementBandwidthUsedInLastSecond((unsigned long)n);
        return;
    }

    Bytes inflated;
    if (inflating) {
        if (!dataDecompressor()) {
            setDataDecompressor(HXDataDecompressor::decompressor());
            // The decompressor's cap is the limit chosen above for where the body goes.
            dataDecompressor()->setMaximumOutputSize(inflatedLimit);
        }
        std::shared_ptr<NSError> err;
        auto out = dataDecompressor()->uncompressBytes(data, std::size_t(n), &err);
        if (err) {
            failWithError(err);
            return;
        }
        if (out) inflated = std::move(*out);
    }
    setTotalBytesRead(totalBytesRead() + (unsigned long long)n);
    setLastActivityTime(Clock::now());
    incrementBandwidthUsedInLastSecond((unsigned long)n);

    // The body of a redirect, when resumable downloads are on, is counted but not kept.
    if (needsRedirect() && shouldRedirect() && allowResumeForFileDownloads()) return;

    if (passOn) {
        hx_->bodyHandedOn = true;
        auto me = sharedRequest();
        // The copy is needed because data points into the stream's buffer, which may change before
        // the main thread runs.
        Bytes copy = inflating ? std::move(inflated) : Bytes(data, data + n);
        onMain([me, copy = std::move(copy)] { me->passOnReceivedData(copy); });
        return;
    }
    if (auto destination = downloadDestinationPath()) {
        (void)destination;
        // The file is opened on the first bytes of an attempt and kept open for the rest of it.
        if (!fileDownloadOutputStream()) {
            bool append = false;
            if (!temporaryFileDownloadPath()) {
                setTemporaryFileDownloadPath(stringByAppendingPathComponent(NSTemporaryDirectory(), uniqueName()));
            } else if (hx_->resume == Impl::Resume::Append) {
                append = true;
            } else if (hx_->resume != Impl::Resume::NotAsked) {
                incrementDownloadSizeBy(-(long long)partialDownloadSize());
                setPartialDownloadSize(0);
            }
            // A file begun here keeps the validator of the answer it begins with.
            if (!append && allowResumeForFileDownloads()) storeResumeValidator();
            // Opened with append false the file starts empty.
            auto out = NSOutputStream::outputStreamToFileAtPath(*temporaryFileDownloadPath(), append);
            out->open();
            setFileDownloadOutputStream(out);
            if (inflating) {
                if (!temporaryUncompressedDataDownloadPath())
                    setTemporaryUncompressedDataDownloadPath(
                        stringByAppendingPathComponent(NSTemporaryDirectory(), uniqueName()));
                auto inflatedOut = NSOutputStream::outputStreamToFileAtPath(*temporaryUncompressedDataDownloadPath(), append);
                inflatedOut->open();
                setInflatedFileDownloadOutputStream(inflatedOut);
            }
        }
        // A write failure fails the request with the stream's own error as the underlying error.
        if (fileDownloadOutputStream()->write(data, std::size_t(n)) < 0) {
            failWithError(requestError(HXFileManagementError,
                                       stringWithFormat("Failed to write to file at path '%@'", *temporaryFileDownloadPath()),
                                       fileDownloadOutputStream()->streamError()));
            return;
        }
        if (inflating && inflatedFileDownloadOutputStream() && !inflated.empty())
            inflatedFileDownloadOutputStream()->write(inflated.data(), inflated.size());
        return;
    }
    Lock pl(propertyLock_);
    if (!rawResponseData_) rawResponseData_ = Bytes();
    // An inflated body without a file is kept inflated in memory.
    if (inflating) rawResponseData_->insert(rawResponseData_->end(), inflated.begin(), inflated.end());
    else rawResponseData_->insert(rawResponseData_->end(), data, data + n);
}

void HXHTTPRequest::handleStreamComplete() {
    // The status timer stops first, so no timeout runs against an answer that is ending.
    setStatusTimer(nullptr);
    setDownloadComplete(true);
    if (!haveResponseHeaders()) readResponseHeaders();
    // A request that completed with an error by now (e.g. while reading headers) goes no further.
    if (complete() && error()) return;
    if (hx_->resume == Impl::Resume::Again) {
        startAgainWithoutResuming();
        return;
    }
    auto me = sharedRequest();
    std::shared_ptr<NSError> inflateError;
    {
        // Sent bytes, completion and progress are updated together under progressLock.
        Lock pl(globals().progressLock);
        setLastBytesSent(totalBytesSent());
        if (auto stream = readStream()) setTotalBytesSent(stream->requestBytesWrittenCount());
        setComplete(true);
        // Without an announced length, the bytes read become the length.
        if (contentLength() == 0) setContentLength(totalBytesRead());
        updateProgressIndicators();
        if (auto body = postBodyReadStream()) body->close();
        setPostBodyReadStream(nullptr);
        // A compressed body must inflate to its end: a broken or cut-off body is a failure, not
        // an empty answer. A body inflated on the fly is judged by its decompressor; one kept in
        // memory is inflated here; a file is judged while it is inflated below; a body handed to
        // a data receiver without inflating is not the request's to judge.
        if (!needsRedirect() && isResponseCompressed() && totalBytesRead() > 0) {
            if (!shouldWaitToInflateCompressedResponses()) {
                // A body inflated on the fly fails if its decompressor never reached the stream's
                // end.
                if (dataDecompressor() && !dataDecompressor()->reachedEnd())
                    inflateError = HXDataDecompressor::inflateErrorWithCode(Z_BUF_ERROR);
            } else if (!downloadDestinationPath() && !hx_->bodyHandedOn) {
                auto raw = rawResponseData();
                auto d = HXDataDecompressor::decompressor();
                d->setMaximumOutputSize(maxInflatedSize());
                std::shared_ptr<NSError> e;
                // An empty body in memory gives no inflate error but fails the end check.
                if (raw) d->uncompressBytes(raw->data(), raw->size(), &e);
                if (e) inflateError = e;
                else if (!d->reachedEnd()) inflateError = HXDataDecompressor::inflateErrorWithCode(Z_BUF_ERROR);
            }
        }
        setDataDecompressor(nullptr);
        // A redirect that keeps the body (307) sends the same upload file again.
        if (!authenticationNeeded() && !needsRedirect()) {
            if (didCreateTemporaryPostDataFile()) {
                removeTemporaryUploadFile();
                removeTemporaryCompressedUploadFile();
            }
        }
        // A body downloaded to a file; without a destination the body was kept in memory.
        if (temporaryFileDownloadPath() && downloadDestinationPath()) {
            // Read before closing: a file stream exists only if this attempt wrote to it.
            bool wroteBody = fileDownloadOutputStream() != nullptr;   // this attempt opened the file
            closeDownloadFileStreams();
            if (!needsRedirect()) {
                // With resumable downloads, files of an earlier attempt are still delivered;
                // without, they are discarded.
                if (inflateError || (!wroteBody && !allowResumeForFileDownloads())) {
                    // A failed body, or files left by an earlier attempt (a redirect's body) when
                    // this answer had none: nothing of them is delivered.
                    discardDownloadFiles();
                } else {
                    std::shared_ptr<NSError> fileErr;
                    std::string destination = *downloadDestinationPath();
                    // The resume validator is removed before the file is delivered.
                    removeResumeValidator();
                    if (isResponseCompressed() && hx_->resume != Impl::Resume::WholeFile) {
                        // The inflated body: made on the fly, or now from the downloaded file.
                        if (shouldWaitToInflateCompressedResponses() || !temporaryUncompressedDataDownloadPath()) {
                            removeTemporaryUncompressedDownloadFile();
                            setTemporaryUncompressedDataDownloadPath(
                                stringByAppendingPathComponent(NSTemporaryDirectory(), uniqueName()));
                            HXDataDecompressor::uncompressDataFromFile(*temporaryFileDownloadPath(),
                                                                       *temporaryUncompressedDataDownloadPath(), &fileErr,
                                                                       maxDownloadFileSize());
                        }
                        // The inflated file goes to the destination, and then the raw file is
                        // removed.
                        if (!fileErr) fileErr = moveDownloadedFile(*temporaryUncompressedDataDownloadPath(), destination);
                        if (!fileErr) {
                            setTemporaryUncompressedDataDownloadPath(std::nullopt);
                            removeTemporaryDownloadFile();
                        }
                    } else {
                        // An uncompressed body's file is moved as it is.
                        fileErr = moveDownloadedFile(*temporaryFileDownloadPath(), destination);
                        if (!fileErr) {
                            setTemporaryFileDownloadPath(std::nullopt);
                            removeTemporaryUncompressedDownloadFile();
                        }
                    }
                    if (fileErr) {
                        // The first file error is kept, and the files are discarded.
                        if (!hx_->fileError) hx_->fileError = fileErr;
                        discardDownloadFiles();
                    }
                }
            }
        }
        // A body served from the cache, or one that failed, is not stored again.
        if (auto cache = downloadCache().lock(); cache && !didUseCachedResponse() && !inflateError && !hx_->fileError)
            cache->storeResponseForRequest(me, secondsToCache());
    }
    {
        Lock cl(globals().connectionsLock);
        // A connection that cannot be reused is unscheduled now.
        if (!connectionCanBeReused()) unscheduleReadStream();
    }
    // While credentials are needed the stream is kept.
    if (!authenticationNeeded()) destroyReadStream();
    // The record becomes free only once this thread is done with its stream: another thread
    // that expires idle records may close that stream from then on.
    {
        Lock cl(globals().connectionsLock);
        if (auto info = connectionInfo()) {
            info->remove("request");
            // The record is freed with an expiry, e.g. a timeout of 60 s makes it expire 60 s from
            // now.
            info->set("expires", Value::date(Clock::now() + persistentConnectionTimeoutSeconds()));
        }
    }
    // A redirect, a credentials retry or a cached answer ends the request elsewhere.
    if (!needsRedirect() && !authenticationNeeded() && !didUseCachedResponse()) {
        if (inflateError) failWithError(inflateError);
        else if (hx_->fileError) failWithError(hx_->fileError);
        else requestFinished();
        markAsFinished();
    }
}

void HXHTTPRequest::useDataFromCache() {
    auto main = mainRequest().lock();
    auto me = sharedRequest();
    // A sub-request fills its main request with the cached answer.
    auto target = main ? main : me;
    auto cache = downloadCache().lock();
    auto theURL = url();
    if (cache) {
        auto headers = cache->cachedResponseHeadersForURL(theURL);
        auto dataPath = cache->pathToCachedResponseDataForURL(theURL);
        if (headers && dataPath) {
            // The status code is stored among the cached headers under its own key.
            setResponseStatusCode(hxhttp::field((*headers), "X-HXHTTPRequest-Response-Status-Code").intValue());
            setDidUseCachedResponse(true);
            target->setResponseHeaders(*headers);
            if (target->downloadDestinationPath()) {
                // A download to a file gets the cached file's path instead of a copy.
                target->setDownloadDestinationPath(*dataPath);
            } else {
                auto data = cache->cachedResponseDataForURL(theURL);
                target->setRawResponseData(data ? std::move(*data) : Bytes());
            }
            setContentLength((unsigned long long)hxhttp::field((*headers), "Content-Length").longLongValue());
            setTotalBytesRead(contentLength());
            parseStringEncodingFromHeaders();
            setResponseCookies(NSHTTPCookie::cookiesWithResponseHeaderFields(*headers, *theURL));
            // A cached redirect is followed like a live one.
            if (willRedirect()) {
                if (!willAskDelegateToConfirmRedirect()) performRedirect();
                return;
            }
        }
    }
    // The target finishes here even when the cache had no headers or data for the address.
    target->setComplete(true);
    target->setDownloadComplete(true);
    if (target->redirectCount() == 0) target->setOriginalURL(target->url());
    target->updateProgressIndicators();
    target->requestFinished();
    target->markAsFinished();
    // A sub-request serving its main request is finished too.
    if (main) markAsFinished();
}

void HXHTTPRequest::cancelLoad() {
    // A PAC file read, stream or request is stopped, whichever exists.
    if (hx_->pacFileRead) {
        hx_->pacFileRead.reset();
        setPACFileData(std::nullopt);
    } else if (auto pac = PACFileReadStream()) {
        pac->close();
        setPACFileReadStream(nullptr);
        setPACFileData(std::nullopt);
    } else if (auto pacRequest = PACFileRequest()) {
        pacRequest->setDelegate(std::weak_ptr<HXHTTPRequestDelegate>());
        pacRequest->cancel();
        setPACFileRequest(nullptr);
    }
    destroyReadStream();
    if (auto body = postBodyReadStream()) body->close();
    setPostBodyReadStream(nullptr);
    bool bodyInMemory;
    {
        Lock pl(propertyLock_);   // asked without copying the body
        bodyInMemory = rawResponseData_.has_value();
    }
    // A body in memory is dropped only if the transfer was incomplete.
    if (bodyInMemory) {
        if (!complete()) setRawResponseData(std::nullopt);
    } else if (temporaryFileDownloadPath()) {
        // A complete download keeps its files; an incomplete one discards them.
        if (complete()) closeDownloadFileStreams();
        else discardDownloadFiles();
    }
    // Upload files stay while credentials or a retry still need them.
    if (!authenticationNeeded() && !willRetryRequest()) {
        if (didCreateTemporaryPostDataFile()) {
            removeTemporaryUploadFile();
            removeTemporaryCompressedUploadFile();
        }
        setDidCreateTemporaryPostDataFile(false);
    }
}

void HXHTTPRequest::closeDownloadFileStreams() {
    if (auto s = fileDownloadOutputStream()) s->close();
    setFileDownloadOutputStream(nullptr);
    if (auto s = inflatedFileDownloadOutputStream()) s->close();
    setInflatedFileDownloadOutputStream(nullptr);
}

void HXHTTPRequest::discardDownloadFiles() {
    closeDownloadFileStreams();
    // A resumable download keeps its raw temporary file; the inflated one is always removed.
    if (!allowResumeForFileDownloads()) removeTemporaryDownloadFile();
    removeTemporaryUncompressedDownloadFile();
}

// =============================================================================== ending

void HXHTTPRequest::failWithError(const std::shared_ptr<NSError>& theError) {
    setComplete(true);
    long code = theError ? theError->code() : 0;
    bool ours = theError && theError->domain() == HXHTTPRequestErrorDomain;
    // Authentication and redirection errors keep the connection for the request that follows.
    if (!(ours && (code == HXAuthenticationErrorType || code == HXTooMuchRedirectionErrorType))) {
        // Out of the pool the connection is never used again: it is closed here, on the thread
        // that runs it, not by whichever thread lets go of the request (and its record) last.
        std::shared_ptr<HTTPReadStream> dropped;
        {
            Lock cl(globals().connectionsLock);
            auto info = connectionInfo();
            const Value* user = info ? info->get("request") : nullptr;
            // Only a stream that no other request holds is closed, so another request's connection
            // stays open.
            if (info && (!user || (requestID() && user->unsignedLongLongValue() == *requestID())))
                dropped = recordStream(*info);
            dropPooledConnection(info);
        }
        setConnectionCanBeReused(false);
        destroyReadStream();
        if (dropped) dropped->close();
    }
    // A reusable connection gets a new expiry from now.
    if (connectionCanBeReused()) {
        Lock cl(globals().connectionsLock);
        if (auto info = connectionInfo())
            info->set("expires", Value::date(Clock::now() + persistentConnectionTimeoutSeconds()));
    }
    // Only the first error is reported; a cancelled request reports nothing here.
    if (isCancelled() || error()) return;
    auto me = sharedRequest();
    if (auto cache = downloadCache().lock()) {
        // A failure of the cached answer itself (a bad redirect in it) is not served again.
        if ((cachePolicy() & HXFallbackToCacheIfLoadFailsCachePolicy) && !didUseCachedResponse() &&
            cache->canUseCachedDataForRequest(me)) {
            useDataFromCache();
            return;
        }
    }
    setError(theError);
    // A download that ends without success leaves no temporary files behind (but keeps what may
    // be resumed). Without a destination the body was in memory and no file is the request's.
    if (downloadDestinationPath()) discardDownloadFiles();
    auto failed = me;
    // A sub-request's error becomes its main request's, and the main request reports it.
    if (auto main = mainRequest().lock()) {
        main->setError(theError);
        failed = main;
    }
    // A PAC file request reports at once on this thread, all others on the main thread.
    if (isPACFileRequest()) failed->reportFailure();
    else onMain([failed] { failed->reportFailure(); });
    if (inProgress()) markAsFinished();
}

void HXHTTPRequest::requestFinished() {
    // Sub-requests and failed requests report no success.
    if (error() || mainRequest().lock()) return;
    auto me = sharedRequest();
    if (isPACFileRequest()) reportFinished();
    else onMain([me] { me->reportFinished(); });
}

void HXHTTPRequest::countInFlight() {
    // The exchange makes counting happen once per request, however many starts.
    if (hx_->countedInFlight.exchange(true)) return;
    ++globals().inFlight;
    hx_->startNumber = ++globals().started;
}

unsigned long long HXHTTPRequest::startNumber() const { return hx_->startNumber; }

void HXHTTPRequest::markAsFinished() {
    auto keep = sharedRequest();
    // The end reports were queued for the main thread before this: the count drops after them.
    if (hx_->countedInFlight.exchange(false)) onMain([] { --globals().inFlight; });
    // Whoever sees the request finished finds its end reports queued on the main thread, which
    // is woken for them once it is marked finished (at the end of this turn of the network
    // thread): they then need not wait for it.
    hxhttp::queueCallsForMain();
    hx_->request.reset();
    setStatusTimer(nullptr);
    bool wasFinished;
    {
        Lock l(propertyLock_);
        wasFinished = hx_->finished;
    }
    bool wasInProgress = inProgress();
    // Finished is announced only the first time, and executing only when it was in progress.
    if (!wasFinished) willChangeValueForKey("isFinished");
    if (wasInProgress) {
        willChangeValueForKey("isExecuting");
        setInProgress(false);
        {
            Lock l(propertyLock_);
            hx_->finished = true;
        }
        didChangeValueForKey("isExecuting");
    } else {
        setInProgress(false);
        Lock l(propertyLock_);
        hx_->finished = true;
    }
    if (!wasFinished) didChangeValueForKey("isFinished");
    if (isMultitaskingSupported() && shouldContinueWhenAppEntersBackground()) {
        // The background task ends on the main thread, if one is still held.
        onMain([keep] {
            auto& task = keep->hx_->backgroundTask;
            if (task == UIBackgroundTaskInvalid) return;
            UIApplication::sharedApplication()->endBackgroundTask(task);
            task = UIBackgroundTaskInvalid;
        });
    }
}

// =============================================================================== callbacks

namespace {

void callDelegate(const std::shared_ptr<HXHTTPRequestDelegate>& d, const std::string& selector,
                  const std::shared_ptr<HXHTTPRequest>& request, const Value& argument) {
    // A null delegate, an empty selector or one the delegate does not answer calls nothing.
    if (d && !selector.empty() && d->respondsToSelector(selector)) d->performSelector(selector, request, argument);
}

}  // namespace

void HXHTTPRequest::requestStarted() {
    if (error() || mainRequest().lock()) return;
    auto me = sharedRequest();
    std::shared_ptr<HXHTTPRequestDelegate> d;
    HXBasicBlock block;
    std::shared_ptr<HXHTTPRequestDelegate> q;
    {
        // Delegate, block and queue are copied under the lock and called outside it.
        Lock l(propertyLock_);
        d = hx_->delegate.lock();
        block = hx_->startedBlock;
        q = std::dynamic_pointer_cast<HXHTTPRequestDelegate>(hx_->queue);
    }
    // Order: delegate, then block, then queue.
    callDelegate(d, didStartSelector(), me, Value());
    if (block) block();
    callDelegate(q, kHXSelRequestStarted, me, Value());
}

void HXHTTPRequest::requestReceivedResponseHeaders(const ValueDictionary& headers) {
    if (error() || mainRequest().lock()) return;
    auto me = sharedRequest();
    std::shared_ptr<HXHTTPRequestDelegate> d, q;
    HXHeadersBlock block;
    {
        Lock l(propertyLock_);
        d = hx_->delegate.lock();
        block = hx_->headersReceivedBlock;
        q = std::dynamic_pointer_cast<HXHTTPRequestDelegate>(hx_->queue);
    }
    // The headers go to delegate, block and queue as the same copy.
    callDelegate(d, didReceiveResponseHeadersSelector(), me, Value(headers));
    if (block) block(headers);
    callDelegate(q, kHXSelDidReceiveResponseHeaders, me, Value(headers));
}

void HXHTTPRequest::requestRedirected() {
    if (error() || mainRequest().lock()) return;
    auto me = sharedRequest();
    std::shared_ptr<HXHTTPRequestDelegate> d;
    HXBasicBlock block;
    {
        Lock l(propertyLock_);
        d = hx_->delegate.lock();
        block = hx_->requestRedirectedBlock;
    }
    // The queue is not told of a redirect.
    callDelegate(d, kHXSelRequestRedirected, me, Value());
    if (block) block();
}

void HXHTTPRequest::requestWillRedirectToURL(const std::shared_ptr<NSURL>& newURL) {
    if (error() || mainRequest().lock()) return;
    auto me = sharedRequest();
    std::shared_ptr<HXHTTPRequestDelegate> d, q;
    {
        Lock l(propertyLock_);
        d = hx_->delegate.lock();
        q = std::dynamic_pointer_cast<HXHTTPRequestDelegate>(hx_->queue);
    }
    // The delegate is asked with its own selector; the queue with the fixed one.
    callDelegate(d, willRedirectSelector(), me, hxhttp::objectValue(newURL));
    callDelegate(q, kHXSelWillRedirectToURL, me, hxhttp::objectValue(newURL));
}

// End reports come once the request shows as finished: the transfer step that ended it holds
// the transfer lock until then (it rarely has not by now).
void HXHTTPRequest::waitUntilMarkedFinished() {
    // Taking and dropping cancelledLock_ waits for the step that holds it to finish marking.
    if (!isFinished()) {
        Lock step(cancelledLock_);
    }
}

void HXHTTPRequest::reportFinished() {
    auto me = sharedRequest();
    // The request shows as finished before the delegate hears of it.
    waitUntilMarkedFinished();
    std::shared_ptr<HXHTTPRequestDelegate> d, q;
    HXBasicBlock block;
    {
        Lock l(propertyLock_);
        d = hx_->delegate.lock();
        block = hx_->completionBlock;
        q = std::dynamic_pointer_cast<HXHTTPRequestDelegate>(hx_->queue);
    }
    callDelegate(d, didFinishSelector(), me, Value());
    if (block) block();
    callDelegate(q, kHXSelRequestFinished, me, Value());
}

void HXHTTPRequest::reportFailure() {
    auto me = sharedRequest();
    // Failure reports wait in the same way.
    waitUntilMarkedFinished();
    std::shared_ptr<HXHTTPRequestDelegate> d, q;
    HXBasicBlock block;
    {
        Lock l(propertyLock_);
        d = hx_->delegate.lock();
        block = hx_->failureBlock;
        q = std::dynamic_pointer_cast<HXHTTPRequestDelegate>(hx_->queue);
    }
    callDelegate(d, didFailSelector(), me, Value());
    if (block) block();
    callDelegate(q, kHXSelRequestFailed, me, Value());
}

void HXHTTPRequest::passOnReceivedData(const Bytes& data) {
    auto me = sharedRequest();
    std::shared_ptr<HXHTTPRequestDelegate> d;
    HXDataBlock block;
    {
        Lock l(propertyLock_);
        d = hx_->delegate.lock();
        block = hx_->dataReceivedBlock;
    }
    // The data is passed as a copy to both delegate and block.
    callDelegate(d, didReceiveDataSelector(), me, Value::data(data));
    if (block) block(data);
}

// =============================================================================== the delegate protocol

bool HXHTTPRequestDelegate::respondsToSelector(const std::string& selector) const {
    // Five selectors answer: will-redirect, data and authentication are not among them, so a plain
    // delegate has redirects followed at once and bodies stored.
    return selector == kHXSelRequestStarted || selector == kHXSelDidReceiveResponseHeaders ||
           selector == kHXSelRequestRedirected || selector == kHXSelRequestFinished || selector == kHXSelRequestFailed;
}

void HXHTTPRequestDelegate::performSelector(const std::string& selector, const std::shared_ptr<HXHTTPRequest>& request,
                                            const Value& argument) {
    // Each selector is dispatched to its method; an unknown selector does nothing.
    if (selector == kHXSelRequestStarted) requestStarted(request);
    else if (selector == kHXSelDidReceiveResponseHeaders)
        request_didReceiveResponseHeaders(request, argument.asDictionary() ? *argument.asDictionary() : ValueDictionary());
    else if (selector == kHXSelRequestRedirected) requestRedirected(request);
    else if (selector == kHXSelWillRedirectToURL) request_willRedirectToURL(request, argument.asObject<NSURL>());
    else if (selector == kHXSelRequestFinished) requestFinished(request);
    else if (selector == kHXSelRequestFailed) requestFailed(request);
    else if (selector == kHXSelDidReceiveData) request_didReceiveData(request, argument.asData() ? *argument.asData() : Bytes());
    else if (selector == kHXSelAuthenticationNeeded) authenticationNeededForRequest(request);
    else if (selector == kHXSelProxyAuthenticationNeeded) proxyAuthenticationNeededForRequest(request);
}
