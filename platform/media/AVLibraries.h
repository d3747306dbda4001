/*
 * Lists every audio/video function the movie code calls, in one X-macro, and turns that list into
 * a table of function pointers. Each pointer's type comes from the library headers themselves.
 * AVLibraries.cpp runs the same list through dlsym once for the whole process: it opens each
 * library by its major-version soname, and stops at the first library that fails to open. A
 * library that lacks a function leaves that slot empty and records the first such miss as the
 * error, and the table is handed out only when every slot is filled. Adding a call means adding
 * one F line here; the member and its loading follow from it.
 */
#pragma once
// The system's audio/video libraries, loaded on first use. They bring in about a hundred shared
// libraries of their own (codecs, hardware access, network protocols), which every process would
// otherwise load and relocate at start, movie or not. The movie reader and writer are their only
// users: they call them through this table, typed from the libraries' own headers.
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace media {

// F(library, function) for every function used, library one of avutil, avcodec, avformat, swscale.
#define LANYU_AV_FUNCTIONS(F)                                                                              \
    F(avutil, av_log_set_level)                                                                             \
    F(avutil, av_strerror)                                                                                  \
    F(avutil, av_malloc)                                                                                    \
    F(avutil, av_free)                                                                                      \
    F(avutil, av_freep)                                                                                     \
    F(avutil, av_strdup)                                                                                    \
    F(avutil, av_dict_set)                                                                                  \
    F(avutil, av_dict_free)                                                                                 \
    F(avutil, av_frame_alloc)                                                                               \
    F(avutil, av_frame_free)                                                                                \
    F(avutil, av_frame_unref)                                                                               \
    F(avutil, av_frame_get_buffer)                                                                          \
    F(avutil, av_frame_make_writable)                                                                       \
    F(avcodec, avcodec_alloc_context3)                                                                      \
    F(avcodec, avcodec_free_context)                                                                        \
    F(avcodec, avcodec_parameters_to_context)                                                               \
    F(avcodec, avcodec_parameters_from_context)                                                             \
    F(avcodec, avcodec_open2)                                                                               \
    F(avcodec, avcodec_find_encoder_by_name)                                                                \
    F(avcodec, avcodec_send_packet)                                                                         \
    F(avcodec, avcodec_receive_frame)                                                                       \
    F(avcodec, avcodec_send_frame)                                                                          \
    F(avcodec, avcodec_receive_packet)                                                                      \
    F(avcodec, av_packet_alloc)                                                                             \
    F(avcodec, av_packet_free)                                                                              \
    F(avcodec, av_packet_unref)                                                                             \
    F(avcodec, av_packet_rescale_ts)                                                                        \
    F(avformat, avio_alloc_context)                                                                         \
    F(avformat, avio_context_free)                                                                          \
    F(avformat, avio_flush)                                                                                 \
    F(avformat, avformat_alloc_context)                                                                     \
    F(avformat, avformat_free_context)                                                                      \
    F(avformat, avformat_open_input)                                                                        \
    F(avformat, avformat_close_input)                                                                       \
    F(avformat, avformat_find_stream_info)                                                                  \
    F(avformat, av_find_best_stream)                                                                        \
    F(avformat, av_read_frame)                                                                              \
    F(avformat, av_guess_format)                                                                            \
    F(avformat, avformat_alloc_output_context2)                                                             \
    F(avformat, avformat_new_stream)                                                                        \
    F(avformat, avformat_write_header)                                                                      \
    F(avformat, av_interleaved_write_frame)                                                                 \
    F(avformat, av_write_trailer)                                                                           \
    F(swscale, sws_getContext)                                                                              \
    F(swscale, sws_getCachedContext)                                                                        \
    F(swscale, sws_freeContext)                                                                             \
    F(swscale, sws_scale)

// Holds one member per F line. Until loading fills a member, it is nullptr. Callers write
// av.name(...) in place of a direct call, and argument checks stay as strict as for the real
// function.
struct AVLibraries {
// decltype(&::function) gives the pointer type of the declaration in the included headers. So the
// headers must be of the same major version as the library that is loaded, and the soname built
// from their version macros ensures this.
#define LANYU_AV_MEMBER(library, function) decltype(&::function) function = nullptr;
    // Expands to one member for each function, in the order of the list. The loader in
    // AVLibraries.cpp walks the same list, so the two cannot drift apart.
    LANYU_AV_FUNCTIONS(LANYU_AV_MEMBER)
#undef LANYU_AV_MEMBER
};

// The table, the libraries loaded the first time it is asked for (from any thread); nullptr with
// `error` set when a library or one of its functions is missing. The libraries stay loaded.
const AVLibraries* avLibraries(std::string& error);

}  // namespace media
