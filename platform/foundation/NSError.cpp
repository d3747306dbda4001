/*
 * Builds errors whose text comes from a userInfo dictionary, and exceptions that record a
 * formatted call stack when they are constructed. NSExceptionCaptureCallStack reads backtrace
 * symbols, drops its own frames and those of the exception constructors, and formats each
 * remaining frame with describeFrame. A terminate handler, set once when the library loads and
 * again idempotently when a handler is registered, rethrows the pending exception, prints it to
 * stderr, passes it to the single registered handler and aborts. That handler slot is an atomic
 * shared by all threads.
 */
#include "platform/foundation/NSError.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/NSString.h"

// ---------------------------------------------------------------- NSError

std::shared_ptr<NSError> NSError::errorWithDomain(std::string domain, long code, Value userInfo) {
    return std::make_shared<NSError>(std::move(domain), code, std::move(userInfo));
}

NSError::NSError(std::string domain, long code, Value userInfo)
    : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

std::string NSError::localizedDescription() const {
    // A string value is returned as it is and any other non-null value as its description; only a
    // null one falls back to the generic sentence, e.g. domain "X" and code 4 give "... (X error
    // 4.)".
    const Value& d = userInfo_[NSLocalizedDescriptionKey];
    if (auto* s = d.asString()) return *s;
    if (!d.isNull()) return d.description();
    return "The operation couldn\u2019t be completed. (" + domain_ + " error " + std::to_string(code_) + ".)";
}

std::shared_ptr<NSError> NSError::underlyingError() const {
    return userInfo_[NSUnderlyingErrorKey].asObject<NSError>();
}

std::string NSError::description() const {
    std::string out = "Error Domain=" + domain_ + " Code=" + std::to_string(code_) + " \"" +
                      localizedDescription() + "\"";
    // The UserInfo part is added only for a non-empty dictionary, with its pairs in the
    // dictionary's iteration order, separated by ", ".
    if (auto* info = userInfo_.asDictionary(); info && !info->empty()) {
        out += " UserInfo={";
        bool first = true;
        for (const auto& [key, value] : *info) {
            if (!first) out += ", ";
            first = false;
            out += key + "=" + value.description();
        }
        out += "}";
    }
    return out;
}

// ---------------------------------------------------------------- NSException

namespace {

// "module(mangled+0x1f) [0xaddr]" -> "3   module   0xaddr demangled + 31"
std::string describeFrame(std::size_t index, const char* raw, void* address) {
    std::string line(raw ? raw : "");
    std::string module = line, symbol, offset;
    // Without '(' the whole line stays the module and no symbol or offset is found. For
    // "/lib/libfoo.so(_Z3barv+0x1f) [0x10]" the module becomes "libfoo.so" after the slash strip,
    // the symbol is "_Z3barv" and the offset is "0x1f".
    if (auto open = line.find('('); open != std::string::npos) {
        module = line.substr(0, open);
        auto close = line.find(')', open);
        std::string inner = line.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        auto plus = inner.find('+');
        symbol = inner.substr(0, plus);
        if (plus != std::string::npos) offset = inner.substr(plus + 1);
    }
    if (auto slash = module.rfind('/'); slash != std::string::npos) module.erase(0, slash + 1);
    if (!symbol.empty()) {
        int status = 0;
        // __cxa_demangle returns a malloc'd buffer; when it fails (status not 0, e.g. a plain C
        // name) the raw symbol is kept, and free on a null pointer does nothing.
        char* demangled = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
        if (status == 0 && demangled) symbol = demangled;
        std::free(demangled);
    }
    // Base 16 in strtoul accepts the "0x" prefix, so "0x1f" becomes 31.
    unsigned long off = offset.empty() ? 0 : std::strtoul(offset.c_str(), nullptr, 16);
    char addr[32];
    std::snprintf(addr, sizeof addr, "%p", address);
    std::string out = stringWithFormat("%-4zu%-35@ %@ ", index, module, addr);
    out += symbol.empty() ? "<unknown>" : symbol;
    // A frame without a symbol shows "<unknown>" and no offset.
    if (!symbol.empty()) out += " + " + std::to_string(off);
    return out;
}

}  // namespace

// The stack of the caller: frames of the capture itself and of the exception's constructors are left out.
// Not in an anonymous namespace: its exported name lets it find itself in the stack.
__attribute__((noinline)) std::vector<std::string> NSExceptionCaptureCallStack() {
    void* frames[128];
    int n = backtrace(frames, 128);
    char** symbols = backtrace_symbols(frames, n);
    // Start after the last of the first few frames that belong to the capture or the constructors
    // (an instrumented build may add frames of its own above them).
    int start = 0;
    // Only the first 10 frames are scanned, and start ends just past the last match.
    // "_ZN11NSExceptionC" is the mangled prefix of NSException constructors. If backtrace_symbols
    // failed, nothing is skipped.
    for (int i = 0; i < n && i < 10; ++i) {
        std::string raw = symbols && symbols[i] ? symbols[i] : "";
        if (raw.find("NSExceptionCaptureCallStack") != std::string::npos ||
            raw.find("_ZN11NSExceptionC") != std::string::npos)
            start = i + 1;
    }
    std::vector<std::string> out;
    // out.size() renumbers the kept frames from 0, so the first reported frame is index 0.
    for (int i = start; i < n; ++i)
        out.push_back(describeFrame(out.size(), symbols ? symbols[i] : nullptr, frames[i]));
    std::free(symbols);
    return out;
}

// The stack is taken inside the constructor, which is why constructor frames are filtered out
// above.
NSException::NSException(std::string name, std::string reason, Value userInfo)
    : name_(std::move(name)), reason_(std::move(reason)), userInfo_(std::move(userInfo)),
      callStack_(NSExceptionCaptureCallStack()) {}

void NSException::raise(std::string name, std::string reason, Value userInfo) {
    // The mangled name of raise does not match the constructor prefix, so raise's own frame stays
    // in the stack.
    throw NSException(std::move(name), std::move(reason), std::move(userInfo));
}

// ---------------------------------------------------------------- uncaught exceptions

namespace {

std::atomic<NSUncaughtExceptionHandler> gHandler{nullptr};

[[noreturn]] void terminateWithHandler() {
    // A second entry into terminate, from any thread, skips the report and aborts at once.
    static std::atomic<bool> entered{false};
    if (!entered.exchange(true)) {
        // terminate can run with no active exception (a direct std::terminate call), and then
        // nothing is reported.
        if (std::exception_ptr current = std::current_exception()) {
            auto report = [](const NSException& e) {
                std::fprintf(stderr, "*** Terminating app due to uncaught exception '%s', reason: '%s'\n",
                             e.name().c_str(), e.reason().c_str());
                std::fflush(stderr);
                if (auto handler = gHandler.load()) handler(e);
            };
            try {
                std::rethrow_exception(current);
            } catch (const NSException& e) {
                report(e);
            } catch (const std::exception& e) {
                // Other types are wrapped so the handler always gets an NSException; its stack is
                // the one captured here in the terminate handler, not at the throw.
                report(NSException("std::exception", e.what()));
            } catch (...) {
                report(NSException("std::exception", "unknown exception"));
            }
        }
    }
    std::abort();
}

void installTerminateHandler() {
    static std::once_flag once;
    // call_once sets the terminate handler only once, so one that other code sets later is not
    // replaced again.
    std::call_once(once, [] { std::set_terminate(terminateWithHandler); });
}

// Installed when the library is loaded into a program that uses exceptions from here.
const bool kInstalled = (installTerminateHandler(), true);

}  // namespace

void NSSetUncaughtExceptionHandler(NSUncaughtExceptionHandler handler) {
    (void)kInstalled;
    // This covers a handler set before this file's static initializer has run, e.g. from another
    // file's static initializer.
    installTerminateHandler();
    // The new handler replaces the old one, and terminateWithHandler reads it through the atomic
    // load.
    gHandler.store(handler);
}

// Null until a handler has been set.
NSUncaughtExceptionHandler NSGetUncaughtExceptionHandler() { return gHandler.load(); }
