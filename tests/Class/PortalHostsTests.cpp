// Host settings: the bundle's settings, then the environment, then what start-up sets.
#include <gtest/gtest.h>

#include <map>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "Class/Request/PortalHosts.h"
#include "platform/foundation/NSBundle.h"

namespace {

class PortalHostsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("lanyu-hosts-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "Info.plist") << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>";
        std::ofstream(dir_ / "Settings.plist")
            << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Hosts</key><dict>"
               "<key>api</key><string>http://settings.test:1/</string>"
               "<key>linliGraphSecure</key><string>https://settings.test:2</string>"
               "<key>weather</key><string></string>"
               "</dict><key>TrustedCertificateFile</key><string>/settings/ca.pem</string></dict></plist>";
        previous_ = NSBundle::setMainBundleResourcePath(dir_.string());
        clearAll();
    }
    void TearDown() override {
        clearAll();
        NSBundle::setMainBundleResourcePath(previous_);
        std::filesystem::remove_all(dir_);
    }
    static void clearAll() {
        PortalHosts::clearSetHosts();
        for (const auto& name : PortalHosts::names()) ::unsetenv(PortalHosts::environmentKey(name).c_str());
        ::unsetenv("LANYU_NOSUCH_HOST");
        ::unsetenv("LANYU_CA_FILE");
        PortalHosts::setTrustedCertificateFile("");
    }
    std::filesystem::path dir_;
    std::string previous_;
};

TEST_F(PortalHostsTest, TheStrongestLevelWins) {
    using S = PortalHosts::Source;
    struct Case {
        const char* name;
        std::optional<std::string> environment, set;
        std::string expected;
        S source;
    };
    const Case cases[] = {
        {"api", {}, {}, "http://settings.test:1", S::Settings},
        {"api", "http://env.test:3/", {}, "http://env.test:3", S::Environment},
        {"api", "http://env.test:3", "http://set.test:4//", "http://set.test:4", S::Set},
        {"api", "", {}, "http://settings.test:1", S::Settings},        // an empty variable is no value
        {"api", "http://env.test:3", "", "http://env.test:3", S::Environment},   // "" clears the set value
        {"linliGraphSecure", {}, {}, "https://settings.test:2", S::Settings},
        {"linliGraphSecure", "http://env.test:5", {}, "http://env.test:5", S::Environment},
        {"weather", {}, {}, "", S::None},                                // an empty setting is no value
        {"xinghe", {}, {}, "", S::None},
        {"xinghe", {}, "http://set.test:6", "http://set.test:6", S::Set},
        {"nosuch", "http://env.test:7", "http://set.test:7", "", S::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " env=" + c.environment.value_or("-") + " set=" + c.set.value_or("-"));
        clearAll();
        if (c.environment) ::setenv(PortalHosts::environmentKey(c.name).c_str(), c.environment->c_str(), 1);
        if (c.set) {
            PortalHosts::setHost(c.name, "http://earlier.test");
            PortalHosts::setHost(c.name, *c.set);
        }
        EXPECT_EQ(PortalHosts::host(c.name), c.expected);
        EXPECT_EQ(PortalHosts::sourceOf(c.name), c.source);
    }
    // The two services the application calls today read the same settings.
    clearAll();
    ::setenv("LANYU_BLOG_HOST", "http://blog.test", 1);
    PortalHosts::setApiHost("http://api.test/");
    EXPECT_EQ(PortalHosts::apiHost(), "http://api.test");
    EXPECT_EQ(PortalHosts::blogHost(), "http://blog.test");
}

TEST_F(PortalHostsTest, TheTrustedAuthorityFollowsTheSameLevels) {
    EXPECT_EQ(PortalHosts::trustedCertificateFile(), "/settings/ca.pem");
    ::setenv("LANYU_CA_FILE", "/env/ca.pem", 1);
    EXPECT_EQ(PortalHosts::trustedCertificateFile(), "/env/ca.pem");
    PortalHosts::setTrustedCertificateFile("/set/ca.pem");
    EXPECT_EQ(PortalHosts::trustedCertificateFile(), "/set/ca.pem");
    PortalHosts::setTrustedCertificateFile("");
    EXPECT_EQ(PortalHosts::trustedCertificateFile(), "/env/ca.pem");
}

// The settings file is read once and again only when it changes, even to a text of the same size.
TEST_F(PortalHostsTest, AChangedSettingsFileIsReadAgain) {
    EXPECT_EQ(PortalHosts::host("api"), "http://settings.test:1");
    auto write = [&](const std::string& api) {
        std::ofstream(dir_ / "Settings.plist") << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Hosts</key>"
                                                  "<dict><key>api</key><string>" << api << "</string></dict></dict></plist>";
    };
    write("http://changed.test:1");
    EXPECT_EQ(PortalHosts::host("api"), "http://changed.test:1");
    auto modified = std::filesystem::last_write_time(dir_ / "Settings.plist");
    write("http://altered.test:1");
    std::filesystem::last_write_time(dir_ / "Settings.plist", modified + std::chrono::seconds(1));
    EXPECT_EQ(PortalHosts::host("api"), "http://altered.test:1");
    std::filesystem::remove(dir_ / "Settings.plist");
    EXPECT_EQ(PortalHosts::host("api"), "");
}

TEST_F(PortalHostsTest, EnvironmentKeysAndTheBundledSettings) {
    EXPECT_EQ(PortalHosts::environmentKey("api"), "LANYU_API_HOST");
    EXPECT_EQ(PortalHosts::environmentKey("blog"), "LANYU_BLOG_HOST");
    EXPECT_EQ(PortalHosts::environmentKey("linliGraphSecure"), "LANYU_LINLIGRAPHSECURE_HOST");
    EXPECT_EQ(PortalHosts::environmentKey("analyticsFallback"), "LANYU_ANALYTICSFALLBACK_HOST");
    // The shipped settings name every host at the local portal's address; the analytics service
    // has listeners of its own and the store and the Xinghe open interface are https.
    NSBundle::setMainBundleResourcePath(std::string(LANYU_SOURCE_DIR) + "/resources");
    const std::map<std::string, std::string> own = {
        {"analytics", "http://127.0.0.5:8410"},        {"analyticsFallback", "http://127.0.0.6:8410"},
        {"analyticsConfig", "http://127.0.0.5:8410"},  {"analyticsConfigFallback", "http://127.0.0.6:8410"},
        {"analyticsUpdate", "http://127.0.0.5:8410"},  {"analyticsUpdateFallback", "http://127.0.0.6:8410"},
        {"store", "https://127.0.0.1:8443"},           {"xinghe", "https://127.0.0.7:8443"},
        {"linliGraph", "http://127.0.0.2:8410"},       {"linliGraphSecure", "https://127.0.0.2:8443"},
        {"linliWidget", "http://127.0.0.3:8410"},      {"linliRest", "http://127.0.0.4:8410"},
        {"linliPay", "http://127.0.0.7:8410"}};
    ASSERT_EQ(PortalHosts::names().size(), 17u);
    for (const auto& name : PortalHosts::names()) {
        auto it = own.find(name);
        EXPECT_EQ(PortalHosts::host(name), it != own.end() ? it->second : "http://127.0.0.1:8410") << name;
        EXPECT_EQ(PortalHosts::sourceOf(name), PortalHosts::Source::Settings) << name;
    }
}

}  // namespace
