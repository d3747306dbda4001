/*
 * Exercises HXDataCompressor and HXDataDecompressor in three forms: whole buffers, streams fed
 * block by block, and file to file. Compressed output is inflated with zlib directly through
 * gunzip. A pass therefore means a complete standard gzip member, not just something the library's
 * own decompressor accepts. Random text comes from a fixed seed, so every run compresses the same
 * bytes. Errors come back through an NSError out-parameter with code HXCompressionError, and their
 * messages carry zlib's numeric return code.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "HXHTTPRequest/HXDataCompressor.h"
#include "HXHTTPRequest/HXDataDecompressor.h"
#include "HXHTTPRequest/HXHTTPRequest.h"
#include "tools/httpserver/TestHTTPServer.h"

namespace {

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Inflates a complete gzip member with zlib itself; nullopt unless the member ends properly.
std::optional<std::string> gunzip(const Bytes& data) {
    z_stream z{};
    // Window bits 31 is zlib's 15-bit window plus 16, which accepts only a gzip header and
    // trailer, not a zlib wrapper.
    inflateInit2(&z, 31);
    std::string out;
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    char buf[65536];
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        // Output is appended before rc is checked, so the last chunk produced along with
        // Z_STREAM_END is kept. The loop stops on anything but Z_OK, including Z_BUF_ERROR when
        // input runs out before the trailer; that case then returns nullopt.
        out.append(buf, sizeof buf - z.avail_out);
    } while (rc == Z_OK);
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

std::string randomText(std::size_t n) {
    // The fixed seed 7 makes the text, and so the compressed bytes, identical on every run.
    std::mt19937 rng(7);
    std::string s(n, ' ');
    for (auto& c : s) c = char('a' + rng() % 26);
    return s;
}

TEST(Compression, RoundTripsAndEmptyInput) {
    std::shared_ptr<NSError> error;
    // Empty input gives no data and leaves error unset, so having nothing to compress is not a
    // failure.
    EXPECT_FALSE(HXDataCompressor::compressData(Bytes(), &error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(HXDataDecompressor::uncompressData(Bytes(), &error));
    EXPECT_FALSE(error);
    // The inputs are 1 and 2 bytes, 100000 random letters, and 1 MiB of zeros. Together they cover
    // tiny, poorly compressible and highly compressible data.
    for (std::string plain : {std::string("x"), std::string("ab"), randomText(100000), std::string(1 << 20, '\0')}) {
        auto gz = HXDataCompressor::compressData(bytesOf(plain), &error);
        ASSERT_TRUE(gz) << plain.size();
        EXPECT_EQ(gunzip(*gz), plain) << "a complete gzip member for " << plain.size() << " bytes";
        auto back = HXDataDecompressor::uncompressData(*gz, &error);
        ASSERT_TRUE(back);
        EXPECT_EQ(std::string(back->begin(), back->end()), plain);
    }
    // zlib-wrapped data inflates too.
    auto z = testhttp::zlibCompress("zlib wrapped");
    auto back = HXDataDecompressor::uncompressData(bytesOf(z), &error);
    EXPECT_EQ(std::string(back->begin(), back->end()), "zlib wrapped");
}

TEST(Compression, TinyBlocksStreamWithoutHanging) {
    auto c = HXDataCompressor::compressor();
    std::shared_ptr<NSError> error;
    Bytes gz;
    std::string plain = "tiny blocks";
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // Each call passes one byte, with the finish flag only on the last. Calls that produce no
        // output return nothing and are skipped. The final gunzip check fails if the member is
        // incomplete.
        auto out = c->compressBytes(reinterpret_cast<const std::uint8_t*>(&plain[i]), 1, &error, i + 1 == plain.size());
        ASSERT_FALSE(error);
        if (out) gz.insert(gz.end(), out->begin(), out->end());
    }
    EXPECT_EQ(gunzip(gz), plain);
}

TEST(Compression, InflatingKeepsOutputWhenTheBufferFillsAsInputEnds) {
    // A highly compressible body: each small input block expands far beyond its buffer.
    std::string plain(3 << 20, 'a');
    auto gz = testhttp::gzipCompress(plain);
    auto d = HXDataDecompressor::decompressor();
    std::shared_ptr<NSError> error;
    std::string out;
    // 3 MiB of 'a' is fed in 100-byte slices, so a slice's output can overflow one buffer. The
    // total length shows nothing was dropped when the buffer filled just as a slice's input ended,
    // and reachedEnd shows the trailer was reached.
    for (std::size_t off = 0; off < gz.size(); off += 100) {
        auto block = d->uncompressBytes(reinterpret_cast<const std::uint8_t*>(gz.data() + off),
                                        std::min<std::size_t>(100, gz.size() - off), &error);
        ASSERT_FALSE(error);
        if (block) out.append(block->begin(), block->end());
    }
    EXPECT_EQ(out.size(), plain.size());
    EXPECT_TRUE(d->reachedEnd());
}

TEST(Compression, NotGzipGivesTheZlibCode) {
    std::shared_ptr<NSError> error;
    EXPECT_FALSE(HXDataDecompressor::uncompressData(bytesOf("definitely not compressed data"), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), HXHTTPRequestErrorDomain);
    EXPECT_EQ(error->code(), HXCompressionError);
    // -3 is zlib's Z_DATA_ERROR: the input is not a valid compressed stream.
    EXPECT_EQ(error->localizedDescription(), "Decompression of data failed with code -3");
}

class FileCompression : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name includes the process id, so separate processes running the suite do not
        // share files. TearDown removes the folder.
        dir = std::filesystem::temp_directory_path() / ("hx-gzip-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const char* name) { return (dir / name).string(); }
    std::filesystem::path dir;
};

TEST_F(FileCompression, FilesOfEverySizeGetTheirTrailer) {
    // The sizes are 0, 1, exactly 262144, twice that, and 262144 plus 5. They check that a
    // complete trailer is written whether the data ends on or just past a multiple of 262144
    // bytes, or is empty.
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(262144), std::size_t(2 * 262144),
                             std::size_t(262144 + 5)}) {
        std::string plain = randomText(size);
        std::ofstream(path("src")) << plain;
        std::shared_ptr<NSError> error;
        ASSERT_TRUE(HXDataCompressor::compressDataFromFile(path("src"), path("src.gz"), &error)) << size;
        std::ifstream in(path("src.gz"), std::ios::binary);
        std::string gz((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(gunzip(bytesOf(gz)), plain) << size;
        ASSERT_TRUE(HXDataDecompressor::uncompressDataFromFile(path("src.gz"), path("back"), &error)) << size;
        std::ifstream back(path("back"), std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>()), plain);
    }
}

TEST_F(FileCompression, MissingSource) {
    std::shared_ptr<NSError> error;
    EXPECT_FALSE(HXDataCompressor::compressDataFromFile(path("missing"), path("out"), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "Compression of " + path("missing") + " failed the file does not exist");
    // The output file is created even though the source is missing, and it is left in place.
    EXPECT_TRUE(std::filesystem::exists(path("out")));
    EXPECT_FALSE(HXDataDecompressor::uncompressDataFromFile(path("missing"), path("out2"), &error));
    EXPECT_EQ(error->localizedDescription(), "Decompression of " + path("missing") + " failed the file does not exist");
}

}  // namespace

namespace {

TEST(Compression, ClosingAnUnfinishedStreamReportsIt) {
    auto c = HXDataCompressor::compressor();
    std::string plain = randomText(5000);
    std::shared_ptr<NSError> error;
    ASSERT_TRUE(c->compressBytes(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(), &error, false));
    // Closing a stream that never got the finish flag reports Z_DATA_ERROR. The stream is released
    // anyway, so streamReady is false and a second close reports nothing.
    auto closeError = c->closeStream();
    ASSERT_TRUE(closeError);
    EXPECT_EQ(closeError->code(), HXCompressionError);
    EXPECT_EQ(closeError->localizedDescription(), "Compression of data failed with code " + std::to_string(Z_DATA_ERROR));
    EXPECT_FALSE(c->streamReady());
    EXPECT_FALSE(c->closeStream()) << "a closed stream has nothing more to report";
}

TEST_F(FileCompression, InflatingACutFileFails) {
    std::string gz = testhttp::gzipCompress(randomText(300000));
    struct Case {
        const char* name;
        std::string source;
        bool ok;
    } cases[] = {
        {"whole", gz, true},
        {"empty", "", true},
        {"cut in the middle", gz.substr(0, gz.size() / 2), false},
        {"trailer missing", gz.substr(0, gz.size() - 8), false},
        {"header only", gz.substr(0, 10), false},
    };
    for (const auto& c : cases) {
        std::ofstream(path("in.gz"), std::ios::binary) << c.source;
        std::shared_ptr<NSError> error;
        EXPECT_EQ(HXDataDecompressor::uncompressDataFromFile(path("in.gz"), path("out"), &error), c.ok) << c.name;
        if (c.ok) continue;
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->code(), HXCompressionError) << c.name;
        // Every truncation ends with Z_BUF_ERROR (-5): zlib still needed input when the file ran
        // out.
        EXPECT_EQ(error->localizedDescription(), "Decompression of data failed with code " + std::to_string(Z_BUF_ERROR))
            << c.name;
    }
}

}  // namespace
