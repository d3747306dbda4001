// Authentication challenges as servers and proxies send them (WWW-Authenticate and
// Proxy-Authenticate: Basic, Digest, NTLM with its type 2 message): any header values give a
// challenge list, an object that answers them or says why not, and answers that fit in a header;
// a type 2 message that parses gets a type 3 answer that parses back to the user, domain and
// workstation it was made with and proves the password.
#include "platform/network/HTTPAuthentication.h"
#include "platform/foundation/NSString.h"
#include "platform/network/NTLM.h"
#include "fuzz/FuzzSupport.h"

namespace {
// Builds a 401 or 407 response head with one header line per value and feeds it to a fresh
// response through appendBytes. It gives null when the bytes are refused or the head is not yet
// complete, and callers then stop.
std::shared_ptr<HTTPMessage> responseWith(int status, const std::string& name, const std::vector<std::string>& values) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " Challenge\r\n";
    for (const auto& v : values) head += name + ": " + v + "\r\n";
    head += "Content-Length: 0\r\n\r\n";
    auto response = HTTPMessage::createEmptyResponse();
    auto used = response->appendBytes(head);
    return used && response->isHeaderComplete() ? response : nullptr;
}

// A header value as it can arrive: one line.
std::string oneLine(std::string text) {
    // Carriage returns and line feeds become spaces, so a fuzzed value cannot end its header line
    // early or add header lines of its own in responseWith.
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

std::vector<std::string> headerValues(FuzzedDataProvider& fdp) {
    std::vector<std::string> values;
    // One to three values. Each is either "NTLM " with the Base64 of up to 512 fuzzed bytes, or a
    // fuzzed one-line string of up to 512 bytes.
    int n = fdp.ConsumeIntegralInRange(1, 3);
    for (int i = 0; i < n; ++i) {
        if (fdp.ConsumeBool()) {
            // An NTLM token of the fuzzer's bytes, so that its type 2 reader is reached.
            auto bytes = fdp.ConsumeBytes<std::uint8_t>(fdp.ConsumeIntegralInRange(0, 512));
            values.push_back("NTLM " + HTTPBase64Encode(Bytes(bytes.begin(), bytes.end())));
        } else {
            values.push_back(oneLine(fdp.ConsumeRandomLengthString(512)));
        }
    }
    return values;
}

void checkAnswer(const HTTPMessage& request, bool proxy) {
    // A request without the header is not checked.
    auto answer = request.headerFieldValue(proxy ? "Proxy-Authorization" : "Authorization");
    if (!answer) return;
    FUZZ_CHECK(answer->find_first_of("\r\n") == std::string::npos, *answer);
    // An NTLM answer's message reads back.
    if (answer->rfind("NTLM ", 0) == 0) {
        // substr(5) skips "NTLM "; the rest must be valid Base64.
        auto message = HTTPBase64Decode(answer->substr(5));
        FUZZ_CHECK(message, *answer);
        // In an NTLM message the type sits at byte offset 8, after the 8-byte signature. A type 1
        // (negotiate) message passes as it is. Any other message must parse as a type 3 answer.
        bool negotiate = message->size() > 8 && (*message)[8] == 1;
        FUZZ_CHECK(negotiate || ntlm::parseAuthenticate(*message), *answer);
    }
}

void challenges(FuzzedDataProvider& fdp) {
    bool proxy = fdp.ConsumeBool();
    std::string name = proxy ? "Proxy-Authenticate" : "WWW-Authenticate";
    auto values = headerValues(fdp);
    // Every parameter name of every parsed challenge must hold no ASCII capital letter.
    for (const auto& c : parseAuthenticateHeaders(values)) {
        for (const auto& [key, value] : c.parameters)
            FUZZ_CHECK(key.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos, key);
    }
    // The same values go back into a full response, so the list parser and the authentication
    // object see the same challenges.
    auto response = responseWith(proxy ? 407 : 401, name, values);
    if (!response) return;
    auto auth = HTTPAuthentication::createFromResponse(*response);
    if (!auth) return;
    // A 407 must give a proxy object and a 401 must not.
    FUZZ_CHECK(auth->isProxy() == proxy, auth->description());
    (void)auth->method(), (void)auth->realm(), (void)auth->requiresAccountDomain(), (void)auth->requiresOrderedRequests();
    std::shared_ptr<NSError> why;
    (void)auth->isValid(&why);
    ValueDictionary credentials;
    credentials.set(kCFHTTPAuthenticationUsername, fdp.ConsumeRandomLengthString(32));
    credentials.set(kCFHTTPAuthenticationPassword, fdp.ConsumeRandomLengthString(32));
    if (fdp.ConsumeBool()) credentials.set(kCFHTTPAuthenticationAccountDomain, fdp.ConsumeRandomLengthString(32));
    auto url = NSURL::URLWithString(fdp.ConsumeBool() ? "http://127.0.0.1/a/b?c=d" : "https://example.test/");
    // Up to three rounds, each on a new request. Between rounds a new challenge from the remaining
    // input updates the object, as in a multi-step NTLM exchange. Running out of input or an
    // unreadable head ends the loop.
    for (int step = 0; step < 3; ++step) {
        auto request = HTTPMessage::createRequest(fdp.ConsumeBool() ? "GET" : "POST", url, kHTTPVersion1_1);
        std::shared_ptr<NSError> error;
        bool applied = auth->applyCredentials(*request, credentials, &error);
        // A refusal must always come with an error.
        FUZZ_CHECK(applied || error, "refused without a reason");
        if (applied) checkAnswer(*request, proxy);
        if (fdp.remaining_bytes() == 0) break;
        auto next = responseWith(proxy ? 407 : 401, name, headerValues(fdp));
        if (!next) break;
        auth->updateWithResponse(*next);
    }
}

void type2(FuzzedDataProvider& fdp) {
    // Four fuzzed strings of up to 24 bytes each; every remaining byte is the type 2 message.
    std::string user = fdp.ConsumeRandomLengthString(24), password = fdp.ConsumeRandomLengthString(24),
                domain = fdp.ConsumeRandomLengthString(24), workstation = fdp.ConsumeRandomLengthString(24);
    auto bytes = fdp.ConsumeRemainingBytes<std::uint8_t>();
    Bytes message(bytes.begin(), bytes.end());
    auto challenge = ntlm::parseChallenge(message);
    if (!challenge) return;
    // Any challenge that parses must carry an 8-byte server challenge.
    FUZZ_CHECK(challenge->serverChallenge.size() == 8, "a server challenge of another length");
    // The user, domain and workstation are compared byte for byte once the answer is parsed back,
    // so only valid UTF-8 goes on. The password is not filtered.
    if (!isValidUTF8(user) || !isValidUTF8(domain) || !isValidUTF8(workstation)) return;
    // A fixed client challenge and a fixed time make the answer depend only on the input, so a
    // failure reproduces.
    Bytes clientChallenge(8, 0x5A);
    Bytes answer = ntlm::authenticateMessage(*challenge, user, password, domain, workstation, clientChallenge,
                                             ntlm::fileTime(1.7e9));
    auto back = ntlm::parseAuthenticate(answer);
    FUZZ_CHECK(back, "the type 3 answer does not parse (" + std::to_string(challenge->targetInfo.size()) +
                         " bytes of target information)");
    FUZZ_CHECK(back->user == user && back->domain == domain && back->workstation == workstation,
               back->user + "\n" + back->domain + "\n" + back->workstation);
    // The proof is recomputed from the server challenge and the password, and must match the one
    // in the answer.
    FUZZ_CHECK(ntlm::verifyV2(*back, challenge->serverChallenge, password), "the answer does not prove the password");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider fdp(data, size);
    if (fdp.ConsumeBool()) challenges(fdp);
    else type2(fdp);
    return 0;
}
