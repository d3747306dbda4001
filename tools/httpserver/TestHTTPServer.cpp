/*
 * Implements the test server: an accept thread polls the listening socket and starts one thread
 * per connection, which runs serve. serve reads each request with readRequest, logs it under the
 * shared mutex, picks a route or the handler in answer, writes the scripted Response through send
 * and writeChunk, and asks keepAfter whether to read another request. All counters, the request
 * log and the connection list live in Impl under `mu`; `cv` wakes waitForRequests, and
 * `connectionEnded` wakes waitUntilIdle and waitForHandles. stop sets `stopping`, joins the accept
 * thread, shuts every connection down, joins their threads and only then closes the listening
 * socket.
 */
#include "tools/httpserver/TestHTTPServer.h"
#include "platform/foundation/NSString.h"
#include "tests/support/Patience.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace testhttp {

namespace {

using Clock = std::chrono::steady_clock;

// ASCII case-insensitive comparison; the cast to unsigned char keeps std::tolower defined for
// bytes above 127.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Strips spaces and tabs at both ends, and also a trailing CR, so "  gzip\r" becomes "gzip".
std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return std::string(s.substr(b, e - b));
}

// Used only when Response::reason is empty; any status not listed gets the word "Status".
const char* reasonFor(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// Ignores SIGPIPE process-wide, so a write to a peer that has gone away fails with an error
// instead of killing the test process. This covers writes that do not pass MSG_NOSIGNAL, such as
// those made through SSL_write.
void ignoreSigpipeOnce() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace

// Returns the first match in received order, so a repeated header yields only its first value.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return std::nullopt;
}

// "/a?b=1" gives "/a"; a target without '?' is returned whole.
std::string RecordedRequest::path() const {
    auto q = target.find('?');
    return q == std::string::npos ? target : target.substr(0, q);
}

std::string RecordedRequest::query() const {
    auto q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
}

// Appends rather than replaces, so calling it twice with one name sends both headers; returns
// *this for chaining.
Response& Response::header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

bool Response::hasHeader(std::string_view name) const {
    for (auto& h : headers)
        if (iequals(h.first, name)) return true;
    return false;
}

// An empty contentType leaves the answer with no Content-Type header at all.
Response Response::text(int status, std::string body, std::string contentType) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    if (!contentType.empty()) r.header("Content-Type", std::move(contentType));
    return r;
}

// The short body gives the redirect a Content-Length of 8 under the default framing.
Response Response::redirect(int status, std::string location) {
    Response r;
    r.status = status;
    r.header("Location", std::move(location));
    r.body = "redirect";
    return r;
}

// Status stays at the default 200.
Response Response::gzipped(std::string plain, std::string contentType) {
    Response r;
    r.body = gzipCompress(plain);
    r.header("Content-Type", std::move(contentType));
    r.header("Content-Encoding", "gzip");
    return r;
}

// ---------------------------------------------------------------------------------------------

// One accepted connection. Its own thread serves it and, when it ends, closes its socket; other
// threads only shut it down (stop, closeIdleConnections), under `fdMu`, so that they never touch a
// descriptor number that has been closed and handed out again.
struct Connection {
    int fd = -1;
    std::mutex fdMu;
    SSL* ssl = nullptr;
    int id = 0;
    // True only while the thread waits for the next request with nothing buffered;
    // closeIdleConnections reads it from other threads.
    std::atomic<bool> idle{false};
    // Set exactly once, by closeConnection; every wait and write loop checks it and gives up.
    std::atomic<bool> closed{false};
    bool finished = false;      // its thread is done with it (guarded by the server's mutex)
    std::thread thread;
    // Bytes read but not yet consumed; it may already hold the start of a pipelined next request.
    std::string inbuf;
};

// The request line is split at its first and last space, so "GET /a HTTP/1.1" gives method "GET",
// target "/a" and version "HTTP/1.1". A line with a single space makes both finds equal and is
// rejected.
std::optional<RecordedRequest> parseRequestHead(const std::string& head) {
    RecordedRequest r;
    std::size_t lineEnd = head.find("\r\n");
    std::string line = head.substr(0, lineEnd);
    auto s1 = line.find(' '), s2 = line.rfind(' ');
    if (s1 == std::string::npos || s2 == s1) return std::nullopt;
    r.method = line.substr(0, s1);
    r.target = line.substr(s1 + 1, s2 - s1 - 1);
    r.version = line.substr(s2 + 1);
    // Without any CRLF the head is only a request line and has no headers.
    std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        std::size_t e = head.find("\r\n", pos);
        if (e == std::string::npos) e = head.size();
        std::string h = head.substr(pos, e - pos);
        auto colon = h.find(':');
        // Header lines without a colon are skipped; the value is trimmed but the name is kept
        // exactly as sent.
        if (colon != std::string::npos) r.headers.emplace_back(h.substr(0, colon), trim(h.substr(colon + 1)));
        // Skipping two bytes past the end of the head also ends the loop.
        pos = e + 2;
    }
    return r;
}

// Connection threads and the accept thread hold shared_ptrs to Impl through shared_from_this, so
// it stays alive while they run.
struct TestHTTPServer::Impl : std::enable_shared_from_this<TestHTTPServer::Impl> {
    ServerOptions options;
    Handler handler;
    std::map<std::string, Handler> routes;
    mutable std::mutex mu;
    mutable std::condition_variable cv;
    std::vector<RecordedRequest> log;
    // Accepted connections since the last clearLog; it also numbers them, so ids start again at 1
    // after clearLog.
    int connections = 0;
    int openConnections = 0;
    // Requests logged but not yet fully answered; maxAnswering keeps its peak.
    int answering = 0;
    int maxAnswering = 0;
    std::atomic<bool> stopping{false};
    bool running = false;
    int listenFd = -1;
    int boundPort = 0;
    SSL_CTX* ctx = nullptr;
    std::thread acceptThread;
    std::vector<std::shared_ptr<Connection>> conns;   // until their threads are joined
    int endedConnections = 0;                          // connections whose sockets were closed
    std::condition_variable connectionEnded;

    ~Impl() {
        if (ctx) SSL_CTX_free(ctx);
    }

    // Without TLS options ctx stays null, and serve treats that as plain HTTP. With a client CA
    // file, a handshake without a client certificate fails.
    bool setupTLS() {
        if (!options.tls) return true;
        ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx) return false;
        if (SSL_CTX_use_certificate_chain_file(ctx, options.tls->certificateFile.c_str()) != 1) return false;
        if (SSL_CTX_use_PrivateKey_file(ctx, options.tls->privateKeyFile.c_str(), SSL_FILETYPE_PEM) != 1)
            return false;
        if (!options.tls->clientCAFile.empty()) {
            if (SSL_CTX_load_verify_locations(ctx, options.tls->clientCAFile.c_str(), nullptr) != 1) return false;
            SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        }
        return true;
    }

    // Waits until the connection is readable; false on stop, timeout or hang-up without data.
    bool waitReadable(Connection& c, double seconds) {
        // Bytes OpenSSL has already decrypted do not make the socket readable to poll, so they are
        // checked first.
        if (c.ssl && SSL_pending(c.ssl) > 0) return true;
        auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (!stopping && !c.closed) {
            pollfd p{c.fd, POLLIN, 0};
            // Polls in 50 ms slices so that stop and closeConnection are noticed quickly. A
            // hang-up also makes poll report the socket ready, and the following read then sees
            // the end.
            int r = ::poll(&p, 1, 50);
            if (r > 0) return true;
            if (r < 0 && errno != EINTR) return false;
            if (Clock::now() >= deadline) return false;
        }
        return false;
    }

    // Reads some bytes into c.inbuf; false on end, error, stop or timeout.
    bool readMore(Connection& c, double seconds) {
        if (!waitReadable(c, seconds)) return false;
        char buf[65536];
        long n;
        if (c.ssl) {
            n = SSL_read(c.ssl, buf, sizeof buf);
        } else {
            do n = ::recv(c.fd, buf, sizeof buf, 0);
            while (n < 0 && errno == EINTR);
        }
        // Zero is an orderly close by the peer; for TLS, any failed SSL_read ends the connection.
        if (n <= 0) return false;
        c.inbuf.append(buf, std::size_t(n));
        return true;
    }

    bool writeAll(Connection& c, std::string_view data) {
        std::size_t off = 0;
        while (off < data.size()) {
            if (stopping || c.closed) return false;
            long n;
            if (c.ssl) {
                // SSL_write takes an int length, so each call is capped at 1 MiB.
                n = SSL_write(c.ssl, data.data() + off, int(std::min<std::size_t>(data.size() - off, 1 << 20)));
            } else {
                n = ::send(c.fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
                // A send interrupted by a signal is retried without advancing.
                if (n < 0 && errno == EINTR) continue;
            }
            if (n <= 0) return false;
            off += std::size_t(n);
        }
        return true;
    }

    // Sleeps in 5 ms steps so stop cuts the delay short; false means the server is stopping.
    bool sleepFor(double seconds) {
        auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (!stopping && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return !stopping;
    }

    // Parses one request from the connection; nullopt at the end of the connection.
    std::optional<RecordedRequest> readRequest(Connection& c) {
        std::size_t headEnd;
        bool first = true;
        while ((headEnd = c.inbuf.find("\r\n\r\n")) == std::string::npos) {
            // A head that grows past 1 MiB without its blank line ends the connection.
            if (c.inbuf.size() > (1 << 20)) return std::nullopt;
            c.idle = c.inbuf.empty();
            // Only the wait for a new request on an empty buffer gets idleTimeout; once any byte
            // of a head has arrived, each further read gets ioTimeout.
            if (!readMore(c, first && c.inbuf.empty() ? options.idleTimeout : options.ioTimeout)) return std::nullopt;
            first = false;
        }
        c.idle = false;
        auto parsed = parseRequestHead(c.inbuf.substr(0, headEnd));
        // The head is consumed even when it fails to parse, and the connection then ends.
        c.inbuf.erase(0, headEnd + 4);
        if (!parsed) return std::nullopt;
        RecordedRequest& r = *parsed;
        auto te = r.header("Transfer-Encoding");
        // Matched as a substring after lowercasing, so "gzip, chunked" also counts as chunked.
        if (te && lowercaseASCII(*te).find("chunked") != std::string::npos) {
            for (;;) {
                std::size_t e;
                while ((e = c.inbuf.find("\r\n")) == std::string::npos)
                    if (!readMore(c, options.ioTimeout)) return std::nullopt;
                // The size is hex, and strtoul stops at any ";" extension. For
                // "5\r\nhello\r\n0\r\n\r\n", 5 bytes are appended and 7 consumed, then the zero
                // chunk consumes its CRLF and ends the loop.
                unsigned long size = std::strtoul(c.inbuf.substr(0, e).c_str(), nullptr, 16);
                c.inbuf.erase(0, e + 2);
                while (c.inbuf.size() < size + 2)
                    if (!readMore(c, options.ioTimeout)) return std::nullopt;
                r.body.append(c.inbuf, 0, size);
                c.inbuf.erase(0, size + 2);
                if (size == 0) break;
            }
        } else if (auto cl = r.header("Content-Length")) {
            // A value that is not a number reads as 0. With neither framing header the body stays
            // empty.
            std::size_t n = std::strtoull(cl->c_str(), nullptr, 10);
            while (c.inbuf.size() < n)
                if (!readMore(c, options.ioTimeout)) return std::nullopt;
            r.body = c.inbuf.substr(0, n);
            c.inbuf.erase(0, n);
        }
        r.tls = c.ssl != nullptr;
        return parsed;
    }

    // The handler is copied under the lock and called outside it, so a handler may itself call
    // route or setHandler, and requests on different connections run their handlers at the same
    // time.
    Response answer(const RecordedRequest& r) {
        Handler h;
        {
            std::lock_guard<std::mutex> lock(mu);
            auto it = routes.find(r.path());
            if (it != routes.end()) h = it->second;
            else h = handler;
        }
        if (!h) return Response::text(404, "not found");
        return h(r);
    }

    // bodySize is passed separately so that a HEAD answer still states the full Content-Length.
    // For 200 with body "hi", the result ends "Content-Length: 2\r\n\r\n". Also used for
    // informational answers, whose status below 200 gets no framing header.
    std::string head(const Response& resp, std::size_t bodySize, bool headRequest) {
        std::string out = resp.version + " " + std::to_string(resp.status) + " " +
                          (resp.reason.empty() ? reasonFor(resp.status) : resp.reason) + "\r\n";
        for (auto& [k, v] : resp.headers) out += k + ": " + v + "\r\n";
        bool noBody = resp.status == 204 || resp.status == 304 || resp.status < 200;
        if (!noBody) {
            if (resp.framing == Response::Framing::ContentLength && !resp.hasHeader("Content-Length"))
                out += "Content-Length: " + std::to_string(bodySize) + "\r\n";
            if (resp.framing == Response::Framing::Chunked && !resp.hasHeader("Transfer-Encoding") && !headRequest)
                out += "Transfer-Encoding: chunked\r\n";
        }
        out += "\r\n";
        return out;
    }

    // Writes one answer; false when the connection must close afterwards.
    bool send(Connection& c, const RecordedRequest& req, const Response& original) {
        const Response* respPtr = &original;
        Response expanded;
        if (original.sharedBody && original.pieces.empty() && original.resetAfterBodyBytes < 0 &&
            original.framing == Response::Framing::ContentLength && !original.raw) {
            // Written straight from the shared bytes.
            if (original.headerDelay > 0 && !sleepFor(original.headerDelay)) return false;
            Response head = original;
            head.sharedBody.reset();
            head.headerDelay = 0;
            bool headRequest = req.method == "HEAD";
            if (!writeAll(c, this->head(head, original.sharedBody->size(), headRequest))) return false;
            if (!headRequest && !writeAll(c, *original.sharedBody)) return false;
            return keepAfter(req, original);
        }
        if (original.sharedBody) {
            expanded = original;
            expanded.body = *original.sharedBody;
            expanded.sharedBody.reset();
            respPtr = &expanded;
        }
        const Response& resp = *respPtr;
        for (auto& info : resp.informational)
            if (!writeAll(c, head(info, 0, true))) return false;
        // A raw answer ignores status, headers and framing; the connection stays open unless
        // `close` is set.
        if (resp.raw) return writeAll(c, *resp.raw) && !resp.close;
        if (resp.headerDelay > 0 && !sleepFor(resp.headerDelay)) return false;
        bool headRequest = req.method == "HEAD";
        // Framing::None still writes the head but never a body.
        bool noBody = headRequest || resp.status == 204 || resp.status == 304 || resp.status < 200 ||
                      resp.framing == Response::Framing::None;
        if (!writeAll(c, head(resp, resp.body.size(), headRequest))) return false;
        if (!noBody) {
            std::size_t off = 0, piece = 0, sent = 0;
            while (off < resp.body.size()) {
                std::size_t n = resp.body.size() - off;
                // The piece index is clamped to the last size, so pieces {1, 4} on a 10-byte body
                // write 1, 4, 4 and 1 bytes. A size of 0 becomes 1 so the loop always advances.
                if (!resp.pieces.empty()) n = std::min(n, resp.pieces[std::min(piece, resp.pieces.size() - 1)]);
                if (n == 0) n = 1;
                ++piece;
                // The delay comes before every piece but the first.
                if (resp.pieceDelay > 0 && off > 0 && !sleepFor(resp.pieceDelay)) return false;
                // The reset point can fall inside a piece. With resetAfterBodyBytes 3 and a
                // 10-byte single piece, k is 3, those 3 bytes are written and the connection is
                // reset.
                if (resp.resetAfterBodyBytes >= 0 && sent + n > std::size_t(resp.resetAfterBodyBytes)) {
                    std::size_t k = std::size_t(resp.resetAfterBodyBytes) - sent;
                    writeChunk(c, resp, std::string_view(resp.body).substr(off, k));
                    reset(c);
                    return false;
                }
                if (!writeChunk(c, resp, std::string_view(resp.body).substr(off, n))) return false;
                off += n;
                sent += n;
            }
            // A limit at or beyond the body size still resets, after the whole body has been
            // written.
            if (resp.resetAfterBodyBytes >= 0) {
                reset(c);
                return false;
            }
            if (resp.framing == Response::Framing::Chunked && !writeAll(c, "0\r\n\r\n")) return false;
            // With UntilClose, closing the connection is what marks the end of the body.
            if (resp.framing == Response::Framing::UntilClose) return false;
        }
        return keepAfter(req, resp);
    }

    // Whether the connection stays open after this answer.
    bool keepAfter(const RecordedRequest& req, const Response& resp) {
        if (resp.close) return false;
        if (auto conn = findHeader(resp.headers, "Connection"); conn && lowercaseASCII(*conn) == "close") return false;
        bool oneZero = resp.version == "HTTP/1.0" || req.version == "HTTP/1.0";
        if (oneZero) {
            auto conn = findHeader(resp.headers, "Connection");
            if (!conn || lowercaseASCII(*conn) != "keep-alive") return false;
        }
        if (auto conn = req.header("Connection"); conn && lowercaseASCII(*conn) == "close") return false;
        return true;
    }

    static std::optional<std::string> findHeader(const HeaderList& headers, std::string_view name) {
        for (auto& [k, v] : headers)
            if (iequals(k, name)) return v;
        return std::nullopt;
    }

    // Empty data is skipped, because a zero-size chunk would end a chunked body early. A 26-byte
    // piece becomes "1a\r\n", the data and "\r\n".
    bool writeChunk(Connection& c, const Response& resp, std::string_view data) {
        if (data.empty()) return true;
        if (resp.framing == Response::Framing::Chunked) {
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", data.size());
            std::string out = size;
            out.append(data);
            out += "\r\n";
            return writeAll(c, out);
        }
        return writeAll(c, data);
    }

    // Linger on with a zero timeout makes the later close in finish abort the connection with a
    // reset instead of an orderly close.
    void reset(Connection& c) {
        linger l{1, 0};
        ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        closeConnection(c);
    }

    // Ends the connection's traffic both ways; its thread then sees the end and closes the socket.
    void closeConnection(Connection& c) {
        bool expected = false;
        if (!c.closed.compare_exchange_strong(expected, true)) return;
        std::lock_guard<std::mutex> lock(c.fdMu);
        if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
    }

    // Runs on the connection's own thread and always ends in finish, which closes the socket.
    void serve(std::shared_ptr<Connection> c) {
        if (ctx) {
            c->ssl = SSL_new(ctx);
            SSL_set_fd(c->ssl, c->fd);
            // Bounded handshake: the socket is blocking, so wait for the first bytes first.
            bool ok = waitReadable(*c, options.ioTimeout) && SSL_accept(c->ssl) == 1;
            if (!ok) {
                finish(*c);
                return;
            }
        }
        int index = 0;
        while (!stopping && !c->closed) {
            auto req = readRequest(*c);
            if (!req) break;
            req->connectionId = c->id;
            req->indexOnConnection = index++;
            {
                std::lock_guard<std::mutex> lock(mu);
                // Logged before the handler runs, so waitForRequests sees a request even while its
                // answer is delayed or never sent.
                log.push_back(*req);
                ++answering;
                maxAnswering = std::max(maxAnswering, answering);
            }
            cv.notify_all();
            Response resp = answer(*req);
            bool keep = true;
            if (resp.neverAnswer) {
                // Silent until the server stops or the client goes away.
                while (!stopping && !c->closed) {
                    pollfd p{c->fd, POLLIN, 0};
                    if (::poll(&p, 1, 10) > 0) {
                        char probe;
                        if (::recv(c->fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) break;
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                }
                keep = false;
            } else if (resp.closeWithoutAnswer) {
                keep = false;
            } else {
                keep = send(*c, *req, resp);
            }
            {
                std::lock_guard<std::mutex> lock(mu);
                // Decremented only once the answer is fully written or abandoned, so maxAnswering
                // counts delays and streaming as concurrent.
                --answering;
            }
            if (!keep) break;
        }
        finish(*c);
    }

    // The end of a connection, on its own thread: its socket is closed at once, so that a process
    // making many connections does not run out of handles.
    void finish(Connection& c) {
        if (c.ssl && !c.closed) SSL_shutdown(c.ssl);
        closeConnection(c);
        if (c.ssl) SSL_free(c.ssl);
        c.ssl = nullptr;
        {
            std::lock_guard<std::mutex> lock(c.fdMu);
            ::close(c.fd);
            c.fd = -1;
        }
        {
            std::lock_guard<std::mutex> lock(mu);
            --openConnections;
            ++endedConnections;
            c.finished = true;
        }
        // Wakes waitUntilIdle and waitForHandles, which both watch these counters.
        connectionEnded.notify_all();
    }

    // Joins the threads of the connections that have ended.
    void reapEnded() {
        std::vector<std::shared_ptr<Connection>> ended;
        {
            std::lock_guard<std::mutex> lock(mu);
            auto done = std::stable_partition(conns.begin(), conns.end(), [](const auto& c) { return !c->finished; });
            ended.assign(done, conns.end());
            conns.erase(done, conns.end());
        }
        for (auto& c : ended) c->thread.join();
    }

    // After an accept that failed for want of handles: the pending connection keeps the listening
    // socket readable, so rather than poll again at once, wait until one of ours ends or, for a
    // handle freed elsewhere in the process, a short while.
    void waitForHandles() {
        std::unique_lock<std::mutex> lock(mu);
        int seen = endedConnections;
        // Also bounded at 50 ms, because a handle freed elsewhere in the process raises no
        // notification.
        connectionEnded.wait_for(lock, std::chrono::milliseconds(50),
                                 [&] { return stopping || endedConnections != seen; });
    }

    // Reaps ended threads each round. The 50 ms poll lets `stopping` end the loop, and failures
    // other than running out of handles are simply retried.
    void acceptLoop() {
        while (!stopping) {
            reapEnded();
            pollfd p{listenFd, POLLIN, 0};
            int r = ::poll(&p, 1, 50);
            if (r <= 0) continue;
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) waitForHandles();
                continue;
            }
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto c = std::make_shared<Connection>();
            c->fd = fd;
            // Requires Impl to be owned by a shared_ptr, which the constructor guarantees through
            // make_shared.
            auto self = shared_from_this();
            std::lock_guard<std::mutex> lock(mu);
            c->id = ++connections;
            ++openConnections;
            // Its thread is made under the lock, so that whoever joins the connections that have
            // ended (this loop, or waitUntilIdle) finds it there, however soon it ends.
            c->thread = std::thread([self, c] { self->serve(c); });
            conns.push_back(c);
        }
    }
};

TestHTTPServer::TestHTTPServer(ServerOptions options) : impl_(std::make_shared<Impl>()) {
    impl_->options = std::move(options);
}

TestHTTPServer::TestHTTPServer(Handler handler, ServerOptions options) : TestHTTPServer(std::move(options)) {
    impl_->handler = std::move(handler);
}

TestHTTPServer::~TestHTTPServer() { stop(); }

// A second start while running is a no-op that returns true. Port 0 binds an ephemeral port, read
// back through getsockname. The host must be a dotted IPv4 literal, or inet_pton fails and start
// returns false.
bool TestHTTPServer::start() {
    ignoreSigpipeOnce();
    if (impl_->running) return true;
    if (!impl_->setupTLS()) return false;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(impl_->options.port));
    if (::inet_pton(AF_INET, impl_->options.host.c_str(), &addr.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
        ::close(fd);
        return false;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    impl_->boundPort = ntohs(addr.sin_port);
    impl_->listenFd = fd;
    // Cleared so the server can be started again after stop.
    impl_->stopping = false;
    impl_->running = true;
    auto impl = impl_;
    impl_->acceptThread = std::thread([impl] { impl->acceptLoop(); });
    return true;
}

// The accept thread is joined first so no connection can be added afterwards. The list is copied
// under the lock and the connections are shut down outside it. Each thread then closes its own
// socket, and the listening socket is closed last.
void TestHTTPServer::stop() {
    if (!impl_->running) return;
    impl_->stopping = true;
    if (impl_->acceptThread.joinable()) impl_->acceptThread.join();
    std::vector<std::shared_ptr<Connection>> conns;
    {
        std::lock_guard<std::mutex> lock(impl_->mu);
        conns = impl_->conns;
    }
    // Each connection's thread closes its own socket as it ends.
    for (auto& c : conns) impl_->closeConnection(*c);
    for (auto& c : conns)
        if (c->thread.joinable()) c->thread.join();
    {
        std::lock_guard<std::mutex> lock(impl_->mu);
        impl_->conns.clear();
    }
    ::close(impl_->listenFd);
    impl_->listenFd = -1;
    impl_->running = false;
}

bool TestHTTPServer::isRunning() const { return impl_->running; }

// A later route for the same path replaces the earlier one.
void TestHTTPServer::route(const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->routes[path] = std::move(handler);
}

// Each request gets its own copy of the fixed answer.
void TestHTTPServer::route(const std::string& path, Response fixed) {
    route(path, [fixed](const RecordedRequest&) { return fixed; });
}

void TestHTTPServer::setHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->handler = std::move(handler);
}

const std::string& TestHTTPServer::host() const { return impl_->options.host; }
int TestHTTPServer::port() const { return impl_->boundPort; }
std::string TestHTTPServer::scheme() const { return impl_->options.tls ? "https" : "http"; }
std::string TestHTTPServer::baseURL() const {
    return scheme() + "://" + impl_->options.host + ":" + std::to_string(impl_->boundPort);
}
// Adds a missing leading slash: "hello" becomes "<base>/hello"; an empty argument gives baseURL
// itself.
std::string TestHTTPServer::url(const std::string& pathAndQuery) const {
    if (!pathAndQuery.empty() && pathAndQuery[0] != '/') return baseURL() + "/" + pathAndQuery;
    return baseURL() + pathAndQuery;
}

// Returns a copy, so the caller can read it while requests keep arriving.
std::vector<RecordedRequest> TestHTTPServer::requests() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->log;
}

std::size_t TestHTTPServer::requestCount() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->log.size();
}

int TestHTTPServer::connectionCount() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->connections;
}

int TestHTTPServer::openConnectionCount() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->openConnections;
}

int TestHTTPServer::maxConcurrentRequests() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->maxAnswering;
}

// openConnections is kept. maxAnswering restarts at the number of requests still in flight, so
// those are counted.
void TestHTTPServer::clearLog() {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->log.clear();
    impl_->connections = 0;
    impl_->maxAnswering = impl_->answering;
}

bool TestHTTPServer::waitForRequests(std::size_t n, double seconds) const {
    std::unique_lock<std::mutex> lock(impl_->mu);
    // serve notifies `cv` after logging each request; the deadline comes from
    // testsupport::waitDeadline.
    return impl_->cv.wait_until(lock, testsupport::waitDeadline(seconds), [&] { return impl_->log.size() >= n; });
}

bool TestHTTPServer::waitUntilIdle(double seconds) {
    {
        std::unique_lock<std::mutex> lock(impl_->mu);
        // Waits on connectionEnded, which finish signals, and then joins the threads of the
        // connections that ended.
        if (!impl_->connectionEnded.wait_until(lock, testsupport::waitDeadline(seconds),
                                               [&] { return impl_->openConnections == 0; }))
            return false;
    }
    impl_->reapEnded();
    return true;
}

// The list is copied under the lock and connections are shut down outside it; a connection in the
// middle of a request is left alone.
void TestHTTPServer::closeIdleConnections() {
    std::vector<std::shared_ptr<Connection>> conns;
    {
        std::lock_guard<std::mutex> lock(impl_->mu);
        conns = impl_->conns;
    }
    for (auto& c : conns)
        if (c->idle && !c->closed) impl_->closeConnection(*c);
}

}  // namespace testhttp
