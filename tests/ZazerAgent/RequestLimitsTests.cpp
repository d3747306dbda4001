// The analytics client's requests end at the limits every request of the process starts with:
// a body that never ends, a gzip bomb and a trickle on the configuration, update and log hosts
// fail with the limit error instead of filling memory or staying in flight.
#include <chrono>
#include <mutex>
#include <thread>

#include "ZazerFixture.h"
#include "ZazerAgent/ZazerAgent.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/HTTPLoadLimits.h"

namespace {

using testhttp::Response;

class ZazerRequestLimitsTest : public ZazerFixture {
protected:
    void SetUp() override {
        ZazerFixture::SetUp();
        logWasEnabled_ = ZazerAgent::zazerLogEnabled();
        ZazerAgent::setLogEnabled(true);
        previousSink_ = setLogSink([this](const std::string& line) {
            std::lock_guard g(linesLock_);
            lines_.push_back(line);
        });
    }
    void TearDown() override {
        setLogSink(previousSink_);
        ZazerAgent::setLogEnabled(logWasEnabled_);
        ZazerFixture::TearDown();
    }

    // Waits for the first line logged since `from` that starts with `prefix`; "" when none came.
    // With moveClock the test clock moves on meanwhile (a second per turn, so a trickling
    // server stays active by the clock while the low-speed window comes to its end); without, it
    // stands still and no timeout can end a request first.
    std::string awaitLine(std::size_t from, const std::string& prefix, bool moveClock) {
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < giveUp) {
            {
                std::lock_guard g(linesLock_);
                for (std::size_t i = from; i < lines_.size(); ++i)
                    if (lines_[i].rfind(prefix, 0) == 0) return lines_[i];
            }
            if (moveClock) Clock::advance(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "";
    }
    std::size_t lineCount() {
        std::lock_guard g(linesLock_);
        return lines_.size();
    }

private:
    bool logWasEnabled_ = false;
    LogSink previousSink_;
    std::mutex linesLock_;
    std::vector<std::string> lines_;
};

TEST_F(ZazerRequestLimitsTest, EndlessBodiesGzipBombsAndTricklesFailWithTheLimitError) {
    const auto limits = HTTPDefaultLoadLimits();
    ASSERT_EQ(limits.maxBodySize, 16ull << 20);
    ASSERT_EQ(limits.lowSpeedBytes, 16ull << 10);
    ASSERT_EQ(limits.lowSpeedSeconds, 60);

    Response endless;   // far more than the limit, framed by the end of the connection
    endless.sharedBody = std::make_shared<const std::string>(std::size_t(48) << 20, 'x');
    endless.framing = Response::Framing::UntilClose;
    endless.version = "HTTP/1.0";
    Response bomb = Response::gzipped(std::string(std::size_t(64) << 20, '\0'), "application/json");
    Response trickle = Response::text(200, std::string(100000, 't'));
    trickle.pieces = {1};
    trickle.pieceDelay = 0.05;
    struct Answer {
        const char* name;
        const Response* response;
        const char* error;
        bool moveClock;
    };
    const Answer answers[] = {
        {"endless body", &endless, "Code=12 \"The response body is larger than the allowed 16777216 bytes\"", false},
        {"gzip bomb", &bomb, "Code=12 \"The inflated response is larger than the allowed 16777216 bytes\"", false},
        {"trickle", &trickle, "Code=2 \"The request timed out\"", true},
    };

    FakeAnalyticsService service;
    start("1.0", 7, service.base());
    ZazerAgent::waitUntilIdle();
    struct Call {
        const char* prefix;
        void (*run)();
    };
    const Call calls[] = {
        {"Zazer: (Error   OnlineConfig) ", [] { ZazerAgent::updateOnlineConfig(); }},
        {"Zazer: (Error   checkAppUpdate) ", [] { ZazerAgent::checkUpdate(); }},
        {"Zazer: (Error   Applog) ",
         [] {
             ZazerAgent::startSession();
             ZazerAgent::event("e");
             Clock::advance(3);
             ZazerAgent::stopSession();
         }},
    };
    for (const auto& a : answers) {
        service.answerConfig(*a.response);
        service.answerUpdate(*a.response);
        service.answerLogs(*a.response);
        for (const auto& c : calls) {
            SCOPED_TRACE(std::string(a.name) + " " + c.prefix);
            std::size_t from = lineCount();
            c.run();
            std::string line = awaitLine(from, c.prefix, a.moveClock);
            EXPECT_NE(line.find(a.error), std::string::npos) << line;
            ZazerAgent::waitUntilIdle();
        }
    }
}

}  // namespace
