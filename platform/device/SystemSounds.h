#pragma once
// Short system sounds: made from a sound file, played (recorded here), disposed of.
#include <cstdint>
#include <string>
#include <vector>

using SystemSoundID = std::uint32_t;
using OSStatus = std::int32_t;
constexpr OSStatus kAudioServicesNoError = 0;
constexpr OSStatus kAudioServicesBadSpecifierSizeError = -43;   // no readable file at the URL

// The file URL's sound; 0 and the id on success, an error (and no id) when the file is missing.
OSStatus AudioServicesCreateSystemSoundID(const std::string& fileURL, SystemSoundID* outSoundID);
OSStatus AudioServicesDisposeSystemSoundID(SystemSoundID soundID);
void AudioServicesPlaySystemSound(SystemSoundID soundID);

// The files of the sounds played so far, in order (an unknown id plays nothing).
std::vector<std::string> AudioServicesPlayedSounds();
void AudioServicesResetForTesting();
