#pragma once
// What the compressor and the decompressor share: the whole-buffer pass, the file-to-file pass and
// the errors they report. Not part of the library's interface.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <zlib.h>

#include "HXHTTPRequest/HXHTTPRequest.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/Value.h"
#include "platform/network/NSStream.h"

namespace hxcodec {

constexpr std::size_t kDataChunkSize = 262144;
constexpr std::size_t kMinimumStep = 64;   // output grows by at least this much, even for a one-byte block

inline std::shared_ptr<NSError> fileError(const std::string& text, const std::shared_ptr<NSError>& underlying = nullptr) {
    ValueDictionary info;
    info.set(NSLocalizedDescriptionKey, text);
    if (underlying) info.set(NSUnderlyingErrorKey, Value(std::shared_ptr<NSObject>(underlying)));
    return NSError::errorWithDomain(HXHTTPRequestErrorDomain, HXCompressionError, Value(std::move(info)));
}

// Runs all of `data` through a fresh codec in one go: `run(codec, &error)` gives the output.
// nullopt without an error for empty input.
template <class Codec, class Run>
std::optional<Bytes> transformData(const Bytes& data, std::shared_ptr<Codec> (*make)(),
                                   std::shared_ptr<NSError> (*errorWithCode)(int), Run run,
                                   std::shared_ptr<NSError>* error) {
    if (data.empty()) return std::nullopt;
    auto codec = make();
    if (!codec->streamReady()) {
        if (error) *error = errorWithCode(Z_STREAM_ERROR);
        return std::nullopt;
    }
    std::shared_ptr<NSError> e;
    auto out = run(*codec, &e);
    if (e) {
        if (error) *error = e;
        return std::nullopt;
    }
    if (auto closeError = codec->closeStream()) {
        if (error) *error = closeError;
        return std::nullopt;
    }
    return out;
}

// Runs the file at sourcePath through a fresh codec into a new file at destinationPath, block by
// block. `step(codec, bytes, length, &error, &last)` turns one block (length 0 at the end of the
// source) into output and sets `last` when no further block should be read. `action` starts the
// error texts ("Compression", "Decompression").
template <class Codec, class Step>
bool transformFile(const char* action, const std::string& sourcePath, const std::string& destinationPath,
                   std::shared_ptr<Codec> (*make)(), Step step, std::shared_ptr<NSError>* error) {
    auto fm = NSFileManager::defaultManager();
    if (!fm->createFileAtPath(destinationPath, Bytes())) {
        if (error)
            *error = fileError(stringWithFormat("%@ of %@ failed because we were to create a file at %@", action,
                                                sourcePath, destinationPath));
        return false;
    }
    if (!fm->fileExistsAtPath(sourcePath)) {
        if (error) *error = fileError(stringWithFormat("%@ of %@ failed the file does not exist", action, sourcePath));
        return false;
    }
    auto codec = make();
    auto in = NSInputStream::inputStreamWithFileAtPath(sourcePath);
    auto out = NSOutputStream::outputStreamToFileAtPath(destinationPath, false);
    in->open();
    out->open();
    Bytes buffer(kDataChunkSize);
    while (codec->streamReady()) {
        long n = in->read(buffer.data(), buffer.size());
        if (n < 0 || in->streamStatus() == NSStreamStatus::Error) {
            if (error)
                *error = fileError(stringWithFormat("%@ of %@ failed because we were unable to read from the source data file",
                                                    action, sourcePath), in->streamError());
            codec->closeStream();
            return false;
        }
        std::shared_ptr<NSError> e;
        bool last = false;
        auto block = step(*codec, buffer.data(), std::size_t(n), &e, &last);
        if (e) {
            if (error) *error = e;
            codec->closeStream();
            return false;
        }
        if (block && !block->empty() && out->write(block->data(), block->size()) < 0) {
            if (error)
                *error = fileError(stringWithFormat("%@ of %@ failed because we were unable to write to the destination data file at %@",
                                                    action, sourcePath, destinationPath), out->streamError());
            codec->closeStream();
            return false;
        }
        if (last) break;
    }
    in->close();
    out->close();
    if (auto e = codec->closeStream()) {
        if (error) *error = e;
        return false;
    }
    return true;
}

}  // namespace hxcodec
