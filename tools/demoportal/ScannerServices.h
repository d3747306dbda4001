#pragma once
// The pages and the video the scanner's codes point at, and the camera frames holding those codes.
#include <string>
#include <vector>

#include "tools/demoportal/Service.h"

namespace demoportal {

void registerScannerService(Services& services);

// One camera frame: its file name in the frames folder and the text of its code ("" for none).
struct ScannerFrame { std::string name, text; };
// The frames for a portal at `baseURL` and an application home `home`, in name order.
std::vector<ScannerFrame> scannerFrames(const std::string& baseURL, const std::string& home);
// Writes every frame as a 960 x 540 PNG into a new temporary folder; "" when that fails.
std::string writeScannerFrames(const std::string& baseURL, const std::string& home);

}  // namespace demoportal
