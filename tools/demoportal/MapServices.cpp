// The weather documents and the reverse-geocoding replies, as XML.
#include <cstdlib>

#include "tools/demoportal/Content.h"

namespace demoportal {

namespace {

constexpr const char* kXML = "text/xml; charset=utf-8";

// Looks up a whole XML document by key; an unknown key answers 404 with a small HTML page rather
// than XML.
Reply document(const std::map<std::string, std::string>& documents, const std::string& name) {
    auto it = documents.find(name);
    if (it == documents.end()) return Reply::text(404, "<html><body>404 Not Found</body></html>", "text/html; charset=utf-8");
    return Reply::text(200, it->second, kXML);
}

// Succeeds only when strtod consumes the whole text, so "39.9" passes but "39.9x" or an empty text
// fails; leading whitespace is still accepted by strtod.
bool readNumber(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return *end == '\0';
}

}  // namespace

// The routes keep a pointer to the content, so the Content must outlive the registered services.
void registerMapServices(Services& services, Content& content) {
    Content* c = &content;
    services.addRoute({"weather", "/wmaps/xml/*", [c](Request& r) {
                           // "/wmaps/xml/beijing.xml" leaves "beijing.xml", and the weather key
                           // becomes "beijing" unless a request variant names the document
                           // outright.
                           std::string name = r.path.substr(std::string("/wmaps/xml/").size());
                           // At least one character must precede ".xml", so a bare ".xml" or a
                           // name with another ending answers 404.
                           if (name.size() < 5 || name.compare(name.size() - 4, 4, ".xml") != 0)
                               return Reply::text(404, "<html><body>404 Not Found</body></html>", "text/html; charset=utf-8");
                           return document(c->weather, r.variant.empty() ? name.substr(0, name.size() - 4) : r.variant);
                       },
                       {}});
    services.addRoute({"geocode", "/maps/api/geocode/xml", [c](Request& r) {
                           // A variant bypasses the coordinates entirely, even when latlng is
                           // missing or malformed.
                           if (!r.variant.empty()) return document(c->geocode, r.variant);
                           std::string latlng = r.queryValue("latlng");
                           auto comma = latlng.find(',');
                           double lat = 0, lng = 0;
                           // "39.9,116.4" gives lat 39.9 and lng 116.4; "39.9" with no comma, or
                           // "39.9,abc", gets the INVALID_REQUEST reply with status 400.
                           if (comma == std::string::npos || !readNumber(latlng.substr(0, comma), lat) ||
                               !readNumber(latlng.substr(comma + 1), lng))
                               return Reply::text(400,
                                                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GeocodeResponse>"
                                                  "<status>INVALID_REQUEST</status></GeocodeResponse>",
                                                  kXML);
                           // The first box holding the point chooses the reply.
                           if (const ValueArray* boxes = c->boxes["boxes"].asArray())
                               for (const Value& b : *boxes)
                                   if (lat >= b["south"].doubleValue() && lat <= b["north"].doubleValue() &&
                                       lng >= b["west"].doubleValue() && lng <= b["east"].doubleValue()) {
                                       // Edges are inclusive, so a point on a shared border goes
                                       // to whichever box comes first in the list.
                                       Reply reply = document(c->geocode, b["reply"].stringValue());
                                       // The note records which box matched.
                                       reply.note = "box " + b["name"].stringValue();
                                       return reply;
                                   }
                           // With no matching box the "otherwise" reply is used; if that name is
                           // not among the geocode documents the answer is 404.
                           return document(c->geocode, c->boxes["otherwise"].stringValue());
                       },
                       {}});
}

}  // namespace demoportal
