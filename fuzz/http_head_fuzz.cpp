// HTTP response heads: the bytes fed whole or cut into random pieces give the same head, the same
// verdict and the same start of the body.
#include "platform/network/HTTPMessage.h"
#include "fuzz/FuzzSupport.h"

namespace {
struct Outcome {
    bool failed = false, complete = false;
    std::size_t bodyStart = 0;   // offset of the first body byte in the input
    std::string head;

    bool operator==(const Outcome&) const = default;
    std::string text() const {
        return "failed=" + std::to_string(failed) + " complete=" + std::to_string(complete) +
               " body at " + std::to_string(bodyStart) + "\n" + head;
    }
};

Outcome feed(std::string_view input, const std::vector<std::size_t>& pieces) {
    Outcome o;
    auto message = HTTPMessage::createEmptyResponse();
    std::size_t offset = 0;
    for (std::size_t n : pieces) {
        auto used = message->appendBytes(input.substr(offset, n));
        if (!used) {
            o.failed = true;
            return o;
        }
        FUZZ_CHECK(*used <= n, "consumed more than was given");
        if (message->isHeaderComplete()) {
            o.complete = true;
            o.bodyStart = offset + *used;
            break;
        }
        offset += n;
    }
    if (!o.complete) return o;
    o.head = std::to_string(message->responseStatusCode()) + " " + message->responseStatusLine() + " " +
             message->version() + "\n";
    for (const auto& [name, value] : message->allHeaderFields()) {
        // A field never carries a line break on: it could not be written into another head.
        FUZZ_CHECK(!name.empty() && name.find_first_of(":\r\n") == std::string::npos &&
                       value.stringValue().find_first_of("\r\n") == std::string::npos,
                   name + ": " + value.stringValue());
        o.head += name + ": " + value.stringValue() + "\n";
    }
    for (const auto& line : message->setCookieLines()) o.head += "cookie " + line + "\n";
    return o;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider fdp(data, size);
    std::string input = fdp.ConsumeRandomLengthString(16384);
    auto cuts = fuzzsupport::randomCuts(fdp, input.size());
    if (input.empty()) return 0;
    Outcome whole = feed(input, {input.size()});
    Outcome pieces = feed(input, cuts);
    FUZZ_CHECK(whole == pieces, "whole:\n" + whole.text() + "\npieces:\n" + pieces.text());
    return 0;
}
