// The platform's authentication objects and NTLM messages, against published vectors.
#include <gtest/gtest.h>

#include "platform/network/HTTPAuthentication.h"
#include "platform/network/NTLM.h"

namespace {

// Reads two hex digits at a time; a trailing odd digit is dropped.
Bytes fromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Takes the string's bytes as they are, with no conversion.
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The status line uses the reason X, headers follow in the given order with repeated names kept as
// separate lines, and Content-Length: 0 ends the message with an empty body, so appendBytes
// receives a whole response.
std::shared_ptr<HTTPMessage> response(int status, std::vector<std::pair<std::string, std::string>> headers) {
    auto m = HTTPMessage::createEmptyResponse();
    std::string head = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
    for (auto& [n, v] : headers) head += n + ": " + v + "\r\n";
    head += "Content-Length: 0\r\n\r\n";
    m->appendBytes(head);
    return m;
}

std::shared_ptr<HTTPMessage> request(const std::string& url, const std::string& method = "GET") {
    return HTTPMessage::createRequest(method, NSURL::URLWithString(url), kHTTPVersion1_1);
}

// The account domain key is set only when a domain is given; the NTLM test passes one.
ValueDictionary credentials(const std::string& user, const std::string& password, std::optional<std::string> domain = {}) {
    ValueDictionary d;
    d.set(kCFHTTPAuthenticationUsername, user);
    d.set(kCFHTTPAuthenticationPassword, password);
    if (domain) d.set(kCFHTTPAuthenticationAccountDomain, *domain);
    return d;
}

// Returns 0 when valid, otherwise the error's code, or 1 when isValid fails without giving a
// reason, so a missing reason still differs from 0.
long invalidCode(const HTTPAuthentication& auth) {
    std::shared_ptr<NSError> reason;
    if (auth.isValid(&reason)) return 0;
    return reason ? reason->code() : 1;
}

}  // namespace

TEST(NTLMTest, MD4MatchesRFC1320Vectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
        {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {"message digest", "d9130a8164549fe818874806e1c7014b"},
        {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "043f8582f241db351ce627e153e7f0e4"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "e33b4ddc9c38f2199c3e7b164fcc0536"},
    };
    // HTTPHexString must give lowercase digits to match the expected text.
    for (auto& [text, digest] : cases) EXPECT_EQ(HTTPHexString(ntlm::md4(bytes(text))), digest) << text;
}

// The published NTLMv2 example: user "User", domain "Domain", password "Password", server
// challenge 0123456789abcdef, client challenge aa..aa, time 0, AV pairs Domain and Server.
TEST(NTLMTest, V2ResponsesMatchPublishedVectors) {
    // The NTOWFv2 key from user, password and domain is the key the responses below are computed
    // from.
    Bytes ntowf = ntlm::ntowfv2("User", "Password", "Domain");
    EXPECT_EQ(HTTPHexString(ntowf), "0c868a403bfd7a93a3001ef22ef02e3f");

    ntlm::Challenge challenge;
    challenge.serverChallenge = fromHex("0123456789abcdef");
    challenge.targetInfo = ntlm::targetInfo("Domain", "Server");
    // A client challenge of eight 0xaa bytes and a zero time make the output fixed, so it can be
    // compared byte for byte.
    auto r = ntlm::responsesV2(ntowf, challenge, Bytes(8, 0xaa), Bytes(8, 0));
    // The LM response ends with the client challenge, seen as the trailing 0xaa bytes.
    EXPECT_EQ(HTTPHexString(r.lm), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
    EXPECT_EQ(HTTPHexString(r.ntProofStr), "68cd0ab851e51c96aabc927bebef6a1c");
    EXPECT_EQ(HTTPHexString(r.sessionBaseKey), "8de40ccadbc14a82f15cb0ad0de95ca3");
    // The blob after the proof: header, time, client challenge, AV pairs.
    EXPECT_EQ(HTTPHexString(Bytes(r.nt.begin() + 16, r.nt.begin() + 44)),
              "0101000000000000" "0000000000000000" "aaaaaaaaaaaaaaaa" "00000000");
}

TEST(NTLMTest, MessagesRoundTripAndRefuseDamage) {
    Bytes serverChallenge = fromHex("1122334455667788");
    // The challenge is built by the same library that parses it, so building and parsing are
    // checked against each other.
    Bytes type2 = ntlm::challengeMessage(serverChallenge, "CORP", ntlm::targetInfo("CORP", "SRV"));
    auto challenge = ntlm::parseChallenge(type2);
    ASSERT_TRUE(challenge);
    EXPECT_EQ(challenge->serverChallenge, serverChallenge);
    EXPECT_EQ(challenge->targetName, "CORP");

    // A client challenge of eight 1 bytes and time 0 keep the authenticate message fixed.
    Bytes type3 = ntlm::authenticateMessage(*challenge, "jo", "s3cret", "CORP", "", Bytes(8, 1), ntlm::fileTime(0));
    auto parsed = ntlm::parseAuthenticate(type3);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->user, "jo");
    EXPECT_EQ(parsed->domain, "CORP");
    // Verification must fail when either the password or the server challenge differs from the
    // ones the message was built with.
    EXPECT_TRUE(ntlm::verifyV2(*parsed, serverChallenge, "s3cret"));
    EXPECT_FALSE(ntlm::verifyV2(*parsed, serverChallenge, "wrong"));
    EXPECT_FALSE(ntlm::verifyV2(*parsed, fromHex("0000000000000000"), "s3cret"));

    // Buffers that point past the end, or a wrong signature, are not messages.
    Bytes cut(type2.begin(), type2.begin() + 40);
    // 40 bytes keep the start of the message but lose the data its buffers point to.
    EXPECT_FALSE(ntlm::parseChallenge(cut));
    Bytes wrongType = type2;
    // Byte 8 holds the message type, as the negotiate check below also reads it; 3 is not the
    // challenge type.
    wrongType[8] = 3;
    EXPECT_FALSE(ntlm::parseChallenge(wrongType));
    Bytes badOffset = type3;
    badOffset[16] = 0xff;   // the LM buffer's offset
    badOffset[17] = 0xff;
    // The offset becomes 0xffff, beyond the message's length.
    EXPECT_FALSE(ntlm::parseAuthenticate(badOffset));
}

TEST(HTTPAuthenticationTest, ParsesChallengeLists) {
    // The first header holds two challenges, and its quoted realm contains a comma and escaped
    // quotes, so splitting on commas alone would break it; three headers yield four challenges.
    auto list = parseAuthenticateHeaders({"Basic realm=\"a, \\\"b\\\"\", Digest realm=x, nonce=\"n\", qop=\"auth,auth-int\"",
                                          "NTLM", "NTLM TlRMTVNTUAACAAAA=="});
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].scheme, "Basic");
    EXPECT_EQ(list[0].parameter("realm"), "a, \"b\"");
    EXPECT_EQ(list[1].scheme, "Digest");
    EXPECT_EQ(list[1].parameter("realm"), "x");
    EXPECT_EQ(list[1].parameter("qop"), "auth,auth-int");
    EXPECT_EQ(list[2].scheme, "NTLM");
    // A bare NTLM carries no token, while the one followed by base64 keeps it whole, padding
    // included.
    EXPECT_FALSE(list[2].token);
    EXPECT_EQ(list[3].token, "TlRMTVNTUAACAAAA==");
}

TEST(HTTPAuthenticationTest, PicksTheStrongestSchemeItCanAnswer) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        int status;
        std::string method;
        long invalid;
        bool needsPassword;
    };
    // Basic beside Digest picks Digest; Digest with SHA-256 beside Basic picks Basic; a Digest
    // offering only auth-int is picked but reported unsupported; Basic and NTLM in one header
    // picks NTLM; Bearer needs no password; a 407 reads Proxy-Authenticate.
    const Case cases[] = {
        {{{"WWW-Authenticate", "Basic realm=\"r\""}, {"WWW-Authenticate", "Digest realm=\"r\", nonce=\"n\""}}, 401, "Digest", 0, true},
        {{{"WWW-Authenticate", "Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256"}, {"WWW-Authenticate", "Basic realm=\"r\""}}, 401, "Basic", 0, true},
        {{{"WWW-Authenticate", "Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\""}}, 401, "Digest",
         kCFStreamErrorHTTPAuthenticationTypeUnsupported, true},
        {{{"WWW-Authenticate", "Basic realm=\"r\", NTLM"}}, 401, "NTLM", 0, true},
        {{{"WWW-Authenticate", "Bearer realm=\"api\""}}, 401, "Bearer", 0, false},
        {{{"Proxy-Authenticate", "Basic realm=\"p\""}}, 407, "Basic", 0, true},
    };
    for (auto& c : cases) {
        auto auth = HTTPAuthentication::createFromResponse(*response(c.status, c.headers));
        ASSERT_TRUE(auth) << c.method;
        EXPECT_EQ(auth->method(), c.method);
        EXPECT_EQ(invalidCode(*auth), c.invalid) << c.method;
        EXPECT_EQ(auth->requiresUserNameAndPassword(), c.needsPassword) << c.method;
    }
    // No challenge header, or a challenge on a 200 response, yields no object.
    EXPECT_FALSE(HTTPAuthentication::createFromResponse(*response(401, {})));
    EXPECT_FALSE(HTTPAuthentication::createFromResponse(*response(200, {{"WWW-Authenticate", "Basic realm=\"r\""}})));
}

TEST(HTTPAuthenticationTest, BasicSendsUTF8AndARepeatedChallengeIsABadPassword) {
    auto challenge = response(401, {{"WWW-Authenticate", "Basic realm=\"Zone\""}});
    auto auth = HTTPAuthentication::createFromResponse(*challenge);
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth->realm(), "Zone");
    auto message = request("http://h/x");
    ASSERT_TRUE(auth->applyCredentials(*message, credentials("jö", "pä")));
    // The expected header is the base64 of the UTF-8 bytes of user, colon and password.
    EXPECT_EQ(message->headerFieldValue("Authorization"), "Basic asO2OnDDpA==");
    // The description must not reveal the password.
    EXPECT_EQ(auth->description().find("pä"), std::string::npos);
    // A user name holding a colon would be cut short by the server.
    EXPECT_FALSE(auth->applyCredentials(*message, credentials("a:b", "c")));

    // Feeding the same challenge back after credentials were sent marks the object invalid with
    // the bad-password code, after which it refuses to apply credentials.
    auth->updateWithResponse(*challenge);
    EXPECT_EQ(invalidCode(*auth), kCFStreamErrorHTTPAuthenticationBadPassword);
    EXPECT_FALSE(auth->applyCredentials(*message, credentials("jö", "pä")));

    // A proxy object answers with Proxy-Authorization.
    auto proxy = HTTPAuthentication::createFromResponse(*response(407, {{"Proxy-Authenticate", "Basic realm=\"P\""}}));
    auto viaProxy = request("http://h/x");
    ASSERT_TRUE(proxy->applyCredentials(*viaProxy, credentials("a", "b")));
    EXPECT_EQ(viaProxy->headerFieldValue("Proxy-Authorization"), "Basic YTpi");
    EXPECT_FALSE(viaProxy->headerFieldValue("Authorization"));
}

// The example exchange of the Digest RFC (2617).
TEST(HTTPAuthenticationTest, DigestAnswersCountNoncesAndTakeStaleOnesSilently) {
    auto challenge = response(401, {{"WWW-Authenticate",
                                     "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                                     "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""}});
    auto auth = HTTPAuthentication::createFromResponse(*challenge);
    ASSERT_TRUE(auth);
    // A fixed client nonce makes the response hash deterministic, so it can be compared with the
    // example value.
    auth->setClientNonceForTesting("0a4f113b", {});
    auto message = request("http://www.nowhere.org/dir/index.html");
    ASSERT_TRUE(auth->applyCredentials(*message, credentials("Mufasa", "Circle Of Life")));
    std::string header = message->headerFieldValue("Authorization").value_or("");
    auto answer = parseAuthenticateHeaders({header});
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].parameter("response"), "6629fae49393a05397450978507c4ef1");
    EXPECT_EQ(answer[0].parameter("nc"), "00000001");
    // The uri parameter is the request URL's path, without scheme or host.
    EXPECT_EQ(answer[0].parameter("uri"), "/dir/index.html");
    EXPECT_EQ(answer[0].parameter("opaque"), "5ccc069c403ebaf9f0171e9517f40e41");

    // A second answer on the same nonce counts up, from 00000001 to 00000002, written as eight hex
    // digits.
    ASSERT_TRUE(auth->applyCredentials(*message, credentials("Mufasa", "Circle Of Life")));
    answer = parseAuthenticateHeaders({message->headerFieldValue("Authorization").value_or("")});
    EXPECT_EQ(answer[0].parameter("nc"), "00000002");

    // stale=true: a new nonce, counted from 1 again, and still valid.
    auth->updateWithResponse(*response(401, {{"WWW-Authenticate", "Digest realm=\"testrealm@host.com\", qop=\"auth\", "
                                                                   "nonce=\"fresh\", stale=TRUE"}}));
    EXPECT_EQ(invalidCode(*auth), 0);
    ASSERT_TRUE(auth->applyCredentials(*message, credentials("Mufasa", "Circle Of Life")));
    answer = parseAuthenticateHeaders({message->headerFieldValue("Authorization").value_or("")});
    EXPECT_EQ(answer[0].parameter("nonce"), "fresh");
    EXPECT_EQ(answer[0].parameter("nc"), "00000001");

    // Without stale, the same challenge again refuses the password.
    auth->updateWithResponse(*challenge);
    EXPECT_EQ(invalidCode(*auth), kCFStreamErrorHTTPAuthenticationBadPassword);
}

TEST(HTTPAuthenticationTest, NTLMRunsNegotiateThenAuthenticate) {
    auto auth = HTTPAuthentication::createFromResponse(*response(401, {{"WWW-Authenticate", "NTLM"}}));
    ASSERT_TRUE(auth);
    // NTLM asks for an account domain and has no realm.
    EXPECT_TRUE(auth->requiresAccountDomain());
    EXPECT_FALSE(auth->realm());
    auto message = request("http://h/x");
    auto creds = credentials("jo", "s3cret", "CORP");
    ASSERT_TRUE(auth->applyCredentials(*message, creds));
    // substr(5) drops the five characters of "NTLM " before decoding the base64 token.
    auto type1 = HTTPBase64Decode(message->headerFieldValue("Authorization").value_or("").substr(5));
    ASSERT_TRUE(type1);
    // Byte 8 is the message type; the first round sends the negotiate message.
    EXPECT_EQ((*type1)[8], 1);

    Bytes serverChallenge = fromHex("0102030405060708");
    Bytes type2 = ntlm::challengeMessage(serverChallenge, "CORP", ntlm::targetInfo("CORP", "SRV"));
    // The challenge message reaches the object as a base64 token after the scheme name.
    auth->updateWithResponse(*response(401, {{"WWW-Authenticate", "NTLM " + HTTPBase64Encode(type2)}}));
    EXPECT_EQ(invalidCode(*auth), 0);
    ASSERT_TRUE(auth->applyCredentials(*message, creds));
    auto type3 = HTTPBase64Decode(message->headerFieldValue("Authorization").value_or("").substr(5));
    ASSERT_TRUE(type3);
    auto parsed = ntlm::parseAuthenticate(*type3);
    ASSERT_TRUE(parsed);
    // The authenticate message must verify against the server challenge and password used above.
    EXPECT_TRUE(ntlm::verifyV2(*parsed, serverChallenge, "s3cret"));

    // Refused after the authenticate message: a bad password.
    auth->updateWithResponse(*response(401, {{"WWW-Authenticate", "NTLM"}}));
    // A bare NTLM challenge after the authenticate message counts as a refused password.
    EXPECT_EQ(invalidCode(*auth), kCFStreamErrorHTTPAuthenticationBadPassword);
}
