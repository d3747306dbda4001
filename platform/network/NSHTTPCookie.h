#pragma once
// HTTP cookies and the shared cookie storage.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"

// Property keys of a cookie.
inline const std::string& NSHTTPCookieName = *new std::string("Name");
inline const std::string& NSHTTPCookieValue = *new std::string("Value");
inline const std::string& NSHTTPCookieDomain = *new std::string("Domain");
inline const std::string& NSHTTPCookiePath = *new std::string("Path");
inline const std::string& NSHTTPCookieExpires = *new std::string("Expires");
inline const std::string& NSHTTPCookieMaximumAge = *new std::string("Max-Age");
inline const std::string& NSHTTPCookieSecure = *new std::string("Secure");
inline const std::string& NSHTTPCookieOriginURL = *new std::string("OriginURL");
inline const std::string& NSHTTPCookieVersion = *new std::string("Version");

class NSHTTPCookie : public NSObject {
public:
    // From properties (Name, Value, Domain or OriginURL, Path, Expires/Max-Age, Secure); nullptr
    // when a required one is missing.
    static std::shared_ptr<NSHTTPCookie> cookieWithProperties(const ValueDictionary& properties);
    // The cookies of the Set-Cookie lines of a response from `url`. Lines with a Domain that does not
    // domain-match the URL's host (or names a bare public suffix such as "com") are refused.
    static std::vector<std::shared_ptr<NSHTTPCookie>> cookiesWithSetCookieLines(const std::vector<std::string>& lines,
                                                                                const NSURL& url);
    // From a header dictionary ("Set-Cookie" joined with ", " as the dictionary holds it).
    static std::vector<std::shared_ptr<NSHTTPCookie>> cookiesWithResponseHeaderFields(const ValueDictionary& headers,
                                                                                     const NSURL& url);
    // {"Cookie": "a=1; b=2"}, or empty for no cookies.
    static ValueDictionary requestHeaderFieldsWithCookies(const std::vector<std::shared_ptr<NSHTTPCookie>>& cookies);

    const std::string& name() const { return name_; }
    const std::string& value() const { return value_; }
    const std::string& domain() const { return domain_; }     // ".example.com" when it covers sub-domains
    const std::string& path() const { return path_; }
    std::optional<double> expiresDate() const { return expires_; }
    bool isSecure() const { return secure_; }
    bool isHTTPOnly() const { return httpOnly_; }
    bool isSessionOnly() const { return !expires_.has_value(); }
    ValueDictionary properties() const;
    std::string description() const override;

    // Whether the cookie goes with a request for `url` (domain, path, Secure only over https).
    bool matchesURL(const NSURL& url) const;
    bool isExpired(double now) const;

    std::string name_, value_, domain_, path_ = "/";
    std::optional<double> expires_;
    bool secure_ = false, httpOnly_ = false;
};

class NSHTTPCookieStorage : public NSObject {
public:
    static std::shared_ptr<NSHTTPCookieStorage> sharedHTTPCookieStorage();

    std::vector<std::shared_ptr<NSHTTPCookie>> cookies() const;
    // Cookies for a request to `url`, longest path first; expired ones are dropped.
    std::vector<std::shared_ptr<NSHTTPCookie>> cookiesForURL(const NSURL& url) const;
    // Replaces a cookie of the same name, domain and path; an expired cookie deletes it.
    void setCookie(const std::shared_ptr<NSHTTPCookie>& cookie);
    void setCookies(const std::vector<std::shared_ptr<NSHTTPCookie>>& cookies, const NSURL& url,
                    const std::shared_ptr<NSURL>& mainDocumentURL);
    // Deletes the stored cookie with that name, domain and path.
    void deleteCookie(const std::shared_ptr<NSHTTPCookie>& cookie);
    void deleteAllCookies();

private:
    mutable std::mutex mu_;
    std::vector<std::shared_ptr<NSHTTPCookie>> cookies_;
};
