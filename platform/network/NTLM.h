#pragma once
// NTLM version 2 messages and digests (negotiate, challenge, authenticate). Version 1 responses
// are neither made nor accepted. MD4 comes from OpenSSL's legacy provider, loaded into a library
// context of this module's own, so the rest of the process keeps the default providers.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace ntlm {

inline constexpr std::uint32_t kNegotiateUnicode = 0x00000001;
inline constexpr std::uint32_t kNegotiateOEM = 0x00000002;
inline constexpr std::uint32_t kRequestTarget = 0x00000004;
inline constexpr std::uint32_t kNegotiateNTLM = 0x00000200;
inline constexpr std::uint32_t kNegotiateAlwaysSign = 0x00008000;
inline constexpr std::uint32_t kNegotiateExtendedSessionSecurity = 0x00080000;
inline constexpr std::uint32_t kNegotiateTargetInfo = 0x00800000;
inline constexpr std::uint32_t kNegotiate128 = 0x20000000;

// Digests; empty when OpenSSL cannot make them.
Bytes md4(const Bytes& data);
Bytes hmacMD5(const Bytes& key, const Bytes& data);

// The v2 one-way function of a password for a user and domain.
Bytes ntowfv2(const std::string& user, const std::string& password, const std::string& domain);

// Type 1.
Bytes negotiateMessage();

// Type 2.
struct Challenge {
    std::uint32_t flags = 0;
    Bytes serverChallenge;          // 8 bytes
    Bytes targetInfo;               // AV pairs, as sent
    std::string targetName;
    std::optional<Bytes> timestamp; // MsvAvTimestamp from the AV pairs, 8 bytes
};
std::optional<Challenge> parseChallenge(const Bytes& message);
Bytes challengeMessage(const Bytes& serverChallenge, const std::string& targetName, const Bytes& targetInfo);
// AV pairs with a NetBIOS domain and computer name (and MsvAvEOL).
Bytes targetInfo(const std::string& domain, const std::string& computer, std::optional<Bytes> timestamp = std::nullopt);

// Type 3.
struct Authenticate {
    std::uint32_t flags = 0;
    Bytes lmResponse, ntResponse, encryptedSessionKey;
    std::string user, domain, workstation;
};
std::optional<Authenticate> parseAuthenticate(const Bytes& message);
// The v2 responses: NTProofStr followed by the client blob; the LMv2 response (zeros when the
// challenge carried a timestamp).
struct Responses {
    Bytes nt, lm, ntProofStr, sessionBaseKey;
};
Responses responsesV2(const Bytes& ntowf, const Challenge& challenge, const Bytes& clientChallenge,
                      const Bytes& timestamp);
Bytes authenticateMessage(const Challenge& challenge, const std::string& user, const std::string& password,
                          const std::string& domain, const std::string& workstation, const Bytes& clientChallenge,
                          const Bytes& timestamp);
// Whether a type 3 message answers the server challenge with the v2 proof of this password.
bool verifyV2(const Authenticate& message, const Bytes& serverChallenge, const std::string& password);
// Windows file time (100 ns since 1601) of a Unix time, little-endian.
Bytes fileTime(double unixSeconds);

}  // namespace ntlm
