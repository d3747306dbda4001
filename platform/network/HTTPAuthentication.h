#pragma once
// The platform's HTTP authentication objects: made from a 401 (WWW-Authenticate) or 407
// (Proxy-Authenticate) response, they answer that challenge on later requests with an
// "Authorization" or "Proxy-Authorization" header. Schemes: Basic (user name and password in
// UTF-8), Digest (MD5 and MD5-sess, with or without qop=auth, nonce counts; a stale nonce is taken
// up without counting as a refusal) and NTLM version 2 (negotiate, then authenticate on the same
// connection). A scheme not among them makes a valid object that needs no password and applies
// nothing. Credentials and the headers made from them are never logged or shown.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"
#include "platform/network/HTTPMessage.h"

// Schemes (the method of an object).
inline const std::string& kCFHTTPAuthenticationSchemeBasic = *new std::string("Basic");
inline const std::string& kCFHTTPAuthenticationSchemeDigest = *new std::string("Digest");
inline const std::string& kCFHTTPAuthenticationSchemeNTLM = *new std::string("NTLM");

// Keys of a credential dictionary.
inline const std::string& kCFHTTPAuthenticationUsername = *new std::string("kCFHTTPAuthenticationUsername");
inline const std::string& kCFHTTPAuthenticationPassword = *new std::string("kCFHTTPAuthenticationPassword");
inline const std::string& kCFHTTPAuthenticationAccountDomain = *new std::string("kCFHTTPAuthenticationAccountDomain");

// Why an object is not valid (kCFErrorDomainCFNetwork).
inline constexpr long kCFStreamErrorHTTPAuthenticationTypeUnsupported = -1000;
inline constexpr long kCFStreamErrorHTTPAuthenticationBadUserName = -1001;
inline constexpr long kCFStreamErrorHTTPAuthenticationBadPassword = -1002;

// One challenge of a WWW-Authenticate / Proxy-Authenticate header.
struct HTTPAuthChallenge {
    std::string scheme;                                            // as sent
    std::optional<std::string> token;                              // token68 form ("NTLM TlRM...")
    std::vector<std::pair<std::string, std::string>> parameters;   // names in lower case, values unquoted
    std::optional<std::string> parameter(std::string_view name) const;
};
// Every challenge of the header values, in order; malformed parts end the list.
std::vector<HTTPAuthChallenge> parseAuthenticateHeaders(const std::vector<std::string>& values);

// The "response" value of a Digest answer: MD5, or MD5-sess with `sess`; with qop=auth when `qop`
// is "auth" (then `nc` and `cnonce` count), else the form without qop.
std::string HTTPDigestResponse(bool sess, const std::string& user, const std::string& realm, const std::string& password,
                               const std::string& nonce, const std::string& nc, const std::string& cnonce,
                               const std::string& qop, const std::string& method, const std::string& uri);

// Base64 with the standard alphabet and padding; nullopt for text that is not Base64.
std::string HTTPBase64Encode(const Bytes& data);
std::optional<Bytes> HTTPBase64Decode(const std::string& text);
// Lower-case hexadecimal, as Digest answers and nonces are written.
std::string HTTPHexString(const Bytes& data);

class HTTPAuthentication : public NSObject {
public:
    // From a 401 or 407 response: the strongest scheme offered (NTLM, then Digest, then Basic,
    // else the first one named). nullptr when the response has no challenge.
    static std::shared_ptr<HTTPAuthentication> createFromResponse(const HTTPMessage& response);

    std::string method() const;
    std::optional<std::string> realm() const;
    bool isProxy() const { return proxy_; }
    // False after the challenge refused the credentials last applied (bad user name or bad
    // password), or for a scheme whose parameters cannot be answered; *reason then says why.
    bool isValid(std::shared_ptr<NSError>* reason = nullptr) const;
    bool requiresUserNameAndPassword() const;
    bool requiresAccountDomain() const;
    bool requiresOrderedRequests() const;   // the exchange must stay on one connection

    // Reads a further challenge of the same server (or proxy) after credentials were applied:
    // the next NTLM step, a fresh Digest nonce (stale=true), or a refusal that makes the object
    // invalid.
    void updateWithResponse(const HTTPMessage& response);
    // Sets "Authorization" (or "Proxy-Authorization") on the request from a credential
    // dictionary. False, with a reason, when the object is invalid, a user name or password is
    // missing, or the credentials cannot be put in a header.
    bool applyCredentials(HTTPMessage& request, const ValueDictionary& credentials,
                          std::shared_ptr<NSError>* error = nullptr);

    std::string description() const override;   // scheme and realm only

    // For tests: the client nonce and NTLM client challenge that the next answer uses.
    void setClientNonceForTesting(std::string cnonce, Bytes clientChallenge);

private:
    enum class Step { Fresh, Applied, NegotiateSent, AuthenticateSent };
    bool readChallenge(const HTTPAuthChallenge& challenge);

    mutable std::mutex mu_;
    bool proxy_ = false;
    HTTPAuthChallenge challenge_;
    std::string method_;
    Step step_ = Step::Fresh;
    long invalidReason_ = 0;   // 0 while valid
    std::optional<ValueDictionary> lastCredentials_;
    // Digest
    std::string nonce_;
    unsigned nonceCount_ = 0;
    bool sess_ = false, qopAuth_ = false;
    // NTLM
    std::optional<Bytes> ntlmChallenge_;
    std::string testCnonce_;
    Bytes testClientChallenge_;
};
