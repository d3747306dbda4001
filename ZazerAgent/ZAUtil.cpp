/*
 * Gathers device and application facts from the platform layer and provides the text helpers that
 * the records, the uploader and the facade use. Most members forward a single call. The ones with
 * logic are the MD5 hex digest, the per-second cache of date and time texts guarded by a mutex,
 * UTF-8-safe byte cutting, zlib compression into a buffer that can carry a prefix, and the session
 * id built from the current whole second and the app key. The JSON members pass straight through
 * to the codec.
 */
#include "ZazerAgent/ZAUtil.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <mutex>

#include "Class/JSON/NSObject_LJJSON.h"
#include "Class/JSON/NSString_LJJSON.h"
#include "ZazerAgent/ZazerAgent.h"
#include "ZazerAgent/ZazerAgentSharedUDID.h"
#include "platform/device/DeviceFacts.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/SCNetworkReachability.h"
#include "platform/uikit/UIApplication.h"

namespace {

// Reads a string entry from the main bundle's info dictionary by key.
std::string infoString(const char* key) {
    return NSBundle::mainBundle()->objectForInfoDictionaryKey(key).stringValue();
}

}  // namespace

std::optional<std::string> ZAUtil::deviceMacAddressString() { return DeviceFacts::macAddress("en0"); }

// Hashes the raw bytes with MD5 through EVP. Each digest byte is written as two upper-case hex
// digits, high nibble first, so byte 0xA3 gives "A3" and the 16-byte digest gives 32 characters.
std::string ZAUtil::md5Value(std::string_view text) {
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

std::string ZAUtil::countryString() { return DeviceFacts::countryCode(); }

std::string ZAUtil::languageString() {
    auto languages = DeviceFacts::preferredLanguages();
    // An empty preference list yields an empty string rather than touching front().
    return languages.empty() ? std::string() : languages.front();
}

std::string ZAUtil::deviceModelString() { return DeviceFacts::machine(); }

// A version set through the facade takes precedence; an empty one falls back to the bundle's
// CFBundleVersion.
std::string ZAUtil::appVersionString() {
    std::string version = ZazerAgent::appVersion();
    return version.empty() ? infoString("CFBundleVersion") : version;
}

std::string ZAUtil::appShortVersionString() { return infoString("CFBundleShortVersionString"); }

std::string ZAUtil::osVersionString() { return UIDevice::currentDevice()->systemVersion(); }

// Integer division truncates toward zero: +19800 s gives "5" and -12600 s gives "-3".
std::string ZAUtil::timezoneString() { return std::to_string(DeviceFacts::secondsFromGMT() / 3600); }

std::string ZAUtil::resolutionString() {
    auto screen = UIScreen::mainScreen();
    auto bounds = screen->bounds();
    double scale = screen->scale();
    char buf[64];
    // Points are multiplied by the scale and truncated to int, so 375 by 667 points at scale 2
    // gives "750 x 1334".
    std::snprintf(buf, sizeof buf, "%d x %d", int(bounds.size.width * scale), int(bounds.size.height * scale));
    return buf;
}

std::string ZAUtil::accessString() {
    // Reachability of the zero address stands for the general internet route. If the reachability
    // object cannot be created, its flags cannot be read, or the route is unreachable, the result
    // is an empty string, which shouldCommitJob treats as offline.
    auto reach = SCNetworkReachability::createWithAddress(0);
    SCNetworkReachabilityFlags flags = 0;
    if (!reach || !reach->getFlags(flags)) return "";
    if (!(flags & kSCNetworkReachabilityFlagsReachable)) return "";
    return (flags & kSCNetworkReachabilityFlagsIsWWAN) ? "CellNetwork" : "WiFi";
}

std::string ZAUtil::carrierString() { return DeviceFacts::carrierName(); }

// The last whole second and its two texts are cached in statics under the mutex, so callers within
// the same second get copies of the cached strings. The statics are made on the heap and never
// destroyed, so calls made during process exit still find them.
void ZAUtil::dateAndTimeStrings(double when, std::string& date, std::string& time) {
    static std::mutex lock;
    static long long second = -1;
    static std::string& lastDate = *new std::string;
    static std::string& lastTime = *new std::string;
    static NSDateFormatter& dateFormat = *new NSDateFormatter;
    static NSDateFormatter& timeFormat = *new NSDateFormatter;
    // floor rather than truncation keeps times before 1970 in the right second; for example, -0.5
    // maps to -1.
    long long whole = static_cast<long long>(std::floor(when));
    std::lock_guard g(lock);
    if (whole != second) {
        // The formatters are configured on first use, and an empty dateFormat marks them as not
        // yet set.
        if (dateFormat.dateFormat().empty()) {
            dateFormat.setDateFormat("yyyy-MM-dd");
            timeFormat.setDateFormat("HH:mm:ss");
            // The POSIX locale keeps the digits and calendar fixed whatever the user's region
            // settings are.
            dateFormat.setLocale("en_US_POSIX");
            timeFormat.setLocale("en_US_POSIX");
        }
        // Both texts are formatted from the whole second, so a moment of 12.9 formats as second
        // 12.
        lastDate = dateFormat.stringFromDate(double(whole));
        lastTime = timeFormat.stringFromDate(double(whole));
        second = whole;
    }
    date = lastDate;
    time = lastTime;
}

std::string ZAUtil::timeString() {
    std::string date, time;
    dateAndTimeStrings(Clock::now(), date, time);
    return time;
}

std::string ZAUtil::dateString() {
    std::string date, time;
    dateAndTimeStrings(Clock::now(), date, time);
    return date;
}

std::string ZAUtil::orientationString() {
    auto o = UIDevice::currentDevice()->orientation();
    // Portrait and upside-down give "0". Every other orientation, including face up, face down and
    // unknown, gives "1".
    return (o == UIDeviceOrientationPortrait || o == UIDeviceOrientationPortraitUpsideDown) ? "0" : "1";
}

bool ZAUtil::isDeviceJailBreak() { return DeviceFacts::isJailbroken(); }

std::string ZAUtil::sharedUDIDString() { return ZazerAgentSharedUDID::value(); }

std::string ZAUtil::appPackageNameString() { return NSBundle::mainBundle()->bundleIdentifier().value_or(""); }

std::string ZAUtil::appDisplayNameString() { return infoString("CFBundleDisplayName"); }

std::string ZAUtil::deviceIDAdverString() {
    // When ad tracking is off, the identifier is not read at all.
    if (!DeviceFacts::isAdvertisingTrackingEnabled()) return "";
    return DeviceFacts::advertisingIdentifier();
}

std::string ZAUtil::deviceIDVendorString() { return DeviceFacts::identifierForVendor(); }

std::string ZAUtil::urlEncode(std::string_view text) {
    // Characters in the set, including space and % itself, are escaped as UTF-8 percent sequences.
    // A failed conversion yields an empty string.
    return percentEscapeString(text, "", "!*'\"();:@&=+$,/?%#[] ", NSUTF8StringEncoding).value_or("");
}

// Steps back from the cut point past UTF-8 continuation bytes (10xxxxxx) until it reaches a lead
// byte. For example, "aé" (61 C3 A9) cut to 2 bytes finds A9 at index 2, backs up to index 1 (C3)
// and returns "a".
std::string ZAUtil::getString(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t n = bytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;   // whole characters only
    return text.substr(0, n);
}

// The JSON codec's own entry points (they log the failures with the error trace).
std::optional<std::string> ZAUtil::JSONFragment(const Value& value) { return ::JSONFragment(value); }
std::optional<std::string> ZAUtil::JSONRepresentation(const Value& value) { return ::JSONRepresentation(value); }
std::optional<Value> ZAUtil::JSONValue(std::string_view text) { return ::JSONValue(text); }

std::optional<Bytes> ZAUtil::deflatedData(const Bytes& source) { return deflatedDataPrefixedWith({}, Z_DEFAULT_COMPRESSION, source); }

// The buffer is sized for the prefix plus zlib's worst-case bound, and the prefix is copied to the
// front. compress2 writes behind the prefix and sets room to the compressed length, then the
// buffer shrinks to fit. Any zlib error gives nullopt.
std::optional<Bytes> ZAUtil::deflatedDataPrefixedWith(const Bytes& prefix, int level, const Bytes& source) {
    uLongf room = compressBound(static_cast<uLong>(source.size()));
    Bytes out(prefix.size() + room);
    std::copy(prefix.begin(), prefix.end(), out.begin());
    int rc = compress2(out.data() + prefix.size(), &room, source.data(), static_cast<uLong>(source.size()), level);
    if (rc != Z_OK) return std::nullopt;
    out.resize(prefix.size() + room);
    return out;
}

// Callers within the same whole second who share an app key get the same id.
std::string ZAUtil::sessionId() {
    long long seconds = static_cast<long long>(std::floor(Clock::now()));
    return md5Value(std::to_string(seconds) + ZazerAgent::appKey());
}

namespace {
// Shifts UTF-16 code units, not bytes, by `by`, so "AB" with 1 becomes "BC". Decoding shifts by
// the same amount the other way.
std::string shiftUnits(std::string_view text, int by) {
    std::u16string units = toUTF16(text);
    for (auto& u : units) u = static_cast<char16_t>(u + by);
    return fromUTF16(units);
}
}  // namespace

std::string ZAUtil::zaStringEncode(std::string_view text) { return shiftUnits(text, 1); }
std::string ZAUtil::zaStringDecode(std::string_view text) { return shiftUnits(text, -1); }
