// The JX codec: text that parses (under any parse options, into immutable or mutable collections)
// writes back in every output style to text that parses strictly to an equal value.
#include "JXCodec/JSONDecoder.h"
#include "JXCodec/JXSerializer.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider fdp(data, size);
    unsigned options = fdp.ConsumeIntegral<std::uint8_t>() & JXParseOptionValidFlags;
    bool mutableCollections = fdp.ConsumeBool();
    std::string text = fdp.ConsumeRemainingBytesAsString();
    std::shared_ptr<NSError> error;
    Value value = mutableCollections ? JXCodecDeserializing::mutableObjectFromJSONString(text, options, &error)
                                     : JXCodecDeserializing::objectFromJSONString(text, options, &error);
    if (value.isNull()) {
        FUZZ_CHECK(error != nullptr, "no value and no error");
        return 0;
    }
    Value plain = JXPlainValue(value);
    for (unsigned style : std::initializer_list<unsigned>{JXSerializeOptionNone, JXSerializeOptionPretty,
                           JXSerializeOptionEscapeUnicode | JXSerializeOptionEscapeForwardSlashes}) {
        auto written = JXCodecSerializing::JSONString(value, style, &error);
        FUZZ_CHECK(written.has_value(), (error ? error->localizedDescription() : "") + "\n" + plain.description());
        Value again = JXCodecDeserializing::objectFromJSONString(*written, JXParseOptionStrict, &error);
        FUZZ_CHECK(!again.isNull(), *written);
        FUZZ_CHECK(JXPlainValue(again) == plain, *written + "\n---\n" + plain.description());
    }
    return 0;
}
