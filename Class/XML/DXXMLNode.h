#pragma once
// An object view of XML trees parsed by libxml2: DXXMLNode wraps one libxml2 node,
// DXXMLElement an element node, DXXMLDocument a whole document.
//
// Ownership: a consuming wrapper owns its node (and subtree) and frees it when the last wrapper
// of that tree goes; a borrowing wrapper points into a tree that another object owns. Every
// wrapper handed out by this layer (children, attributes, root element, query results) also
// keeps the tree it points into alive, so a wrapper never outlives its node. Nodes that leave a
// tree (a removed child, replaced namespace declarations, replaced content) are handed to the
// tree's keeper and freed with it, so wrappers of them stay valid too.
//
// Errors go through an optional out-parameter, in DXXMLErrorDomain; nothing is thrown.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"

struct _xmlNode;
struct _xmlDoc;
struct _xmlNs;

inline const std::string DXXMLErrorDomain = "DXXMLErrorDomain";

enum DXXMLNodeKind : int {
    DXXMLInvalidKind = 0,
    DXXMLDocumentKind = 1,
    DXXMLElementKind = 2,
    DXXMLAttributeKind = 3,
    DXXMLNamespaceKind = 4,
    DXXMLProcessingInstructionKind = 5,
    DXXMLCommentKind = 6,
    DXXMLTextKind = 7,
    DXXMLDTDKind = 8,
    DXXMLEntityDeclarationKind = 9,
    DXXMLAttributeDeclarationKind = 10,
    DXXMLElementDeclarationKind = 11,
    DXXMLNotationDeclarationKind = 12,
};

class DXXMLElement;
class DXXMLNode;
using DXXMLNodes = std::vector<std::shared_ptr<DXXMLNode>>;
// Prefix -> namespace URI, for XPath queries.
using DXXMLNamespaceMap = std::vector<std::pair<std::string, std::string>>;

namespace dxxml {
// Frees what a wrapped tree holds when the last wrapper that shares it goes.
struct TreeKeeper;
}

class DXXMLNode : public NSObject {
public:
    DXXMLNode() = default;
    ~DXXMLNode() override;

    // Initialises the libxml2 parser; runs once however often it is called.
    static void load();

    static std::shared_ptr<DXXMLElement> elementWithName(const std::string& name);
    static std::shared_ptr<DXXMLElement> elementWithName_stringValue(const std::string& name, const std::string& value);
    // Named "{URI}:name".
    static std::shared_ptr<DXXMLElement> elementWithName_URI(const std::string& name, const std::string& uri);
    static std::shared_ptr<DXXMLNode> attributeWithName(const std::string& name, const std::string& value);
    // Named "{URI}:name".
    static std::shared_ptr<DXXMLNode> attributeWithName(const std::string& name, const std::string& uri,
                                                        const std::string& value);
    static std::shared_ptr<DXXMLNode> textWithStringValue(const std::string& value);
    // An empty name gives the default namespace.
    static std::shared_ptr<DXXMLNode> namespaceWithName(const std::string& name, const std::string& value);

    // A DXXMLElement for an element node, a DXXMLNode for every other kind; null for no node.
    static std::shared_ptr<DXXMLNode> nodeConsumingXMLNode(_xmlNode* node);
    static std::shared_ptr<DXXMLNode> nodeBorrowingXMLNode(_xmlNode* node);

    // "a:b" -> "b"; "ab" -> "ab"; "a:" -> "a:".
    static std::string localNameForName(std::string_view name);
    // "a:b" -> "a"; nullopt without a colon.
    static std::optional<std::string> prefixForName(std::string_view name);

    // A namespace node's URI; otherwise the node's text content (nullopt when it has none).
    std::optional<std::string> stringValue() const;
    void setStringValue(const std::optional<std::string>& value);
    // The node serialised as UTF-8, trimmed of white space and line breaks at both ends.
    std::string XMLString() const;

    std::optional<std::string> localName() const;
    std::string prefix() const;                 // "" without a namespace prefix
    std::optional<std::string> URI() const;      // nullopt without a namespace
    std::optional<std::string> qualifiedName() const;
    std::optional<std::string> name() const;     // the cached qualified name

    std::size_t childCount() const;
    // Borrowing wrappers of the child nodes; nullopt when there are none.
    std::optional<DXXMLNodes> children() const;
    std::shared_ptr<DXXMLNode> childAtIndex(std::size_t index) const;
    DXXMLNodeKind kind() const;

    std::optional<DXXMLNodes> nodesForXPath(const std::string& xpath, std::shared_ptr<NSError>* error = nullptr) const;
    // With a namespace map (prefix -> URI) registered in place of the node's own namespaces.
    std::optional<DXXMLNodes> nodesForXPath(const std::string& xpath, const std::optional<DXXMLNamespaceMap>& namespaces,
                                            std::shared_ptr<NSError>* error = nullptr) const;

    std::string description() const override;
    // A consuming wrapper of a deep copy.
    std::shared_ptr<DXXMLNode> copy() const;
    bool isEqual(const std::shared_ptr<DXXMLNode>& other) const;
    std::size_t hash() const { return 0x584d4cU; }   // one value for every node

    _xmlNode* XMLNode() const { return xmlNode_; }
    // A deep copy of the node that the caller owns.
    _xmlNode* XMLNodeCopy() const;
    bool shouldFreeXMLNode() const;
    // True: the wrapper frees the node (refused for a node inside a tree, which goes with it);
    // false: the caller frees it.
    void setShouldFreeXMLNode(bool free);

protected:
    friend class DXXMLElement;
    friend class DXXMLDocument;
    // Wraps `node`; `keeper` is the tree it belongs to (null: nobody's).
    static std::shared_ptr<DXXMLNode> wrap(_xmlNode* node, std::shared_ptr<dxxml::TreeKeeper> keeper, bool owns);
    void dropCaches() const;
    // Hands a node that left the tree to the keeper (or frees it when there is none).
    void retire(_xmlNode* node) const;
    void retireNamespace(_xmlNs* ns) const;

    _xmlNode* xmlNode_ = nullptr;
    bool shouldFreeXMLNode_ = false;
    std::shared_ptr<dxxml::TreeKeeper> keeper_;

    mutable std::optional<std::optional<std::string>> nameCache_;
    mutable std::optional<std::optional<DXXMLNodes>> childrenCache_;
    mutable std::optional<std::optional<DXXMLNodes>> attributesCache_;
};

class DXXMLElement : public DXXMLNode {
public:
    // Parses the text and keeps a deep copy of its root element. False (the error code -1)
    // when the text does not parse.
    bool initWithXMLString(const std::string& text, std::shared_ptr<NSError>* error = nullptr);

    // The namespace declarations except "xml"; nullopt when there are none.
    std::optional<DXXMLNodes> namespaces() const;
    void setNamespaces(const std::optional<DXXMLNodes>& namespaces);
    void addNamespace(const std::shared_ptr<DXXMLNode>& ns);

    // An attribute goes to addAttribute; any other node is deep-copied in as the last child.
    void addChild(const std::shared_ptr<DXXMLNode>& child);
    // Unlinks the child; its wrapper (and any other wrapper of it) stays usable.
    void removeChild(const std::shared_ptr<DXXMLNode>& child);

    std::optional<DXXMLNodes> elementsForName(const std::string& name) const;
    std::optional<DXXMLNodes> elementsForLocalName(const std::string& localName, const std::string& uri) const;

    std::optional<DXXMLNodes> attributes() const;
    void addAttribute(const std::shared_ptr<DXXMLNode>& attribute);
    std::shared_ptr<DXXMLNode> attributeForName(const std::string& name) const;
    std::shared_ptr<DXXMLNode> attributeForLocalName(const std::string& localName, const std::string& uri) const;
    // "" for the default namespace; nullopt when no namespace in scope has that URI.
    std::optional<std::string> resolvePrefixForNamespaceURI(const std::string& uri) const;
};

class DXXMLDocument : public DXXMLNode {
public:
    ~DXXMLDocument() override;
    // Parses the text's UTF-8 bytes (initWithData).
    bool initWithXMLString(const std::string& text, unsigned options, std::shared_ptr<NSError>* error = nullptr);
    // Parses the bytes; the document's own declaration names their encoding (UTF-8 without
    // one). CDATA is merged into text, blank text nodes are dropped, nothing is fetched from the
    // network and libxml2 prints nothing. `options` is not used. False (the error code -1) when
    // the bytes do not parse.
    bool initWithData(const std::vector<unsigned char>& data, unsigned options, std::shared_ptr<NSError>* error = nullptr);
    // A new document whose root is a deep copy of the element.
    bool initWithRootElement(const std::shared_ptr<DXXMLElement>& element);

    std::shared_ptr<DXXMLElement> rootElement() const;
    std::vector<unsigned char> XMLData() const;
    void setVersion(const std::optional<std::string>& version);
    void setCharacterEncoding(const std::optional<std::string>& encoding);

    std::string description() const override;

private:
    bool adopt(_xmlDoc* doc);
};
