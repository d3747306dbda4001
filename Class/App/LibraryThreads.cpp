/*
 * Stops, in a fixed order, the threads kept by the analytics client, the HTTP library, name
 * look-ups, detached tasks, movie decoding, delayed calls and the operation queues.
 */
#include "Class/App/LibraryThreads.h"

#include "HXHTTPRequest/HXHTTPRequest.h"
#include "ZazerAgent/ZazerAgent.h"
#include "platform/foundation/NSOperation.h"
#include "platform/foundation/NSThread.h"
#include "platform/network/HTTPReadStream.h"
#include "platform/uikit/MPMoviePlayerController.h"

void endLibraryThreads() {
    ZazerAgent::shutdown();
    HXHTTPRequest::stopNetworkThread();
    HTTPEndNameLookups();
    NSThread::waitForDetachedThreads();
    MPMoviePlayerController::endDecodingThreads();
    DispatchQueue::endDelayedCalls();
    NSOperationQueue::endWorkerThreads();
}
