/*
 * Parses the WWW-Authenticate or Proxy-Authenticate challenges of a 401 or 407 response, picks one
 * scheme and builds the matching Authorization or Proxy-Authorization value for Basic, Digest
 * (MD5, MD5-sess, qop=auth) or NTLM. createFromResponse parses the headers, scores each challenge
 * by running readChallenge on a throwaway object and keeps the best one. applyCredentials then
 * writes the header and advances step_. updateWithResponse reads the server's next answer to
 * continue NTLM, take a stale Digest nonce or record a refusal. A nonzero invalidReason_ makes
 * both apply and update stop, and the public accessors lock mu_.
 */
#include "platform/network/HTTPAuthentication.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <cstdio>

#include "platform/foundation/NSString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/NTLM.h"
#include "platform/network/NetworkErrors.h"

namespace {

// The HTTP token character set. The cast to unsigned char keeps bytes of 0x80 and above from
// reaching isalnum as negative values.
bool isTokenChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}
// Characters of a token68 blob, such as NTLM's base64 message. Trailing '=' padding is consumed
// separately by the parser.
bool isToken68Char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("-._~+/").find(c) != std::string_view::npos;
}

}  // namespace

std::string HTTPBase64Encode(const Bytes& data) {
    // Every 3 input bytes become 4 characters, rounded up, plus one for the NUL that
    // EVP_EncodeBlock writes. For example, 5 bytes give 4*((5+2)/3)+1 = 9, and the resize leaves 8
    // characters.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(), int(data.size()));
    out.resize(n < 0 ? 0 : std::size_t(n));
    return out;
}

std::optional<Bytes> HTTPBase64Decode(const std::string& text) {
    // Only unbroken blocks of four characters are accepted: no whitespace, and no missing padding.
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    Bytes out(text.size() / 4 * 3);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts '=' padding as decoded zero bytes, so it is subtracted. "YWI="
    // decodes to n = 3, pad is 1, and 2 bytes remain.
    std::size_t pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : text.back() == '=' ? 1 : 0;
    out.resize(std::size_t(n) - pad);
    return out;
}

std::string HTTPHexString(const Bytes& b) {
    // Lowercase hex, two characters per byte, high nibble first.
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

namespace {

// MD5 as lowercase hex, the form the Digest computation concatenates. The result is empty if the
// digest call fails.
std::string md5Hex(const std::string& text) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(text.data(), text.size(), out, &length, EVP_md5(), nullptr)) return {};
    return HTTPHexString(Bytes(out, out + length));
}

// Random bytes for the Digest cnonce and the NTLM client challenge.
Bytes randomBytes(std::size_t n) {
    Bytes b(n);
    if (RAND_bytes(b.data(), int(n)) != 1) b.assign(n, 0);
    return b;
}

// A quoted-string with '"' and '\' escaped.
std::string quotedString(const std::string& s) {
    // Used for every Digest parameter built from user or server text, so a quote inside a user
    // name cannot end the value early.
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Values with CR or LF are refused before they are placed into a header.
bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Preference among answerable challenges: NTLM, then Digest, then Basic. Other schemes rank 0.
int rank(const HTTPAuthChallenge& c) {
    std::string scheme = lowercaseASCII(c.scheme);
    if (scheme == "ntlm") return 3;
    if (scheme == "digest") return 2;
    if (scheme == "basic") return 1;
    return 0;
}

std::vector<std::string> challengeValues(const HTTPMessage& response, bool proxy) {
    // Header names are compared case-insensitively, and every occurrence is kept in order. A 407
    // reads the proxy header.
    std::string_view name = proxy ? "proxy-authenticate" : "www-authenticate";
    std::vector<std::string> values;
    for (auto& [n, v] : response.headerList())
        if (lowercaseASCII(n) == name) values.push_back(v);
    return values;
}

std::shared_ptr<NSError> authError(long code) {
    // Any code other than bad user name or bad password is reported as an unsupported scheme.
    const char* text = code == kCFStreamErrorHTTPAuthenticationBadUserName ? "Bad user name"
                       : code == kCFStreamErrorHTTPAuthenticationBadPassword ? "Bad password"
                                                                              : "Authentication scheme not supported";
    return networkError(code, text);
}

}  // namespace

std::string HTTPDigestResponse(bool sess, const std::string& user, const std::string& realm, const std::string& password,
                               const std::string& nonce, const std::string& nc, const std::string& cnonce,
                               const std::string& qop, const std::string& method, const std::string& uri) {
    // HA1 hashes user:realm:password, and MD5-sess rehashes it with the nonce and cnonce. HA2
    // hashes method:uri.
    std::string ha1 = md5Hex(user + ":" + realm + ":" + password);
    if (sess) ha1 = md5Hex(ha1 + ":" + nonce + ":" + cnonce);
    std::string ha2 = md5Hex(method + ":" + uri);
    // With qop=auth the hash also covers nc and cnonce. With no qop it is only ha1:nonce:ha2.
    if (qop == "auth") return md5Hex(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2);
    return md5Hex(ha1 + ":" + nonce + ":" + ha2);
}

std::optional<std::string> HTTPAuthChallenge::parameter(std::string_view name) const {
    // Returns the first match, compared exactly. The parser lowercases names, so callers pass
    // lowercase names.
    for (auto& [n, v] : parameters)
        if (n == name) return v;
    return std::nullopt;
}

// One header value may hold several challenges separated by commas. Each challenge is a scheme
// followed by either a token68 blob or name=value auth-params. An unclosed quote or a character
// that fits neither form stops that value, while the challenges read so far, including the one in
// progress, are kept.
std::vector<HTTPAuthChallenge> parseAuthenticateHeaders(const std::vector<std::string>& values) {
    std::vector<HTTPAuthChallenge> out;
    for (const std::string& s : values) {
        std::size_t i = 0, n = s.size();
        auto skipSpace = [&] {
            while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
        };
        auto token = [&] {
            std::size_t start = i;
            while (i < n && isTokenChar(s[i])) ++i;
            return s.substr(start, i - start);
        };
        bool ok = true;
        while (ok) {
            while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == ',')) ++i;
            if (i >= n) break;
            HTTPAuthChallenge c;
            c.scheme = token();
            // The scheme is empty when the next character is not a token character, so nothing
            // more of this value is read.
            if (c.scheme.empty()) break;
            skipSpace();
            // token68: the whole rest of this challenge.
            std::size_t save = i;
            while (i < n && isToken68Char(s[i])) ++i;
            std::size_t end = i;
            while (i < n && s[i] == '=') ++i;
            std::size_t afterEquals = i;
            skipSpace();
            // A blob counts only when the end or a comma follows it. "NTLM TlRM==" keeps "TlRM=="
            // with its padding (up to afterEquals). "Digest realm=x" falls through, because 'x'
            // follows the '='.
            if (end > save && (i >= n || s[i] == ',')) {
                c.token = s.substr(save, afterEquals - save);
                out.push_back(std::move(c));
                continue;
            }
            // Rewinds so the same text is read again as auth-params.
            i = save;
            // auth-params until a token that is not followed by '=' (the next challenge).
            while (i < n) {
                while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == ',')) ++i;
                std::size_t paramStart = i;
                std::string name = token();
                skipSpace();
                // A name without '=' begins the next challenge. In `Basic realm="a", Digest
                // nonce="n"`, "Digest" is followed by 'n', so i rewinds and the outer loop reads
                // Digest as a scheme. An empty name not at the end is a stray character, and it
                // ends this value.
                if (name.empty() || i >= n || s[i] != '=') {
                    i = paramStart;   // a new challenge (or the end)
                    if (name.empty() && i < n) ok = false;
                    break;
                }
                ++i;
                skipSpace();
                std::string value;
                if (i < n && s[i] == '"') {
                    ++i;
                    bool closed = false;
                    while (i < n) {
                        char ch = s[i++];
                        // Inside a quoted-string, a backslash takes the next character literally.
                        if (ch == '\\' && i < n) value += s[i++];
                        else if (ch == '"') {
                            closed = true;
                            break;
                        } else value += ch;
                    }
                    if (!closed) {
                        ok = false;
                        break;
                    }
                } else {
                    value = token();
                }
                // Names are lowercased; values are kept as sent.
                c.parameters.emplace_back(lowercaseASCII(name), value);
                skipSpace();
            }
            out.push_back(std::move(c));
        }
    }
    return out;
}

std::shared_ptr<HTTPAuthentication> HTTPAuthentication::createFromResponse(const HTTPMessage& response) {
    int status = response.responseStatusCode();
    // Only 401 and 407 carry challenges. A response with no parsable challenge gives nullptr.
    if (status != 401 && status != 407) return nullptr;
    bool proxy = status == 407;
    auto challenges = parseAuthenticateHeaders(challengeValues(response, proxy));
    if (challenges.empty()) return nullptr;
    // The strongest scheme that can be answered; among equals the first.
    auto auth = std::make_shared<HTTPAuthentication>();
    auth->proxy_ = proxy;
    const HTTPAuthChallenge* best = nullptr;
    int bestScore = -1;
    for (auto& c : challenges) {
        HTTPAuthentication probe;
        // An answerable challenge scores 10 plus its rank, so it beats any unanswerable one (0).
        // Because only a strictly greater score replaces the best, the first wins a tie. With
        // "Negotiate, Basic", Negotiate scores 10 and Basic 11, so Basic is chosen.
        int score = probe.readChallenge(c) ? 10 + rank(c) : 0;
        if (score > bestScore) {
            best = &c;
            bestScore = score;
        }
    }
    // Reads the challenge again into auth itself, because the probe's state is discarded. If even
    // the best challenge failed, auth keeps the invalidReason_ that isValid reports.
    auth->readChallenge(*best);
    return auth;
}

// Unknown schemes are accepted, with their name kept as method_. Only Digest or NTLM challenges
// that cannot be answered return false, with invalidReason_ set. This does not lock mu_.
bool HTTPAuthentication::readChallenge(const HTTPAuthChallenge& c) {
    challenge_ = c;
    std::string scheme = lowercaseASCII(c.scheme);
    invalidReason_ = 0;
    if (scheme == "basic") {
        method_ = kCFHTTPAuthenticationSchemeBasic;
    } else if (scheme == "digest") {
        method_ = kCFHTTPAuthenticationSchemeDigest;
        // An absent algorithm means MD5.
        std::string algorithm = lowercaseASCII(c.parameter("algorithm").value_or("MD5"));
        sess_ = algorithm == "md5-sess";
        qopAuth_ = false;
        bool qopOffered = false;
        if (auto qop = c.parameter("qop")) {
            qopOffered = true;
            std::string list = lowercaseASCII(*qop);
            std::size_t at = 0;
            // The qop list is split on commas and each item trimmed. "auth-int, auth" sets
            // qopAuth_.
            while (at <= list.size()) {
                std::size_t comma = list.find(',', at);
                std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
                item.erase(0, item.find_first_not_of(" \t"));
                item.erase(item.find_last_not_of(" \t") + 1);
                if (item == "auth") qopAuth_ = true;
                if (comma == std::string::npos) break;
                at = comma + 1;
            }
        }
        auto nonce = c.parameter("nonce");
        // Digest needs a nonce, MD5 or MD5-sess, and either no qop or a qop list containing auth.
        // MD5-sess also needs auth, because the cnonce it hashes is sent only with qop.
        if ((algorithm != "md5" && !sess_) || (qopOffered && !qopAuth_) || !nonce ||
            (sess_ && !qopAuth_)) {
            invalidReason_ = kCFStreamErrorHTTPAuthenticationTypeUnsupported;
            return false;
        }
        // The count restarts only for a new nonce. Repeated use of the same nonce keeps increasing
        // nc.
        if (*nonce != nonce_) nonceCount_ = 0;
        nonce_ = *nonce;
    } else if (scheme == "ntlm") {
        method_ = kCFHTTPAuthenticationSchemeNTLM;
        ntlmChallenge_.reset();
        // A bare "NTLM" starts a fresh exchange. A token must decode to a parsable challenge
        // message, which is stored so the next applyCredentials can answer it.
        if (c.token) {
            auto message = HTTPBase64Decode(*c.token);
            auto parsed = message ? ntlm::parseChallenge(*message) : std::nullopt;
            if (!parsed) {
                invalidReason_ = kCFStreamErrorHTTPAuthenticationTypeUnsupported;
                return false;
            }
            ntlmChallenge_ = *message;
            step_ = Step::NegotiateSent;
        }
    } else {
        method_ = c.scheme;
    }
    return true;
}

std::string HTTPAuthentication::method() const {
    std::lock_guard<std::mutex> l(mu_);
    return method_;
}

std::optional<std::string> HTTPAuthentication::realm() const {
    std::lock_guard<std::mutex> l(mu_);
    // NTLM challenges carry no realm.
    if (method_ == kCFHTTPAuthenticationSchemeNTLM) return std::nullopt;
    return challenge_.parameter("realm");
}

bool HTTPAuthentication::isValid(std::shared_ptr<NSError>* reason) const {
    std::lock_guard<std::mutex> l(mu_);
    if (invalidReason_ == 0) return true;
    if (reason) *reason = authError(invalidReason_);
    return false;
}

bool HTTPAuthentication::requiresUserNameAndPassword() const {
    std::lock_guard<std::mutex> l(mu_);
    return method_ == kCFHTTPAuthenticationSchemeBasic || method_ == kCFHTTPAuthenticationSchemeDigest ||
           method_ == kCFHTTPAuthenticationSchemeNTLM;
}

bool HTTPAuthentication::requiresAccountDomain() const {
    std::lock_guard<std::mutex> l(mu_);
    return method_ == kCFHTTPAuthenticationSchemeNTLM;
}

bool HTTPAuthentication::requiresOrderedRequests() const { return requiresAccountDomain(); }

void HTTPAuthentication::updateWithResponse(const HTTPMessage& response) {
    std::lock_guard<std::mutex> l(mu_);
    // Once refused, later responses change nothing.
    if (invalidReason_) return;
    auto challenges = parseAuthenticateHeaders(challengeValues(response, proxy_));
    const HTTPAuthChallenge* same = nullptr;
    for (auto& c : challenges)
        if (lowercaseASCII(c.scheme) == lowercaseASCII(method_)) {
            same = &c;
            break;
        }
    std::string lastUser;
    if (lastCredentials_)
        if (auto* u = lastCredentials_->get(kCFHTTPAuthenticationUsername)) lastUser = u->stringValue();
    // The refusal is blamed on the user name when the last credentials held no user name, and on
    // the password otherwise.
    long refusal = lastUser.empty() ? kCFStreamErrorHTTPAuthenticationBadUserName
                                    : kCFStreamErrorHTTPAuthenticationBadPassword;
    if (method_ == kCFHTTPAuthenticationSchemeNTLM) {
        // After the negotiate message, a server token is read so the authenticate message can
        // follow. Any other challenge at either NTLM step is a refusal.
        if (step_ == Step::NegotiateSent && same && same->token && !ntlmChallenge_) {
            if (!readChallenge(*same)) return;
        } else if (step_ == Step::AuthenticateSent || step_ == Step::NegotiateSent) {
            invalidReason_ = refusal;
        }
        return;
    }
    // Credentials were not yet sent, so a new challenge only refreshes state, for example a new
    // nonce.
    if (step_ != Step::Applied) {
        if (same) readChallenge(*same);
        return;
    }
    // Credentials were applied and the answer is a challenge again: a refusal, unless a Digest
    // server only says that its nonce went stale.
    if (same && method_ == kCFHTTPAuthenticationSchemeDigest &&
        lowercaseASCII(same->parameter("stale").value_or("")) == "true") {
        // Takes the new nonce and returns step_ to Fresh, so the next answer after the retry is
        // not taken as a refusal.
        readChallenge(*same);
        step_ = Step::Fresh;
        return;
    }
    invalidReason_ = refusal;
}

bool HTTPAuthentication::applyCredentials(HTTPMessage& request, const ValueDictionary& credentials,
                                          std::shared_ptr<NSError>* error) {
    std::lock_guard<std::mutex> l(mu_);
    auto fail = [&](long code) {
        if (error) *error = authError(code);
        return false;
    };
    // A stored refusal is reported again instead of building a header.
    if (invalidReason_) return fail(invalidReason_);
    const std::string header = proxy_ ? "Proxy-Authorization" : "Authorization";
    bool known = method_ == kCFHTTPAuthenticationSchemeBasic || method_ == kCFHTTPAuthenticationSchemeDigest ||
                 method_ == kCFHTTPAuthenticationSchemeNTLM;
    if (!known) return true;   // nothing to send for a scheme that needs no password
    const Value* userValue = credentials.get(kCFHTTPAuthenticationUsername);
    const Value* passwordValue = credentials.get(kCFHTTPAuthenticationPassword);
    if (!userValue || !userValue->isString()) return fail(kCFStreamErrorHTTPAuthenticationBadUserName);
    if (!passwordValue || !passwordValue->isString()) return fail(kCFStreamErrorHTTPAuthenticationBadPassword);
    std::string user = userValue->stringValue(), password = passwordValue->stringValue();
    // Only the user name goes into a header as raw text. The password is only base64-encoded or
    // hashed.
    if (hasLineBreak(user)) return fail(kCFStreamErrorHTTPAuthenticationBadUserName);

    std::string value;
    if (method_ == kCFHTTPAuthenticationSchemeBasic) {
        // A colon would end the user name early on the server's side.
        if (user.find(':') != std::string::npos) return fail(kCFStreamErrorHTTPAuthenticationBadUserName);
        std::string text = user + ":" + password;
        value = "Basic " + HTTPBase64Encode(Bytes(text.begin(), text.end()));
        step_ = Step::Applied;
    } else if (method_ == kCFHTTPAuthenticationSchemeDigest) {
        std::string realm = challenge_.parameter("realm").value_or("");
        std::string uri;
        if (auto url = request.requestURL()) {
            uri = url->path();
            if (uri.empty()) uri = "/";
            if (auto q = url->query()) uri += "?" + *q;
        }
        // A test cnonce, when set, replaces the random one so that the header is reproducible.
        std::string cnonce = testCnonce_.empty() ? HTTPHexString(randomBytes(8)) : testCnonce_;
        char nc[9];
        // nc is 8 lowercase hex digits of the incremented count. The first request with a nonce
        // sends "00000001".
        std::snprintf(nc, sizeof nc, "%08x", ++nonceCount_);
        std::string response = HTTPDigestResponse(sess_, user, realm, password, nonce_, nc, cnonce,
                                                  qopAuth_ ? "auth" : "", request.requestMethod(), uri);
        value = "Digest username=" + quotedString(user) + ", realm=" + quotedString(realm) +
                ", nonce=" + quotedString(nonce_) + ", uri=" + quotedString(uri) + ", response=\"" + response + "\"";
        // MD5-sess is always named. MD5 is echoed only if the server named an algorithm.
        if (sess_) value += ", algorithm=MD5-sess";
        else if (challenge_.parameter("algorithm")) value += ", algorithm=MD5";
        if (auto opaque = challenge_.parameter("opaque")) value += ", opaque=" + quotedString(*opaque);
        if (qopAuth_) value += std::string(", qop=auth, nc=") + nc + ", cnonce=" + quotedString(cnonce);
        step_ = Step::Applied;
    } else {
        std::string domain;
        if (auto* d = credentials.get(kCFHTTPAuthenticationAccountDomain)) domain = d->stringValue();
        if (hasLineBreak(domain)) return fail(kCFStreamErrorHTTPAuthenticationBadUserName);
        // The second NTLM leg answers the challenge stored and checked by readChallenge. Clearing
        // it means a further authenticate message needs a fresh challenge.
        if (step_ == Step::NegotiateSent && ntlmChallenge_) {
            auto challenge = ntlm::parseChallenge(*ntlmChallenge_);
            Bytes clientChallenge = testClientChallenge_.empty() ? randomBytes(8) : testClientChallenge_;
            Bytes message = ntlm::authenticateMessage(*challenge, user, password, domain, "", clientChallenge,
                                                      ntlm::fileTime(Clock::now()));
            value = "NTLM " + HTTPBase64Encode(message);
            step_ = Step::AuthenticateSent;
            ntlmChallenge_.reset();
        } else {
            // A new exchange (also on a connection after an earlier one completed).
            value = "NTLM " + HTTPBase64Encode(ntlm::negotiateMessage());
            step_ = Step::NegotiateSent;
        }
    }
    // A header that cannot be set is reported as a bad password. lastCredentials_ changes only
    // after a header was set.
    if (!request.setHeaderFieldValue(header, value)) return fail(kCFStreamErrorHTTPAuthenticationBadPassword);
    lastCredentials_ = credentials;
    return true;
}

std::string HTTPAuthentication::description() const {
    std::lock_guard<std::mutex> l(mu_);
    auto realm = challenge_.parameter("realm");
    return "<HTTPAuthentication " + method_ + (realm ? " realm=" + *realm : "") + (proxy_ ? " proxy" : "") + ">";
}

// Fixes the Digest cnonce and the NTLM client challenge. Empty values bring back the random ones.
void HTTPAuthentication::setClientNonceForTesting(std::string cnonce, Bytes clientChallenge) {
    std::lock_guard<std::mutex> l(mu_);
    testCnonce_ = std::move(cnonce);
    testClientChallenge_ = std::move(clientChallenge);
}
