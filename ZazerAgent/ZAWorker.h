#pragma once
// One upload: the form text of a job posted, compressed, to the log service's primary address
// and, when that fails, to its fallback.
#include <memory>
#include <string>

#include "platform/foundation/NSOperation.h"

class ZazerAgentInternal;

class ZAWorker : public NSOperation {
public:
    std::string json;                                // the form text ("content=...")
    std::weak_ptr<ZazerAgentInternal> agentInternal;

    void main() override;
    void postData();
    // True when the address answered exactly {"success": "ok"}.
    bool postDataToServer(const std::string& url);
    // The "X-Zazer-Sdk" header value.
    static std::string sdkHeader();
};
