// Proxy scripts: any script text and address gets an answer (a list, or a failure) within the
// deadline and memory the sandbox allows; the answer reader takes any text.
#include <chrono>

#include "platform/network/PACScript.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider fdp(data, size);
    std::string address = fdp.ConsumeRandomLengthString(128);
    std::string script = fdp.ConsumeRemainingBytesAsString();
    (void)parsePACResult(script);
    auto url = NSURL::URLWithString(address);
    if (!url) url = NSURL::URLWithString("http://www.example.com/index.html");
    PACLimits limits;
    limits.seconds = 0.25;
    limits.memoryBytes = 2 * 1024 * 1024;
    std::string why;
    auto start = std::chrono::steady_clock::now();
    (void)CFNetworkCopyProxiesForAutoConfigurationScript(script, *url, limits, &why);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The deadline plus room for a loaded machine (sanitizers slow the engine several times).
    FUZZ_CHECK(took < limits.seconds + 2.0, "took " + std::to_string(took) + " s: " + why);
    return 0;
}
