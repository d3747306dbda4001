/*
 * Computes MD5 and SHA-1 digests with OpenSSL's one-shot EVP_Digest, and turns bytes into
 * lower-case hexadecimal text.
 */
#include "Class/Encoding/NSData_DigestExtensions.h"

#include <openssl/evp.h>

namespace {
Bytes digest(const EVP_MD* md, const Bytes& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failing EVP_Digest gives an empty buffer rather than an error.
    if (!EVP_Digest(data.data(), data.size(), out, &length, md, nullptr)) return {};
    return Bytes(out, out + length);
}
}  // namespace

Bytes MD5Digest(const Bytes& data) { return digest(EVP_md5(), data); }
Bytes SHA1Digest(const Bytes& data) { return digest(EVP_sha1(), data); }

std::string hexString(const Bytes& data) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (auto b : data) {
        // The high nibble is written first; for example, 0xA5 becomes "a5".
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}
