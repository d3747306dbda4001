#pragma once
// Facts about the device that the analytics client reports: hardware name, network interfaces,
// carrier, advertising and vendor identifiers, locale and time zone. Each fact has a setting a
// test can replace; reset() goes back to what this machine says.
#include <optional>
#include <string>
#include <vector>

class DeviceFacts {
public:
    // The machine's hardware name (uname's machine field, e.g. "x86_64").
    static std::string machine();
    static void setMachine(std::optional<std::string> value);

    // The hardware address of a network interface: this system has none to give (nullopt).
    static std::optional<std::string> macAddress(const std::string& interfaceName);

    // The cellular provider's name: empty (no cellular radio).
    static std::string carrierName();
    static void setCarrierName(std::optional<std::string> value);

    // Whether the system has been opened up by its owner: never here.
    static bool isJailbroken();

    // The advertising identifier (an upper-case UUID text, made once per process) and whether
    // the user has limited ad tracking (limited unless a test says otherwise).
    static std::string advertisingIdentifier();
    static void setAdvertisingIdentifier(std::optional<std::string> value);
    static bool isAdvertisingTrackingEnabled();
    static void setAdvertisingTrackingEnabled(bool enabled);

    // The identifier for vendor: an upper-case UUID text kept per install, in a file under the
    // application's home "Library" folder, so it lasts across launches of the same install.
    static std::string identifierForVendor();

    // A fresh random UUID text ("8-4-4-4-12", upper case).
    static std::string makeUUID();

    // The current locale's country code ("CN" for "zh_CN"); the preferred languages ("zh-Hans"
    // first unless set).
    static std::string countryCode();
    static std::vector<std::string> preferredLanguages();
    static void setPreferredLanguages(std::optional<std::vector<std::string>> value);

    // Seconds east of GMT of the default time zone now.
    static int secondsFromGMT();

    // Every setting back to the machine's answer.
    static void reset();
};
