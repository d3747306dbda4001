// Authentication of HXHTTPRequest: credentials sent before a challenge, the answers to server
// (401) and proxy (407) challenges, the session and keychain stores, and asking the delegate or
// the sign-in dialog. Credentials and authorization headers are never logged.
#include <functional>

#include "HXHTTPRequest/HXAuthenticationDialog.h"
#include "HXHTTPRequest/HXHTTPRequest.h"
#include "HXHTTPRequest/HXHTTPRequestPrivate.h"
#include "platform/foundation/NSString.h"
#include "platform/network/NetworkErrors.h"

using hxhttp::globals;
using hxhttp::onMain;
using hxhttp::requestError;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Basic and Digest answers a server keeps refusing end after this many attempts.
constexpr int kMaxAuthenticationAttempts = 3;

// Builds the credential dictionary that `HTTPAuthentication::applyCredentials` and the session
// store take. The account-domain key is set only when a domain is passed, and `findCredentials`
// passes one only for schemes that require it.
ValueDictionary credentialDictionary(const std::string& user, const std::string& password,
                                     const std::optional<std::string>& domain) {
    ValueDictionary d;
    d.set(kCFHTTPAuthenticationUsername, user);
    d.set(kCFHTTPAuthenticationPassword, password);
    if (domain) d.set(kCFHTTPAuthenticationAccountDomain, *domain);
    return d;
}

// "DOMAIN\user" as two parts; nullopt unless the name splits into exactly two.
std::optional<std::pair<std::string, std::string>> splitDomainUser(const std::string& user) {
    auto at = user.find('\\');
    // Exactly one backslash is needed: "CORP\alice" gives ("CORP", "alice"), while "alice" and
    // "A\B\c" give nullopt. A leading backslash, as in "\alice", gives an empty domain part.
    if (at == std::string::npos || user.find('\\', at + 1) != std::string::npos) return std::nullopt;
    return std::make_pair(user.substr(0, at), user.substr(at + 1));
}

// A null reason counts as not bad credentials, so `answerChallenge` fails outright instead of
// asking for new ones.
bool isBadCredentials(const std::shared_ptr<NSError>& reason) {
    return reason && reason->domain() == kCFErrorDomainCFNetwork &&
           (reason->code() == kCFStreamErrorHTTPAuthenticationBadUserName ||
            reason->code() == kCFStreamErrorHTTPAuthenticationBadPassword);
}

// Saving, looking up and removing server credentials all build their space here, so the four
// values passed must match for a stored credential to be found again.
std::shared_ptr<NSURLProtectionSpace> serverSpace(const std::string& host, int port, const std::string& protocol,
                                                  const std::optional<std::string>& realm) {
    return NSURLProtectionSpace::withHost(host, port, protocol, realm, NSURLAuthenticationMethodDefault);
}

// Proxy spaces are always of the HTTP-proxy type and carry no protocol, which is why the protocol
// argument of `savedCredentialsForProxy` goes unused.
std::shared_ptr<NSURLProtectionSpace> proxySpace(const std::string& host, int port,
                                                 const std::optional<std::string>& realm) {
    return NSURLProtectionSpace::withProxyHost(host, port, NSURLProtectionSpaceHTTPProxy, realm,
                                               NSURLAuthenticationMethodDefault);
}

// An explicit port wins. Otherwise only the scheme decides: "HTTPS" lowercases to "https" and
// gives 443, and any other scheme, or none, gives 80.
int defaultPort(const NSURL& url) {
    if (auto p = url.port()) return *p;
    return lowercaseASCII(url.scheme().value_or("")) == "https" ? 443 : 80;
}

std::string basicHeader(const std::string& user, const std::string& password) {
    // The user and password are joined with a colon and base64-encoded, so "alice" and "pw" become
    // the base64 of "alice:pw" after "Basic ".
    std::string text = user + ":" + password;
    return "Basic " + HXHTTPRequest::base64forData(Bytes(text.begin(), text.end()));
}

}  // namespace

// =============================================================================== keychain

std::shared_ptr<NSURLCredential> HXHTTPRequest::savedCredentialsForHost(const std::string& host, int port,
                                                                        const std::string& protocol,
                                                                        const std::optional<std::string>& realm) {
    // Returns null when no default credential is stored for this exact host, port, protocol and
    // realm.
    return NSURLCredentialStorage::sharedCredentialStorage()->defaultCredentialForProtectionSpace(
        *serverSpace(host, port, protocol, realm));
}

std::shared_ptr<NSURLCredential> HXHTTPRequest::savedCredentialsForProxy(const std::string& host, int port,
                                                                         const std::string&,
                                                                         const std::optional<std::string>& realm) {
    return NSURLCredentialStorage::sharedCredentialStorage()->defaultCredentialForProtectionSpace(
        *proxySpace(host, port, realm));
}

void HXHTTPRequest::saveCredentials(const std::shared_ptr<NSURLCredential>& credential, const std::string& host,
                                    int port, const std::string& protocol, const std::optional<std::string>& realm) {
    // Sets the default credential for the space, so `savedCredentialsForHost` with the same
    // arguments returns it.
    NSURLCredentialStorage::sharedCredentialStorage()->setDefaultCredential(credential,
                                                                            *serverSpace(host, port, protocol, realm));
}

void HXHTTPRequest::saveCredentialsForProxy(const std::shared_ptr<NSURLCredential>& credential, const std::string& host,
                                            int port, const std::optional<std::string>& realm) {
    NSURLCredentialStorage::sharedCredentialStorage()->setDefaultCredential(credential, *proxySpace(host, port, realm));
}

void HXHTTPRequest::removeCredentialsForHost(const std::string& host, int port, const std::string& protocol,
                                             const std::optional<std::string>& realm) {
    auto storage = NSURLCredentialStorage::sharedCredentialStorage();
    auto space = serverSpace(host, port, protocol, realm);
    // Removes only the default credential of the space, and does nothing when none is stored.
    if (auto c = storage->defaultCredentialForProtectionSpace(*space)) storage->removeCredential(c, *space);
}

void HXHTTPRequest::removeCredentialsForProxy(const std::string& host, int port, const std::optional<std::string>& realm) {
    auto storage = NSURLCredentialStorage::sharedCredentialStorage();
    auto space = proxySpace(host, port, realm);
    if (auto c = storage->defaultCredentialForProtectionSpace(*space)) storage->removeCredential(c, *space);
}

void HXHTTPRequest::saveCredentialsToKeychain(const ValueDictionary& credentials) {
    auto theURL = url();
    // Without a URL host there is no space to key the credential by, so nothing is saved.
    if (!theURL || !theURL->host()) return;
    auto credential = NSURLCredential::credentialWithUser(hxhttp::field(credentials, kCFHTTPAuthenticationUsername).stringValue(),
                                                          hxhttp::field(credentials, kCFHTTPAuthenticationPassword).stringValue(),
                                                          NSURLCredentialPersistence::Permanent);
    // The realm comes from the current request state. Schemes that need an account domain have
    // their realm set to none by `answerChallenge`, so they are saved under a realm of none.
    saveCredentials(credential, *theURL->host(), defaultPort(*theURL), theURL->scheme().value_or(""), authenticationRealm());
}

void HXHTTPRequest::saveProxyCredentialsToKeychain(const ValueDictionary& credentials) {
    // Without a proxy host nothing is saved. The credential is stored as permanent and keyed by
    // the proxy host, port and realm.
    if (!proxyHost()) return;
    auto credential = NSURLCredential::credentialWithUser(hxhttp::field(credentials, kCFHTTPAuthenticationUsername).stringValue(),
                                                          hxhttp::field(credentials, kCFHTTPAuthenticationPassword).stringValue(),
                                                          NSURLCredentialPersistence::Permanent);
    saveCredentialsForProxy(credential, *proxyHost(), proxyPort(), proxyAuthenticationRealm());
}

// =============================================================================== before a challenge

std::shared_ptr<HTTPAuthentication> HXHTTPRequest::requestAuthentication() const {
    // Read under `cancelledLock_`, the lock held by the resume methods while `answerChallenge`
    // replaces or resets this object.
    Lock l(cancelledLock_);
    return hx_->requestAuthentication;
}

std::shared_ptr<HTTPAuthentication> HXHTTPRequest::proxyAuthentication() const {
    Lock l(cancelledLock_);
    return hx_->proxyAuthentication;
}

void HXHTTPRequest::addBasicAuthenticationHeaderWithUsername(const std::string& user, const std::string& password) {
    // The header goes out with the first send, and recording Basic lets `applyAuthorizationHeader`
    // recognise this scheme on later sends.
    addRequestHeader("Authorization", basicHeader(user, password));
    setAuthenticationScheme(kCFHTTPAuthenticationSchemeBasic);
}

void HXHTTPRequest::applyAuthorizationHeader() {
    // When credentials are not presented before a challenge, proxy session credentials are skipped
    // too, because this return comes before `applySessionProxyCredentials`.
    if (!shouldPresentCredentialsBeforeChallenge()) return;
    // A caller-set Authorization header is kept as is, but proxy credentials are still applied
    // below.
    if (!requestHeaders().contains("Authorization")) {
        auto user = username(), pass = password();
        // Explicit credentials are used only once the scheme is known to be Basic. With no scheme,
        // or another one, the session store is tried instead.
        if (user && pass && authenticationScheme() == kCFHTTPAuthenticationSchemeBasic) {
            addBasicAuthenticationHeaderWithUsername(*user, *pass);
        } else if (useSessionPersistence()) {
            if (auto entry = findSessionAuthenticationCredentials()) {
                const Value& credentials = hxhttp::field(*entry, "Credentials");
                auto auth = hxhttp::field(*entry, "Authentication").asObject<HTTPAuthentication>();
                if (auth && auth->requiresOrderedRequests()) {
                    // An NTLM exchange belongs to one connection and one object: its stored
                    // credentials answer this request's own challenge instead.
                } else if (auth && credentials.asDictionary() && hx_->request) {
                    // A stored entry the object refuses is dropped from the session store, so
                    // later requests do not keep presenting it.
                    if (auth->applyCredentials(*hx_->request, *credentials.asDictionary()))
                        setAuthenticationScheme(hxhttp::field(*entry, "AuthenticationScheme").stringValue());
                    else
                        removeAuthenticationCredentialsFromSessionStore(credentials);
                } else if (!auth && credentials.asDictionary()) {
                    // An entry without an authentication object is answered as Basic from its
                    // stored user name and password.
                    addRequestHeader("Authorization",
                                     basicHeader(credentials[kCFHTTPAuthenticationUsername].stringValue(),
                                                 credentials[kCFHTTPAuthenticationPassword].stringValue()));
                    setAuthenticationScheme(kCFHTTPAuthenticationSchemeBasic);
                }
            }
        }
    }
    // Runs whether or not an Authorization header was added above.
    applySessionProxyCredentials();
}

void HXHTTPRequest::applySessionProxyCredentials() {
    if (!shouldPresentCredentialsBeforeChallenge() || !useSessionPersistence() || !proxyHost() || !hx_->request) return;
    // A Proxy-Authorization header already on the message is left alone.
    if (hx_->request->headerFieldValue("Proxy-Authorization")) return;
    if (auto entry = findSessionProxyAuthenticationCredentials()) {
        const Value& credentials = hxhttp::field(*entry, "Credentials");
        auto auth = hxhttp::field(*entry, "Authentication").asObject<HTTPAuthentication>();
        if (auth && auth->requiresOrderedRequests()) return;   // NTLM: answered on its own connection
        // An entry with no object or no credential dictionary, or one the object refuses, is
        // removed from the proxy session store.
        if (!auth || !credentials.asDictionary() || !auth->applyCredentials(*hx_->request, *credentials.asDictionary()))
            removeProxyAuthenticationCredentialsFromSessionStore(credentials);
    }
}

// =============================================================================== finding credentials

std::optional<ValueDictionary> HXHTTPRequest::findCredentials() {
    // Holds the global delegate-authentication lock, the one `answerChallenge` holds around its
    // session lookups, so credential searches of different requests do not interleave.
    Lock l(globals().delegateAuthenticationLock);
    std::optional<std::string> user, pass;
    auto theURL = url();
    auto main = mainRequest().lock();
    // Sources are tried in order: the URL, the main request, this request, then the keychain. Each
    // source must supply both a user and a password; a source with only one is skipped, never
    // mixed with another.
    if (theURL && theURL->user() && theURL->password()) {
        user = theURL->user();
        pass = theURL->password();
    } else if (main && main->username() && main->password()) {
        user = main->username();
        pass = main->password();
    } else if (username() && password()) {
        user = username();
        pass = password();
    } else if (useKeychainPersistence() && theURL && theURL->host()) {
        if (auto saved = savedCredentialsForHost(*theURL->host(), defaultPort(*theURL), theURL->scheme().value_or(""),
                                                 authenticationRealm())) {
            user = saved->user();
            pass = saved->password();
        }
    }
    if (!user || !pass) return std::nullopt;
    auto auth = requestAuthentication();
    std::optional<std::string> accountDomain;
    // Example: with `domain()` empty and user "CORP\alice", the domain becomes "CORP" and the user
    // "alice". With user "alice" the domain stays an empty string, which is still set in the
    // dictionary.
    if (auth && auth->requiresAccountDomain()) {
        accountDomain = domain().value_or("");
        if (accountDomain->empty()) {
            if (auto split = splitDomainUser(*user)) {
                accountDomain = split->first;
                user = split->second;
            }
        }
    }
    return credentialDictionary(*user, *pass, accountDomain);
}

std::optional<ValueDictionary> HXHTTPRequest::findProxyCredentials() {
    Lock l(globals().delegateAuthenticationLock);
    std::optional<std::string> user, pass;
    auto main = mainRequest().lock();
    // Order: the main request's proxy credentials, this request's, this request's server
    // credentials when the proxy scheme is NTLM, then the keychain for the proxy host.
    if (main && main->proxyUsername() && main->proxyPassword()) {
        user = main->proxyUsername();
        pass = main->proxyPassword();
    } else if (proxyUsername() && proxyPassword()) {
        user = proxyUsername();
        pass = proxyPassword();
    } else if (proxyAuthenticationScheme() == kCFHTTPAuthenticationSchemeNTLM && username() && password()) {
        user = username();
        pass = password();
    } else if (proxyHost()) {
        auto theURL = url();
        // The protocol is passed but ignored, since proxy spaces are keyed by host, port and realm
        // only.
        if (auto saved = savedCredentialsForProxy(*proxyHost(), proxyPort(), theURL ? theURL->scheme().value_or("") : "",
                                                  proxyAuthenticationRealm())) {
            user = saved->user();
            pass = saved->password();
        }
    }
    if (!user || !pass) return std::nullopt;
    auto auth = proxyAuthentication();
    std::optional<std::string> accountDomain;
    if (auth && auth->requiresAccountDomain()) {
        accountDomain = proxyDomain().value_or("");
        // Example: with `proxyDomain()` empty, user "bob" and `domain()` "CORP", the request's
        // domain "CORP" is used. With user "LAN\bob", "LAN" and "bob" are used instead.
        if (accountDomain->empty()) {
            if (auto split = splitDomainUser(*user)) {
                accountDomain = split->first;
                user = split->second;
            } else {
                accountDomain = domain().value_or("");
            }
        }
    }
    return credentialDictionary(*user, *pass, accountDomain);
}

// =============================================================================== applying

bool HXHTTPRequest::applyCredentials(const ValueDictionary& credentials) {
    // The count rises before any check, so an empty or refused attempt also counts toward
    // `kMaxAuthenticationAttempts`.
    setAuthenticationRetryCount(authenticationRetryCount() + 1);
    auto auth = requestAuthentication();
    auto message = hx_->request;
    if (credentials.empty() || !auth || !message) return false;
    // Refused credentials are dropped from the session store and never reach the keychain.
    if (!auth->applyCredentials(*message, credentials)) {
        removeAuthenticationCredentialsFromSessionStore(Value(credentials));
        return false;
    }
    if (useKeychainPersistence()) saveCredentialsToKeychain(credentials);
    if (useSessionPersistence()) {
        // This entry's "Authentication", "Credentials" and "AuthenticationScheme" keys are what
        // `applyAuthorizationHeader` and `answerChallenge` read back from the session store.
        ValueDictionary entry;
        entry.set("Authentication", Value(std::shared_ptr<NSObject>(auth)));
        entry.set("Credentials", Value(credentials));
        if (auto u = url()) entry.set("URL", Value(std::shared_ptr<NSObject>(u)));
        // The entry records the request's scheme, or the object's own method when none is set.
        entry.set("AuthenticationScheme", authenticationScheme().value_or(auth->method()));
        if (auto realm = authenticationRealm()) entry.set("AuthenticationRealm", *realm);
        storeAuthenticationCredentialsInSessionStore(entry);
    }
    // Recorded as the applied credentials, which `answerChallenge` reads back on the next
    // challenge to re-send them or to drop them when refused.
    setRequestCredentials(credentials);
    return true;
}

bool HXHTTPRequest::applyProxyCredentials(const ValueDictionary& credentials) {
    // Same steps as `applyCredentials`, but the session entry is keyed by proxy host and port
    // instead of URL and realm.
    setProxyAuthenticationRetryCount(proxyAuthenticationRetryCount() + 1);
    auto auth = proxyAuthentication();
    auto message = hx_->request;
    if (credentials.empty() || !auth || !message) return false;
    if (!auth->applyCredentials(*message, credentials)) {
        removeProxyAuthenticationCredentialsFromSessionStore(Value(credentials));
        return false;
    }
    if (useKeychainPersistence()) saveProxyCredentialsToKeychain(credentials);
    if (useSessionPersistence()) {
        ValueDictionary entry;
        entry.set("Authentication", Value(std::shared_ptr<NSObject>(auth)));
        entry.set("Credentials", Value(credentials));
        entry.set("Host", proxyHost().value_or(""));
        entry.set("Port", proxyPort());
        entry.set("AuthenticationScheme", proxyAuthenticationScheme().value_or(auth->method()));
        storeProxyAuthenticationCredentialsInSessionStore(entry);
    }
    setProxyCredentials(credentials);
    return true;
}

// =============================================================================== answering a challenge

bool HXHTTPRequest::awaitingCredentials() const {
    // True only for a finished load that stopped on an authentication need, without error or
    // cancellation.
    return complete() && authenticationNeeded() != HXNoAuthenticationNeededYet && !error() && !isCancelled();
}

void HXHTTPRequest::attemptToApplyCredentialsAndResume() {
    Lock l(cancelledLock_);
    if (error() || isCancelled()) return;
    // The side is chosen from the stored need: proxy when a proxy challenge was recorded, server
    // otherwise.
    answerChallenge(authenticationNeeded() == HXProxyAuthenticationNeeded);
}

void HXHTTPRequest::attemptToApplyProxyCredentialsAndResume() {
    Lock l(cancelledLock_);
    if (error() || isCancelled()) return;
    answerChallenge(true);
}

namespace {

// What answering a server challenge and a proxy challenge differ in.
struct ChallengeSide {
    // Points at the request's own member, so `answerChallenge` replaces or resets the exchange
    // object in place.
    std::shared_ptr<HTTPAuthentication>* object;
    // The credentials this side last applied, or nullopt when none are recorded.
    std::function<std::optional<ValueDictionary>()> applied;
    std::function<void()> clearApplied;
    std::function<std::optional<std::string>()> scheme;
    std::function<void(const HTTPAuthentication&)> takeSchemeAndRealm;
    std::function<int()> retryCount;
    std::function<void(const ValueDictionary&)> removeFromSession;
    std::function<std::optional<ValueDictionary>()> sessionEntry;
    std::function<std::optional<ValueDictionary>()> find;
    std::function<bool(const ValueDictionary&)> apply;
    std::function<bool()> ask;   // the delegate, or else the dialog
    // The message used when applying credentials fails.
    std::string applyFailure;
};

}  // namespace

void HXHTTPRequest::answerChallenge(bool proxy) {
    // Works one side at a time. It detects a new challenge response, stops repeated refusals, gets
    // or builds the exchange object and checks it. It then re-sends applied credentials, or tries
    // the session store, then found credentials, then asking. The load is started again only after
    // credentials apply.
    ChallengeSide side;
    if (proxy) {
        side = {&hx_->proxyAuthentication,
                [this] { return proxyCredentials(); },
                [this] { setProxyCredentials(std::nullopt); },
                [this] { return proxyAuthenticationScheme(); },
                [this](const HTTPAuthentication& a) {
                    setProxyAuthenticationScheme(a.method());
                    // Schemes that need an account domain keep no realm, so their keychain lookups
                    // and saves use a realm of none.
                    setProxyAuthenticationRealm(a.requiresAccountDomain() ? std::nullopt : a.realm());
                },
                [this] { return proxyAuthenticationRetryCount(); },
                [](const ValueDictionary& c) { removeProxyAuthenticationCredentialsFromSessionStore(Value(c)); },
                [this] { return findSessionProxyAuthenticationCredentials(); },
                [this] { return findProxyCredentials(); },
                [this](const ValueDictionary& c) { return applyProxyCredentials(c); },
                [this] { return willAskDelegateForProxyCredentials() || showProxyAuthenticationDialog(); },
                "Failed to apply proxy credentials to request"};
    } else {
        side = {&hx_->requestAuthentication,
                [this] { return requestCredentials(); },
                [this] { setRequestCredentials(std::nullopt); },
                [this] { return authenticationScheme(); },
                [this](const HTTPAuthentication& a) {
                    setAuthenticationScheme(a.method());
                    setAuthenticationRealm(a.requiresAccountDomain() ? std::nullopt : a.realm());
                },
                [this] { return authenticationRetryCount(); },
                [](const ValueDictionary& c) { removeAuthenticationCredentialsFromSessionStore(Value(c)); },
                [this] { return findSessionAuthenticationCredentials(); },
                [this] { return findCredentials(); },
                [this](const ValueDictionary& c) { return applyCredentials(c); },
                [this] { return willAskDelegateForCredentials() || showAuthenticationDialog(); },
                "Failed to apply credentials to request"};
    }
    auto& object = *side.object;
    auto failApplying = [&] {
        failWithError(requestError(HXInternalErrorWhileApplyingCredentialsType, side.applyFailure));
    };
    // A new object from the challenge response; false when the response has no usable challenge.
    auto makeObject = [&] {
        object = hx_->challengeResponse ? HTTPAuthentication::createFromResponse(*hx_->challengeResponse) : nullptr;
        if (object) side.takeSchemeAndRealm(*object);
        return object != nullptr;
    };

    // A challenge response not read before: the object of an exchange under way learns from it.
    bool fresh = false;
    // Freshness is pointer identity with the last seen response. A re-entry after the delegate
    // answers, with no new response read, is not fresh, so the retry limit and
    // `updateWithResponse` are skipped.
    if (auto stream = readStream())
        if (auto message = stream->responseHeader(); message && message != hx_->challengeResponse) {
            hx_->challengeResponse = message;
            fresh = true;
        }
    if (fresh && object) object->updateWithResponse(*hx_->challengeResponse);

    // A Basic or Digest challenge refusing answer after answer is not answered again and again.
    if (fresh && side.applied() && side.scheme() != kCFHTTPAuthenticationSchemeNTLM &&
        side.retryCount() >= kMaxAuthenticationAttempts) {
        // Each apply raises the count, so after three answers the next fresh challenge ends here.
        // NTLM is exempt because its handshake needs several rounds. The refused credentials are
        // removed and forgotten so they are not sent again.
        side.removeFromSession(*side.applied());
        side.clearApplied();
        cancelLoad();
        failWithError(globals().authenticationError);
        return;
    }

    if (!object) {
        if (!makeObject()) {
            cancelLoad();
            failWithError(requestError(HXInternalErrorWhileApplyingCredentialsType,
                                       "Failed to get authentication object from response headers"));
            return;
        }
    } else {
        // An existing object re-copies its scheme and realm onto the request, since the response
        // may have updated them.
        side.takeSchemeAndRealm(*object);
    }
    auto auth = object;

    std::shared_ptr<NSError> reason;
    // `isValid` reports why the exchange failed. Only bad-credential reasons lead to asking for
    // new ones.
    if (!auth->isValid(&reason)) {
        // The object is dropped so the next attempt starts a new exchange.
        object.reset();
        if (!isBadCredentials(reason)) {
            cancelLoad();
            failWithError(globals().authenticationError);
            return;
        }
        // Refused credentials leave the session store; then the delegate or the user is asked.
        Lock dl(globals().delegateAuthenticationLock);
        if (auto applied = side.applied()) side.removeFromSession(*applied);
        side.clearApplied();
        // Checked again after waiting for the lock, since the request may have failed or been
        // cancelled meanwhile.
        if (error() || isCancelled()) return;
        if (useSessionPersistence())
            if (auto entry = side.sessionEntry())
                if (auto* c = hxhttp::field(*entry, "Credentials").asDictionary()) side.apply(*c);
        setLastActivityTime(std::nullopt);
        // Whoever is asked sees the scheme and realm of a fresh exchange, which the answer starts.
        makeObject();
        // True means the question was sent to the main thread. The answer may come back through
        // `retryUsingSuppliedCredentials` or `cancelAuthentication`.
        if (side.ask()) return;
        cancelLoad();
        failWithError(globals().authenticationError);
        return;
    }

    // The current load ends here. Every path below either starts the request again or fails.
    cancelLoad();
    if (auto applied = side.applied()) {
        bool ntlm = side.scheme() == kCFHTTPAuthenticationSchemeNTLM;
        // NTLM example: after a first apply the count is 1, so the next challenge re-applies and
        // the count becomes 2. The challenge after that fails with the authentication error. If
        // that re-apply itself is refused, the count is already 2, so it also ends with the
        // authentication error rather than `failApplying`.
        if ((ntlm && side.retryCount() > 1) || !side.apply(*applied)) {
            if (ntlm && side.retryCount() == 2) failWithError(globals().authenticationError);
            else failApplying();
            return;
        }
        // The same credentials were re-applied to the message, so the request is sent again with
        // them.
        startRequest();
        return;
    }
    if (!auth->requiresUserNameAndPassword()) {
        // Nothing this request can send answers a scheme that takes no password.
        failWithError(globals().authenticationError);
        return;
    }
    {
        // A `unique_lock` lets the lock be released before `startRequest` instead of being held
        // while the request starts.
        std::unique_lock<std::recursive_mutex> dl(globals().delegateAuthenticationLock);
        if (error() || isCancelled()) return;
        if (useSessionPersistence()) {
            if (auto entry = side.sessionEntry()) {
                // Session credentials are tried before the wider search. When they do not apply,
                // the search below runs.
                if (auto* c = hxhttp::field(*entry, "Credentials").asDictionary(); c && side.apply(*c)) {
                    dl.unlock();
                    startRequest();
                    return;
                }
            }
        }
        // Found credentials are applied once. If they are refused, the request fails instead of
        // asking anyone.
        if (auto found = side.find()) {
            bool applied = side.apply(*found);
            dl.unlock();
            if (applied) startRequest();
            else failApplying();
            return;
        }
        setLastActivityTime(std::nullopt);
        // When neither the delegate nor the dialog takes the question, the block ends and the
        // request fails below.
        if (side.ask()) return;
    }
    failWithError(globals().authenticationError);
}

// =============================================================================== asking

namespace {

// The receiver of the authentication questions: the delegate, or the queue when there is none.
std::shared_ptr<HXHTTPRequestDelegate> questionReceiver(const HXHTTPRequest& request) {
    // The live delegate comes first. Otherwise it is the queue, but only when the queue is itself
    // a delegate, and null in any other case.
    if (auto d = request.delegate().lock()) return d;
    return std::dynamic_pointer_cast<HXHTTPRequestDelegate>(request.queue());
}

}  // namespace

// The question goes to the receiver when it answers the selector, else to the request's block.
bool HXHTTPRequest::willAskDelegate(bool proxy) {
    // Synchronous requests never ask. The dialog refuses them too, so `answerChallenge` ends them
    // with the authentication error.
    if (isSynchronous()) return false;
    auto receiver = questionReceiver(*this);
    bool answers = receiver && receiver->respondsToSelector(proxy ? kHXSelProxyAuthenticationNeeded : kHXSelAuthenticationNeeded);
    if (!answers) {
        Lock l(cancelledLock_);
        answers = bool(proxy ? hx_->proxyAuthenticationNeededBlock : hx_->authenticationNeededBlock);
    }
    if (!answers) return false;
    auto me = sharedRequest();
    // Capturing a shared pointer keeps the request alive until the question runs on the main
    // thread.
    onMain([me, proxy] { me->askDelegate(proxy); });
    return true;
}

void HXHTTPRequest::askDelegate(bool proxy) {
    // The receiver is looked up again on the main thread. A selector it answers wins over the
    // stored block, which is run only when set.
    const std::string& selector = proxy ? kHXSelProxyAuthenticationNeeded : kHXSelAuthenticationNeeded;
    auto receiver = questionReceiver(*this);
    if (receiver && receiver->respondsToSelector(selector)) {
        receiver->performSelector(selector, sharedRequest(), Value());
        return;
    }
    HXBasicBlock block;
    {
        Lock l(propertyLock_);
        block = proxy ? hx_->proxyAuthenticationNeededBlock : hx_->authenticationNeededBlock;
    }
    if (block) block();
}

// These wrappers fix the proxy flag for the shared implementations.
bool HXHTTPRequest::willAskDelegateForCredentials() { return willAskDelegate(false); }
void HXHTTPRequest::askDelegateForCredentials() { askDelegate(false); }
bool HXHTTPRequest::willAskDelegateForProxyCredentials() { return willAskDelegate(true); }
void HXHTTPRequest::askDelegateForProxyCredentials() { askDelegate(true); }

bool HXHTTPRequest::showAuthenticationDialog() {
    // Shown only for asynchronous requests that allow it. The server and proxy variants call the
    // same presenter with the request.
    if (isSynchronous() || !shouldPresentAuthenticationDialog()) return false;
    auto me = sharedRequest();
    onMain([me] { HXAuthenticationDialog::presentAuthenticationDialogForRequest(me); });
    return true;
}

bool HXHTTPRequest::showProxyAuthenticationDialog() {
    if (isSynchronous() || !shouldPresentProxyAuthenticationDialog()) return false;
    auto me = sharedRequest();
    onMain([me] { HXAuthenticationDialog::presentAuthenticationDialogForRequest(me); });
    return true;
}

// =============================================================================== answers from outside

void HXHTTPRequest::retryUsingSuppliedCredentials() {
    // The answer is handled on the request's own thread, not the caller's.
    performOnRequestThread(&HXHTTPRequest::resumeWithSuppliedCredentials);
}

void HXHTTPRequest::resumeWithSuppliedCredentials() {
    Lock l(cancelledLock_);
    // With a message built, the pending challenge is answered. Without one, `main()` runs instead.
    if (hx_->request) attemptToApplyCredentialsAndResume();
    else main();
}

// Cancelling hops to the request thread, where `failAuthentication` ends the load with the
// authentication error.
void HXHTTPRequest::cancelAuthentication() { performOnRequestThread(&HXHTTPRequest::failAuthentication); }

void HXHTTPRequest::failAuthentication() {
    Lock l(cancelledLock_);
    // A request that already failed or was cancelled is left as it is.
    if (error() || isCancelled()) return;
    cancelLoad();
    failWithError(globals().authenticationError);
}
