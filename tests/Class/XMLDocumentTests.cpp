/*
 * Checks the XML wrappers against documents parsed from strings or bytes, and against trees built
 * in code. Each test reads results back through the same wrapper API: names, kinds, string values,
 * XML serialisation and XPath results. Several tests keep wrappers after their parent, document or
 * earlier content is removed or replaced, and then read them again. Errors come back through an
 * optional NSError out-pointer, and an absent result is kept apart from an empty one.
 */
#include <gtest/gtest.h>

#include <libxml/tree.h>

#include "Class/XML/DXXMLNode.h"

namespace {

// Option flags are 0, and the error out-pointer is passed straight through; a failed
// initWithXMLString gives nullptr, so callers can ASSERT_TRUE on the result.
std::shared_ptr<DXXMLDocument> parse(const std::string& text, std::shared_ptr<NSError>* error = nullptr) {
    auto doc = std::make_shared<DXXMLDocument>();
    return doc->initWithXMLString(text, 0, error) ? doc : nullptr;
}

// An absent node list counts as empty, and a node without a name is listed as "(none)", so one
// vector comparison covers both cases.
std::vector<std::string> names(const std::optional<DXXMLNodes>& nodes) {
    std::vector<std::string> out;
    for (auto& n : nodes.value_or(DXXMLNodes{})) out.push_back(n->name().value_or("(none)"));
    return out;
}

// Only the first colon splits: "a:b:c" gives prefix "a" and local name "b:c". A name with no colon
// has no prefix, and "a:" keeps the whole "a:" as its local name while still reporting prefix "a".
TEST(XMLDocumentTest, NamesSplitAtTheFirstColon) {
    struct Case { const char* name; const char* local; std::optional<std::string> prefix; };
    const Case cases[] = {{"a:b", "b", "a"}, {"ab", "ab", std::nullopt}, {"a:", "a:", "a"}, {"a:b:c", "b:c", "a"}};
    for (const auto& c : cases) {
        EXPECT_EQ(DXXMLNode::localNameForName(c.name), c.local) << c.name;
        EXPECT_EQ(DXXMLNode::prefixForName(c.name), c.prefix) << c.name;
    }
}

TEST(XMLDocumentTest, ParsingKeepsElementsAndMergedTextAndRefusesBrokenText) {
    std::shared_ptr<NSError> error;
    // The input holds blank text between elements, a single-quoted attribute, text followed by
    // CDATA, an empty element and a comment.
    auto doc = parse("<r>\n  <a x='1'>t<![CDATA[<u>]]></a>\n  <b/>\n  <!--c-->\n</r>", &error);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(error);
    auto root = doc->rootElement();
    EXPECT_EQ(names(root->children()), (std::vector<std::string>{"a", "b", "comment"}));   // no blank text children
    auto a = std::dynamic_pointer_cast<DXXMLElement>(root->childAtIndex(0));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->stringValue(), "t<u>");
    EXPECT_EQ(a->childCount(), 1u);   // CDATA merged into the text
    EXPECT_EQ(a->attributeForName("x")->stringValue(), "1");
    EXPECT_FALSE(a->attributeForName("y"));
    EXPECT_FALSE(root->childAtIndex(1)->children());   // no children: absent, not empty
    // An index past the end gives null rather than failing.
    EXPECT_FALSE(root->childAtIndex(9));
    EXPECT_EQ(root->childAtIndex(2)->kind(), DXXMLCommentKind);
    EXPECT_EQ(doc->kind(), DXXMLDocumentKind);
    EXPECT_EQ(a->attributeForName("x")->kind(), DXXMLAttributeKind);
    EXPECT_EQ(a->childAtIndex(0)->kind(), DXXMLTextKind);
    EXPECT_EQ(a->XMLString(), "<a x=\"1\">t&lt;u&gt;</a>");

    // A mismatched tag, empty input, input with no markup and an undefined entity all fail the
    // same way: no document, domain DXXMLErrorDomain, code -1.
    for (const char* broken : {"<r><a></r>", "", "not xml", "<r>&undefined;</r>"}) {
        // Cleared on each pass so that an error left by the previous input cannot satisfy
        // ASSERT_TRUE.
        error.reset();
        EXPECT_FALSE(parse(broken, &error)) << broken;
        ASSERT_TRUE(error) << broken;
        EXPECT_EQ(error->domain(), DXXMLErrorDomain);
        EXPECT_EQ(error->code(), -1);
    }
    // An element parsed on its own also refuses an unclosed tag.
    auto element = std::make_shared<DXXMLElement>();
    EXPECT_FALSE(element->initWithXMLString("<a>", &error));
    EXPECT_EQ(error->code(), -1);
}

// initWithData takes raw bytes and decodes them by the encoding in the XML declaration, so text
// and attribute values both come out as UTF-8. Without a declaration, the text is read as UTF-8.
TEST(XMLDocumentTest, BytesAreReadInTheEncodingTheDocumentDeclares) {
    // "上海" in GB2312 is C9 CF BA A3.
    const std::string gb = "<?xml version=\"1.0\" encoding=\"gb2312\"?><r c=\"\xC9\xCF\xBA\xA3\">\xC9\xCF\xBA\xA3</r>";
    auto doc = std::make_shared<DXXMLDocument>();
    ASSERT_TRUE(doc->initWithData(std::vector<unsigned char>(gb.begin(), gb.end()), 0));
    EXPECT_EQ(doc->rootElement()->stringValue(), "上海");
    EXPECT_EQ(doc->rootElement()->attributeForName("c")->stringValue(), "上海");
    auto plain = parse("<r>上海</r>");
    EXPECT_EQ(plain->rootElement()->stringValue(), "上海");
}

// XMLData writes bytes in the document's character encoding, and reading them back must give the
// same text each time.
TEST(XMLDocumentTest, WrittenBytesReadBackWhateverEncodingTheDocumentDeclares) {
    struct Case { std::string encoding, text, expected; };
    const std::vector<Case> cases = {
        {"gb2312", "\xC9\xCF\xBA\xA3", "上海"},
        {"ISO-8859-1", "caf\xE9", "café"},
        {"UTF-16", "x", "x"},
        // Its own declaration would be written in it, where no reader looks for one.
        {"UTF-7", "news", "news"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        std::string text = "<?xml version=\"1.0\" encoding=\"" + c.encoding + "\"?><r>" + c.text + "</r>";
        // The UTF-16 source is parsed as plain text with no encoding in its declaration, and
        // setCharacterEncoding is set only afterwards, so XMLData is what produces the UTF-16
        // bytes.
        if (c.encoding == "UTF-16") text = "<?xml version=\"1.0\"?><r>x</r>";
        auto doc = std::make_shared<DXXMLDocument>();
        ASSERT_TRUE(doc->initWithData(std::vector<unsigned char>(text.begin(), text.end()), 0));
        if (c.encoding == "UTF-16") doc->setCharacterEncoding("UTF-16");
        auto written = doc->XMLData();
        auto again = std::make_shared<DXXMLDocument>();
        // If reading fails, the written bytes are printed to help find the cause.
        ASSERT_TRUE(again->initWithData(written, 0)) << std::string(written.begin(), written.end());
        EXPECT_EQ(again->rootElement()->stringValue(), c.expected);
    }
}

TEST(XMLDocumentTest, XPathFindsNodesInDocumentOrderAndReportsBadExpressions) {
    auto doc = parse("<r xmlns:p='urn:p'><p:a>1</p:a><b>2</b><p:a>3</p:a></r>");
    std::shared_ptr<NSError> error;
    // A document registers its root element's own namespace (none here): a map names the prefix.
    EXPECT_FALSE(doc->nodesForXPath("//p:a", &error));
    // The map binds "x" to urn:p, so "//x:a" matches both p:a elements in document order, "1"
    // before "3".
    auto found = doc->nodesForXPath("//x:a", DXXMLNamespaceMap{{"x", "urn:p"}}, &error);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 2u);
    EXPECT_EQ((*found)[1]->stringValue(), "3");
    // A found node keeps the prefix from the source, not the one used in the query.
    EXPECT_EQ((*found)[0]->name(), "p:a");
    EXPECT_EQ((*found)[0]->URI(), "urn:p");
    EXPECT_EQ((*found)[0]->nodesForXPath("//p:a")->size(), 2u);   // an element registers its own
    // A query that matches nothing gives a present, empty list and no error; a failed query gives
    // an absent list.
    auto none = doc->nodesForXPath("//nothing", &error);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(error);
    // A malformed expression gives no list and a nonzero code, which need not be -1.
    EXPECT_FALSE(doc->nodesForXPath("//[", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), DXXMLErrorDomain);
    EXPECT_NE(error->code(), 0);
}

TEST(XMLDocumentTest, NamespaceNodesFromAQueryOutliveItsResult) {
    auto doc = parse("<a xmlns:x=\"urn:x\"><b/></a>");
    // The namespace axis can give several namespace nodes, one for each element that has urn:x in
    // scope, so the check only looks for urn:x among them.
    auto found = doc->nodesForXPath("//namespace::*");
    ASSERT_TRUE(found);
    ASSERT_FALSE(found->empty());
    std::vector<std::string> uris;
    for (auto& n : *found) {
        EXPECT_EQ(n->kind(), DXXMLNamespaceKind);
        uris.push_back(n->stringValue().value_or(""));
    }
    EXPECT_NE(std::find(uris.begin(), uris.end(), "urn:x"), uris.end());
}

TEST(XMLDocumentTest, ADetachedElementIsQueriedWithoutHandingOutTheTemporaryDocument) {
    auto element = std::make_shared<DXXMLElement>();
    ASSERT_TRUE(element->initWithXMLString("<a><b>1</b><b>2</b></a>"));
    // Each expression can reach the temporary document that a detached element is queried in. No
    // result may be of document kind, and each one is read to show it is still usable.
    for (const char* xpath : {"/", "..", "/.", "//b/..", "//b"}) {
        auto found = element->nodesForXPath(xpath);
        ASSERT_TRUE(found) << xpath;
        for (auto& n : *found) {
            EXPECT_NE(n->kind(), DXXMLDocumentKind) << xpath;
            (void)n->stringValue();
        }
    }
    // A relative path is evaluated with the element as the context node.
    EXPECT_EQ(element->nodesForXPath("b")->size(), 2u);
    // The element is its own again: no document, and a second query works the same.
    EXPECT_EQ(element->XMLNode()->doc, nullptr);
    EXPECT_EQ(element->nodesForXPath("//b")->size(), 2u);
}

TEST(XMLDocumentTest, ARemovedChildStaysUsableAndCanMoveToAnotherElement) {
    auto doc = parse("<r><a><c>deep</c></a><b/></r>");
    auto root = doc->rootElement();
    auto a = std::dynamic_pointer_cast<DXXMLElement>(root->childAtIndex(0));
    auto c = a->childAtIndex(0);   // a borrowed wrapper inside the child that moves
    root->removeChild(a);
    EXPECT_TRUE(a->shouldFreeXMLNode());
    EXPECT_EQ(names(root->children()), std::vector<std::string>{"b"});
    auto b = std::dynamic_pointer_cast<DXXMLElement>(root->childAtIndex(0));
    // a moves under b, keeping its own child, as the serialised root shows.
    b->addChild(a);
    EXPECT_EQ(a->XMLString(), "<a><c>deep</c></a>");
    EXPECT_EQ(c->stringValue(), "deep");
    EXPECT_EQ(root->XMLString(), "<r><b><a><c>deep</c></a></b></r>");
    // Every wrapper into the tree is dropped except a and c, which must still read their nodes.
    doc.reset();
    root.reset();
    b.reset();
    EXPECT_EQ(c->stringValue(), "deep");   // the wrappers keep what they point into
    EXPECT_EQ(a->name(), "a");
}

TEST(XMLDocumentTest, BuiltNodesGraftWithTheirNamespacesFixedUp) {
    auto root = DXXMLNode::elementWithName("root");
    root->addNamespace(DXXMLNode::namespaceWithName("p", "urn:p"));
    root->addNamespace(DXXMLNode::namespaceWithName("p", "urn:other"));   // the prefix is taken
    // A second declaration for a prefix that is already declared is ignored.
    ASSERT_EQ(root->namespaces()->size(), 1u);
    root->addChild(DXXMLNode::elementWithName_stringValue("p:item", "1"));
    // An element given only a URI takes the in-scope prefix bound to it and is written as
    // "p:thing".
    root->addChild(DXXMLNode::elementWithName_URI("thing", "urn:p"));
    root->addChild(DXXMLNode::elementWithName("plain"));
    root->addAttribute(DXXMLNode::attributeWithName("k", "v"));
    root->addChild(DXXMLNode::attributeWithName("k", "other"));   // an attribute already there
    root->addAttribute(DXXMLNode::attributeWithName("p:q", "w"));
    // The namespace declaration comes first, then attributes in the order added. The second "k" is
    // not there, and "p:q" keeps its prefix.
    EXPECT_EQ(root->XMLString(),
              "<root xmlns:p=\"urn:p\" k=\"v\" p:q=\"w\"><p:item>1</p:item><p:thing/><plain/></root>");
    EXPECT_EQ(names(root->elementsForName("p:item")), std::vector<std::string>{"p:item"});
    EXPECT_EQ(root->elementsForLocalName("thing", "urn:p")->size(), 1u);
    // No match gives an absent list, not an empty one.
    EXPECT_FALSE(root->elementsForName("missing"));
    EXPECT_EQ(root->attributeForName("p:q")->stringValue(), "w");
    EXPECT_EQ(root->attributeForLocalName("q", "urn:p")->stringValue(), "w");
    EXPECT_EQ(root->resolvePrefixForNamespaceURI("urn:p"), "p");
    EXPECT_FALSE(root->resolvePrefixForNamespaceURI("urn:none"));

    // A copied-in subtree that declares a namespace already in scope uses the one in scope.
    auto sub = std::make_shared<DXXMLElement>();
    ASSERT_TRUE(sub->initWithXMLString("<p:s xmlns:p=\"urn:p\"><p:t/></p:s>"));
    // The subtree parsed on its own declares urn:p again, and is looked up again after it is
    // added.
    root->addChild(sub);
    auto added = std::dynamic_pointer_cast<DXXMLElement>(root->elementsForLocalName("s", "urn:p")->front());
    EXPECT_FALSE(added->namespaces());
    EXPECT_EQ(added->XMLString(), "<p:s><p:t/></p:s>");

    auto doc = std::make_shared<DXXMLDocument>();
    // root becomes the document's root, and version and encoding are set before XMLData so that
    // the declaration is written with them.
    ASSERT_TRUE(doc->initWithRootElement(root));
    doc->setVersion("1.0");
    doc->setCharacterEncoding("UTF-8");
    auto bytes = doc->XMLData();
    std::string data(bytes.begin(), bytes.end());
    EXPECT_NE(data.find("encoding=\"UTF-8\""), std::string::npos);
    EXPECT_EQ(doc->rootElement()->elementsForName("p:item")->front()->stringValue(), "1");
}

TEST(XMLDocumentTest, ReplacedContentAndNamespacesLeaveEarlierWrappersValid) {
    auto doc = parse("<r xmlns:p='urn:p'><p:a><b>old</b></p:a></r>");
    auto root = doc->rootElement();
    auto a = root->childAtIndex(0);
    auto b = a->childAtIndex(0);
    // setStringValue replaces a's children with one text node; b's wrapper keeps the removed
    // element and still reads "old".
    a->setStringValue("new");
    EXPECT_EQ(a->XMLString(), "<p:a>new</p:a>");
    EXPECT_EQ(b->stringValue(), "old");
    auto ns = root->namespaces()->front();
    // The old namespace wrapper keeps "urn:p", while a resolves its prefix p against the new
    // declaration and gets "urn:q".
    root->setNamespaces(DXXMLNodes{DXXMLNode::namespaceWithName("p", "urn:q")});
    EXPECT_EQ(ns->stringValue(), "urn:p");
    EXPECT_EQ(a->URI(), "urn:q");
    // With nullopt every declaration is removed, so a's prefix is unbound and its URI is absent.
    root->setNamespaces(std::nullopt);
    EXPECT_FALSE(root->namespaces());
    EXPECT_FALSE(a->URI());
}

TEST(XMLDocumentTest, KindsCopiesAndEquality) {
    auto doc = parse("<r><a>1</a><a>2</a><?pi x?></r>");
    auto root = doc->rootElement();
    EXPECT_EQ(root->childAtIndex(2)->kind(), DXXMLProcessingInstructionKind);
    EXPECT_EQ(std::make_shared<DXXMLNode>()->kind(), DXXMLInvalidKind);
    auto first = root->childAtIndex(0), second = root->childAtIndex(1);
    EXPECT_TRUE(first->isEqual(second));   // same kind, name and child count
    EXPECT_FALSE(first->isEqual(root));
    // The two hashes match even though isEqual says no, so an equal hash does not mean equal
    // nodes.
    EXPECT_EQ(first->hash(), root->hash());
    first->setShouldFreeXMLNode(true);   // inside the document: it stays the document's
    EXPECT_FALSE(first->shouldFreeXMLNode());
    // The copy stands apart from the document and is owned by its wrapper, so changing it leaves
    // the original "1" as it was.
    auto copy = first->copy();
    EXPECT_TRUE(copy->shouldFreeXMLNode());
    copy->setStringValue("changed");
    EXPECT_EQ(first->stringValue(), "1");
    EXPECT_EQ(copy->stringValue(), "changed");
    // A document's description includes its class name, and a node's description includes its
    // serialised XML.
    EXPECT_NE(doc->description().find("DXXMLDocument"), std::string::npos);
    EXPECT_NE(first->description().find("<a>1</a>"), std::string::npos);
}

}  // namespace
