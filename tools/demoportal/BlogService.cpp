// The microblog's account endpoint of the blog host: login, check codes, registration,
// password change and posts. Passwords are kept as salted PBKDF2 hashes; the account replies
// echo the password the caller sent, never the stored hash.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/graphics/CGImage.h"
#include "tools/demoportal/Content.h"

namespace demoportal {

namespace {

// The PBKDF2 round count written into each new hash. passwordMatches reads the count back from the
// stored text, so a change here affects only hashes made afterwards.
constexpr int kRounds = 1000;

// Writes lower-case hex, two characters per byte. The bytes {0x0a, 0xff} give "0aff", and n bytes
// give 2n characters.
std::string hex(const unsigned char* bytes, std::size_t n) {
    std::string out;
    char buf[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
        out += buf;
    }
    return out;
}

// PBKDF2-HMAC-SHA256 into a 32-byte key, returned as 64 hex characters. The salt is used as its
// hex text, not as the decoded bytes, so hashing and checking must both pass the same text.
std::string derive(const std::string& password, const std::string& salt, int rounds) {
    unsigned char key[32];
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), rounds,
                      EVP_sha256(), sizeof key, key);
    return hex(key, sizeof key);
}

// "pbkdf2-sha256$ROUNDS$SALT$HEX"
std::string hashPassword(const std::string& password) {
    // The salt is 8 random bytes written as 16 hex characters. The result splits on "$" into four
    // fields (scheme, 1000, 16 hex, 64 hex), which is the layout passwordMatches takes apart.
    unsigned char saltBytes[8];
    RAND_bytes(saltBytes, sizeof saltBytes);
    std::string salt = hex(saltBytes, sizeof saltBytes);
    return "pbkdf2-sha256$" + std::to_string(kRounds) + "$" + salt + "$" + derive(password, salt, kRounds);
}


}  // namespace

// Forwards unchanged to passwordMatches, under the name other files use.
bool accountPasswordMatches(const std::string& stored, const std::string& password) { return passwordMatches(stored, password); }

namespace {

// What login, registration and a password change answer: the account, with the password the
// caller sent echoed back (the stored hash never leaves the portal).
Value publicAccount(const Value& account, const std::string& sentPassword) {
    // Builds a new dictionary with these five keys only. Every other field of the stored account,
    // the stored hash among them, is left out.
    return Value::dictionary({{"uid", account["uid"]},
                              {"username", account["username"]},
                              {"nickname", account["nickname"]},
                              {"mobile", account["mobile"]},
                              {"password", sentPassword}});
}

bool isPhone(const std::string& s) {
    // Takes exactly 11 ASCII digits starting with '1'. "12345678901" passes. "2345678901" fails on
    // its size, and "22345678901" fails on its first digit.
    return s.size() == 11 && s[0] == '1' && s.find_first_not_of("0123456789") == std::string::npos;
}

bool goodLength(const std::string& password) {
    // Length in characters (UTF-8 lead bytes).
    std::size_t n = std::count_if(password.begin(), password.end(), [](char ch) { return (ch & 0xC0) != 0x80; });
    // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so a three-byte CJK
    // character counts once. For example, "abc" plus three such characters counts 6 and passes.
    return n >= 6 && n <= 16;
}

// Strict standard Base64 ("=" padding, no line breaks); nullopt when the text is not that.
std::optional<std::string> decodeBase64(const std::string& text) {
    // The length must be a nonzero multiple of four. pad counts the trailing '=' characters, so
    // "QQ==" gives pad 2.
    if (text.empty() || text.size() % 4) return std::nullopt;
    std::size_t pad = text.size() - text.find_last_not_of('=') - 1;
    // Text made only of '=' gives a pad equal to its length, because the unsigned subtraction
    // wraps around. That is more than 2, so it is refused here.
    if (pad > 2) return std::nullopt;
    // Each character before the padding must be in the standard alphabet. An '=' in the middle
    // fails here, because pad counts only the tail.
    for (std::size_t i = 0; i < text.size() - pad; ++i) {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(ch) && ch != '+' && ch != '/') return std::nullopt;
    }
    // Every four characters decode to at most three bytes, which is the most EVP_DecodeBlock
    // writes.
    std::string out(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes of a full group, so the pad is taken off.
    // "QQ==" decodes to 3 bytes and is resized to 1, giving "A".
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

}  // namespace

bool passwordMatches(const std::string& stored, const std::string& password) {
    // The stored text is split at every '$'. Unless there are exactly four fields with the scheme
    // name first, the result is false without deriving anything.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = stored.find('$', start)) != std::string::npos; start = at + 1)
        parts.push_back(stored.substr(start, at - start));
    parts.push_back(stored.substr(start));
    if (parts.size() != 4 || parts[0] != "pbkdf2-sha256") return false;
    // atoi gives 0 for text that is not a number, and the next check turns that into a mismatch.
    int rounds = std::atoi(parts[1].c_str());
    if (rounds < 1) return false;
    std::string derived = derive(password, parts[2], rounds);
    // The lengths are compared first, since CRYPTO_memcmp reads the same count from both. Its
    // comparison does not stop at the first differing byte.
    return derived.size() == parts[3].size() && CRYPTO_memcmp(derived.data(), parts[3].data(), derived.size()) == 0;
}

std::optional<std::string> base64Decode(const std::string& text) { return decodeBase64(text); }

std::string randomHex(int bytes) {
    // A negative count becomes zero bytes and so gives an empty string. 4 bytes give 8 hex
    // characters.
    std::vector<unsigned char> random(static_cast<std::size_t>(std::max(bytes, 0)));
    RAND_bytes(random.data(), static_cast<int>(random.size()));
    return hex(random.data(), random.size());
}

std::string base64Encode(const std::string& bytes) {
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock appends. For 4 bytes that is 2 groups, so 8 characters plus 1, and the
    // resize then drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

void registerBlogService(Services& services, Content& content) {
    Content* c = &content;
    // The account whose user name or mobile number is `name`; nullptr when none. Caller holds the lock.
    auto find = [](const std::string& name, ValueArray& accounts) -> Value* {
        // An empty name is refused first, so an account with an empty user name or mobile is never
        // matched.
        if (name.empty()) return nullptr;
        for (Value& a : accounts)
            if (a["username"].stringValue() == name || a["mobile"].stringValue() == name) return &a;
        return nullptr;
    };
    // Each method works on a copy of the "accounts" array taken under the content lock. A change
    // lasts only once the whole array is written back with set, as reg and updatePassword do.
    services.addMethods("blog", "/api/Service_for_Cms.php", {
        {"login", [c, find](const Request& r, std::string&) -> Value {
             std::lock_guard<std::mutex> guard(c->lock);
             ValueArray accounts = arrayOf(c->accounts["accounts"]);
             Value* a = find(textParam(r.params, "username"), accounts);
             if (!a || !passwordMatches((*a)["password"].stringValue(), textParam(r.params, "password")))
                 return Value("用户名或密码错误");
             return publicAccount(*a, textParam(r.params, "password"));
         }},
        {"sendPhoneCode", [c, find](const Request& r, std::string& note) -> Value {
             std::string phone = textParam(r.params, "phone");
             if (!isPhone(phone)) return Value("请填写正确的11位手机号");
             std::lock_guard<std::mutex> guard(c->lock);
             ValueArray accounts = arrayOf(c->accounts["accounts"]);
             if (find(phone, accounts)) return Value("该手机号帐号已经存在");
             // The code is the fixed "checkCode" value from accounts.json. A second request for
             // the same phone overwrites the first entry, and note carries the code into the
             // request record.
             std::string code = c->accounts["checkCode"].stringValue();
             c->codesSent[phone] = code;
             note = "check code " + code + " sent to " + phone;
             return Value("验证码已发送");
         }},
        {"reg", [c, find](const Request& r, std::string& note) -> Value {
             // The "username" parameter is the phone number. The checks run in order (format,
             // taken, code, repeat, length), and the first one that fails decides the text.
             std::string phone = textParam(r.params, "username");
             std::string password = textParam(r.params, "password");
             std::lock_guard<std::mutex> guard(c->lock);
             ValueArray accounts = arrayOf(c->accounts["accounts"]);
             if (!isPhone(phone)) return Value("请填写正确的11位手机号");
             if (find(phone, accounts)) return Value("该手机号帐号已经存在");
             auto sent = c->codesSent.find(phone);
             // A missing entry and a different code both fail. The code stays stored after a
             // failure and is erased only once an account is made.
             if (sent == c->codesSent.end() || sent->second != textParam(r.params, "checkCode")) return Value("验证码错误");
             if (password != textParam(r.params, "repeatPassword")) return Value("两次密码不一致");
             if (!goodLength(password)) return Value("密码应在6-16位之间");
             ValueDictionary account;
             // The uid comes from the same counter as postBlog's ids.
             account.set("uid", std::to_string(c->nextId++));
             account.set("username", phone);
             // The nickname ends with the last four digits of the phone, which is substr(7) of its
             // 11 characters.
             account.set("nickname", "岚屿网友" + phone.substr(7));
             account.set("mobile", phone);
             account.set("password", hashPassword(password));
             Value made(std::move(account));
             accounts.push_back(made);
             c->accounts.set("accounts", Value(std::move(accounts)));
             // The iterator from the earlier find is still valid, because the lock is held and
             // nothing has changed codesSent since.
             c->codesSent.erase(sent);
             note = "account " + made["uid"].stringValue();
             return publicAccount(made, password);
         }},
        {"updatePassword", [c](const Request& r, std::string&) -> Value {
             std::string uid = textParam(r.params, "uid");
             std::string fresh = textParam(r.params, "newpassword");
             std::lock_guard<std::mutex> guard(c->lock);
             ValueArray accounts = arrayOf(c->accounts["accounts"]);
             auto a = std::find_if(accounts.begin(), accounts.end(), [&](const Value& v) {
                 // uid and username must both match the same account.
                 return v["uid"].stringValue() == uid && v["username"].stringValue() == textParam(r.params, "username");
             });
             if (uid.empty() || a == accounts.end()) return Value("用户不存在");
             if (!passwordMatches((*a)["password"].stringValue(), textParam(r.params, "oldpassword")))
                 return Value("原密码错误");
             if (fresh != textParam(r.params, "repeatPassword")) return Value("两次密码不一致");
             if (!goodLength(fresh)) return Value("密码应在6-16位之间");
             // a points into the local copy, so the new hash takes effect only when the array is
             // written back. The answer is built before accounts is moved away.
             a->set("password", hashPassword(fresh));
             Value answer = publicAccount(*a, fresh);
             c->accounts.set("accounts", Value(std::move(accounts)));
             return answer;
         }},
        {"postBlog", [c](const Request& r, std::string& note) -> Value {
             // A missing picture, text that is not Base64, and bytes that are not a decodable PNG
             // all end in the same refusal.
             auto png = decodeBase64(textParam(r.params, "picture"));
             auto image = png ? CGImageDecodePNG(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()) : nullptr;
             if (!image) {
                 note = "picture: no PNG";
                 // A text result would read as a post taken: a refused post is an error.
                 throw MethodError{"图片无效"};
             }
             std::lock_guard<std::mutex> guard(c->lock);
             std::string id = std::to_string(c->nextId++);
             note = "post " + id + ", picture " + std::to_string(image->width()) + "x" + std::to_string(image->height());
             // Nothing of the post is stored. The reply carries only the new id.
             return Value::dictionary({{"id", Value(id)}});
         }},
    });
}

}  // namespace demoportal
