/*
 * Holds user and password credentials and the protection spaces they apply to, and keeps them in a
 * shared store guarded by a mutex. key() reduces each protection space to a string that indexes
 * the store, so spaces with the same fields share one entry. Each entry holds a credential list
 * and an optional default. Within an entry, the user name identifies a credential, so storing
 * another credential for the same user replaces it.
 */
#include "platform/network/NSURLCredential.h"

#include <algorithm>

std::shared_ptr<NSURLCredential> NSURLCredential::credentialWithUser(std::string user, std::string password,
                                                                     NSURLCredentialPersistence persistence) {
    auto c = std::make_shared<NSURLCredential>();
    c->user_ = std::move(user);
    c->password_ = std::move(password);
    c->persistence_ = persistence;
    return c;
}

// The description leaves the password out.
std::string NSURLCredential::description() const { return "<NSURLCredential user=" + user_ + ">"; }

std::shared_ptr<NSURLProtectionSpace> NSURLProtectionSpace::withHost(std::string host, int port, std::string protocol,
                                                                     std::optional<std::string> realm,
                                                                     std::string authenticationMethod) {
    auto s = std::make_shared<NSURLProtectionSpace>();
    s->host = std::move(host);
    s->port = port;
    s->protocol = std::move(protocol);
    s->realm = std::move(realm);
    s->authenticationMethod = std::move(authenticationMethod);
    return s;
}

std::shared_ptr<NSURLProtectionSpace> NSURLProtectionSpace::withProxyHost(std::string host, int port,
                                                                          std::string proxyType,
                                                                          std::optional<std::string> realm,
                                                                          std::string authenticationMethod) {
    // A proxy space passes an empty protocol; its proxyType takes the protocol's place in key().
    auto s = withHost(std::move(host), port, "", std::move(realm), std::move(authenticationMethod));
    s->proxyType = std::move(proxyType);
    s->isProxy = true;
    return s;
}

// Host "example.com", port 443, protocol "https", realm "R" and method "Basic" give
// "server|https|example.com|443|r:R|Basic". The "r:" prefix, against "-", keeps a missing realm
// apart from an empty one.
std::string NSURLProtectionSpace::key() const {
    return (isProxy ? "proxy|" + proxyType : "server|" + protocol) + "|" + host + "|" + std::to_string(port) + "|" +
           (realm ? "r:" + *realm : "-") + "|" + authenticationMethod;
}

std::shared_ptr<NSURLCredentialStorage> NSURLCredentialStorage::sharedCredentialStorage() {
    // Never destroyed: the HTTP library's thread may still read it while the process exits.
    static auto* storage = new std::shared_ptr<NSURLCredentialStorage>(std::make_shared<NSURLCredentialStorage>());
    return *storage;
}

std::shared_ptr<NSURLCredential> NSURLCredentialStorage::defaultCredentialForProtectionSpace(
    const NSURLProtectionSpace& space) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = spaces_.find(space.key());
    // A space with no stored entry gives nullptr.
    return it == spaces_.end() ? nullptr : it->second.defaultCredential;
}

void NSURLCredentialStorage::setCredential(const std::shared_ptr<NSURLCredential>& credential,
                                           const NSURLProtectionSpace& space) {
    // A credential with None persistence is not stored.
    if (!credential || credential->persistence() == NSURLCredentialPersistence::None) return;
    std::lock_guard<std::mutex> lock(mu_);
    // operator[] creates the entry when the space is new.
    auto& e = spaces_[space.key()];
    auto& list = e.credentials;
    list.erase(std::remove_if(list.begin(), list.end(), [&](auto& c) { return c->user() == credential->user(); }),
               list.end());
    list.push_back(credential);
}

void NSURLCredentialStorage::setDefaultCredential(const std::shared_ptr<NSURLCredential>& credential,
                                                  const NSURLProtectionSpace& space) {
    if (!credential) return;
    // setCredential takes the lock itself, so it must run before this method locks; std::mutex
    // cannot be locked twice by one thread. A credential with None persistence still becomes the
    // default even though setCredential skips it.
    setCredential(credential, space);
    std::lock_guard<std::mutex> lock(mu_);
    spaces_[space.key()].defaultCredential = credential;
}

std::vector<std::shared_ptr<NSURLCredential>> NSURLCredentialStorage::credentialsForProtectionSpace(
    const NSURLProtectionSpace& space) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = spaces_.find(space.key());
    // The list is returned by value, so the caller can use it after the lock is released.
    return it == spaces_.end() ? std::vector<std::shared_ptr<NSURLCredential>>{} : it->second.credentials;
}

void NSURLCredentialStorage::removeCredential(const std::shared_ptr<NSURLCredential>& credential,
                                              const NSURLProtectionSpace& space) {
    if (!credential) return;
    std::lock_guard<std::mutex> lock(mu_);
    auto it = spaces_.find(space.key());
    if (it == spaces_.end()) return;
    auto& list = it->second.credentials;
    list.erase(std::remove_if(list.begin(), list.end(), [&](auto& c) { return c->user() == credential->user(); }),
               list.end());
    // Removal matches by user only, and it also drops the default when the default has the same
    // user.
    if (it->second.defaultCredential && it->second.defaultCredential->user() == credential->user())
        it->second.defaultCredential.reset();
    // An entry left with no credentials and no default is erased, so unused spaces do not stay in
    // the map.
    if (list.empty() && !it->second.defaultCredential) spaces_.erase(it);
}

void NSURLCredentialStorage::removeAll() {
    std::lock_guard<std::mutex> lock(mu_);
    spaces_.clear();
}
