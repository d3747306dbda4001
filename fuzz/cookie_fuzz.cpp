// Cookies: Set-Cookie lines from a response of a fuzzed address. Every accepted cookie rebuilds
// from its own properties, and matching and the request header never fail.
#include "platform/network/NSHTTPCookie.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider fdp(data, size);
    auto url = NSURL::URLWithString(fdp.ConsumeRandomLengthString(200));
    auto other = NSURL::URLWithString(fdp.ConsumeRandomLengthString(200));
    std::vector<std::string> lines;
    while (fdp.remaining_bytes() > 0 && lines.size() < 8) lines.push_back(fdp.ConsumeRandomLengthString(512));
    if (!url) return 0;
    auto cookies = NSHTTPCookie::cookiesWithSetCookieLines(lines, *url);
    for (const auto& cookie : cookies) {
        auto copy = NSHTTPCookie::cookieWithProperties(cookie->properties());
        FUZZ_CHECK(copy != nullptr, cookie->description());
        FUZZ_CHECK(copy->name() == cookie->name() && copy->value() == cookie->value() &&
                       copy->domain() == cookie->domain() && copy->path() == cookie->path() &&
                       copy->isSecure() == cookie->isSecure() && copy->expiresDate() == cookie->expiresDate(),
                   cookie->description() + "\n" + copy->description());
        // Each cookie goes into the request's Cookie line as "name=value; ": neither may break it up.
        FUZZ_CHECK(cookie->name().find_first_of(";=\r\n") == std::string::npos &&
                       cookie->value().find_first_of(";\r\n") == std::string::npos,
                   cookie->description());
        (void)cookie->matchesURL(*url);
        if (other) (void)cookie->matchesURL(*other);
    }
    auto header = NSHTTPCookie::requestHeaderFieldsWithCookies(cookies);
    if (const Value* line = header.get("Cookie")) {
        FUZZ_CHECK(line->stringValue().find_first_of("\r\n") == std::string::npos, line->stringValue());
    }
    return 0;
}
