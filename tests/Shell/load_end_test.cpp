// Every screen that shows a load ends it however the portal's reply goes wrong, and loads again
// when asked: a reply that is not a JSON object must not leave a screen loading for good.
#include <algorithm>
#include <functional>
#include <vector>

#include "Class/Channels/FollowPostView.h"
#include "Class/Channels/HotThemeViewController.h"
#include "Class/Channels/NetEvaluationViewController.h"
#include "Class/Channels/NewsCommentsViewController.h"
#include "Class/Channels/OpinionViewController.h"
#include "Class/Database/TSDatabase.h"
#include "Class/Picture/MyPictureViewController.h"
#include "Class/Picture/PictureableView.h"
#include "Class/Request/PortalHosts.h"
#include "Class/Video/VedioViewController.h"
#include "HXHTTPRequest/HXHTTPRequest.h"
#include "ShellFixture.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/harness/UIHarness.h"
#include "tools/demoportal/DemoPortal.h"

namespace {

class LoadEndTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        portal_ = std::make_unique<demoportal::DemoPortal>(demoportal::DemoPortal::Options{0, {}});
        std::string error;
        ASSERT_TRUE(portal_->start(&error)) << error;
        useHosts();
        std::filesystem::create_directories(home_ / "Documents");
        createTSDatabaseTables();
    }
    void TearDown() override {
        window_.reset();
        settle();
        releaseSingletons();
        portal_->stop();
        PortalHosts::clearSetHosts();
        ShellFixture::TearDown();
    }
    void useHosts() {
        for (const auto& [name, url] : portal_->hosts()) PortalHosts::setHost(name, url);
    }
    bool settle() {
        return UIHarness::settle(10, [this] {
            return UIHarness::Activity{HXHTTPRequest::inFlightCount() + portal_->inFlight(), HXHTTPRequest::startedCount()};
        });
    }
    std::size_t calls(const std::string& method) const {
        std::string record = portal_->recordText(method);
        return std::size_t(std::count(record.begin(), record.end(), '\n'));
    }
    // Shows a screen in a window of its own, as the root tab screen would.
    void showInWindow(const std::shared_ptr<UIViewController>& screen) {
        window_ = std::make_shared<UIWindow>();
        window_->initWithFrame(UIScreen::mainScreen()->bounds());
        window_->setRootViewController(screen);
        window_->makeKeyAndVisible();
    }

    // The ways a reply can go wrong: faults of the portal, and a portal that is not there.
    struct Kind {
        const char* name;
        const char* fault;   // nullptr: the connection is refused
    };
    static constexpr Kind kKinds[] = {
        {"an HTML page", "notjson"},
        {"an HTML 500", "html 500"},
        {"a JSON array", "status 200 [1,2]"},
        {"the JSON null", "status 200 null"},
        {"an empty body", "empty"},
        {"a body that is not UTF-8", "notutf8"},
        {"half the body as a whole reply", "truncated"},
        {"a body cut by a closed connection", "cut 20"},
        {"a refused connection", nullptr},
    };

    // A screen's load: how to start it, whether it is still showing, and the call it makes.
    struct Load {
        std::string method;
        std::function<void()> start;
        std::function<bool()> loading;
        std::size_t callsPerLoad = 1;
    };

    // For each kind of bad reply: the load ends, and the next one goes out and ends too.
    void checkEveryKind(const Load& load) {
        for (const Kind& kind : kKinds) {
            SCOPED_TRACE(kind.name);
            ASSERT_TRUE(portal_->control("clear").ok);
            if (kind.fault) ASSERT_TRUE(portal_->control("fault " + load.method + " " + kind.fault).ok);
            else PortalHosts::setHost("api", "http://127.0.0.1:9");   // nothing listens there
            std::size_t before = calls(load.method);
            load.start();
            ASSERT_TRUE(settle());
            if (kind.fault) {
                EXPECT_EQ(calls(load.method), before + load.callsPerLoad);
            }
            EXPECT_FALSE(load.loading()) << "still loading after the bad reply";

            useHosts();
            ASSERT_TRUE(portal_->control("clear").ok);
            before = calls(load.method);
            load.start();
            ASSERT_TRUE(settle());
            EXPECT_EQ(calls(load.method), before + load.callsPerLoad) << "the next load was not asked for";
            EXPECT_FALSE(load.loading());
        }
    }

    std::unique_ptr<demoportal::DemoPortal> portal_;
    std::shared_ptr<UIWindow> window_;
};

TEST_F(LoadEndTest, TheNewsListEndsItsLoad) {
    auto home = HotThemeViewController::shareController();
    showInWindow(home);
    ASSERT_TRUE(settle());
    // A load asks for the carousel and the list.
    checkEveryKind({"getContentList", [&] { home->refreshViewDidCallBack(); }, [&] { return home->isRefresh(); }, 2});
}

TEST_F(LoadEndTest, TheViewsListEndsItsLoad) {
    auto views = NetEvaluationViewController::shareController();
    showInWindow(views);
    ASSERT_TRUE(settle());
    checkEveryKind({"getContentList", [&] { views->refreshViewDidCallBack(); }, [&] { return views->isRefresh(); }});
}

TEST_F(LoadEndTest, ThePollsListEndsItsLoad) {
    auto polls = OpinionViewController::shareController();
    showInWindow(polls);
    ASSERT_TRUE(settle());
    checkEveryKind({"getVoteList", [&] { polls->refreshViewDidCallBack(); }, [&] { return polls->isRefresh(); }});
}

TEST_F(LoadEndTest, TheVideoListEndsItsLoad) {
    auto videos = VedioViewController::shareController();
    showInWindow(videos);
    ASSERT_TRUE(settle());
    checkEveryKind({"getContentList", [&] { videos->refreshViewDidCallBack(); }, [&] { return videos->isRefresh(); }});
}

TEST_F(LoadEndTest, ThePictureListEndsItsLoad) {
    auto pictures = MyPictureViewController::shareController();
    showInWindow(pictures);
    ASSERT_TRUE(settle());
    checkEveryKind({"getContentList", [&] { pictures->refreshViewDidCallBack(); },
                    [&] { return pictures->paging().isRefresh; }});
}

TEST_F(LoadEndTest, TheCommentListEndsItsLoad) {
    auto comments = std::make_shared<NewsCommentsViewController>();
    comments->init();
    comments->setContentIndexId(std::string("hot01"));
    showInWindow(comments);
    ASSERT_TRUE(settle());
    checkEveryKind({"getCommentList", [&] { comments->refreshViewDidCallBack(); }, [&] { return comments->isRefresh(); }});
}

// A day of the picture channel stays hidden while it loads and shows (its stored pictures) once
// the reply has come, whatever it was.
TEST_F(LoadEndTest, APictureDayShowsOnceItsReplyCame) {
    auto day = std::make_shared<PictureableView>();
    day->init();
    checkEveryKind({"getContentList", [&] { day->requestDataWithDate("2026-03-01"); }, [&] { return day->isHidden(); }});
}

TEST_F(LoadEndTest, TheFollowUpsListEndsItsLoad) {
    auto follow = FollowPostView::shareController();
    follow->addTwoDate();
    ASSERT_TRUE(settle());
    checkEveryKind({"getLastComment", [&] { follow->refreshViewDidCallBack(); }, [&] { return follow->isRefresh(); }});
}

// A tapped follow-up asks for its article and ignores further taps until the reply came; a bad
// reply must end that wait, or no row would open again until the next start.
TEST_F(LoadEndTest, AFollowUpRowOpensAgainAfterABadArticleReply) {
    auto host = std::make_shared<HostRecorder>();
    auto follow = FollowPostView::shareController();
    follow->setDelegate(host);
    follow->addTwoDate();
    ASSERT_TRUE(settle());
    // The rows whose article the portal has, each tapped in turn.
    std::vector<long> rows;
    for (std::size_t i = 0; i < follow->postMutArray().size(); ++i)
        if (follow->postMutArray()[i]->contentIndexId() != "gone404") rows.push_back(long(i));
    ASSERT_GE(rows.size(), 2u);
    std::size_t next = 0;
    auto tap = [&] {
        long row = rows[next++ % rows.size()];
        follow->tableView_didSelectRowAtIndexPath(follow->flowPostTableView(), NSIndexPath::indexPathForRow(row, 0));
    };
    checkEveryKind({"getContentById", tap, [&] { return follow->isLoading(); }});
    // Each good reply opened its article.
    EXPECT_EQ(host->shown.size(), std::size(kKinds));
}

}  // namespace
