/*
 * Builds and reads the three NTLM messages and computes the version 2 digests behind them. Builder
 * lays out each outgoing message as a fixed head whose security-buffer fields are patched with
 * offsets once all payloads are known, and readBuffer bounds-checks those fields when a message
 * comes in. A client calls negotiateMessage, hands the server's reply to parseChallenge, then
 * calls authenticateMessage; a server pairs challengeMessage and targetInfo with parseAuthenticate
 * and verifyV2. MD4 is fetched once and cached for the whole process, including a null result when
 * the providers cannot be loaded.
 */
#include "platform/network/NTLM.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/crypto.h>
#include <openssl/provider.h>

#include <cstring>
#include <mutex>

#include "platform/foundation/NSString.h"

namespace ntlm {
namespace {

const char kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', '\0'};

// The legacy provider lives in a library context of its own, made once and kept for the process.
EVP_MD* md4Method() {
    // The static initialiser runs once even across threads; if the context or either provider
    // fails, null is cached and md4 answers empty from then on.
    static EVP_MD* method = [] {
        OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
        if (!context) return static_cast<EVP_MD*>(nullptr);
        if (!OSSL_PROVIDER_load(context, "legacy") || !OSSL_PROVIDER_load(context, "default")) return static_cast<EVP_MD*>(nullptr);
        return EVP_MD_fetch(context, "MD4", nullptr);
    }();
    return method;
}

// A string that cannot be converted becomes empty bytes or an empty string rather than an error.
Bytes text16(const std::string& s) { return dataUsingEncoding(s, NSUTF16LittleEndianStringEncoding).value_or(Bytes()); }
std::string from16(const Bytes& b) { return stringWithData(b, NSUTF16LittleEndianStringEncoding).value_or(""); }

// Integers are written and read little-endian; get16 and get32 rely on the caller having checked
// that the bytes exist.
void put16(Bytes& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
std::uint16_t get16(const Bytes& b, std::size_t at) { return std::uint16_t(b[at] | (b[at + 1] << 8)); }
std::uint32_t get32(const Bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
Bytes concat(std::initializer_list<const Bytes*> parts) {
    Bytes out;
    for (auto* p : parts) out.insert(out.end(), p->begin(), p->end());
    return out;
}

// A message with a fixed head and security buffers (length, allocated length, offset) that point
// into the payload after it.
struct Builder {
    Bytes head, payload;
    std::size_t headSize;
    // Each entry pairs the position in head where a buffer's eight-byte field starts with the
    // bytes that will follow the head.
    std::vector<std::pair<std::size_t, Bytes>> buffers;   // offset field position, data
    explicit Builder(std::uint32_t type, std::size_t size) : headSize(size) {
        head.assign(kSignature, kSignature + 8);
        put32(head, type);
    }
    // Writes the length twice (length and allocated length) and a zero offset that finish fills
    // in; the field sits at the current end of head, so buffers and other head fields must be
    // added in wire order.
    void buffer(const Bytes& data) {
        buffers.emplace_back(head.size(), data);
        put16(head, std::uint16_t(data.size()));
        put16(head, std::uint16_t(data.size()));
        put32(head, 0);
    }
    Bytes finish() {
        // Pads the head with zeros to its fixed size before the first offset is taken. In the
        // negotiate message 16 bytes of signature, type and flags plus two 8-byte fields already
        // make 32, so both empty buffers point at offset 32.
        head.resize(std::max(head.size(), headSize), 0);
        std::size_t offset = head.size();
        for (auto& [field, data] : buffers) {
            Bytes o;
            put32(o, std::uint32_t(offset));
            // The offset sits 4 bytes into the field, after the two 16-bit lengths.
            std::memcpy(head.data() + field + 4, o.data(), 4);
            payload.insert(payload.end(), data.begin(), data.end());
            offset += data.size();
        }
        return concat({&head, &payload});
    }
};

// A security buffer of a received message; nullopt when it points outside the message.
std::optional<Bytes> readBuffer(const Bytes& m, std::size_t at) {
    // Reads only the first 16-bit length, ignoring the allocated length; testing length > size -
    // offset avoids the overflow that offset + length could cause.
    if (at + 8 > m.size()) return std::nullopt;
    std::size_t length = get16(m, at), offset = get32(m, at + 4);
    if (offset > m.size() || length > m.size() - offset) return std::nullopt;
    return Bytes(m.begin() + long(offset), m.begin() + long(offset + length));
}

bool hasSignature(const Bytes& m, std::uint32_t type) {
    // Twelve bytes cover the 8-byte signature and the 32-bit message type.
    return m.size() >= 12 && std::memcmp(m.data(), kSignature, 8) == 0 && get32(m, 8) == type;
}

}  // namespace

Bytes md4(const Bytes& data) {
    EVP_MD* method = md4Method();
    if (!method) return {};
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(data.data(), data.size(), out, &length, method, nullptr)) return {};
    return Bytes(out, out + length);
}

Bytes hmacMD5(const Bytes& key, const Bytes& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_md5(), key.data(), int(key.size()), data.data(), data.size(), out, &length)) return {};
    return Bytes(out, out + length);
}

Bytes ntowfv2(const std::string& user, const std::string& password, const std::string& domain) {
    // Only the user is uppercased; the domain goes in as given, and both, like the password, pass
    // through UTF-16LE before hashing.
    return hmacMD5(md4(text16(password)), text16(uppercaseString(user) + domain));
}

Bytes fileTime(double unixSeconds) {
    // The header's 1601 epoch lies 11644473600 seconds before Unix time 0, so Unix time 0 gives
    // 116444736000000000 ticks, written as 8 little-endian bytes.
    auto ticks = static_cast<std::uint64_t>((unixSeconds + 11644473600.0) * 1e7);
    Bytes out;
    for (int i = 0; i < 8; ++i) out.push_back(std::uint8_t(ticks >> (8 * i)));
    return out;
}

Bytes negotiateMessage() {
    Builder b(1, 32);
    put32(b.head, kNegotiateUnicode | kNegotiateOEM | kRequestTarget | kNegotiateNTLM | kNegotiateAlwaysSign |
                      kNegotiateExtendedSessionSecurity | kNegotiate128);
    b.buffer({});   // domain
    b.buffer({});   // workstation
    return b.finish();
}

Bytes targetInfo(const std::string& domain, const std::string& computer, std::optional<Bytes> timestamp) {
    Bytes out;
    auto pair = [&](std::uint16_t id, const Bytes& value) {
        put16(out, id);
        put16(out, std::uint16_t(value.size()));
        out.insert(out.end(), value.begin(), value.end());
    };
    // Each pair is id, 16-bit length, value; id 2 carries the domain, 1 the computer, 7 the
    // optional timestamp, and the empty id 0 pair closes the list, which parseChallenge uses to
    // stop.
    pair(2, text16(domain));
    pair(1, text16(computer));
    if (timestamp) pair(7, *timestamp);
    pair(0, {});
    return out;
}

Bytes challengeMessage(const Bytes& serverChallenge, const std::string& targetName, const Bytes& info) {
    Builder b(2, 48);
    // The target-name field sits at byte 12, then flags at 20, the 8-byte challenge at 24, 8 zero
    // bytes at 32 and the target-info field at 40, giving the 48-byte head that parseChallenge
    // reads back.
    b.buffer(text16(targetName));
    put32(b.head, kNegotiateUnicode | kRequestTarget | kNegotiateNTLM | kNegotiateAlwaysSign |
                      kNegotiateExtendedSessionSecurity | kNegotiateTargetInfo | kNegotiate128);
    b.head.insert(b.head.end(), serverChallenge.begin(), serverChallenge.end());
    put32(b.head, 0);
    put32(b.head, 0);
    b.buffer(info);
    return b.finish();
}

std::optional<Challenge> parseChallenge(const Bytes& m) {
    // Name, flags and challenge need 32 bytes; target info is read only when the message reaches
    // 48 bytes and is otherwise left empty.
    if (!hasSignature(m, 2) || m.size() < 32) return std::nullopt;
    Challenge c;
    auto name = readBuffer(m, 12);
    if (!name) return std::nullopt;
    c.flags = get32(m, 20);
    c.targetName = (c.flags & kNegotiateUnicode) ? from16(*name) : std::string(name->begin(), name->end());
    c.serverChallenge.assign(m.begin() + 24, m.begin() + 32);
    if (m.size() >= 48) {
        auto info = readBuffer(m, 40);
        if (!info) return std::nullopt;
        c.targetInfo = *info;
    }
    // The AV pairs must be well formed; a timestamp among them is kept.
    for (std::size_t at = 0; at < c.targetInfo.size();) {
        // A pair whose header or value runs past the end rejects the whole challenge; a later
        // timestamp replaces an earlier one, and nothing after the id 0 pair is checked.
        if (at + 4 > c.targetInfo.size()) return std::nullopt;
        std::uint16_t id = get16(c.targetInfo, at), length = get16(c.targetInfo, at + 2);
        if (at + 4 + length > c.targetInfo.size()) return std::nullopt;
        if (id == 7 && length == 8) c.timestamp = Bytes(c.targetInfo.begin() + long(at + 4), c.targetInfo.begin() + long(at + 12));
        if (id == 0) break;
        at += 4 + length;
    }
    return c;
}

Responses responsesV2(const Bytes& ntowf, const Challenge& challenge, const Bytes& clientChallenge,
                      const Bytes& timestamp) {
    // The blob is the 2-byte version marker, 6 zero bytes, the 8-byte timestamp, the client
    // challenge, 4 zeros, the target info and 4 more zeros; with an 8-byte client challenge and no
    // target info it is 32 bytes.
    Bytes blob{1, 1, 0, 0, 0, 0, 0, 0};
    blob.insert(blob.end(), timestamp.begin(), timestamp.end());
    blob.insert(blob.end(), clientChallenge.begin(), clientChallenge.end());
    put32(blob, 0);
    blob.insert(blob.end(), challenge.targetInfo.begin(), challenge.targetInfo.end());
    put32(blob, 0);
    Responses r;
    r.ntProofStr = hmacMD5(ntowf, concat({&challenge.serverChallenge, &blob}));
    r.nt = concat({&r.ntProofStr, &blob});
    // With a timestamp in the challenge the LM response is 24 zero bytes; otherwise it is the
    // 16-byte HMAC of both challenges followed by the client challenge, 24 bytes for an 8-byte
    // client challenge.
    if (challenge.timestamp) {
        r.lm.assign(24, 0);
    } else {
        r.lm = hmacMD5(ntowf, concat({&challenge.serverChallenge, &clientChallenge}));
        r.lm.insert(r.lm.end(), clientChallenge.begin(), clientChallenge.end());
    }
    // Derived from the proof, so it changes with every blob even for the same password.
    r.sessionBaseKey = hmacMD5(ntowf, r.ntProofStr);
    return r;
}

Bytes authenticateMessage(const Challenge& challenge, const std::string& user, const std::string& password,
                          const std::string& domain, const std::string& workstation, const Bytes& clientChallenge,
                          const Bytes& timestamp) {
    Bytes ntowf = ntowfv2(user, password, domain);
    // The server's timestamp, when the challenge has one, takes the place of the caller's.
    auto r = responsesV2(ntowf, challenge, clientChallenge, challenge.timestamp ? *challenge.timestamp : timestamp);
    Builder b(3, 64);
    // These six fields must stay in this order: parseAuthenticate reads them at 12, 20, 28, 36, 44
    // and 52, and the flags land at 60, right after them.
    b.buffer(r.lm);
    b.buffer(r.nt);
    b.buffer(text16(domain));
    b.buffer(text16(user));
    b.buffer(text16(workstation));
    b.buffer({});   // no session key exchange
    // Only four of the server's bits are echoed; Unicode and NTLM are always set, matching the
    // UTF-16LE strings written above.
    put32(b.head, (challenge.flags & (kNegotiateExtendedSessionSecurity | kNegotiateTargetInfo | kNegotiate128 |
                                      kNegotiateAlwaysSign)) |
                      kNegotiateUnicode | kNegotiateNTLM);
    return b.finish();
}

std::optional<Authenticate> parseAuthenticate(const Bytes& m) {
    if (!hasSignature(m, 3) || m.size() < 64) return std::nullopt;
    Authenticate a;
    auto lm = readBuffer(m, 12), nt = readBuffer(m, 20), domain = readBuffer(m, 28), user = readBuffer(m, 36),
         workstation = readBuffer(m, 44), key = readBuffer(m, 52);
    // Any field pointing outside the message rejects it whole.
    if (!lm || !nt || !domain || !user || !workstation || !key) return std::nullopt;
    a.flags = get32(m, 60);
    a.lmResponse = *lm;
    a.ntResponse = *nt;
    a.encryptedSessionKey = *key;
    // The flag decides how all three strings are decoded: UTF-16LE when set, raw bytes otherwise.
    bool unicode = a.flags & kNegotiateUnicode;
    auto text = [&](const Bytes& b) { return unicode ? from16(b) : std::string(b.begin(), b.end()); };
    a.domain = text(*domain);
    a.user = text(*user);
    a.workstation = text(*workstation);
    return a;
}

bool verifyV2(const Authenticate& message, const Bytes& serverChallenge, const std::string& password) {
    // A v2 response is the 16-byte proof followed by a blob of at least 28 bytes; a v1 response
    // (24 bytes) is refused.
    if (message.ntResponse.size() < 16 + 28) return false;
    Bytes proof(message.ntResponse.begin(), message.ntResponse.begin() + 16);
    Bytes blob(message.ntResponse.begin() + 16, message.ntResponse.end());
    // The key is derived from the user and domain the message itself names, together with the
    // caller's password.
    Bytes expected = hmacMD5(ntowfv2(message.user, password, message.domain), concat({&serverChallenge, &blob}));
    // Checking the size first turns a failed HMAC, which answers empty, into a mismatch;
    // CRYPTO_memcmp takes the same time wherever the bytes differ.
    return expected.size() == 16 && CRYPTO_memcmp(expected.data(), proof.data(), 16) == 0;
}

}  // namespace ntlm
