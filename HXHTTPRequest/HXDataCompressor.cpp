/*
 * Wraps a zlib deflate stream that writes gzip output, used either in one whole-buffer pass or
 * block by block from a file. setupStream makes a compressor ready, and compressBytes is fed until
 * a call with shouldFinish ends the gzip member. closeStream releases it, and the destructor also
 * calls it. The static compressData and compressDataFromFile plug compressBytes into the shared
 * passes in HXDataCodecPasses.
 */
#include "HXHTTPRequest/HXDataCompressor.h"

#include <algorithm>

#include "HXHTTPRequest/HXDataCodecPasses.h"
#include "HXHTTPRequest/HXHTTPRequest.h"
#include "platform/foundation/NSString.h"

std::shared_ptr<HXDataCompressor> HXDataCompressor::compressor() {
    auto c = std::make_shared<HXDataCompressor>();
    // A failed setup is not reported here; it shows only as streamReady() staying false, which the
    // shared passes check before any use.
    c->setupStream();
    return c;
}

HXDataCompressor::~HXDataCompressor() { closeStream(); }

std::shared_ptr<NSError> HXDataCompressor::setupStream() {
    if (streamReady_) return nullptr;
    zStream_.zalloc = Z_NULL;
    zStream_.zfree = Z_NULL;
    zStream_.opaque = Z_NULL;
    zStream_.avail_in = 0;
    zStream_.next_in = Z_NULL;
    // Window bits 31 are 15 plus 16, which makes zlib write a gzip header and trailer instead of a
    // zlib wrapper.
    int status = deflateInit2(&zStream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    if (status != Z_OK) return deflateErrorWithCode(status);
    streamReady_ = true;
    return nullptr;
}

std::shared_ptr<NSError> HXDataCompressor::closeStream() {
    if (!streamReady_) return nullptr;
    // Cleared first, so a second close, such as the destructor's after an explicit close, returns
    // nullptr without touching the stream.
    streamReady_ = false;
    // Z_DATA_ERROR: the stream was ended before it was finished, and its output is incomplete.
    int status = deflateEnd(&zStream_);
    if (status != Z_OK) return deflateErrorWithCode(status);
    return nullptr;
}

std::optional<Bytes> HXDataCompressor::compressBytes(const std::uint8_t* bytes, std::size_t length,
                                                     std::shared_ptr<NSError>* error, bool shouldFinish) {
    if (length == 0 && !shouldFinish) return std::nullopt;
    // A zero length with a non-null pointer is ignored; finishing with no more input needs bytes
    // == nullptr, as compressDataFromFile passes for an empty last block.
    if (length == 0 && bytes != nullptr) return std::nullopt;
    if (!streamReady_) {
        if (error) *error = deflateErrorWithCode(Z_STREAM_ERROR);
        return std::nullopt;
    }
    // Output starts at half the input and grows by the same step: 1000 input bytes start with 500
    // bytes of room, while 10 input bytes start with 64.
    std::size_t step = std::max(length / 2, hxcodec::kMinimumStep);
    Bytes out(step);
    zStream_.next_in = const_cast<Bytef*>(bytes);
    zStream_.avail_in = uInt(length);
    std::size_t produced = 0;
    for (;;) {
        if (produced >= out.size()) out.resize(out.size() + step);
        zStream_.next_out = out.data() + produced;
        zStream_.avail_out = uInt(out.size() - produced);
        int status = deflate(&zStream_, shouldFinish ? Z_FINISH : Z_NO_FLUSH);
        produced = out.size() - zStream_.avail_out;
        if (status == Z_STREAM_END) break;
        // Z_BUF_ERROR only means deflate could make no progress in this call, so it is not treated
        // as a failure.
        if (status != Z_OK && status != Z_BUF_ERROR) {
            if (error) *error = deflateErrorWithCode(status);
            return std::nullopt;
        }
        if (zStream_.avail_out != 0) break;   // deflate has taken everything it can for now
    }
    out.resize(produced);
    return out;
}

std::optional<Bytes> HXDataCompressor::compressData(const Bytes& data, std::shared_ptr<NSError>* error) {
    return hxcodec::transformData(data, &HXDataCompressor::compressor, &HXDataCompressor::deflateErrorWithCode,
                                  [&](HXDataCompressor& c, std::shared_ptr<NSError>* e) {
                                      return c.compressBytes(data.data(), data.size(), e, true);
                                  },
                                  error);
}

bool HXDataCompressor::compressDataFromFile(const std::string& sourcePath, const std::string& destinationPath,
                                            std::shared_ptr<NSError>* error) {
    auto step = [](HXDataCompressor& c, const std::uint8_t* bytes, std::size_t length, std::shared_ptr<NSError>* e,
                   bool* last) {
        // A short block ends the source. A source that ends on a block boundary gets an empty
        // last block, so the member still gets its trailer.
        *last = length < hxcodec::kDataChunkSize;
        return c.compressBytes(length ? bytes : nullptr, length, e, *last);
    };
    return hxcodec::transformFile("Compression", sourcePath, destinationPath, &HXDataCompressor::compressor, step,
                                  error);
}

std::shared_ptr<NSError> HXDataCompressor::deflateErrorWithCode(int code) {
    ValueDictionary info;
    info.set(NSLocalizedDescriptionKey, stringWithFormat("Compression of data failed with code %i", code));
    return NSError::errorWithDomain(HXHTTPRequestErrorDomain, HXCompressionError, Value(std::move(info)));
}
