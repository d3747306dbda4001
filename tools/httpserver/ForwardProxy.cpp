#include "tools/httpserver/ForwardProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cctype>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/foundation/NSString.h"
#include "tools/httpserver/TestHTTPServer.h"

namespace testhttp {

namespace {

// Cap on buffered bytes while searching for the end of a head; readHead gives up once more than
// this has arrived without a blank line.
constexpr std::size_t kMaxHead = 64 * 1024;

// Loops because send may write only part of the data; MSG_NOSIGNAL turns a closed peer into an
// error return instead of SIGPIPE. On failure some bytes may already have gone out.
bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        long n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(std::size_t(n));
    }
    return true;
}

// Connects to a loopback address only; -1 otherwise or on failure.
int connectLoopback(const std::string& host, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    std::string h = host == "localhost" ? "127.0.0.1" : host;
    if (::inet_pton(AF_INET, h.c_str(), &a.sin_addr) != 1) return -1;
    if ((ntohl(a.sin_addr.s_addr) >> 24) != 127) return -1;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    // Disables Nagle so small relayed writes go out at once.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

}  // namespace

// Shared by the accept thread, every serving thread and the public methods;
// enable_shared_from_this lets acceptLoop give each serving thread its own owning pointer.
struct ForwardProxy::Impl : std::enable_shared_from_this<ForwardProxy::Impl> {
    mutable std::mutex mu;
    std::vector<ProxyRecord> log;
    std::optional<std::string> expectedAuthorization;
    std::string realm;
    bool challengeBeforeBody = false;
    std::atomic<bool> stopping{false};
    int listenFd = -1;
    int boundPort = 0;
    std::thread acceptThread;
    std::vector<std::thread> threads;
    std::vector<int> fds;   // client and origin sockets, shut down on stop

    // Every socket in use is listed so stop can shut it down and wake blocked reads;
    // untrackAndClose removes it under the lock before closing, so stop does not shut a number
    // down after it was closed here.
    void track(int fd) {
        std::lock_guard<std::mutex> l(mu);
        fds.push_back(fd);
    }
    void untrackAndClose(int fd) {
        {
            std::lock_guard<std::mutex> l(mu);
            std::erase(fds, fd);
        }
        ::close(fd);
    }
    void record(ProxyRecord r) {
        std::lock_guard<std::mutex> l(mu);
        log.push_back(std::move(r));
    }

    // Reads until the end of a head (kept in `buffer`, bytes after it stay there); false on end or stop.
    bool readHead(int fd, std::string& buffer, std::string& head) {
        // Leftover bytes from the previous request count, so a head already buffered returns
        // without a recv. Fails after 64 KiB without a blank line, 15 s of silence, stop, or the
        // peer closing.
        while (buffer.find("\r\n\r\n") == std::string::npos) {
            if (buffer.size() > kMaxHead || !waitReadable(fd, 15)) return false;
            char buf[8192];
            long n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            buffer.append(buf, std::size_t(n));
        }
        // The head keeps its blank line (serve strips the last four bytes); anything after it,
        // such as the start of a body, stays in buffer.
        auto end = buffer.find("\r\n\r\n") + 4;
        head = buffer.substr(0, end);
        buffer.erase(0, end);
        return true;
    }
    bool waitReadable(int fd, double seconds) {
        // Polls in 50 ms steps so a stop is seen within one step; 15 seconds is up to 300 polls.
        for (int waited = 0; !stopping && waited < seconds * 1000; waited += 50) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) return true;
        }
        return false;
    }

    // Relays bytes both ways until one side closes.
    void relay(int a, int b) {
        pollfd fdsp[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        char buf[16384];
        // idle counts consecutive empty 50 ms polls, so 600 of them end the tunnel after about 30
        // s of silence in both directions.
        for (int idle = 0; !stopping && idle < 600;) {
            if (::poll(fdsp, 2, 50) <= 0) {
                ++idle;
                continue;
            }
            idle = 0;
            for (int k = 0; k < 2; ++k) {
                // POLLHUP and POLLERR also lead to recv, which then returns zero or an error and
                // ends the relay.
                if (!(fdsp[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                long n = ::recv(fdsp[k].fd, buf, sizeof buf, 0);
                if (n <= 0 || !sendAll(fdsp[1 - k].fd, std::string_view(buf, std::size_t(n)))) return;
            }
        }
    }

    // Logs the request with the proxy's own status, then sends an empty body with Content-Length 0
    // so the client can reuse the connection.
    void answer(int fd, ProxyRecord rec, int status, const std::string& reason, const std::string& extra = "") {
        rec.status = status;
        record(std::move(rec));
        sendAll(fd, "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + extra + "Content-Length: 0\r\n\r\n");
    }

    void serve(int client) {
        std::string buffer;
        std::string headText;
        // One client connection may carry several requests: 407 and 502 continue the loop, while a
        // forwarded request, a tunnel, a 400 or any read failure ends it.
        while (!stopping && readHead(client, buffer, headText)) {
            auto head = parseRequestHead(headText.substr(0, headText.size() - 4));
            if (!head) break;
            // status starts at 0 and stays 0 in the log for requests passed on to an origin.
            ProxyRecord rec{head->method, head->target, head->header("Proxy-Authorization"), 0};
            std::optional<std::string> expected;
            std::string realmText;
            bool early;
            {
                // Copies the settings so the test thread may change them while this request is
                // handled.
                std::lock_guard<std::mutex> l(mu);
                expected = expectedAuthorization;
                realmText = realm;
                early = challengeBeforeBody;
            }
            // With no password required, expected is empty and every request passes both checks.
            if (early && expected && rec.proxyAuthorization != *expected) {
                // Answered from the head alone; the body stays unread and closing resets the connection.
                answer(client, rec, 407, "Proxy Authentication Required",
                       "Proxy-Authenticate: Basic realm=\"" + realmText + "\"\r\nConnection: close\r\n");
                break;
            }
            // A missing or non-numeric Content-Length gives 0.
            std::size_t length = std::strtoull(head->header("Content-Length").value_or("0").c_str(), nullptr, 10);
            while (buffer.size() < length && waitReadable(client, 15)) {
                char buf[16384];
                long n = ::recv(client, buf, sizeof buf, 0);
                if (n <= 0) break;
                buffer.append(buf, std::size_t(n));
            }
            // A body cut short by close, silence or stop drops the connection unanswered.
            if (buffer.size() < length) break;
            std::string body = buffer.substr(0, length);
            buffer.erase(0, length);

            // Answered after the body was consumed, so the connection stays in step and the client
            // may retry on it.
            if (expected && rec.proxyAuthorization != *expected) {
                answer(client, rec, 407, "Proxy Authentication Required",
                       "Proxy-Authenticate: Basic realm=\"" + realmText + "\"\r\n");
                continue;
            }

            std::string host, path = "/";
            int port = 80;
            std::string authority = head->target;
            if (head->method != "CONNECT") {
                if (lowercaseASCII(head->target).rfind("http://", 0) != 0) {
                    answer(client, rec, 400, "Bad Request");
                    break;
                }
                authority = head->target.substr(7);
                auto slash = authority.find('/');
                if (slash != std::string::npos) {
                    path = authority.substr(slash);
                    authority.resize(slash);
                }
            }
            // rfind takes the last colon; with none, the whole authority is the host and port
            // stays 80.
            auto colon = authority.rfind(':');
            host = authority.substr(0, colon);
            if (colon != std::string::npos) port = std::atoi(authority.c_str() + colon + 1);
            int origin = connectLoopback(host, port);
            if (origin < 0) {
                answer(client, rec, 502, "Bad Gateway");
                continue;
            }
            // Tracked so stop can break a long relay or a slow origin.
            track(origin);
            record(rec);
            if (head->method == "CONNECT") {
                if (sendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n")) {
                    // Bytes the client sent right after the CONNECT head were already read into
                    // buffer and must go first, or the tunnel would lose them.
                    if (!buffer.empty()) sendAll(origin, buffer);
                    relay(client, origin);
                }
                untrackAndClose(origin);
                break;
            }
            // The origin gets origin form ("GET /list HTTP/1.1"), the client's headers without the
            // three hop-by-hop ones, and "Connection: close", so its close marks the end of the
            // answer.
            std::string out = head->method + " " + path + " " + head->version + "\r\n";
            for (auto& [k, v] : head->headers) {
                std::string name = lowercaseASCII(k);
                if (name == "proxy-authorization" || name == "proxy-connection" || name == "connection") continue;
                out += k + ": " + v + "\r\n";
            }
            out += "Connection: close\r\n\r\n" + body;
            if (sendAll(origin, out)) {
                // The origin closes after its answer; so does this connection.
                char buf[16384];
                // Copies the answer until the origin closes, stays silent for 15 s, or the client
                // stops taking bytes.
                while (!stopping && waitReadable(origin, 15)) {
                    long n = ::recv(origin, buf, sizeof buf, 0);
                    if (n <= 0 || !sendAll(client, std::string_view(buf, std::size_t(n)))) break;
                }
            }
            untrackAndClose(origin);
            break;
        }
        untrackAndClose(client);
    }

    void acceptLoop() {
        while (!stopping) {
            pollfd p{listenFd, POLLIN, 0};
            // A 50 ms timeout lets the loop see stopping soon after stop sets it.
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            track(fd);
            auto self = shared_from_this();
            // stop swaps the thread list under this lock and joins this thread first, so no thread
            // is added after the swap.
            std::lock_guard<std::mutex> l(mu);
            threads.emplace_back([self, fd] { self->serve(fd); });
        }
    }
};

ForwardProxy::ForwardProxy() : impl_(std::make_shared<Impl>()) {}
// Stopping here closes the sockets and joins the threads before impl_ is released.
ForwardProxy::~ForwardProxy() { stop(); }

bool ForwardProxy::start() {
    // A second start keeps the running listener.
    if (impl_->listenFd >= 0) return true;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port stays zero so the system picks one; getsockname reads it back into a.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return false;
    }
    impl_->listenFd = fd;
    impl_->boundPort = ntohs(a.sin_port);
    auto impl = impl_;
    impl_->acceptThread = std::thread([impl] { impl->acceptLoop(); });
    return true;
}

void ForwardProxy::stop() {
    if (impl_->listenFd < 0) return;
    // Order matters: once the accept thread is joined, no new serving thread appears; shutdown
    // wakes recv calls in relay and readHead; the threads are joined outside the lock because
    // untrackAndClose takes it.
    impl_->stopping = true;
    if (impl_->acceptThread.joinable()) impl_->acceptThread.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> l(impl_->mu);
        for (int fd : impl_->fds) ::shutdown(fd, SHUT_RDWR);
        threads.swap(impl_->threads);
    }
    for (auto& t : threads) t.join();
    ::close(impl_->listenFd);
    impl_->listenFd = -1;
}

int ForwardProxy::port() const { return impl_->boundPort; }

void ForwardProxy::requireBasic(std::string user, std::string password, std::string realm) {
    std::string plain = user + ":" + password;
    // Base64 takes 4 characters per started group of 3 bytes, plus one for the terminator
    // EVP_EncodeBlock writes: "demo:secret" has 11 bytes, so 16 characters in a 17-byte buffer,
    // and the returned 16 trims the terminator.
    std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                            reinterpret_cast<const unsigned char*>(plain.data()), int(plain.size()));
    encoded.resize(std::size_t(n));
    std::lock_guard<std::mutex> l(impl_->mu);
    // Compared byte for byte with the request's header, so case and spacing of the whole value
    // matter.
    impl_->expectedAuthorization = "Basic " + encoded;
    impl_->realm = std::move(realm);
}

void ForwardProxy::challengeBeforeReadingBody(bool on) {
    std::lock_guard<std::mutex> l(impl_->mu);
    impl_->challengeBeforeBody = on;
}

std::vector<ProxyRecord> ForwardProxy::records() const {
    std::lock_guard<std::mutex> l(impl_->mu);
    // Returns a copy taken under the lock.
    return impl_->log;
}

void ForwardProxy::clearRecords() {
    std::lock_guard<std::mutex> l(impl_->mu);
    impl_->log.clear();
}

}  // namespace testhttp
