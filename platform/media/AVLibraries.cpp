#include "platform/media/AVLibraries.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace media {

namespace {

// Each library by the name of the major version its headers describe, as the linker would have
// recorded it.
#define LANYU_AV_SONAME(name, major) "lib" #name ".so." AV_STRINGIFY(major)
constexpr const char* kSonames[] = {
    LANYU_AV_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR),
    LANYU_AV_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
    LANYU_AV_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR),
    LANYU_AV_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR),
};
#undef LANYU_AV_SONAME
enum Library { avutil, avcodec, avformat, swscale, kLibraryCount };

struct Loaded {
    AVLibraries table;
    std::string error;   // empty when every function was found
};

Loaded load() {
    Loaded loaded;
    void* handles[kLibraryCount] = {};
    for (int i = 0; i < kLibraryCount; ++i) {
        // Never closed: the table points into them for the rest of the process.
        handles[i] = dlopen(kSonames[i], RTLD_NOW | RTLD_LOCAL);
        if (!handles[i]) {
            const char* why = dlerror();
            loaded.error = std::string("the audio/video libraries cannot be loaded (") + (why ? why : kSonames[i]) + ")";
            return loaded;
        }
    }
    auto resolve = [&](Library library, const char* name, auto& slot) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handles[library], name));
        if (!slot && loaded.error.empty())
            loaded.error = std::string("the audio/video libraries lack ") + name + " (" + kSonames[library] + ")";
    };
#define LANYU_AV_RESOLVE(library, function) resolve(library, #function, loaded.table.function);
    LANYU_AV_FUNCTIONS(LANYU_AV_RESOLVE)
#undef LANYU_AV_RESOLVE
    if (loaded.error.empty()) loaded.table.av_log_set_level(AV_LOG_QUIET);   // failures come back as error texts
    return loaded;
}

}  // namespace

const AVLibraries* avLibraries(std::string& error) {
    static const Loaded& loaded = *new Loaded(load());
    if (!loaded.error.empty()) {
        error = loaded.error;
        return nullptr;
    }
    return &loaded.table;
}

}  // namespace media
