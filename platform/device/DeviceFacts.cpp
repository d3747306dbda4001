/*
 * Answers device facts from a process-wide settings record guarded by one mutex, falling back to
 * the machine or a fixed default when a setting is empty. Setters store an override, or clear it
 * with nullopt, and reset clears them all. The advertising identifier is made on first request and
 * kept in the settings. The vendor identifier is kept in a file under the user's Library folder
 * and made with the same UUID generator.
 */
#include "platform/device/DeviceFacts.h"

#include <sys/utsname.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/RunLoop.h"

namespace {

struct DeviceFactSettings {
    std::mutex lock;
    std::optional<std::string> machine;
    std::optional<std::string> carrier;
    std::optional<std::string> advertisingId;
    bool trackingEnabled = false;
    std::optional<std::vector<std::string>> languages;
};

DeviceFactSettings& deviceFactSettings() {
    // Allocated and never freed, so the settings outlive other statics at exit.
    static DeviceFactSettings& s = *new DeviceFactSettings;
    return s;
}

}  // namespace

std::string DeviceFacts::machine() {
    {
        std::lock_guard g(deviceFactSettings().lock);
        // The lock is released before uname, so the system call runs without holding it; a uname
        // failure gives an empty string.
        if (deviceFactSettings().machine) return *deviceFactSettings().machine;
    }
    struct utsname u{};
    if (uname(&u) != 0) return "";
    return u.machine;
}

void DeviceFacts::setMachine(std::optional<std::string> value) {
    std::lock_guard g(deviceFactSettings().lock);
    deviceFactSettings().machine = std::move(value);
}

std::optional<std::string> DeviceFacts::macAddress(const std::string&) { return std::nullopt; }

std::string DeviceFacts::carrierName() {
    std::lock_guard g(deviceFactSettings().lock);
    return deviceFactSettings().carrier.value_or("");
}

void DeviceFacts::setCarrierName(std::optional<std::string> value) {
    std::lock_guard g(deviceFactSettings().lock);
    deviceFactSettings().carrier = std::move(value);
}

bool DeviceFacts::isJailbroken() { return false; }

std::string DeviceFacts::advertisingIdentifier() {
    std::lock_guard g(deviceFactSettings().lock);
    // Made lazily and kept until it is set or reset; setting nullopt makes the next call produce a
    // new one.
    if (!deviceFactSettings().advertisingId) deviceFactSettings().advertisingId = makeUUID();
    return *deviceFactSettings().advertisingId;
}

void DeviceFacts::setAdvertisingIdentifier(std::optional<std::string> value) {
    std::lock_guard g(deviceFactSettings().lock);
    deviceFactSettings().advertisingId = std::move(value);
}

bool DeviceFacts::isAdvertisingTrackingEnabled() {
    std::lock_guard g(deviceFactSettings().lock);
    return deviceFactSettings().trackingEnabled;
}

void DeviceFacts::setAdvertisingTrackingEnabled(bool enabled) {
    std::lock_guard g(deviceFactSettings().lock);
    deviceFactSettings().trackingEnabled = enabled;
}

std::string DeviceFacts::identifierForVendor() {
    static std::mutex fileLock;
    // Keeps two callers in this process from each creating and writing a different identifier.
    std::lock_guard g(fileLock);
    auto library = NSSearchPathForDirectoriesInDomains(NSLibraryDirectory, NSUserDomainMask, true);
    if (library.empty()) return "";
    std::string path = library[0] + "/.identifierForVendor";
    {
        std::ifstream in(path);
        std::string id;
        // Only a first line exactly 36 characters long, the length of the UUID text, is reused;
        // anything else is replaced.
        if (in && std::getline(in, id) && id.size() == 36) return id;
    }
    std::string id = makeUUID();
    // Writing a side file and renaming it over the real one means a reader sees either the old
    // file or the whole new one. If the write fails, the identifier is returned unstored, so the
    // next call makes another.
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << id << '\n';
        if (!out) return id;
    }
    std::rename(tmp.c_str(), path.c_str());
    return id;
}

std::string DeviceFacts::makeUUID() {
    static std::mutex lock;
    static std::mt19937_64 engine{std::random_device{}()};
    unsigned char b[16];
    {
        std::lock_guard g(lock);
        // Two 64-bit draws fill the 16 bytes, lowest byte first, and the lock guards the shared
        // engine.
        for (int i = 0; i < 16; i += 8) {
            auto r = engine();
            for (int k = 0; k < 8; ++k) b[i + k] = static_cast<unsigned char>(r >> (8 * k));
        }
    }
    // Byte 6 keeps its low nibble under a 4, so 0xA7 becomes 0x47; byte 8 keeps its low six bits
    // under binary 10, so 0xF3 becomes 0xB3.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);   // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);   // variant 1
    char out[37];
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                  b[15]);
    return out;
}

std::string DeviceFacts::countryCode() {
    std::string id = NSLocale::currentLocaleIdentifier();
    // The country is the part after the first underscore or hyphen, cut at the next separator, "@"
    // or ".": "en_US.UTF-8" gives "US" and "en" gives "".
    auto sep = id.find_first_of("_-");
    if (sep == std::string::npos) return "";
    std::string country = id.substr(sep + 1);
    auto end = country.find_first_of("_-@.");
    return end == std::string::npos ? country : country.substr(0, end);
}

std::vector<std::string> DeviceFacts::preferredLanguages() {
    std::lock_guard g(deviceFactSettings().lock);
    return deviceFactSettings().languages.value_or(std::vector<std::string>{"zh-Hans"});
}

void DeviceFacts::setPreferredLanguages(std::optional<std::vector<std::string>> value) {
    std::lock_guard g(deviceFactSettings().lock);
    deviceFactSettings().languages = std::move(value);
}

int DeviceFacts::secondsFromGMT() { return NSTimeZone::secondsFromGMT(Clock::now()); }

void DeviceFacts::reset() {
    std::lock_guard g(deviceFactSettings().lock);
    deviceFactSettings().machine.reset();
    deviceFactSettings().carrier.reset();
    deviceFactSettings().advertisingId.reset();
    deviceFactSettings().trackingEnabled = false;
    deviceFactSettings().languages.reset();
}
