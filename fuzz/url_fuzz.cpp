// URLs: an address that parses, alone or resolved against a base, has an absolute text that
// parses again to the same address.
#include "platform/foundation/NSURL.h"
#include "fuzz/FuzzSupport.h"

namespace {
// Checks that the absolute text parses again and writes out the same text; the accessor calls
// after it only exercise the parser, and their results are unused.
void checkReparses(const std::shared_ptr<NSURL>& url, const std::string& input) {
    std::string absolute = url->absoluteString();
    auto again = NSURL::URLWithString(absolute);
    // A failure shows the input and each text it turned into.
    FUZZ_CHECK(again != nullptr, input + "\n-> " + absolute);
    FUZZ_CHECK(again->absoluteString() == absolute, input + "\n-> " + absolute + "\n-> " + again->absoluteString());
    (void)url->host(), (void)url->path(), (void)url->port(), (void)url->user(), (void)url->password();
    (void)url->lastPathComponent(), (void)url->pathExtension();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider fdp(data, size);
    // At most 256 bytes go to the base and the rest to the reference. Each text that parses is
    // checked alone, and the reference is also resolved against the base when the base parsed.
    std::string baseText = fdp.ConsumeRandomLengthString(256);
    std::string reference = fdp.ConsumeRemainingBytesAsString();
    auto base = NSURL::URLWithString(baseText);
    if (base) checkReparses(base, baseText);
    if (auto url = NSURL::URLWithString(reference)) checkReparses(url, reference);
    if (base) {
        if (auto resolved = NSURL::URLWithString(reference, base)) checkReparses(resolved, baseText + "\n+ " + reference);
    }
    return 0;
}
