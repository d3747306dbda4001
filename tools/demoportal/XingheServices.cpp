// The Xinghe Weibo open interface, on an https listener of its own: the authorization page
// (a login form), the exchange of a one-use code for a token, and posting a status with or
// without a picture. Every request's record notes its form fields and multipart parts, and
// flags a token, code or secret that came in the address instead of the body.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "platform/foundation/NSString.h"
#include "tools/demoportal/Content.h"

namespace demoportal {

namespace {

// State shared by all the routes through one shared_ptr: the issued authorization codes and the
// last status id, both guarded by lock.
struct State {
    std::mutex lock;
    struct Code { std::string client, redirect, uid; };
    // Keyed by the code text; the token exchange erases an entry when it uses it.
    std::map<std::string, Code> codes;          // one use each
    // Status ids count up from here, so the first post gets 4100000001.
    long nextStatus = 4100000000;
};

// Escapes the four characters that would break element text or a double-quoted attribute; each
// character is mapped on its own, so an existing "&amp;" becomes "&amp;amp;".
std::string html(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Turns '+' into a space before percent-decoding, so "a+b%2B" becomes "a b+"; when decoding fails,
// the text with spaces is returned.
std::string decodeComponent(std::string s) {
    for (char& c : s)
        if (c == '+') c = ' ';
    return stringByReplacingPercentEscapesUsingEncoding(s, NSUTF8StringEncoding).value_or(s);
}

// The fields of a form body (a multipart body's fields are its parts).
std::multimap<std::string, std::string> formFields(const Request& r) {
    // Empty for an empty body or any multipart Content-Type. Otherwise each '&'-separated pair is
    // decoded, a pair without '=' gets an empty value, and repeated names are all kept.
    std::multimap<std::string, std::string> out;
    if (r.body.empty() || r.headerValue("Content-Type").rfind("multipart/", 0) == 0) return out;
    for (const auto& pair : componentsSeparatedByString(r.body, "&")) {
        auto eq = pair.find('=');
        out.emplace(decodeComponent(pair.substr(0, eq)), eq == std::string::npos ? "" : decodeComponent(pair.substr(eq + 1)));
    }
    return out;
}

// The record's note: the fields and parts the request carried, and a flag for a secret in the address.
std::string describe(const Request& r, const std::multimap<std::string, std::string>& fields) {
    // Lists the field names in sorted order, then each part, then every secret-named query
    // parameter. For a code exchange with the code in the address this gives "fields client_id
    // grant_type; SECRET IN QUERY: code".
    std::string note;
    if (!fields.empty()) {
        note += "fields";
        for (const auto& f : fields) note += " " + f.first;
    }
    for (const auto& p : r.parts)
        note += (note.empty() ? "" : "; ") + stringWithFormat("part %@ file=%@ type=%@ size=%lu", p.name, p.filename, p.contentType,
                                                             (unsigned long)p.content.size());
    for (const char* secret : {"access_token", "code", "client_secret"})
        if (r.query.count(secret)) note += std::string(note.empty() ? "" : "; ") + "SECRET IN QUERY: " + secret;
    return note;
}

std::string loginPage(const std::string& id, const std::string& redirect, const std::string& state, const Value& client,
                      const std::string& message) {
    // The cancel link sends the reader back to the redirect with an access_denied error, keeping
    // state; '?' or '&' is chosen by whether the redirect already has a query.
    std::string cancel = redirect + (redirect.find('?') == std::string::npos ? "?" : "&") +
                         "error=access_denied&error_code=21330&error_description=user%20denied" +
                         (state.empty() ? "" : "&state=" + queryComponentEscape(state));
    // Every inserted value goes through html. The form posts back to this same authorize path with
    // the client, redirect and state hidden, so the POST can check them again.
    return "<html><head><meta charset=\"utf-8\"><title>星河微博 登录授权</title></head><body>"
           "<h2>星河微博</h2><p>" + html(client["name"].stringValue()) + " 请求使用你的星河微博帐号</p>" +
           (message.empty() ? "" : "<p>" + html(message) + "</p>") +
           "<form method=\"POST\" action=\"/2/oauth2/authorize\">"
           "<input type=\"hidden\" name=\"client_id\" value=\"" + html(id) + "\">"
           "<input type=\"hidden\" name=\"redirect_uri\" value=\"" + html(redirect) + "\">"
           "<input type=\"hidden\" name=\"state\" value=\"" + html(state) + "\">"
           "<p>用户名 <input type=\"text\" name=\"userId\"></p>"
           "<p>密码 <input type=\"password\" name=\"passwd\"></p>"
           "<p><input type=\"submit\" value=\"登录\"></p></form>"
           "<p><a href=\"" + html(cancel) + "\">取消</a></p></body></html>";
}

// Tokens carry the reader's id and a keyed digest of it, so a token stays good when the portal
// starts again with the same data: "2.00<uid>_<hex digest>".
std::string tokenFor(const std::string& key, const std::string& uid) {
    // The digest is HMAC-SHA256 of uid under key, and only its first 16 bytes go into the token,
    // as 32 hex digits; uid "42" gives "2.0042_" followed by 32 hex digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(uid.data()), uid.size(),
         digest, &n);
    std::string out = "2.00" + uid + "_";
    char h[3];
    for (unsigned int i = 0; i < 16; ++i) {
        std::snprintf(h, sizeof h, "%02x", digest[i]);
        out += h;
    }
    return out;
}

// The reader a token stands for; "" for a token the portal did not make.
std::string uidOfToken(const std::string& key, const std::string& token) {
    auto underscore = token.find('_');
    // Since "2.00" holds no underscore, a token that passes both tests has its first underscore at
    // index 4 or later, so the substr below stays in range.
    if (!hasPrefix(token, "2.00") || underscore == std::string::npos) return "";
    // The uid is the text between "2.00" and the first underscore. The whole token is rebuilt from
    // it and compared in constant time, so any change to the uid or the digest yields "".
    std::string uid = token.substr(4, underscore - 4), expected = tokenFor(key, uid);
    if (expected.size() != token.size() || CRYPTO_memcmp(expected.data(), token.data(), token.size()) != 0) return "";
    return uid;
}

// A JSON body {"error": ..., "error_code": ...} with the given HTTP status.
Reply jsonError(int status, const char* error, long code) {
    return Reply::json(Value::dictionary({{"error", error}, {"error_code", Value(code)}}), status);
}

}  // namespace

void registerXingheServices(Services& services, Content& content) {
    services.addListener("xinghe", "127.0.0.7", true);
    // Captured by value in each route, so the codes outlive this call and are shared by the
    // authorize and token routes.
    auto state = std::make_shared<State>();
    // the data is read when the portal starts, after the routes are registered
    Content* data = &content;
    auto redirectFits = [data](const std::string& clientId, const std::string& redirect) {
        const Value& c = data->xinghe["clients"][clientId];
        return c.isDictionary() && hasSuffix(redirect.substr(0, redirect.find('?')), c["redirectPath"].stringValue());
    };

    // A GET shows the login page, and a POST from that page checks the reader and redirects with a
    // new code; both check the client and redirect first.
    services.addRoute({"xinghe", "/2/oauth2/authorize", [data, state, redirectFits](Request& r) {
        const Value& clients = data->xinghe["clients"];
        const Value& accounts = data->xinghe["accounts"];
        // the form's fields on a POST, the address's on a GET
        auto fields = r.httpMethod == "POST" ? formFields(r) : std::multimap<std::string, std::string>(r.query.begin(), r.query.end());
        auto value = [&fields](const char* k) {
            auto it = fields.find(k);
            return it == fields.end() ? std::string() : it->second;
        };
        std::string id = value("client_id"), redirect = value("redirect_uri");
        if (!redirectFits(id, redirect))
            return Reply::text(400, "<html><body><h2>星河微博</h2><p>应用不存在或回调地址不符 (error_code 21322)</p></body></html>",
                               "text/html; charset=utf-8");
        const Value& client = clients[id];
        // Only a GET must carry response_type=code; the POST from the login form does not carry
        // it.
        if (r.httpMethod != "POST") {
            if (value("response_type") != "code")
                return Reply::text(400, "<html><body><p>unsupported response_type</p></body></html>", "text/html; charset=utf-8");
            return Reply::text(200, loginPage(id, redirect, value("state"), client, ""), "text/html; charset=utf-8");
        }
        std::string user = value("userId"), password = value("passwd");
        const Value* account = nullptr;
        // The last account with a matching username is the one checked.
        if (auto list = accounts.asArray())
            for (const auto& a : *list)
                if (a["username"].stringValue() == user) account = &a;
        // A wrong name or password shows the page again with a message, still with status 200.
        if (!account || !passwordMatches((*account)["password"].stringValue(), password))
            return Reply::text(200, loginPage(id, redirect, value("state"), client, "用户名或密码错误"), "text/html; charset=utf-8");
        // 16 random bytes as 32 hex digits, stored with the client, redirect and reader it was
        // issued for.
        std::string code = randomHex(16);
        {
            std::lock_guard g(state->lock);
            state->codes[code] = {id, redirect, (*account)["uid"].stringValue()};
        }
        std::string s = value("state");
        Reply reply = Reply::text(302, "", "text/html; charset=utf-8");
        // Sends the reader back to the redirect with the code, plus the escaped state when there
        // is one.
        reply.headers.emplace_back("Location", redirect + (redirect.find('?') == std::string::npos ? "?" : "&") + "code=" + code +
                                                   (s.empty() ? "" : "&state=" + queryComponentEscape(s)));
        reply.note = "login " + user;
        return reply;
    }, {}});

    services.addRoute({"xinghe", "/2/oauth2/access_token", [data, state](Request& r) {
        const Value& clients = data->xinghe["clients"];
        long expiresIn = data->xinghe["expiresIn"].longLongValue();
        // Reads only the form body, and describe runs first so that every reply, refusals
        // included, carries the note.
        auto fields = formFields(r);
        std::string note = describe(r, fields);
        auto field = [&](const char* k) {
            auto it = fields.find(k);
            return it == fields.end() ? std::string() : it->second;
        };
        const Value& client = clients[field("client_id")];
        std::string secret = field("client_secret"), wanted = client["secret"].stringValue();
        // The length test comes before CRYPTO_memcmp, which compares equal lengths; an unknown
        // client never passes, even with an empty secret.
        bool secretOK = client.isDictionary() && secret.size() == wanted.size() &&
                        CRYPTO_memcmp(secret.data(), wanted.data(), secret.size()) == 0;
        if (!secretOK || field("grant_type") != "authorization_code") {
            Reply reply = jsonError(400, "invalid_client", 21323);
            reply.note = note;
            return reply;
        }
        State::Code code;
        {
            std::lock_guard g(state->lock);
            auto it = state->codes.find(field("code"));
            // The code must have been issued to this same client and redirect. It is erased inside
            // the same locked block, so a second exchange of it gets invalid_grant.
            if (it == state->codes.end() || it->second.client != field("client_id") || it->second.redirect != field("redirect_uri")) {
                Reply reply = jsonError(400, "invalid_grant", 21325);
                reply.note = note;
                return reply;
            }
            code = it->second;
            state->codes.erase(it);   // one use
        }
        std::string token = tokenFor(data->xinghe["tokenKey"].stringValue(), code.uid);
        Value answer;
        // Request::variant shapes the answer. "expires" adds isRealName, "three" has only three
        // keys, "empty" is an empty object, and "error21325" refuses even though the code is
        // already used up. Any other variant gives the usual four keys, with remind_in as text.
        if (r.variant == "expires") {
            answer = Value::dictionary({{"access_token", token}, {"expires_in", Value(expiresIn)}, {"uid", code.uid}, {"isRealName", "true"}});
        } else if (r.variant == "three") {
            answer = Value::dictionary({{"access_token", token}, {"expires_in", Value(expiresIn)}, {"uid", code.uid}});
        } else if (r.variant == "empty") {
            answer = Value(ValueDictionary{});
        } else if (r.variant == "error21325") {
            Reply reply = jsonError(400, "invalid_grant", 21325);
            reply.note = note;
            return reply;
        } else {
            answer = Value::dictionary({{"access_token", token}, {"remind_in", std::to_string(expiresIn)},
                                        {"expires_in", Value(expiresIn)}, {"uid", code.uid}});
        }
        Reply reply = Reply::json(answer);
        reply.note = note;
        return reply;
    }, {}});

    // The Xinghe application's own sign-in, which its single sign-on hands on to the application
    // that asked: a form with the client and the reader's name and password.
    services.addRoute({"xinghe", "/2/oauth2/sso_token", [data](Request& r) {
        auto fields = formFields(r);
        auto field = [&](const char* k) {
            auto it = fields.find(k);
            return it == fields.end() ? std::string() : it->second;
        };
        // One refusal serves an unknown client and a wrong name or password alike.
        Reply refused = jsonError(400, "invalid_request", 21323);
        refused.note = describe(r, fields);
        if (!data->xinghe["clients"][field("client_id")].isDictionary()) return refused;
        const Value* account = nullptr;
        if (auto list = data->xinghe["accounts"].asArray())
            for (const auto& a : *list)
                if (a["username"].stringValue() == field("username")) account = &a;
        if (!account || !passwordMatches((*account)["password"].stringValue(), field("password"))) return refused;
        std::string uid = (*account)["uid"].stringValue(), token = tokenFor(data->xinghe["tokenKey"].stringValue(), uid);
        // Unlike the code exchange, this token's expires_in is fixed at 3600 rather than read from
        // the data.
        Reply reply = Reply::json(Value::dictionary({{"access_token", token}, {"expires_in", Value(3600)}, {"uid", uid}}));
        reply.note = describe(r, fields);
        return reply;
    }, {}});

    // Both paths share one answer; only upload also requires a picture part.
    for (const char* path : {"/2/statuses/update.json", "/2/statuses/upload.json"}) {
        bool upload = std::string(path) == "/2/statuses/upload.json";
        services.addRoute({"xinghe", path, [data, state, upload](Request& r) {
            std::multimap<std::string, std::string> fields = formFields(r);
            // Multipart parts without a file name count as fields, so status and access_token may
            // come as form fields or as parts.
            for (const auto& p : r.parts)
                if (p.filename.empty()) fields.emplace(p.name, p.content);
            std::string note = describe(r, fields);
            auto finish = [&note](Reply reply) {
                reply.note = note;
                return reply;
            };
            // The checks run in order (method, token, the forced repeat variant, empty status,
            // then the picture for uploads) and the first failure answers.
            if (r.httpMethod != "POST") return finish(jsonError(405, "HTTP METHOD is not suported for this request!", 10021));
            auto field = [&](const char* k) {
                auto it = fields.find(k);
                // A field missing from the body is read from the query, so a token in the address
                // still works, while describe flags it.
                return it == fields.end() ? r.queryValue(k) : it->second;
            };
            std::string uid = uidOfToken(data->xinghe["tokenKey"].stringValue(), field("access_token"));
            if (uid.empty()) return finish(jsonError(401, "expired_token", 21327));
            if (r.variant == "error20019") return finish(jsonError(400, "repeated weibo text!", 20019));
            std::string status = field("status");
            if (status.empty()) return finish(jsonError(400, "content is null!", 20008));
            if (upload) {
                const Request::Part* pic = nullptr;
                for (const auto& p : r.parts)
                    if (p.name == "pic" && !p.filename.empty()) pic = &p;
                if (!pic || pic->content.empty()) return finish(jsonError(400, "upload file is empty!", 20007));
            }
            long id;
            {
                std::lock_guard g(state->lock);
                // Ids are taken under lock, so posts that arrive together still get distinct,
                // increasing ids.
                id = ++state->nextStatus;
            }
            // The reply echoes the status text and the reader, with a fixed created_at.
            return finish(Reply::json(Value::dictionary({{"id", Value(id)}, {"text", status}, {"created_at", "Sun Dec 13 10:00:00 +0800 2026"},
                                                         {"uid", uid}})));
        }, {}});
    }
}

}  // namespace demoportal
