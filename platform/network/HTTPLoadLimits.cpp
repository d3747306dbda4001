#include "platform/network/HTTPLoadLimits.h"

#include <atomic>

namespace {
// Plain atomics: nothing to destroy at exit while other threads still make requests.
std::atomic<unsigned long long> maxBody{kHTTPStandardLoadLimits.maxBodySize};
std::atomic<unsigned long long> maxInflated{kHTTPStandardLoadLimits.maxInflatedSize};
std::atomic<double> overallSeconds{kHTTPStandardLoadLimits.overallTimeOutSeconds};
}  // namespace

HTTPLoadLimits HTTPDefaultLoadLimits() { return {maxBody.load(), maxInflated.load(), overallSeconds.load()}; }

void HTTPSetDefaultLoadLimits(const HTTPLoadLimits& limits) {
    maxBody = limits.maxBodySize;
    maxInflated = limits.maxInflatedSize;
    overallSeconds = limits.overallTimeOutSeconds;
}
