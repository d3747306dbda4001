#pragma once
// HTTP messages: a request (method, absolute URL, version, ordered headers with their case, body)
// that serialises itself for the wire, and a response that is filled incrementally from bytes
// as they arrive.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"

inline const std::string& kHTTPVersion1_0 = *new std::string("HTTP/1.0");
inline const std::string& kHTTPVersion1_1 = *new std::string("HTTP/1.1");

class HTTPMessage : public NSObject {
public:
    // A request for an http or https URL with a host; nullptr for any other URL, an empty or
    // malformed method, or a version other than 1.0 / 1.1.
    static std::shared_ptr<HTTPMessage> createRequest(const std::string& method, const std::shared_ptr<NSURL>& url,
                                                      const std::string& version);
    // An empty response waiting for bytes.
    static std::shared_ptr<HTTPMessage> createEmptyResponse();
    std::shared_ptr<HTTPMessage> copy() const;

    bool isRequest() const { return isRequest_; }
    const std::string& version() const { return version_; }

    // --- headers
    // Sets (replacing a header of the same name, any case) or, with nullopt, removes a header.
    // Names must be tokens; names and values must not hold CR or LF: false and nothing changes.
    bool setHeaderFieldValue(const std::string& name, const std::optional<std::string>& value);
    // Looked up in any case.
    std::optional<std::string> headerFieldValue(std::string_view name) const;
    // Requests: the headers as set. Responses: a dictionary with canonical names
    // ("content-length" -> "Content-Length", "ETAG" -> "Etag"), repeated headers joined by ", ".
    ValueDictionary allHeaderFields() const;
    // Response: every Set-Cookie line on its own.
    const std::vector<std::string>& setCookieLines() const { return setCookies_; }
    const std::vector<std::pair<std::string, std::string>>& headerList() const { return headers_; }

    // --- body
    const Bytes& body() const { return body_; }
    void setBody(Bytes body) { body_ = std::move(body); }

    // --- requests
    const std::string& requestMethod() const { return method_; }
    const std::shared_ptr<NSURL>& requestURL() const { return url_; }
    // The head for the wire: "METHOD target VERSION\r\n", the headers (Host first when absent,
    // from the URL), "\r\n". Origin form ("/path?query"), or the absolute URL through an HTTP proxy.
    std::string serializedHead(bool absoluteForm = false) const;

    // --- responses
    // Feeds bytes of the status line and headers. Returns the number of bytes consumed; the
    // rest belongs to the body. A 1xx response is skipped (the message starts again). Returns
    // nullopt when the bytes are not an HTTP response head.
    std::optional<std::size_t> appendBytes(std::string_view bytes);
    bool isHeaderComplete() const { return headerComplete_; }
    int responseStatusCode() const { return status_; }
    const std::string& responseStatusLine() const { return statusLine_; }

    // "content-TYPE" -> "Content-Type"; "etag" -> "Etag".
    static std::string canonicalHeaderName(std::string_view name);

private:
    bool parseHead(std::string_view head);

    bool isRequest_ = false;
    std::string method_;
    std::shared_ptr<NSURL> url_;
    std::string version_ = kHTTPVersion1_1;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::vector<std::string> setCookies_;
    Bytes body_;
    // response parsing
    std::string pending_;
    bool headerComplete_ = false;
    int status_ = 0;
    std::string statusLine_;
};
