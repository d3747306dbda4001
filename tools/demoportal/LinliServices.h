#pragma once
// The Linli open platform played by the demo portal: the graph host (sign-in page, session keys,
// password grant, payment pages over https), the widget host (callback and feed dialog), the
// REST host (signed calls) and the payment host, each on a loopback address of its own.
#include "tools/demoportal/Content.h"

namespace demoportal {

void registerLinliServices(Services& services, Content& content);

// The signature of a REST call: text values sorted by name without regard to case, run
// together as name=value, the secret appended, MD5 in lower-case hexadecimal.
std::string linliSignature(const std::vector<std::pair<std::string, std::string>>& params, const std::string& secret);
std::string linliMD5(const std::string& text);

}  // namespace demoportal
