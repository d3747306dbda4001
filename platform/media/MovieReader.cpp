/*
 * Decodes the pictures of an MP4-family movie held in memory into BGRA MovieFrames. It also
 * encodes BGRA pictures into an MP4 in memory with the mpeg4 encoder. Both sides go through the
 * lazily loaded AVLibraries table. The reader's open plugs a MemoryInput into custom I/O, limits
 * the demuxer, protocols and nested opens, and opens the decoder of the best picture stream.
 * nextFrame then alternates between taking frames and feeding packets. The writer must be driven
 * as create, then addFrame any number of times, then finish once. Each Impl owns every library
 * object and frees it in its destructor, so an early return from open or create releases whatever
 * had been made.
 */
#include "platform/media/MovieReader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>

#include "platform/media/AVLibraries.h"

namespace media {

namespace {
// Number of MovieFrames in existence, across all threads.
std::atomic<int> gAlive{0};
// Highest value gAlive has reached since the last resetPeak.
std::atomic<int> gPeak{0};

// The container family accepted from outside bytes: the MP4 family's one demuxer.
constexpr const char* kAllowedFormats = "mov,mp4,m4a,3gp,3g2,mj2";
// Allocated with av_malloc and freed through io->buffer in the destructors, because the library
// may replace the buffer it was given.
constexpr int kIOBufferSize = 32 * 1024;

std::string avError(const AVLibraries& av, int code) {
    // Zero-filled, so the text is empty if av_strerror writes nothing.
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av.av_strerror(code, text, sizeof text);
    return text;
}

// The file may name other files or addresses (references, playlists): none is ever opened.
int refuseToOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }
}  // namespace

MovieFrame::MovieFrame(int width, int height, double time)
    : width_(width), height_(height), time_(time), pixels_(std::size_t(width) * std::size_t(height) * 4) {
    int now = ++gAlive;
    int peak = gPeak.load();
    // Raises the peak only when this count is higher. A failed exchange reloads peak, and the loop
    // retries when another thread moved it in between.
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {}
}
MovieFrame::~MovieFrame() { --gAlive; }
int MovieFrame::alive() { return gAlive.load(); }
int MovieFrame::peakAlive() { return gPeak.load(); }
// Later peaks are then measured from the present count.
void MovieFrame::resetPeak() { gPeak.store(gAlive.load()); }

struct MovieReader::Impl {
    explicit Impl(const AVLibraries& libraries) : av(libraries) {}

    // A read-only, seekable view of bytes in memory for the library's custom I/O.
    struct MemoryInput {
        std::shared_ptr<const Bytes> bytes;
        std::size_t pos = 0;

        static int read(void* opaque, std::uint8_t* buf, int size) {
            auto* in = static_cast<MemoryInput*>(opaque);
            // The min guards the subtraction if pos were ever past the end.
            std::size_t left = in->bytes->size() - std::min(in->pos, in->bytes->size());
            std::size_t n = std::min<std::size_t>(left, std::size_t(std::max(size, 0)));
            // A request for zero or fewer bytes also gets end of file.
            if (n == 0) return AVERROR_EOF;
            std::memcpy(buf, in->bytes->data() + in->pos, n);
            in->pos += n;
            return int(n);
        }
        static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
            auto* in = static_cast<MemoryInput*>(opaque);
            auto size = std::int64_t(in->bytes->size());
            // AVSEEK_SIZE asks only for the total size; the position stays put.
            if (whence & AVSEEK_SIZE) return size;
            std::int64_t base = 0;
            switch (whence & ~AVSEEK_FORCE) {
                case SEEK_SET: base = 0; break;
                case SEEK_CUR: base = std::int64_t(in->pos); break;
                case SEEK_END: base = size; break;
                default: return AVERROR(EINVAL);
            }
            std::int64_t to = base + offset;
            // Example: with 100 bytes, SEEK_END with -10 moves to 90, and anything past 100 or
            // below 0 is refused.
            if (to < 0 || to > size) return AVERROR(EINVAL);
            in->pos = std::size_t(to);
            return to;
        }
    };

    // Points into the table that avLibraries keeps for the rest of the process.
    const AVLibraries& av;
    MemoryInput input;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    AVRational timeBase{1, 1};
    // The stream's first timestamp; frame times are measured from it so the first frame comes out
    // near 0 s.
    std::int64_t startPts = 0;
    // draining is set once the end packet has gone to the decoder; done makes every later
    // nextFrame return nullptr.
    bool draining = false, done = false;

    // Also runs when open fails partway, with the members not yet made still null.
    ~Impl() {
        av.sws_freeContext(scaler);
        av.av_frame_free(&frame);
        av.av_packet_free(&packet);
        av.avcodec_free_context(&codec);
        av.avformat_close_input(&format);
        if (io) av.av_freep(&io->buffer);
        av.avio_context_free(&io);
    }

    std::shared_ptr<MovieFrame> convert(std::string& error) {
        int w = frame->width, h = frame->height;
        // Checked again for each frame, because a decoded frame's size can differ from the stream
        // parameters that open checked.
        if (w <= 0 || h <= 0 || std::size_t(w) * std::size_t(h) > kMaxMoviePixels) {
            error = "the movie's pictures are too large";
            return nullptr;
        }
        // Converts the decoder's pixel format to BGRA at the same size; the cached context is
        // reused while size and format stay the same.
        scaler = av.sws_getCachedContext(scaler, w, h, AVPixelFormat(frame->format), w, h, AV_PIX_FMT_BGRA,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler) {
            error = "the movie's pictures cannot be converted";
            return nullptr;
        }
        std::int64_t pts = frame->best_effort_timestamp == AV_NOPTS_VALUE ? startPts : frame->best_effort_timestamp;
        // Example: time base 1/90000, startPts 3000, pts 48000 gives 45000/90000 = 0.5 s. A
        // missing timestamp gives 0, and a negative time is clamped to 0.
        double t = std::max(0.0, double(pts - startPts) * av_q2d(timeBase));
        auto out = std::make_shared<MovieFrame>(w, h, t);
        // BGRA is one plane, so only the first pointer and stride are used.
        std::uint8_t* dst[4] = {out->mutablePixels(), nullptr, nullptr, nullptr};
        int dstStride[4] = {int(out->bytesPerRow()), 0, 0, 0};
        av.sws_scale(scaler, frame->data, frame->linesize, 0, h, dst, dstStride);
        // Releases the decoder's picture before the next avcodec_receive_frame fills the frame
        // again.
        av.av_frame_unref(frame);
        return out;
    }
};

MovieReader::~MovieReader() = default;

std::unique_ptr<MovieReader> MovieReader::openFile(const std::string& path, std::string& error) {
    // Opened at the end, so tellg gives the size before anything is read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        error = "the movie file cannot be read";
        return nullptr;
    }
    auto size = in.tellg();
    // The limit is checked before the buffer is allocated.
    if (size < 0 || std::size_t(size) > kMaxMovieBytes) {
        error = size < 0 ? "the movie file cannot be read" : "the movie is larger than 64 MB";
        return nullptr;
    }
    auto bytes = std::make_shared<Bytes>(std::size_t(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes->data()), size)) {
        error = "the movie file cannot be read";
        return nullptr;
    }
    return open(std::move(bytes), error);
}

std::unique_ptr<MovieReader> MovieReader::open(std::shared_ptr<const Bytes> bytes, std::string& error) {
    if (!bytes || bytes->empty()) {
        error = "no movie data";
        return nullptr;
    }
    if (bytes->size() > kMaxMovieBytes) {
        error = "the movie is larger than 64 MB";
        return nullptr;
    }
    // avLibraries writes the error itself when it fails.
    const AVLibraries* libraries = avLibraries(error);
    if (!libraries) return nullptr;
    const AVLibraries& av = *libraries;
    std::unique_ptr<MovieReader> reader(new MovieReader);
    // From here on, any return destroys the reader, and Impl frees what has been made so far.
    reader->impl_ = std::make_unique<Impl>(av);
    Impl& m = *reader->impl_;
    m.input.bytes = std::move(bytes);
    auto* buffer = static_cast<std::uint8_t*>(av.av_malloc(kIOBufferSize));
    // Write flag 0 and no write callback: the input is read-only.
    m.io = buffer ? av.avio_alloc_context(buffer, kIOBufferSize, 0, &m.input, &Impl::MemoryInput::read, nullptr,
                                          &Impl::MemoryInput::seek)
                  : nullptr;
    if (!m.io) {
        // On this path the buffer was never handed to an I/O context, so it is freed here.
        av.av_free(buffer);
        error = "out of memory";
        return nullptr;
    }
    m.format = av.avformat_alloc_context();
    if (!m.format) {
        error = "out of memory";
        return nullptr;
    }
    m.format->pb = m.io;
    // With AVFMT_FLAG_CUSTOM_IO the library leaves pb open; Impl frees it.
    m.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    m.format->io_open = refuseToOpen;
    m.format->format_whitelist = av.av_strdup(kAllowedFormats);
    m.format->protocol_whitelist = av.av_strdup("none");
    AVDictionary* options = nullptr;
    // Tells the mov demuxer not to follow data references to other files.
    av.av_dict_set(&options, "enable_drefs", "0", 0);
    // No URL: all input comes through pb.
    int rc = av.avformat_open_input(&m.format, nullptr, nullptr, &options);
    av.av_dict_free(&options);
    if (rc < 0) {
        // avformat_open_input frees the context on failure.
        m.format = nullptr;
        error = "not a movie (" + avError(av, rc) + ")";
        return nullptr;
    }
    if ((rc = av.avformat_find_stream_info(m.format, nullptr)) < 0) {
        error = "the movie cannot be read (" + avError(av, rc) + ")";
        return nullptr;
    }
    const AVCodec* decoder = nullptr;
    // Picks the best video stream and finds its decoder in the same call.
    m.stream = av.av_find_best_stream(m.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (m.stream < 0 || !decoder) {
        error = "the movie has no pictures it can show";
        return nullptr;
    }
    AVStream* st = m.format->streams[m.stream];
    AVCodecParameters* par = st->codecpar;
    // Refuses oversized pictures before any decoder is opened.
    if (par->width <= 0 || par->height <= 0 || std::size_t(par->width) * std::size_t(par->height) > kMaxMoviePixels) {
        error = "the movie's pictures are too large";
        return nullptr;
    }
    m.codec = av.avcodec_alloc_context3(decoder);
    if (!m.codec || av.avcodec_parameters_to_context(m.codec, par) < 0) {
        error = "the movie's pictures cannot be decoded";
        return nullptr;
    }
    // One decoding thread.
    m.codec->thread_count = 1;
    if ((rc = av.avcodec_open2(m.codec, decoder, nullptr)) < 0) {
        error = "the movie's pictures cannot be decoded (" + avError(av, rc) + ")";
        return nullptr;
    }
    m.packet = av.av_packet_alloc();
    m.frame = av.av_frame_alloc();
    if (!m.packet || !m.frame) {
        error = "out of memory";
        return nullptr;
    }
    m.timeBase = st->time_base;
    m.startPts = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
    // The stream's own duration is counted in its time base. The container's, used when the stream
    // has none, is counted in AV_TIME_BASE units. When neither is known, duration_ is left as it
    // was.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        reader->duration_ = double(st->duration) * av_q2d(st->time_base);
    else if (m.format->duration != AV_NOPTS_VALUE && m.format->duration > 0)
        reader->duration_ = double(m.format->duration) / AV_TIME_BASE;
    // Takes the average frame rate if it is set, else r_frame_rate; an undefined rate gives 0.
    AVRational rate = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
    reader->frameRate_ = rate.num && rate.den ? av_q2d(rate) : 0;
    reader->width_ = par->width;
    reader->height_ = par->height;
    return reader;
}

std::shared_ptr<MovieFrame> MovieReader::nextFrame(std::string& error) {
    Impl& m = *impl_;
    const AVLibraries& av = m.av;
    while (!m.done) {
        // First takes any frame the decoder already holds; EAGAIN means it needs another packet.
        int rc = av.avcodec_receive_frame(m.codec, m.frame);
        if (rc == 0) {
            auto out = m.convert(error);
            if (!out) m.done = true;
            return out;
        }
        if (rc == AVERROR_EOF) {
            m.done = true;
            break;
        }
        if (rc != AVERROR(EAGAIN)) {
            m.done = true;
            error = "the movie cannot be decoded (" + avError(av, rc) + ")";
            return nullptr;
        }
        // EAGAIN after the end has been sent means no frame is left.
        if (m.draining) {
            m.done = true;
            break;
        }
        // The decoder wants more: the next packet of the picture stream, or the end.
        for (;;) {
            rc = av.av_read_frame(m.format, m.packet);
            if (rc < 0) {
                if (rc != AVERROR_EOF) {
                    m.done = true;
                    error = "the movie is cut short (" + avError(av, rc) + ")";
                    return nullptr;
                }
                m.draining = true;
                // A null packet tells the decoder to give out what it still holds.
                av.avcodec_send_packet(m.codec, nullptr);
                break;
            }
            // Packets of other streams, such as sound, are dropped.
            if (m.packet->stream_index != m.stream) {
                av.av_packet_unref(m.packet);
                continue;
            }
            rc = av.avcodec_send_packet(m.codec, m.packet);
            av.av_packet_unref(m.packet);
            if (rc < 0 && rc != AVERROR(EAGAIN)) {
                m.done = true;
                error = "the movie cannot be decoded (" + avError(av, rc) + ")";
                return nullptr;
            }
            // One packet per round; then back to receiving frames.
            break;
        }
    }
    // nullptr with the error left untouched means the movie has ended.
    return nullptr;
}

// ---- writing

struct MovieWriter::Impl {
    explicit Impl(const AVLibraries& libraries) : av(libraries) {}

    // A growing, seekable buffer: the MP4 muxer goes back to fill in sizes at the end.
    struct MemoryOutput {
        Bytes bytes;
        std::size_t pos = 0;
        static int write(void* opaque, std::uint8_t* buf, int size) {
            auto* out = static_cast<MemoryOutput*>(opaque);
            if (size <= 0) return 0;
            // The buffer grows to cover the write. Writing after a seek back overwrites bytes
            // already there, which is how the muxer fills in sizes.
            if (out->pos + std::size_t(size) > out->bytes.size()) out->bytes.resize(out->pos + std::size_t(size));
            std::memcpy(out->bytes.data() + out->pos, buf, std::size_t(size));
            out->pos += std::size_t(size);
            return size;
        }
        static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
            auto* out = static_cast<MemoryOutput*>(opaque);
            auto size = std::int64_t(out->bytes.size());
            if (whence & AVSEEK_SIZE) return size;
            std::int64_t base = (whence & ~AVSEEK_FORCE) == SEEK_CUR ? std::int64_t(out->pos)
                                : (whence & ~AVSEEK_FORCE) == SEEK_END ? size : 0;
            std::int64_t to = base + offset;
            // Seeking past the end is allowed; the next write grows the buffer up to that point.
            if (to < 0) return AVERROR(EINVAL);
            out->pos = std::size_t(to);
            return to;
        }
    };

    const AVLibraries& av;
    MemoryOutput output;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bool headerWritten = false, finished = false;

    ~Impl() {
        av.sws_freeContext(scaler);
        av.av_frame_free(&frame);
        av.av_packet_free(&packet);
        av.avcodec_free_context(&codec);
        // An output context is freed with avformat_free_context; with custom I/O, the I/O context
        // is freed below.
        if (format) av.avformat_free_context(format);
        if (io) av.av_freep(&io->buffer);
        av.avio_context_free(&io);
    }

    // Sends one frame (or the end, for nullptr) and writes every packet that comes out.
    bool encode(AVFrame* in, std::string& error) {
        // A null frame asks the encoder to flush.
        int rc = av.avcodec_send_frame(codec, in);
        if (rc < 0) {
            error = "the frame cannot be encoded (" + avError(av, rc) + ")";
            return false;
        }
        for (;;) {
            rc = av.avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants more frames; EOF means the flush is complete. Neither
            // is an error.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) {
                error = "the frame cannot be encoded (" + avError(av, rc) + ")";
                return false;
            }
            // The packet is rescaled from 1/fps to the stream's time base, which
            // avformat_write_header may have changed.
            av.av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            rc = av.av_interleaved_write_frame(format, packet);
            av.av_packet_unref(packet);
            if (rc < 0) {
                error = "the movie cannot be written (" + avError(av, rc) + ")";
                return false;
            }
        }
    }
};

MovieWriter::~MovieWriter() = default;

std::unique_ptr<MovieWriter> MovieWriter::create(int width, int height, int fps, std::string& error) {
    // Even sizes are required by 4:2:0 chroma; 640x480 passes, and 641x480 is refused.
    if (width <= 0 || height <= 0 || width % 2 || height % 2 || fps <= 0 ||
        std::size_t(width) * std::size_t(height) > kMaxMoviePixels) {
        error = "the movie's size or rate is not one it can encode";
        return nullptr;
    }
    const AVLibraries* libraries = avLibraries(error);
    if (!libraries) return nullptr;
    const AVLibraries& av = *libraries;
    std::unique_ptr<MovieWriter> writer(new MovieWriter);
    writer->impl_ = std::make_unique<Impl>(av);
    Impl& m = *writer->impl_;
    const AVCodec* encoder = av.avcodec_find_encoder_by_name("mpeg4");
    const AVOutputFormat* mp4 = av.av_guess_format("mp4", nullptr, nullptr);
    if (!encoder || !mp4) {
        error = "no MP4 encoder on this system";
        return nullptr;
    }
    if (av.avformat_alloc_output_context2(&m.format, mp4, nullptr, nullptr) < 0 || !m.format) {
        error = "out of memory";
        return nullptr;
    }
    auto* buffer = static_cast<std::uint8_t*>(av.av_malloc(kIOBufferSize));
    // Write flag 1 and no read callback; the seek callback lets the muxer go back.
    m.io = buffer ? av.avio_alloc_context(buffer, kIOBufferSize, 1, &m.output, nullptr, &Impl::MemoryOutput::write,
                                          &Impl::MemoryOutput::seek)
                  : nullptr;
    if (!m.io) {
        av.av_free(buffer);
        error = "out of memory";
        return nullptr;
    }
    m.format->pb = m.io;
    m.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    m.stream = av.avformat_new_stream(m.format, nullptr);
    m.codec = av.avcodec_alloc_context3(encoder);
    m.frame = av.av_frame_alloc();
    m.packet = av.av_packet_alloc();
    if (!m.stream || !m.codec || !m.frame || !m.packet) {
        error = "out of memory";
        return nullptr;
    }
    m.codec->width = width;
    m.codec->height = height;
    m.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    // With a time base of 1/fps, a pts counts frames; gop_size fps gives one keyframe per second.
    m.codec->time_base = AVRational{1, fps};
    m.codec->framerate = AVRational{fps, 1};
    m.codec->gop_size = fps;
    m.codec->thread_count = 1;
    // A fixed, fine quantiser: pictures stay close to what was drawn.
    m.codec->flags |= AV_CODEC_FLAG_QSCALE;
    // A fixed quantiser of 3, given in lambda units as AV_CODEC_FLAG_QSCALE requires.
    m.codec->global_quality = FF_QP2LAMBDA * 3;
    // Containers that ask for it get the codec setup in global extradata rather than in each
    // keyframe.
    if (m.format->oformat->flags & AVFMT_GLOBALHEADER) m.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = av.avcodec_open2(m.codec, encoder, nullptr);
    if (rc < 0) {
        error = "the encoder cannot start (" + avError(av, rc) + ")";
        return nullptr;
    }
    // Copied after avcodec_open2, so the stream carries the extradata the open produced.
    av.avcodec_parameters_from_context(m.stream->codecpar, m.codec);
    m.stream->time_base = m.codec->time_base;
    m.stream->avg_frame_rate = m.codec->framerate;
    m.frame->format = m.codec->pix_fmt;
    m.frame->width = width;
    m.frame->height = height;
    // rc holds the code of whichever call failed.
    if ((rc = av.av_frame_get_buffer(m.frame, 0)) < 0 || (rc = av.avformat_write_header(m.format, nullptr)) < 0) {
        error = "the movie cannot be started (" + avError(av, rc) + ")";
        return nullptr;
    }
    m.headerWritten = true;
    // Converts BGRA to YUV420P at the same size, matching the encoder's input.
    m.scaler = av.sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                              nullptr, nullptr, nullptr);
    if (!m.scaler) {
        error = "the pictures cannot be converted";
        return nullptr;
    }
    return writer;
}

bool MovieWriter::addFrame(const std::uint8_t* bgra, std::size_t bytesPerRow, std::string& error) {
    Impl& m = *impl_;
    const AVLibraries& av = m.av;
    if (m.finished || !bgra) {
        error = m.finished ? "the movie has ended" : "no pixels";
        return false;
    }
    // The encoder may still hold a reference to the previous frame's buffer; this gives the frame
    // a buffer of its own before it is overwritten.
    int rc = av.av_frame_make_writable(m.frame);
    if (rc < 0) {
        error = "out of memory";
        return false;
    }
    const std::uint8_t* src[4] = {bgra, nullptr, nullptr, nullptr};
    int srcStride[4] = {int(bytesPerRow), 0, 0, 0};
    // codec->height rows are read, each bytesPerRow apart, so the caller's buffer must hold that
    // many rows.
    av.sws_scale(m.scaler, src, srcStride, 0, m.codec->height, m.frame->data, m.frame->linesize);
    // Frame n is stamped n, which is n/fps seconds.
    m.frame->pts = frames_;
    if (!m.encode(m.frame, error)) return false;
    // Counted only once encoding has succeeded.
    ++frames_;
    return true;
}

std::optional<Bytes> MovieWriter::finish(std::string& error) {
    Impl& m = *impl_;
    const AVLibraries& av = m.av;
    if (m.finished) {
        error = "the movie has ended";
        return std::nullopt;
    }
    // Set before the flush, so a later addFrame or finish is refused even if this one fails.
    m.finished = true;
    if (!m.encode(nullptr, error)) return std::nullopt;
    int rc = av.av_write_trailer(m.format);
    if (rc < 0) {
        error = "the movie cannot be ended (" + avError(av, rc) + ")";
        return std::nullopt;
    }
    // Pushes the I/O buffer's bytes through the write callback before the bytes are taken.
    av.avio_flush(m.io);
    // The bytes are moved out; the writer's own buffer no longer holds them.
    return std::move(m.output.bytes);
}

bool writeMovieFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A file that could not be opened leaves the stream failed, so this returns false.
    return bool(out.flush());
}

}  // namespace media
