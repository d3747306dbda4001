/*
 * Wraps a zlib inflate stream that accepts gzip or zlib data and can cap the total size it
 * inflates to. uncompressBytes may be called repeatedly with successive blocks of one compressed
 * stream. reachedEnd_ and totalOutput_ carry across those calls and are reset only by setupStream.
 * uncompressData and uncompressDataFromFile feed it through the shared passes in
 * HXDataCodecPasses, setting the cap before any input.
 */
#include "HXHTTPRequest/HXDataDecompressor.h"

#include <algorithm>

#include "HXHTTPRequest/HXDataCodecPasses.h"
#include "HXHTTPRequest/HXHTTPRequest.h"
#include "platform/foundation/NSString.h"

std::shared_ptr<HXDataDecompressor> HXDataDecompressor::decompressor() {
    auto d = std::make_shared<HXDataDecompressor>();
    d->setupStream();
    return d;
}

HXDataDecompressor::~HXDataDecompressor() { closeStream(); }

std::shared_ptr<NSError> HXDataDecompressor::setupStream() {
    if (streamReady_) return nullptr;
    zStream_.zalloc = Z_NULL;
    zStream_.zfree = Z_NULL;
    zStream_.opaque = Z_NULL;
    zStream_.avail_in = 0;
    zStream_.next_in = Z_NULL;
    // Window bits 47 are 15 plus 32, which lets zlib detect a gzip or zlib header by itself.
    int status = inflateInit2(&zStream_, 47);
    if (status != Z_OK) return inflateErrorWithCode(status);
    streamReady_ = true;
    reachedEnd_ = false;
    totalOutput_ = 0;
    return nullptr;
}

std::shared_ptr<NSError> HXDataDecompressor::closeStream() {
    if (!streamReady_) return nullptr;
    streamReady_ = false;
    int status = inflateEnd(&zStream_);
    if (status != Z_OK) return inflateErrorWithCode(status);
    return nullptr;
}

std::optional<Bytes> HXDataDecompressor::uncompressBytes(const std::uint8_t* bytes, std::size_t length,
                                                         std::shared_ptr<NSError>* error) {
    // Empty input gives nullopt with no error, whatever the stream's state.
    if (length == 0) return std::nullopt;
    if (!streamReady_) {
        if (error) *error = inflateErrorWithCode(Z_STREAM_ERROR);
        return std::nullopt;
    }
    std::size_t step = std::max(length / 2, hxcodec::kMinimumStep);
    // The first buffer is the input size plus half of it, at least 64: 1000 input bytes start with
    // 1500 bytes of room, and each refill adds 500 more.
    Bytes out(length + step);
    zStream_.next_in = const_cast<Bytef*>(bytes);
    zStream_.avail_in = uInt(length);
    std::size_t produced = 0;
    // Runs while input remains, and also while the output space was filled: zlib may hold more
    // output for the input it has already taken.
    while (!reachedEnd_ && (zStream_.avail_in > 0 || produced == out.size())) {
        if (produced >= out.size()) out.resize(out.size() + step);
        zStream_.next_out = out.data() + produced;
        zStream_.avail_out = uInt(out.size() - produced);
        int status = inflate(&zStream_, Z_NO_FLUSH);
        std::size_t now = out.size() - zStream_.avail_out;
        bool progress = now != produced;
        produced = now;
        // The cap counts output across every call since setup, and zero means no cap: with a cap
        // of 1000 and 900 bytes already produced, a call yielding 150 more fails even though its
        // own output is small.
        if (maximumOutputSize_ > 0 && totalOutput_ + produced > maximumOutputSize_) {
            if (error) *error = outputTooLargeError(maximumOutputSize_);
            return std::nullopt;
        }
        // Once the end is reached, later calls skip the loop and return an empty Bytes rather than
        // nullopt, so bytes after the stream's end are dropped.
        if (status == Z_STREAM_END) {
            reachedEnd_ = true;
            break;
        }
        // A buffer error that produced no output means inflate needs more input, so the partial
        // result is returned for the next block to continue.
        if (status == Z_BUF_ERROR && !progress) break;   // nothing more to do with this input
        if (status != Z_OK && status != Z_BUF_ERROR) {
            if (error) *error = inflateErrorWithCode(status);
            return std::nullopt;
        }
    }
    out.resize(produced);
    totalOutput_ += produced;
    return out;
}

std::optional<Bytes> HXDataDecompressor::uncompressData(const Bytes& data, std::shared_ptr<NSError>* error,
                                                        unsigned long long maximumOutputSize) {
    return hxcodec::transformData(data, &HXDataDecompressor::decompressor, &HXDataDecompressor::inflateErrorWithCode,
                                  [&](HXDataDecompressor& d, std::shared_ptr<NSError>* e) {
                                      // The cap is set before the single call so it applies to the
                                      // whole buffer.
                                      d.setMaximumOutputSize(maximumOutputSize);
                                      return d.uncompressBytes(data.data(), data.size(), e);
                                  },
                                  error);
}

bool HXDataDecompressor::uncompressDataFromFile(const std::string& sourcePath, const std::string& destinationPath,
                                                std::shared_ptr<NSError>* error, unsigned long long maximumOutputSize) {
    // A source that ends before the end of its compressed stream (cut off) fails like a corrupt
    // one; an empty source inflates to an empty file.
    auto step = [sawInput = false, maximumOutputSize](HXDataDecompressor& d, const std::uint8_t* bytes,
                                                      std::size_t length, std::shared_ptr<NSError>* e,
                                                      bool* last) mutable -> std::optional<Bytes> {
        *last = length == 0;
        if (*last) {
            // At the end of the file, input that never reached Z_STREAM_END is reported as a
            // buffer error, so a cut-off file fails.
            if (sawInput && !d.reachedEnd()) *e = inflateErrorWithCode(Z_BUF_ERROR);
            return std::nullopt;
        }
        // The cap is set only on the first block, since totalOutput_ already accumulates across
        // blocks.
        if (!sawInput) d.setMaximumOutputSize(maximumOutputSize);
        sawInput = true;
        return d.uncompressBytes(bytes, length, e);
    };
    return hxcodec::transformFile("Decompression", sourcePath, destinationPath, &HXDataDecompressor::decompressor,
                                  step, error);
}

std::shared_ptr<NSError> HXDataDecompressor::outputTooLargeError(unsigned long long limit) {
    ValueDictionary info;
    // Reported under HXResponseTooLargeErrorType rather than HXCompressionError, so callers can
    // tell a size cap from corrupt data.
    info.set(NSLocalizedDescriptionKey, stringWithFormat("The inflated response is larger than the allowed %llu bytes", limit));
    return NSError::errorWithDomain(HXHTTPRequestErrorDomain, HXResponseTooLargeErrorType, Value(std::move(info)));
}

std::shared_ptr<NSError> HXDataDecompressor::inflateErrorWithCode(int code) {
    ValueDictionary info;
    info.set(NSLocalizedDescriptionKey, stringWithFormat("Decompression of data failed with code %i", code));
    return NSError::errorWithDomain(HXHTTPRequestErrorDomain, HXCompressionError, Value(std::move(info)));
}
