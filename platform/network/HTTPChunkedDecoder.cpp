/*
 * Decodes a chunked body as the bytes arrive, with a small state machine: decode hands data bytes
 * straight to the sink and gathers every other line in line_ across calls, then gives each whole
 * line to takeLine, which reads a chunk size, checks the line end after a chunk's data, or skips
 * trailer lines.
 */
#include "platform/network/HTTPChunkedDecoder.h"

#include <algorithm>

namespace {
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

HTTPChunkedDecoder::Result HTTPChunkedDecoder::decode(std::string_view& data, const Sink& sink) {
    while (state_ != State::Finished && state_ != State::Failed && !data.empty()) {
        if (state_ == State::Data) {
            std::size_t n = std::size_t(std::min<std::uint64_t>(remaining_, data.size()));
            sink(data.substr(0, n));
            remaining_ -= n;
            data.remove_prefix(n);
            if (remaining_ == 0) state_ = State::DataEnd;
            continue;
        }
        auto nl = data.find('\n');
        // The limit holds for the line as a whole, whether it came in one piece or in several.
        std::size_t taken = nl == std::string_view::npos ? data.size() : nl;
        // The +1 leaves room for the CR of a CRLF: 8192 bytes plus CR (8193) pass here and are
        // 8192 once the CR is dropped, while the size check below fails anything longer.
        if (line_.size() + taken > kMaxLine + 1) {
            state_ = State::Failed;
            break;
        }
        line_.append(data.substr(0, taken));
        data.remove_prefix(nl == std::string_view::npos ? data.size() : nl + 1);
        // No LF yet: the partial line stays in line_ and NeedMore is returned.
        if (nl == std::string_view::npos) break;
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        std::string line = std::move(line_);
        line_.clear();
        if (line.size() > kMaxLine || !takeLine(line)) state_ = State::Failed;
    }
    if (state_ == State::Finished) return Result::Finished;
    if (state_ == State::Failed) return Result::Failed;
    return Result::NeedMore;
}

bool HTTPChunkedDecoder::takeLine(const std::string& line) {
    switch (state_) {
    case State::Size: {
        std::uint64_t size = 0;
        std::size_t i = 0;
        for (; i < line.size() && hexDigit(line[i]) >= 0; ++i) {
            // A set top nibble means one more digit would lose bits, so any value above 64 bits
            // fails, while leading zeros are taken.
            if (size >> 60) return false;
            size = size * 16 + std::uint64_t(hexDigit(line[i]));
        }
        if (i == 0) return false;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // Whatever follows ';' is not read.
        if (i < line.size() && line[i] != ';') return false;
        remaining_ = size;
        state_ = size == 0 ? State::Trailer : State::Data;
        return true;
    }
    case State::DataEnd:
        state_ = State::Size;
        // The data must be followed by an empty line; any other text is a failure.
        return line.empty();
    case State::Trailer:
        if (line.empty()) state_ = State::Finished;
        return true;
    default:
        return false;
    }
}
