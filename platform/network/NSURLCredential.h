/*
 * Declares a username-and-password credential, the server or proxy protection space it applies to,
 * and a process-wide storage that files credentials under a string per space. For each key the
 * storage keeps a list of credentials and at most one default, with one mutex over the whole map,
 * so every caller on any thread shares one lock. The credential and space types expose plain
 * public fields, so they can be read or set without going through their factory functions.
 */
#pragma once
// Credentials, protection spaces and the credential storage (kept in memory only).
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"

enum class NSURLCredentialPersistence { None = 0, ForSession = 1, Permanent = 2 };

// Each constant is a reference to a string made with new and never deleted, so it stays usable
// even from destructors of other static objects during process exit.
inline const std::string& NSURLProtectionSpaceHTTP = *new std::string("http");
inline const std::string& NSURLProtectionSpaceHTTPS = *new std::string("https");
// Holds the same text as NSURLProtectionSpaceHTTP, so comparing these strings alone cannot tell a
// proxy type from a protocol.
inline const std::string& NSURLProtectionSpaceHTTPProxy = *new std::string("http");
inline const std::string& NSURLAuthenticationMethodDefault = *new std::string("NSURLAuthenticationMethodDefault");
inline const std::string& NSURLAuthenticationMethodHTTPBasic = *new std::string("NSURLAuthenticationMethodHTTPBasic");
inline const std::string& NSURLAuthenticationMethodHTTPDigest = *new std::string("NSURLAuthenticationMethodHTTPDigest");
inline const std::string& NSURLAuthenticationMethodNTLM = *new std::string("NSURLAuthenticationMethodNTLM");

class NSURLCredential : public NSObject {
public:
    static std::shared_ptr<NSURLCredential> credentialWithUser(std::string user, std::string password,
                                                               NSURLCredentialPersistence persistence);
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    NSURLCredentialPersistence persistence() const { return persistence_; }
    // Never shows the password.
    std::string description() const override;

    // Public fields; persistence stays None until something sets it.
    std::string user_, password_;
    NSURLCredentialPersistence persistence_ = NSURLCredentialPersistence::None;
};

class NSURLProtectionSpace : public NSObject {
public:
    // A server space.
    static std::shared_ptr<NSURLProtectionSpace> withHost(std::string host, int port, std::string protocol,
                                                          std::optional<std::string> realm,
                                                          std::string authenticationMethod);
    // A proxy space (proxyType e.g. "http").
    static std::shared_ptr<NSURLProtectionSpace> withProxyHost(std::string host, int port, std::string proxyType,
                                                               std::optional<std::string> realm,
                                                               std::string authenticationMethod);
    std::string host, protocol, proxyType, authenticationMethod;
    int port = 0;
    std::optional<std::string> realm;
    bool isProxy = false;
    std::string key() const;   // identity within the storage
};

class NSURLCredentialStorage : public NSObject {
public:
    static std::shared_ptr<NSURLCredentialStorage> sharedCredentialStorage();

    std::shared_ptr<NSURLCredential> defaultCredentialForProtectionSpace(const NSURLProtectionSpace& space) const;
    void setDefaultCredential(const std::shared_ptr<NSURLCredential>& credential, const NSURLProtectionSpace& space);
    void setCredential(const std::shared_ptr<NSURLCredential>& credential, const NSURLProtectionSpace& space);
    std::vector<std::shared_ptr<NSURLCredential>> credentialsForProtectionSpace(const NSURLProtectionSpace& space) const;
    void removeCredential(const std::shared_ptr<NSURLCredential>& credential, const NSURLProtectionSpace& space);
    void removeAll();

private:
    // The state of one protection space: every credential stored for it and the one chosen as
    // default, which is null until set.
    struct Entry {
        std::vector<std::shared_ptr<NSURLCredential>> credentials;
        std::shared_ptr<NSURLCredential> defaultCredential;
    };
    // Mutable so that the const look-ups can lock it too; it guards spaces_.
    mutable std::mutex mu_;
    std::map<std::string, Entry> spaces_;
};
