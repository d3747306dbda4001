#pragma once
// Shared pieces of the fuzz targets. A target checks its round trips with FUZZ_CHECK, which
// prints what differed and aborts, so that libFuzzer keeps the input as a finding.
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

}  // namespace fuzzsupport
