// Choosing the proxy of a request: its own, the system's for the URL, or a proxy script's answer,
// the script read from disk or fetched over HTTP first.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "HXHTTPRequest/HXHTTPRequest.h"
#include "HXHTTPRequest/HXHTTPRequestPrivate.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSString.h"
#include "platform/network/PACScript.h"
#include "platform/network/ProxySettings.h"

using hxhttp::field;
using hxhttp::globals;
using hxhttp::requestError;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Scripts larger than this (read from disk or fetched) are not run: the request goes direct.
constexpr std::size_t kMaxPACScriptBytes = 1024 * 1024;
const std::string& kFinishedDownloadingPACFile = *new std::string("finishedDownloadingPACFile:");

// Hears the end of a script fetch for the request that waits for it (held weakly: a request that
// has gone is not called).
struct PACFetchDelegate : HXHTTPRequestDelegate {
    std::weak_ptr<HXHTTPRequest> owner;
    bool respondsToSelector(const std::string& selector) const override { return selector == kFinishedDownloadingPACFile; }
    void performSelector(const std::string& selector, const std::shared_ptr<HXHTTPRequest>& request, const Value&) override {
        if (selector != kFinishedDownloadingPACFile) return;
        if (auto o = owner.lock()) o->finishedDownloadingPACFile(request);
    }
};

// Sets the shared queue's width up or down by one, under the connections lock.
void changeSharedQueueWidth(int by) {
    Lock cl(globals().connectionsLock);
    auto q = HXHTTPRequest::sharedQueue();
    q->setMaxConcurrentOperationCount(q->maxConcurrentOperationCount() + by);
}

}  // namespace

bool HXHTTPRequest::configureProxies() {
    // A script fetch, and a request with a proxy of its own, never look at the system settings.
    if (isPACFileRequest() || proxyHost() || proxyPort()) return true;
    if (!PACurl()) {
        auto proxies = CFNetworkCopyProxiesForURL(*url(), CFNetworkCopySystemProxySettings());
        if (!proxies) {
            destroyReadStream();
            failWithError(requestError(HXInternalErrorWhileBuildingRequestType,
                                       "Unable to obtain information on proxy servers needed for request"));
            return false;
        }
        if (proxies->empty()) return true;
        const ValueDictionary* first = proxies->front().asDictionary();
        std::string type = field(*first, kCFProxyTypeKey).stringValue();
        if (type != kCFProxyTypeAutoConfigurationURL) {
            if (type != kCFProxyTypeNone) {
                setProxyHost(field(*first, kCFProxyHostNameKey).stringValue());
                setProxyPort(int(field(*first, kCFProxyPortNumberKey).intValue()));
                setProxyType(type);
            }
            return true;
        }
        auto script = NSURL::URLWithString(field(*first, kCFProxyAutoConfigurationURLKey).stringValue());
        if (!script) return true;   // a script address that is no URL: direct
        setPACurl(script);
    }
    fetchPACFile();
    return false;
}

void HXHTTPRequest::fetchPACFile() {
    auto pac = PACurl();
    std::string scheme = lowercaseASCII(pac->scheme().value_or(""));
    if (pac->isFileURL()) {
        if (!readPACFile(pac->path())) startRequest();
        return;
    }
    if (scheme != "http" && scheme != "https") {
        startRequest();
        return;
    }
    auto fetch = requestWithURL(pac);
    fetch->setIsPACFileRequest(true);
    fetch->setTimeOutSeconds(timeOutSeconds());
    // A script server that trickles or sends too much cannot hold the request.
    fetch->setOverallTimeOutSeconds(PACDeadline());
    fetch->setMaxBodySize(kMaxPACScriptBytes);
    fetch->setMaxInflatedSize(kMaxPACScriptBytes);
    if (isSynchronous()) {
        fetch->startSynchronous();
        // An error page is no script.
        if (!fetch->error() && fetch->responseStatusCode() / 100 == 2) runPACScript(fetch->responseString());
        startRequest();
        return;
    }
    auto delegate = std::make_shared<PACFetchDelegate>();
    delegate->owner = sharedRequest();
    hx_->pacFetchDelegate = delegate;
    fetch->setDelegate(delegate);
    fetch->setDidFinishSelector(kFinishedDownloadingPACFile);
    fetch->setDidFailSelector(kFinishedDownloadingPACFile);
    fetch->setQueuePriority(NSOperation::High);
    setPACFileRequest(fetch);
    // The shared queue runs one more request while the script is fetched. The place is given back
    // once: by this request when it goes on after the fetch, or by the fetch's own end (on a worker
    // thread) when this request was cancelled or has gone.
    changeSharedQueueWidth(+1);
    auto widened = std::make_shared<std::atomic<bool>>(true);
    hx_->pacQueuePlace = widened;
    fetch->NSOperation::setCompletionBlock([widened] {
        if (widened->exchange(false)) changeSharedQueueWidth(-1);
    });
    fetch->startAsynchronous();
}

void HXHTTPRequest::finishedDownloadingPACFile(const std::shared_ptr<HXHTTPRequest>&) {
    performOnRequestThread(&HXHTTPRequest::continueAfterPACFetch);
}

void HXHTTPRequest::continueAfterPACFetch() {
    std::shared_ptr<std::atomic<bool>> widened;
    {
        Lock l(cancelledLock_);
        widened = std::move(hx_->pacQueuePlace);
    }
    if (widened && widened->exchange(false)) changeSharedQueueWidth(-1);
    Lock l(cancelledLock_);
    auto fetch = PACFileRequest();
    if (!fetch || isCancelled() || error()) return;   // cancelled: the fetch was cancelled with it
    setPACFileRequest(nullptr);
    hx_->pacFetchDelegate.reset();
    if (!fetch->error() && fetch->responseStatusCode() / 100 == 2) runPACScript(fetch->responseString());
    startRequest();
}

double HXHTTPRequest::PACDeadline() const { return timeOutSeconds() > 0 ? timeOutSeconds() : defaultTimeOutSeconds(); }

// The descriptor of a script file being read, its watch on the request's run loop and the
// time-out; all let go when the read ends or the request stops.
struct HXHTTPRequest::Impl::PACFileRead {
    int fd = -1;
    std::optional<RunLoop> loop;
    RunLoop::FdHandle watch = 0;
    std::shared_ptr<Timer> timeout;
    ~PACFileRead() {
        if (timeout) timeout->invalidate();
        if (watch && loop) loop->removeFd(watch);
        if (fd >= 0) ::close(fd);
    }
};

bool HXHTTPRequest::readPACFile(const std::string& path) {
    // Only a regular file or a pipe is read (a device could answer for ever), without blocking:
    // the bytes are taken as they arrive, and a file that does not end in time leaves the
    // request direct.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) {
        if (fd >= 0) ::close(fd);
        NSLog("Proxy script not read (no regular file at %@): connecting directly", path);
        return false;
    }
    auto read = std::make_shared<Impl::PACFileRead>();
    read->fd = fd;
    read->loop = RunLoop::current();
    std::weak_ptr<HXHTTPRequest> weak = sharedRequest();
    read->watch = read->loop->addFd(fd, POLLIN, [weak](short) {
        if (auto r = weak.lock()) r->readPACFileBytes();
    }, runLoopMode());
    double seconds = PACDeadline();
    read->timeout = Timer::make(seconds, false, [weak, path, seconds](Timer&) {
        auto r = weak.lock();
        if (!r) return;
        NSLog("Proxy script at %@ not read within %@ s: connecting directly", path, seconds);
        Lock l(r->cancelledLock_);
        if (r->hx_->pacFileRead) r->endPACFileRead(false);
    });
    read->loop->addTimer(read->timeout, runLoopMode());
    hx_->pacFileRead = std::move(read);
    setPACFileData(Bytes());
    return true;
}

void HXHTTPRequest::readPACFileBytes() {
    auto keep = sharedRequest();
    Lock l(cancelledLock_);
    auto read = hx_->pacFileRead;
    if (!read) return;
    if (isCancelled() || complete()) {
        hx_->pacFileRead.reset();
        return;
    }
    std::uint8_t buffer[16384];
    long n;
    do n = ::read(read->fd, buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
        endPACFileRead(n == 0);
        return;
    }
    Bytes data = PACFileData().value_or(Bytes());
    data.insert(data.end(), buffer, buffer + n);
    if (data.size() > kMaxPACScriptBytes) {
        NSLog("Proxy script is larger than %@ bytes: connecting directly", (unsigned long long)kMaxPACScriptBytes);
        endPACFileRead(false);
        return;
    }
    setPACFileData(std::move(data));
}

void HXHTTPRequest::endPACFileRead(bool whole) {
    hx_->pacFileRead.reset();
    auto data = PACFileData();
    setPACFileData(std::nullopt);
    if (isCancelled() || complete()) return;
    if (whole && data) {
        auto text = stringWithData(*data, NSUTF8StringEncoding);
        if (!text) text = stringWithData(*data, NSISOLatin1StringEncoding);
        runPACScript(text);
    }
    startRequest();
}

void HXHTTPRequest::runPACScript(const std::optional<std::string>& script) {
    if (!script) return;
    PACLimits limits;
    limits.maxScriptBytes = kMaxPACScriptBytes;
    // The deadline stays below the request's own timeout.
    if (timeOutSeconds() > 0) limits.seconds = std::min(limits.seconds, timeOutSeconds() / 2);
    std::string why;
    auto proxies = CFNetworkCopyProxiesForAutoConfigurationScript(*script, *url(), limits, &why);
    if (!proxies) {
        NSLog("Proxy script not used (%@): connecting directly", why);
        return;
    }
    if (proxies->empty()) return;
    const ValueDictionary* first = proxies->front().asDictionary();
    std::string type = field(*first, kCFProxyTypeKey).stringValue();
    if (type == kCFProxyTypeNone) return;
    setProxyHost(field(*first, kCFProxyHostNameKey).stringValue());
    setProxyPort(int(field(*first, kCFProxyPortNumberKey).intValue()));
    setProxyType(type);
}
