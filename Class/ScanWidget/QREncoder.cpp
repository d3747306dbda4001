/*
 * Turns text or raw bytes into a QR code symbol held in a DataMatrix, and renders such a matrix as
 * an image. encodeBytes drives the path: segment splits the input into numeric, alphanumeric, byte
 * or Kanji runs and merges them while that saves bits, the smallest fitting version is chosen, the
 * bits are terminated and padded, split into Reed-Solomon blocks by interleave, placed around the
 * function patterns, and each of the eight masks is tried, keeping the lowest penalty. The
 * passphrase variant first encrypts the text with AES-256-CBC through OpenSSL and encodes the
 * cipher in byte mode.
 */
#include "Class/ScanWidget/QREncoder.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSString.h"

// ---------------------------------------------------------------------------------------------
// DataMatrix

void DataMatrix::initWith(int dimension) {
    // A negative dimension gives an empty matrix; rows are indexed by y, then x.
    dim_ = std::max(0, dimension);
    data_.assign(std::size_t(dim_), std::vector<std::uint8_t>(std::size_t(dim_), 0));
}
void DataMatrix::set(int value, int x, int y) {
    // Writes outside the matrix are dropped, and valueAt likewise answers 0 (light) outside it.
    if (x < 0 || y < 0 || x >= dim_ || y >= dim_) return;
    data_[std::size_t(y)][std::size_t(x)] = std::uint8_t(value);
}
int DataMatrix::valueAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= dim_ || y >= dim_) return 0;
    return data_[std::size_t(y)][std::size_t(x)];
}
// One line per row with each module as a digit and no separator, e.g. "101\n" for a three-module
// row.
std::string DataMatrix::toString() const {
    std::string out;
    for (const auto& row : data_) {
        for (auto v : row) out += std::to_string(int(v));
        out += "\n";
    }
    return out;
}

namespace {

// ---------------------------------------------------------------------------------------------
// The symbol's tables, indexed [level][version] with levels L, M, Q, H.

constexpr std::array<std::array<int, 41>, 4> kEccPerBlock = {{
    {-1, 7, 10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28, 28, 28, 30, 30, 26,
     28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26, 26, 28, 28, 28, 28,
     28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {-1, 13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30, 28, 30, 30, 30, 30,
     28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28, 30, 24, 30, 30, 30,
     30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
}};
constexpr std::array<std::array<int, 41>, 4> kBlocks = {{
    {-1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 6, 6, 6, 6, 7, 8, 8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16,
     17, 18, 19, 19, 20, 21, 22, 24, 25},
    {-1, 1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9, 10, 10, 11, 13, 14, 16, 17, 17, 18, 20, 21, 23, 25, 26, 28,
     29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {-1, 1, 1, 2, 2, 4, 4, 6, 6, 8, 8, 8, 10, 12, 16, 12, 17, 16, 18, 21, 20, 23, 23, 25, 27, 29, 34, 34, 35,
     38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {-1, 1, 1, 2, 4, 4, 4, 5, 6, 8, 8, 11, 11, 16, 16, 18, 16, 19, 21, 25, 25, 25, 34, 30, 32, 35, 37, 40, 42,
     45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
}};
// Format information's level bits: L 01, M 00, Q 11, H 10.
constexpr std::array<int, 4> kFormatLevelBits = {1, 0, 3, 2};

// Modules that carry data and error correction (all but the function patterns).
int rawDataModules(int version) {
    // Version 1 gives (16 + 128) + 64 = 208; version 2 gives 384 − 25 = 359; from version 7 a
    // further 36 are taken, matching the 2 × 18 version-information modules drawFunctionPatterns
    // writes, so version 7 gives 1568.
    int result = (16 * version + 128) * version + 64;
    if (version >= 2) {
        int align = version / 7 + 2;
        result -= (25 * align - 10) * align - 55;
        if (version >= 7) result -= 36;
    }
    return result;
}

// Leftover bits are dropped by the division: the 359 modules of version 2 give 44 code words.
int totalCodewords(int version) { return rawDataModules(version) / 8; }

// Centres of the alignment patterns along one axis.
std::vector<int> alignmentPositions(int version) {
    // Positions run from 6 up to version * 4 + 10, the others stepping down from the last by an
    // even step: version 7 has count 3 and step 16, giving 6, 22, 38, and version 2 gives 6 and
    // 18. Version 32 uses a fixed step of 26 instead of the formula.
    if (version == 1) return {};
    int count = version / 7 + 2;
    int step = version == 32 ? 26 : (version * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
    std::vector<int> result(static_cast<std::size_t>(count), 0);
    result[0] = 6;
    for (int i = count - 1, pos = version * 4 + 10; i >= 1; --i, pos -= step) result[std::size_t(i)] = pos;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Segments

enum class Mode { Numeric = 1, Alphanumeric = 2, Byte = 4, Kanji = 8 };

// Versions 1–9, 10–26 and 27–40 share character-count field widths, so segmentation and bit counts
// depend only on this group.
int groupOf(int version) { return version <= 9 ? 0 : version <= 26 ? 1 : 2; }

int countBits(Mode mode, int group) {
    static const int numeric[] = {10, 12, 14}, alnum[] = {9, 11, 13}, byte[] = {8, 16, 16}, kanji[] = {8, 10, 12};
    switch (mode) {
    case Mode::Numeric: return numeric[group];
    case Mode::Alphanumeric: return alnum[group];
    case Mode::Byte: return byte[group];
    case Mode::Kanji: return kanji[group];
    }
    return 0;
}

const std::string kAlphanumeric = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }
bool isAlphanumeric(std::uint8_t c) { return kAlphanumeric.find(char(c)) != std::string::npos; }
bool isKanjiPair(std::uint8_t a, std::uint8_t b) {
    // Accepts lead bytes 0x81–0x9F and 0xE0–0xEB with a trail of at least 0x40 and caps the trail
    // at both range ends; the largest accepted pair, 0xEB 0xBF, comes out of appendSegment as 42 ·
    // 192 + 127 = 8191, the top of its 13-bit field.
    if (!((a >= 0x81 && a <= 0x9F) || (a >= 0xE0 && a <= 0xEB)) || b < 0x40) return false;
    if (a == 0x9F && b > 0xFC) return false;
    if (a == 0xEB && b >= 0xC0) return false;
    return true;
}

struct Segment {
    Mode mode;
    std::size_t begin, end;   // byte range of the input
};

// Characters a segment holds (Kanji: byte pairs).
std::size_t characters(const Segment& s) {
    std::size_t n = s.end - s.begin;
    return s.mode == Mode::Kanji ? n / 2 : n;
}

// Counts mode indicator, count field and payload: eight digits in group 0 cost 4 + 10 + 2 · 10 + 7
// = 41 bits. The INT_MAX / 4 result marks an unencodable segment and is small enough that adding
// two in the merge test stays within int.
int segmentBits(const Segment& s, int group) {
    std::size_t n = characters(s);
    long bits = 4 + countBits(s.mode, group);
    switch (s.mode) {
    case Mode::Numeric: bits += long(n / 3 * 10 + (n % 3 == 2 ? 7 : n % 3 == 1 ? 4 : 0)); break;
    case Mode::Alphanumeric: bits += long(n / 2 * 11 + (n % 2) * 6); break;
    case Mode::Byte: bits += long(n * 8); break;
    case Mode::Kanji: bits += long(n * 13); break;
    }
    // A count that does not fit its field can not be encoded in this group.
    if (n >= (std::size_t(1) << countBits(s.mode, group))) return INT_MAX / 4;
    return int(std::min<long>(bits, INT_MAX / 4));
}

// The mode that can hold both: numeric < alphanumeric < byte; Kanji joins others as bytes.
Mode wider(Mode a, Mode b) {
    if (a == b) return a;
    if (a == Mode::Kanji || b == Mode::Kanji || a == Mode::Byte || b == Mode::Byte) return Mode::Byte;
    return Mode::Alphanumeric;
}

enum class Modes { All, NoKanji, BytesOnly };

// Empty input yields no segments. BytesOnly keeps the whole input as one byte segment; otherwise
// each byte, or Kanji pair when allowed, is classed, runs of one class are grown, and neighbours
// are then merged.
std::vector<Segment> segment(const Bytes& in, Modes modes, int group) {
    std::vector<Segment> segs;
    if (modes == Modes::BytesOnly) {
        if (!in.empty()) segs.push_back({Mode::Byte, 0, in.size()});
        return segs;
    }
    bool kanji = modes == Modes::All;
    for (std::size_t i = 0; i < in.size();) {
        Mode m;
        std::size_t len = 1;
        // The Kanji test comes before the digit test and consumes two bytes, so the pair's second
        // byte is never classed on its own.
        if (kanji && i + 1 < in.size() && isKanjiPair(in[i], in[i + 1])) m = Mode::Kanji, len = 2;
        else if (isDigit(in[i])) m = Mode::Numeric;
        else if (isAlphanumeric(in[i])) m = Mode::Alphanumeric;
        else m = Mode::Byte;
        if (!segs.empty() && segs.back().mode == m) segs.back().end = i + len;
        else segs.push_back({m, i, i + len});
        i += len;
    }
    // Merge neighbours while that makes the encoding shorter.
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i + 1 < segs.size(); ++i) {
            Segment joined{wider(segs[i].mode, segs[i + 1].mode), segs[i].begin, segs[i + 1].end};
            if (segmentBits(joined, group) < segmentBits(segs[i], group) + segmentBits(segs[i + 1], group)) {
                segs[i] = joined;
                segs.erase(segs.begin() + long(i) + 1);
                merged = true;
                break;
            }
        }
    }
    return segs;
}

struct BitBuffer {
    std::vector<bool> bits;
    void append(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) bits.push_back((value >> i) & 1);
    }
};

int alnumValue(std::uint8_t c) { return int(kAlphanumeric.find(char(c))); }

// Digits go three at a time into 10 bits, or 7 or 4 for a trailing two or one; alphanumeric pairs
// are first · 45 + second in 11 bits with a lone last character in 6; Kanji pairs are rebased and
// packed into 13 bits.
void appendSegment(BitBuffer& bb, const Bytes& in, const Segment& s, int group) {
    bb.append(std::uint32_t(s.mode), 4);
    bb.append(std::uint32_t(characters(s)), countBits(s.mode, group));
    std::size_t i = s.begin;
    switch (s.mode) {
    case Mode::Numeric:
        for (; i < s.end; i += 3) {
            std::size_t n = std::min<std::size_t>(3, s.end - i);
            std::uint32_t v = 0;
            for (std::size_t k = 0; k < n; ++k) v = v * 10 + std::uint32_t(in[i + k] - '0');
            bb.append(v, n == 3 ? 10 : n == 2 ? 7 : 4);
        }
        break;
    case Mode::Alphanumeric:
        for (; i + 1 < s.end; i += 2) bb.append(std::uint32_t(alnumValue(in[i]) * 45 + alnumValue(in[i + 1])), 11);
        if (i < s.end) bb.append(std::uint32_t(alnumValue(in[i])), 6);
        break;
    case Mode::Byte:
        for (; i < s.end; ++i) bb.append(in[i], 8);
        break;
    case Mode::Kanji:
        for (; i + 1 < s.end; i += 2) {
            std::uint32_t code = std::uint32_t(in[i]) << 8 | in[i + 1];
            // For the pair 0x93 0x5F: 0x935F − 0x8140 = 0x121F, then 0x12 · 0xC0 + 0x1F = 3487.
            code -= code <= 0x9FFC ? 0x8140 : 0xC140;
            bb.append((code >> 8) * 0xC0 + (code & 0xFF), 13);
        }
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Reed-Solomon over GF(256), polynomial 0x11D

std::uint8_t gfMultiply(std::uint8_t x, std::uint8_t y) {
    // Shift-and-add multiplication: z doubles each step and, when its top bit shifts out, 0x11D is
    // XORed in to reduce it; gfMultiply(0x80, 0x02) gives 0x100 ^ 0x11D = 0x1D.
    int z = 0;
    for (int i = 7; i >= 0; --i) {
        z = (z << 1) ^ ((z >> 7) * 0x11D);
        z ^= ((y >> i) & 1) * x;
    }
    return std::uint8_t(z);
}

// Coefficients of the generator polynomial of the given degree, highest first (leading 1 left out).
Bytes rsGenerator(int degree) {
    // Starts from the polynomial 1 and multiplies in (x − r) for r = 1, 2, 4, … degree times;
    // degree must be at least 1 for this index. With the leading 1 left out, the result has the
    // same length as the register rsRemainder keeps.
    Bytes result(std::size_t(degree), 0);
    result[std::size_t(degree - 1)] = 1;
    std::uint8_t root = 1;
    for (int i = 0; i < degree; ++i) {
        for (std::size_t j = 0; j < result.size(); ++j) {
            result[j] = gfMultiply(result[j], root);
            if (j + 1 < result.size()) result[j] ^= result[j + 1];
        }
        root = gfMultiply(root, 0x02);
    }
    return result;
}

// Long division as a shift register: each data byte XORed with the register's head gives the
// factor, the register shifts left, and the generator times that factor is added; what remains
// after the last byte is the error-correction block.
Bytes rsRemainder(const Bytes& data, const Bytes& generator) {
    Bytes result(generator.size(), 0);
    for (auto b : data) {
        std::uint8_t factor = b ^ result[0];
        result.erase(result.begin());
        result.push_back(0);
        for (std::size_t i = 0; i < result.size(); ++i) result[i] ^= gfMultiply(generator[i], factor);
    }
    return result;
}

// Data code words split into blocks, each followed by its error correction, interleaved.
Bytes interleave(const Bytes& data, int version, int level) {
    // Short blocks come first and each later block holds one more data byte. Version 5 at level Q:
    // 134 code words in 4 blocks with 18 error bytes each gives shortBlocks = 4 − 134 % 4 = 2 and
    // shortLen = 33, so 15, 15, 16 and 16 data bytes, 62 in all, which is the length data is
    // expected to have.
    int blocks = kBlocks[std::size_t(level)][std::size_t(version)];
    int ecc = kEccPerBlock[std::size_t(level)][std::size_t(version)];
    int total = totalCodewords(version);
    int shortBlocks = blocks - total % blocks;
    int shortLen = total / blocks;   // data + ecc of a short block
    auto generator = rsGenerator(ecc);
    std::vector<Bytes> dataBlocks, eccBlocks;
    std::size_t k = 0;
    for (int i = 0; i < blocks; ++i) {
        std::size_t len = std::size_t(shortLen - ecc + (i < shortBlocks ? 0 : 1));
        Bytes d(data.begin() + long(k), data.begin() + long(k + len));
        k += len;
        eccBlocks.push_back(rsRemainder(d, generator));
        dataBlocks.push_back(std::move(d));
    }
    Bytes out;
    // Data bytes go out column by column across the blocks, the last column coming only from the
    // longer blocks, then all error-correction columns follow.
    for (std::size_t i = 0; i <= std::size_t(shortLen - ecc); ++i)
        for (const auto& d : dataBlocks)
            if (i < d.size()) out.push_back(d[i]);
    for (std::size_t i = 0; i < std::size_t(ecc); ++i)
        for (const auto& e : eccBlocks) out.push_back(e[i]);
    return out;
}

// ---------------------------------------------------------------------------------------------
// The symbol

struct Symbol {
    // size is 4 · version + 17; function marks modules owned by fixed patterns so that
    // placeCodewords and applyMask leave them alone.
    int size;
    std::vector<std::vector<std::uint8_t>> dark, function;
    explicit Symbol(int version)
        : size(version * 4 + 17), dark(std::size_t(size), std::vector<std::uint8_t>(std::size_t(size), 0)),
          function(dark) {}
    void setFunction(int x, int y, bool d) {
        dark[std::size_t(y)][std::size_t(x)] = d;
        function[std::size_t(y)][std::size_t(x)] = 1;
    }
    bool at(int x, int y) const { return dark[std::size_t(y)][std::size_t(x)]; }
};

// Covers the 9 × 9 square around the centre, clipped at the symbol's edges: rings at Chebyshev
// distance 2 and 4 are light, the outer one forming the separator, and the rest is dark.
void drawFinder(Symbol& s, int cx, int cy) {
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            int x = cx + dx, y = cy + dy;
            if (x < 0 || y < 0 || x >= s.size || y >= s.size) continue;
            int dist = std::max(std::abs(dx), std::abs(dy));
            s.setFunction(x, y, dist != 2 && dist != 4);
        }
}

void drawFormat(Symbol& s, int level, int mask) {
    // Five data bits, level code then mask, get a 10-bit remainder by repeated shift and
    // conditional XOR, and the 15-bit word is XORed with a fixed constant before placement.
    int data = kFormatLevelBits[std::size_t(level)] << 3 | mask;
    int rem = data;
    for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
    int bits = (data << 10 | rem) ^ 0x5412;
    auto bit = [&](int i) { return ((bits >> i) & 1) != 0; };
    // The first copy wraps round the top-left finder, stepping over row and column 6 where the
    // timing lines run; the second is split between the top-right and bottom-left corners, beside
    // one module that is always dark.
    for (int i = 0; i <= 5; ++i) s.setFunction(8, i, bit(i));
    s.setFunction(8, 7, bit(6));
    s.setFunction(8, 8, bit(7));
    s.setFunction(7, 8, bit(8));
    for (int i = 9; i < 15; ++i) s.setFunction(14 - i, 8, bit(i));
    for (int i = 0; i < 8; ++i) s.setFunction(s.size - 1 - i, 8, bit(i));
    for (int i = 8; i < 15; ++i) s.setFunction(8, s.size - 15 + i, bit(i));
    s.setFunction(8, s.size - 8, true);
}

void drawFunctionPatterns(Symbol& s, int version) {
    // The timing lines run the full width first, and the finders then overwrite their corners.
    for (int i = 0; i < s.size; ++i) {
        s.setFunction(6, i, i % 2 == 0);
        s.setFunction(i, 6, i % 2 == 0);
    }
    drawFinder(s, 3, 3);
    drawFinder(s, s.size - 4, 3);
    drawFinder(s, 3, s.size - 4);
    auto pos = alignmentPositions(version);
    std::size_t n = pos.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            // Centres at the three finder corners are skipped; version 1 has no positions, so n is
            // 0 and the loop never runs.
            if ((i == 0 && j == 0) || (i == 0 && j == n - 1) || (i == n - 1 && j == 0)) continue;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    s.setFunction(pos[i] + dx, pos[j] + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
        }
    drawFormat(s, 0, 0);   // reserves the areas; written again once the mask is known
    // From version 7 the 18 bits, the version then a 12-bit remainder, fill two 3 × 6 blocks
    // mirrored across the diagonal beside the top-right and bottom-left finders.
    if (version >= 7) {
        int rem = version;
        for (int i = 0; i < 12; ++i) rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
        long bits = long(version) << 12 | rem;
        for (int i = 0; i < 18; ++i) {
            bool b = ((bits >> i) & 1) != 0;
            int a = s.size - 11 + i % 3, c = i / 3;
            s.setFunction(a, c, b);
            s.setFunction(c, a, b);
        }
    }
}

// Walks two-column strips from the right edge, alternating up and down, filling each free module
// with the next code word bit, most significant first. The strip at column 6 moves to column 5,
// which keeps the directions alternating; free modules left after the last bit stay light.
void placeCodewords(Symbol& s, const Bytes& codewords) {
    std::size_t i = 0, total = codewords.size() * 8;
    for (int right = s.size - 1; right >= 1; right -= 2) {
        if (right == 6) right = 5;
        for (int vert = 0; vert < s.size; ++vert)
            for (int j = 0; j < 2; ++j) {
                int x = right - j;
                // For version 1, right 20 gives 21 & 2 = 0 (upward) and right 18 gives 19 & 2 = 2
                // (downward).
                bool upward = ((right + 1) & 2) == 0;
                int y = upward ? s.size - 1 - vert : vert;
                if (!s.function[std::size_t(y)][std::size_t(x)] && i < total) {
                    s.dark[std::size_t(y)][std::size_t(x)] = (codewords[i >> 3] >> (7 - (i & 7))) & 1;
                    ++i;
                }
            }
    }
}

bool maskBit(int mask, int x, int y) {
    switch (mask) {
    case 0: return (x + y) % 2 == 0;
    case 1: return y % 2 == 0;
    case 2: return x % 3 == 0;
    case 3: return (x + y) % 3 == 0;
    case 4: return (x / 3 + y / 2) % 2 == 0;
    case 5: return x * y % 2 + x * y % 3 == 0;
    case 6: return (x * y % 2 + x * y % 3) % 2 == 0;
    default: return ((x + y) % 2 + x * y % 3) % 2 == 0;
    }
}

// Only data modules flip, so function patterns keep their colours; the caller masks a fresh copy
// of the base each time.
void applyMask(Symbol& s, int mask) {
    for (int y = 0; y < s.size; ++y)
        for (int x = 0; x < s.size; ++x)
            if (!s.function[std::size_t(y)][std::size_t(x)] && maskBit(mask, x, y))
                s.dark[std::size_t(y)][std::size_t(x)] ^= 1;
}

// Lower is better: a run of seven same-coloured modules adds 3 + 2 = 5, every single-colour 2 × 2
// block adds 3 even where blocks overlap, and each 11-module window matching the pattern either
// way adds 40.
long penalty(const Symbol& s) {
    long score = 0;
    int n = s.size;
    // Runs of five or more, in rows and columns.
    for (int pass = 0; pass < 2; ++pass)
        for (int a = 0; a < n; ++a) {
            int run = 0;
            bool colour = false;
            for (int b = 0; b < n; ++b) {
                bool d = pass == 0 ? s.at(b, a) : s.at(a, b);
                if (b > 0 && d == colour) ++run;
                else {
                    if (run >= 5) score += 3 + (run - 5);
                    colour = d;
                    run = 1;
                }
            }
            if (run >= 5) score += 3 + (run - 5);
        }
    // 2 x 2 blocks of one colour.
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            bool d = s.at(x, y);
            if (d == s.at(x + 1, y) && d == s.at(x, y + 1) && d == s.at(x + 1, y + 1)) score += 3;
        }
    // Finder-like 1:1:3:1:1 with four light modules on one side.
    static const bool pattern[11] = {true, false, true, true, true, false, true, false, false, false, false};
    for (int pass = 0; pass < 2; ++pass)
        for (int a = 0; a < n; ++a)
            for (int b = 0; b + 11 <= n; ++b) {
                bool forward = true, backward = true;
                for (int k = 0; k < 11; ++k) {
                    bool d = pass == 0 ? s.at(b + k, a) : s.at(a, b + k);
                    forward = forward && d == pattern[k];
                    backward = backward && d == pattern[10 - k];
                }
                score += (forward ? 40 : 0) + (backward ? 40 : 0);
            }
    // Dark proportion away from one half: 10 for each full 5 %.
    long dark = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) dark += s.at(x, y);
    long total = long(n) * n;
    // Division rounds down: a 21 × 21 symbol with 250 dark modules gives |5000 − 4410| / 441 = 1,
    // so 10 points.
    score += std::labs(dark * 20 - total * 10) / total * 10;
    return score;
}

// Returns null for a level outside 0–3 or input no version can hold. A requested version of 0 or
// less searches from version 1; otherwise it only sets the starting group, and the smallest
// fitting version from there on is chosen.
std::shared_ptr<DataMatrix> encodeBytes(int level, int requestedVersion, const Bytes& input, Modes modes) {
    if (level < 0 || level > 3) return nullptr;
    // The smallest version, from the requested version's group on, that holds the segments.
    int startGroup = requestedVersion <= 0 ? 0 : groupOf(std::min(requestedVersion, 40));
    static const int firstOfGroup[] = {1, 10, 27}, lastOfGroup[] = {9, 26, 40};
    int version = 0;
    std::vector<Segment> segs;
    long bits = 0;
    for (int g = startGroup; g < 3 && !version; ++g) {
        segs = segment(input, modes, g);
        bits = 0;
        for (const auto& s : segs) bits += segmentBits(s, g);
        // A group whose total exceeds kMaxDataBits is skipped without trying its versions.
        if (bits > QREncoder::kMaxDataBits) continue;
        for (int v = firstOfGroup[g]; v <= lastOfGroup[g]; ++v)
            if (bits <= long(QREncoder::dataCodewords(v, level)) * 8) {
                version = v;
                break;
            }
    }
    if (!version) return nullptr;
    // The requested version replaces the found one only when larger and in the same group, because
    // the segments were sized for that group's count fields.
    if (requestedVersion > version && requestedVersion <= 40 && groupOf(requestedVersion) == groupOf(version))
        version = requestedVersion;
    int group = groupOf(version);

    BitBuffer bb;
    for (const auto& s : segs) appendSegment(bb, input, s, group);
    std::size_t capacity = std::size_t(QREncoder::dataCodewords(version, level)) * 8;
    // The terminator is up to four zero bits, fewer when capacity is closer, then zeros to the
    // byte boundary; capacity is a multiple of 8, so neither step overshoots. Pad bytes then
    // alternate 0xEC and 0x11 through the XOR toggle.
    bb.append(0, int(std::min<std::size_t>(4, capacity - bb.bits.size())));
    bb.append(0, int((8 - bb.bits.size() % 8) % 8));
    for (std::uint8_t pad = 0xEC; bb.bits.size() < capacity; pad ^= 0xEC ^ 0x11) bb.append(pad, 8);
    Bytes data(bb.bits.size() / 8, 0);
    for (std::size_t i = 0; i < bb.bits.size(); ++i) data[i >> 3] |= std::uint8_t(bb.bits[i] << (7 - (i & 7)));

    Symbol base(version);
    drawFunctionPatterns(base, version);
    placeCodewords(base, interleave(data, version, level));
    std::optional<Symbol> best;
    long bestScore = 0;
    // Ties keep the earlier mask, since only a strictly lower score replaces the best; format bits
    // are drawn before scoring so they count too.
    for (int mask = 0; mask < 8; ++mask) {
        Symbol s = base;
        applyMask(s, mask);
        drawFormat(s, level, mask);
        long score = penalty(s);
        if (!best || score < bestScore) {
            best = std::move(s);
            bestScore = score;
        }
    }
    auto matrix = std::make_shared<DataMatrix>();
    matrix->initWith(best->size);
    for (int y = 0; y < best->size; ++y)
        for (int x = 0; x < best->size; ++x) matrix->set(best->at(x, y) ? 1 : 0, x, y);
    return matrix;
}

constexpr std::size_t kKeyLength = 32;

// Copies the passphrase bytes into a zero-filled 32-byte key; a longer passphrase goes to
// NSException::raise instead.
std::optional<std::array<unsigned char, kKeyLength>> keyFor(const std::string& passphrase) {
    if (passphrase.size() > kKeyLength)
        NSException::raise("invalid passphrase exception", stringWithFormat("passphrase too long: %d", int(passphrase.size())));
    std::array<unsigned char, kKeyLength> key{};
    std::copy(passphrase.begin(), passphrase.end(), key.begin());
    return key;
}

// Runs AES-256-CBC through OpenSSL's EVP calls with an all-zero IV; the output gets 32 spare bytes
// for padding, any failing call gives nullopt, and the result is cut to what Update and Final
// wrote.
std::optional<Bytes> aes(bool encrypt, const std::uint8_t* in, std::size_t length, const std::string& passphrase) {
    auto key = keyFor(passphrase);
    unsigned char iv[16] = {0};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key->data(), iv, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    Bytes out(length + 32);
    int n = 0, tail = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &n, in, int(length)) != 1) return std::nullopt;
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) != 1) return std::nullopt;
    out.resize(std::size_t(n + tail));
    return out;
}

}  // namespace

// Code words left for data after error correction: version 1 at level L gives 26 − 7 · 1 = 19;
// out-of-range arguments give 0.
int QREncoder::dataCodewords(int version, int level) {
    if (version < 1 || version > 40 || level < 0 || level > 3) return 0;
    return totalCodewords(version) -
           kEccPerBlock[std::size_t(level)][std::size_t(version)] * kBlocks[std::size_t(level)][std::size_t(version)];
}

std::shared_ptr<DataMatrix> QREncoder::encodeWithECLevel(int level, int version, const std::string& text) {
    // Text is UTF-8: its byte pairs are not Shift JIS, so Kanji mode would decode as other characters.
    return encodeBytes(level, version, Bytes(text.begin(), text.end()), Modes::NoKanji);
}

// Bytes are taken as given, so Kanji mode is used wherever byte pairs fit it.
std::shared_ptr<DataMatrix> QREncoder::encodeCStringWithECLevel(int level, int version, const Bytes& bytes) {
    return encodeBytes(level, version, bytes, Modes::All);
}

std::shared_ptr<DataMatrix> QREncoder::encodeWithECLevel(int level, int version, const std::string& text,
                                                         const std::string& passphrase) {
    auto cipher = AESEncryptString(text, passphrase);
    if (!cipher) return nullptr;
    // Every byte of the cipher, zeros included, in one byte-mode segment.
    return encodeBytes(level, version, *cipher, Modes::BytesOnly);
}

std::optional<Bytes> QREncoder::AESEncryptString(const std::string& text, const std::string& passphrase) {
    return aes(true, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), passphrase);
}

std::optional<std::string> QREncoder::AESDecryptString(const Bytes& cipher, const std::string& passphrase) {
    auto plain = aes(false, cipher.data(), cipher.size(), passphrase);
    if (!plain) return std::nullopt;
    return std::string(plain->begin(), plain->end());
}

// Each module becomes a square of imageDimension / dim pixels, rounded down, with the leftover
// split as margin: 21 modules in 250 pixels give 11-pixel modules and a 9-pixel margin. A matrix
// wider than the image gives module 0, so nothing is drawn and the image stays fully transparent.
UIImagePtr QREncoder::renderDataMatrix(const std::shared_ptr<DataMatrix>& matrix, int imageDimension) {
    if (!matrix || imageDimension <= 0) return nullptr;
    int dim = matrix->dimension();
    int module = dim > 0 ? imageDimension / dim : 0;
    int margin = (imageDimension - module * dim) / 2;
    std::size_t side = std::size_t(imageDimension);
    Bytes pixels(side * side * 4, 0);
    for (std::size_t i = 0; i < side * side; ++i) {
        pixels[i * 4] = pixels[i * 4 + 1] = pixels[i * 4 + 2] = 255;   // margins: white, alpha 0
    }
    for (int y = 0; y < module * dim; ++y)
        for (int x = 0; x < module * dim; ++x) {
            std::uint8_t v = matrix->valueAt(x / module, y / module) ? 0 : 255;
            std::size_t p = (std::size_t(y + margin) * side + std::size_t(x + margin)) * 4;
            pixels[p] = pixels[p + 1] = pixels[p + 2] = v;
            pixels[p + 3] = 255;
        }
    auto image = CGImage::create(side, side, 8, 32, side * 4, CGColorSpaceCreateDeviceRGB(),
                                 kCGImageAlphaLast | kCGBitmapByteOrderDefault, pixels.data(), pixels.size());
    return image ? UIImage::imageWithCGImage(image) : nullptr;
}
