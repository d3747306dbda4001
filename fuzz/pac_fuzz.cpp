// Proxy scripts: any script text and address gets an answer (a list, or a failure) within the
// deadline and memory the sandbox allows; the answer reader takes any text.
#include <time.h>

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
    // Measured in this thread's processor time: on a loaded machine the wall clock also counts the
    // time others had the processor, while a script that ignored its deadline would spin here.
    auto cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    double start = cpu();
    (void)CFNetworkCopyProxiesForAutoConfigurationScript(script, *url, limits, &why);
    double took = cpu() - start;
    // The deadline plus room for building and tearing down the heap under the sanitizers.
    FUZZ_CHECK(took < limits.seconds + 2.0, "took " + std::to_string(took) + " s: " + why);
    return 0;
}
