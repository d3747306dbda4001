#pragma once
// gzip compression of request bodies: in memory, block by block, or file to file.
#include <memory>
#include <optional>
#include <string>

#include <zlib.h>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class HXDataCompressor : public NSObject {
public:
    static std::shared_ptr<HXDataCompressor> compressor();
    ~HXDataCompressor() override;

    std::shared_ptr<NSError> setupStream();
    std::shared_ptr<NSError> closeStream();
    bool streamReady() const { return streamReady_; }
    // nullopt without an error for empty input; nullopt with *error set on failure.
    std::optional<Bytes> compressBytes(const std::uint8_t* bytes, std::size_t length, std::shared_ptr<NSError>* error,
                                       bool shouldFinish);
    static std::optional<Bytes> compressData(const Bytes& data, std::shared_ptr<NSError>* error);
    static bool compressDataFromFile(const std::string& sourcePath, const std::string& destinationPath,
                                     std::shared_ptr<NSError>* error);
    static std::shared_ptr<NSError> deflateErrorWithCode(int code);

private:
    z_stream zStream_{};
    bool streamReady_ = false;
};
