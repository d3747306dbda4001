/*
 * Runs one upload from a job's form text. main posts only when there is text, trying the primary
 * log host first and then the fallback. Each attempt deflates the text and posts it synchronously
 * with the SDK header. An attempt succeeds only on an exact success reply, which queues
 * markJobDone on the create queue. Whatever the outcome, postData then clears the job data and the
 * running flag on the create queue, provided the internal object still exists.
 */
#include "ZazerAgent/ZAWorker.h"

#include "HXHTTPRequest/HXHTTPRequest.h"
#include "ZazerAgent/ZAUtil.h"
#include "ZazerAgent/ZazerAgent.h"
#include "ZazerAgent/ZazerAgentInternal.h"
#include "platform/foundation/NSString.h"

void ZAWorker::main() {
    if (!json.empty()) postData();
}

void ZAWorker::postData() {
    // The hosts are read once, so both attempts use the same snapshot.
    auto hosts = ZazerAgent::serviceHosts();
    bool posted = postDataToServer(ZazerAgent::serviceURL(hosts.log, "/app_logs"));
    if (!posted) posted = postDataToServer(ZazerAgent::serviceURL(hosts.logFallback, "/app_logs"));
    // The weak pointer is locked, so no cleanup is queued once the internal object is gone.
    // Clearing jobRunning in that step is what lets preparePerformJob start the next job.
    if (auto internal = agentInternal.lock()) {
        internal->onCreateQueue([internal] {
            internal->clearJobData();
            internal->jobRunning = false;
        });
    }
}

std::string ZAWorker::sdkHeader() {
    // Seven fields: type/version, app-name/app-version, model/os-version, then the MD5 of the app
    // key. The app name and version are percent-encoded, so any spaces or slashes in them cannot
    // break the field layout.
    return stringWithFormat("%@/%@ %@/%@ %@/%@ %@", ZAUtil::sdkTypeString(), ZAUtil::sdkVersionString(),
                            ZAUtil::urlEncode(ZAUtil::appDisplayNameString()), ZAUtil::urlEncode(ZAUtil::appVersionString()),
                            ZAUtil::deviceModelString(), ZAUtil::osVersionString(), ZAUtil::md5Value(ZazerAgent::appKey()));
}

bool ZAWorker::postDataToServer(const std::string& url) {
    // An empty URL comes from serviceURL when the host was never set, and it counts as a failed
    // attempt.
    if (url.empty()) return false;
    auto address = NSURL::URLWithString(url);
    if (!address) return false;
    Bytes body(json.begin(), json.end());
    auto compressed = ZAUtil::deflatedData(body);
    if (!compressed) return false;
    auto request = HXHTTPRequest::requestWithURL(address);
    request->setRequestMethod("POST");
    request->setCachePolicy(HXDoNotReadFromCacheCachePolicy);
    request->addRequestHeader("Content-Type", "application/x-www-form-urlencoded");
    request->addRequestHeader("X-Zazer-Sdk", sdkHeader());
    request->addRequestHeader("Content-encoding", "deflate");
    request->appendPostData(*compressed);
    // requestStarted and requestEnded bracket the blocking call, and each runs only if the
    // internal object still exists.
    auto internal = agentInternal.lock();
    if (internal) internal->requestStarted(request);
    request->startSynchronous();
    if (internal) internal->requestEnded(request);
    // Registers the late exit step, which happens on the first finished request only.
    ZazerAgent::requestFinished();
    auto reply = request->responseData();
    // A request that reports an error counts as failed even if some data arrived.
    if (!reply || request->error()) {
        if (auto error = request->error()) ZazerAgent::log("(Error   Applog) " + error->description());
        return false;
    }
    std::string text(reply->begin(), reply->end());
    ZazerAgent::log("(Response Applog) " + text);
    // The reply is compared byte for byte, so different spacing or extra fields count as failure
    // and postData then tries the fallback host.
    if (text == "{\"success\": \"ok\"}") {
        if (internal) internal->onCreateQueue([internal] { internal->markJobDone(); });
        return true;
    }
    return false;
}
