#pragma once
// MD5 and SHA-1 digests of byte buffers.
#include <string_view>

#include "platform/foundation/Value.h"

Bytes MD5Digest(const Bytes& data);    // 16 bytes
Bytes SHA1Digest(const Bytes& data);   // 20 bytes
inline Bytes MD5Digest(std::string_view text) { return MD5Digest(Bytes(text.begin(), text.end())); }
inline Bytes SHA1Digest(std::string_view text) { return SHA1Digest(Bytes(text.begin(), text.end())); }
// Lower-case hexadecimal text of bytes.
std::string hexString(const Bytes& data);
