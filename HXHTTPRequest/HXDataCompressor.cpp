#include "HXHTTPRequest/HXDataCompressor.h"

#include <algorithm>

#include "HXHTTPRequest/HXHTTPRequest.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSString.h"

namespace {

constexpr std::size_t kDataChunkSize = 262144;
constexpr std::size_t kMinimumStep = 64;   // output grows by at least this much, even for a one-byte block

std::shared_ptr<NSError> fileError(const std::string& text, const std::shared_ptr<NSError>& underlying = nullptr) {
    ValueDictionary info;
    info.set(NSLocalizedDescriptionKey, text);
    if (underlying) info.set(NSUnderlyingErrorKey, Value(std::shared_ptr<NSObject>(underlying)));
    return NSError::errorWithDomain(HXHTTPRequestErrorDomain, HXCompressionError, Value(std::move(info)));
}

}  // namespace

std::shared_ptr<HXDataCompressor> HXDataCompressor::compressor() {
    auto c = std::make_shared<HXDataCompressor>();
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
    int status = deflateInit2(&zStream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    if (status != Z_OK) return deflateErrorWithCode(status);
    streamReady_ = true;
    return nullptr;
}

std::shared_ptr<NSError> HXDataCompressor::closeStream() {
    if (!streamReady_) return nullptr;
    streamReady_ = false;
    int status = deflateEnd(&zStream_);
    if (status != Z_OK && status != Z_DATA_ERROR) return deflateErrorWithCode(status);
    return nullptr;
}

std::optional<Bytes> HXDataCompressor::compressBytes(const std::uint8_t* bytes, std::size_t length,
                                                     std::shared_ptr<NSError>* error, bool shouldFinish) {
    if (length == 0 && !shouldFinish) return std::nullopt;
    if (length == 0 && bytes != nullptr) return std::nullopt;
    if (!streamReady_) {
        if (error) *error = deflateErrorWithCode(Z_STREAM_ERROR);
        return std::nullopt;
    }
    std::size_t step = std::max(length / 2, kMinimumStep);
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
    if (data.empty()) return std::nullopt;
    auto c = compressor();
    if (!c->streamReady()) {
        if (error) *error = deflateErrorWithCode(Z_STREAM_ERROR);
        return std::nullopt;
    }
    std::shared_ptr<NSError> e;
    auto out = c->compressBytes(data.data(), data.size(), &e, true);
    if (e) {
        if (error) *error = e;
        return std::nullopt;
    }
    if (auto closeError = c->closeStream()) {
        if (error) *error = closeError;
        return std::nullopt;
    }
    return out;
}

bool HXDataCompressor::compressDataFromFile(const std::string& sourcePath, const std::string& destinationPath,
                                            std::shared_ptr<NSError>* error) {
    auto fm = NSFileManager::defaultManager();
    if (!fm->createFileAtPath(destinationPath, Bytes())) {
        if (error)
            *error = fileError(stringWithFormat("Compression of %@ failed because we were to create a file at %@",
                                                sourcePath, destinationPath));
        return false;
    }
    if (!fm->fileExistsAtPath(sourcePath)) {
        if (error) *error = fileError(stringWithFormat("Compression of %@ failed the file does not exist", sourcePath));
        return false;
    }
    auto c = compressor();
    auto in = NSInputStream::inputStreamWithFileAtPath(sourcePath);
    auto out = NSOutputStream::outputStreamToFileAtPath(destinationPath, false);
    in->open();
    out->open();
    Bytes buffer(kDataChunkSize);
    bool finished = false;
    while (c->streamReady()) {
        long n = in->read(buffer.data(), buffer.size());
        if (n < 0 || in->streamStatus() == NSStreamStatus::Error) {
            if (error)
                *error = fileError(stringWithFormat("Compression of %@ failed because we were unable to read from the source data file",
                                                    sourcePath), in->streamError());
            c->closeStream();
            return false;
        }
        std::optional<Bytes> block;
        std::shared_ptr<NSError> e;
        if (n == 0) {
            if (finished) break;
            // The source ended on a block boundary: finish the member so it gets its trailer.
            block = c->compressBytes(nullptr, 0, &e, true);
            finished = true;
        } else {
            finished = std::size_t(n) < kDataChunkSize;
            block = c->compressBytes(buffer.data(), std::size_t(n), &e, finished);
        }
        if (e) {
            if (error) *error = e;
            c->closeStream();
            return false;
        }
        if (block && !block->empty() && out->write(block->data(), block->size()) < 0) {
            if (error)
                *error = fileError(stringWithFormat("Compression of %@ failed because we were unable to write to the destination data file at %@",
                                                    sourcePath, destinationPath), out->streamError());
            c->closeStream();
            return false;
        }
        if (finished) break;
    }
    in->close();
    out->close();
    if (auto e = c->closeStream()) {
        if (error) *error = e;
        return false;
    }
    return true;
}

std::shared_ptr<NSError> HXDataCompressor::deflateErrorWithCode(int code) {
    ValueDictionary info;
    info.set(NSLocalizedDescriptionKey, stringWithFormat("Compression of data failed with code %i", code));
    return NSError::errorWithDomain(HXHTTPRequestErrorDomain, HXCompressionError, Value(std::move(info)));
}
