// Chunked response bodies: the bytes decoded whole or cut into random pieces give the same body,
// the same verdict and the same bytes left after the body; a body the fuzzer chose, cut into
// chunks of its choosing, decodes back to itself.
#include "platform/network/HTTPChunkedDecoder.h"
#include "fuzz/FuzzSupport.h"

namespace {
struct Outcome {
    HTTPChunkedDecoder::Result result = HTTPChunkedDecoder::Result::NeedMore;
    std::string body;
    std::size_t endsAt = 0;   // offset of the first byte after the body, once finished

    bool operator==(const Outcome&) const = default;
    std::string text() const {
        return "result " + std::to_string(int(result)) + " ends at " + std::to_string(endsAt) + " body " +
               std::to_string(body.size()) + " bytes";
    }
};

Outcome decode(std::string_view input, const std::vector<std::size_t>& pieces) {
    Outcome o;
    HTTPChunkedDecoder decoder;
    std::size_t offset = 0;
    for (std::size_t n : pieces) {
        std::string_view piece = input.substr(offset, n);
        o.result = decoder.decode(piece, [&](std::string_view bytes) { o.body.append(bytes); });
        if (o.result == HTTPChunkedDecoder::Result::Finished) o.endsAt = offset + n - piece.size();
        if (o.result != HTTPChunkedDecoder::Result::NeedMore) break;
        FUZZ_CHECK(piece.empty(), "bytes left while more were needed");
        offset += n;
    }
    return o;
}

void roundTrip(FuzzedDataProvider& fdp) {
    std::string body = fdp.ConsumeRandomLengthString(4096);
    std::string coded;
    std::size_t at = 0;
    while (at < body.size()) {
        std::size_t n = fdp.ConsumeIntegralInRange<std::size_t>(1, body.size() - at);
        char size[32];
        std::snprintf(size, sizeof size, fdp.ConsumeBool() ? "%zx" : "%zX;name=value", n);
        coded += size + std::string(fdp.ConsumeBool() ? "\r\n" : "\n") + body.substr(at, n) + "\r\n";
        at += n;
    }
    coded += "0\r\nTrailer: x\r\n\r\nnext";
    Outcome o = decode(coded, fuzzsupport::randomCuts(fdp, coded.size()));
    FUZZ_CHECK(o.result == HTTPChunkedDecoder::Result::Finished && o.body == body && o.endsAt == coded.size() - 4,
               o.text() + "\n" + coded);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider fdp(data, size);
    if (fdp.ConsumeBool()) {
        roundTrip(fdp);
        return 0;
    }
    std::string input = fdp.ConsumeRandomLengthString(32768);
    auto cuts = fuzzsupport::randomCuts(fdp, input.size());
    if (input.empty()) return 0;
    Outcome whole = decode(input, {input.size()});
    Outcome pieces = decode(input, cuts);
    FUZZ_CHECK(whole == pieces, "whole: " + whole.text() + "\npieces: " + pieces.text());
    return 0;
}
