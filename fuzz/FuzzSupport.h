#pragma once
// Shared pieces of the fuzz targets. A target checks its round trips with FUZZ_CHECK, which
// prints what differed and aborts, so that libFuzzer keeps the input as a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#define FUZZ_CHECK(cond, what)                                                                 \
    do {                                                                                       \
        if (!(cond)) {                                                                         \
            std::string fuzzWhat_(what);   /* written whole: it may hold NUL bytes */             \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);   \
            std::fwrite(fuzzWhat_.data(), 1, fuzzWhat_.size(), stderr);                          \
            std::fputc('\n', stderr);                                                          \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

namespace fuzzsupport {

// Cuts `size` bytes into pieces whose lengths the provider picks (at least one byte each).
inline std::vector<std::size_t> randomCuts(FuzzedDataProvider& fdp, std::size_t size) {
    std::vector<std::size_t> lengths;
    while (size > 0) {
        std::size_t n = fdp.ConsumeIntegralInRange<std::size_t>(1, size);
        lengths.push_back(n);
        size -= n;
    }
    return lengths;
}

// A home directory of the run's own (in memory or under the temporary folder, removed at exit), so that the
// targets that read and write the application's files never touch a real one.
std::string useTemporaryHome();

// The pictures decoders get here stay small, so that a run spends its time on the decoders' paths
// rather than on filling large pictures: false for a PNG or JPEG file whose header announces more
// than kMaxFuzzedPixels. A size over the decoders' own limits is still worth feeding (it must be
// refused from the header).
inline constexpr std::size_t kMaxFuzzedPixels = std::size_t(1) << 20;
inline constexpr std::size_t kMaxDecodedSide = 32768, kMaxDecodedPixels = std::size_t(64) << 20;
bool smallPicture(const std::uint8_t* data, std::size_t size);

// A port on 127.0.0.1 that refuses every connection (bound for the whole run, never listening):
// the proxy of requests whose redirects could name any host, so that none leaves the machine.
int refusingPort();

}  // namespace fuzzsupport
