// The XML document layer: a document that parses answers an XPath query, writes itself out, and
// that text parses again and writes out the same.
#include "Class/XML/DXXMLNode.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider fdp(data, size);
    std::string xpath = fdp.ConsumeRandomLengthString(64);
    auto bytes = fdp.ConsumeRemainingBytes<unsigned char>();
    auto document = std::make_shared<DXXMLDocument>();
    if (!document->initWithData(bytes, 0)) return 0;
    std::shared_ptr<NSError> error;
    if (auto nodes = document->nodesForXPath(xpath, &error)) {
        for (const auto& node : *nodes) (void)node->XMLString(), (void)node->stringValue(), (void)node->name();
    }
    if (auto root = document->rootElement()) {
        (void)root->elementsForName("item");
        (void)root->children();
    }
    auto written = document->XMLData();
    auto again = std::make_shared<DXXMLDocument>();
    FUZZ_CHECK(again->initWithData(written, 0), std::string(written.begin(), written.end()));
    auto rewritten = again->XMLData();
    FUZZ_CHECK(rewritten == written, std::string(written.begin(), written.end()) + "\n---\n" +
                                         std::string(rewritten.begin(), rewritten.end()));
    return 0;
}
