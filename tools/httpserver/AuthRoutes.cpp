/*
 * Adds routes to a TestHTTPServer that demand Basic, Digest or NTLM authentication, plus one proxy
 * route that checks Basic credentials sent in Proxy-Authorization, all against one AuthAccount.
 * Each route is a handler closure; the Digest and NTLM handlers share a mutex-guarded state object
 * through a shared_ptr, so that state persists across requests for as long as the route exists. A
 * missing or wrong answer gets 401 (407 for the proxy) with a challenge, and a right one gets 200
 * text naming the user. Digest tracks a nonce count per nonce, and NTLM ties each challenge to the
 * connection that asked for it.
 */
#include "tools/httpserver/AuthRoutes.h"

#include <openssl/rand.h>

#include <map>
#include <mutex>
#include <set>

#include "platform/foundation/NSString.h"
#include "platform/network/HTTPAuthentication.h"
#include "platform/network/NTLM.h"

namespace testhttp {
namespace {

// n random bytes rendered as a hex string; the Digest route uses 16 of them per nonce.
std::string randomHex(std::size_t n) {
    Bytes b(n);
    RAND_bytes(b.data(), int(n));
    return HTTPHexString(b);
}

// The body text depends on whether the status is a proxy challenge (407) or not.
Response challenge(int status, const std::string& header, const std::string& value) {
    Response r = Response::text(status, status == 407 ? "proxy authentication required" : "authentication required");
    r.header(header, value);
    return r;
}

// The single challenge of an Authorization header, or nullopt.
std::optional<HTTPAuthChallenge> answerOf(const RecordedRequest& request, const std::string& header) {
    auto value = request.header(header);
    if (!value) return std::nullopt;
    auto parsed = parseAuthenticateHeaders({*value});
    if (parsed.size() != 1) return std::nullopt;
    return parsed.front();
}

// The decoded token is compared whole against "user:password". A colon in the password therefore
// still matches: user "a" with password "b:c" expects "a:b:c".
bool basicMatches(const std::optional<HTTPAuthChallenge>& answer, const AuthAccount& account) {
    if (!answer || lowercaseString(answer->scheme) != "basic" || !answer->token) return false;
    auto decoded = HTTPBase64Decode(*answer->token);
    std::string expected = account.user + ":" + account.password;
    return decoded && std::string(decoded->begin(), decoded->end()) == expected;
}

// With refuseAll every request is challenged, whatever credentials it carries.
Handler basicRoute(std::string realm, AuthAccount account, bool refuseAll) {
    return [realm, account, refuseAll](const RecordedRequest& r) {
        if (!refuseAll && basicMatches(answerOf(r, "Authorization"), account)) return Response::text(200, "ok " + account.user);
        return challenge(401, "WWW-Authenticate", "Basic realm=\"" + realm + "\"");
    };
}

// Digest: the nonces handed out, with the last nonce count seen for each.
struct DigestState {
    std::mutex mu;
    std::map<std::string, unsigned long> nonces;
    std::set<std::string> freshAfterStale;   // nonces handed out with stale=true: accepted at once
};

// sess selects MD5-sess in the challenge and the hash. stale makes the first right answer to each
// first-round nonce fail with stale=true. redirectTo turns success into a 302.
Handler digestRoute(AuthAccount account, bool sess, bool stale, std::optional<std::string> redirectTo = {}) {
    auto st = std::make_shared<DigestState>();
    const std::string realm = "Digest Realm";
    return [st, account, sess, stale, realm, redirectTo](const RecordedRequest& r) {
        // A new nonce starts at count 0, so the first acceptable nc is 1 or more. A stale
        // challenge's nonce is remembered so that its retry is not sent stale again.
        auto fresh = [&](bool isStale) {
            std::string nonce = randomHex(16);
            {
                std::lock_guard<std::mutex> l(st->mu);
                st->nonces[nonce] = 0;
                if (isStale) st->freshAfterStale.insert(nonce);
            }
            std::string value = "Digest realm=\"" + realm + "\", qop=\"auth\", nonce=\"" + nonce + "\", opaque=\"op4que\"" +
                                (sess ? ", algorithm=MD5-sess" : ", algorithm=MD5");
            if (isStale) value += ", stale=true";
            return challenge(401, "WWW-Authenticate", value);
        };
        auto answer = answerOf(r, "Authorization");
        if (!answer || lowercaseString(answer->scheme) != "digest") return fresh(false);
        std::string nonce = answer->parameter("nonce").value_or("");
        std::string nc = answer->parameter("nc").value_or("");
        std::string cnonce = answer->parameter("cnonce").value_or("");
        std::string uri = answer->parameter("uri").value_or("");
        // The expected response is computed from the client's own nonce, nc, cnonce and qop plus
        // the request method. Being right also needs the username, realm and opaque to match, and
        // the uri to equal the request target.
        std::string expected = HTTPDigestResponse(sess, account.user, realm, account.password, nonce, nc, cnonce,
                                                  answer->parameter("qop").value_or(""), r.method, uri);
        bool right = answer->parameter("username") == account.user && answer->parameter("realm") == realm &&
                     answer->parameter("response") == expected && answer->parameter("opaque") == std::string("op4que") &&
                     uri == r.target;
        // nc is hex, so "0000000a" is 10. Unparseable text gives 0, which never exceeds a stored
        // count.
        unsigned long count = std::strtoul(nc.c_str(), nullptr, 16);
        bool accepted = false, staleNow = false;
        {
            std::lock_guard<std::mutex> l(st->mu);
            auto it = st->nonces.find(nonce);
            // The nonce must be one this route handed out, and its count must strictly rise.
            // Replaying an nc, or sending an unknown nonce, gets a new challenge.
            if (right && it != st->nonces.end() && count > it->second) {
                it->second = count;
                accepted = true;
                // The first right answer to a first-round nonce hears that it went stale.
                staleNow = stale && count == 1 && !st->freshAfterStale.count(nonce);
            }
        }
        if (!accepted || staleNow) return fresh(staleNow);
        if (redirectTo) return Response::redirect(302, *redirectTo);
        return Response::text(200, "ok " + account.user);
    };
}

// NTLM: the challenge sent on each connection.
struct NTLMState {
    std::mutex mu;
    std::map<int, Bytes> challenges;
};

Handler ntlmRoute(AuthAccount account) {
    auto st = std::make_shared<NTLMState>();
    return [st, account](const RecordedRequest& r) {
        auto again = [] { return challenge(401, "WWW-Authenticate", "NTLM"); };
        auto answer = answerOf(r, "Authorization");
        if (!answer || lowercaseString(answer->scheme) != "ntlm" || !answer->token) return again();
        auto message = HTTPBase64Decode(*answer->token);
        if (!message || message->size() < 12) return again();
        // NTLM's message type sits at byte offset 8 after the signature, which is why messages
        // under 12 bytes are refused. Type 1 (negotiate) is answered with a type-2 challenge
        // carrying 8 random bytes.
        if ((*message)[8] == 1) {
            Bytes serverChallenge(8);
            RAND_bytes(serverChallenge.data(), 8);
            {
                std::lock_guard<std::mutex> l(st->mu);
                // The challenge is kept per connection id, replacing any earlier one on that
                // connection.
                st->challenges[r.connectionId] = serverChallenge;
            }
            Bytes type2 = ntlm::challengeMessage(serverChallenge, account.domain,
                                                 ntlm::targetInfo(account.domain, "SERVER"));
            return challenge(401, "WWW-Authenticate", "NTLM " + HTTPBase64Encode(type2));
        }
        Bytes serverChallenge;
        {
            std::lock_guard<std::mutex> l(st->mu);
            auto it = st->challenges.find(r.connectionId);
            if (it == st->challenges.end()) return again();   // not the connection that was challenged
            serverChallenge = it->second;
            // Erasing means a challenge verifies one authenticate message at most; a failed
            // attempt must negotiate again.
            st->challenges.erase(it);
        }
        auto type3 = ntlm::parseAuthenticate(*message);
        // User and domain compare case-insensitively, while verifyV2 checks the response against
        // the password and this connection's challenge.
        if (!type3 || uppercaseString(type3->user) != uppercaseString(account.user) ||
            uppercaseString(type3->domain) != uppercaseString(account.domain) ||
            !ntlm::verifyV2(*type3, serverChallenge, account.password))
            return again();
        return Response::text(200, "ok " + type3->domain + "\\" + type3->user);
    };
}

}  // namespace

// /auth/digest-moved redirects to /auth/digest once authenticated. /auth/unknown always answers
// with a Bearer challenge, a scheme none of these handlers checks.
void addAuthenticationRoutes(TestHTTPServer& server, AuthAccount account) {
    server.route("/auth/basic", basicRoute("Basic Realm", account, false));
    server.route("/auth/basic-other", basicRoute("Other Realm", account, false));
    server.route("/auth/refuse", basicRoute("Refusing Realm", account, true));
    server.route("/auth/digest", digestRoute(account, false, false));
    server.route("/auth/digest-sess", digestRoute(account, true, false));
    server.route("/auth/digest-stale", digestRoute(account, false, true));
    server.route("/auth/digest-moved", digestRoute(account, false, false, "/auth/digest"));
    server.route("/auth/unknown", challenge(401, "WWW-Authenticate", "Bearer realm=\"api\""));
    server.route("/auth/ntlm", ntlmRoute(account));
}

// The route is registered at the proxied URL itself, and on success echoes the request target
// back.
void addProxyAuthenticationRoute(TestHTTPServer& server, const std::string& proxiedURL, AuthAccount account) {
    server.route(proxiedURL, [account](const RecordedRequest& r) {
        if (basicMatches(answerOf(r, "Proxy-Authorization"), account)) return Response::text(200, "proxied " + r.target);
        return challenge(407, "Proxy-Authenticate", "Basic realm=\"Proxy Realm\"");
    });
}

}  // namespace testhttp
