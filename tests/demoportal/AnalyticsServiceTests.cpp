// The analytics service on its own listeners, and the store over https.
#include <openssl/evp.h>
#include <zlib.h>

#include "tests/demoportal/PortalTestSupport.h"

namespace {

// Keeps letters, digits and "-._~", and writes every other byte as %XX in uppercase hex. A UTF-8
// character becomes one %XX per byte; for example, a space becomes %20.
std::string percentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += char(c);
        else (out += '%', out += hex[c >> 4], out += hex[c & 15]);
    }
    return out;
}

// MD5 of the text as uppercase hex, two characters per digest byte: 32 characters for MD5.
std::string md5Upper(const std::string& text) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), d, &n, EVP_md5(), nullptr);
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned i = 0; i < n; ++i) (out += hex[d[i] >> 4], out += hex[d[i] & 15]);
    return out;
}

// compress2 writes a zlib stream (header, deflate data, checksum) at the default level -1 into a
// buffer that compressBound sizes for the worst case. The resize then trims it to the bytes
// actually written.
std::string zlibStream(const std::string& data) {
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size(), -1);
    out.resize(size);
    return out;
}

class AnalyticsServiceTest : public PortalTest {
protected:
    // An upload of `events` events as the client sends it.
    httplib::Result upload(const std::string& base, int events, bool rightKeyDigest = true) {
        // Each tag carries its index, from 0 to events - 1. A 2000-event upload therefore ends
        // with tag number 1999, which the record check looks for.
        ValueArray list;
        for (int i = 0; i < events; ++i)
            list.push_back(Value::dictionary({{"tag", "浦东新区第" + std::to_string(i) + "条新闻"}, {"acc", 1}}));
        Value doc = Value::dictionary(
            {{"header", Value::dictionary({{"appkey", "4cfe951e09342393a727de66"}, {"sdk_version", "2.2.1.SharedUDID"},
                                           {"device_model", "x86_64"}, {"os_version", "7.0"}})},
             {"body", Value::dictionary({{"event", Value(list)}})}});
        // The client's format is "content=" plus the percent-encoded JSON, deflated as a whole,
        // with Content-encoding deflate saying so.
        std::string form = "content=" + percentEncode(fakeportal::writeJSON(doc));
        // The header ends in the uppercase MD5 of the app key. Digesting any other text makes the
        // service refuse the upload with 400.
        std::string digest = md5Upper(rightKeyDigest ? "4cfe951e09342393a727de66" : "another key");
        auto client = portalClient(base);
        httplib::Headers headers = {{"Content-encoding", "deflate"},
                                    {"X-Zazer-Sdk", "iOS/2.2.1.SharedUDID %E5%B2%9A/1.0 x86_64/7.0 " + digest}};
        return client.Post("/app_logs", headers, zlibStream(form), "application/x-www-form-urlencoded");
    }
};

TEST_F(AnalyticsServiceTest, LogsOfAnySizeAreCheckedAndAnsweredExactly) {
    auto hosts = portal.hosts();
    // Primary and fallback log hosts each listen on a loopback address of their own. The
    // configuration host shares the primary listener, and only the store is https.
    ASSERT_EQ(hosts["analytics"].rfind("http://127.0.0.5:", 0), 0u);
    ASSERT_EQ(hosts["analyticsFallback"].rfind("http://127.0.0.6:", 0), 0u);
    EXPECT_EQ(hosts["analyticsConfig"], hosts["analytics"]);
    EXPECT_EQ(hosts["store"].rfind("https://127.0.0.1:", 0), 0u);
    for (int events : {1, 2000}) {   // 2000 events: a form far over 8 kB
        auto res = upload(hosts["analytics"], events);
        ASSERT_TRUE(res) << events;
        EXPECT_EQ(res->status, 200) << events;
        // The body must match these bytes exactly, including the space after the colon.
        EXPECT_EQ(res->body, "{\"success\": \"ok\"}") << events;
    }
    auto wrong = upload(hosts["analyticsFallback"], 1, false);
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 400);
    // The shared listener does not play the log; the record keeps the decoded document.
    EXPECT_EQ(get("/app_logs")->status, 404);
    // The record holds the upload after inflating and decoding, so the last tag of the 2000-event
    // upload appears as plain text.
    EXPECT_NE(portal.recordText("/app_logs").find("\"tag\":\"浦东新区第1999条新闻\""), std::string::npos);
    // A host's fault: the primary fails, the fallback answers.
    ASSERT_TRUE(portal.control("fault host:analytics status 500").ok);
    EXPECT_EQ(upload(hosts["analytics"], 1)->status, 500);
    EXPECT_EQ(upload(hosts["analyticsFallback"], 1)->status, 200);
}

TEST_F(AnalyticsServiceTest, ConfigurationAndUpdateRepliesFollowTheirVariants) {
    auto hosts = portal.hosts();
    auto client = portalClient(hosts["analytics"]);
    // The form is sent uncompressed, unlike the log uploads.
    std::string form = "content=" + percentEncode("{\"type\":\"online_config\"}");
    auto post = [&](const char* path) {
        auto res = client.Post(path, form, "application/x-www-form-urlencoded");
        return res ? res->body : std::string("transport failure");
    };
    EXPECT_NE(post("/check_config_update").find("\"report_policy\":7"), std::string::npos);
    // The interval5 variant applies once, and the default answer holds report_policy 7.
    ASSERT_TRUE(portal.control("fault /check_config_update variant interval5 times=1").ok);
    EXPECT_NE(post("/check_config_update").find("\"report_interval\":5"), std::string::npos);
    EXPECT_EQ(post("/api/check_app_update"), "{\"update\":\"NO\"}");
    ASSERT_TRUE(portal.control("fault /api/check_app_update variant yes times=1").ok);
    // With the yes variant, the update path points at the store host.
    EXPECT_NE(post("/api/check_app_update").find("\"path\":\"" + hosts["store"] + "/app/lanyu\""), std::string::npos);

    // The store's certificate is signed by the portal's own authority.
    ASSERT_FALSE(portal.caCertificatePath().empty());
    auto store = portalClient(hosts["store"]);
    // Verification passes only against the portal's own authority file, so a store certificate
    // that authority did not sign would fail this request.
    store.set_ca_cert_path(portal.caCertificatePath().c_str());
    store.enable_server_certificate_verification(true);
    auto page = store.Get("/app/lanyu");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("岚屿网 1.1"), std::string::npos);
}

}  // namespace
