// The analytics service (log, online configuration and update check) on a primary and a
// fallback listener of its own, and the application store over https.
#include <openssl/evp.h>
#include <zlib.h>

#include <cctype>
#include <optional>

#include "tools/demoportal/Content.h"
#include "tools/fakeportal/FakePortal.h"

namespace demoportal {

namespace {


// Hashes text with MD5 and writes each digest byte as two uppercase hex digits, high nibble first,
// so byte 0x3F becomes "3F" and the 16-byte MD5 digest gives 32 characters.
std::string md5Upper(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// A zlib stream inflated with windowBits 15; nullopt when it is not one.
std::optional<std::string> inflateZlib(const std::string& data) {
    // Only a first byte of 0x78 is accepted, the header byte of a zlib stream with windowBits 15,
    // and anything under two bytes cannot hold the two-byte header.
    if (data.size() < 2 || static_cast<unsigned char>(data[0]) != 0x78) return std::nullopt;
    z_stream z{};
    // windowBits 15 makes inflate expect the zlib wrapper, so raw deflate or gzip data fails here
    // or in the loop.
    if (inflateInit2(&z, 15) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buf[65536];
    int rc;
    // Each pass refills the 64 KB buffer from its start and appends only what was produced;
    // truncated input makes inflate report an error instead of Z_STREAM_END, which returns nullopt
    // rather than looping.
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&z);
            return std::nullopt;
        }
        out.append(buf, sizeof buf - z.avail_out);
        if (out.size() > 64 * 1024 * 1024) {   // refused beyond 64 MB inflated
            inflateEnd(&z);
            return std::nullopt;
        }
    } while (rc != Z_STREAM_END);
    inflateEnd(&z);
    return out;
}

// "content=<percent-encoded JSON>" read as a JSON object; null when it is not one.
Value formDocument(const std::string& form) {
    const std::string prefix = "content=";
    // The prefix must open the string; a shorter or empty form fails the compare and yields a null
    // Value.
    if (form.compare(0, prefix.size(), prefix) != 0) return Value();
    // The remainder is decoded as a whole before parsing, so "content=%7B%7D" becomes "{}", an
    // empty dictionary that passes.
    std::string json = percentDecode(form.substr(prefix.size()));
    auto v = fakeportal::parseJSON(json);
    return v && v->isDictionary() ? *v : Value();
}

// Why an upload is refused ("" when it is sound); `document` receives the decoded document.
std::string checkUpload(const Request& r, Value& document) {
    // Checks run in order and only the first failure is reported.
    if (r.httpMethod != "POST") return "POST the log";
    if (r.headerValue("Content-Type") != "application/x-www-form-urlencoded") return "Content-Type must be a form";
    std::string encoding = r.headerValue("Content-encoding");
    // Lowercased so that "Deflate" or "DEFLATE" also pass.
    for (auto& c : encoding) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (encoding != "deflate") return "Content-encoding must be deflate";
    // The listener's library inflates a deflate body itself; a body that still is a zlib stream
    // (0x78 0x9C, the default level) is inflated here.
    std::optional<std::string> form = r.body;
    // A body not starting with 0x78 is taken as already inflated form text.
    if (r.body.size() >= 2 && static_cast<unsigned char>(r.body[0]) == 0x78) {
        if (static_cast<unsigned char>(r.body[1]) != 0x9C) return "the body is not a default-level zlib stream";
        form = inflateZlib(r.body);
        if (!form) return "the body does not inflate";
    }
    // A form that is not a dictionary leaves document null, so the header and body test below
    // refuses it.
    document = formDocument(*form);
    if (!document["header"].isDictionary() || !document["body"].isDictionary()) return "the document needs header and body";
    // "iOS/<sdk version> <name>/<version> <model>/<system> <MD5 of the key>"
    std::string sdk = r.headerValue("X-Zazer-Sdk");
    const Value& h = document["header"];
    // With sdk_version "1.2", device_model "X" and os_version "9", the header must start "iOS/1.2
    // " and end " X/9 " plus 32 hex digits of the appkey hash; the name/version middle is never
    // checked.
    std::string expectedStart = "iOS/" + h["sdk_version"].stringValue() + " ";
    std::string expectedEnd = " " + h["device_model"].stringValue() + "/" + h["os_version"].stringValue() + " " +
                              md5Upper(h["appkey"].stringValue());
    // rfind at position 0 tests only a prefix, and the size test keeps the suffix offset from
    // going below zero.
    if (sdk.rfind(expectedStart, 0) != 0 || sdk.size() < expectedEnd.size() ||
        sdk.compare(sdk.size() - expectedEnd.size(), expectedEnd.size(), expectedEnd) != 0)
        return "X-Zazer-Sdk does not match the document";
    return "";
}

// A named variant wins only when its entry is a dictionary; an empty or unknown variant falls back
// to the base entry.
Value chosen(const Value& all, const char* base, const char* variants, const std::string& variant) {
    if (!variant.empty() && all[variants][variant].isDictionary()) return all[variants][variant];
    return all[base];
}

}  // namespace

void registerAnalyticsServices(Services& services, Content& content) {
    // The third argument is true only for the store listener.
    services.addListener("analytics", "127.0.0.5", false, {"analyticsConfig", "analyticsUpdate"});
    services.addListener("analyticsFallback", "127.0.0.6", false, {"analyticsConfigFallback", "analyticsUpdateFallback"});
    services.addListener("store", "127.0.0.1", true);
    // The update route keeps this pointer, and every handler keeps content by reference, so both
    // must outlive the routes.
    Services* portal = &services;
    // Every route is added once per host, so the primary and fallback listeners answer alike.
    for (const char* host : {"analytics", "analyticsFallback"}) {
        services.addRoute({host, "/app_logs",
                           [](Request& r) {
                               // The identify step below decoded a sound upload already.
                               Value document = r.params;
                               if (!document["body"].isDictionary()) {
                                   std::string refused = checkUpload(r, document);
                                   if (!refused.empty()) return Reply::text(400, refused + "\n");
                               }
                               Reply reply = Reply::text(200, "{\"success\": \"ok\"}", "application/json");
                               // The note counts body.event entries, or 0 when that field is not
                               // an array.
                               reply.note = "events " + std::to_string(document["body"]["event"].asArray()
                                                                           ? document["body"]["event"].asArray()->size()
                                                                           : 0);
                               return reply;
                           },
                           // The record keeps the decoded document.
                           [](Request& r) {
                               Value document;
                               // A refused upload leaves params as it was.
                               if (checkUpload(r, document).empty()) r.params = document;
                           }});
        services.addRoute({host, "/check_config_update",
                           [&content](Request& r) {
                               // The notjson variant answers before the body is checked, so it
                               // needs no valid form.
                               if (r.variant == "notjson") return Reply::text(200, "<html>not json</html>", "text/html");
                               if (formDocument(r.body).isNull()) return Reply::text(400, "content= with a JSON document\n");
                               return Reply::json(chosen(content.analytics, "config", "configVariants", r.variant));
                           },
                           [](Request& r) { r.params = formDocument(r.body); }});
        services.addRoute({host, "/api/check_app_update",
                           [&content, portal](Request& r) {
                               if (formDocument(r.body).isNull()) return Reply::text(400, "content= with a JSON document\n");
                               std::string body = fakeportal::writeJSON(
                                   chosen(content.analytics, "update", "updateVariants", r.variant));
                               // The reply is serialized first so the store marks are replaced in
                               // the JSON text.
                               std::string store = portal->listenerURL("store");
                               std::string plain = store;
                               if (plain.rfind("https://", 0) == 0) plain = "http://" + plain.substr(8);
                               for (auto [mark, url] : {std::pair<std::string, std::string>{"{{STORE}}", store},
                                                        {"{{STORE_HTTP}}", plain}}) {
                                   // Each search restarts from the start of the body; "{{STORE}}"
                                   // cannot match inside "{{STORE_HTTP}}" because an underscore,
                                   // not "}}", follows STORE there.
                                   for (auto at = body.find(mark); at != std::string::npos; at = body.find(mark))
                                       body.replace(at, mark.size(), url);
                               }
                               return Reply::text(200, body, "application/json");
                           },
                           [](Request& r) { r.params = formDocument(r.body); }});
    }
    // The store page serves the string content.analytics["store"] as HTML, and unlike the routes
    // above it is given no identify step.
    services.addRoute({"store", "/app/lanyu", [&content](Request&) {
                           return Reply::text(200, content.analytics["store"].stringValue(), "text/html; charset=utf-8");
                       }});
}

}  // namespace demoportal
