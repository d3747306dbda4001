#pragma once
// Scripted faults: what a request matches and how its reply goes wrong.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/demoportal/Service.h"

namespace demoportal {

enum class FaultKind {
    None,
    Status,         // status CODE [BODY...]: any status with any body, in place of the answer
    Delay,          // delay SECONDS: the answer, late
    Silent,         // silent: no answer at all
    Trickle,        // trickle [SECONDS]: the answer a byte at a time (0.1 s apart by default)
    Cut,            // cut N: N bytes of the answer, then the connection closes
    NotJSON,        // notjson: an HTML page with status 200
    Empty,          // empty: an empty body with status 200
    NotUTF8,        // notutf8: a JSON object holding bytes that are not UTF-8
    Error,          // error [MESSAGE...]: {"error": {...}} in place of the result
    NoCharset,      // nocharset: the answer with "text/xml" and no charset
    GB2312,         // gb2312: the answer re-encoded in GB2312, saying so in the header and declaration
    Variant,        // variant NAME: the named variant of the document
    HTML,           // html STATUS: an HTML error page with that status
    PictureStatus,  // picturestatus STATUS: the picture's own bytes with that status
    Truncated,      // truncated [N]: the first N bytes (half by default) as a complete reply
};

// A parameter as a target or an expectation compares it: texts as they are, other values as JSON.
bool parameterIs(const Value& params, const std::string& key, const std::string& text);

struct Fault {
    // Target
    enum class By { Method, Path, Host, Picture } by = By::Method;
    std::string name;                                           // method, path, host or picture
    std::vector<std::pair<std::string, std::string>> params;    // narrowing parameters of a method
    // Kind
    FaultKind kind = FaultKind::None;
    std::string arg;
    int times = -1;                                             // -1: until cleared

    // From the words after "fault"; nullopt with the reason when they are not a fault.
    static std::optional<Fault> parse(const std::vector<std::string>& words, std::string* why);
    bool matches(const Request& request) const;
    // The kinds that answer in place of the service.
    bool replacesAnswer() const;
    Reply replacement(const Request& request) const;
    // Changes to the service's answer (content type, encoding, status, length).
    void transform(Reply& reply) const;
    double seconds() const;
    std::size_t count() const;
    std::string describe() const;        // "silent", "cut 10", ...
    std::string describeTarget() const;  // as it was given
};

class FaultList {
public:
    void add(Fault fault) { faults_.insert(faults_.begin(), std::move(fault)); }
    void clear() { faults_.clear(); }
    // The newest fault matching the request, counted as used.
    std::optional<Fault> take(const Request& request);

private:
    std::vector<Fault> faults_;
};

}  // namespace demoportal
