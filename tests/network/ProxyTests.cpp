// System proxy settings, the per-URL proxy list, and proxy scripts in their sandbox.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "platform/network/PACScript.h"
#include "platform/network/ProxySettings.h"

namespace {

std::string describe(const std::optional<ValueArray>& list) {
    if (!list) return "<none>";
    std::string out;
    for (auto& v : *list) {
        const ValueDictionary& d = *v.asDictionary();
        std::string type = d.get(kCFProxyTypeKey)->stringValue();
        if (!out.empty()) out += "; ";
        if (type == kCFProxyTypeNone) out += "DIRECT";
        else if (type == kCFProxyTypeAutoConfigurationURL) out += "PAC " + d.get(kCFProxyAutoConfigurationURLKey)->stringValue();
        else
            out += (type == kCFProxyTypeSOCKS ? "SOCKS " : type == kCFProxyTypeHTTPS ? "HTTPS " : "HTTP ") +
                   d.get(kCFProxyHostNameKey)->stringValue() + ":" + d.get(kCFProxyPortNumberKey)->stringValue();
    }
    return out;
}

std::string proxiesFor(const std::string& url, const SystemProxySettings& s) {
    return describe(CFNetworkCopyProxiesForURL(*NSURL::URLWithString(url), s));
}

// The process environment is read when the settings are first asked for, not on every request,
// and read again once settings set by the caller are dropped.
TEST(ProxySettingsTest, TheEnvironmentIsReadOnceAndAgainWhenTheSetSettingsAreDropped) {
    setSystemProxySettings(std::nullopt);
    setenv("http_proxy", "first.example:3128", 1);
    EXPECT_EQ(CFNetworkCopySystemProxySettings().httpProxy, "first.example:3128");
    setenv("http_proxy", "second.example:3128", 1);
    EXPECT_EQ(CFNetworkCopySystemProxySettings().httpProxy, "first.example:3128");

    SystemProxySettings own;
    own.httpProxy = "own.example:8080";
    setSystemProxySettings(own);
    EXPECT_EQ(CFNetworkCopySystemProxySettings().httpProxy, "own.example:8080");
    setSystemProxySettings(std::nullopt);
    EXPECT_EQ(CFNetworkCopySystemProxySettings().httpProxy, "second.example:3128");

    unsetenv("http_proxy");
    setSystemProxySettings(std::nullopt);
    EXPECT_EQ(CFNetworkCopySystemProxySettings().httpProxy, std::nullopt);
}

TEST(ProxySettingsTest, EnvironmentInEitherCaseAndTheListForAURL) {
    std::map<std::string, std::string> env{{"HTTP_PROXY", "http://upper:1"}, {"http_proxy", "lower:3128"},
                                           {"HTTPS_PROXY", "secure.example:8443"}, {"NO_PROXY", ".internal, localhost:8080, 10.1.2.3"}};
    auto s = SystemProxySettings::fromEnvironment([&](const std::string& n) -> std::optional<std::string> {
        auto it = env.find(n);
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
    EXPECT_EQ(s.httpProxy, "lower:3128");
    EXPECT_EQ(s.httpsProxy, "secure.example:8443");

    struct Case { const char* url; const char* proxies; };
    const Case cases[] = {
        {"http://news.example/list", "HTTP lower:3128"},
        {"https://news.example/list", "HTTPS secure.example:8443"},
        {"http://a.internal/x", ""},                 // a domain in no_proxy
        {"http://internal/x", "HTTP lower:3128"},     // ".internal" is for names below it only
        {"http://localhost:8080/", ""},
        {"http://localhost:9090/", "HTTP lower:3128"},  // another port
        {"http://10.1.2.3/", ""},
        {"ftp://news.example/", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(proxiesFor(c.url, s), c.proxies) << c.url;

    SystemProxySettings bad;
    bad.httpProxy = "http://user:secret@proxy:8080";   // no credentials in a setting
    EXPECT_EQ(proxiesFor("http://x/", bad), "<none>");
    bad.httpProxy = "proxy:99999";
    EXPECT_EQ(proxiesFor("http://x/", bad), "<none>");
    bad.httpProxy = "socks5://127.0.0.1:1080";
    EXPECT_EQ(proxiesFor("http://x/", bad), "SOCKS 127.0.0.1:1080");
    SystemProxySettings pac;
    pac.pacURL = "file:///etc/proxy.pac";
    pac.httpProxy = "ignored:1";
    EXPECT_EQ(proxiesFor("http://x/", pac), "PAC file:///etc/proxy.pac");
    SystemProxySettings all;
    all.httpProxy = "p:1";
    all.noProxy = "*";
    EXPECT_EQ(proxiesFor("http://x/", all), "");
}

TEST(PACScriptTest, ResultsAreReadStrictly) {
    struct Case { const char* result; const char* proxies; };
    const Case cases[] = {
        {"PROXY 127.0.0.1:8080; DIRECT", "HTTP 127.0.0.1:8080; DIRECT"},
        {"SOCKS 127.0.0.1:1080; PROXY p.example:3128", "HTTP p.example:3128"},   // SOCKS skipped
        {"direct", "DIRECT"},
        {"PROXY a:1;", "HTTP a:1"},
        {"PROXY a", "<none>"},
        {"PROXY a:1 b:2", "<none>"},
        {"FTP a:1", "<none>"},
        {"DIRECT x", "<none>"},
        {"PROXY a:1\r\nX: y", "<none>"},
        {"", "<none>"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(parsePACResult(c.result)), c.proxies) << c.result;
}

std::string evaluate(const std::string& body, const PACLimits& limits = {}, std::string* why = nullptr) {
    return describe(CFNetworkCopyProxiesForAutoConfigurationScript(
        body, *NSURL::URLWithString("http://www.news.example:8080/a/b.html"), limits, why));
}

TEST(PACScriptTest, HelperFunctionsAnswerInTheSandbox) {
    struct Case { const char* expression; bool expected; };
    const Case cases[] = {
        {"shExpMatch(url, '*news.example*/a/*')", true},
        {"shExpMatch(host, 'www.news.exampl?')", true},
        {"shExpMatch('a.b', 'a?c')", false},
        {"dnsDomainIs(host, '.news.example')", true},
        {"dnsDomainIs(host, '.other.example')", false},
        {"isPlainHostName('intranet') && !isPlainHostName(host)", true},
        {"localHostOrDomainIs('www', 'www.news.example')", true},
        {"dnsDomainLevels(host) === 2", true},
        {"isInNet('10.1.2.3', '10.0.0.0', '255.0.0.0')", true},
        {"isInNet('11.1.2.3', '10.0.0.0', '255.0.0.0')", false},
        {"dnsResolve('www.news.example') === null && !isResolvable(host)", true},   // numeric only
        {"myIpAddress() === '127.0.0.1'", true},
        {"weekdayRange('SUN', 'SAT') && !weekdayRange('XYZ')", true},
        {"timeRange(0, 0, 0, 23, 59, 59) && dateRange(1, 31)", true},
        {"typeof Duktape === 'undefined' && typeof print === 'undefined'", true},
    };
    for (const auto& c : cases) {
        std::string script = std::string("function FindProxyForURL(url, host) { return (") + c.expression +
                             ") ? 'PROXY yes:1' : 'PROXY no:1'; }";
        std::string why;
        EXPECT_EQ(evaluate(script, {}, &why), c.expected ? "HTTP yes:1" : "HTTP no:1") << c.expression << " " << why;
    }
}

// Whatever the budget, an evaluation ends with an answer or a reason: a budget too small for the
// engine's own start, or a deadline that passes before the script runs, never ends the process.
TEST(PACScriptTest, TinyBudgetsEndWithAReason) {
    const std::string script = "function FindProxyForURL(u, h) { return 'DIRECT'; }";
    bool refused = false, answered = false;
    for (std::size_t cap = 4096; cap <= 512 * 1024; cap += 8192) {
        PACLimits limits;
        limits.memoryBytes = cap;
        std::string why;
        std::string answer = evaluate(script, limits, &why);
        EXPECT_TRUE(answer == "DIRECT" || (answer == "<none>" && !why.empty())) << cap << ": " << answer;
        (answer == "DIRECT" ? answered : refused) = true;
    }
    EXPECT_TRUE(refused && answered);
    resetTimedOutPACScripts();
    PACLimits instant;
    instant.seconds = 1e-9;
    std::string why;
    EXPECT_EQ(evaluate(script, instant, &why), "<none>");
    EXPECT_NE(why.find("past its deadline"), std::string::npos) << why;
    resetTimedOutPACScripts();
}

TEST(PACScriptTest, ScriptsThatLoopAllocateOrFailEndWithoutAnAnswer) {
    resetTimedOutPACScripts();
    struct Case { std::string script; double seconds; std::size_t memory; std::string why; };
    const std::size_t mib = 1024 * 1024;
    const Case cases[] = {
        {"function FindProxyForURL(u, h) { while (true) {} }", 0.3, 8 * mib, "past its deadline"},
        {"while (true) {}", 0.3, 8 * mib, "past its deadline"},
        // Allocating: the memory cap ends it. A string doubled at each step reaches the cap in
        // about twenty steps of native copying, however slowly the machine runs (building pieces
        // with the interpreter's own loops took seconds on a loaded sanitizer build).
        {"function FindProxyForURL(u, h) { var s = 'y'; while (true) s = s + s; }", 5, 1 * mib, "alloc failed"},
        {"function FindProxyForURL(u, h) { var a = []; while (true) a.push(new Array(1000).join('z') + a.length); }",
         0.3, 64 * mib, "past its deadline"},
        // Scripts that end by themselves get a deadline they cannot reach, however loaded the
        // machine: a sanitizer build on a busy machine took more than 0.3 s to start one.
        {"function FindProxyForURL(u, h) { return new Array(5000).join('x'); }", 20, 8 * mib, "larger than its limit"},
        {"function FindProxyForURL(u, h) { return 42; }", 20, 8 * mib, "did not answer a string"},
        {"function FindProxyForURL(u, h) { throw new Error('boom'); }", 20, 8 * mib, "boom"},
        {"this is not javascript", 20, 8 * mib, "SyntaxError"},
        {"var x = 1;", 20, 8 * mib, "no FindProxyForURL"},
        {"// " + std::string(1024 * 1024, 'x'), 20, 8 * mib, "larger than its limit"},
    };
    for (const auto& c : cases) {
        PACLimits limits;
        limits.seconds = c.seconds;
        limits.memoryBytes = c.memory;
        std::string why;
        // The reason shows what ended the script: a loop that ran past its deadline says so.
        EXPECT_EQ(evaluate(c.script, limits, &why), "<none>");
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    // A script that timed out is not run again: given a deadline no test waits for, it is
    // refused at once.
    PACLimits limits;
    limits.seconds = 3600;
    std::string why;
    evaluate("function FindProxyForURL(u, h) { while (true) {} }", limits, &why);
    EXPECT_NE(why.find("past its deadline before"), std::string::npos) << why;
}

}  // namespace
