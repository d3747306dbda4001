#include "HXHTTPRequest/HXDataDecompressor.h"

#include <algorithm>

#include "HXHTTPRequest/HXHTTPRequest.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSString.h"

namespace {

constexpr std::size_t kDataChunkSize = 262144;
constexpr std::size_t kMinimumStep = 64;

std::shared_ptr<NSError> fileError(const std::string& text, const std::shared_ptr<NSError>& underlying = nullptr) {
    ValueDictionary info;
    info.set(NSLocalizedDescriptionKey, text);
    if (underlying) info.set(NSUnderlyingErrorKey, Value(std::shared_ptr<NSObject>(underlying)));
    return NSError::errorWithDomain(HXHTTPRequestErrorDomain, HXCompressionError, Value(std::move(info)));
}

}  // namespace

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
    int status = inflateInit2(&zStream_, 47);
    if (status != Z_OK) return inflateErrorWithCode(status);
    streamReady_ = true;
    reachedEnd_ = false;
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
    if (length == 0) return std::nullopt;
    if (!streamReady_) {
        if (error) *error = inflateErrorWithCode(Z_STREAM_ERROR);
        return std::nullopt;
    }
    std::size_t step = std::max(length / 2, kMinimumStep);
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
        if (status == Z_STREAM_END) {
            reachedEnd_ = true;
            break;
        }
        if (status == Z_BUF_ERROR && !progress) break;   // nothing more to do with this input
        if (status != Z_OK && status != Z_BUF_ERROR) {
            if (error) *error = inflateErrorWithCode(status);
            return std::nullopt;
        }
    }
    out.resize(produced);
    return out;
}

std::optional<Bytes> HXDataDecompressor::uncompressData(const Bytes& data, std::shared_ptr<NSError>* error) {
    if (data.empty()) return std::nullopt;
    auto d = decompressor();
    if (!d->streamReady()) {
        if (error) *error = inflateErrorWithCode(Z_STREAM_ERROR);
        return std::nullopt;
    }
    std::shared_ptr<NSError> e;
    auto out = d->uncompressBytes(data.data(), data.size(), &e);
    if (e) {
        if (error) *error = e;
        return std::nullopt;
    }
    if (auto closeError = d->closeStream()) {
        if (error) *error = closeError;
        return std::nullopt;
    }
    return out;
}

bool HXDataDecompressor::uncompressDataFromFile(const std::string& sourcePath, const std::string& destinationPath,
                                                std::shared_ptr<NSError>* error) {
    auto fm = NSFileManager::defaultManager();
    if (!fm->createFileAtPath(destinationPath, Bytes())) {
        if (error)
            *error = fileError(stringWithFormat("Decompression of %@ failed because we were to create a file at %@",
                                                sourcePath, destinationPath));
        return false;
    }
    if (!fm->fileExistsAtPath(sourcePath)) {
        if (error) *error = fileError(stringWithFormat("Decompression of %@ failed the file does not exist", sourcePath));
        return false;
    }
    auto d = decompressor();
    auto in = NSInputStream::inputStreamWithFileAtPath(sourcePath);
    auto out = NSOutputStream::outputStreamToFileAtPath(destinationPath, false);
    in->open();
    out->open();
    Bytes buffer(kDataChunkSize);
    while (d->streamReady()) {
        long n = in->read(buffer.data(), buffer.size());
        if (n < 0 || in->streamStatus() == NSStreamStatus::Error) {
            if (error)
                *error = fileError(stringWithFormat("Decompression of %@ failed because we were unable to read from the source data file",
                                                    sourcePath), in->streamError());
            d->closeStream();
            return false;
        }
        if (n == 0) break;
        std::shared_ptr<NSError> e;
        auto block = d->uncompressBytes(buffer.data(), std::size_t(n), &e);
        if (e) {
            if (error) *error = e;
            d->closeStream();
            return false;
        }
        if (block && !block->empty() && out->write(block->data(), block->size()) < 0) {
            if (error)
                *error = fileError(stringWithFormat("Decompression of %@ failed because we were unable to write to the destination data file at %@",
                                                    sourcePath, destinationPath), out->streamError());
            d->closeStream();
            return false;
        }
    }
    in->close();
    out->close();
    if (auto e = d->closeStream()) {
        if (error) *error = e;
        return false;
    }
    return true;
}

std::shared_ptr<NSError> HXDataDecompressor::inflateErrorWithCode(int code) {
    ValueDictionary info;
    info.set(NSLocalizedDescriptionKey, stringWithFormat("Decompression of data failed with code %i", code));
    return NSError::errorWithDomain(HXHTTPRequestErrorDomain, HXCompressionError, Value(std::move(info)));
}
