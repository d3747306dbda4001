/*
 * Runs one HTTP/1.x exchange as a read stream driven by a run loop. open() edits the stream's own
 * copy of the request and builds the head and a pool key; begin() then takes an idle pooled
 * connection or resolves the name, connects to each address in turn, sends CONNECT through an
 * https proxy, and does the TLS handshake. After that the request is written and the response is
 * parsed into a body store that the client empties with read/readInPlace. Socket events and posted
 * deliver() calls pass events to the client in a fixed order. The connection pool, TLS context and
 * look-up threads are process-wide and never destroyed.
 */
#include "platform/network/HTTPReadStream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <csignal>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/foundation/NSString.h"
#include "platform/network/HTTPChunkedDecoder.h"
#include "platform/network/NetworkErrors.h"
#include "platform/network/Security.h"
#include "platform/network/SecurityInternal.h"
#include "platform/foundation/ExitTime.h"

namespace {

// The threads that look names up: each is joined, by the next look-up once it has ended, or by
// HTTPEndNameLookups.
class NameLookups {
public:
    // Finished threads are joined first, so the list holds only look-ups still running or not yet
    // reaped. The work and the `done` flag are both captured, and the flag is set only after the
    // work returns.
    void start(std::function<void()> work) {
        std::lock_guard lock(m_);
        reapLocked();
        auto done = std::make_shared<std::atomic<bool>>(false);
        threads_.push_back({std::thread([work = std::move(work), done] {
                                work();
                                *done = true;
                            }),
                            done});
    }
    // The list is swapped out under the lock and joined outside it, so start() is not blocked
    // while joins wait. The loop repeats because a look-up may start during the joins, and it
    // returns only once a pass finds the list empty.
    void endAll() {
        for (;;) {
            std::list<Running> ending;
            {
                std::lock_guard lock(m_);
                ending.swap(threads_);
            }
            if (ending.empty()) return;
            for (auto& r : ending) r.thread.join();
        }
    }
    // Returns the function given to setLookup, or else a plain getaddrinfo call. Each look-up
    // thread calls this when its work runs, so a replacement applies to look-ups that have not yet
    // reached that call.
    HTTPNameLookup lookup() {
        std::lock_guard lock(m_);
        if (lookup_) return lookup_;
        return [](const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
            return ::getaddrinfo(node, service, hints, result);
        };
    }
    // An empty function brings back the getaddrinfo default, because lookup() tests lookup_ before
    // it returns it.
    void setLookup(HTTPNameLookup lookup) {
        std::lock_guard lock(m_);
        lookup_ = std::move(lookup);
    }

private:
    // `done` is shared with the thread's lambda, so reapLocked can tell a finished thread without
    // blocking on it.
    struct Running {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    // The caller holds m_. A thread whose flag is set only has to return from its lambda, so the
    // join waits at most that long.
    void reapLocked() {
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (!*it->done) {
                ++it;
                continue;
            }
            it->thread.join();   // its work is over: the thread is ending
            it = threads_.erase(it);
        }
    }
    std::mutex m_;
    std::list<Running> threads_;
    HTTPNameLookup lookup_;
};

// Never destroyed: a look-up may still be running while the process exits by another way.
NameLookups& nameLookups() {
    static NameLookups& lookups = *new NameLookups;
    return lookups;
}

// The size of each recv/SSL_read request and of each thread's scratch block.
constexpr std::size_t kReadChunk = kHTTPReadStreamReceiveSize;
// readSome checks this limit before each read, so the store can go past it by what one read brings
// in.
constexpr std::size_t kMaxBufferedBody = 4 * 1024 * 1024;   // stop reading the socket beyond this
// One block per socket event: the client takes it while it is still in the cache.
constexpr std::size_t kReadBudgetPerEvent = kReadChunk;
// Each pullBody call asks the body stream for at most this many bytes and turns them into one
// block of `out`.
constexpr std::size_t kBodyPullSize = 32 * 1024;

// A Content-Length value: one decimal number, or a list of repeats (joined by ","), each the
// same number. Differing repeats make no length: the body's end would be ambiguous.
std::optional<unsigned long long> parseContentLength(std::string_view text) {
    // `length` keeps the value of the first item so that every later item can be compared with it.
    // "7, 7" gives 7, "7,8" gives nullopt, and "", "7," or "7x" give nullopt, because an empty
    // item or a non-digit ends the parse.
    std::optional<unsigned long long> length;
    while (true) {
        auto comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        if (item.empty()) return std::nullopt;
        unsigned long long n = 0;
        for (char c : item) {
            if (c < '0' || c > '9') return std::nullopt;
            unsigned digit = unsigned(c - '0');
            // This rejects n*10+digit when it would pass ULLONG_MAX, so an over-long number makes
            // no length instead of wrapping around.
            if (n > (ULLONG_MAX - digit) / 10) return std::nullopt;
            n = n * 10 + digit;
        }
        if (length && *length != n) return std::nullopt;
        length = n;
        // A single item, or the last item of a list, ends the parse. Otherwise the text moves past
        // the comma to the next item.
        if (comma == std::string_view::npos) return length;
        text.remove_prefix(comma + 1);
    }
}

// Process-wide and run only once. Writes that go through OpenSSL use the socket without
// MSG_NOSIGNAL, so a peer that has closed would otherwise raise SIGPIPE.
void ignoreSigpipe() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// ------------------------------------------------------------------------------ TLS context

struct TLSContext {
    // Guards ctx and generation. Both acquire() and current() run under it.
    std::mutex mu;
    SSL_CTX* ctx = nullptr;
    // Starts at a value unlikely to match. With ctx null, the first call builds a context in any
    // case.
    unsigned generation = ~0u;

    // The current context with a reference of the caller's own (SSL_CTX_free it when done), so
    // that a context replaced on another thread meanwhile stays valid.
    SSL_CTX* acquire() {
        std::lock_guard<std::mutex> lock(mu);
        SSL_CTX* c = current();
        if (c) SSL_CTX_up_ref(c);
        return c;
    }

    // The caller holds mu. The context is rebuilt whenever the generation reported with the added
    // anchor files changes, and it then trusts the system defaults plus every added file. If
    // SSL_CTX_new fails, the old context and generation stay in place and nullptr is returned, so
    // the next call tries again.
    SSL_CTX* current() {
        unsigned gen = 0;
        auto files = secTrustAddedAnchorFiles(&gen);
        if (ctx && gen == generation) return ctx;
        SSL_CTX* c = SSL_CTX_new(TLS_client_method());
        if (!c) return nullptr;
        SSL_CTX_set_default_verify_paths(c);
        for (auto& f : files) SSL_CTX_load_verify_locations(c, f.c_str(), nullptr);
        // Partial writes let SSL_write report part of a buffer as written. A moving buffer lets
        // the retry after a want-write pass a different address than the call that returned it.
        SSL_CTX_set_mode(c, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        // Connections made with the previous context hold their own reference to it.
        if (ctx) SSL_CTX_free(ctx);
        ctx = c;
        generation = gen;
        return ctx;
    }
};

// Never destroyed, like the pool and the look-up threads.
TLSContext& tlsContext() {
    static TLSContext* t = new TLSContext;
    return *t;
}

}  // namespace

// A connection and the checks of its TLS handshake. A stream's Impl holds the connection, and a
// class with linkage holds no type of an anonymous namespace: these have a namespace of their own.
namespace http_read_stream {

// verifyCallback reads it through the SSL's ex-data slot. The Connection owns it, so it lives
// exactly as long as the SSL that points to it.
struct VerifyPolicy {
    bool validateChain = true;
    bool allowExpired = false;
    bool allowAnyRoot = false;
};

// Shared between the stream that uses it and the pool that keeps it idle. `key` is the stream's
// pool key, and the destructor frees the SSL before it closes the socket under it.
struct Connection {
    int fd = -1;
    SSL* ssl = nullptr;
    std::string key;
    std::unique_ptr<VerifyPolicy> policy;
    const void* owner = nullptr;    // the stream that last used it
    bool idle = false;              // kept in the pool, waiting for the next stream

    ~Connection() {
        if (ssl) {
            SSL_free(ssl);
            ssl = nullptr;
        }
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace http_read_stream

namespace {

using http_read_stream::Connection;
using http_read_stream::VerifyPolicy;

// One ex-data slot, allocated on first use. The initialisation of a function-local static happens
// only once, even across threads.
int verifyIndex() {
    static int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Called for each certificate with OpenSSL's verdict. An accepted one passes unchanged. A rejected
// one passes only when the connection's policy forgives that error, and without a policy every
// rejection stands. A host-name mismatch is not in either forgiven list, so it passes only when
// chain validation is turned off.
int verifyCallback(int preverify, X509_STORE_CTX* store) {
    if (preverify) return 1;
    SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* policy = ssl ? static_cast<VerifyPolicy*>(SSL_get_ex_data(ssl, verifyIndex())) : nullptr;
    if (!policy) return 0;
    // With validateChain false, every error is accepted, host-name mismatches included.
    if (!policy->validateChain) return 1;
    int err = X509_STORE_CTX_get_error(store);
    if (policy->allowExpired && (err == X509_V_ERR_CERT_HAS_EXPIRED || err == X509_V_ERR_CERT_NOT_YET_VALID))
        return 1;
    if (policy->allowAnyRoot &&
        (err == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT || err == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN ||
         err == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY || err == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT ||
         err == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE))
        return 1;
    return 0;
}

// Turns the result of SSL_get_verify_result into a stream error. The five issuer and self-signed
// errors share one code, and any other result falls back to the invalid-chain code.
std::shared_ptr<NSError> verifyError(long result) {
    switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return sslError(errSSLCertExpired, "The certificate has expired");
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return sslError(errSSLCertNotYetValid, "The certificate is not yet valid");
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return sslError(errSSLNoRootCert, "The certificate is not signed by a trusted root");
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        // Reported as an invalid chain so that every certificate failure falls in one range.
        return sslError(errSSLXCertChainInvalid, "The certificate does not name the host");
    default:
        return sslError(errSSLXCertChainInvalid, "The certificate chain is not valid");
    }
}

// ------------------------------------------------------------------------------ connections

struct Pool {
    // Guards the map and each Connection's `idle` flag, which put, take, release and closeAll all
    // set under it.
    std::mutex mu;
    // Keyed by pool key. Each vector is used last-in first-out: take pops from the back, so the
    // most recently returned connection is tried first.
    std::map<std::string, std::vector<std::shared_ptr<Connection>>> idle;

    void put(const std::shared_ptr<Connection>& c) {
        std::lock_guard<std::mutex> lock(mu);
        c->idle = true;
        idle[c->key].push_back(c);
    }

    // An idle connection that is still open (not readable: no end, no stray bytes), or nullptr.
    std::shared_ptr<Connection> take(const std::string& key, const void* newOwner) {
        std::lock_guard<std::mutex> lock(mu);
        auto it = idle.find(key);
        if (it == idle.end()) return nullptr;
        auto& list = it->second;
        while (!list.empty()) {
            auto c = list.back();
            list.pop_back();
            c->idle = false;
            pollfd p{c->fd, POLLIN, 0};
            if (::poll(&p, 1, 0) != 0) continue;   // closed by the peer (or stray bytes): drop it
            // Decrypted bytes already inside the SSL object would also be stray data that poll
            // cannot see.
            if (c->ssl && SSL_pending(c->ssl) > 0) continue;
            c->owner = newOwner;
            // The key's entry is removed once its vector is empty, so count() and find() see no
            // empty lists.
            if (list.empty()) idle.erase(it);
            return c;
        }
        idle.erase(it);
        return nullptr;
    }

    // Drops the connection when it is idle in the pool and `owner` used it last.
    void release(const std::shared_ptr<Connection>& c, const void* owner) {
        std::lock_guard<std::mutex> lock(mu);
        if (!c->idle || c->owner != owner) return;
        auto it = idle.find(c->key);
        if (it == idle.end()) return;
        auto& list = it->second;
        list.erase(std::remove(list.begin(), list.end(), c), list.end());
        if (list.empty()) idle.erase(it);
        c->idle = false;
    }

    // The total number of idle connections over every key.
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mu);
        std::size_t n = 0;
        for (auto& [k, v] : idle) n += v.size();
        return n;
    }

    // shutdown ends both directions without closing the descriptor. Each Connection still closes
    // its own fd when its last reference goes, and clearing the map drops the pool's references.
    void closeAll() {
        std::lock_guard<std::mutex> lock(mu);
        for (auto& [k, v] : idle)
            for (auto& c : v) {
                c->idle = false;
                ::shutdown(c->fd, SHUT_RDWR);
            }
        idle.clear();
    }
};

Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

}  // namespace

// ------------------------------------------------------------------------------ the stream

struct HTTPReadStream::Impl : std::enable_shared_from_this<HTTPReadStream::Impl> {
    // open moves NotOpen to Resolving. From there the stream goes Connecting, Tunneling (https
    // through a proxy), Handshaking (TLS), then Transferring and Done. A pooled connection jumps
    // from Resolving straight to Transferring. Failed and Closed are final: fail() ignores both.
    enum class Phase { NotOpen, Resolving, Connecting, Tunneling, Handshaking, Transferring, Done, Failed, Closed };
    // None means no body is expected, Length follows Content-Length, Chunked follows the chunked
    // decoder, and UntilClose ends the body at end of connection.
    enum class Framing { None, Length, Chunked, UntilClose };

    // The stream's own copy made by createForHTTPRequest, so prepare can edit its headers without
    // touching the caller's message.
    std::shared_ptr<HTTPMessage> request;
    // When set, the request body comes from this stream and the message's own body is not sent.
    std::shared_ptr<NSInputStream> body;
    // Can be changed only before open. Every entry except the persistence flag goes into the pool
    // key.
    ValueDictionary properties;
    // Bit mask of the events the client wants. notify() passes on only these.
    unsigned clientEvents = 0;
    Client client;

    // Empty while the stream is on no run loop. Everything posted or watched needs it, and `modes`
    // holds the modes it is scheduled in.
    std::optional<RunLoop> loop;
    std::vector<std::string> modes;
    RunLoop::FdHandle fdHandle = 0;
    // Remembered even while there is no loop or no mode, so scheduleWithRunLoop can register the
    // same descriptor later.
    int watchedFd = -1;
    short watchedEvents = 0;

    Phase phase = Phase::NotOpen;
    bool started = false;               // the connection process began (needs a run loop)
    std::shared_ptr<NSError> error;
    // Each of these events reaches the client at most once.
    bool errorDelivered = false, openDelivered = false, endDelivered = false;
    // At most one deliver() is posted at a time.
    bool deliverPending = false;
    bool inSocketEvent = false;         // events are delivered at the end of the socket callback

    // where to connect
    std::string scheme, host;
    int port = 0;
    // Where the socket goes: the server, or the proxy in front of it.
    std::string connectHost;
    // The port the socket dials: the URL's port, or the proxy's.
    int connectPort = 0;
    bool absoluteForm = false;          // an HTTP proxy gets the whole URL as the target
    bool tunnel = false;                // https through a proxy: CONNECT first
    // The CONNECT request, how much of it was sent, and the proxy's parsed answer.
    std::string tunnelOut;
    std::size_t tunnelOffset = 0;
    std::shared_ptr<HTTPMessage> tunnelAnswer;
    std::optional<std::string> tunnelAuthorization;   // the message's Proxy-Authorization, for the CONNECT
    bool tls = false;
    // Scheme, lowercased host and port, plus the stream's properties. Only connections with equal
    // keys are shared.
    std::string poolKey;
    // Taken from the persistent-connection property. It allows both taking from the pool and
    // returning to it.
    bool persistent = false;
    // Parallel to addressLengths. addressIndex is the next one to try.
    std::vector<sockaddr_storage> addresses;
    std::vector<socklen_t> addressLengths;
    std::size_t addressIndex = 0;
    std::shared_ptr<NSError> lastConnectError;

    std::shared_ptr<Connection> conn;
    // True when the connection came from the pool.
    bool reused = false;

    // request writing
    std::string out;
    // How much of `out` has been written. pullBody refills `out` only once this reaches
    // out.size().
    std::size_t outOffset = 0;
    std::size_t headRemaining = 0;      // bytes of `out` that are the head (not body)
    bool chunkedBody = false;
    bool bodyFinished = false;          // every body byte (and the last chunk) is in `out`
    // Body bytes written so far. Head bytes and each chunk's size line are left out.
    unsigned long long bodyBytesWritten = 0;
    unsigned long long bodyExpected = 0;

    // response reading
    std::shared_ptr<HTTPMessage> response = HTTPMessage::createEmptyResponse();
    bool headComplete = false;
    Framing framing = Framing::None;
    // For Length framing, the body bytes still to come.
    unsigned long long remaining = 0;
    HTTPChunkedDecoder chunks;
    // Body bytes received and not yet read: store[bodyOff, bodyEnd).
    std::unique_ptr<char[]> store;
    // `storeCap` is the allocated size. Unread bytes lie in [bodyOff, bodyEnd), and the bytes
    // before bodyOff were already read.
    std::size_t storeCap = 0, bodyOff = 0, bodyEnd = 0;
    bool framed = false;                // the whole response has arrived
    // Every byte read from the socket for this response, head included. failWrite uses it to tell
    // whether the server sent anything.
    unsigned long long responseBytes = 0;

    // Gives the connection back through dropConnection when the stream goes away without close().
    ~Impl() { dropConnection(); }

    // --------------------------------------------------------------- plumbing
    bool writeDone() const { return bodyFinished && outOffset >= out.size(); }
    // The number of bytes read from the socket and not yet taken by the client.
    std::size_t buffered() const { return bodyEnd - bodyOff; }

    // Room for n more body bytes at the end of the store.
    char* reserveTail(std::size_t n) {
        // When everything has been read, the store is reused from its start. Moving or growing the
        // store makes any pointer from readInPlace invalid. With storeCap 100, bodyOff 60, bodyEnd
        // 80 and n 30, the 20 unread bytes move to the front. With bodyOff 10 and bodyEnd 80, they
        // stay put and the store grows to max(200, 110) = 200.
        if (bodyOff == bodyEnd) bodyOff = bodyEnd = 0;
        // The unread bytes move to the front only when the room read before them is at least as
        // large as they are, so that no byte is moved more than about once; else the store grows.
        if (storeCap - bodyEnd < n && bodyOff > 0 && bodyOff >= bodyEnd - bodyOff) {
            std::memmove(store.get(), store.get() + bodyOff, bodyEnd - bodyOff);
            bodyEnd -= bodyOff;
            bodyOff = 0;
        }
        if (storeCap - bodyEnd < n) {
            // Doubling keeps the total copying linear in the bytes stored. `bodyEnd + n` covers a
            // request larger than twice the old size.
            std::size_t cap = std::max(storeCap * 2, bodyEnd + n);
            std::unique_ptr<char[]> bigger(new char[cap]);
            if (bodyEnd) std::memcpy(bigger.get(), store.get(), bodyEnd);
            store = std::move(bigger);
            storeCap = cap;
        }
        return store.get() + bodyEnd;
    }

    // With no run loop the function is dropped. Pending events are posted again from
    // scheduleWithRunLoop.
    void post(Fn fn) {
        if (!loop) return;
        loop->perform(std::move(fn), modes);
    }

    // Without a loop or mode, the descriptor and events are only remembered. The same descriptor
    // just has its events updated. A new one is registered in the first mode and then added to the
    // others. The callback holds a weak pointer, so an event that arrives after the Impl is gone
    // does nothing. A negative fd only unregisters.
    void watch(int fd, short events) {
        if (!loop || modes.empty()) {
            if (fdHandle) unwatch();
            watchedFd = fd;
            watchedEvents = events;
            return;
        }
        if (fdHandle && watchedFd == fd) {
            if (watchedEvents != events) loop->updateFd(fdHandle, events);
            watchedEvents = events;
            return;
        }
        unwatch();
        if (fd < 0) return;
        std::weak_ptr<Impl> weak = shared_from_this();
        fdHandle = loop->addFd(fd, events, [weak](short revents) {
            if (auto self = weak.lock()) self->onSocket(revents);
        }, modes.front());
        for (std::size_t i = 1; i < modes.size(); ++i) loop->addFdMode(fdHandle, modes[i]);
        watchedFd = fd;
        watchedEvents = events;
    }

    // Removes the registration and forgets the watched descriptor. Callers that want to keep it,
    // such as unscheduleFromRunLoop, save it first.
    void unwatch() {
        if (fdHandle && loop) loop->removeFd(fdHandle);
        fdHandle = 0;
        watchedFd = -1;
        watchedEvents = 0;
    }

    // Removes the connection from the pool only when it is idle there and this stream used it
    // last. In every case the stream's reference is then dropped.
    void dropConnection() {
        if (!conn) return;
        // Whether it is idle is read under the pool's lock: another stream may be taking it.
        pool().release(conn, this);
        conn.reset();
    }

    // The first failure wins, and a closed stream records nothing. The error is delivered later
    // through scheduleDeliver.
    void fail(std::shared_ptr<NSError> e) {
        if (phase == Phase::Failed || phase == Phase::Closed) return;
        error = std::move(e);
        phase = Phase::Failed;
        unwatch();
        // A connection already put back in the pool stays there.
        if (conn && !conn->idle) conn.reset();   // a half-used connection is never reused
        scheduleDeliver();
    }

    // Inside a socket event nothing is posted, because onSocket calls deliver() itself at the end.
    // Without a loop nothing is posted, and scheduleWithRunLoop posts later.
    void scheduleDeliver() {
        if (deliverPending || inSocketEvent || !loop) return;
        deliverPending = true;
        std::weak_ptr<Impl> weak = shared_from_this();
        post([weak] {
            if (auto self = weak.lock()) {
                if (!self->loop) return;
                self->deliverPending = false;
                self->deliver();
            }
        });
    }

    // Does nothing unless the client subscribed to `e`.
    void notify(CFStreamEventType e) {
        if (!(clientEvents & e) || !client) return;
        Client c = client;   // the client may replace itself while it runs
        c(e);
    }

    // Hands the pending events to the client, in order.
    void deliver() {
        // `keep` holds the Impl alive while client code runs, because the client may drop the last
        // stream reference. The order is error (alone, once), then open, then bytes, then end.
        // Each step stops when the client closed the stream or an error appeared during the
        // callback.
        auto keep = shared_from_this();
        if (phase == Phase::Closed) return;
        if (error) {
            if (!errorDelivered) {
                errorDelivered = true;
                notify(kCFStreamEventErrorOccurred);
            }
            return;
        }
        if (!openDelivered && (phase == Phase::Transferring || phase == Phase::Done)) {
            openDelivered = true;
            notify(kCFStreamEventOpenCompleted);
            if (phase == Phase::Closed || error) return;
        }
        if (buffered() > 0) {
            std::size_t before = buffered();
            notify(kCFStreamEventHasBytesAvailable);
            if (phase == Phase::Closed || error) return;
            if (buffered() > 0 && buffered() < before) scheduleDeliver();   // the client reads in blocks
            // Reading below the limit brings back the POLLIN watch that updateWatch removed while
            // the store was full.
            if (buffered() < kMaxBufferedBody) updateWatch();
            // The end event waits until the client has read every buffered byte.
            if (buffered() > 0) return;
        }
        if (phase == Phase::Done && buffered() == 0 && !endDelivered) {
            endDelivered = true;
            notify(kCFStreamEventEndEncountered);
        }
    }

    // Only while transferring. POLLOUT stays until the request is fully written, and POLLIN only
    // while the store is below kMaxBufferedBody, so a slow reader stops the socket reads.
    void updateWatch() {
        if (!conn || phase != Phase::Transferring) return;
        short events = 0;
        if (!writeDone()) events |= POLLOUT;
        if (buffered() < kMaxBufferedBody) events |= POLLIN;
        watch(conn->fd, events);
    }

    // --------------------------------------------------------------- start
    bool prepare() {
        // Fills in where to connect, the pool key, the request's framing headers and the
        // serialised head. Port defaults are 443 for https and 80 otherwise. Returns false only
        // for a SOCKS proxy, after fail() has set the error.
        auto url = request->requestURL();
        scheme = lowercaseASCII(url->scheme().value_or(""));
        host = url->host().value_or("");
        tls = scheme == "https";
        port = url->port().value_or(tls ? 443 : 80);
        connectHost = host;
        connectPort = port;
        // A proxy counts only when the host for this scheme is a non-empty string, and its port
        // defaults to 8080. Plain HTTP then sends the absolute URL to the proxy, and https opens a
        // CONNECT tunnel.
        if (const Value* proxy = properties.get(kCFStreamPropertyHTTPProxy); proxy && proxy->isDictionary()) {
            const Value& p = *proxy;
            const std::string& hostKey = tls ? kCFStreamPropertyHTTPSProxyHost : kCFStreamPropertyHTTPProxyHost;
            const std::string& portKey = tls ? kCFStreamPropertyHTTPSProxyPort : kCFStreamPropertyHTTPProxyPort;
            if (p[hostKey].isString() && !p[hostKey].stringValue().empty()) {
                connectHost = p[hostKey].stringValue();
                connectPort = p[portKey].isNull() ? 8080 : p[portKey].intValue();
                absoluteForm = !tls;
                tunnel = tls;
            }
        }
        if (const Value* socks = properties.get(kCFStreamPropertySOCKSProxy); socks && socks->isDictionary()) {
            // Going direct instead would bypass the proxy the caller asked for.
            fail(networkError(kCFErrorHTTPProxyConnectionFailure, "SOCKS proxies are not supported"));
            return false;
        }
        persistent = properties.get(kCFStreamPropertyHTTPAttemptPersistentConnection) &&
                     properties.get(kCFStreamPropertyHTTPAttemptPersistentConnection)->boolValue();
        std::string key = scheme + "://" + lowercaseASCII(host) + ":" + std::to_string(port);
        for (auto& [k, v] : properties) {
            if (k == kCFStreamPropertyHTTPAttemptPersistentConnection) continue;
            key += "|" + k + "=" + (v.isString() || v.isNumber() ? v.stringValue() : v.description());
        }
        poolKey = key;
        // The head, and the body when it is in the message.
        auto& head = request;   // the stream's own copy of the message
        const Bytes& messageBody = request->body();
        // A streamed body with a Content-Length header is sent raw. Without one, it is sent
        // chunked and the header says so.
        if (body) {
            if (auto cl = head->headerFieldValue("Content-Length")) {
                bodyExpected = std::strtoull(cl->c_str(), nullptr, 10);
            } else {
                chunkedBody = true;
                head->setHeaderFieldValue("Transfer-Encoding", "chunked");
            }
        } else if (!messageBody.empty()) {
            if (!head->headerFieldValue("Content-Length"))
                head->setHeaderFieldValue("Content-Length", std::to_string(messageBody.size()));
            bodyExpected = messageBody.size();
        }
        // Proxy credentials are for the proxy alone: they travel on the CONNECT that opens a
        // tunnel, never inside it to the server, nor on a connection without a proxy.
        if (!absoluteForm) {
            if (tunnel) tunnelAuthorization = head->headerFieldValue("Proxy-Authorization");
            head->setHeaderFieldValue("Proxy-Authorization", std::nullopt);
        }
        // The head is built after every header edit above, so the edits are on the wire.
        out = head->serializedHead(absoluteForm);
        headRemaining = out.size();
        // A body held in the message follows the head in `out` now. A streamed body is pulled by
        // pullBody after the head has been written.
        if (!body) {
            out.append(messageBody.begin(), messageBody.end());
            bodyFinished = true;
        }
        return true;
    }

    // Needs a run loop, at least one mode and an opened stream. Both open() and
    // scheduleWithRunLoop call it, so whichever comes last starts the work, and `started` makes
    // sure it runs once.
    void begin() {
        if (started || !loop || modes.empty() || phase != Phase::Resolving) return;
        started = true;
        if (persistent) {
            if (auto c = pool().take(poolKey, this)) {
                conn = c;
                reused = true;
                startTransfer();
                return;
            }
        }
        resolve();
    }

    // A numeric IPv4 or IPv6 literal is used directly. A name is looked up on its own thread, with
    // copies of the loop, modes, name and port so the thread touches no stream state. The result
    // is posted back to the loop in the modes that were current when the look-up started.
    void resolve() {
        // Numeric addresses need no look-up.
        sockaddr_in a4{};
        sockaddr_in6 a6{};
        if (::inet_pton(AF_INET, connectHost.c_str(), &a4.sin_addr) == 1) {
            a4.sin_family = AF_INET;
            a4.sin_port = htons(uint16_t(connectPort));
            addAddress(&a4, sizeof a4);
            connectNext();
            return;
        }
        if (::inet_pton(AF_INET6, connectHost.c_str(), &a6.sin6_addr) == 1) {
            a6.sin6_family = AF_INET6;
            a6.sin6_port = htons(uint16_t(connectPort));
            addAddress(&a6, sizeof a6);
            connectNext();
            return;
        }
        // Names are looked up on a thread of their own so that the run loop never blocks.
        std::weak_ptr<Impl> weak = shared_from_this();
        RunLoop target = *loop;
        auto modesCopy = modes;
        std::string name = connectHost;
        int p = connectPort;
        nameLookups().start([weak, target, modesCopy, name, p]() mutable {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* res = nullptr;
            // lookup() is fetched here, on the look-up thread, under its own lock.
            int rc = nameLookups().lookup()(name.c_str(), std::to_string(p).c_str(), &hints, &res);
            std::vector<std::pair<sockaddr_storage, socklen_t>> found;
            for (addrinfo* ai = res; rc == 0 && ai; ai = ai->ai_next) {
                sockaddr_storage s{};
                std::memcpy(&s, ai->ai_addr, ai->ai_addrlen);
                found.emplace_back(s, socklen_t(ai->ai_addrlen));
            }
            if (res) ::freeaddrinfo(res);
            // No post when the stream is already gone. The posted task checks again, along with
            // the phase, because the stream may fail or close before it runs.
            if (weak.expired()) return;
            target.perform([weak, found] {
                auto self = weak.lock();
                if (!self || self->phase != Phase::Resolving) return;
                if (found.empty()) {
                    self->fail(networkError(kCFHostErrorHostNotFound, "The host name could not be resolved"));
                    return;
                }
                for (auto& [s, len] : found) self->addAddress(&s, len);
                self->connectNext();
            }, modesCopy);
        });
    }

    // Copies `len` bytes into storage large enough for any address family.
    void addAddress(const void* addr, socklen_t len) {
        sockaddr_storage s{};
        std::memcpy(&s, addr, len);
        addresses.push_back(s);
        addressLengths.push_back(len);
    }

    // Tries each address from addressIndex onward on a non-blocking socket. A connect that is
    // still in progress waits for POLLOUT and goes on in onConnectReady. Any other error moves to
    // the next address. With two addresses where the first refuses, the second is tried. When
    // every address fails, the last error (or ECONNREFUSED) fails the stream.
    void connectNext() {
        phase = Phase::Connecting;
        while (addressIndex < addresses.size()) {
            auto& addr = addresses[addressIndex];
            socklen_t len = addressLengths[addressIndex];
            ++addressIndex;
            int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                lastConnectError = posixError(errno);
                continue;
            }
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            conn = std::make_shared<Connection>();
            conn->fd = fd;
            conn->key = poolKey;
            conn->owner = this;
            int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len);
            if (rc == 0) {
                connected();
                return;
            }
            if (errno == EINPROGRESS) {
                watch(fd, POLLOUT);
                return;
            }
            lastConnectError = posixError(errno);
            conn.reset();
        }
        fail(lastConnectError ? lastConnectError : posixError(ECONNREFUSED));
    }

    // SO_ERROR holds the result of the non-blocking connect. On failure, resetting the connection
    // closes the socket, and the next address is tried.
    void onConnectReady() {
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(conn->fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
            unwatch();
            lastConnectError = posixError(err);
            conn.reset();
            connectNext();
            return;
        }
        connected();
    }

    // On the tunnel path this runs twice: first after the TCP connect, to send CONNECT, and then
    // from tunnelStep once the proxy agrees, when the phase is already Tunneling and TLS starts.
    // Plain HTTP goes straight to the transfer.
    void connected() {
        if (tunnel && phase != Phase::Tunneling) {
            phase = Phase::Tunneling;
            // An IPv6 literal is bracketed: host "::1" with port 443 gives "[::1]:443".
            std::string authority = host.find(':') != std::string::npos ? "[" + host + "]" : host;
            authority += ":" + std::to_string(port);
            tunnelOut = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
            if (tunnelAuthorization) tunnelOut += "Proxy-Authorization: " + *tunnelAuthorization + "\r\n";
            tunnelOut += "\r\n";
            tunnelOffset = 0;
            tunnelAnswer = HTTPMessage::createEmptyResponse();
            watch(conn->fd, POLLOUT | POLLIN);
            return;
        }
        if (!tls) {
            startTransfer();
            return;
        }
        // acquire() returns a reference owned by the caller. SSL_new takes a reference of its own,
        // so the caller's is freed right after.
        SSL_CTX* ctx = tlsContext().acquire();
        if (!ctx) {
            fail(sslError(errSSLInternal, "TLS is not available"));
            return;
        }
        conn->ssl = SSL_new(ctx);
        SSL_CTX_free(ctx);   // the connection holds its own reference
        if (!conn->ssl) {
            fail(sslError(errSSLInternal, "TLS is not available"));
            return;
        }
        conn->policy = std::make_unique<VerifyPolicy>();
        SSL_set_fd(conn->ssl, conn->fd);
        SSL_set_ex_data(conn->ssl, verifyIndex(), conn->policy.get());
        // Settings.
        std::optional<std::string> peerName = host;
        if (const Value* settings = properties.get(kCFStreamPropertySSLSettings); settings && settings->isDictionary()) {
            const auto& s = *settings;
            // Only a numeric value changes chain validation. Anything else keeps the default of
            // true.
            if (s[kCFStreamSSLValidatesCertificateChain].isNumber())
                conn->policy->validateChain = s[kCFStreamSSLValidatesCertificateChain].boolValue();
            conn->policy->allowExpired = s[kCFStreamSSLAllowsExpiredCertificates].boolValue() ||
                                         s[kCFStreamSSLAllowsExpiredRoots].boolValue();
            conn->policy->allowAnyRoot = s[kCFStreamSSLAllowsAnyRoot].boolValue();
            if (settings->asDictionary()->contains(kCFStreamSSLPeerName)) {
                const Value& pn = s[kCFStreamSSLPeerName];
                if (pn.isString()) peerName = pn.stringValue();
                else peerName.reset();
            }
            // A certificates array must start with an identity. A failure while applying it fails
            // the stream before any byte is sent.
            if (const auto* certs = s[kCFStreamSSLCertificates].asArray()) {
                if (!applyClientCertificates(*certs)) {
                    fail(sslError(errSSLBadCert, "The client certificate could not be used"));
                    return;
                }
            }
        }
        SSL_set_verify(conn->ssl, SSL_VERIFY_PEER, verifyCallback);
        // Server name indication for names (not for addresses).
        sockaddr_in6 probe{};
        // sin6_addr has room for either family's address, so one buffer serves both probes.
        bool isAddress = ::inet_pton(AF_INET, host.c_str(), &probe.sin6_addr) == 1 ||
                         ::inet_pton(AF_INET6, host.c_str(), &probe.sin6_addr) == 1;
        // Server name indication is sent only for names, never for address literals.
        if (!isAddress) SSL_set_tlsext_host_name(conn->ssl, host.c_str());
        // The host or IP check is set only while chain validation is on, and verifyCallback does
        // not forgive a mismatch.
        if (peerName && conn->policy->validateChain) {
            X509_VERIFY_PARAM* param = SSL_get0_param(conn->ssl);
            in6_addr tmp{};
            if (::inet_pton(AF_INET, peerName->c_str(), &tmp) == 1 || ::inet_pton(AF_INET6, peerName->c_str(), &tmp) == 1)
                X509_VERIFY_PARAM_set1_ip_asc(param, peerName->c_str());
            else
                X509_VERIFY_PARAM_set1_host(param, peerName->c_str(), 0);
        }
        phase = Phase::Handshaking;
        handshake();
    }

    // The first entry must be an identity whose certificate and key PEM both parse and install.
    // Otherwise the result is false. Later entries are added as chain certificates:
    // non-certificates and PEM that fails to parse are skipped, and a failed add gives false. The
    // SSL keeps references of its own, so the local objects are freed.
    bool applyClientCertificates(const ValueArray& certs) {
        bool first = true;
        for (auto& v : certs) {
            if (first) {
                auto id = v.asObject<SecIdentity>();
                if (!id) return false;
                BIO* cb = BIO_new_mem_buf(id->certificatePEM().data(), int(id->certificatePEM().size()));
                X509* x = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
                BIO_free(cb);
                BIO* kb = BIO_new_mem_buf(id->keyPEM().data(), int(id->keyPEM().size()));
                EVP_PKEY* k = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
                BIO_free(kb);
                bool ok = x && k && SSL_use_certificate(conn->ssl, x) == 1 && SSL_use_PrivateKey(conn->ssl, k) == 1;
                if (x) X509_free(x);
                if (k) EVP_PKEY_free(k);
                if (!ok) return false;
                first = false;
                continue;
            }
            auto cert = v.asObject<SecCertificate>();
            if (!cert) continue;
            BIO* cb = BIO_new_mem_buf(cert->pem().data(), int(cert->pem().size()));
            X509* x = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
            BIO_free(cb);
            if (x && SSL_add1_chain_cert(conn->ssl, x) != 1) {
                X509_free(x);
                return false;
            }
            if (x) X509_free(x);
        }
        return true;
    }

    // The error queue is cleared first so that it holds only this call's errors. A want-read or
    // want-write waits for the socket. A failure reports the certificate verdict first, then a
    // peer close (a syscall error with an empty queue), and otherwise the text of the latest
    // queued error.
    void handshake() {
        ERR_clear_error();
        int rc = SSL_connect(conn->ssl);
        if (rc == 1) {
            startTransfer();
            return;
        }
        int e = SSL_get_error(conn->ssl, rc);
        if (e == SSL_ERROR_WANT_READ) {
            watch(conn->fd, POLLIN);
            return;
        }
        if (e == SSL_ERROR_WANT_WRITE) {
            watch(conn->fd, POLLOUT);
            return;
        }
        long verify = SSL_get_verify_result(conn->ssl);
        if (verify != X509_V_OK) {
            fail(verifyError(verify));
            return;
        }
        unsigned long ossl = ERR_peek_last_error();
        if (e == SSL_ERROR_SYSCALL && ossl == 0) {
            fail(sslError(errSSLClosedAbort, "The server closed the connection during the TLS handshake"));
            return;
        }
        char text[256];
        ERR_error_string_n(ossl, text, sizeof text);
        fail(sslError(errSSLProtocol, std::string("TLS handshake failed: ") + text));
    }

    // pullBody does nothing while the head is still unwritten in `out`. The open event is posted
    // only when the client asked for it.
    void startTransfer() {
        phase = Phase::Transferring;
        pullBody();
        if (clientEvents & kCFStreamEventOpenCompleted) scheduleDeliver();
        // Write what can be written now.
        writeSome();
    }

    // --------------------------------------------------------------- writing
    void pullBody() {
        // Runs only when `out` has been fully written. `out` is then replaced by the next block. A
        // 10-byte chunked read gives "a\r\n", the data and "\r\n", with headRemaining 3 so that
        // the size line is not counted as body. A read of 0 ends the body, and a chunked body gets
        // "0\r\n\r\n". The body stream is opened on first use.
        if (bodyFinished || !body) return;
        if (outOffset < out.size()) return;
        out.clear();
        outOffset = 0;
        headRemaining = 0;
        if (body->streamStatus() == NSStreamStatus::NotOpen) body->open();
        std::string chunk(kBodyPullSize, '\0');
        long n = body->read(reinterpret_cast<std::uint8_t*>(chunk.data()), chunk.size());
        // A body read error fails the stream with the body's error, or EIO when it has none.
        if (n < 0) {
            auto e = body->streamError();
            fail(e ? e : posixError(EIO));
            return;
        }
        if (n == 0) {
            bodyFinished = true;
            if (chunkedBody) out = "0\r\n\r\n";
            return;
        }
        chunk.resize(std::size_t(n));
        if (chunkedBody) {
            char size[32];
            std::snprintf(size, sizeof size, "%lx\r\n", static_cast<unsigned long>(n));
            out = size + chunk + "\r\n";
            headRemaining = std::strlen(size);
        } else {
            out = std::move(chunk);
        }
    }

    // At most 64 writes per call, so one event does not hold the loop. updateWatch then keeps
    // POLLOUT while anything is unwritten. Written bytes count as head first: with headRemaining
    // 100 and a 150-byte write, 100 are head and 50 are body.
    void writeSome() {
        if (phase != Phase::Transferring || !conn) return;
        for (int rounds = 0; rounds < 64; ++rounds) {
            if (outOffset >= out.size()) {
                if (bodyFinished) break;
                pullBody();
                if (phase != Phase::Transferring) return;
                if (outOffset >= out.size()) break;
            }
            long n;
            if (conn->ssl) {
                ERR_clear_error();
                n = SSL_write(conn->ssl, out.data() + outOffset, int(out.size() - outOffset));
                if (n <= 0) {
                    int e = SSL_get_error(conn->ssl, int(n));
                    if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) break;
                    failWrite(errno ? errno : EPIPE);
                    return;
                }
            } else {
                // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE on this path.
                n = ::send(conn->fd, out.data() + outOffset, out.size() - outOffset, MSG_NOSIGNAL);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                    failWrite(errno);
                    return;
                }
            }
            std::size_t written = std::size_t(n);
            std::size_t head = std::min(written, headRemaining);
            headRemaining -= head;
            bodyBytesWritten += written - head;
            outOffset += written;
        }
        updateWatch();
    }

    void failWrite(int err) {
        // A server may answer before it has read the whole request (a challenge to a body it does
        // not want) and close: what it sent is read before the write failure counts, so that
        // its answer, complete or not, is what the client sees.
        if (err == EPIPE || err == ECONNRESET) {
            // Reading can finish the response (phase Done) or fail it, and either one ends this
            // handling.
            readSome();
            if (phase != Phase::Transferring) return;
        }
        // A server that sent nothing before the reset gives a connection-lost error. Otherwise the
        // errno itself is reported.
        if (responseBytes == 0 && (err == EPIPE || err == ECONNRESET))
            fail(networkError(kCFErrorHTTPConnectionLost, "The network connection was lost"));
        else
            fail(posixError(err));
    }

    // --------------------------------------------------------------- reading
    void readSome() {
        // One kReadChunk of budget per event. The loop also stops when the store reaches its limit
        // or the socket would block. When the head is complete and the body is until-close, or has
        // a known remaining length, bytes go straight into the store. For a Length body the
        // request is capped by `remaining`: with 10 left, only 10 bytes are asked for, so the next
        // response's bytes never enter this body.
        std::size_t budget = kReadBudgetPerEvent;
        // One scratch block per thread: what is read is parsed (and copied out) at once.
        LANYU_THREAD_LOCALS_BEGIN
        thread_local std::unique_ptr<char[]> scratch(new char[kReadChunk]);
        LANYU_THREAD_LOCALS_END
        char* buf = scratch.get();
        while (phase == Phase::Transferring && budget > 0 && buffered() < kMaxBufferedBody) {
            long n;
            // Plain body bytes go straight into the store; everything else is parsed from buf.
            bool direct = headComplete && (framing == Framing::UntilClose || (framing == Framing::Length && remaining > 0));
            std::size_t want = kReadChunk;
            if (direct && framing == Framing::Length) want = std::size_t(std::min<unsigned long long>(remaining, want));
            char* into = direct ? reserveTail(want) : buf;
            if (conn->ssl) {
                ERR_clear_error();
                n = SSL_read(conn->ssl, into, int(want));
                if (n <= 0) {
                    int e = SSL_get_error(conn->ssl, int(n));
                    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) break;
                    // A close-notify, or end of file with no error, is a clean end of connection.
                    // Only until-close framing takes it as the end of the body.
                    if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && errno == 0)) {
                        endOfConnection();
                        return;
                    }
                    readError(errno ? errno : ECONNRESET);
                    return;
                }
            } else {
                n = ::recv(conn->fd, into, want, 0);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                    readError(errno);
                    return;
                }
                if (n == 0) {
                    endOfConnection();
                    return;
                }
            }
            // The budget never underflows, because it is reduced by at most what is left.
            budget -= std::min<std::size_t>(budget, std::size_t(n));
            responseBytes += std::size_t(n);
            if (direct) {
                bodyEnd += std::size_t(n);
                if (framing == Framing::Length) {
                    remaining -= std::size_t(n);
                    if (remaining == 0) {
                        finishResponse(true);
                        return;
                    }
                }
                continue;
            }
            // consume returns false once the stream has finished or failed, and then nothing more
            // is read.
            if (!consume(std::string_view(buf, std::size_t(n)))) return;
        }
        // Refreshes the watch, which may drop POLLIN when the store is full.
        if (phase == Phase::Transferring) updateWatch();
    }

    // A reset before the head is complete is reported as a lost connection. After it, the errno
    // itself is reported.
    void readError(int err) {
        if (err == ECONNRESET && !headComplete)
            fail(networkError(kCFErrorHTTPConnectionLost, "The network connection was lost"));
        else
            fail(posixError(err));
    }

    // End of file completes an until-close body. Anywhere else (no complete head, or a length or
    // chunked body cut short) it means the connection was lost.
    void endOfConnection() {
        if (headComplete && framing == Framing::UntilClose) {
            finishResponse(false);
            return;
        }
        fail(networkError(kCFErrorHTTPConnectionLost, "The network connection was lost"));
    }

    // Takes received bytes; false when the stream stopped (failed or finished).
    bool consume(std::string_view data) {
        // Head bytes go to the response until its head is complete. appendBytes reports how many
        // it used, and the rest of this read is body. Once the head is in, the client is told, and
        // a response with no body finishes at once. It counts as clean only when no byte followed
        // the head.
        if (!headComplete) {
            auto used = response->appendBytes(data);
            if (!used) {
                fail(networkError(kCFErrorHTTPParseFailure, "The response could not be parsed"));
                return false;
            }
            if (!response->isHeaderComplete()) return true;
            headComplete = true;
            data.remove_prefix(*used);
            if (!chooseFraming()) return false;
            scheduleDeliver();
            // For example a 204, or a Content-Length of 0.
            if (framing == Framing::None || (framing == Framing::Length && remaining == 0)) {
                finishResponse(data.empty());
                return false;
            }
        }
        while (!data.empty()) {
            switch (framing) {
            case Framing::UntilClose:
                appendBody(data);
                data = {};
                break;
            case Framing::Length: {
                // With 5 bytes remaining and 8 received, 5 are kept and the response finishes with
                // clean false. The 3 extra bytes mean the connection is not pooled.
                std::size_t n = std::size_t(std::min<unsigned long long>(remaining, data.size()));
                appendBody(data.substr(0, n));
                remaining -= n;
                data.remove_prefix(n);
                if (remaining == 0) {
                    finishResponse(data.empty());
                    return false;
                }
                break;
            }
            case Framing::Chunked:
                if (!consumeChunked(data)) return false;
                break;
            case Framing::None:
                data = {};
                break;
            }
        }
        return true;
    }

    // Decoded data goes to the store through appendBody. Bytes left after the last chunk make the
    // finish unclean. A decoder failure is a parse error.
    bool consumeChunked(std::string_view& data) {
        switch (chunks.decode(data, [this](std::string_view bytes) { appendBody(bytes); })) {
        case HTTPChunkedDecoder::Result::NeedMore:
            return true;
        case HTTPChunkedDecoder::Result::Finished:
            finishResponse(data.empty());
            return false;
        case HTTPChunkedDecoder::Result::Failed:
            break;
        }
        fail(networkError(kCFErrorHTTPParseFailure, "The response could not be parsed"));
        return false;
    }

    // The order matters. HEAD, 204, 304 and 1xx have no body whatever their headers say. A
    // Transfer-Encoding that contains "chunked" wins over Content-Length. "Content-Length: 10, 10"
    // gives 10 and "10, 12" fails the stream. Without either header, the body runs until the
    // connection closes.
    bool chooseFraming() {
        int status = response->responseStatusCode();
        if (request->requestMethod() == "HEAD" || status == 204 || status == 304 || (status >= 100 && status < 200)) {
            framing = Framing::None;
            return true;
        }
        auto te = response->headerFieldValue("Transfer-Encoding");
        if (te && lowercaseASCII(*te).find("chunked") != std::string::npos) {
            framing = Framing::Chunked;
            return true;
        }
        if (auto cl = response->headerFieldValue("Content-Length")) {
            auto n = parseContentLength(*cl);
            if (!n) {
                fail(networkError(kCFErrorHTTPParseFailure, "The response has an invalid Content-Length"));
                return false;
            }
            framing = Framing::Length;
            remaining = *n;
            return true;
        }
        framing = Framing::UntilClose;
        return true;
    }

    // Copies into the store's tail, growing or compacting it as needed.
    void appendBody(std::string_view data) {
        if (data.empty()) return;
        std::memcpy(reserveTail(data.size()), data.data(), data.size());
        bodyEnd += data.size();
    }

    // The response is complete. `clean`: nothing followed it on the connection.
    void finishResponse(bool clean) {
        // The connection goes back to the pool only when persistence was asked for, nothing
        // followed the response, the body was not until-close and the request was fully written.
        // The Connection header must also not say close. An HTTP/1.0 response needs "keep-alive".
        // An HTTP/1.0 request needs "keep-alive" in its own Connection header or in the
        // response's. A pooled connection stays referenced by this stream too, with this stream as
        // its owner.
        framed = true;
        phase = Phase::Done;
        unwatch();
        bool reusable = persistent && clean && framing != Framing::UntilClose && writeDone() && conn;
        if (reusable) {
            auto connection = lowercaseASCII(response->headerFieldValue("Connection").value_or(""));
            if (connection.find("close") != std::string::npos) reusable = false;
            if (response->version() == kHTTPVersion1_0 && connection.find("keep-alive") == std::string::npos)
                reusable = false;
            if (request->version() == kHTTPVersion1_0 &&
                lowercaseASCII(request->headerFieldValue("Connection").value_or("")).find("keep-alive") == std::string::npos &&
                connection.find("keep-alive") == std::string::npos)
                reusable = false;
        }
        if (reusable) {
            conn->owner = this;
            pool().put(conn);
        } else {
            conn.reset();
        }
        scheduleDeliver();
    }

    // Asks the proxy for a tunnel and waits for its answer; TLS starts once it is open.
    void tunnelStep(short revents) {
        // Sends what is left of the CONNECT whenever the socket is writable. A partial send
        // resumes at tunnelOffset on the next event.
        if (tunnelOffset < tunnelOut.size() && (revents & POLLOUT)) {
            long n = ::send(conn->fd, tunnelOut.data() + tunnelOffset, tunnelOut.size() - tunnelOffset, MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                fail(posixError(errno));
                return;
            }
            if (n > 0) tunnelOffset += std::size_t(n);
        }
        if (revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[4096];
            // One byte at a time would be slow; the proxy sends nothing after its answer until
            // the tunnel is used, so whatever arrives now is the answer's head.
            long n = ::recv(conn->fd, buf, sizeof buf, 0);
            // End of file, or an error other than EAGAIN or EINTR, means the proxy has gone.
            if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR))) {
                fail(networkError(kCFErrorHTTPProxyConnectionFailure, "The proxy closed the connection"));
                return;
            }
            if (n > 0) {
                auto used = tunnelAnswer->appendBytes(std::string_view(buf, std::size_t(n)));
                if (!used) {
                    fail(networkError(kCFErrorHTTPProxyConnectionFailure, "The proxy's answer could not be read"));
                    return;
                }
                if (tunnelAnswer->isHeaderComplete()) {
                    int status = tunnelAnswer->responseStatusCode();
                    if (status == 407) {
                        // The proxy wants its password before it opens the tunnel: its answer is
                        // the response (without its body), so the request can answer the
                        // challenge and try again on a new connection.
                        response = tunnelAnswer;
                        headComplete = true;
                        framing = Framing::None;
                        // The proxy's bytes count as the response, and the connection is dropped
                        // instead of pooled.
                        responseBytes += std::size_t(n);
                        framed = true;
                        phase = Phase::Done;
                        unwatch();
                        conn.reset();
                        return;
                    }
                    // Any other answer outside 2xx refuses the tunnel.
                    if (status < 200 || status > 299) {
                        fail(networkError(kCFErrorHTTPProxyConnectionFailure,
                                          "The proxy refused the tunnel (" + std::to_string(status) + ")"));
                        return;
                    }
                    // Bytes read past the head cannot be handed to TLS, which reads from the
                    // socket itself.
                    if (*used != std::size_t(n)) {
                        fail(networkError(kCFErrorHTTPProxyConnectionFailure, "The proxy's answer could not be read"));
                        return;
                    }
                    unwatch();
                    connected();   // now TLS through the tunnel
                    return;
                }
            }
        }
        // Keeps waiting for the rest of the CONNECT to go out and for the answer to arrive.
        watch(conn->fd, tunnelOffset < tunnelOut.size() ? short(POLLOUT | POLLIN) : short(POLLIN));
    }

    // `keep` holds the Impl alive through client callbacks. inSocketEvent stops scheduleDeliver
    // from posting during the handlers. Events are then delivered directly at the end of the
    // event, or posted when the stream has failed.
    void onSocket(short revents) {
        auto keep = shared_from_this();
        inSocketEvent = true;
        switch (phase) {
        case Phase::Connecting:
            onConnectReady();
            break;
        case Phase::Tunneling:
            tunnelStep(revents);
            break;
        case Phase::Handshaking:
            // A hang-up or error with nothing to read ends the handshake as a close by the server.
            if (revents & (POLLERR | POLLHUP) && !(revents & POLLIN)) {
                fail(sslError(errSSLClosedAbort, "The server closed the connection during the TLS handshake"));
                break;
            }
            handshake();
            break;
        case Phase::Transferring:
            // Reading comes first, so that an answer already sent is seen before a write failure
            // is handled.
            if (revents & (POLLIN | POLLHUP | POLLERR)) readSome();
            if (phase == Phase::Transferring && (revents & POLLOUT)) writeSome();
            break;
        default:
            unwatch();
            break;
        }
        inSocketEvent = false;
        if (phase == Phase::Transferring || phase == Phase::Done) deliver();
        else if (error) scheduleDeliver();
    }
};

// ------------------------------------------------------------------------------ public face

std::shared_ptr<HTTPReadStream> HTTPReadStream::createForHTTPRequest(const std::shared_ptr<HTTPMessage>& request) {
    // A null message or a response is refused. The message is copied, so later changes by the
    // caller do not reach the stream. SIGPIPE is ignored from here on.
    if (!request || !request->isRequest()) return nullptr;
    ignoreSigpipe();
    auto s = std::make_shared<HTTPReadStream>();
    s->impl_ = std::make_shared<Impl>();
    s->impl_->request = request->copy();
    return s;
}

// The same as createForHTTPRequest, with the request body read from `body` and the message's own
// body left unsent.
std::shared_ptr<HTTPReadStream> HTTPReadStream::createForStreamedHTTPRequest(const std::shared_ptr<HTTPMessage>& request,
                                                                            const std::shared_ptr<NSInputStream>& body) {
    auto s = createForHTTPRequest(request);
    if (s) s->impl_->body = body;
    return s;
}

// Closes the stream, which drops its connection and client.
HTTPReadStream::~HTTPReadStream() {
    if (impl_) close();
}

// Only before open. A null value removes the key.
bool HTTPReadStream::setProperty(const std::string& key, const Value& value) {
    if (impl_->phase != Impl::Phase::NotOpen) return false;
    if (value.isNull()) impl_->properties.remove(key);
    else impl_->properties.set(key, value);
    return true;
}

// The response header and the count of body bytes written are computed on each call. Any other key
// returns the stored property or a null Value. The header is null until the response head is
// complete.
Value HTTPReadStream::copyProperty(const std::string& key) const {
    if (key == kCFStreamPropertyHTTPResponseHeader) {
        auto h = responseHeader();
        return h ? Value(std::shared_ptr<NSObject>(h)) : Value();
    }
    if (key == kCFStreamPropertyHTTPRequestBytesWrittenCount) return Value(requestBytesWrittenCount());
    if (const Value* v = impl_->properties.get(key)) return *v;
    return Value();
}

// A null client also clears the event mask, so notify() does nothing.
bool HTTPReadStream::setClient(unsigned events, Client client) {
    impl_->clientEvents = client ? events : 0;
    impl_->client = std::move(client);
    return true;
}

// Further modes of the same loop are added, and a repeated mode is ignored. A live registration
// gets the new mode. A remembered watch is registered now, with watchedFd cleared first so that
// watch() does not take its same-descriptor path. An opened stream that has not started begins
// here, and any pending error, bytes or end is posted.
void HTTPReadStream::scheduleWithRunLoop(const RunLoop& runLoop, const std::string& mode) {
    auto& d = *impl_;
    if (d.loop && d.loop->impl_ != runLoop.impl_) return;   // one run loop at a time
    if (!d.loop) d.loop.emplace(runLoop.impl_);
    if (std::find(d.modes.begin(), d.modes.end(), mode) != d.modes.end()) return;
    d.modes.push_back(mode);
    if (d.fdHandle) {
        d.loop->addFdMode(d.fdHandle, mode);
    } else if (d.watchedFd >= 0) {
        int fd = d.watchedFd;
        short ev = d.watchedEvents;
        d.watchedFd = -1;
        d.watch(fd, ev);
    }
    if (d.phase == Impl::Phase::Resolving && !d.started) d.begin();
    if (d.error || d.buffered() > 0 || d.phase == Impl::Phase::Done) d.scheduleDeliver();
}

// Removing the last mode unregisters the socket but remembers it, and drops the loop.
// deliverPending is cleared because a deliver already posted returns early without clearing it
// once the loop is gone.
void HTTPReadStream::unscheduleFromRunLoop(const RunLoop& runLoop, const std::string& mode) {
    auto& d = *impl_;
    if (!d.loop || d.loop->impl_ != runLoop.impl_) return;
    auto it = std::find(d.modes.begin(), d.modes.end(), mode);
    if (it == d.modes.end()) return;
    d.modes.erase(it);
    if (d.modes.empty()) {
        int fd = d.watchedFd;
        short ev = d.watchedEvents;
        d.unwatch();
        d.watchedFd = fd;       // remembered for the next schedule
        d.watchedEvents = ev;
        d.loop.reset();
        d.deliverPending = false;
    } else if (d.fdHandle) {
        d.loop->removeFdMode(d.fdHandle, mode);
    }
}

// Only once, from NotOpen. prepare may fail the stream and return false. Otherwise the connection
// starts at once if the stream is already on a run loop, or later from scheduleWithRunLoop.
bool HTTPReadStream::open() {
    auto& d = *impl_;
    if (d.phase != Impl::Phase::NotOpen) return false;
    if (!d.prepare()) return false;
    d.phase = Impl::Phase::Resolving;
    d.begin();
    return true;
}

// Can be called more than once. The client and event mask are cleared so no event follows close,
// and a body stream that was opened is closed.
void HTTPReadStream::close() {
    auto& d = *impl_;
    if (d.phase == Impl::Phase::Closed) return;
    d.unwatch();
    d.phase = Impl::Phase::Closed;
    d.dropConnection();
    if (d.body && d.body->streamStatus() != NSStreamStatus::NotOpen) d.body->close();
    d.client = nullptr;
    d.clientEvents = 0;
}

// A finished response still reads as Open until the client has taken every buffered byte.
NSStreamStatus HTTPReadStream::status() const {
    switch (impl_->phase) {
    case Impl::Phase::NotOpen: return NSStreamStatus::NotOpen;
    case Impl::Phase::Resolving:
    case Impl::Phase::Connecting:
    case Impl::Phase::Tunneling:
    case Impl::Phase::Handshaking: return NSStreamStatus::Opening;
    case Impl::Phase::Transferring: return NSStreamStatus::Open;
    case Impl::Phase::Done: return impl_->buffered() ? NSStreamStatus::Open : NSStreamStatus::AtEnd;
    case Impl::Phase::Failed: return NSStreamStatus::Error;
    case Impl::Phase::Closed: return NSStreamStatus::Closed;
    }
    return NSStreamStatus::Error;
}

std::shared_ptr<NSError> HTTPReadStream::copyError() const { return impl_->error; }

bool HTTPReadStream::hasBytesAvailable() const { return impl_->buffered() > 0; }

// Copies what readInPlace hands out into the caller's buffer.
long HTTPReadStream::read(std::uint8_t* buffer, std::size_t maxLength) {
    const std::uint8_t* bytes = nullptr;
    long n = readInPlace(&bytes, maxLength);
    if (n > 0) std::memcpy(buffer, bytes, std::size_t(n));
    return n;
}

// Hands out a pointer into the store and advances past up to maxLength bytes. With 10 buffered and
// maxLength 4, 4 are returned and bodyOff moves by 4. It returns 0 when nothing is buffered, and
// -1 after an error even when bytes remain. The pointer stays valid until the next read from the
// socket into the store.
long HTTPReadStream::readInPlace(const std::uint8_t** bytes, std::size_t maxLength) {
    auto& d = *impl_;
    *bytes = nullptr;
    if (d.error) return -1;
    std::size_t n = std::min(maxLength, d.buffered());
    if (n) {
        *bytes = reinterpret_cast<const std::uint8_t*>(d.store.get() + d.bodyOff);
        d.bodyOff += n;
        // Emptied, the store is filled from its start again (the bytes handed out stay where
        // they are until then).
        if (d.bodyOff == d.bodyEnd) d.bodyOff = d.bodyEnd = 0;
    }
    return long(n);
}

// Null until the response head is complete.
std::shared_ptr<HTTPMessage> HTTPReadStream::responseHeader() const {
    if (!impl_->headComplete) return nullptr;
    return impl_->response;
}

unsigned long long HTTPReadStream::requestBytesWrittenCount() const { return impl_->bodyBytesWritten; }
bool HTTPReadStream::reusedConnection() const { return impl_->reused; }
unsigned long long HTTPReadStream::responseBytesReceived() const { return impl_->responseBytes; }

// Counts idle connections over every pool key.
std::size_t HTTPConnectionPoolIdleCount() { return pool().count(); }
// Shuts down every idle connection and empties the pool.
void HTTPConnectionPoolCloseAll() { pool().closeAll(); }

// Blocks until every running look-up thread has been joined.
void HTTPEndNameLookups() { nameLookups().endAll(); }

// Replaces the name look-up function used by look-ups started afterwards.
void setHTTPNameLookup(HTTPNameLookup lookup) { nameLookups().setLookup(std::move(lookup)); }
