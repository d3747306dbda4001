// The offline download's follow-up request against a local comment service, with and without a
// memory warning releasing its delegate while the request runs.
#include "../../tools/httpserver/TestHTTPServer.h"

#include <chrono>

#include "Class/Channels/FollowPostView.h"
#include "Class/Main/MainViewController.h"
#include "Class/Request/PortalHosts.h"
#include "Class/Request/RequestData.h"
#include "HXHTTPRequest/HXHTTPRequest.h"
#include "ShellFixture.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "tests/support/Patience.h"

namespace {

class PrefetchTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        Clock::useRealClock();   // real sockets: the reply arrives in real time
        server_.route("/comment/service/jsonrpc", [](const testhttp::RecordedRequest&) {
            testhttp::Response r = testhttp::Response::text(200, R"({"result":{"record":[{"id":"77","contentIndexId":"hot01","nickname":"n","username":"u","title":"全市两会今日开幕","content":"顶","onlineDatetime":"2026-03-01 10:00:00","createDatetime":"2026-03-01 09:00:00"}]},"id":1})",
                                                            "application/json");
            r.headerDelay = 0.5;   // the request is still running when the memory warning comes
            return r;
        });
        ASSERT_TRUE(server_.start());
        PortalHosts::setApiHost(server_.baseURL());
    }
    void TearDown() override {
        window_.reset();
        navi_.reset();
        main_.reset();
        server_.stop();
        PortalHosts::setApiHost("");
        ShellFixture::TearDown();
    }
    void show() {
        main_ = std::make_shared<MainViewController>();
        main_->init();
        navi_ = std::make_shared<MyNavigationViewController>();
        navi_->initWithRootViewController(main_);
        window_ = std::make_shared<UIWindow>();
        window_->initWithFrame(UIScreen::mainScreen()->bounds());
        window_->setRootViewController(navi_);
        window_->makeKeyAndVisible();
        RunLoop::main().runUntilDate(Clock::now() + 0.15);   // the download starts 0.1 s after loading
    }
    // Runs the main loop until the client's request has finished (a generous multiple of what
    // the request takes, measured on a clock that a change of the wall clock does not move).
    bool runUntilFinished(const std::shared_ptr<RequestData>& client) {
        auto limit = testsupport::waitDeadline(5);
        while (std::chrono::steady_clock::now() < limit) {
            auto request = client->requests1();
            if (request && request->isFinished()) {
                RunLoop::main().runUntilDate(Clock::now() + 0.05);   // the delegate call on the main thread
                return true;
            }
            RunLoop::main().runUntilDate(Clock::now() + 0.02);
        }
        return false;
    }

    // The requests to the comment service (the news home asks the news service too).
    std::vector<testhttp::RecordedRequest> commentRequests() const {
        std::vector<testhttp::RecordedRequest> out;
        for (auto& r : server_.requests())
            if (r.target == "/comment/service/jsonrpc") out.push_back(r);
        return out;
    }

    testhttp::TestHTTPServer server_;
    std::shared_ptr<MainViewController> main_;
    std::shared_ptr<MyNavigationViewController> navi_;
    std::shared_ptr<UIWindow> window_;
};

TEST_F(PrefetchTest, TheFollowUpsViewReceivesTheLatestComments) {
    show();
    ASSERT_EQ(main_->requestMutArr().size(), 1u);
    auto follow = FollowPostView::existingController();
    ASSERT_TRUE(runUntilFinished(main_->requestMutArr()[0]));
    RunLoop::main().runUntilDate(Clock::now() + 0.2);   // the reply is handled 0.1 s after it arrives
    // The root screen's reply is handled like the view's own: listed and stored.
    ASSERT_EQ(follow->postMutArray().size(), 1u);
    EXPECT_EQ(follow->postMutArray()[0]->CommentID(), "77");
    // The channel screens' views load their own lists too; one call is the follow-ups'.
    auto sent = commentRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].body.find("\"getLastComment\""), std::string::npos);
    EXPECT_NE(sent[0].body.find(R"("params":[{"perPageCount":"10","paging":true,"currentPage":1}])"),
              std::string::npos)
        << sent[0].body;
}

TEST_F(PrefetchTest, AReleasedFollowUpsViewIsNotCalledByItsRequest) {
    show();
    ASSERT_EQ(main_->requestMutArr().size(), 1u);
    auto client = main_->requestMutArr()[0];
    std::weak_ptr<FollowPostView> follow = FollowPostView::existingController();
    main_->didReceiveMemoryWarning();
    EXPECT_TRUE(follow.expired());
    ASSERT_TRUE(runUntilFinished(client));   // the reply arrives after its delegate has gone
    EXPECT_EQ(commentRequests().size(), 1u);
    EXPECT_FALSE(FollowPostView::existingController());
}

}  // namespace
