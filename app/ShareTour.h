#pragma once
// The share tour (`lanyu --tour share [--peers chirp,xinghe]`): an article shared to Chirp and to
// Xinghe Weibo, a second Xinghe share, and the recommendation screen's Xinghe picture. With the
// fake Chirp and Xinghe applications the shares go through them, in the mode each was given
// (Chirp refusing or sending a message of its own, Xinghe's sign-in cancelled or failing: the
// tour shows what the reader sees then); without, Chirp is missing and Xinghe signs in on its
// web panel.
#include <optional>
#include <string>

namespace share_tour {

// `peers`: the --peers list (chirp, chirp:refuse, chirp:show, xinghe, xinghe:cancel,
// xinghe:error, comma-separated), or none.
std::string script(const std::optional<std::string>& peers);

}  // namespace share_tour
