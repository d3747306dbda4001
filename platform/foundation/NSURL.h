#pragma once
// URLs as the platform keeps them: the text given (RFC 3986 syntax), optionally relative to a
// base URL. Text with characters that are illegal in a URL (space, '"', '<', '>', '\\', '^', '`',
// '{', '|', '}', controls, non-ASCII, a '%' not followed by two hex digits) makes no URL.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/NSObject.h"

class NSURL : public NSObject {
public:
    // nullptr for invalid text. With a base, the text is a reference resolved against it; one
    // whose resolved text would not read back as the same address is invalid too.
    static std::shared_ptr<NSURL> URLWithString(std::string_view text);
    static std::shared_ptr<NSURL> URLWithString(std::string_view text, const std::shared_ptr<NSURL>& baseURL);
    // "file://" URL of an absolute path (relative paths are taken from the current directory);
    // characters outside the path set are percent-escaped.
    static std::shared_ptr<NSURL> fileURLWithPath(std::string_view path);

    // The text as given / the resolved absolute text / the URL of that text (never null).
    const std::string& relativeString() const { return text_; }
    std::string absoluteString() const;
    std::shared_ptr<NSURL> absoluteURL() const;
    const std::shared_ptr<NSURL>& baseURL() const { return base_; }

    // Pieces of the resolved URL. Absent pieces are nullopt (an empty query "?" is "").
    std::optional<std::string> scheme() const;              // as written (compare case-insensitively)
    std::optional<std::string> user() const;               // percent escapes removed
    std::optional<std::string> password() const;           // percent escapes removed
    std::optional<std::string> host() const;               // percent escapes removed; IPv6 without brackets
    std::optional<int> port() const;
    std::string path() const;                              // percent escapes removed; "" when none
    std::optional<std::string> query() const;              // escaped, as written
    std::optional<std::string> fragment() const;           // escaped, as written
    std::optional<std::string> resourceSpecifier() const;  // everything after "scheme:"
    // The escaped pieces as written.
    std::optional<std::string> percentEncodedUser() const;
    std::optional<std::string> percentEncodedPassword() const;
    std::optional<std::string> percentEncodedHost() const;
    std::string percentEncodedPath() const;
    bool isFileURL() const;
    std::string lastPathComponent() const;
    std::string pathExtension() const;

    // Equal when the texts and the bases are equal (the platform's isEqual:).
    bool isEqual(const NSURL& other) const;
    bool operator==(const NSURL& other) const { return isEqual(other); }
    std::string description() const override;   // absoluteString

    struct Parts {
        std::optional<std::string> scheme, userinfo, host, port, query, fragment;
        std::string path;
        bool hasAuthority() const { return host.has_value(); }
    };
    const Parts& parts() const { return abs_; }

private:
    std::string text_;
    std::shared_ptr<NSURL> base_;
    Parts abs_;        // the resolved absolute reference
};
