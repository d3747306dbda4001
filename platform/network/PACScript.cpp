/*
 * Runs a proxy auto-config script in a fresh Duktape heap to find the proxies for one URL and
 * turns its answer into proxy dictionaries. Every heap allocation goes through the sandbox
 * functions, which keep a byte count and a deadline in one Sandbox shared with the engine's
 * timeout hook, so a script runs out of memory or time rather than running on. Helpers and script
 * are loaded and FindProxyForURL is called inside a single protected call, then the answer text is
 * parsed entry by entry. A script that passes its deadline is remembered by its SHA-256 digest and
 * refused outright until resetTimedOutPACScripts clears the list.
 */
#include "platform/network/PACScript.h"

#include <openssl/evp.h>

#include <chrono>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "duktape.h"
#include "platform/network/ProxySettings.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// The heap's own data: its deadline and its allocation budget.
struct Sandbox {
    // Set before the heap is made, so the time spent creating the heap already counts.
    SteadyClock::time_point deadline;
    // Sticky: once the allocator or the timeout hook sets it, it stays set, and the caller reads
    // it to record the script.
    bool timedOut = false;
    // Bytes the heap currently holds, headers excluded; cap is the most it may reach once armed.
    std::size_t used = 0;
    std::size_t cap = 0;
    // The engine cannot survive a failed allocation while it builds a heap's built-in objects,
    // so the budget and the deadline hold from the first step after that.
    bool armed = false;
};

// Every block carries its size in front, so the budget can be kept exactly.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// Past the deadline nothing more is given: time spent collecting garbage or inside one long
// native call is not seen by the instruction counter, but the next allocation ends the script.
bool pastDeadline(Sandbox* box) {
    if (!box->timedOut && SteadyClock::now() >= box->deadline) box->timedOut = true;
    return box->timedOut;
}

void* sandboxAlloc(void* udata, duk_size_t size) {
    auto* box = static_cast<Sandbox*>(udata);
    // Zero-byte requests get null and cost nothing from the budget.
    if (size == 0) return nullptr;
    // Testing size against cap first keeps used + size from wrapping. With cap 1000 and used 900,
    // a request for 200 is refused while one for 100 succeeds; before arming every request is
    // served.
    if (box->armed && (size > box->cap || box->used + size > box->cap || pastDeadline(box))) return nullptr;
    auto* raw = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!raw) return nullptr;
    // The size sits at the start of a header as wide as the strongest alignment, so the pointer
    // handed to the engine keeps malloc's alignment.
    std::memcpy(raw, &size, sizeof size);
    box->used += size;
    return raw + kHeader;
}

void sandboxFree(void* udata, void* ptr) {
    if (!ptr) return;
    auto* box = static_cast<Sandbox*>(udata);
    auto* raw = static_cast<unsigned char*>(ptr) - kHeader;
    std::size_t size;
    std::memcpy(&size, raw, sizeof size);
    // A free is never refused, even past the deadline, and gives back exactly what the header says
    // was counted.
    box->used -= size;
    std::free(raw);
}

void* sandboxRealloc(void* udata, void* ptr, duk_size_t size) {
    // The null-pointer and zero-size cases follow realloc's usual meaning by reusing the two
    // functions above.
    if (!ptr) return sandboxAlloc(udata, size);
    if (size == 0) {
        sandboxFree(udata, ptr);
        return nullptr;
    }
    auto* box = static_cast<Sandbox*>(udata);
    auto* raw = static_cast<unsigned char*>(ptr) - kHeader;
    std::size_t old;
    std::memcpy(&old, raw, sizeof old);
    // Only growth is checked, by its difference: with cap 1000 and used 900, growing a 100-byte
    // block to 300 adds 200 and is refused, while a shrink always passes, even after the deadline.
    if (box->armed && size > old && (size - old > box->cap || box->used + (size - old) > box->cap || pastDeadline(box)))
        return nullptr;
    auto* grown = static_cast<unsigned char*>(std::realloc(raw, size + kHeader));
    // When realloc fails the old block and its header are untouched and used is unchanged.
    if (!grown) return nullptr;
    std::memcpy(grown, &size, sizeof size);
    box->used = box->used - old + size;
    return grown + kHeader;
}

// Reached only for an error outside a protected call, which this file never makes.
void sandboxFatal(void*, const char* msg) {
    std::fprintf(stderr, "proxy script engine: fatal error: %s\n", msg ? msg : "(none)");
    std::abort();
}

// The helper functions a proxy script may call. Name look-ups answer numeric addresses only.
const char* kPrelude = R"JS(
var __DAYS = ['SUN','MON','TUE','WED','THU','FRI','SAT'];
var __MONTHS = ['JAN','FEB','MAR','APR','MAY','JUN','JUL','AUG','SEP','OCT','NOV','DEC'];
function dnsResolve(host) {
  host = String(host);
  var m = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(host);
  if (!m) return null;
  for (var i = 1; i <= 4; i++) if (+m[i] > 255) return null;
  return host;
}
function isResolvable(host) { return dnsResolve(host) !== null; }
function myIpAddress() { return '127.0.0.1'; }
function isPlainHostName(host) { return String(host).indexOf('.') < 0; }
function dnsDomainIs(host, domain) {
  host = String(host); domain = String(domain);
  return host.length >= domain.length && host.substring(host.length - domain.length) === domain;
}
function localHostOrDomainIs(host, hostdom) {
  host = String(host); hostdom = String(hostdom);
  return host === hostdom || (host.indexOf('.') < 0 && hostdom.lastIndexOf(host + '.', 0) === 0);
}
function dnsDomainLevels(host) { return String(host).split('.').length - 1; }
function shExpMatch(str, shexp) {
  var re = String(shexp).replace(/[.+^${}()|[\]\\\/]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.');
  return new RegExp('^' + re + '$').test(String(str));
}
function isInNet(host, pattern, mask) {
  var h = dnsResolve(host), p = dnsResolve(pattern), k = dnsResolve(mask);
  if (h === null || p === null || k === null) return false;
  function n(a) { var s = a.split('.'); return ((+s[0] << 24) >>> 0) + (+s[1] << 16) + (+s[2] << 8) + (+s[3]); }
  return ((n(h) & n(k)) >>> 0) === ((n(p) & n(k)) >>> 0);
}
function __args(list) {
  var a = Array.prototype.slice.call(list), gmt = a.length > 0 && a[a.length - 1] === 'GMT';
  if (gmt) a.pop();
  return { a: a, gmt: gmt, d: new Date() };
}
function weekdayRange() {
  var x = __args(arguments), t = x.gmt ? x.d.getUTCDay() : x.d.getDay();
  var s = __DAYS.indexOf(x.a[0]), e = x.a.length > 1 ? __DAYS.indexOf(x.a[1]) : s;
  if (s < 0 || e < 0) return false;
  return s <= e ? (t >= s && t <= e) : (t >= s || t <= e);
}
function timeRange() {
  var x = __args(arguments), a = x.a, d = x.d;
  var now = (x.gmt ? d.getUTCHours() : d.getHours()) * 3600 + (x.gmt ? d.getUTCMinutes() : d.getMinutes()) * 60 +
            (x.gmt ? d.getUTCSeconds() : d.getSeconds());
  var s, e;
  if (a.length === 1) { s = a[0] * 3600; e = s + 3599; }
  else if (a.length === 2) { s = a[0] * 3600; e = a[1] === a[0] ? s + 3599 : a[1] * 3600 - 1; }
  else if (a.length === 4) { s = a[0] * 3600 + a[1] * 60; e = a[2] * 3600 + a[3] * 60 - 1; }
  else if (a.length === 6) { s = a[0] * 3600 + a[1] * 60 + a[2]; e = a[3] * 3600 + a[4] * 60 + a[5]; }
  else return false;
  return s <= e ? (now >= s && now <= e) : (now >= s || now <= e);
}
function dateRange() {
  var x = __args(arguments), a = x.a, d = x.d;
  var now = { d: x.gmt ? d.getUTCDate() : d.getDate(), m: x.gmt ? d.getUTCMonth() : d.getMonth(),
              y: x.gmt ? d.getUTCFullYear() : d.getFullYear() };
  function parts(list) {
    var p = {};
    for (var i = 0; i < list.length; i++) {
      var v = list[i];
      if (typeof v === 'string') { var k = __MONTHS.indexOf(v); if (k < 0) return null; p.m = k; }
      else if (v > 31) p.y = v; else p.d = v;
    }
    return p;
  }
  function val(p, ref) {
    return (p.y !== undefined ? ref.y : 0) * 10000 + (p.m !== undefined ? ref.m : 0) * 100 + (p.d !== undefined ? ref.d : 0);
  }
  if (a.length === 1) {
    var p = parts(a);
    return !!p && (p.d === undefined || p.d === now.d) && (p.m === undefined || p.m === now.m) &&
           (p.y === undefined || p.y === now.y);
  }
  if (a.length < 2 || a.length > 6 || a.length % 2) return false;
  var s = parts(a.slice(0, a.length / 2)), e = parts(a.slice(a.length / 2));
  if (!s || !e) return false;
  var n = val(s, now), sv = val(s, s), ev = val(e, e);
  return sv <= ev ? (n >= sv && n <= ev) : (n >= sv || n <= ev);
}
)JS";

std::string sha256(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The digest only keys the timed-out set, so its raw bytes are kept without encoding.
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<char*>(digest), length);
}

std::mutex& timedOutLock() {
    static std::mutex m;
    return m;
}
std::set<std::string>& timedOutScripts() {
    // Made with new and never destroyed, so it outlives other static objects; every access holds
    // timedOutLock.
    static std::set<std::string>& s = *new std::set<std::string>;
    return s;
}

std::string trimScriptText(std::string_view s) {
    auto b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
    // All-whitespace input gives an empty string; "  PROXY a:1 " becomes "PROXY a:1".
    return b == std::string_view::npos ? "" : std::string(s.substr(b, e - b + 1));
}

// The error on the top of the stack as text.
std::string stackError(duk_context* ctx) {
    // The safe conversion does not throw, so it can be used right after a failed call.
    const char* text = duk_safe_to_string(ctx, -1);
    return text ? text : "unknown error";
}


// One evaluation's input and outcome, filled inside the protected call.
struct Evaluation {
    // Borrowed: the caller keeps the script alive for the whole protected call.
    const std::string* script;
    std::string text, host;
    std::string why;       // why there is no answer
    std::string answer;
    // Set only after FindProxyForURL returned a string; otherwise why holds the outcome.
    bool answered;
};

// Loads the helpers and the script and calls FindProxyForURL(text, host).
duk_ret_t evaluateScript(duk_context* ctx, void* udata) {
    auto* run = static_cast<Evaluation*>(udata);
    // Nothing of the engine's own reaches the script.
    duk_push_global_object(ctx);
    // Deleted before the prelude runs, so neither helpers nor script can reach the engine's own
    // object or these three functions.
    for (const char* name : {"Duktape", "print", "alert", "require"}) duk_del_prop_string(ctx, -1, name);
    duk_pop(ctx);
    if (duk_peval_string(ctx, kPrelude) != 0) {
        run->why = "helpers: " + stackError(ctx);
        return 0;
    }
    // Each successful eval leaves its result on the stack; popping it keeps the stack at the depth
    // the next step expects.
    duk_pop(ctx);
    if (duk_peval_lstring(ctx, run->script->data(), run->script->size()) != 0) {
        run->why = stackError(ctx);
        return 0;
    }
    duk_pop(ctx);
    duk_get_global_string(ctx, "FindProxyForURL");
    if (!duk_is_function(ctx, -1)) {
        run->why = "the script has no FindProxyForURL function";
        return 0;
    }
    // URL first and host second, matching FindProxyForURL(url, host).
    duk_push_lstring(ctx, run->text.data(), run->text.size());
    duk_push_lstring(ctx, run->host.data(), run->host.size());
    // A throw from the script, including the engine's error when the timeout hook fires, is caught
    // here and kept as the reason.
    if (duk_pcall(ctx, 2) != 0) {
        run->why = stackError(ctx);
    } else if (!duk_is_string(ctx, -1)) {
        run->why = "FindProxyForURL did not answer a string";
    } else {
        duk_size_t length = 0;
        const char* answer = duk_get_lstring(ctx, -1, &length);
        run->answer.assign(answer, length);
        run->answered = true;
    }
    return 0;
}
}  // namespace

// Called by the engine every few thousand instructions with the heap's own data.
extern "C" duk_bool_t lanyu_pac_timeout_check(void* udata) {
    auto* box = static_cast<Sandbox*>(udata);
    // A heap without a Sandbox is never stopped.
    if (!box) return 0;
    // Once the deadline has passed, every later check answers 1 at once without reading the clock
    // again.
    if (box->timedOut || SteadyClock::now() >= box->deadline) {
        box->timedOut = true;
        return 1;
    }
    return 0;
}

std::optional<ValueArray> parsePACResult(std::string_view result) {
    ValueArray list;
    std::size_t start = 0;
    bool any = false;
    // Using <= and moving start past the end after the last piece makes the text after the final
    // semicolon be read exactly once; an empty result is read as one empty entry.
    while (start <= result.size()) {
        auto semi = result.find(';', start);
        std::string entry = trimScriptText(result.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
        start = semi == std::string_view::npos ? result.size() + 1 : semi + 1;
        if (entry.empty()) continue;   // "PROXY a:1; " ends in an empty entry
        any = true;
        auto space = entry.find_first_of(" \t");
        std::string keyword = entry.substr(0, space);
        for (auto& c : keyword) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (keyword == "DIRECT") {
            // DIRECT must stand alone; "DIRECT x" fails the whole answer.
            if (space != std::string::npos) return std::nullopt;
            list.push_back(Value(ValueDictionary{{kCFProxyTypeKey, Value(kCFProxyTypeNone)}}));
            continue;
        }
        if (space == std::string::npos) return std::nullopt;
        std::string target = trimScriptText(entry.substr(space));
        // The target must be one host:port word; "PROXY a" or "PROXY a:1/x" rejects the whole
        // answer.
        if (target.find_first_of(" \t/") != std::string::npos || target.find(':') == std::string::npos)
            return std::nullopt;
        auto proxy = proxyEntryFromSetting(target, kCFProxyTypeHTTP);
        if (!proxy) return std::nullopt;
        if (keyword == "PROXY" || keyword == "HTTP") list.push_back(Value(std::move(*proxy)));
        else if (keyword != "SOCKS" && keyword != "SOCKS4" && keyword != "SOCKS5" && keyword != "HTTPS")
            return std::nullopt;
        // SOCKS and HTTPS entries are read but skipped: the streams cannot use them.
    }
    // An answer of only separators or whitespace is malformed, but one whose entries are all
    // skipped kinds, such as "SOCKS s:1080", gives an empty list.
    if (!any) return std::nullopt;
    return list;
}

void resetTimedOutPACScripts() {
    std::lock_guard<std::mutex> l(timedOutLock());
    timedOutScripts().clear();
}

std::optional<ValueArray> CFNetworkCopyProxiesForAutoConfigurationScript(const std::string& script, const NSURL& url,
                                                                         const PACLimits& limits, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<ValueArray> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    // The size is checked before any hashing or heap building.
    if (script.size() > limits.maxScriptBytes) return fail("the script is larger than its limit");
    std::string hash = sha256(script);
    {
        std::lock_guard<std::mutex> l(timedOutLock());
        // A refused script never reaches the engine, so a slow script does not cost its full
        // deadline on every request.
        if (timedOutScripts().count(hash)) return fail("the script ran past its deadline before");
    }

    Sandbox box;
    box.cap = limits.memoryBytes;
    box.deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                            std::chrono::duration<double>(limits.seconds));
    duk_context* ctx = duk_create_heap(sandboxAlloc, sandboxRealloc, sandboxFree, &box, sandboxFatal);
    if (!ctx) return fail("no heap for the script");
    // Destroys the heap on every return below; box is declared earlier, so it outlives the
    // teardown, which still frees through the sandbox functions.
    struct HeapGuard {
        duk_context* ctx;
        ~HeapGuard() { duk_destroy_heap(ctx); }
    } guard{ctx};
    // Arming only now leaves heap creation unlimited; from here on every allocation counts against
    // cap and the deadline.
    box.armed = true;

    // Every step runs inside one protected call: a script may leave the heap full or its time
    // spent, and then even pushing the address fails; outside protection that is fatal.
    Evaluation run{&script, url.absoluteString(), url.host().value_or(""), {}, {}, false};
    // The protected call itself needs room on the value stack; asking for it cannot throw.
    if (!duk_check_stack(ctx, 16)) return fail("the script's memory limit leaves no room to run it");
    // If the protected call itself fails, its error value is on top of the stack and becomes the
    // reason.
    if (duk_safe_call(ctx, evaluateScript, &run, 0, 1) != DUK_EXEC_SUCCESS) run.why = stackError(ctx);

    std::optional<ValueArray> result;
    std::string why = std::move(run.why);
    if (run.answered) {
        // An oversized answer is refused before it is parsed.
        if (run.answer.size() > limits.maxResultBytes) why = "the answer is larger than its limit";
        else if (!(result = parsePACResult(run.answer))) why = "the answer is malformed";
    }
    // The digest is recorded even when an answer was parsed, so the next call with this script is
    // refused.
    if (box.timedOut) {
        std::lock_guard<std::mutex> l(timedOutLock());
        timedOutScripts().insert(hash);
        // Whatever error the engine made of it, the deadline is the cause.
        if (!result) why = "the script ran past its deadline";
    }
    // error is written only on failure and may be null.
    if (!result) return fail(why);
    return result;
}
