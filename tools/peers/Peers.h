#pragma once
// Fake Chirp and Xinghe Weibo applications, in the same process as the application: each answers
// its URL schemes the way the real one would (through the platform's peer hook), with records on
// the shared pasteboards or a return URL.
//
//   Chirp ("jiujiu", "chirp"): takes the record the application left, keeps it on its own
//   pasteboard "chirp_inbox", leaves the answer {command 2020, result "0", returnFromApp "1"}
//   and opens "<id>://oauth?ret=0". Modes: refuse (result "-2"), show (a message to show, 1010).
//   Xinghe ("xingheweibosso", "xingheweibohdsso"): signs its reader in at the open interface and
//   opens callback_uri with the token, remind_in and expires_in 3600 and uid. Modes: cancel, error.
#include <string>

namespace peers {

struct Config {
    std::string chirpBundleId, xingheBundleId;
    std::string xingheHost;   // the open interface, for the Xinghe application's own sign-in
    std::string xingheUser = "星河读者01", xinghePassword = "xinghe01";
};

// Installs the peers of a list such as "chirp,xinghe" or "chirp:refuse,xinghe:cancel"; an empty
// text when the list is good, else what is wrong with it.
std::string install(const std::string& list, const Config& config);

}  // namespace peers
