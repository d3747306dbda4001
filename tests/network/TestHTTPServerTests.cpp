// The local test server under a low limit of file handles: the suites make thousands of
// connections in one process (the stream fuzz target most of all), so a connection that ends must
// give its handle back, and a server short of handles must wait for one rather than spin.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Patience.h"
#include "tools/httpserver/TestHTTPServer.h"

namespace testserver_tests {

using testhttp::RecordedRequest;
using testhttp::Response;
using testhttp::TestHTTPServer;

int openHandles() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n - 1;   // the iterator's own
}

// Lowers the soft limit of file handles for the test's length.
class HandleLimit {
public:
    explicit HandleLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~HandleLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
};

// A connection to the server that sends one request; -1 when no socket could be made.
int sendRequest(int port, const std::string& path) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything the server sends until it closes, then the socket is closed; nullopt when nothing
// comes within the wait's limit.
std::optional<std::string> readToEnd(int fd) {
    std::string reply;
    auto deadline = testsupport::waitDeadline(2);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) break;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            ::close(fd);
            return reply;
        }
        reply.append(buf, size_t(n));
    }
    ::close(fd);
    return std::nullopt;
}

Response echoPath(const RecordedRequest& r) { return Response::text(200, "path " + r.path()); }

TEST(TestHTTPServer, ThousandsOfSequentialConnectionsUnderALowHandleLimit) {
    TestHTTPServer server(echoPath);
    ASSERT_TRUE(server.start());
    int before = openHandles();
    // Room for a few dozen sockets at once: a server that kept its connections' sockets would
    // stop accepting after that many.
    HandleLimit limit(rlim_t(before + 40));
    ASSERT_TRUE(limit.ok());

    const int kConnections = 3000;
    int answered = 0;
    for (int i = 0; i < kConnections; ++i) {
        std::string path = "/n" + std::to_string(i);
        int fd = sendRequest(server.port(), path);
        ASSERT_GE(fd, 0) << "connection " << i << ": no socket (handles at " << openHandles() << ")";
        auto reply = readToEnd(fd);
        ASSERT_TRUE(reply) << "connection " << i << " was never answered";
        ASSERT_NE(reply->find("path " + path), std::string::npos) << *reply;
        ++answered;
        // Every other connection, its thread is joined at once, racing the accept loop's own
        // joining of the threads that have ended.
        if (i % 2) {
            ASSERT_TRUE(server.waitUntilIdle(1));
        }
    }
    EXPECT_EQ(answered, kConnections);
    EXPECT_EQ(server.connectionCount(), kConnections);
    ASSERT_TRUE(server.waitUntilIdle(1));
    EXPECT_EQ(openHandles(), before);
}

TEST(TestHTTPServer, WaitsForAFreeHandleInsteadOfSpinningThenAnswers) {
    TestHTTPServer server(echoPath);
    ASSERT_TRUE(server.start());
    HandleLimit limit(rlim_t(openHandles() + 8));
    ASSERT_TRUE(limit.ok());

    // Every handle taken but the one of the client's socket.
    std::vector<int> held;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
    ASSERT_FALSE(held.empty());
    ::close(held.back());
    held.pop_back();
    int client = sendRequest(server.port(), "/late");
    ASSERT_GE(client, 0);

    // While no handle is free, the pending connection cannot be accepted: the server waits for a
    // handle, and a wait costs next to no processor time where a loop on accept costs all of it.
    rusage start{}, end{};
    ::getrusage(RUSAGE_SELF, &start);
    auto window = std::chrono::milliseconds(400);
    std::this_thread::sleep_until(testsupport::after(0.4));
    ::getrusage(RUSAGE_SELF, &end);
    auto cpu = [](const rusage& u) {
        return std::chrono::seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               std::chrono::microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    };
    EXPECT_LT(cpu(end) - cpu(start), window / 4);
    EXPECT_EQ(server.requestCount(), 0u);

    for (int fd : held) ::close(fd);
    auto reply = readToEnd(client);
    ASSERT_TRUE(reply) << "the connection was not answered once handles were free";
    EXPECT_NE(reply->find("path /late"), std::string::npos) << *reply;
}

}  // namespace testserver_tests
