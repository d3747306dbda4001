// The barcode result parsers: any decoded text, with any product format, gives a result from the
// registry and (or none) from the universal parser, and every result shows itself and makes its
// actions.
#include "Class/ScanWidget/ResultParser.h"
#include "platform/foundation/NSBundle.h"
#include "fuzz/FuzzSupport.h"

namespace {
void look(const ParsedResultPtr& result) {
    (void)result->stringForDisplay();
    (void)result->typeName();
    for (const auto& action : result->actions()) {
        (void)action->title();
        if (auto open = std::dynamic_pointer_cast<OpenUrlAction>(action)) (void)open->alertMessage();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool once = [] {
        // Without a strings table every text is its key.
        NSBundle::setMainBundleResourcePath("/nonexistent");
        UniversalResultParser::initWithDefaultParsers();
        return true;
    }();
    (void)once;
    FuzzedDataProvider fdp(data, size);
    int format = fdp.ConsumeIntegralInRange(0, 8);
    std::string text = fdp.ConsumeRemainingBytesAsString();
    auto result = ResultParser::parsedResultForString(text, format);
    FUZZ_CHECK(result != nullptr, text);
    look(result);
    if (auto universal = UniversalResultParser::parsedResultForString(text, format)) look(universal);
    (void)ResultParser::dictionaryForQueryString(text);
    (void)ResultParser::urlDecode(text);
    return 0;
}
