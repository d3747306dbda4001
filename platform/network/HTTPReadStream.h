#pragma once
// The read stream of one HTTP request: it resolves the host without blocking, connects (or takes a
// kept-alive connection), speaks TLS for https, writes the request (pulling the body from a body
// stream), and hands out the response body as it arrives, framed by Content-Length, chunked
// encoding or the end of the connection (no body for HEAD, 1xx, 204 and 304). Body bytes are passed
// on as received (never decompressed). Events are delivered on the run loop and in the modes the
// stream is scheduled in.
//
// Kept-alive connections: with kCFStreamPropertyHTTPAttemptPersistentConnection set, a connection
// whose response was fully framed and did not ask to close is kept for the next stream with the same
// scheme, host, port, TLS and proxy settings and the same custom properties (any key that is not one
// of the kCFStream... keys below). The connection stays with the stream that last used it: closing that
// stream while the connection is idle closes the connection.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/network/HTTPMessage.h"
#include "platform/network/NSStream.h"

// Stream properties.
inline const std::string& kCFStreamPropertyHTTPAttemptPersistentConnection = *new std::string("kCFStreamPropertyHTTPAttemptPersistentConnection");
inline const std::string& kCFStreamPropertyHTTPShouldAutoredirect = *new std::string("kCFStreamPropertyHTTPShouldAutoredirect");
inline const std::string& kCFStreamPropertyHTTPResponseHeader = *new std::string("kCFStreamPropertyHTTPResponseHeader");
inline const std::string& kCFStreamPropertyHTTPRequestBytesWrittenCount = *new std::string("kCFStreamPropertyHTTPRequestBytesWrittenCount");
inline const std::string& kCFStreamPropertySSLSettings = *new std::string("kCFStreamPropertySSLSettings");
inline const std::string& kCFStreamPropertyHTTPProxy = *new std::string("kCFStreamPropertyHTTPProxy");
inline const std::string& kCFStreamPropertySOCKSProxy = *new std::string("kCFStreamPropertySOCKSProxy");
// TLS settings (a dictionary under kCFStreamPropertySSLSettings).
inline const std::string& kCFStreamSSLAllowsExpiredCertificates = *new std::string("kCFStreamSSLAllowsExpiredCertificates");
inline const std::string& kCFStreamSSLAllowsExpiredRoots = *new std::string("kCFStreamSSLAllowsExpiredRoots");
inline const std::string& kCFStreamSSLAllowsAnyRoot = *new std::string("kCFStreamSSLAllowsAnyRoot");
inline const std::string& kCFStreamSSLValidatesCertificateChain = *new std::string("kCFStreamSSLValidatesCertificateChain");
inline const std::string& kCFStreamSSLPeerName = *new std::string("kCFStreamSSLPeerName");   // null value: no name check
inline const std::string& kCFStreamSSLCertificates = *new std::string("kCFStreamSSLCertificates");  // [SecIdentity, SecCertificate...]
// Proxy settings (dictionaries under kCFStreamPropertyHTTPProxy / kCFStreamPropertySOCKSProxy).
inline const std::string& kCFStreamPropertyHTTPProxyHost = *new std::string("HTTPProxy");
inline const std::string& kCFStreamPropertyHTTPProxyPort = *new std::string("HTTPPort");
inline const std::string& kCFStreamPropertyHTTPSProxyHost = *new std::string("HTTPSProxy");
inline const std::string& kCFStreamPropertyHTTPSProxyPort = *new std::string("HTTPSPort");
inline const std::string& kCFStreamPropertySOCKSProxyHost = *new std::string("SOCKSProxy");
inline const std::string& kCFStreamPropertySOCKSProxyPort = *new std::string("SOCKSPort");

// The most the stream takes from its socket at a time.
inline constexpr std::size_t kHTTPReadStreamReceiveSize = 256 * 1024;

enum CFStreamEventType : unsigned {
    kCFStreamEventNone = 0,
    kCFStreamEventOpenCompleted = 1,
    kCFStreamEventHasBytesAvailable = 2,
    kCFStreamEventCanAcceptBytes = 4,
    kCFStreamEventErrorOccurred = 8,
    kCFStreamEventEndEncountered = 16,
};

class HTTPReadStream : public NSObject {
public:
    using Client = std::function<void(CFStreamEventType)>;

    // A stream for the message (its body, if any, sent from memory); nullptr for a response message.
    static std::shared_ptr<HTTPReadStream> createForHTTPRequest(const std::shared_ptr<HTTPMessage>& request);
    // A stream whose body is pulled from `body` (Content-Length from the message, else chunked).
    static std::shared_ptr<HTTPReadStream> createForStreamedHTTPRequest(const std::shared_ptr<HTTPMessage>& request,
                                                                        const std::shared_ptr<NSInputStream>& body);
    ~HTTPReadStream() override;

    // --- properties (before open)
    bool setProperty(const std::string& key, const Value& value);
    Value copyProperty(const std::string& key) const;

    // --- events: `events` is a mask of CFStreamEventType; an empty client removes it.
    bool setClient(unsigned events, Client client);
    void scheduleWithRunLoop(const RunLoop& runLoop, const std::string& mode);
    void unscheduleFromRunLoop(const RunLoop& runLoop, const std::string& mode);

    bool open();                  // starts the connection; false when already opened or closed
    void close();                 // ends the stream; a kept-alive connection goes back to the pool
    NSStreamStatus status() const;
    std::shared_ptr<NSError> copyError() const;

    // Body bytes received and not yet read.
    bool hasBytesAvailable() const;
    long read(std::uint8_t* buffer, std::size_t maxLength);   // 0 at the end, -1 on error
    // Like read, without copying: *bytes points at the bytes inside the stream, valid until the
    // stream next receives, is read again or closes (do not run its run loop meanwhile).
    long readInPlace(const std::uint8_t** bytes, std::size_t maxLength);

    // The response head once it is complete (kCFStreamPropertyHTTPResponseHeader); nullptr before.
    std::shared_ptr<HTTPMessage> responseHeader() const;
    // Body bytes of the request written so far (kCFStreamPropertyHTTPRequestBytesWrittenCount).
    unsigned long long requestBytesWrittenCount() const;
    // The stream runs on a connection kept from an earlier stream.
    bool reusedConnection() const;
    // Bytes of the response (head or body) received so far.
    unsigned long long responseBytesReceived() const;

    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// Kept-alive connections of the process (for tests and diagnostics).
std::size_t HTTPConnectionPoolIdleCount();
void HTTPConnectionPoolCloseAll();

// Host names are looked up on threads of their own. Before the process exits (once no stream is
// opened any more) this returns when every look-up has ended and its thread is joined; a look-up
// cannot be cut short, so it waits as long as the system's resolver takes to answer.
void HTTPEndNameLookups();
// How names become addresses: getaddrinfo's signature, getaddrinfo itself when empty. Tests put a
// slow one in place.
using HTTPNameLookup = std::function<int(const char* node, const char* service, const struct addrinfo* hints,
                                         struct addrinfo** result)>;
void setHTTPNameLookup(HTTPNameLookup lookup);
