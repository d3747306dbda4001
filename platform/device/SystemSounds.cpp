/*
 * Keeps a process-wide registry of sound ids mapped to file paths, plus an ordered log of the
 * paths played, all under one mutex.
 */
#include "platform/device/SystemSounds.h"

#include <filesystem>
#include <map>
#include <mutex>

#include "platform/foundation/NSURL.h"

namespace {
struct SoundState {
    std::mutex m;
    // Ids start at 4096 and only grow, so neither disposing nor resetting lets a number be handed
    // out again.
    SystemSoundID next = 4096;
    std::map<SystemSoundID, std::string> sounds;
    std::vector<std::string> played;
};
SoundState& state() {
    static auto* s = new SoundState();
    return *s;
}
}  // namespace

OSStatus AudioServicesCreateSystemSoundID(const std::string& fileURL, SystemSoundID* outSoundID) {
    auto url = NSURL::URLWithString(fileURL);
    // A file URL gives its path; any other text, including a URL of another scheme, is taken as
    // the path itself.
    std::string path = url && url->isFileURL() ? url->path() : fileURL;
    std::error_code ec;
    // The error_code overload makes a failed check return false rather than throw.
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return kAudioServicesBadSpecifierSizeError;
    auto& s = state();
    std::lock_guard lock(s.m);
    SystemSoundID id = s.next++;
    s.sounds[id] = path;
    if (outSoundID) *outSoundID = id;
    return kAudioServicesNoError;
}

OSStatus AudioServicesDisposeSystemSoundID(SystemSoundID soundID) {
    auto& s = state();
    std::lock_guard lock(s.m);
    // An unknown or already disposed id gives the same -43 error.
    return s.sounds.erase(soundID) ? kAudioServicesNoError : kAudioServicesBadSpecifierSizeError;
}

void AudioServicesPlaySystemSound(SystemSoundID soundID) {
    auto& s = state();
    std::lock_guard lock(s.m);
    if (auto it = s.sounds.find(soundID); it != s.sounds.end()) s.played.push_back(it->second);
}

std::vector<std::string> AudioServicesPlayedSounds() {
    auto& s = state();
    std::lock_guard lock(s.m);
    return s.played;
}

void AudioServicesResetForTesting() {
    auto& s = state();
    std::lock_guard lock(s.m);
    s.sounds.clear();
    s.played.clear();
}
