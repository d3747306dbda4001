// The JX codec: text that parses (under any parse options, into immutable or mutable collections)
// writes back in every output style to text that parses strictly to an equal value.
#include "JXCodec/JSONDecoder.h"
#include "JXCodec/JXSerializer.h"
#include "fuzz/FuzzSupport.h"

namespace {
// One decoder per option set, its cache emptied before each text: the entry points make a decoder
// per call, whose cache the sanitizer's allocator would map and unmap every time.
JSONDecoder& decoder(unsigned options) {
    static std::shared_ptr<JSONDecoder> decoders[JXParseOptionValidFlags + 1];
    auto& d = decoders[options];
    if (!d) d = JSONDecoder::decoderWithParseOptions(options);
    d->clearCache();
    return *d;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider fdp(data, size);
    unsigned options = fdp.ConsumeIntegral<std::uint8_t>() & JXParseOptionValidFlags;
    bool mutableCollections = fdp.ConsumeBool();
    std::string text = fdp.ConsumeRemainingBytesAsString();
    std::shared_ptr<NSError> error;
    Value value = mutableCollections ? decoder(options).mutableObjectWithUTF8String(text.data(), text.size(), &error)
                                     : decoder(options).objectWithUTF8String(text.data(), text.size(), &error);
    if (value.isNull()) {
        FUZZ_CHECK(error != nullptr, "no value and no error");
        return 0;
    }
    Value plain = JXPlainValue(value);
    for (unsigned style : std::initializer_list<unsigned>{JXSerializeOptionNone, JXSerializeOptionPretty,
                           JXSerializeOptionEscapeUnicode | JXSerializeOptionEscapeForwardSlashes}) {
        auto written = JXCodecSerializing::JSONString(value, style, &error);
        FUZZ_CHECK(written.has_value(), (error ? error->localizedDescription() : "") + "\n" + plain.description());
        Value again = decoder(JXParseOptionStrict).objectWithUTF8String(written->data(), written->size(), &error);
        FUZZ_CHECK(!again.isNull(), *written);
        FUZZ_CHECK(JXPlainValue(again) == plain, *written + "\n---\n" + plain.description());
    }
    return 0;
}
