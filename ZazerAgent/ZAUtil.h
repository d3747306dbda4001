#pragma once
// The analytics client's facts about the device and the application, and its text helpers
// (digests, percent-encoding, byte-limited cutting, JSON, compression, session ids).
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

inline const std::string& kZazerSdkVersion = *new std::string("2.2.1.SharedUDID");

class ZAUtil : public NSObject {
public:
    // nil -> "".
    static std::string returnCheck(const std::optional<std::string>& text) { return text.value_or(""); }

    // This system gives no hardware address: nil (the header then carries an empty "mc").
    static std::optional<std::string> deviceMacAddressString();
    static std::string md5Value(std::string_view text);            // 32 upper-case hex digits
    static std::string countryString();
    static std::string languageString();
    static std::string sdkVersionString() { return kZazerSdkVersion; }
    static std::string protocolVersionString() { return "6"; }
    static std::string deviceModelString();                         // the machine's hardware name
    static std::string appVersionString();                          // the facade's, else CFBundleVersion
    static std::string appShortVersionString();
    static std::string sdkTypeString() { return "iOS"; }
    static std::string osString() { return "iOS"; }
    static std::string osVersionString();
    static std::string timezoneString();                            // whole hours, toward zero
    static std::string resolutionString();                          // "%d x %d" pixels
    // "WiFi" / "CellNetwork" / "" from the reachability of the internet route.
    static std::string accessString();
    static std::string carrierString();
    static std::string timeString();                                // "HH:mm:ss" now
    static std::string dateString();                                // "yyyy-MM-dd" now
    // The date and time texts of a moment, reused while the whole second stays the same.
    static void dateAndTimeStrings(double when, std::string& date, std::string& time);
    static std::string orientationString();
    static bool isDeviceJailBreak();
    static std::string deviceJailBreakString() { return isDeviceJailBreak() ? "YES" : "NO"; }
    static std::string sharedUDIDString();
    static bool deviceIsDebugging() { return false; }
    static std::string appPackageNameString();
    static std::string appDisplayNameString();
    static bool isPad() { return false; }
    // The advertising identifier, only while the user allows ad tracking; else "".
    static std::string deviceIDAdverString();
    static std::string deviceIDVendorString();

    // Percent-encoding in UTF-8 that also escapes ! * ' " ( ) ; : @ & = + $ , / ? % # [ ] and space.
    static std::string urlEncode(std::string_view text);
    // The longest prefix whose UTF-8 form fits in `bytes` without splitting a character.
    static std::string getString(const std::string& text, std::size_t bytes);

    // The JSON codec's entry points; failures log the error trace and give nil.
    static std::optional<std::string> JSONFragment(const Value& value);
    static std::optional<std::string> JSONRepresentation(const Value& value);
    static std::optional<Value> JSONValue(std::string_view text);

    // A zlib stream (header, deflate data, Adler-32) of the bytes at the default level.
    static std::optional<Bytes> deflatedData(const Bytes& source);
    // The same behind a byte prefix, at a given level; nil on a compression error.
    static std::optional<Bytes> deflatedDataPrefixedWith(const Bytes& prefix, int level, const Bytes& source);

    // MD5 of the current whole seconds followed by the facade's app key.
    static std::string sessionId();

    // Adds / subtracts 1 to / from each UTF-16 code unit.
    static std::string zaStringEncode(std::string_view text);
    static std::string zaStringDecode(std::string_view text);
};
