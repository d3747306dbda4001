/*
 * Turns the words of a fault command into a Fault, decides which requests it hits, and produces or
 * alters the reply for those requests. parse reads the target as a path, a host, a picture or a
 * method (optionally narrowed by key=value pairs). It checks the argument count against kKinds,
 * then checks the argument for each kind. matches tests a Request against the target. Kinds listed
 * by replacesAnswer answer through replacement in place of the service, while transform edits the
 * service's own reply. FaultList::take hands out the newest matching fault and counts down its
 * uses.
 */
#include "tools/demoportal/Faults.h"

#include <iconv.h>

#include <cstdlib>

#include "tools/demoportal/DemoPortal.h"
#include "tools/fakeportal/FakePortal.h"

namespace demoportal {

namespace {

// Each kind's command word and how many words may follow it; parse rejects counts outside
// minArgs..maxArgs, and describe turns a kind back into its word through the same table.
struct KindName { const char* name; FaultKind kind; int minArgs; int maxArgs; };  // maxArgs -1: rest of line
constexpr KindName kKinds[] = {
    {"status", FaultKind::Status, 1, -1},      {"delay", FaultKind::Delay, 1, 1},
    {"silent", FaultKind::Silent, 0, 0},       {"trickle", FaultKind::Trickle, 0, 1},
    {"cut", FaultKind::Cut, 1, 1},             {"notjson", FaultKind::NotJSON, 0, 0},
    {"empty", FaultKind::Empty, 0, 0},         {"notutf8", FaultKind::NotUTF8, 0, 0},
    {"error", FaultKind::Error, 0, -1},        {"nocharset", FaultKind::NoCharset, 0, 0},
    {"gb2312", FaultKind::GB2312, 0, 0},       {"variant", FaultKind::Variant, 1, 1},
    {"html", FaultKind::HTML, 1, 1},           {"picturestatus", FaultKind::PictureStatus, 1, 1},
    {"truncated", FaultKind::Truncated, 0, 1},
};

// Accepts only text that strtod reads completely as a non-negative number; without allowFraction
// every character must also be a digit, so "1.5", "1e3" and "-0" fail while "007" passes.
bool isNumber(const std::string& text, bool allowFraction) {
    if (text.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (*end || v < 0) return false;
    return allowFraction || text.find_first_not_of("0123456789") == std::string::npos;
}

// Three characters, all digits, from 100 up: "200" and "503" pass, "099" and "1000" do not.
bool isStatus(const std::string& text) {
    return isNumber(text, false) && text.size() == 3 && std::atoi(text.c_str()) >= 100;
}

// Picks a header from the first byte of a status body: "{" or "[" as JSON, "<" as HTML, anything
// else, including an empty body, as plain text.
std::string contentTypeFor(const std::string& body) {
    if (!body.empty() && (body[0] == '{' || body[0] == '[')) return "application/json;charset=UTF-8";
    if (!body.empty() && body[0] == '<') return "text/html; charset=utf-8";
    return "text/plain; charset=utf-8";
}

// UTF-8 text in GB2312; characters GB2312 lacks become "?".
std::string toGB2312(const std::string& utf8) {
    // //TRANSLIT lets iconv substitute near forms; characters it still cannot convert make iconv
    // fail, and the loop below replaces them.
    iconv_t cd = iconv_open("GB2312//TRANSLIT", "UTF-8");
    // Without a converter the UTF-8 bytes come back unchanged.
    if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
    // The buffer is sized generously; if it still fills, iconv fails with no room left and the
    // loop stops with what fits.
    std::string out(utf8.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1)) {
            // Out of room: keep what has been written instead of spinning on the same error.
            if (outLeft == 0) break;
            // Skip one character that has no GB2312 form.
            *o++ = '?';
            --outLeft;
            // Steps past the lead byte; the loop below then skips its continuation bytes
            // (10xxxxxx), so a three-byte character becomes a single "?".
            ++in;
            --inLeft;
            while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80) ++in, --inLeft;
        }
    }
    iconv_close(cd);
    // Drops the unused tail of the buffer.
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

// A missing key, or params that are not a dictionary, never matches; a number parameter compares
// by its JSON text, so a target "count=3" matches the number 3.
bool parameterIs(const Value& params, const std::string& key, const std::string& text) {
    const ValueDictionary* d = params.asDictionary();
    const Value* v = d ? d->get(key) : nullptr;
    if (!v) return false;
    return (v->isString() ? *v->asString() : fakeportal::writeJSON(*v)) == text;
}

std::optional<Fault> Fault::parse(const std::vector<std::string>& words, std::string* why) {
    auto fail = [&](std::string reason) -> std::optional<Fault> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    // A copy, so a trailing times=N can be removed before the count checks.
    std::vector<std::string> w = words;
    Fault f;
    // Only the last word is read as times=; "times=0" or "times=x" fails. Example: "/feed cut 10
    // times=2" becomes cut 10, used twice.
    if (!w.empty() && w.back().rfind("times=", 0) == 0) {
        std::string n = w.back().substr(6);
        if (!isNumber(n, false) || std::atoi(n.c_str()) < 1) return fail("times=N needs a whole number of at least 1");
        f.times = std::atoi(n.c_str());
        w.pop_back();
    }
    // At least a target and a kind must remain once times= is removed.
    if (w.size() < 2) return fail("usage: fault TARGET KIND [ARG] [times=N]; kinds: " + DemoPortal::faultHelp());
    std::string target = w[0];
    // A leading "/" marks a path, "host:" and "picture:" their own targets; anything else is a
    // method name, optionally followed by ?key=value&key=value.
    if (target[0] == '/') {
        f.by = By::Path;
        f.name = target;
    } else if (target.rfind("host:", 0) == 0) {
        f.by = By::Host;
        f.name = target.substr(5);
    } else if (target.rfind("picture:", 0) == 0) {
        f.by = By::Picture;
        f.name = target.substr(8);
    } else {
        f.by = By::Method;
        auto q = target.find('?');
        f.name = target.substr(0, q);
        if (q != std::string::npos) {
            std::string rest = target.substr(q + 1);
            // Splits on "&"; every piece needs "=" after a non-empty key, so "a=1&b" and "a=1&=2"
            // fail while "a=" is kept with an empty value. A trailing "&" leaves an empty last
            // piece, which also fails.
            for (std::size_t start = 0; start <= rest.size();) {
                std::size_t amp = rest.find('&', start);
                std::string pair = rest.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
                auto eq = pair.find('=');
                if (eq == std::string::npos || eq == 0) return fail("\"" + pair + "\" in the target is not key=value");
                f.params.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
                if (amp == std::string::npos) break;
                start = amp + 1;
            }
        }
    }
    // Catches "host:", "picture:" or "?a=1" with nothing naming the target.
    if (f.name.empty()) return fail("the target \"" + target + "\" names nothing");

    const KindName* kind = nullptr;
    for (const auto& k : kKinds)
        if (w[1] == k.name) kind = &k;
    if (!kind) return fail("unknown fault kind \"" + w[1] + "\"; kinds: " + DemoPortal::faultHelp());
    f.kind = kind->kind;
    // Every word after the kind counts as an argument; a maxArgs of -1 allows any number.
    int args = static_cast<int>(w.size()) - 2;
    if (args < kind->minArgs || (kind->maxArgs >= 0 && args > kind->maxArgs))
        return fail("wrong number of arguments for \"" + w[1] + "\"; kinds: " + DemoPortal::faultHelp());
    // The arguments are joined with single spaces, so status and error keep a multi-word body or
    // message in arg.
    for (std::size_t i = 2; i < w.size(); ++i) f.arg += (i > 2 ? " " : "") + w[i];

    switch (f.kind) {
        case FaultKind::Status: {
            // Only the first word is checked; the rest of arg is the body that replacement sends.
            std::string code = w[2];
            if (!isStatus(code)) return fail("status needs a three-digit HTTP status, not \"" + code + "\"");
            break;
        }
        case FaultKind::HTML:
        case FaultKind::PictureStatus:
            if (!isStatus(f.arg)) return fail(w[1] + " needs a three-digit HTTP status, not \"" + f.arg + "\"");
            break;
        case FaultKind::Delay:
        case FaultKind::Trickle:
            // Fractions are allowed ("delay 0.5"); trickle may also go without an argument.
            if (!f.arg.empty() && !isNumber(f.arg, true)) return fail(w[1] + " needs seconds, not \"" + f.arg + "\"");
            break;
        case FaultKind::Cut:
        case FaultKind::Truncated:
            // Whole bytes only: "cut 1.5" fails.
            if (!f.arg.empty() && !isNumber(f.arg, false)) return fail(w[1] + " needs a byte count, not \"" + f.arg + "\"");
            break;
        case FaultKind::Variant:
            if (f.arg.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_") != std::string::npos)
                return fail("a variant name has only lower-case letters, digits, \"-\" and \"_\"");
            break;
        default: break;
    }
    return f;
}

bool Fault::matches(const Request& request) const {
    switch (by) {
        case By::Path: {
            bool prefix = name.back() == '*';
            return prefix ? request.path.rfind(name.substr(0, name.size() - 1), 0) == 0 : request.path == name;
        }
        case By::Host: return request.host == name;
        // Picture faults hit only requests that carry a picture; the name "*" hits all of them.
        case By::Picture: return !request.picture.empty() && (name == "*" || request.picture == name);
        case By::Method:
            if (request.method != name) return false;
            // Every narrowing parameter must match; a method target without parameters matches any
            // call of that method.
            for (const auto& [k, v] : params)
                if (!parameterIs(request.params, k, v)) return false;
            return true;
    }
    return false;
}

// Silent is listed here, but replacement has no case for it, so its reply is the default empty
// 200.
bool Fault::replacesAnswer() const {
    switch (kind) {
        case FaultKind::Status: case FaultKind::NotJSON: case FaultKind::Empty: case FaultKind::NotUTF8:
        case FaultKind::Error: case FaultKind::HTML: case FaultKind::Silent:
            return true;
        default: return false;
    }
}

Reply Fault::replacement(const Request& request) const {
    switch (kind) {
        case FaultKind::Status: {
            // arg is "CODE BODY...": atoi stops at the space, and the body is everything after the
            // first space. Example: "503 down" gives status 503 with body "down" as plain text.
            auto space = arg.find(' ');
            std::string body = space == std::string::npos ? "" : arg.substr(space + 1);
            return Reply::text(std::atoi(arg.c_str()), body, contentTypeFor(body));
        }
        case FaultKind::NotJSON:
            return Reply::text(200, "<html><head><title>服务维护中</title></head><body>服务维护中，请稍后再试</body></html>",
                               "text/html; charset=utf-8");
        case FaultKind::Empty: return Reply::text(200, "", "application/json;charset=UTF-8");
        case FaultKind::NotUTF8:
            // "上海" in GB2312 inside a JSON text.
            return Reply::text(200, "{\"result\":\"\xC9\xCF\xBA\xA3\"}", "application/json;charset=UTF-8");
        case FaultKind::Error: {
            std::string message = arg.empty() ? "服务器内部错误" : arg;
            // The JSON-RPC error shape, with the request's id echoed so the answer pairs with its
            // call.
            return Reply::json(Value::dictionary(
                {{"error", Value::dictionary({{"code", -32603}, {"message", message}})}, {"id", request.id}}));
        }
        case FaultKind::HTML: {
            int status = std::atoi(arg.c_str());
            // Only 404 gets its own title; every other status reads as, for example, "500 Service
            // Unavailable".
            std::string title = status == 404 ? "404 Not Found" : std::to_string(status) + " Service Unavailable";
            return Reply::text(status, "<html><head><title>" + title + "</title></head><body><h1>" + title +
                                           "</h1></body></html>",
                               "text/html; charset=utf-8");
        }
        default: return Reply::text(200, "");
    }
}

void Fault::transform(Reply& reply) const {
    switch (kind) {
        case FaultKind::NoCharset: {
            // Keeps the type up to the first ";", or all of it when there is none: "text/xml;
            // charset=utf-8" becomes "text/xml".
            auto semi = reply.contentType.find(';');
            reply.contentType = reply.contentType.substr(0, semi);
            break;
        }
        case FaultKind::GB2312: {
            std::string body = reply.body;
            // Rewrites the first occurrence of each spelling of an XML declaration's encoding
            // before converting, so the body names the charset it ends up in.
            for (const char* decl : {"encoding=\"utf-8\"", "encoding=\"UTF-8\""}) {
                auto at = body.find(decl);
                if (at != std::string::npos) body.replace(at, std::string(decl).size(), "encoding=\"gb2312\"");
            }
            reply.body = toGB2312(body);
            auto semi = reply.contentType.find(';');
            reply.contentType = reply.contentType.substr(0, semi) + "; charset=gb2312";
            break;
        }
        // Replaces only the status; the body and headers stay the service's.
        case FaultKind::PictureStatus: reply.status = std::atoi(arg.c_str()); break;
        case FaultKind::Truncated:
            // Without N the body keeps half its length, rounded down (9 bytes become 4); with N it
            // keeps at most N bytes, so "truncated 10" leaves a 4-byte body whole.
            reply.body.resize(arg.empty() ? reply.body.size() / 2 : std::min(reply.body.size(), count()));
            break;
        default: break;
    }
}

double Fault::seconds() const {
    // Trickle defaults to 0.1 s between bytes; any other kind without an argument waits 0 s.
    if (arg.empty()) return kind == FaultKind::Trickle ? 0.1 : 0;
    return std::strtod(arg.c_str(), nullptr);
}

// Reads arg as a whole number; an empty arg gives 0.
std::size_t Fault::count() const { return static_cast<std::size_t>(std::strtoull(arg.c_str(), nullptr, 10)); }

std::string Fault::describe() const {
    for (const auto& k : kKinds)
        if (k.kind == kind) return arg.empty() ? std::string(k.name) : std::string(k.name) + " " + arg;
    return {};
}

std::string Fault::describeTarget() const {
    switch (by) {
        case By::Path: return name;
        case By::Host: return "host:" + name;
        case By::Picture: return "picture:" + name;
        case By::Method: break;
    }
    std::string out = name;
    // Rebuilds the ?key=value&... suffix in the order parse read the pairs.
    for (std::size_t i = 0; i < params.size(); ++i) out += (i ? "&" : "?") + params[i].first + "=" + params[i].second;
    return out;
}

std::optional<Fault> FaultList::take(const Request& request) {
    // faults_ is kept newest first (add inserts at the front), so the first match is the newest.
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (!it->matches(request)) continue;
        Fault f = *it;
        // A times of -1 never counts down; otherwise the last use removes the fault. The copy is
        // made before the decrement, and the function returns right after erase, so the
        // invalidated iterator is never used.
        if (it->times > 0 && --it->times == 0) faults_.erase(it);
        return f;
    }
    return std::nullopt;
}

}  // namespace demoportal
