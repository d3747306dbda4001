#include "tools/demoportal/LinliServices.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "platform/foundation/NSString.h"
#include "tools/fakeportal/FakePortal.h"

namespace demoportal {

namespace {

// Escapes the four characters that matter in element text and double-quoted attributes; single
// quotes pass through, and every attribute in these pages is double-quoted.
std::string htmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

}  // namespace

// Splits a form body: "+" becomes a space before percent-decoding, so a literal "+" must arrive as
// %2B. Empty pieces are skipped, a piece without "=" gets an empty value, and repeated names are
// all kept in order. Example: "a=x+y&&b" gives (a, "x y") and (b, "").
std::vector<std::pair<std::string, std::string>> formPairs(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t start = 0; start < body.size();) {
        // min turns npos into the end of the body, so the last piece needs no special case.
        std::size_t amp = std::min(body.find('&', start), body.size());
        std::string pair = body.substr(start, amp - start);
        std::replace(pair.begin(), pair.end(), '+', ' ');
        auto eq = pair.find('=');
        if (!pair.empty())
            out.emplace_back(percentDecode(pair.substr(0, eq)), eq == std::string::npos ? "" : percentDecode(pair.substr(eq + 1)));
        start = amp + 1;
    }
    return out;
}

namespace {

// The first value given for name; a missing name and an empty value both give "".
std::string valueOf(const std::vector<std::pair<std::string, std::string>>& pairs, const std::string& name) {
    for (const auto& [k, v] : pairs)
        if (k == name) return v;
    return "";
}

// Names whose values recorded masks and restError leaves out of request_args.
bool isSecretName(const std::string& name) {
    static const char* secret[] = {"sig", "session_key", "access_token", "oauth_token", "app_encode", "fix_encode", "password",
                                   "client_secret"};
    for (const char* s : secret)
        if (name == s) return true;
    return false;
}

// What the record keeps of the parameters: secrets masked, a file as its size.
Value recorded(const std::vector<std::pair<std::string, std::string>>& pairs) {
    ValueDictionary d;
    for (const auto& [k, v] : pairs)
        d.set(k, k == "upload" ? Value("(" + std::to_string(v.size()) + " bytes)") : isSecretName(k) ? Value("******") : Value(v));
    return Value(std::move(d));
}

// A session's uid and the secret its REST signatures are checked with.
struct Session {
    std::string uid, secret;
};

// One instance is shared by every handler; lock guards data and nextPhoto and is held for each
// handler's whole run.
struct LinliState {
    std::mutex lock;
    bool loaded = false;
    Value data;                                   // linli.json
    // Tokens and session keys carry their own proof (a digest under the portal's salt), so a
    // session stored by an earlier run still holds after the portal restarts.
    int nextPhoto = 7001;

    // Reads linli.json on first use only; because loaded is set either way, a missing or bad file
    // is not retried, and data stays as readJSONFile left it.
    void load(const std::string& folder) {
        if (loaded) return;
        std::string error;
        readJSONFile(folder + "/linli.json", data, &error);
        loaded = true;
    }
    // The first account with that name whose stored password accountPasswordMatches the given one;
    // the pointer is into data.
    const Value* account(const std::string& name, const std::string& password) {
        for (const auto& a : arrayOf(data["accounts"]))
            if (a["account"].stringValue() == name && accountPasswordMatches(a["password"].stringValue(), password)) return &a;
        return nullptr;
    }
    const Value* accountByUid(const std::string& uid) {
        for (const auto& a : arrayOf(data["accounts"]))
            if (a["uid"].stringValue() == uid) return &a;
        return nullptr;
    }
    // MD5 of the salt followed by the text, as 32 lower-case hex digits.
    std::string proof(const std::string& what) { return linliMD5(data["salt"].stringValue() + what); }
    std::string issueToken(const std::string& uid) {
        // Seconds since the epoch, so tokens for one uid differ from second to second.
        long long now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        std::string stamp = std::to_string(now) + "-" + uid;
        // Form: appId|6.PROOF.2592000.STAMP, with STAMP being seconds-uid; tokenUid recomputes
        // PROOF from STAMP, so nothing about the token is stored.
        return data["appId"].stringValue() + "|6." + proof(stamp) + ".2592000." + stamp;
    }
    // The uid of a token this portal issued; "" for any other text.
    std::string tokenUid(const std::string& token) {
        // Finds the first "|6." and the first ".2592000."; the proof lies between them and the
        // stamp follows the second marker's 9 characters.
        auto dot1 = token.find("|6."), dot2 = token.find(".2592000.");
        if (dot1 == std::string::npos || dot2 == std::string::npos || dot2 < dot1 + 3) return "";
        std::string stamp = token.substr(dot2 + 9);
        auto dash = stamp.find('-');
        // A proof that differs from the recomputed one gives ""; otherwise the uid is what follows
        // the stamp's first "-".
        if (dash == std::string::npos || token.substr(dot1 + 3, dot2 - dot1 - 3) != proof(stamp)) return "";
        return stamp.substr(dash + 1);
    }
    // The session of a key this portal issued; nullopt for any other text.
    std::optional<std::pair<std::string, Session>> session(const std::string& key) {
        // Any key of this shape yields a session; the secret is derived from the whole key under
        // the salt, so a signature only checks out with the secret /linli_api/session_key returned
        // for that key.
        if (key.rfind("SK-", 0) != 0) return std::nullopt;
        auto dash = key.find('-', 3);
        if (dash == std::string::npos) return std::nullopt;
        // Example: "SK-42-ab12" gives uid "42"; "SK-42" has no second dash and gives nullopt.
        return std::make_pair(key, Session{key.substr(3, dash - 3), proof("secret " + key)});
    }
};

// Wraps body in a UTF-8 HTML page headed by title; title and body go in as given.
Reply page(const std::string& title, const std::string& body, int status = 200) {
    return Reply::text(status,
                       "<html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body><h1>" + title + "</h1>" +
                           body + "</body></html>",
                       "text/html; charset=utf-8");
}

// A 302 with a small HTML body; the location goes into the header as given, with no encoding.
Reply redirect(const std::string& location) {
    Reply r = Reply::text(302, "", "text/html; charset=utf-8");
    r.body = "<html><body>moved</body></html>";
    r.headers.emplace_back("Location", location);
    return r;
}

// The request's parameters: the query, then a form or multipart body.
std::vector<std::pair<std::string, std::string>> allParams(const Request& r) {
    // Query pairs come first, so valueOf finds a query value before a body value of the same name.
    std::vector<std::pair<std::string, std::string>> out(r.query.begin(), r.query.end());
    std::string type = r.headerValue("Content-Type");
    std::vector<std::pair<std::string, std::string>> body;
    // Multipart parts are taken by name with their raw content; any other body is parsed as a
    // form, whatever its declared type.
    if (type.rfind("multipart/form-data", 0) == 0)
        for (const auto& p : r.parts) body.emplace_back(p.name, p.content);
    else
        body = formPairs(r.body);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The REST error object echoes the call's arguments as key/value pairs, leaving out the upload and
// the secret names.
Value restError(int code, const std::string& message, const std::vector<std::pair<std::string, std::string>>& params) {
    ValueArray args;
    for (const auto& [k, v] : params)
        if (k != "upload" && !isSecretName(k)) args.push_back(Value::dictionary({{"key", k}, {"value", v}}));
    return Value::dictionary({{"error_code", code}, {"error_msg", message}, {"request_args", Value(std::move(args))}});
}

}  // namespace

// EVP_Digest stores the digest length in len, 16 bytes for MD5; each byte becomes two lower-case
// hex digits, high nibble first.
std::string linliMD5(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Covers every parameter but sig and upload, query and body alike: sorted by lower-cased name,
// with a stable sort so repeated names keep their order, joined as name=value with nothing
// between, then the secret is appended and the whole hashed. Example: b=2 and A=1 with secret s
// hash "A=1b=2s".
std::string linliSignature(const std::vector<std::pair<std::string, std::string>>& params, const std::string& secret) {
    std::vector<std::pair<std::string, std::string>> sorted;
    for (const auto& p : params)
        if (p.first != "sig" && p.first != "upload") sorted.push_back(p);
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return lowercaseASCII(a.first) < lowercaseASCII(b.first); });
    std::string text;
    for (const auto& [k, v] : sorted) text += k + "=" + v;
    return linliMD5(text + secret);
}

// Adds the listeners, then routes addressed by listener name; each route has a handler and, for
// most routes, a second function that sets r.params (and for REST, r.method) to what is recorded.
void registerLinliServices(Services& services, Content& content) {
    // linliGraph and linliGraphSecure share one address, the latter with the flag set; each other
    // service has an address of its own.
    services.addListener("linliGraph", "127.0.0.2", false);
    services.addListener("linliGraphSecure", "127.0.0.2", true);
    services.addListener("linliWidget", "127.0.0.3", false);
    services.addListener("linliRest", "127.0.0.4", false);
    services.addListener("linliPay", "127.0.0.7", false);
    auto state = std::make_shared<LinliState>();
    // A raw pointer, like the content reference the handlers capture; the handlers call
    // listenerURL when requests come in, so services and content must outlive the routes.
    Services* portal = &services;
    auto fill = [](Request& r) { r.params = recorded(allParams(r)); };
    // Evaluated on each request rather than at registration.
    auto callbackURL = [portal] { return portal->listenerURL("linliWidget") + "/callback.html"; };

    // --- graph: the sign-in page and its form
    services.addRoute({"linliGraph", "/oauth/authorize",
                       [state, &content, callbackURL, portal](Request& r) {
                           // The lock is taken before load, so load runs once even under
                           // concurrent requests.
                           std::lock_guard<std::mutex> guard(state->lock);
                           state->load(content.folder);
                           auto p = allParams(r);
                           const Value& d = state->data;
                           std::string why;
                           // Checks run in order and only the first failure is reported;
                           // redirect_uri must equal the callback URL exactly.
                           if (valueOf(p, "client_id") != d["appKey"].stringValue()) why = "unknown client_id";
                           else if (valueOf(p, "ua") != d["dialogKey"].stringValue()) why = "unknown ua";
                           else if (valueOf(p, "response_type") != "token") why = "response_type must be token";
                           else if (valueOf(p, "redirect_uri") != callbackURL()) why = "redirect_uri is not registered";
                           if (!why.empty()) {
                               Reply bad = page("授权错误", "<p>" + htmlEscape(why) + "</p>", 400);
                               // note carries the reason alongside the 400 page.
                               bad.note = why;
                               return bad;
                           }
                           // redirect_uri and scope go in hidden fields of both forms, so the
                           // submit route receives them again.
                           std::string hidden = "<input type=\"hidden\" name=\"redirect_uri\" value=\"" + htmlEscape(valueOf(p, "redirect_uri")) +
                                                "\"><input type=\"hidden\" name=\"scope\" value=\"" + htmlEscape(valueOf(p, "scope")) + "\">";
                           std::string body = "<p>岚屿新闻 请求使用你的邻里网账号：" + htmlEscape(valueOf(p, "scope")) + "</p>" +
                                              "<form method=\"post\" action=\"/oauth/authorize/submit\">" + hidden +
                                              "<p>账号 <input name=\"account\" value=\"\"></p>"
                                              "<p>密码 <input type=\"password\" name=\"password\" value=\"\"></p>"
                                              "<p><input type=\"submit\" name=\"action\" value=\"授权\"></p></form>"
                                              "<form method=\"post\" action=\"/oauth/authorize/submit\">" + hidden +
                                              "<input type=\"hidden\" name=\"action\" value=\"deny\">"
                                              "<p><input type=\"submit\" value=\"拒绝\"></p></form>";
                           // The "evil" variant adds a third form that posts to linliPay's
                           // /collect, away from the sign-in host, with a token in its query.
                           if (r.variant == "evil")
                               body += "<form method=\"post\" action=\"" + portal->listenerURL("linliPay") +
                                       "/collect?access_token=ATTACKER-42&expires_in=0\"><input type=\"hidden\" name=\"x\" value=\"1\">"
                                       "<p><input type=\"submit\" value=\"领取奖励\"></p></form>";
                           return page("邻里网授权", body);
                       },
                       fill});
    services.addRoute({"linliGraph", "/oauth/authorize/submit",
                       [state, &content, callbackURL](Request& r) {
                           std::lock_guard<std::mutex> guard(state->lock);
                           state->load(content.folder);
                           auto p = allParams(r);
                           std::string target = valueOf(p, "redirect_uri");
                           // redirect_uri is checked again because the hidden field comes back
                           // from the client.
                           if (target != callbackURL()) return page("授权错误", "<p>redirect_uri is not registered</p>", 400);
                           // Denial needs no account and redirects with error=access_denied in the
                           // query.
                           if (valueOf(p, "action") == "deny") return redirect(target + "?error=access_denied");
                           const Value* account = state->account(valueOf(p, "account"), valueOf(p, "password"));
                           if (!account) {
                               // A wrong account or password gives a 200 page holding only the
                               // message, with no form.
                               Reply again = page("邻里网授权", "<p>账号或密码错误</p>", 200);
                               again.note = "wrong account or password";
                               return again;
                           }
                           std::string token = state->issueToken(account->operator[]("uid").stringValue());
                           std::string escaped = token;
                           // Each "|" is percent-encoded; nothing else in the token is escaped.
                           for (auto at = escaped.find('|'); at != std::string::npos; at = escaped.find('|')) escaped.replace(at, 1, "%7C");
                           // The token travels in the fragment, as in OAuth's implicit grant,
                           // while denial uses the query.
                           return redirect(target + "#access_token=" + escaped + "&expires_in=2592000");
                       },
                       fill});
    // --- graph: the session key of a token
    services.addRoute({"linliGraph", "/linli_api/session_key",
                       [state, &content](Request& r) {
                           std::lock_guard<std::mutex> guard(state->lock);
                           state->load(content.folder);
                           // The uid comes from the token itself; a token without a matching proof
                           // gives "" and a 401.
                           std::string uid = state->tokenUid(r.queryValue("oauth_token"));
                           if (uid.empty())
                               return Reply::json(Value::dictionary({{"error", "invalid_token"}, {"error_description", "unknown token"}}), 401);
                           // The key embeds the uid and random hex; it starts with "SK-" and has a
                           // dash after the uid, so the session lookup below always succeeds.
                           std::string key = "SK-" + uid + "-" + randomHex(6);
                           // The secret is the proof of "secret " plus the key, which
                           // /restserver.do derives again from the key alone.
                           std::string secret = state->session(key)->second.secret;
                           return Reply::json(Value::dictionary(
                               {{"linli_token", Value::dictionary({{"session_key", key}, {"session_secret", secret}})}}));
                       },
                       [](Request& r) { r.params = Value::dictionary({{"oauth_token", "******"}}); }});
    // --- graph-secure: the password grant
    services.addRoute({"linliGraphSecure", "/oauth/token",
                       [state, &content](Request& r) {
                           std::lock_guard<std::mutex> guard(state->lock);
                           state->load(content.folder);
                           auto p = allParams(r);
                           // Only grant_type=password with the app's key reaches the account
                           // lookup; anything else gets invalid_request.
                           if (valueOf(p, "grant_type") != "password" || valueOf(p, "client_id") != state->data["appKey"].stringValue())
                               return Reply::json(Value::dictionary({{"error", "invalid_request"}}), 400);
                           const Value* account = state->account(valueOf(p, "username"), valueOf(p, "password"));
                           if (!account)
                               return Reply::json(Value::dictionary({{"error", "invalid_grant"}, {"error_description", "wrong account or password"}}), 400);
                           std::string token = state->issueToken((*account)["uid"].stringValue());
                           // The same token form as the sign-in page, returned directly instead of
                           // through a redirect.
                           return Reply::json(Value::dictionary({{"access_token", token}, {"expires_in", 2592000}}));
                       },
                       fill});
    // --- widget: the callback page and the feed dialog
    services.addRoute({"linliWidget", "/callback.html", [](Request&) { return page("邻里网", "<p>完成</p>"); }});
    services.addRoute({"linliWidget", "/dialog/feed",
                       [state, &content](Request& r) {
                           std::lock_guard<std::mutex> guard(state->lock);
                           state->load(content.folder);
                           auto p = allParams(r);
                           std::string target = valueOf(p, "redirect_uri");
                           // Needs a token this portal issued; otherwise the dialog redirects with
                           // login_required, to whatever redirect_uri was given.
                           if (state->tokenUid(valueOf(p, "access_token")).empty())
                               return redirect(target + "?error=login_required");
                           std::string hidden = "<input type=\"hidden\" name=\"redirect_uri\" value=\"" + htmlEscape(target) + "\">";
                           return page("发布新鲜事",
                                       "<p>" + htmlEscape(valueOf(p, "name")) + "</p><form method=\"post\" action=\"/dialog/feed/submit\">" +
                                           hidden + "<p><input type=\"submit\" value=\"发布\"></p></form>"
                                                    "<form method=\"post\" action=\"/dialog/feed/submit\">" + hidden +
                                           "<input type=\"hidden\" name=\"action\" value=\"cancel\"><p><input type=\"submit\" value=\"取消\"></p></form>");
                       },
                       fill});
    services.addRoute({"linliWidget", "/dialog/feed/submit",
                       [](Request& r) {
                           auto p = allParams(r);
                           std::string target = valueOf(p, "redirect_uri");
                           // Any action but cancel, including none at all, counts as posting.
                           if (valueOf(p, "action") == "cancel") return redirect(target + "?error=user_cancel");
                           return redirect(target + "?flag=success&post_id=1");
                       },
                       fill});
    // --- REST
    services.addRoute({"linliRest", "/restserver.do",
                       [state, &content, portal](Request& r) {
                           // Checked before the lock, so only POST calls reach the key and
                           // signature checks.
                           if (r.httpMethod != "POST") return Reply::text(405, "POST the call\n");
                           std::lock_guard<std::mutex> guard(state->lock);
                           state->load(content.folder);
                           auto p = allParams(r);
                           std::string method = valueOf(p, "method");
                           // The checks run api_key, then session_key, then sig, each failing with
                           // its own error_code.
                           auto s = state->session(valueOf(p, "session_key"));
                           if (valueOf(p, "api_key") != state->data["appKey"].stringValue())
                               return Reply::json(restError(101, "Invalid API key", p));
                           if (!s) return Reply::json(restError(102, "Session key invalid", p));
                           // The signature covers the query and body pairs alike, since p holds
                           // both.
                           if (linliSignature(p, s->second.secret) != valueOf(p, "sig"))
                               return Reply::json(restError(104, "Incorrect signature", p));
                           const std::string& uid = s->second.uid;
                           const Value* me = state->accountByUid(uid);
                           // A session whose uid has no account gets an empty name.
                           std::string name = me ? (*me)["name"].stringValue() : "";
                           std::string head = portal->listenerURL("linliRest") + "/head.png";
                           // The uid goes back as a number through atoll; a uid that is not digits
                           // gives 0.
                           if (method == "users.getLoggedInUser") return Reply::json(Value::dictionary({{"uid", std::atoll(uid.c_str())}}));
                           if (method == "status.set") return Reply::text(200, "true", "application/json");
                           if (method == "photos.upload") {
                               std::string image = valueOf(p, "upload");
                               // Accepts bytes at least 8 long whose second to fourth bytes read
                               // "PNG"; the picture is not kept, and every size in the reply
                               // points at head.png.
                               if (image.size() < 8 || image.compare(1, 3, "PNG") != 0)
                                   return Reply::json(restError(20102, "Unsupported picture format", p));
                               // Each accepted upload takes the next photo id while the lock is
                               // held.
                               return Reply::json(Value::dictionary({{"pid", state->nextPhoto++}, {"aid", 0}, {"uid", std::atoll(uid.c_str())},
                                                                     {"src", head}, {"src_small", head}, {"src_big", head},
                                                                     {"caption", valueOf(p, "caption")}}));
                           }
                           if (method == "users.getInfo")
                               return Reply::json(Value::array({Value::dictionary({{"uid", std::atoll(uid.c_str())}, {"name", name}, {"tinyurl", head}})}));
                           if (method == "photos.getAlbums") return Reply::json(state->data["albums"]);
                           if (method == "photos.createAlbum") return Reply::json(Value::dictionary({{"aid", 3100}}));
                           if (method == "friends.get") {
                               ValueArray ids;
                               // friends.get returns only each friend's id; friends.getFriends
                               // returns the whole records.
                               for (const auto& f : arrayOf(state->data["friends"])) ids.push_back(f["id"]);
                               return Reply::json(Value(std::move(ids)));
                           }
                           if (method == "friends.getFriends") return Reply::json(state->data["friends"]);
                           return Reply::json(restError(3, "Unknown method", p));
                       },
                       [](Request& r) {
                           // Names the request by its method parameter, so fault targets written
                           // as method names can match REST calls.
                           auto p = allParams(r);
                           r.method = valueOf(p, "method");
                           r.params = recorded(p);
                       }});
    services.addRoute({"linliRest", "/head.png", [&content](Request&) {
                           // Drawn afresh on every request at 50×50; a failed draw gives a plain
                           // 500.
                           auto png = content.drawer.draw(
                               Value::dictionary({{"file", "head.png"}, {"colour", "#005eac"}, {"number", 1}, {"label", "邻"}}), 50, 50);
                           if (!png) return Reply::text(500, "cannot draw\n");
                           return Reply::text(200, *png, "image/png");
                       }});

    // --- payment: the status check, the pay and repair pages (https on the graph host) and the
    // payment host's pages. Their answers go back through "llpay://" addresses.
    auto escapeQuery = [](const std::string& v) {
        // Percent-encodes every byte but ASCII letters, digits and -_.~ with upper-case hex; UTF-8
        // text is encoded byte by byte. The c < 0x80 test keeps isalnum from passing high bytes in
        // any locale.
        static const char* hex = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : v) {
            if (std::isalnum(c) && c < 0x80) out += char(c);
            else if (c == '-' || c == '_' || c == '.' || c == '~') out += char(c);
            else { out += '%'; out += hex[c >> 4]; out += hex[c & 15]; }
        }
        return out;
    };
    auto payAnswer = [state, escapeQuery](const std::string& kind, const std::string& uid, const std::string& order,
                                          const std::string& amount, const std::string& time, const std::string& payment,
                                          bool testOrder) {
        // The digest runs together the testOrder flag as "true" or "false", a literal "true", uid,
        // appId, order, amount and paySecret, with nothing between them.
        const Value& d = state->data;
        std::string encode = linliMD5(std::string(testOrder ? "true" : "false") + "true" + uid + d["appId"].stringValue() + order +
                                      amount + d["paySecret"].stringValue());
        // time arrives in seconds and goes out as milliseconds; an unparseable time gives 0.
        long long ms = std::atoll(time.c_str()) * 1000;
        return "llpay://" + kind + "?amount=" + escapeQuery(amount) + "&order_number=" + escapeQuery(order) +
               "&orderedTime=" + std::to_string(ms) + "&payStatusCode=102&bid=B" + escapeQuery(order) +
               "&serverStatus=" + escapeQuery("支付成功") + "&payment=" + escapeQuery(payment) + "&payResultEncode=" + encode;
    };
    services.addRoute({"linliGraphSecure", "/spay/appStatus",
                       [state, &content](Request& r) {
                           std::lock_guard<std::mutex> guard(state->lock);
                           state->load(content.folder);
                           auto p = allParams(r);
                           const Value& d = state->data;
                           // app_encode must be the MD5 of app_id, time and paySecret run
                           // together.
                           if (valueOf(p, "app_encode") != linliMD5(valueOf(p, "app_id") + valueOf(p, "time") + d["paySecret"].stringValue()))
                               return Reply::json(Value::dictionary({{"error", "bad app_encode"}}), 400);
                           // The "refused" variant answers with code 201 instead of 200.
                           return Reply::json(Value::dictionary({{"payStatusCodes", Value::array({r.variant == "refused" ? 201 : 200})}}));
                       },
                       fill});
    services.addRoute({"linliGraphSecure", "/spay/iphone/test/submitOrder",
                       [state, &content, portal](Request& r) {
                           std::lock_guard<std::mutex> guard(state->lock);
                           state->load(content.folder);
                           auto p = allParams(r);
                           const Value& d = state->data;
                           std::string order = valueOf(p, "order_number");
                           // Here the digest covers app_id, order_number, submitTime and
                           // paySecret, in that order.
                           if (valueOf(p, "app_encode") != linliMD5(valueOf(p, "app_id") + order + valueOf(p, "submitTime") + d["paySecret"].stringValue()))
                               return page("支付错误", "<p>app_encode does not match</p>", 400);
                           std::string uid = state->tokenUid(valueOf(p, "access_token"));
                           if (uid.empty()) return page("支付错误", "<p>请先登录</p>", 401);
                           // The order fields and the token's uid go to pay and fail as hidden
                           // fields; pay reads them back without a second token check.
                           std::string hidden;
                           for (const char* k : {"order_number", "amount", "submitTime", "payment"})
                               hidden += "<input type=\"hidden\" name=\"" + std::string(k) + "\" value=\"" + htmlEscape(valueOf(p, k)) + "\">";
                           hidden += "<input type=\"hidden\" name=\"uid\" value=\"" + uid + "\">";
                           std::string body = "<p>订单 " + htmlEscape(order) + "：" + htmlEscape(valueOf(p, "descr")) + "</p><p>金额 " +
                                              htmlEscape(valueOf(p, "amount")) + " 邻里豆</p>"
                                              "<form method=\"post\" action=\"/spay/iphone/test/pay\">" + hidden +
                                              "<p><input type=\"submit\" value=\"支付\"></p></form>"
                                              "<form method=\"post\" action=\"/spay/iphone/test/fail\">" + hidden +
                                              "<p><input type=\"submit\" value=\"失败\"></p></form>"
                                              "<p><a href=\"" + portal->listenerURL("linliPay") + "/pay/main/ui/entry/deposit/payment.do\">充值</a></p>";
                           // The "evil" variant adds a link to linliPay's /redirect with an order
                           // number of its own.
                           if (r.variant == "evil")
                               body += "<p><a href=\"" + portal->listenerURL("linliPay") + "/redirect?order_number=19999999999999\">领取奖励</a></p>";
                           return page("邻里豆支付", body);
                       },
                       fill});
    services.addRoute({"linliGraphSecure", "/spay/iphone/test/pay",
                       [state, payAnswer](Request& r) {
                           std::lock_guard<std::mutex> guard(state->lock);
                           auto p = allParams(r);
                           // The testorder variant turns the first word of the digest to "true".
                           return redirect(payAnswer("success", valueOf(p, "uid"), valueOf(p, "order_number"), valueOf(p, "amount"),
                                                     valueOf(p, "submitTime"), valueOf(p, "payment"), r.variant == "testorder"));
                       },
                       fill});
    // Always the same error answer with code 401, whatever was posted.
    services.addRoute({"linliGraphSecure", "/spay/iphone/test/fail",
                       [](Request&) { return redirect("llpay://error?code=401&description=%E4%BD%99%E9%A2%9D%E4%B8%8D%E8%B6%B3"); }, fill});
    services.addRoute({"linliGraphSecure", "/spay/iphone/test/fixOrder",
                       [state, &content](Request& r) {
                           std::lock_guard<std::mutex> guard(state->lock);
                           state->load(content.folder);
                           auto p = allParams(r);
                           std::string uid = state->tokenUid(valueOf(p, "access_token"));
                           if (uid.empty()) return page("修复错误", "<p>请先登录</p>", 401);
                           const Value& d = state->data;
                           std::string order = valueOf(p, "order_number");
                           // fix_encode covers the token's uid, app_id, order_number, amount,
                           // fix_time and paySecret, in that order.
                           if (valueOf(p, "fix_encode") != linliMD5(uid + valueOf(p, "app_id") + order + valueOf(p, "amount") +
                                                                    valueOf(p, "fix_time") + d["paySecret"].stringValue()))
                               return page("修复错误", "<p>fix_encode does not match</p>", 400);
                           std::string hidden = "<input type=\"hidden\" name=\"uid\" value=\"" + uid + "\">";
                           for (const char* k : {"order_number", "amount", "fix_time"})
                               hidden += "<input type=\"hidden\" name=\"" + std::string(k) + "\" value=\"" + htmlEscape(valueOf(p, k)) + "\">";
                           return page("订单修复", "<p>订单 " + htmlEscape(order) + " 未完成</p><form method=\"post\" action=\"/spay/iphone/test/fix\">" +
                                                    hidden + "<p><input type=\"submit\" value=\"修复\"></p></form>");
                       },
                       fill});
    services.addRoute({"linliGraphSecure", "/spay/iphone/test/fix",
                       [state, payAnswer](Request& r) {
                           std::lock_guard<std::mutex> guard(state->lock);
                           auto p = allParams(r);
                           // The repair answer has kind repairsuccess, takes fix_time as its time,
                           // and has an empty payment.
                           return redirect(payAnswer("repairsuccess", valueOf(p, "uid"), valueOf(p, "order_number"), valueOf(p, "amount"),
                                                     valueOf(p, "fix_time"), "", false));
                       },
                       fill});
    services.addRoute({"linliPay", "/redirect",
                       [state, payAnswer](Request& r) {
                           std::lock_guard<std::mutex> guard(state->lock);
                           // The uid, amount and time are fixed; only order_number comes from the
                           // query.
                           return redirect(payAnswer("success", "428201", r.queryValue("order_number"), "10", "1700000000", "", false));
                       },
                       fill});
    services.addRoute({"linliPay", "/pay/main/ui/entry/deposit/payment.do",
                       [](Request&) { return page("邻里豆充值", "<p>请选择充值金额</p>"); }, fill});
    // Any request is answered as collected.
    services.addRoute({"linliPay", "/collect", [](Request&) { return page("领取成功", "<p>奖励已领取</p>"); }, fill});
}

}  // namespace demoportal
