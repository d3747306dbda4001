#include "platform/network/HTTPLoadLimits.h"

#include <mutex>

namespace {
// Set and read whole under one lock, so a load never takes half of one setting and half of
// another. Never destroyed: other threads may still make requests while exit runs.
struct DefaultLimits {
    std::mutex lock;
    HTTPLoadLimits limits = kHTTPStandardLoadLimits;
};

DefaultLimits& defaults() {
    static DefaultLimits& d = *new DefaultLimits;
    return d;
}
}  // namespace

HTTPLoadLimits HTTPDefaultLoadLimits() {
    auto& d = defaults();
    std::lock_guard<std::mutex> g(d.lock);
    return d.limits;
}

void HTTPSetDefaultLoadLimits(const HTTPLoadLimits& limits) {
    auto& d = defaults();
    std::lock_guard<std::mutex> g(d.lock);
    d.limits = limits;
}
