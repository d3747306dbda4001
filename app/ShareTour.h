#pragma once
// The share tour (`lanyu --tour share [--peers chirp,xinghe]`): an article shared to Chirp and to
// Xinghe Weibo, a second Xinghe share that posts at once, and the recommendation screen's
// Xinghe picture. With the fake Chirp and Xinghe applications the shares go through them;
// without, Chirp is missing and Xinghe signs in on its web panel.
#include <string>

namespace share_tour {

std::string script(bool withPeers);

}  // namespace share_tour
