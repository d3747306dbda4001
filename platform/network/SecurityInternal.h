#pragma once
// Shared between the TLS parts of the network layer.
#include <string>
#include <vector>

// The anchor files added with SecTrustAddAnchorCertificateFile and a counter that changes with them.
std::vector<std::string> secTrustAddedAnchorFiles(unsigned* generation);
