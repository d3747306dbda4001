// The article screen, its comment list, the share sheet, the compose panel and the two small
// media screens, against a scripted comment and microblog service.
#include "../../tools/httpserver/TestHTTPServer.h"

#include "Class/Channels/NewsCommentsViewController.h"
#include "Class/Share/CommenShare.h"
#include "Class/Channels/NewsPictureContentViewController.h"
#include "Class/Database/TSDatabase.h"
#include "Class/LDDB/LDDatabase.h"
#include "Class/LDDB/LDResultSet.h"
#include "Class/Main/MyNavigationViewController.h"
#include "Class/Picture/SinglePictureViewController.h"
#include "Class/Request/PortalHosts.h"
#include "Class/Share/CommenShareView.h"
#include "Class/Share/CommentTextView.h"
#include "Class/Cells/NewsContentCell.h"
#include "Class/Utility/MyMethod.h"
#include "Class/Video/VedioDetailViewController.h"
#include "HXHTTPRequest/HXHTTPRequest.h"
#include "ShellFixture.h"
#include "ZazerAgent/ZazerAgent.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CoreText.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIMediaFakes.h"
#include "platform/uikit/UIRender.h"
#include "platform/uikit/harness/UIHarness.h"
#include "tests/support/FullDisk.h"

namespace article_test {

// The host that opens screens: pushes them on the root navigation stack.
class Host : public ShowContentDelegate {
public:
    // Held weakly, so the host never keeps the navigation stack alive; once TearDown drops the
    // stack, pushes are skipped but screens are still recorded.
    std::weak_ptr<UINavigationController> nav;
    // Screens passed to presentContentView are only collected here, never put on screen; the
    // picture test reads the first one to reach the navigation wrapper's back button.
    std::vector<std::shared_ptr<UIViewController>> presented;
    // Counts dismissContentView calls; the picture test expects exactly one after pressing the
    // wrapper's back button.
    int dismissed = 0;
    // Every screen handed to showContentView, in order, including screens the article opens on its
    // own such as the video player, so back() is the latest one.
    std::vector<std::shared_ptr<UIViewController>> shown;
    void showContentView(const std::shared_ptr<UIViewController>& screen) override {
        // Recording comes before the push, so a screen is listed even when the navigation stack is
        // already gone.
        shown.push_back(screen);
        if (auto n = nav.lock()) n->pushViewController(screen, false);
    }
    void presentContentView(const std::shared_ptr<UIViewController>& screen) override { presented.push_back(screen); }
    void dismissContentView() override { ++dismissed; }
};

// Each test gets a local HTTP server scripted through the three reply members, an article opened
// on its own window, and helpers that post the share sheet's and compose panel's notifications and
// read alerts.
class ArticleTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // The tables must exist before any screen opens, because favourites and the offline
        // comment list read and write this database.
        createTSDatabaseTables();
        // One JSON-RPC route serves every comment call: a body naming getCommentCount gets
        // countReply_, anything else (posting, the comment list) gets commentReply_. The lambda
        // reads the members when a request arrives, so a test can change a reply between steps.
        server_.route("/comment/service/jsonrpc", [this](const testhttp::RecordedRequest& r) {
            std::string body = r.body.find("getCommentCount") != std::string::npos ? countReply_ : commentReply_;
            return testhttp::Response::text(200, body, "application/json");
        });
        // The microblog endpoint always answers with blogReply_, whatever was posted.
        server_.route("/api/Service_for_Cms.php", [this](const testhttp::RecordedRequest&) {
            return testhttp::Response::text(200, blogReply_, "application/json");
        });
        // A server that cannot start stops the test here instead of letting requests go elsewhere.
        ASSERT_TRUE(server_.start());
        // Both hosts point at the local server, so every comment and microblog request in these
        // tests is recorded by server_.
        PortalHosts::setApiHost(server_.baseURL());
        PortalHosts::setBlogHost(server_.baseURL());
    }
    // Screens and the host are released before the server stops, and the hosts are emptied
    // afterwards so the next test starts with no host set.
    void TearDown() override {
        window_.reset();
        nav_.reset();
        host_.reset();
        server_.stop();
        PortalHosts::setApiHost("");
        PortalHosts::setBlogHost("");
        ShellFixture::TearDown();
    }

    // The content holds a CR LF pair so tests can check that the body row shows it as a single
    // line break; image and video start empty, which makes the picture row an empty gap unless a
    // test sets one.
    static std::shared_ptr<NewsBean> record(const std::string& id, const std::string& description = "摘要") {
        auto bean = std::make_shared<NewsBean>();
        bean->setNewsID(id);
        bean->setTitle(std::string("地铁新线试运行"));
        bean->setDescription(description);
        bean->setContent(std::string("正文\r\n第二段"));
        bean->setImage(std::string(""));
        bean->setVideoMp4(std::string(""));
        // For the id "sh003" the link is 24 UTF-16 units, the figure LengthLimits subtracts from a
        // share's allowance.
        bean->setLink(std::string("http://127.0.0.1/a/") + id);   // 21 + id characters
        return bean;
    }

    // Opens the article as a list does, on a window of its own.
    std::shared_ptr<NewsPictureContentViewController> open(const std::shared_ptr<NewsBean>& bean) {
        // A plain root screen sits under the article, so the article is pushed onto a stack and
        // going back has a screen to return to.
        auto root = std::make_shared<UIViewController>();
        root->init();
        // A new stack and window are made on each call; looped tests call open repeatedly and the
        // previous window is simply replaced.
        nav_ = std::make_shared<MyNavigationViewController>();
        nav_->initWithRootViewController(root);
        // The bar is hidden, so the only back and action buttons are the ones the screens draw
        // themselves.
        nav_->setNavigationBarHidden(true);
        window_ = std::make_shared<UIWindow>();
        window_->initWithFrame(UIScreen::mainScreen()->bounds());
        window_->setRootViewController(nav_);
        // Making the window key lets harness taps and lookups find views on it.
        window_->makeKeyAndVisible();
        host_ = std::make_shared<Host>();
        host_->nav = nav_;
        // The article screen comes from shareController; the tests that open several articles call
        // attemptDealloc before each open.
        auto article = NewsPictureContentViewController::shareController();
        article->setOneNew(bean);
        // With the host as delegate, screens the article opens itself (player, picture) reach Host
        // and are recorded in shown or presented.
        article->setDelegate(host_);
        // Pushed through the host as a list would do it, so the article is also the first entry in
        // shown.
        host_->showContentView(article);
        // Lets the push and the screen's first loading, including its count request, run before
        // the test looks at anything.
        RunLoop::main().runUntilIdle();
        return article;
    }

    // Waits until every request has been answered and handled.
    static bool settle() {
        // The harness gets fresh in-flight and started request counts on each poll; callers ASSERT
        // on the result so a request that never finishes fails the test instead of leaving stale
        // screens to check.
        return UIHarness::settle(10, [] { return UIHarness::Activity{HXHTTPRequest::inFlightCount(), HXHTTPRequest::startedCount()}; });
    }
    // ASSERT inside this helper only leaves the helper; the failure is still recorded against the
    // test.
    void tapTag(long tag) {
        auto v = UIHarness::findByTag(tag);
        ASSERT_TRUE(v) << "no view tagged " << tag;
        ASSERT_TRUE(UIHarness::tap(v));
        RunLoop::main().runUntilIdle();
    }
    // Stands in for the compose panel's buttons by posting the notification the panel posts: tag 1
    // sends the text and tag 0 cancels, as the tests use them. The tag sits under the notification
    // name itself as key.
    static void postPanel(long tag, const std::string& text) {
        NSNotificationCenter::defaultCenter().postNotificationName(
            kCommentTextViewNotification, nullptr,
            Value::dictionary({{kCommentTextViewNotification, Value(int(tag))}, {kCommentTextViewStringKey, Value(text)}}));
        RunLoop::main().runUntilIdle();
    }
    // Stands in for a share sheet button; tag 0 is the target whose send ends in a postBlog
    // request in these tests.
    static void postSheet(long tag) {
        NSNotificationCenter::defaultCenter().postNotificationName(
            kCommentShareViewNotification, nullptr, Value::dictionary({{kCommentShareViewNotification, Value(int(tag))}}));
        RunLoop::main().runUntilIdle();
    }
    // Answers every alert still up (later alerts wait behind earlier ones).
    static void dismissAlerts() {
        while (UIAlertView::topAlert()) UIHarness::answerAlert(0);
        // Runs the loop once the alerts are answered so their callbacks finish before the next
        // step.
        RunLoop::main().runUntilIdle();
    }
    // An empty string when no alert is up, so cases expecting an empty message also pass when an
    // alert has no message.
    static std::string topAlertTitle() {
        auto a = UIAlertView::topAlert();
        return a ? a->title().value_or("") : "";
    }
    static std::string topAlertMessage() {
        auto a = UIAlertView::topAlert();
        return a ? a->message().value_or("") : "";
    }
    // Serves the main loop until the top alert says `message` (5 s of real time at most).
    static bool waitForAlertMessage(const std::string& message) {
        // Up to 500 rounds of 10 ms; each round serves the main loop, since the alert is raised
        // from a reply handled there.
        for (int i = 0; i < 500 && topAlertMessage() != message; ++i) {
            RunLoop::main().runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return topAlertMessage() == message;
    }
    // Looks the panel up by tag on the top screen's view, so it is null once the panel is removed;
    // needs nav_, so only valid after open.
    std::shared_ptr<UIView> panel() const { return nav_->topViewController()->view()->viewWithTag(CommentTextView::kPanelTag); }
    // Writes the defaults the screens read for a logged-in reader: the success flag, user name,
    // nickname and uid.
    static void logIn() {
        auto d = NSUserDefaults::standardUserDefaults();
        d->setBool(true, "kLoginSuccess");
        d->setObject(Value("13800138000"), "Kusername");
        d->setObject(Value("小岚"), "Knickname");
        d->setObject(Value("42"), "Kuid");
    }
    // Matches the method name in quotes, so "comment" does not count getCommentCount or
    // getCommentList bodies; a request is counted once however often the name appears.
    size_t callsOf(const std::string& method) const {
        size_t n = 0;
        for (auto& r : server_.requests()) n += r.body.find("\"" + method + "\"") != std::string::npos;
        return n;
    }

    testhttp::TestHTTPServer server_;
    // The count is sent as text by default; CommentCountFromTextOrNumber swaps in a numeric
    // result.
    std::string countReply_ = R"({"result":"12","id":1})";
    std::string commentReply_ = R"({"result":"ok","id":1})";
    std::string blogReply_ = R"({"result":"ok","id":1})";
    // The host, stack and window are replaced on every open and released in TearDown.
    std::shared_ptr<Host> host_;
    std::shared_ptr<MyNavigationViewController> nav_;
    std::shared_ptr<UIWindow> window_;
};

// A summary shows without the line breaks and indent it starts with, and with every character of
// its text, as the news list shows it. This is done on what is shown; the record keeps its text
// however often rows are prepared.
TEST_F(ArticleTest, SummariesLoseTheirLeadingBreaksAndIndentOnlyOnScreen) {
    // Each pair is the stored description and the summary row's text; the last case shows that an
    // inner CR LF only becomes a line break, while leading breaks and the ideographic-space indent
    // go.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"摘要", "摘要"}, {"\n共享单车乱停何时休", "共享单车乱停何时休"}, {"\r\n\u3000\u3000摘要", "摘要"},
        {"\n\u3000\u3000摘要", "摘要"}, {"\n", ""}, {"\r\n", ""}, {"\n\n\n摘要", "摘要"}, {"摘\r\n要", "摘\n要"},
    };
    for (auto [stored, shown] : cases) {
        SCOPED_TRACE(testing::Message() << "description " << testing::PrintToString(std::string(stored)));
        // Called before every open so each case builds its rows from its own record.
        NewsPictureContentViewController::attemptDealloc();
        auto bean = record("d1", stored);
        auto article = open(bean);
        auto table = article->newTableView();
        // Row 3 is asked for ten times: stripping happens on the shown copy each time, so neither
        // the text nor the record changes with repetition.
        for (int i = 0; i < 10; ++i) {
            auto cell = std::dynamic_pointer_cast<NewsContentCell>(
                article->tableView_cellForRowAtIndexPath(table, NSIndexPath::indexPathForRow(3, 0)));
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->newsTextLabel()->text().value_or(""), shown);
        }
        // The record still holds exactly what was stored, including the leading breaks, and the
        // body is untouched too.
        EXPECT_EQ(bean->newsDescription(), std::optional<std::string>(stored));
        EXPECT_EQ(bean->content(), std::optional<std::string>("正文\r\n第二段"));
    }
}

// The rows the reader sees are the article cells, laid out by kind and sized by their class:
// the bold title, the time line, the picture under the play button, and the spaced summary and
// body; the play button plays through the cell's delegate, the screen.
TEST_F(ArticleTest, TheRowsAreArticleCellsLaidOutAndSizedByKind) {
    auto bean = record("v1", "摘要一句");
    // The picture address is on the local server; the route list serves nothing there, so the cell
    // falls back to whatever it shows meanwhile.
    bean->setImage(server_.baseURL() + "/pictures/a.png");
    bean->setVideoMp4(std::string("http://127.0.0.1:9/v.mp4"));
    // A zero date makes the time row's expected text computable with the same helper the cell
    // uses.
    bean->setDate(Value(0));
    auto article = open(bean);
    auto table = article->newTableView();
    // Lays out the table so row rects carry the heights the data source reported.
    table->layoutSubviews();
    CGFloat w = UIScreen::mainScreen()->bounds().size.width;
    std::vector<std::shared_ptr<NewsContentCell>> rows;
    // Rows 0 to 4 are the title, time, picture, summary and body, each built by the same cell
    // class with its row as model.
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(table->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)).size.height,
                  NewsContentCell::newsContentCellHeightWith(bean, row));
        auto cell = std::dynamic_pointer_cast<NewsContentCell>(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->model(), row);
        EXPECT_EQ(cell->oneNew(), bean);
        EXPECT_EQ(cell->delegate(), std::dynamic_pointer_cast<NewsContentCellDelegate>(article));
        EXPECT_EQ(cell->reuseIdentifier(), std::optional<std::string>("NewsTextContentCellIdentifier"));
        EXPECT_EQ(cell->selectionStyle(), UITableViewCellSelectionStyleNone);
        rows.push_back(cell);
    }
    // The picture row is 190: a 180-point picture placed 5 points down plus 5 below it.
    EXPECT_EQ(table->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(2, 0)).size.height, 190);
    auto title = rows[0]->newsTextLabel();
    EXPECT_EQ(title->text(), bean->title());
    EXPECT_EQ(title->font()->fontName(), UIFont::boldSystemFontOfSize(17)->fontName());
    EXPECT_EQ(title->font()->pointSize(), 17);
    auto time = rows[1]->newsTextLabel();
    EXPECT_EQ(time->text(), "发布时间：" + MyMethod::stringFromeFromeTimeInterval(0));
    EXPECT_EQ(time->frame(), CGRectMake(10, 0, 300, 28));
    EXPECT_EQ(time->font()->pointSize(), 13);
    EXPECT_EQ(time->textColor()->description(), UIColor::blackColor()->description());
    auto picture = rows[2]->pictureView();
    EXPECT_FALSE(picture->isHidden());
    EXPECT_EQ(picture->frame(), CGRectMake(10, 5, w - 20, 180));
    EXPECT_EQ(article->currentNewsImgView(), picture);
    auto play = rows[2]->actionBtn();
    EXPECT_FALSE(play->isHidden());
    // The 71-point play button is centred across the row; on a 320-point screen its x is (320 -
    // 71) / 2 = 124.5.
    EXPECT_EQ(play->frame(), CGRectMake((w - 71) / 2, 87, 71, 71));
    EXPECT_EQ(play->imageForState(UIControlStateNormal), UIImage::imageNamed("vedioPlay_before.png"));
    EXPECT_EQ(rows[3]->newsTextLabel()->text(), "摘要一句");
    EXPECT_EQ(rows[3]->newsTextLabel()->linesSpacing(), 10);
    // The stored CR LF is shown as a single line break in the body row.
    EXPECT_EQ(rows[4]->newsTextLabel()->text(), "正文\n第二段");
    EXPECT_EQ(rows[4]->newsTextLabel()->paragraphSpacing(), 15);
    EXPECT_EQ(rows[4]->newsTextLabel()->font()->pointSize(), 16);

    // The tap goes through the cell's delegate, the article, which opens the player through the
    // host.
    ASSERT_TRUE(UIHarness::tap(play));
    ASSERT_FALSE(host_->shown.empty());
    auto video = std::dynamic_pointer_cast<VedioDetailViewController>(host_->shown.back());
    ASSERT_TRUE(video);
    EXPECT_EQ(video->urlPath(), bean->videoMp4());
    UIHarness::wait(1);   // nothing answers at that address: the player returns at once
    // With nothing answering the video address, the player leaves and the article is top again.
    EXPECT_EQ(nav_->topViewController(), article);
}

// Every text row shows its whole text: the label lays the text out in the box it was measured in.
TEST_F(ArticleTest, TextRowsShowTheirWholeText) {
    // A short and a wrapping summary, a two-paragraph body, English that wraps, and a summary with
    // leading breaks and indent.
    const std::pair<const char*, const char*> texts[] = {
        {"春日外滩的照片。", "春日外滩。"},
        {"二十项民生实事涉及养老、托育、交通和社区更新。", "市政府今天发布今年民生实事项目清单。\n\n各区将按季度公布进度。"},
        {"Short", "A body in English words, long enough to wrap onto a second line or a third one."},
        {"\r\n\u3000\u3000细颗粒物平均浓度同比下降百分之八，空气质量连续三十天保持良好。", "正文。"},
    };
    for (auto [summary, body] : texts) {
        SCOPED_TRACE(summary);
        NewsPictureContentViewController::attemptDealloc();
        auto bean = record("t1", summary);
        bean->setContent(std::string(body));
        auto article = open(bean);
        // Rows 0, 3 and 4 are the text rows; the time row is a fixed one-line label.
        for (int row : {0, 3, 4}) {
            auto cell = std::dynamic_pointer_cast<NewsContentCell>(
                article->tableView_cellForRowAtIndexPath(article->newTableView(), NSIndexPath::indexPathForRow(row, 0)));
            ASSERT_TRUE(cell);
            auto label = cell->newsTextLabel();
            auto string = label->attributedTextForDrawing();
            ASSERT_TRUE(string);
            CGPath path;
            // Lays the label's own attributed string out again with Core Text in the label's
            // bounds; a zero-length range means the whole string.
            path.addRect(nullptr, CGRectMake(0, 0, label->bounds().size.width, label->bounds().size.height));
            auto frame = CTFramesetterCreateFrame(CTFramesetterCreateWithAttributedString(string), CFRangeMake(0, 0), path);
            // A visible range as long as the string means no character falls outside the box.
            EXPECT_EQ(CTFrameGetVisibleStringRange(frame).length, string->length()) << "row " << row;
        }
    }
}

// The bottom bar's prompt, "我也来说两句", shows whole: no glyph is cut at its view's lower edge.
TEST_F(ArticleTest, TheCommentPromptShowsItsWholeText) {
    auto article = open(record("p1"));
    auto prompt = article->sendMessageTextView();
    ASSERT_TRUE(prompt);
    // Rendered at scale 2, so pixel rows are half-point rows.
    auto image = UIRenderViewToImage(prompt, 2)->CGImage();
    // A pixel with alpha above 40 counts as ink, which ignores faint antialiasing.
    auto inkInRow = [&](std::size_t y) {
        for (std::size_t x = 0; x < image->width(); ++x)
            if (image->pixelAt(x, y).a > 40) return true;
        return false;
    };
    bool ink = false;
    // First makes sure something was drawn at all, so a blank render cannot pass the next check.
    for (std::size_t y = 0; y < image->height() && !ink; ++y) ink = inkInRow(y);
    EXPECT_TRUE(ink);
    // A clear last row means no glyph reaches the view's lower edge.
    EXPECT_FALSE(inkInRow(image->height() - 1));
}

// An article with a video and no picture keeps a playable picture row: the placeholder under the
// play button. Without either it is a 15-point gap with nothing in it.
TEST_F(ArticleTest, AVideoWithoutAPictureKeepsAPlayableRow) {
    struct Case { std::string image, video; CGFloat height; bool picture, play; };
    const Case cases[] = {
        {"", "http://127.0.0.1:9/v.mp4", 190, true, true},
        {"", "", 15, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.video);
        NewsPictureContentViewController::attemptDealloc();
        auto bean = record("v2");
        bean->setImage(c.image);
        bean->setVideoMp4(c.video);
        auto article = open(bean);
        auto table = article->newTableView();
        table->layoutSubviews();
        // 190 with a video and no picture, 15 with neither.
        EXPECT_EQ(table->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(2, 0)).size.height, c.height);
        auto cell = std::dynamic_pointer_cast<NewsContentCell>(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(2, 0)));
        ASSERT_TRUE(cell);
        EXPECT_EQ(!cell->pictureView()->isHidden(), c.picture);
        EXPECT_EQ(!cell->actionBtn()->isHidden(), c.play);
        if (c.picture) {
            // Without a picture address the row shows the bundled placeholder image.
            EXPECT_EQ(cell->pictureView()->image(), UIImage::imageNamed("xinwen_defaltIMG3.png"));
        }
    }
}

// An article no list stored (a carousel item) keeps its star; unstarring clears it again.
TEST_F(ArticleTest, CarouselFavouritePersists) {
    auto article = open(record("pic9"));
    // The star is tapped on a record no list saved, so the screen must write the whole row itself.
    tapTag(NewsPictureContentViewController::kFavouriteTag);
    ASSERT_TRUE(UIHarness::findByText("收藏成功!"));
    EXPECT_TRUE(article->isCollectioned(std::string("pic9")));
    auto db = LDDatabase::databaseWithPath(TSDatabasePath());
    ASSERT_TRUE(db->open());
    // Reads the stored row back: its style column, the title copied from the record, and the
    // collection column.
    auto rs = db->executeQuery("SELECT newStyle, title, collection FROM News WHERE newsID=?", std::string("pic9"));
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->stringForColumn("newStyle"), std::optional<std::string>("shoucang"));
    EXPECT_EQ(rs->stringForColumn("title"), std::optional<std::string>("地铁新线试运行"));
    // A single row for the id: starring did not insert a duplicate.
    EXPECT_FALSE(rs->next());
    rs->close();
    db->close();
    // Closes the success notice first, then taps the star again to unstar.
    tapTag(NewsPictureContentViewController::kCloseNoticeTag);
    tapTag(NewsPictureContentViewController::kFavouriteTag);
    EXPECT_FALSE(article->isCollectioned(std::string("pic9")));
}

// Only a reply with a usable "result" (a text too) is a success; failures show the server's words.
TEST_F(ArticleTest, CommentAndMicroblogRepliesAreJudged) {
    struct Case {
        const char* reply;
        const char* comment;
        const char* blog;
        const char* message;
    };
    // Text and true are successes; false, null and a missing result fail; an error given as a
    // string or as an object's message is shown as the alert message.
    const Case cases[] = {
        {R"({"result":"ok","id":1})", "评论成功", "澜汀坊微博分享成功", ""},
        {R"({"result":true,"id":1})", "评论成功", "澜汀坊微博分享成功", ""},
        {R"({"result":false,"id":1})", "提交评论失败", "澜汀坊微博分享失败", ""},
        {R"({"result":null,"id":1})", "提交评论失败", "澜汀坊微博分享失败", ""},
        {R"({"id":1})", "提交评论失败", "澜汀坊微博分享失败", ""},
        {R"({"error":"服务维护中","id":1})", "提交评论失败", "澜汀坊微博分享失败", "服务维护中"},
        {R"({"error":{"code":1,"message":"参数错误"},"id":1})", "提交评论失败", "澜汀坊微博分享失败", "参数错误"},
    };
    // Logged in, so comments go under the reader's name rather than the guest name.
    logIn();
    auto article = open(record("sh001"));
    // Lets the count request sent on opening finish before the first case.
    ASSERT_TRUE(settle());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // Both flows get the same reply, so one case judges the comment and the microblog share
        // alike.
        commentReply_ = blogReply_ = c.reply;
        // Clears the previous case's alerts so topAlert is this case's answer.
        dismissAlerts();
        tapTag(NewsPictureContentViewController::kPromptTag);
        postPanel(1, "好消息");
        ASSERT_TRUE(settle());
        EXPECT_EQ(topAlertTitle(), c.comment);
        EXPECT_EQ(topAlertMessage(), c.message);
        UIHarness::wait(1);   // the panel slides away with the keyboard

        dismissAlerts();
        // Share, then sheet target 0, then send with empty text: the post is still made, carrying
        // the title and link.
        tapTag(NewsPictureContentViewController::kShareTag);
        postSheet(0);
        postPanel(1, "");
        ASSERT_TRUE(settle());
        EXPECT_EQ(topAlertTitle(), c.blog);
        EXPECT_EQ(topAlertMessage(), c.message);
        UIHarness::wait(1);   // the panels slide away
    }
    // The post carries the title and the link, whatever was typed.
    auto requests = server_.requests();
    std::string lastBlog;
    for (auto& r : requests)
        if (r.body.find("postBlog") != std::string::npos) lastBlog = r.body;
    // The last post joins the title and the link with a comma, although nothing was typed.
    EXPECT_NE(lastBlog.find("地铁新线试运行,http://127.0.0.1/a/sh001"), std::string::npos);
    EXPECT_NE(lastBlog.find("\"platform\":15"), std::string::npos);
}

// The count's button shows the reply's result, whether the service sends a text or a number.
TEST_F(ArticleTest, CommentCountFromTextOrNumber) {
    // The same count sent as text and as a number must show the same way on the button.
    for (auto [reply, shown] : {std::pair{R"({"result":"12","id":1})", "12"}, {R"({"result":3,"id":1})", "3"}}) {
        SCOPED_TRACE(reply);
        countReply_ = reply;
        // Each pass opens a new screen, which asks for the count again with the new reply.
        NewsPictureContentViewController::attemptDealloc();
        auto article = open(record("sh002"));
        ASSERT_TRUE(settle());
        EXPECT_EQ(article->collectionNumButton()->titleForState(UIControlStateNormal).value_or(""), shown);
    }
}

// Logged out, a comment goes out under the portal's guest name; logged in, under the reader's.
TEST_F(ArticleTest, CommentParametersFollowTheLogin) {
    // Not logged in: user name and nickname both fall back to the guest name.
    auto article = open(record("sh002"));
    Value out = article->commentParameters("  好  ");
    EXPECT_EQ(out["username"].stringValue(), "岚屿网网友");
    EXPECT_EQ(out["nickname"].stringValue(), "岚屿网网友");
    // The content is passed on untrimmed, spaces included.
    EXPECT_EQ(out["content"].stringValue(), "  好  ");
    EXPECT_EQ(out["from"].stringValue(), "iphone");
    EXPECT_EQ(out["contentIndexId"].stringValue(), "sh002");
    // Login is read when the parameters are built, so the same screen uses the reader's names
    // without reopening.
    logIn();
    out = article->commentParameters("好");
    EXPECT_EQ(out["username"].stringValue(), "13800138000");
    EXPECT_EQ(out["nickname"].stringValue(), "小岚");
}

// 140 UTF-16 units pass and 141 are refused, an astral character counting two; a share counts
// the typed text, a comma and the link.
TEST_F(ArticleTest, LengthLimits) {
    // One character, two UTF-16 units.
    std::string astral = "😀";   // two UTF-16 units
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // Whether the text goes through the share sheet or the comment prompt, and whether a request
    // must follow.
    struct Case {
        bool share;
        std::string text;
        bool sent;
    };
    // The link "http://127.0.0.1/a/sh003" has 24 units: a share may type 140 - 25 = 115.
    const Case cases[] = {
        {false, repeat("字", 140), true},   {false, repeat("字", 141), false},
        {false, repeat(astral, 70), true},  {false, repeat("字", 139) + astral, false},
        {true, repeat("字", 115), true},    {true, repeat("字", 116), false},
    };
    // Logged in, so sending is not stopped by a login step.
    logIn();
    auto article = open(record("sh003"));
    ASSERT_TRUE(settle());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.share ? "share " : "comment ") << length(c.text));
        dismissAlerts();
        // Requests are counted before and after, so earlier cases' posts do not matter.
        size_t before = callsOf(c.share ? "postBlog" : "comment");
        if (c.share) {
            tapTag(NewsPictureContentViewController::kShareTag);
            postSheet(0);
        } else {
            tapTag(NewsPictureContentViewController::kPromptTag);
        }
        // Sends the text exactly as given; for a share the 24-unit link and a comma are added, 115
        // + 1 + 24 = 140 passes and 116 + 1 + 24 = 141 is refused.
        postPanel(1, c.text);
        ASSERT_TRUE(settle());
        // Exactly one request when the text fits, none when it is refused.
        EXPECT_EQ(callsOf(c.share ? "postBlog" : "comment") - before, c.sent ? 1u : 0u);
        if (!c.sent) {
            EXPECT_EQ(topAlertTitle(), "字数不能超过140字");
            EXPECT_TRUE(panel()) << "the panel stays for a correction";
            // Cancelling with empty text closes the panel without asking first.
            postPanel(0, "");   // an empty cancel closes it without a question
        }
        UIHarness::wait(1);
        // Whether sent or cancelled, the panel is gone after its slide-out.
        ASSERT_FALSE(panel());
    }
}

// With no network a comment keeps its panel and the typed text.
TEST_F(ArticleTest, ComposingOfflineKeepsThePanelAndItsText) {
    auto article = open(record("sh001"));
    // The network is cut before the prompt opens, so sending meets the offline check.
    setNetwork(Network::None);
    tapTag(NewsPictureContentViewController::kPromptTag);
    // Typed through the harness keyboard into the panel's text view, not set directly.
    ASSERT_TRUE(UIHarness::type("离线写的评论"));
    auto send = UIHarness::findByText("发送");
    ASSERT_TRUE(send);
    ASSERT_TRUE(UIHarness::tap(send));
    UIHarness::wait(1);
    EXPECT_EQ(topAlertTitle(), "请检查您的网络");
    auto shown = std::dynamic_pointer_cast<CommentTextView>(panel());
    ASSERT_TRUE(shown);
    // The panel and its text survive the refused send, so the reader can retry.
    EXPECT_EQ(shown->textView()->text(), "离线写的评论");
    // No comment request was made while offline.
    EXPECT_EQ(callsOf("comment"), 0u);
}

// The panel: shown twice it is there once; the counter turns red past 140.
TEST_F(ArticleTest, ComposePanelShowsOnceAndCounts) {
    auto article = open(record("sh001"));
    // Shown twice on the same screen with different texts.
    CommentTextView::showCommentTextViewOnViewController(article, std::string("一"), std::string("评论"));
    CommentTextView::showCommentTextViewOnViewController(article, std::string("二"), std::string("评论"));
    RunLoop::main().runUntilIdle();
    long panels = 0, dims = 0;
    for (auto& v : article->view()->subviews()) {
        panels += v->tag() == CommentTextView::kPanelTag;
        dims += v->tag() == CommentTextView::kDimTag;
    }
    // Only one panel and one dimming view are added: the second call adds nothing.
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(dims, 1);
    auto shown = std::dynamic_pointer_cast<CommentTextView>(panel());
    ASSERT_TRUE(shown);
    // The first call's text stays; the second text is not used.
    EXPECT_EQ(shown->textView()->text(), "一");
    // Over the keyboard: its top 190 points above the keyboard's.
    EXPECT_EQ(shown->frame().origin.y, UIKeyboard::frame().origin.y - 190);
    // The counter only changes on textViewDidChange, so each setText is followed by that call.
    shown->textView()->setText(std::string(140, 'a'));
    shown->textViewDidChange(shown->textView());
    // At 140 characters the label shows 140; one character more and it shows -1.
    EXPECT_EQ(shown->numLabel()->text().value_or(""), "140");
    shown->textView()->setText(std::string(141, 'a'));
    shown->textViewDidChange(shown->textView());
    EXPECT_EQ(shown->numLabel()->text().value_or(""), "-1");
}

// The sheet posts its tag and records the events; the compose panel posts the text at the tap.
// Xinghe asks for a login first, Chirp needs its application, Linli answers with the interim alert.
TEST_F(ArticleTest, ShareSheetNotificationsAndInterimTargets) {
    auto article = open(record("sh001"));
    ASSERT_TRUE(settle());
    // Taken after opening settles; none of the three targets may reach the test server.
    size_t before = server_.requests().size();
    std::vector<Value> sheetInfo, panelInfo;
    // Its address only serves as the observer token for adding and removing both observers.
    int observer = 0;
    auto& center = NSNotificationCenter::defaultCenter();
    center.addObserver(&observer, kCommentShareViewNotification, [&](const NSNotification& n) { sheetInfo.push_back(n.userInfo); });
    center.addObserver(&observer, kCommentTextViewNotification, [&](const NSNotification& n) { panelInfo.push_back(n.userInfo); });

    // The sign-in host points at a port where nothing answers, so target 3's sign-in fails.
    PortalHosts::setHost("linliGraph", "http://127.0.0.1:9");
    // Targets 1 and 3 open a compose panel; target 2 does not.
    for (long target : {1L, 2L, 3L}) {
        SCOPED_TRACE(target);
        dismissAlerts();
        tapTag(NewsPictureContentViewController::kShareTag);
        // While the sheet is up the article's table takes no touches.
        EXPECT_FALSE(article->newTableView()->isUserInteractionEnabled());
        auto button = UIHarness::findByTag(target, article->view()->viewWithTag(CommenShareView::kSheetTag));
        ASSERT_TRUE(button);
        ASSERT_TRUE(UIHarness::tap(button));
        RunLoop::main().runUntilIdle();
        if (target != 2) {
            auto shown = std::dynamic_pointer_cast<CommentTextView>(panel());
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->titleLabel()->text().value_or(""), target == 1 ? "星河微博分享" : "邻里网分享");
            // Tapping send posts the panel notification with its current text.
            ASSERT_TRUE(UIHarness::tap(UIHarness::findByText("发送", shown)));
            RunLoop::main().runUntilIdle();
        }
        // Xinghe asks for a login (no alert), Chirp is not installed, Linli asks for its sign-in
        if (target == 1) {
            // Target 1 waits for a login instead of showing an alert; closing the login panel
            // clears that.
            EXPECT_TRUE(CommenShare::shareController()->pendingXinghe());
            ASSERT_TRUE(UIHarness::tap(UIHarness::findByAccessibilityLabel("关闭")));   // the login panel
            RunLoop::main().runUntilIdle();
            EXPECT_FALSE(CommenShare::shareController()->pendingXinghe());
        } else if (target == 3) {
            // no Linli host answers here, so the sign-in fails
            EXPECT_TRUE(waitForAlertMessage("授权失败"));
        } else {
            EXPECT_EQ(topAlertMessage(), "您还没安装啾啾！");
        }
        // Whatever the target's outcome, the table takes touches again.
        EXPECT_TRUE(article->newTableView()->isUserInteractionEnabled());
        UIHarness::wait(1);
        EXPECT_FALSE(article->view()->viewWithTag(CommenShareView::kSheetTag));
        EXPECT_FALSE(panel());
    }
    center.removeObserver(&observer);
    PortalHosts::setHost("linliGraph", "");
    // One sheet post per target, each carrying the tapped button's tag.
    ASSERT_EQ(sheetInfo.size(), 3u);
    EXPECT_EQ(sheetInfo[1][kCommentShareViewNotification].intValue(), 2);
    // Two panel posts, from targets 1 and 3; the first carries tag 1 and the article title as its
    // text.
    ASSERT_EQ(panelInfo.size(), 2u);
    EXPECT_EQ(panelInfo[0][kCommentTextViewNotification].intValue(), 1);
    EXPECT_EQ(panelInfo[0][kCommentTextViewStringKey].stringValue(), "地铁新线试运行");
    // None of the three targets sent anything to the comment or microblog service.
    EXPECT_EQ(server_.requests().size(), before);
    int shares = 0;
    bool chirp = false;
    // Every target records a share count event, and target 2's event carries an id key.
    for (const Value& e : ZazerAgent::events()) {
        shares += e.description().find("SHARE_COUNT") != std::string::npos;
        chirp = chirp || e.description().find("jiujiu_id") != std::string::npos;
    }
    EXPECT_EQ(shares, 3);
    EXPECT_TRUE(chirp);
}

// Offline the list shows the stored comments of this article only, by comment number.
TEST_F(ArticleTest, OfflineCommentListFiltersByArticleInNumberOrder) {
    auto db = LDDatabase::databaseWithPath(TSDatabasePath());
    ASSERT_TRUE(db->open());
    // Three comments for sh001 with ids 9, 10 and 2, and one for sh002 that must not appear.
    for (auto [id, article] : {std::pair{"9", "sh001"}, {"10", "sh001"}, {"2", "sh001"}, {"11", "sh002"}})
        db->executeUpdate("INSERT INTO Comments (CommentID, contentIndexId, username, content) VALUES (?,?,?,?)",
                          std::string(id), std::string(article), std::string("u") + id, std::string("c") + id);
    db->close();
    // Offline before the list opens, so it reads the database instead of the service.
    setNetwork(Network::None);
    open(record("sh001"));
    auto list = std::make_shared<NewsCommentsViewController>();
    list->init();
    list->setContentIndexId(std::string("sh001"));
    host_->showContentView(list);
    RunLoop::main().runUntilIdle();
    std::vector<std::string> ids;
    for (auto& c : list->commentsMutArray()) ids.push_back(c->CommentID().value_or(""));
    // Ordered by number, highest first; ordered as text the same ids would come out 9, 2, 10.
    EXPECT_EQ(ids, (std::vector<std::string>{"10", "9", "2"}));
}

// Online the list sorts a page by number and never lists a comment twice; the reader's own
// name is red.
TEST_F(ArticleTest, CommentListPagesSortAndMarkTheReader) {
    // Comment 10 has a null user name and empty content; comment 9 is by the logged-in reader.
    commentReply_ =
        R"({"result":{"record":[{"id":"9","contentIndexId":"sh001","username":"13800138000","content":"九"},)"
        R"({"id":"10","contentIndexId":"sh001","username":null,"content":""}]},"id":1})";
    logIn();
    open(record("sh001"));
    auto list = std::make_shared<NewsCommentsViewController>();
    list->init();
    list->setContentIndexId(std::string("sh001"));
    host_->showContentView(list);
    ASSERT_TRUE(settle());
    ASSERT_EQ(list->commentsMutArray().size(), 2u);
    // Comment 10 comes first although the service sent it second: the page is ordered by number,
    // highest first.
    EXPECT_EQ(list->commentsMutArray()[0]->CommentID(), std::optional<std::string>("10"));
    // One page loaded, so the next page to ask for is 2.
    EXPECT_EQ(list->shanglaPage(), 2);
    // A comment with empty content gets the 70-point minimum height.
    EXPECT_EQ(NewsCommentsCell::newsCommentsCellHeight(list->commentsMutArray()[0]), 70);
    auto table = list->commentsTableView();
    // Row 1 is comment 9, whose user name equals the logged-in reader's.
    auto own = std::dynamic_pointer_cast<NewsCommentsCell>(list->tableView_cellForRowAtIndexPath(table, NSIndexPath::indexPathForRow(1, 0)));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->userNameLabel()->textColor()->description(), UIColor::colorWithRed(172 / 255.0, 0, 34 / 255.0, 1)->description());
    auto guest = std::dynamic_pointer_cast<NewsCommentsCell>(list->tableView_cellForRowAtIndexPath(table, NSIndexPath::indexPathForRow(0, 0)));
    // A null user name shows as the guest name.
    EXPECT_EQ(guest->userNameLabel()->text().value_or(""), "岚屿网网友");
    // The same page again (a pull to refresh) adds nothing.
    list->refreshViewDidCallBack();
    ASSERT_TRUE(settle());
    EXPECT_EQ(list->commentsMutArray().size(), 2u);
}

// A drag that ends exactly at the bottom edge loads nothing; one point further loads page 2.
TEST_F(ArticleTest, CommentListNextPageStartsPastTheBottomEdge) {
    std::string records;
    // Ten comments, enough rows for the table to scroll past its frame.
    for (int i = 1; i <= 10; ++i)
        records += std::string(i > 1 ? "," : "") + R"({"id":")" + std::to_string(i) + R"(","contentIndexId":"sh001","username":"u","content":"第)" +
                   std::to_string(i) + R"(条评论"})";
    commentReply_ = R"({"result":{"record":[)" + records + R"(]},"id":1})";
    open(record("sh001"));
    auto list = std::make_shared<NewsCommentsViewController>();
    list->init();
    list->setContentIndexId(std::string("sh001"));
    host_->showContentView(list);
    ASSERT_TRUE(settle());
    auto table = list->commentsTableView();
    table->layoutIfNeeded();
    // The largest offset at which the table's bottom edge meets the frame's bottom.
    CGFloat bottom = table->contentSize().height - table->frame().size.height;
    ASSERT_GT(bottom, 0);
    size_t before = callsOf("getCommentList");
    table->setContentOffset(CGPointMake(0, bottom));
    list->scrollViewDidEndDragging(table, false);
    ASSERT_TRUE(settle());
    // Ending a drag exactly at that offset asks for nothing.
    EXPECT_EQ(callsOf("getCommentList"), before);
    // One point further asks for page 2, and the next page to ask for becomes 3.
    table->setContentOffset(CGPointMake(0, bottom + 1));
    list->scrollViewDidEndDragging(table, false);
    ASSERT_TRUE(settle());
    ASSERT_EQ(callsOf("getCommentList"), before + 1);
    EXPECT_NE(server_.requests().back().body.find("\"currentPage\":2"), std::string::npos);
    EXPECT_EQ(list->shanglaPage(), 3);
}

// The picture screen goes back one level; a video with no address leaves at once, in portrait.
TEST_F(ArticleTest, PictureAndVideoScreensReturnToTheArticle) {
    auto bean = record("sh001");
    bean->setImage(server_.baseURL() + "/pictures/a.png");
    auto article = open(bean);
    // Selecting the picture row opens the picture screen through the host.
    article->tableView_didSelectRowAtIndexPath(article->newTableView(), NSIndexPath::indexPathForRow(2, 0));
    UIHarness::wait(1);
    auto picture = std::dynamic_pointer_cast<SinglePictureViewController>(nav_->topViewController());
    ASSERT_TRUE(picture);
    ASSERT_TRUE(UIHarness::tap(picture->backButton()));
    UIHarness::wait(1);
    EXPECT_EQ(nav_->topViewController(), article);
    // Before system 7 it is presented on a navigation bar whose "返回" dismisses it.
    UIDevice::setSystemVersion("6.1");
    article->tableView_didSelectRowAtIndexPath(article->newTableView(), NSIndexPath::indexPathForRow(2, 0));
    ASSERT_EQ(host_->presented.size(), 1u);
    auto wrapper = std::dynamic_pointer_cast<UINavigationController>(host_->presented[0]);
    ASSERT_TRUE(wrapper);
    auto back = wrapper->topViewController()->navigationItem()->leftBarButtonItem();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title(), std::optional<std::string>("返回"));
    // The wrapper's back button dismisses through the host, counted once.
    back->performAction();
    EXPECT_EQ(host_->dismissed, 1);
    // Restored so the video screens below are pushed as on system 7.
    UIDevice::setSystemVersion("7.0");

    // No address, an empty one and one that is no movie: each must leave at once.
    const std::optional<std::string> addresses[] = {std::nullopt, std::string(""), std::string("not a movie")};
    // Window subviews counted first, so any player view left behind shows as an extra one.
    const size_t windowViews = window_->subviews().size();
    for (const auto& address : addresses) {
        SCOPED_TRACE(address.value_or("(none)"));
        auto app = UIApplication::sharedApplication();
        // Landscape is set before each attempt so the check shows the screen puts portrait back.
        app->setStatusBarOrientation(UIInterfaceOrientationLandscapeRight);
        auto video = std::make_shared<VedioDetailViewController>();
        video->init();
        video->setUrlPath(address);
        host_->showContentView(video);
        UIHarness::wait(1);
        EXPECT_EQ(nav_->topViewController(), article);
        EXPECT_FALSE(MPMoviePlayerController::currentPlayer());
        EXPECT_EQ(app->statusBarOrientation(), UIInterfaceOrientationPortrait);
        EXPECT_FALSE(app->isStatusBarHidden());
        EXPECT_EQ(window_->subviews().size(), windowViews) << "a player is left on the window";
    }
}

// A favourite the disk could not take is not announced: a notice says it was not stored and the
// star stays as it was, starring and unstarring alike. Once the disk has room the star works.
TEST_F(ArticleTest, AFavouriteNotStoredLeavesTheStarAsItWas) {
    auto article = open(record("pic9"));
    auto star = [&] { return article->collectionButton()->imageForState(UIControlStateNormal); };
    // The first pass starts unstarred; its retry after the full disk leaves the star set, so the
    // second pass tests unstarring.
    for (bool starred : {false, true}) {
        SCOPED_TRACE(starred ? "unstarring" : "starring");
        auto before = star();
        // Cleared so the only recorded alert is the one from the failed write.
        UIAlertView::clearRecordedAlerts();
        {
            // The disk is full only inside this block; the star is tapped while it is.
            FullDisk full;
            tapTag(NewsPictureContentViewController::kFavouriteTag);
        }
        EXPECT_EQ(article->isCollectioned(std::string("pic9")), starred);
        // The star image is unchanged, since nothing was stored.
        EXPECT_EQ(star(), before);
        if (!starred) {
            EXPECT_FALSE(UIHarness::findByText("收藏成功!"));
        }
        ASSERT_EQ(UIAlertView::shownAlerts().size(), 1u);
        EXPECT_EQ(UIAlertView::shownAlerts()[0]->title().value_or(""), starred ? "取消收藏失败" : "收藏失败");
        // Both failures show the same not-stored message; only the title tells starring from
        // unstarring.
        EXPECT_EQ(UIAlertView::shownAlerts()[0]->message().value_or(""), kNotStoredMessage);
        UIHarness::answerAlert(0);
        // With room again the same tap succeeds and flips the state.
        tapTag(NewsPictureContentViewController::kFavouriteTag);
        EXPECT_EQ(article->isCollectioned(std::string("pic9")), !starred);
        if (!starred) {
            EXPECT_TRUE(UIHarness::findByText("收藏成功!"));
            // Closes the success notice so the next pass's tap reaches the star.
            tapTag(NewsPictureContentViewController::kCloseNoticeTag);
        }
    }
}

}  // namespace article_test
