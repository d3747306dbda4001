/*
 * Wraps libxml2 trees in shared DXXMLNode, DXXMLElement and DXXMLDocument objects. Each wrapper
 * points at one xmlNode and shares a TreeKeeper with the other wrappers of its tree. The keeper
 * frees the root, and any nodes or namespace declarations cut out of the tree, when its last
 * holder goes, so wrappers of removed parts stay valid. Documents adopted here carry a string
 * cache in their _private slot for element, attribute and text names. Grafting and namespace edits
 * run a fix-up that resolves "p:x" and "{uri}:x" names and drops repeated declarations. Each
 * wrapper caches its name, children and attributes, and the editing methods drop those caches.
 */
#include "Class/XML/DXXMLNode.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/foundation/NSString.h"
#include "platform/foundation/Value.h"

namespace {

// ------------------------------------------------------------------ the documents' string cache
// Keys are C strings copied with xmlStrdup and freed with xmlFree; two keys are equal when they
// are the same pointer or equal as strings; the hash is djb2.
struct CStringHash {
    // Each byte b turns h into h*33+b, wrapping modulo the width of size_t.
    std::size_t operator()(const xmlChar* s) const {
        std::size_t h = 5381;
        for (; *s; ++s) h = h * 33 + *s;
        return h;
    }
};
struct CStringEqual {
    // Pointer equality spares the string compare for the very same key; otherwise the bytes must
    // match, consistent with the hash.
    bool operator()(const xmlChar* a, const xmlChar* b) const { return a == b || xmlStrEqual(a, b); }
};
// Lives in doc->_private of adopted documents and is deleted by freeDocument. Its destructor frees
// the xmlStrdup'd keys that it owns.
struct StringCache {
    // cacheOf treats _private as a cache only when this marker is found there; any other value in
    // that slot is left alone.
    static constexpr unsigned kMagic = 0x44585343;   // marks a cache made here
    unsigned magic = kMagic;
    std::unordered_map<const xmlChar*, std::string, CStringHash, CStringEqual> strings;
    ~StringCache() {
        for (auto& [key, value] : strings) xmlFree(const_cast<xmlChar*>(key));
    }
};

// Returns null for a null document, an empty _private, or a _private without the marker. Such
// documents go uncached, and stringFromXMLString converts their strings every time.
StringCache* cacheOf(xmlDocPtr doc) {
    if (!doc || !doc->_private) return nullptr;
    auto* cache = static_cast<StringCache*>(doc->_private);
    return cache->magic == StringCache::kMagic ? cache : nullptr;
}

// Overwrites whatever _private held. It is called only from adopt, on documents just parsed or
// created.
void attachCache(xmlDocPtr doc) { doc->_private = new StringCache(); }

// The cache is deleted and _private cleared before xmlFreeDoc, so the document holds no dangling
// pointer while it is torn down.
void freeDocument(xmlDocPtr doc) {
    if (StringCache* cache = cacheOf(doc)) {
        delete cache;
        doc->_private = nullptr;
    }
    xmlFreeDoc(doc);
}

bool isNamespace(const xmlNode* node) { return node && node->type == XML_NAMESPACE_DECL; }
// libxml2 keeps a namespace declaration as an xmlNs, whose type field sits where xmlNode's does.
// That is how isNamespace recognises one passed around as an xmlNodePtr, and this cast turns it
// back.
xmlNsPtr asNamespace(xmlNodePtr node) { return reinterpret_cast<xmlNsPtr>(node); }

// A free-standing copy of a namespace node, the predefined "xml" one included (which
// xmlCopyNamespace refuses).
xmlNsPtr copyNamespace(xmlNsPtr ns) {
    if (!ns) return nullptr;
    auto* copy = static_cast<xmlNsPtr>(xmlMalloc(sizeof(xmlNs)));
    if (!copy) return nullptr;
    // Zeroing leaves next and context null, so the copy is linked to nothing and xmlFreeNs can
    // free it alone.
    std::memset(copy, 0, sizeof(xmlNs));
    copy->type = XML_NAMESPACE_DECL;
    copy->href = ns->href ? xmlStrdup(ns->href) : nullptr;
    copy->prefix = ns->prefix ? xmlStrdup(ns->prefix) : nullptr;
    return copy;
}

// Frees a node of any kind that is in no tree.
void freeAnyNode(xmlNodePtr node) {
    if (!node) return;
    switch (node->type) {
    case XML_NAMESPACE_DECL: xmlFreeNs(asNamespace(node)); break;
    case XML_ATTRIBUTE_NODE: xmlFreeProp(reinterpret_cast<xmlAttrPtr>(node)); break;
    case XML_DOCUMENT_NODE:
    // Documents go through freeDocument, so a cache attached here is deleted with them.
    case XML_HTML_DOCUMENT_NODE: freeDocument(reinterpret_cast<xmlDocPtr>(node)); break;
    default: xmlFreeNode(node); break;
    }
}

// A null C string becomes empty here. Where null must differ from empty, stringFromXMLString and
// takeXMLString give nullopt instead.
std::string fromXML(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }
// The pointer is only valid while the given string lives, so it must be used within the calling
// expression.
const xmlChar* toXML(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// A C string of the tree as a platform string; element, attribute and text nodes of a document
// with a cache go through the cache.
std::optional<std::string> stringFromXMLString(const xmlChar* s, const xmlNode* node) {
    if (!s) return std::nullopt;
    if (node && (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE || node->type == XML_TEXT_NODE))
        if (StringCache* cache = cacheOf(node->doc)) {
            auto it = cache->strings.find(s);
            if (it != cache->strings.end()) return it->second;
            std::string value = fromXML(s);
            cache->strings.emplace(xmlStrdup(s), value);
            return value;
        }
    return fromXML(s);
}

// Content that libxml2 allocated, as text; freed here.
std::optional<std::string> takeXMLString(xmlChar* s) {
    if (!s) return std::nullopt;
    std::string out = fromXML(s);
    xmlFree(s);
    return out;
}

std::shared_ptr<NSError> makeError(long code, const std::optional<std::string>& message) {
    Value info;
    // Without a message the user info stays a default Value, not a dictionary.
    if (message) info = Value::dictionary({{"error", *message}});
    return NSError::errorWithDomain(DXXMLErrorDomain, code, info);
}

// A null out-pointer means the caller does not want the error.
void setError(std::shared_ptr<NSError>* error, std::shared_ptr<NSError> value) {
    if (error) *error = std::move(value);
}

// Parses bytes with the layer's options; null when they do not parse.
xmlDocPtr parseBytes(const unsigned char* bytes, std::size_t size) {
    DXXMLNode::load();
    if (size > std::size_t(INT32_MAX)) return nullptr;
    return xmlReadMemory(reinterpret_cast<const char*>(bytes), int(size), nullptr, nullptr,
                         XML_PARSE_NOCDATA | XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_NOERROR |
                             XML_PARSE_NOWARNING);
}

// Every node below (and including) `node` whose namespace is `from` uses `to` instead.
void repointNamespace(xmlNodePtr node, xmlNsPtr from, xmlNsPtr to) {
    if (node->ns == from) node->ns = to;
    if (node->type != XML_ELEMENT_NODE) return;
    for (xmlAttrPtr a = node->properties; a; a = a->next)
        if (a->ns == from) a->ns = to;
    for (xmlNodePtr c = node->children; c; c = c->next) repointNamespace(c, from, to);
}

// The namespace fix-up after a node is grafted into a tree: names "p:x" and "{uri}:x" without a
// namespace take the namespace in scope and become "x"; declarations that repeat one in scope
// (same prefix and URI) go, and their users take the one in scope. Removed declarations are
// handed to `retire`.
template <class Retire>
void fixNamespaces(xmlNodePtr node, const Retire& retire) {
    if (!node || (node->type != XML_ELEMENT_NODE && node->type != XML_ATTRIBUTE_NODE)) return;
    // An attribute resolves prefixes against its owner element. A node with no parent has no
    // scope, so its prefixed name stays as it is.
    xmlNodePtr scope = node->type == XML_ATTRIBUTE_NODE ? node->parent : node;
    if (!node->ns && node->name) {
        std::string name = fromXML(node->name);
        xmlNsPtr found = nullptr;
        std::string local;
        // For example, "{urn:a}:item" looks up the declaration in scope whose href is urn:a. When
        // none is found, the name keeps its braces.
        if (!name.empty() && name[0] == '{') {
            auto close = name.find("}:");
            if (close != std::string::npos) {
                std::string uri = name.substr(1, close - 1);
                local = name.substr(close + 2);
                if (scope) found = xmlSearchNsByHref(node->doc, scope, toXML(uri));
            }
        } else if (auto colon = name.find(':'); colon != std::string::npos && colon + 1 < name.size()) {
            std::string prefix = name.substr(0, colon);
            local = name.substr(colon + 1);
            if (scope) found = xmlSearchNs(node->doc, scope, toXML(prefix));
        }
        if (found && !local.empty()) {
            xmlSetNs(node, found);
            xmlNodeSetName(node, toXML(local));
        }
    }
    if (node->type != XML_ELEMENT_NODE) return;
    // Repeated declarations are only looked for on elements under another element; a free-standing
    // top keeps all of its own.
    if (node->parent && node->parent->type == XML_ELEMENT_NODE) {
        xmlNsPtr prev = nullptr;
        for (xmlNsPtr ns = node->nsDef; ns;) {
            xmlNsPtr next = ns->next;
            xmlNsPtr outer = xmlSearchNs(node->doc, node->parent, ns->prefix);
            if (outer && xmlStrEqual(outer->href, ns->href)) {
                // The declaration is unlinked and its users moved to the outer one. It is then
                // handed to retire rather than freed, because wrappers may still point at it.
                if (prev) prev->next = next;
                else node->nsDef = next;
                ns->next = nullptr;
                repointNamespace(node, ns, outer);
                retire(ns);
            } else {
                prev = ns;
            }
            ns = next;
        }
    }
    // Attributes are visited after the element's own declarations are settled, so their prefixes
    // resolve against the declarations that remain.
    for (xmlAttrPtr a = node->properties; a; a = a->next) fixNamespaces(reinterpret_cast<xmlNodePtr>(a), retire);
    for (xmlNodePtr c = node->children; c; c = c->next) fixNamespaces(c, retire);
}

}  // namespace

namespace dxxml {
// Shared by the wrappers of one tree, it owns the root and, through the two retired lists,
// everything cut out of that tree, freeing all of it at once when the last holder goes. A null
// root means something else frees the tree.
struct TreeKeeper {
    xmlNodePtr root = nullptr;                 // a free-standing node or a document
    std::vector<xmlNodePtr> retired;           // nodes that left the tree
    std::vector<xmlNsPtr> retiredNamespaces;   // declarations that left the tree
    explicit TreeKeeper(xmlNodePtr r) : root(r) {}
    ~TreeKeeper() {
        // Retired nodes first: freeing them may consult their document's dictionary.
        for (xmlNodePtr n : retired) freeAnyNode(n);
        for (xmlNsPtr ns : retiredNamespaces) xmlFreeNs(ns);
        freeAnyNode(root);
    }
};
}  // namespace dxxml

using dxxml::TreeKeeper;

// ====================================================================== DXXMLNode

DXXMLNode::~DXXMLNode() = default;

// Initialises the parser once per process. The entry points that create nodes, parse or evaluate
// XPath call it first.
void DXXMLNode::load() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// With owns, a new keeper is rooted at the node, so the node is freed with its last holder;
// otherwise the wrapper shares the given keeper, which may be null. Elements get a DXXMLElement,
// which makes the static_pointer_cast used by callers valid.
std::shared_ptr<DXXMLNode> DXXMLNode::wrap(xmlNodePtr node, std::shared_ptr<TreeKeeper> keeper, bool owns) {
    if (!node) return nullptr;
    std::shared_ptr<DXXMLNode> wrapper;
    if (node->type == XML_ELEMENT_NODE) wrapper = std::make_shared<DXXMLElement>();
    else wrapper = std::make_shared<DXXMLNode>();
    wrapper->xmlNode_ = node;
    wrapper->shouldFreeXMLNode_ = owns;
    wrapper->keeper_ = owns ? std::make_shared<TreeKeeper>(node) : std::move(keeper);
    return wrapper;
}

std::shared_ptr<DXXMLNode> DXXMLNode::nodeConsumingXMLNode(xmlNodePtr node) { return wrap(node, nullptr, true); }
// Nothing here frees a borrowed node, so the caller must keep it alive at least as long as the
// wrapper.
std::shared_ptr<DXXMLNode> DXXMLNode::nodeBorrowingXMLNode(xmlNodePtr node) { return wrap(node, nullptr, false); }

// The element is created with no document and no namespace. A prefixed name stays literal until
// the element is grafted somewhere and fixNamespaces resolves it.
std::shared_ptr<DXXMLElement> DXXMLNode::elementWithName(const std::string& name) {
    load();
    return std::static_pointer_cast<DXXMLElement>(nodeConsumingXMLNode(xmlNewNode(nullptr, toXML(name))));
}

std::shared_ptr<DXXMLElement> DXXMLNode::elementWithName_stringValue(const std::string& name, const std::string& value) {
    load();
    xmlNodePtr node = xmlNewNode(nullptr, toXML(name));
    if (!node) return nullptr;
    xmlNodePtr text = xmlNewText(toXML(value));
    if (text) xmlAddChild(node, text);
    return std::static_pointer_cast<DXXMLElement>(nodeConsumingXMLNode(node));
}

// The URI is encoded into the name, which fixNamespaces and elementsForLocalName both read: name
// "a" with uri "urn:x" gives "{urn:x}:a".
std::shared_ptr<DXXMLElement> DXXMLNode::elementWithName_URI(const std::string& name, const std::string& uri) {
    return elementWithName("{" + uri + "}:" + name);
}

std::shared_ptr<DXXMLNode> DXXMLNode::attributeWithName(const std::string& name, const std::string& value) {
    load();
    return nodeConsumingXMLNode(reinterpret_cast<xmlNodePtr>(xmlNewProp(nullptr, toXML(name), toXML(value))));
}

std::shared_ptr<DXXMLNode> DXXMLNode::attributeWithName(const std::string& name, const std::string& uri,
                                                        const std::string& value) {
    return attributeWithName("{" + uri + "}:" + name, value);
}

std::shared_ptr<DXXMLNode> DXXMLNode::textWithStringValue(const std::string& value) {
    load();
    return nodeConsumingXMLNode(xmlNewText(toXML(value)));
}

std::shared_ptr<DXXMLNode> DXXMLNode::namespaceWithName(const std::string& name, const std::string& value) {
    load();
    // An empty name makes a default declaration, one with a null prefix.
    xmlNsPtr ns = xmlNewNs(nullptr, toXML(value), name.empty() ? nullptr : toXML(name));
    return nodeConsumingXMLNode(reinterpret_cast<xmlNodePtr>(ns));
}

// "p:x" gives "x", while "x" and "p:" come back whole.
std::string DXXMLNode::localNameForName(std::string_view name) {
    auto colon = name.find(':');
    if (colon == std::string_view::npos || colon + 1 == name.size()) return std::string(name);
    return std::string(name.substr(colon + 1));
}

// ":x" gives an empty prefix, while "x" gives nullopt.
std::optional<std::string> DXXMLNode::prefixForName(std::string_view name) {
    auto colon = name.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return std::string(name.substr(0, colon));
}

// Called after each change made through this wrapper; the next name(), children() or attributes()
// is rebuilt from the tree.
void DXXMLNode::dropCaches() const {
    nameCache_.reset();
    childrenCache_.reset();
    attributesCache_.reset();
}

// A node cut from the tree is parked in the keeper rather than freed, so wrappers still pointing
// at it stay valid until the tree goes. Without a keeper it is freed at once.
void DXXMLNode::retire(xmlNodePtr node) const {
    if (!node) return;
    if (keeper_) keeper_->retired.push_back(node);
    else freeAnyNode(node);
}

void DXXMLNode::retireNamespace(xmlNsPtr ns) const {
    if (!ns) return;
    if (keeper_) keeper_->retiredNamespaces.push_back(ns);
    else xmlFreeNs(ns);
}

// The numbers are libxml2's xmlElementType values. 3 (text) and 4 (CDATA) both count as text,
// while 9, 10, 11, 13 and 21 all map to the document kind.
DXXMLNodeKind DXXMLNode::kind() const {
    if (!xmlNode_) return DXXMLInvalidKind;
    switch (int(xmlNode_->type)) {
    case 1: return DXXMLElementKind;
    case 2: return DXXMLAttributeKind;
    case 3: case 4: return DXXMLTextKind;
    case 5: case 6: case 17: return DXXMLEntityDeclarationKind;
    case 7: case 19: case 20: return DXXMLProcessingInstructionKind;
    case 8: return DXXMLCommentKind;
    case 9: case 10: case 11: case 13: case 21: return DXXMLDocumentKind;
    case 12: return DXXMLNotationDeclarationKind;
    case 14: return DXXMLDTDKind;
    case 15: return DXXMLElementDeclarationKind;
    case 16: return DXXMLAttributeDeclarationKind;
    case 18: return DXXMLNamespaceKind;
    default: return DXXMLInvalidKind;
    }
}

// A namespace's value is its URI. Other nodes give xmlNodeGetContent's text, which for an element
// is the joined text of its whole subtree.
std::optional<std::string> DXXMLNode::stringValue() const {
    if (!xmlNode_) return std::nullopt;
    if (isNamespace(xmlNode_)) return stringFromXMLString(asNamespace(xmlNode_)->href, nullptr);
    return takeXMLString(xmlNodeGetContent(xmlNode_));
}

void DXXMLNode::setStringValue(const std::optional<std::string>& value) {
    // A nullopt value, or a wrapper without a node, changes nothing.
    if (!value || !xmlNode_) return;
    if (isNamespace(xmlNode_)) {
        xmlNsPtr ns = asNamespace(xmlNode_);
        if (ns->href) xmlFree(const_cast<xmlChar*>(ns->href));
        ns->href = xmlStrdup(toXML(*value));
        dropCaches();
        return;
    }
    // The old content leaves the tree whole, so wrappers of it stay valid.
    if (xmlNode_->type == XML_ELEMENT_NODE || xmlNode_->type == XML_ATTRIBUTE_NODE) {
        for (xmlNodePtr c = xmlNode_->children; c;) {
            xmlNodePtr next = c->next;
            xmlUnlinkNode(c);
            retire(c);
            c = next;
        }
        xmlNodePtr text = xmlNewDocText(xmlNode_->doc, toXML(*value));
        if (text) xmlAddChild(xmlNode_, text);
    } else {
        // Text-like nodes are cleared and refilled, which leaves no children to retire.
        xmlNodeSetContent(xmlNode_, nullptr);
        xmlNodeAddContent(xmlNode_, toXML(*value));
    }
    dropCaches();
}

// Documents are written as UTF-8 with their declaration, and other nodes unformatted within their
// document. A namespace is written in its attribute form: prefix "p" with href "a&b" gives
// xmlns:p="a&amp;b". The result is trimmed of surrounding whitespace in every case.
std::string DXXMLNode::XMLString() const {
    if (!xmlNode_) return "";
    std::string out;
    if (isNamespace(xmlNode_)) {
        xmlNsPtr ns = asNamespace(xmlNode_);
        out = ns->prefix ? "xmlns:" + fromXML(ns->prefix) : std::string("xmlns");
        xmlChar* escaped = xmlEncodeSpecialChars(nullptr, ns->href);
        out += "=\"" + takeXMLString(escaped).value_or("") + "\"";
    } else if (xmlNode_->type == XML_DOCUMENT_NODE || xmlNode_->type == XML_HTML_DOCUMENT_NODE) {
        xmlChar* mem = nullptr;
        int size = 0;
        xmlDocDumpMemoryEnc(reinterpret_cast<xmlDocPtr>(xmlNode_), &mem, &size, "UTF-8");
        out = takeXMLString(mem).value_or("");
    } else {
        xmlBufferPtr buffer = xmlBufferCreate();
        if (!buffer) return "";
        xmlNodeDump(buffer, xmlNode_->doc, xmlNode_, 0, 0);
        out = fromXML(xmlBufferContent(buffer));
        xmlBufferFree(buffer);
    }
    return trimWhitespaceAndNewlines(out);
}

std::optional<std::string> DXXMLNode::localName() const {
    if (!xmlNode_) return std::nullopt;
    // A namespace's local name is its prefix, which is empty for a default declaration.
    if (isNamespace(xmlNode_)) return fromXML(asNamespace(xmlNode_)->prefix);
    auto n = stringFromXMLString(xmlNode_->name, xmlNode_);
    if (!n) return std::nullopt;
    return localNameForName(*n);
}

// Returns an empty string, not nullopt, when the node has no namespace or the namespace has no
// prefix.
std::string DXXMLNode::prefix() const {
    if (!xmlNode_ || isNamespace(xmlNode_)) return "";
    if ((xmlNode_->type == XML_ELEMENT_NODE || xmlNode_->type == XML_ATTRIBUTE_NODE) && xmlNode_->ns &&
        xmlNode_->ns->prefix)
        return fromXML(xmlNode_->ns->prefix);
    return "";
}

std::optional<std::string> DXXMLNode::URI() const {
    if (!xmlNode_ || isNamespace(xmlNode_)) return std::nullopt;
    if ((xmlNode_->type == XML_ELEMENT_NODE || xmlNode_->type == XML_ATTRIBUTE_NODE) && xmlNode_->ns)
        return stringFromXMLString(xmlNode_->ns->href, nullptr);
    return std::nullopt;
}

// For a resolved node the stored name is local and the prefix comes from its namespace: prefix "p"
// with name "x" gives "p:x". An unresolved "p:x" has no ns and stays "p:x".
std::optional<std::string> DXXMLNode::qualifiedName() const {
    if (!xmlNode_) return std::nullopt;
    if (isNamespace(xmlNode_)) return fromXML(asNamespace(xmlNode_)->prefix);
    auto n = stringFromXMLString(xmlNode_->name, xmlNode_);
    if (!n) return std::nullopt;
    std::string p = prefix();
    if (!p.empty()) return p + ":" + *n;
    return n;
}

std::optional<std::string> DXXMLNode::name() const {
    // Computed once per wrapper and kept until this wrapper's dropCaches, so an edit made through
    // another wrapper of the same node is not seen here.
    if (!nameCache_) nameCache_ = qualifiedName();
    return *nameCache_;
}

std::size_t DXXMLNode::childCount() const {
    if (!xmlNode_ || isNamespace(xmlNode_)) return 0;
    std::size_t n = 0;
    for (xmlNodePtr c = xmlNode_->children; c; c = c->next) ++n;
    return n;
}

// No children gives nullopt rather than an empty list. After the first call the same wrapper
// objects come back each time.
std::optional<DXXMLNodes> DXXMLNode::children() const {
    if (!childrenCache_) {
        DXXMLNodes list;
        if (xmlNode_ && !isNamespace(xmlNode_))
            for (xmlNodePtr c = xmlNode_->children; c; c = c->next) list.push_back(wrap(c, keeper_, false));
        childrenCache_ = list.empty() ? std::nullopt : std::optional<DXXMLNodes>(std::move(list));
    }
    return *childrenCache_;
}

std::shared_ptr<DXXMLNode> DXXMLNode::childAtIndex(std::size_t index) const {
    auto list = children();
    if (!list || index >= list->size()) return nullptr;
    return (*list)[index];
}

std::optional<DXXMLNodes> DXXMLNode::nodesForXPath(const std::string& xpath, std::shared_ptr<NSError>* error) const {
    return nodesForXPath(xpath, std::nullopt, error);
}

std::optional<DXXMLNodes> DXXMLNode::nodesForXPath(const std::string& xpath,
                                                   const std::optional<DXXMLNamespaceMap>& namespaces,
                                                   std::shared_ptr<NSError>* error) const {
    load();
    xmlNodePtr node = xmlNode_;
    // Namespace nodes cannot be queried.
    if (!node || isNamespace(node)) {
        setError(error, makeError(-1, std::string("invalid node")));
        return std::nullopt;
    }
    // A node outside any document is queried inside a temporary one, which is never handed out.
    xmlDocPtr temporary = nullptr;
    xmlNodePtr top = nullptr;
    if (!node->doc) {
        top = node;
        while (top->parent) top = top->parent;
        // Only a tree whose top is an element can be lent to a temporary document; any other
        // free-standing node fails below with "invalid node".
        if (top->type == XML_ELEMENT_NODE) temporary = xmlNewDoc(toXML("1.0"));
        // Setting the root also sets doc on every node of that tree, which is why node->doc is
        // tested again below.
        if (temporary) xmlDocSetRootElement(temporary, top);
    }
    // Undoes the loan. The tree is unlinked and its doc pointers cleared, and the document's child
    // list is emptied before xmlFreeDoc so the borrowed tree is not freed with it.
    auto restore = [&] {
        if (!temporary) return;
        xmlUnlinkNode(top);
        xmlSetTreeDoc(top, nullptr);
        temporary->children = temporary->last = nullptr;
        xmlFreeDoc(temporary);
    };
    if (!node->doc) {
        restore();
        setError(error, makeError(-1, std::string("invalid node")));
        return std::nullopt;
    }

    xmlXPathContextPtr context = xmlXPathNewContext(node->doc);
    if (!context) {
        restore();
        setError(error, makeError(-1, std::nullopt));
        return std::nullopt;
    }
    context->node = node;
    // Errors are collected on the context, never printed.
    context->error = [](void*, xmlErrorPtr) {};
    // Without a map, the node's namespace and those chained after it through next are registered,
    // using the root's for a document. A default namespace is registered under "_def_ns", so an
    // expression writes _def_ns:item for elements in it.
    if (namespaces) {
        for (auto& [p, uri] : *namespaces) xmlXPathRegisterNs(context, toXML(p), toXML(uri));
    } else {
        xmlNodePtr nsNode = node;
        if (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE)
            nsNode = xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(node));
        if (nsNode && (nsNode->type == XML_ELEMENT_NODE || nsNode->type == XML_ATTRIBUTE_NODE))
            for (xmlNsPtr ns = nsNode->ns; ns; ns = ns->next)
                xmlXPathRegisterNs(context, ns->prefix ? ns->prefix : toXML("_def_ns"), ns->href);
    }

    xmlXPathObjectPtr result = xmlXPathEvalExpression(toXML(xpath), context);
    std::optional<DXXMLNodes> out;
    if (!result) {
        // When the context records no code, the error code is -1.
        long code = context->lastError.code ? context->lastError.code : -1;
        std::optional<std::string> message;
        if (context->lastError.message) message = trimWhitespaceAndNewlines(context->lastError.message);
        setError(error, makeError(code, message));
    } else {
        DXXMLNodes list;
        if (result->nodesetval)
            for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
                xmlNodePtr found = result->nodesetval->nodeTab[i];
                // The temporary document itself is never returned, for example for "/" on a
                // free-standing element.
                if (!found || found == reinterpret_cast<xmlNodePtr>(temporary)) continue;
                if (isNamespace(found)) {
                    // The result's namespace nodes are its own copies: each becomes an owned copy.
                    if (auto copy = nodeConsumingXMLNode(reinterpret_cast<xmlNodePtr>(copyNamespace(asNamespace(found)))))
                        list.push_back(copy);
                } else {
                    list.push_back(wrap(found, keeper_, false));
                }
            }
        // A query that matches nothing gives an empty list; nullopt means the expression failed.
        out = std::move(list);
        setError(error, nullptr);
        xmlXPathFreeObject(result);
    }
    xmlXPathFreeContext(context);
    restore();
    return out;
}

std::string DXXMLNode::description() const {
    int type = xmlNode_ ? int(xmlNode_->type) : -1;
    return stringWithFormat("<%@ %p: type=%d name=%@ xml=\"%@\">", className(), static_cast<const void*>(this), type,
                            name(), XMLString());
}

// Every copy is free-standing: namespaces go through copyNamespace, while attributes and other
// nodes are copied with no document. A copied document has _private cleared, so it does not point
// at the original's cache.
xmlNodePtr DXXMLNode::XMLNodeCopy() const {
    if (!xmlNode_) return nullptr;
    switch (xmlNode_->type) {
    case XML_NAMESPACE_DECL: return reinterpret_cast<xmlNodePtr>(copyNamespace(asNamespace(xmlNode_)));
    case XML_ATTRIBUTE_NODE:
        return reinterpret_cast<xmlNodePtr>(xmlCopyProp(nullptr, reinterpret_cast<xmlAttrPtr>(xmlNode_)));
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: {
        xmlDocPtr copy = xmlCopyDoc(reinterpret_cast<xmlDocPtr>(xmlNode_), 1);
        if (copy) copy->_private = nullptr;
        return reinterpret_cast<xmlNodePtr>(copy);
    }
    default: return xmlDocCopyNode(xmlNode_, nullptr, 1);
    }
}

// The copy owns its node through a keeper of its own.
std::shared_ptr<DXXMLNode> DXXMLNode::copy() const { return nodeConsumingXMLNode(XMLNodeCopy()); }

// Beyond identity the comparison is shallow: same kind, name and child count. Nodes with different
// text or attributes still compare equal.
bool DXXMLNode::isEqual(const std::shared_ptr<DXXMLNode>& other) const {
    if (!other) return false;
    if (other.get() == this || (xmlNode_ && other->xmlNode_ == xmlNode_)) return true;
    return other->kind() == kind() && other->name() == name() && other->childCount() == childCount();
}

bool DXXMLNode::shouldFreeXMLNode() const { return shouldFreeXMLNode_; }

void DXXMLNode::setShouldFreeXMLNode(bool free) {
    if (free == shouldFreeXMLNode_ || !xmlNode_) return;
    // A node inside a tree is freed with the tree: taking it over would free it twice.
    if (free && !isNamespace(xmlNode_) && xmlNode_->parent) return;
    shouldFreeXMLNode_ = free;
    // Taking ownership gives the node a keeper of its own, while the previous keeper keeps its own
    // root.
    if (free) {
        keeper_ = std::make_shared<TreeKeeper>(xmlNode_);
    } else if (keeper_ && keeper_->root == xmlNode_) {
        keeper_->root = nullptr;   // the caller frees it now
    }
}

// ====================================================================== DXXMLElement

bool DXXMLElement::initWithXMLString(const std::string& text, std::shared_ptr<NSError>* error) {
    // Parses into a throwaway document, then keeps a deep copy of the root with no document, so
    // the element owns a free-standing tree. Anything outside the root, such as comments or the
    // declaration, is dropped.
    xmlDocPtr doc = parseBytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    xmlNodePtr root = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (!root) {
        if (doc) xmlFreeDoc(doc);
        setError(error, makeError(-1, std::nullopt));
        return false;
    }
    xmlNodePtr copy = xmlDocCopyNode(root, nullptr, 1);
    xmlFreeDoc(doc);
    if (!copy) {
        setError(error, makeError(-1, std::nullopt));
        return false;
    }
    xmlNode_ = copy;
    shouldFreeXMLNode_ = true;
    keeper_ = std::make_shared<TreeKeeper>(copy);
    dropCaches();
    setError(error, nullptr);
    return true;
}

// The predefined "xml" prefix is left out. Declarations are wrapped in place, not copied, and no
// declarations gives nullopt.
std::optional<DXXMLNodes> DXXMLElement::namespaces() const {
    if (!xmlNode_) return std::nullopt;
    DXXMLNodes list;
    for (xmlNsPtr ns = xmlNode_->nsDef; ns; ns = ns->next)
        if (!ns->prefix || !xmlStrEqual(ns->prefix, toXML("xml")))
            list.push_back(wrap(reinterpret_cast<xmlNodePtr>(ns), keeper_, false));
    if (list.empty()) return std::nullopt;
    return list;
}

// The new list is built from copies, so the given namespace wrappers stay independent of this
// element.
void DXXMLElement::setNamespaces(const std::optional<DXXMLNodes>& namespaces) {
    if (!xmlNode_) return;
    xmlNsPtr old = xmlNode_->nsDef;
    xmlNode_->nsDef = nullptr;
    xmlNsPtr* tail = &xmlNode_->nsDef;
    if (namespaces)
        for (auto& n : *namespaces) {
            if (!n || !isNamespace(n->xmlNode_)) continue;
            xmlNsPtr copy = copyNamespace(asNamespace(n->xmlNode_));
            if (!copy) continue;
            *tail = copy;
            tail = &copy->next;
        }
    // Users of a replaced declaration take the new one of the same prefix, else the one in scope
    // above; the old declarations go to the keeper, so wrappers of them stay valid.
    for (xmlNsPtr ns = old; ns;) {
        xmlNsPtr next = ns->next;
        ns->next = nullptr;
        xmlNsPtr replacement = nullptr;
        for (xmlNsPtr n = xmlNode_->nsDef; n && !replacement; n = n->next)
            if (xmlStrEqual(n->prefix, ns->prefix)) replacement = n;
        if (!replacement && xmlNode_->parent && xmlNode_->parent->type == XML_ELEMENT_NODE)
            replacement = xmlSearchNs(xmlNode_->doc, xmlNode_->parent, ns->prefix);
        // When no replacement is found, the users are left with no namespace.
        repointNamespace(xmlNode_, ns, replacement);
        retireNamespace(ns);
        ns = next;
    }
    // Run afterwards so the new declarations resolve pending prefixed names and repeated ones are
    // dropped.
    fixNamespaces(xmlNode_, [this](xmlNsPtr ns) { retireNamespace(ns); });
    dropCaches();
}

void DXXMLElement::addNamespace(const std::shared_ptr<DXXMLNode>& ns) {
    if (!xmlNode_ || !ns || !isNamespace(ns->xmlNode_)) return;
    xmlNsPtr source = asNamespace(ns->xmlNode_);
    // xmlNewNs refuses a prefix the element already declares.
    if (!xmlNewNs(xmlNode_, source->href, source->prefix)) return;
    // Names below that were waiting for this prefix take the new declaration now.
    fixNamespaces(xmlNode_, [this](xmlNsPtr n) { retireNamespace(n); });
    dropCaches();
}

// Attributes are routed to addAttribute, while namespaces and documents are refused. The child is
// never moved: a deep copy in this element's document is added, so the caller's wrapper still
// points at its own node.
void DXXMLElement::addChild(const std::shared_ptr<DXXMLNode>& child) {
    if (!xmlNode_ || !child || !child->xmlNode_) return;
    if (child->kind() == DXXMLAttributeKind) {
        addAttribute(child);
        return;
    }
    if (isNamespace(child->xmlNode_) || child->kind() == DXXMLDocumentKind) return;
    xmlNodePtr copy = xmlDocCopyNode(child->xmlNode_, xmlNode_->doc, 1);
    if (!copy) return;
    // When linking fails, the copy was never in a tree and is freed at once.
    if (!xmlAddChild(xmlNode_, copy)) {
        xmlFreeNode(copy);
        return;
    }
    // xmlAddChild merges adjacent text nodes: the copy may be gone into its neighbour then.
    if (copy->parent == xmlNode_ && copy->type == XML_ELEMENT_NODE)
        fixNamespaces(copy, [this](xmlNsPtr n) { retireNamespace(n); });
    dropCaches();
}

void DXXMLElement::removeChild(const std::shared_ptr<DXXMLNode>& child) {
    if (!xmlNode_ || !child || !child->xmlNode_ || isNamespace(child->xmlNode_)) return;
    xmlNodePtr node = child->xmlNode_;
    // Only a direct child, matched by node identity, is removed; anything else is left as it is.
    if (node->parent != xmlNode_) return;
    xmlUnlinkNode(node);
    dropCaches();
    child->dropCaches();
    // The unlinked subtree is the wrapper's now; the tree's keeper frees it with the tree, so
    // every other wrapper of it stays valid as long as its own tree does.
    if (keeper_) {
        keeper_->retired.push_back(node);
        child->keeper_ = keeper_;
    } else {
        child->keeper_ = std::make_shared<TreeKeeper>(node);
    }
    child->shouldFreeXMLNode_ = true;
}

// A prefix bound in scope turns the search into a namespace-URI search. An unbound prefix falls
// back to comparing the full name literally, such as an ungrafted "p:x". Only direct children are
// searched.
std::optional<DXXMLNodes> DXXMLElement::elementsForName(const std::string& name) const {
    if (!xmlNode_) return std::nullopt;
    if (auto p = prefixForName(name)) {
        if (xmlNsPtr ns = xmlSearchNs(xmlNode_->doc, xmlNode_, toXML(*p)))
            return elementsForLocalName(localNameForName(name), fromXML(ns->href));
    }
    DXXMLNodes list;
    for (auto& c : children().value_or(DXXMLNodes{}))
        if (c->kind() == DXXMLElementKind && c->name() == std::optional<std::string>(name)) list.push_back(c);
    if (list.empty()) return std::nullopt;
    return list;
}

// Elements without a namespace match by their braced name: localName "a" with uri "urn:x" matches
// an element still named "{urn:x}:a".
std::optional<DXXMLNodes> DXXMLElement::elementsForLocalName(const std::string& localName, const std::string& uri) const {
    if (!xmlNode_) return std::nullopt;
    const std::string braced = "{" + uri + "}:" + localName;
    DXXMLNodes list;
    for (auto& c : children().value_or(DXXMLNodes{})) {
        if (c->kind() != DXXMLElementKind) continue;
        xmlNodePtr n = c->xmlNode_;
        bool match = n->ns ? (xmlStrEqual(n->ns->href, toXML(uri)) && fromXML(n->name) == localName)
                           : fromXML(n->name) == braced;
        if (match) list.push_back(c);
    }
    if (list.empty()) return std::nullopt;
    return list;
}

// Built once per wrapper like children(). No attributes gives nullopt.
std::optional<DXXMLNodes> DXXMLElement::attributes() const {
    if (!attributesCache_) {
        DXXMLNodes list;
        if (xmlNode_ && xmlNode_->type == XML_ELEMENT_NODE)
            for (xmlAttrPtr a = xmlNode_->properties; a; a = a->next)
                list.push_back(wrap(reinterpret_cast<xmlNodePtr>(a), keeper_, false));
        attributesCache_ = list.empty() ? std::nullopt : std::optional<DXXMLNodes>(std::move(list));
    }
    return *attributesCache_;
}

// An attribute with the same name and namespace already present blocks the add silently. The
// namespace is found by URI in scope or, when missing, declared here with the source's prefix. The
// value is copied, so the source attribute is left untouched.
void DXXMLElement::addAttribute(const std::shared_ptr<DXXMLNode>& attribute) {
    if (!xmlNode_ || !attribute || attribute->kind() != DXXMLAttributeKind) return;
    auto* source = reinterpret_cast<xmlAttrPtr>(attribute->xmlNode_);
    const xmlChar* href = source->ns ? source->ns->href : nullptr;
    if (xmlHasNsProp(xmlNode_, source->name, href)) return;
    xmlNsPtr ns = nullptr;
    if (source->ns) {
        ns = xmlSearchNsByHref(xmlNode_->doc, xmlNode_, href);
        if (!ns) ns = xmlNewNs(xmlNode_, href, source->ns->prefix);
    }
    xmlChar* value = xmlNodeGetContent(attribute->xmlNode_);
    xmlAttrPtr added = xmlNewNsProp(xmlNode_, ns, source->name, value);
    if (value) xmlFree(value);
    if (added) fixNamespaces(reinterpret_cast<xmlNodePtr>(added), [this](xmlNsPtr n) { retireNamespace(n); });
    dropCaches();
}

// Unnamespaced attributes are matched by exact name first, which also finds an unresolved "p:x";
// only then is a prefix resolved to a URI.
std::shared_ptr<DXXMLNode> DXXMLElement::attributeForName(const std::string& name) const {
    if (!xmlNode_) return nullptr;
    auto list = attributes().value_or(DXXMLNodes{});
    for (auto& a : list)
        if (!a->xmlNode_->ns && fromXML(a->xmlNode_->name) == name) return a;
    if (auto p = prefixForName(name))
        if (xmlNsPtr ns = xmlSearchNs(xmlNode_->doc, xmlNode_, toXML(*p)))
            return attributeForLocalName(localNameForName(name), fromXML(ns->href));
    return nullptr;
}

std::shared_ptr<DXXMLNode> DXXMLElement::attributeForLocalName(const std::string& localName, const std::string& uri) const {
    if (!xmlNode_) return nullptr;
    const std::string braced = "{" + uri + "}:" + localName;
    for (auto& a : attributes().value_or(DXXMLNodes{})) {
        xmlNodePtr n = a->xmlNode_;
        bool match = n->ns ? (xmlStrEqual(n->ns->href, toXML(uri)) && fromXML(n->name) == localName)
                           : fromXML(n->name) == braced;
        if (match) return a;
    }
    return nullptr;
}

// Gives an empty string, not nullopt, for a default namespace, whose prefix is null.
std::optional<std::string> DXXMLElement::resolvePrefixForNamespaceURI(const std::string& uri) const {
    if (!xmlNode_) return std::nullopt;
    xmlNsPtr ns = xmlSearchNsByHref(xmlNode_->doc, xmlNode_, toXML(uri));
    if (!ns) return std::nullopt;
    return fromXML(ns->prefix);
}

// ====================================================================== DXXMLDocument

DXXMLDocument::~DXXMLDocument() = default;

// Attaches a fresh cache and a keeper rooted at the document, so the document and its cache are
// freed with the last holder of that keeper.
bool DXXMLDocument::adopt(xmlDocPtr doc) {
    if (!doc) return false;
    attachCache(doc);
    xmlNode_ = reinterpret_cast<xmlNodePtr>(doc);
    shouldFreeXMLNode_ = true;
    keeper_ = std::make_shared<TreeKeeper>(xmlNode_);
    dropCaches();
    return true;
}

bool DXXMLDocument::initWithXMLString(const std::string& text, unsigned options, std::shared_ptr<NSError>* error) {
    // The text's bytes are parsed as given, with no conversion before parsing.
    return initWithData(std::vector<unsigned char>(text.begin(), text.end()), options, error);
}

// The options argument is not consulted: parsing always uses parseBytes's fixed options and the
// encoding the bytes declare.
bool DXXMLDocument::initWithData(const std::vector<unsigned char>& data, unsigned, std::shared_ptr<NSError>* error) {
    xmlDocPtr doc = parseBytes(data.data(), data.size());
    if (!doc) {
        setError(error, makeError(-1, std::nullopt));
        return false;
    }
    adopt(doc);
    setError(error, nullptr);
    return true;
}

// The element is copied into the new document, so the given element keeps its own tree.
bool DXXMLDocument::initWithRootElement(const std::shared_ptr<DXXMLElement>& element) {
    load();
    if (!element || !element->xmlNode_) return false;
    xmlDocPtr doc = xmlNewDoc(toXML("1.0"));
    if (!doc) return false;
    xmlNodePtr copy = xmlDocCopyNode(element->xmlNode_, doc, 1);
    if (!copy) {
        xmlFreeDoc(doc);
        return false;
    }
    xmlDocSetRootElement(doc, copy);
    return adopt(doc);
}

// Wrapped anew on each call with the document's keeper. Returns null when the document has no
// root.
std::shared_ptr<DXXMLElement> DXXMLDocument::rootElement() const {
    if (!xmlNode_) return nullptr;
    xmlNodePtr root = xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(xmlNode_));
    return std::static_pointer_cast<DXXMLElement>(wrap(root, keeper_, false));
}

std::vector<unsigned char> DXXMLDocument::XMLData() const {
    if (!xmlNode_) return {};
    xmlChar* mem = nullptr;
    int size = 0;
    auto* doc = reinterpret_cast<xmlDocPtr>(xmlNode_);
    xmlDocDumpMemory(doc, &mem, &size);
    // In an encoding such as UTF-7 the declaration itself is written in it, where no reader
    // recognises it, and the bytes would not read back: those documents are written in UTF-8.
    if (mem && size >= 4 && mem[0] != '<' && xmlDetectCharEncoding(mem, size) == XML_CHAR_ENCODING_NONE) {
        xmlFree(mem);
        mem = nullptr;
        size = 0;
        xmlDocDumpMemoryEnc(doc, &mem, &size, "UTF-8");
    }
    // When dumping failed and mem is null, size is not used and the vector is empty.
    std::vector<unsigned char> out(mem, mem + (mem && size > 0 ? size : 0));
    if (mem) xmlFree(mem);
    return out;
}

void DXXMLDocument::setVersion(const std::optional<std::string>& version) {
    if (!xmlNode_) return;
    auto* doc = reinterpret_cast<xmlDocPtr>(xmlNode_);
    if (doc->version) xmlFree(const_cast<xmlChar*>(doc->version));
    // nullopt removes the version instead of setting one.
    doc->version = version ? xmlStrdup(toXML(*version)) : nullptr;
}

void DXXMLDocument::setCharacterEncoding(const std::optional<std::string>& encoding) {
    if (!xmlNode_) return;
    auto* doc = reinterpret_cast<xmlDocPtr>(xmlNode_);
    if (doc->encoding) xmlFree(const_cast<xmlChar*>(doc->encoding));
    doc->encoding = encoding ? xmlStrdup(toXML(*encoding)) : nullptr;
}

std::string DXXMLDocument::description() const {
    return stringWithFormat("%@ %p", className(), static_cast<const void*>(this));
}
