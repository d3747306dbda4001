#pragma once
// The camera as the recording picker sees it: pictures from PNG or JPEG files, each in front of
// the lens for one second of the run loop's clock in turn, or no camera at all. Without files the
// camera films a test card (a sample frame with a running time bar). Also the picker's recording:
// frames taken on the clock at 25 a second, 480 × 360, encoded into a temporary .mp4.
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

class UIImagePickerController;

class VideoCaptureFrames {
public:
    static constexpr int kWidth = 480, kHeight = 360, kFramesPerSecond = 25;
    static constexpr double kSecondsPerPicture = 1;

    // The camera films these pictures from now on (false, with the reason, for a file that is no
    // picture); none: the device has no camera.
    static bool useFiles(const std::vector<std::string>& paths, std::string& error);
    // Every PNG and JPEG file of the folder, by name.
    static bool useFolder(const std::string& folder, std::string& error);
    static void useNone();
    static void reset();   // the test card, camera available
    static bool hasCamera();

    // The frame the camera sees at that clock date: width × height BGRA pixels.
    static Bytes frameAt(double date);
};

// Records with a camera picker whose media types allow movies: `seconds` (capped by the picker's
// videoMaximumDuration) of what the camera sees while the clock moves on, into a temporary .mp4;
// then the picker's delegate hears "public.movie" and the file's URL. "" on success, else why not.
std::string recordWithPicker(const std::shared_ptr<UIImagePickerController>& picker, double seconds);
