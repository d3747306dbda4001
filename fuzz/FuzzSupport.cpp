/*
 * Gives the fuzz targets three shared helpers: a temporary application home that is removed at
 * exit, a check on the picture size a PNG or JPEG header announces, and a loopback port that
 * refuses connections. The home path and the port are each made once per process, by initialising
 * a function-local static, and every later call returns that same value.
 */
#include "fuzz/FuzzSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csetjmp>
#include <cstring>
#include <optional>
#include <utility>

#include <jpeglib.h>

#include "platform/foundation/NSPathUtilities.h"

namespace fuzzsupport {

std::string useTemporaryHome() {
    // Never destroyed: the exit handler below still reads it.
    static const std::string* home = [] {
        // In memory where the system has such a folder: the stores' files are written on every run.
        std::error_code ec;
        auto folder = std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                                     : std::filesystem::temp_directory_path();
        auto* path = new std::string((folder / "lanyu-fuzz-XXXXXX").string());
        if (!::mkdtemp(path->data())) std::abort();
        setApplicationHomeDirectory(*path);
        return path;
    }();
    // Registering the handler inside a static initialiser makes it run only once, however often
    // useTemporaryHome is called.
    static bool removeAtExit = [] {
        return std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*home, ec);
        }) == 0;
    }();
    (void)removeAtExit;
    return *home;
}

}  // namespace fuzzsupport

namespace {
std::uint32_t big32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

struct QuietJpegErrors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// The size a PNG or JPEG file's header announces; nullopt for other bytes or a header that does
// not read.
std::optional<std::pair<std::size_t, std::size_t>> announcedSize(const std::uint8_t* data, std::size_t size) {
    // The PNG check only tests the first signature byte and the IHDR type at offset 12; the width
    // and height follow it as big-endian words at offsets 16 and 20.
    if (size >= 24 && data[0] == 0x89 && std::memcmp(data + 12, "IHDR", 4) == 0)
        return std::pair<std::size_t, std::size_t>(big32(data + 16), big32(data + 20));
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return std::nullopt;
    jpeg_decompress_struct cinfo;
    QuietJpegErrors err;
    cinfo.err = jpeg_std_error(&err.mgr);
    // The cast works because mgr is the first member of QuietJpegErrors, so the library's err
    // pointer is also the struct's address; jumping back replaces the library's default exit on
    // errors.
    err.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<QuietJpegErrors*>(c->err)->jump, 1); };
    err.mgr.emit_message = [](j_common_ptr, int) {};
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return std::nullopt;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    // Only the header is parsed, so no pixels are decoded.
    jpeg_read_header(&cinfo, TRUE);
    std::pair<std::size_t, std::size_t> announced(cinfo.image_width, cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return announced;
}
}  // namespace

namespace fuzzsupport {

bool smallPicture(const std::uint8_t* data, std::size_t size) {
    auto announced = announcedSize(data, size);
    if (!announced) return true;
    auto [w, h] = *announced;
    // With kMaxFuzzedPixels = 1,048,576: 1000 x 1000 is fed, 2000 x 2000 is skipped, and 40000 x 1
    // is fed because its side exceeds 32768.
    return w > kMaxDecodedSide || h > kMaxDecodedSide || w * h > kMaxDecodedPixels || w * h <= kMaxFuzzedPixels;
}

}  // namespace fuzzsupport

int fuzzsupport::refusingPort() {
    static const int port = [] {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The address's port is zero, so bind picks a free port, and getsockname then reads it
        // back.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        return int(ntohs(address.sin_port));   // the socket stays open, unheard, until the run ends
    }();
    return port;
}
