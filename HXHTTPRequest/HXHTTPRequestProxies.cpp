// Choosing the proxy of a request: its own, the system's for the URL, or a proxy script's answer,
// the script read from disk or fetched over HTTP first.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "HXHTTPRequest/HXHTTPRequest.h"
#include "HXHTTPRequest/HXHTTPRequestPrivate.h"
#include "platform/foundation/NSLog.h"
#include "platform/network/PACScript.h"
#include "platform/network/ProxySettings.h"

using namespace hxhttp;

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
    std::string scheme = lower(pac->scheme().value_or(""));
    if (pac->isFileURL()) {
        readPACFile(pac->path());
        startRequest();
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
    fetch->setOverallTimeOutSeconds(timeOutSeconds() > 0 ? timeOutSeconds() : defaultTimeOutSeconds());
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

void HXHTTPRequest::readPACFile(const std::string& path) {
    // Only a regular file is read (a device or a pipe could block or never end), and only up to
    // the script limit: anything else leaves the request direct.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        NSLog("Proxy script not read (no regular file at %@): connecting directly", path);
        return;
    }
    std::ifstream in(path, std::ios::binary);
    Bytes data(kMaxPACScriptBytes + 1);
    in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()));
    data.resize(std::size_t(std::max<std::streamsize>(in.gcount(), 0)));
    if (data.size() > kMaxPACScriptBytes) {
        NSLog("Proxy script at %@ is larger than %@ bytes: connecting directly", path, (unsigned long long)kMaxPACScriptBytes);
        return;
    }
    auto text = stringWithData(data, NSUTF8StringEncoding);
    if (!text) text = stringWithData(data, NSISOLatin1StringEncoding);
    runPACScript(text);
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
