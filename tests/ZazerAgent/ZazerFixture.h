#pragma once
// A fresh home, preferences, pasteboards, clock and network for each analytics test, and a
// stand-in analytics service whose log endpoint decodes what it is sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "tools/httpserver/TestHTTPServer.h"

enum class ZANetwork { None, Mobile, WiFi };

// The log, configuration and update endpoints on one loopback listener.
class FakeAnalyticsService {
public:
    FakeAnalyticsService();
    ~FakeAnalyticsService();
    std::string base() const { return server.baseURL(); }

    // The answer of /app_logs (default: exactly {"success": "ok"}).
    void answerLogs(testhttp::Response response);
    // While held, /app_logs keeps its answers back (the uploads stay in flight) until released.
    void holdLogs();
    void releaseLogs();
    void answerConfig(testhttp::Response response) { server.route("/check_config_update", std::move(response)); }
    void answerUpdate(testhttp::Response response) { server.route("/api/check_app_update", std::move(response)); }

    // Every upload decoded: inflated, "content=" removed, percent-decoded, parsed.
    std::vector<Value> uploads() const;
    // The uploads it answered with success, decoded: the records it took.
    std::vector<Value> delivered() const;
    std::vector<testhttp::RecordedRequest> logRequests() const;
    // The form document of the requests to a path (uncompressed), parsed.
    std::vector<Value> formDocuments(const std::string& path) const;

    testhttp::TestHTTPServer server;

private:
    mutable std::mutex lock_;
    std::condition_variable released_;
    bool held_ = false;
    testhttp::Response logAnswer_;
    std::vector<Value> delivered_;
};

// Decodes "content=<percent-encoded JSON>".
Value decodeForm(const std::string& form);

class ZazerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static void setNetwork(ZANetwork network);
    // The client as the application starts it: version, key 4c7e21a09f3b58d6e0a1b274, policy,
    // "App Store", the service's hosts (primary and fallback, when given).
    void start(const std::string& version, int policy = 7, const std::string& primary = "",
               const std::string& fallback = "");
    // A new process on the same home: memory gone, files and preferences kept.
    void relaunch(const std::string& version, int policy = 7, const std::string& primary = "",
                  const std::string& fallback = "");
    // One whole session: start, an event, end; waits for its upload.
    static void session(const std::string& eventId);

    static Value cacheFile();   // the cache file's dictionary, null when there is none

    std::filesystem::path home_;
};

// Entries of a list in a decoded body ("launch", "terminate", "event", "error", "ekv").
ValueArray bodyList(const Value& document, const char* key);
