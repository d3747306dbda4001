#pragma once
// The chunked transfer coding of a response body, decoded as the bytes arrive: chunk sizes in hex
// (extensions after ";" ignored), each chunk's data followed by a line end, the last chunk of size
// 0, then trailer lines up to an empty line. Lines may end in CRLF or LF; a size or trailer line
// longer than 8 KB, a size that is not hex or needs more than 64 bits, and data not followed by a
// line end are parse failures. The same bytes give the same body and verdict however they are cut.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class HTTPChunkedDecoder {
public:
    enum class Result { NeedMore, Finished, Failed };
    using Sink = std::function<void(std::string_view)>;

    static constexpr std::size_t kMaxLine = 8192;

    // Takes bytes from the front of `data`, handing the body's bytes to `sink`. Finished: the body
    // ended, and `data` holds what followed it. Failed: the coding is broken; the decoder stays so.
    Result decode(std::string_view& data, const Sink& sink);

private:
    enum class State { Size, Data, DataEnd, Trailer, Finished, Failed };
    bool takeLine(const std::string& line);

    State state_ = State::Size;
    std::uint64_t remaining_ = 0;
    std::string line_;
};
