// Compressed response bodies: the bytes inflated whole or fed in random pieces to one stream
// give the same bytes, or fail alike.
#include "HXHTTPRequest/HXDataDecompressor.h"
#include "platform/foundation/NSError.h"
#include "fuzz/FuzzSupport.h"

namespace {
// One cap of 1 MiB on inflated output, the same for the one-shot call and the stream.
constexpr unsigned long long kLimit = 1 << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider fdp(data, size);
    // Up to 65536 input bytes; empty input is skipped after the cuts are drawn.
    std::vector<std::uint8_t> input = fdp.ConsumeBytes<std::uint8_t>(fdp.ConsumeIntegralInRange<std::size_t>(0, 65536));
    auto cuts = fuzzsupport::randomCuts(fdp, input.size());
    if (input.empty()) return 0;

    std::shared_ptr<NSError> wholeError;
    auto whole = HXDataDecompressor::uncompressData(input, &wholeError, kLimit);

    auto stream = HXDataDecompressor::decompressor();
    stream->setMaximumOutputSize(kLimit);
    Bytes streamed;
    std::shared_ptr<NSError> pieceError;
    std::size_t offset = 0;
    // The pieces go in order into one stream. The first error ends the feed, and a call that
    // returns nothing adds nothing.
    for (std::size_t n : cuts) {
        auto out = stream->uncompressBytes(input.data() + offset, n, &pieceError);
        offset += n;
        if (pieceError) break;
        if (out) streamed.insert(streamed.end(), out->begin(), out->end());
    }
    stream->closeStream();
    std::string verdicts = std::string("whole ") + (wholeError ? wholeError->localizedDescription() : "ok") +
                           ", pieces " + (pieceError ? pieceError->localizedDescription() : "ok");
    // Both paths must fail or both succeed. Bytes are compared only on success, with a missing
    // whole result counted as empty.
    FUZZ_CHECK(bool(wholeError) == bool(pieceError), verdicts);
    if (!wholeError) FUZZ_CHECK(whole.value_or(Bytes{}) == streamed, verdicts + ": different bytes");
    return 0;
}
