#pragma once
// Inflation of gzip or zlib data (compressed responses): in memory, block by block, or file to file.
#include <memory>
#include <optional>
#include <string>

#include <zlib.h>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class HXDataDecompressor : public NSObject {
public:
    static std::shared_ptr<HXDataDecompressor> decompressor();
    ~HXDataDecompressor() override;

    std::shared_ptr<NSError> setupStream();
    std::shared_ptr<NSError> closeStream();
    bool streamReady() const { return streamReady_; }
    // More output than this in all (0: no limit) fails the stream with HXResponseTooLargeErrorType.
    void setMaximumOutputSize(unsigned long long bytes) { maximumOutputSize_ = bytes; }
    // nullopt without an error for empty input; nullopt with *error set on failure.
    std::optional<Bytes> uncompressBytes(const std::uint8_t* bytes, std::size_t length, std::shared_ptr<NSError>* error);
    static std::optional<Bytes> uncompressData(const Bytes& data, std::shared_ptr<NSError>* error,
                                               unsigned long long maximumOutputSize = 0);
    static bool uncompressDataFromFile(const std::string& sourcePath, const std::string& destinationPath,
                                       std::shared_ptr<NSError>* error, unsigned long long maximumOutputSize = 0);
    static std::shared_ptr<NSError> inflateErrorWithCode(int code);
    static std::shared_ptr<NSError> outputTooLargeError(unsigned long long limit);
    // The member has been read to its end (its trailer checked).
    bool reachedEnd() const { return reachedEnd_; }

private:
    z_stream zStream_{};
    bool streamReady_ = false;
    bool reachedEnd_ = false;
    unsigned long long maximumOutputSize_ = 0;
    unsigned long long totalOutput_ = 0;
};
