// The application's JSON codec: text that parses writes back to text that parses to an equal value.
#include "Class/JSON/LJJSON.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    LJJSON json;
    std::shared_ptr<NSError> error;
    auto value = json.fragmentWithString(text, &error);
    if (!value) return 0;
    for (bool readable : {false, true}) {
        json.setHumanReadable(readable);
        auto written = json.stringWithFragment(*value, &error);
        FUZZ_CHECK(written.has_value(), value->description());
        auto again = json.fragmentWithString(*written, &error);
        FUZZ_CHECK(again.has_value(), *written);
        FUZZ_CHECK(*again == *value, *written);
    }
    return 0;
}
