#pragma once
// The Linli client's toolbox: URL parameters, signatures, the two encodings, dates, digests,
// and the hosts and fixed identifiers of the open platform.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class UIImage;

class LOUtility {
public:
    // "a=1&b=2" -> {"a": "1", "b": "2"}: only pieces with exactly one "=" count, values lose
    // their percent escapes, a later name replaces an earlier one.
    static ValueDictionary parseURLParams(const std::string& query);
    // The address, "?" and the pairs in the strict encoding; the address alone without a dictionary.
    static std::string generateURL(const std::string& baseURL, const ValueDictionary* params);
    // The text after the first "name=" up to the next "&", unescaped; nullopt when absent.
    static std::optional<std::string> getValueStringFromUrl(const std::string& url, const std::string& name);
    // Lower-case hexadecimal MD5 of the UTF-8 bytes.
    static std::string md5HexDigest(const std::string& text);
    // Seconds since 1970, rounded, as decimal digits.
    static std::string generateCallId();
    // The request signature: text values sorted by name without regard to case, "name=value"
    // pairs run together, the secret appended, then MD5.
    static std::string generateSig(const ValueDictionary& params, const std::string& secretKey);
    // The form encoding: only letters, digits and -_.!~*'()$ stay as they are.
    static std::string encodeString(const std::string& text);
    // The strict encoding: only letters, digits and -_.~ stay as they are.
    static std::string strictEncode(const std::string& text);
    // nullopt for nothing; the far future for 0; otherwise now plus that many seconds.
    static std::optional<double> getDateFromString(const Value& value);
    static constexpr double kDistantFuture = 64092211200.0;   // 4001-01-01
    // A copy of the image with the platform company's web domain drawn over its foot.
    static std::shared_ptr<UIImage> getImageWithWatermark(const std::shared_ptr<UIImage>& image);

    // The text with the values of tokens, session keys and secrets, signatures and payment
    // digests replaced by "******", in query, form and JSON forms alike (for the log).
    static std::string maskSecrets(const std::string& text);

    // The second "-"-separated field of an access token (the user's id); nullopt when none.
    static std::optional<std::string> userIdFromToken(const std::optional<std::string>& token);
};

// Where the open platform lives (settings "linliGraph", "linliGraphSecure", "linliWidget",
// "linliRest", "linliPay") and the client's built-in identifiers (bundle settings "LinliAppKey",
// "LinliAppId", "LinliDialogKey").
struct LinliHosts {
    static std::string graph();        // http
    static std::string graphSecure();  // https
    static std::string widget();
    static std::string rest();
    static std::string pay();
    static std::string authorizeURL() { return graph() + "/oauth/authorize"; }
    static std::string callbackURL() { return widget() + "/callback.html"; }
    static std::string restURL() { return rest() + "/restserver.do"; }
    static std::string appKey();
    static std::string appId();
    static std::string dialogKey();
};
