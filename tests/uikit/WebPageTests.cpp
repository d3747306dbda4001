// Pages laid out and drawn as a browser does: boxes of each kind of element, character sets,
// pages refused for their size or depth, and what the pixels show.
#include <litehtml.h>

#include <cmath>
#include <ctime>

#include "UIKitTestSupport.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/CGImage.h"
#include "platform/uikit/WebDocument.h"
#include "tests/support/PeakMemory.h"

namespace {

struct PageEvents : UIWebViewDelegate {
    int finished = 0, failed = 0;
    std::shared_ptr<NSError> error;
    void webViewDidFinishLoad(const std::shared_ptr<UIWebView>&) override { ++finished; }
    void webView_didFailLoadWithError(const std::shared_ptr<UIWebView>&, const std::shared_ptr<NSError>& e) override {
        ++failed;
        error = e;
    }
};

class WebPageTest : public UIKitTest {
protected:
    void SetUp() override {
        UIKitTest::SetUp();
        web = makeView<UIWebView>(CGRectMake(0, 0, 320, 400));
        events = std::make_shared<PageEvents>();
        web->setDelegate(events);
        window->addSubview(web);
        show();
    }
    // Loads HTML given in code and lays it out.
    void loadHTML(const std::string& html) {
        int before = events->finished + events->failed;
        web->loadHTMLString(html, nullptr);
        runOnce();
        ASSERT_EQ(events->finished + events->failed, before + 1);
        web->layoutIfNeeded();
    }
    // The page box of the element with the id.
    CGRect box(const std::string& id) {
        auto el = web->document() ? web->document()->root()->select_one("#" + id) : nullptr;
        EXPECT_TRUE(el) << id;
        auto b = web->document()->boxOf(el);
        EXPECT_TRUE(b) << id;
        return b.value_or(CGRectZero);
    }
    CGImageRef render() {
        auto img = UIRenderViewToImage(web, 1);
        return img ? img->CGImage() : nullptr;
    }
    std::shared_ptr<UIWebView> web;
    std::shared_ptr<PageEvents> events;
};

bool near(double a, double b, double tolerance = 1) { return std::fabs(a - b) <= tolerance; }

// The height of a line of text in the page's font at the size (no line-height set).
int lineHeight(CGFloat size) {
    auto f = UIFont::systemFontOfSize(size);
    return int(std::ceil(f->ascender())) + int(std::ceil(-f->descender()));
}

TEST_F(WebPageTest, EachKindOfElementLaysOutAsABrowserLaysItOut) {
    loadHTML(R"(<html><head><style>
        #box { width: 100px; height: 50px; margin: 10px; padding: 5px; border: 2px solid #0000ff; background: #00ff00; }
        </style></head><body>
        <h1 id="h">Title</h1>
        <p id="p1">one</p><p id="p2">two<br><span id="after">three</span></p>
        <div id="box"></div>
        <ul><li id="li">item</li></ul>
        <table cellspacing="0" cellpadding="0"><tr><td id="c1" width="60">a</td><td id="c2" width="40">b</td></tr></table>
        <center><span id="mid">中</span></center>
        <p><font id="big" color="#ff0000" size="7">大</font><span id="small">小</span></p>
        </body></html>)");
    ASSERT_TRUE(web->document());
    const int line = lineHeight(16);

    // Blocks: the body's 8-point margin, the full width, margins collapsing between blocks.
    CGRect h = box("h");
    EXPECT_EQ(h.origin.x, 8);
    EXPECT_EQ(h.size.width, 304);
    EXPECT_EQ(h.origin.y, 21);   // the heading's 0.67em of 32 points; the body's 8 collapse into it
    EXPECT_EQ(h.size.height, lineHeight(32));
    CGRect p1 = box("p1"), p2 = box("p2");
    EXPECT_EQ(p1.origin.y, CGRectGetMaxY(h) + 21);
    EXPECT_EQ(p1.size.height, line);
    EXPECT_EQ(p2.origin.y, CGRectGetMaxY(p1) + 16);
    // <br>: the next line.
    EXPECT_EQ(p2.size.height, 2 * line);
    EXPECT_EQ(box("after").origin.y, p2.origin.y + line);
    EXPECT_EQ(box("after").origin.x, 8);
    // The box model: margin, border and padding around the content box.
    CGRect b = box("box");
    EXPECT_EQ(b.origin.x, 8 + 10 + 2 + 5);
    EXPECT_EQ(b.size.width, 100);
    EXPECT_EQ(b.size.height, 50);
    EXPECT_EQ(b.origin.y, CGRectGetMaxY(p2) + 16 + 2 + 5);
    // Lists indent their items.
    EXPECT_EQ(box("li").origin.x, 48);
    // Table cells side by side at their widths.
    CGRect c1 = box("c1"), c2 = box("c2");
    EXPECT_EQ(c1.origin.y, c2.origin.y);
    EXPECT_EQ(c2.origin.x - c1.origin.x, 60);
    // <center> centres its line.
    CGRect mid = box("mid");
    EXPECT_TRUE(near(CGRectGetMidX(mid), 160)) << CGRectGetMidX(mid);
    // <font size> makes larger text on the same line.
    CGRect big = box("big"), small = box("small");
    EXPECT_EQ(big.size.height, lineHeight(48));   // size 7: xxx-large
    EXPECT_GT(small.origin.x, big.origin.x);
    EXPECT_EQ(small.size.height, line);

    // The scroll view's content is the document's height.
    EXPECT_EQ(web->scrollView()->contentSize().height, std::max(400, web->document()->height()));

    // Colours: the box's background and border, the red font (the view grown to the whole page:
    // the red text ends below its first 400 points).
    web->setFrame(CGRectMake(0, 0, 320, std::max(400, web->document()->height())));
    auto img = render();
    ASSERT_TRUE(img);
    auto at = [&](CGFloat x, CGFloat y) { return img->pixelAt(size_t(x), size_t(y)); };
    auto green = at(CGRectGetMidX(b), CGRectGetMidY(b));
    EXPECT_EQ(green.r, 0u);
    EXPECT_EQ(green.g, 255u);
    auto blue = at(b.origin.x - 6, CGRectGetMidY(b));
    EXPECT_EQ(blue.b, 255u);
    EXPECT_EQ(blue.g, 0u);
    bool red = false;
    for (CGFloat y = big.origin.y; y < CGRectGetMaxY(big) && !red; ++y)
        for (CGFloat x = big.origin.x; x < CGRectGetMaxX(big); ++x) {
            auto p = at(x, y);
            if (p.r > 200 && p.g < 60 && p.b < 60) { red = true; break; }
        }
    EXPECT_TRUE(red);
}

TEST_F(WebPageTest, LongPagesScrollAndLayOutToTheViewsWidth) {
    std::string html = "<body style=\"margin:0\">";
    for (int i = 0; i < 60; ++i) html += "<p style=\"margin:0;height:20px\">line</p>";
    html += "<p id=\"words\">" + std::string(40, 'x') + " 中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文</p>";
    loadHTML(html);
    EXPECT_GE(web->document()->height(), 1200 + 2 * lineHeight(16));
    EXPECT_EQ(web->scrollView()->contentSize().height, web->document()->height());
    // Chinese text wraps between its characters, within the width.
    CGRect words = box("words");
    EXPECT_LE(CGRectGetMaxX(words), 320);
    EXPECT_GE(words.size.height, 3 * lineHeight(16));
    // A narrower view lays the page out again.
    web->setFrame(CGRectMake(0, 0, 200, 400));
    web->layoutIfNeeded();
    EXPECT_LE(CGRectGetMaxX(box("words")), 200);
    EXPECT_GT(box("words").size.height, words.size.height);
    // Scrolled, the view draws the lower part of the page.
    web->scrollView()->setContentOffset(CGPointMake(0, 400));
    auto img = render();
    ASSERT_TRUE(img);
}

TEST_F(WebPageTest, PagesInTheirDeclaredCharset) {
    // "中文" in GB2312, named by the page's own <meta>.
    std::string gb = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"></head>"
                     "<body><p id=\"t\">\xD6\xD0\xCE\xC4</p></body></html>";
    web->loadData(Bytes(gb.begin(), gb.end()), "text/html", "", nullptr);
    runOnce();
    ASSERT_EQ(events->finished, 1);
    web->layoutIfNeeded();
    EXPECT_EQ(web->pageText(), "中文");
    litehtml::tstring text;
    web->document()->root()->select_one("#t")->get_text(text);
    EXPECT_EQ(text, "中文");
    // The encoding given with the data wins.
    std::string gbk = "<p id=\"t\">\xD6\xD0</p>";
    web->loadData(Bytes(gbk.begin(), gbk.end()), "text/html", "GBK", nullptr);
    runOnce();
    EXPECT_EQ(web->pageText(), "中");
}

TEST_F(WebPageTest, HugeOrDeeplyNestedPagesAreRefused) {
    loadHTML("<p id=\"kept\">before</p>");
    struct Case { std::string name, html; };
    std::vector<Case> cases = {
        {"huge", "<p>" + std::string(WebDocument::kMaxHTMLBytes, 'x') + "</p>"},
        {"deep", [] { std::string s; for (int i = 0; i < 5000; ++i) s += "<div>"; return s + "x"; }()},
        {"deep inline", [] { std::string s; for (int i = 0; i < 2000; ++i) s += "<b><i>"; return s; }()},
        // A slash closes only void elements (and those of drawings and formulas): these nest.
        {"deep self-closed", [] { std::string s; for (int i = 0; i < 5000; ++i) s += "<div/>"; return s + "x"; }()},
        // A link inside a link closes the outer one, but the block between them stays open.
        {"deep links in blocks", [] { std::string s; for (int i = 0; i < 3000; ++i) s += "<a href=\"#\">a<div>d"; return s; }()},
        {"too many elements", [] { std::string s; for (size_t i = 0; i <= WebDocument::kMaxElements; ++i) s += "<b></b>"; return s; }()},
        {"too many words", [] { std::string s; for (size_t i = 0; i <= WebDocument::kMaxElements; ++i) s += "a "; return s; }()},
        {"too many characters", [] { std::string s; for (size_t i = 0; i <= WebDocument::kMaxElements; ++i) s += "中"; return s; }()},
    };
    for (const auto& c : cases) {
        int failed = events->failed;
        web->loadHTMLString(c.html, nullptr);
        runOnce();
        EXPECT_EQ(events->failed, failed + 1) << c.name;
        ASSERT_TRUE(events->error) << c.name;
        EXPECT_EQ(events->error->domain(), WebKitErrorDomain) << c.name;
        EXPECT_EQ(events->error->code(), WebKitErrorCannotShowContent) << c.name;
        EXPECT_TRUE(web->document()->root()->select_one("#kept")) << c.name << ": the page shown stays";
    }
    // Elements that HTML closes itself do not count as nesting: many paragraphs and items load.
    std::string flat;
    for (int i = 0; i < 3000; ++i) flat += "<p>p<li>i";
    loadHTML(flat);
    EXPECT_FALSE(web->document()->root()->select_one("#kept"));
    EXPECT_GT(web->document()->height(), 3000);
}

// Pages of a few kilobytes made to cost minutes and gigabytes: each loads, or is refused through the
// load's failure, and the work stays within the page's bounds (its elements, its memory).
TEST_F(WebPageTest, HostilePagesLoadOrAreRefusedWithinTheirBounds) {
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // Formatting elements left open are re-opened by the parser in every paragraph after them.
    std::string reopened = "<p>";
    for (int i = 0; i < 200; ++i) reopened += "<b c=" + std::to_string(i) + ">";
    std::string reopenedFewer = reopened + repeat("<p><br>", 400);   // 80,000 elements, 200 deep
    reopened += repeat("<p><br>", 48000);
    // Simple class rules, every one tried on every element.
    std::string rules, classed;
    for (int i = 0; i < 40000; ++i) rules += ".c" + std::to_string(i) + "{color:red}\n";
    for (int i = 0; i < 40000; ++i) classed += "<i class=\"c" + std::to_string(i) + "\"></i>";
    struct Case { std::string name, html; bool loads; };
    const std::vector<Case> cases = {
        {"font sizes past any font", "<p style=\"font-size:65536px\"><span id=\"big\">x</span></p>"
                                     "<p style=\"font-size:2000000px\"><span id=\"bigger\">y</span></p>", true},
        {"formatting elements re-opened", reopened, false},
        {"formatting elements re-opened, fewer paragraphs", reopenedFewer, false},
        {"wide cells", "<table>" + repeat("<tr><td colspan=\"100000\">x</td></tr>", 300) + "</table>", true},
        {"wide and tall cells", "<table>" + repeat("<tr><td colspan=\"100000\" rowspan=\"100000\">x</td></tr>", 300) + "</table>", false},
        {"many rules over many elements", "<style>" + rules + "</style>" + classed, false},
        {"a style sheet too large", "<style>" + repeat("p{color:red}", 45000) + "</style><p>x</p>", false},
    };
    for (const auto& c : cases) {
        int finished = events->finished, failed = events->failed;
        auto growth = testsupport::peakGrowthMB([&] {
            web->loadHTMLString(c.html, nullptr);
            runOnce();
            web->layoutIfNeeded();
            render();
        });
        if (growth) {
            EXPECT_LT(*growth, 400) << c.name;
        }
        if (!c.loads) {
            ASSERT_EQ(events->failed, failed + 1) << c.name;
            EXPECT_EQ(events->error->domain(), WebKitErrorDomain) << c.name;
            EXPECT_EQ(events->error->code(), WebKitErrorCannotShowContent) << c.name;
            continue;
        }
        ASSERT_EQ(events->finished, finished + 1) << c.name;
        size_t elements = 0;
        std::vector<litehtml::element::ptr> stack{web->document()->root()};
        while (!stack.empty()) {
            auto e = stack.back();
            stack.pop_back();
            ++elements;
            for (size_t i = 0; i < e->get_children_count(); ++i) stack.push_back(e->get_child(int(i)));
        }
        EXPECT_LE(elements, WebDocument::kMaxElements) << c.name;
    }
    // Text is drawn at most as large as browsers draw it, its lines as high as that font's.
    loadHTML(cases[0].html);
    EXPECT_EQ(box("big").size.height, lineHeight(WebDocument::kMaxFontSize));
    EXPECT_EQ(box("bigger").size.height, lineHeight(WebDocument::kMaxFontSize));
    // Spans as browsers read them: at least one, at most 1,000 columns and 65,534 rows.
    struct Span { std::string written, colspan, rowspan; };
    const std::vector<Span> spans = {
        {"100000", "1000", "65534"}, {"1000", "1000", "1000"}, {" +7px", "7", "7"}, {"0", "1", "1"},
        {"-3", "1", "1"}, {"abc", "1", "1"}, {"99999999999999999999", "1000", "65534"},
    };
    for (const auto& span : spans) {
        loadHTML("<table><tr><td id=\"c\" colspan=\"" + span.written + "\" rowspan=\"" + span.written + "\">x</td></tr></table>");
        auto cell = web->document()->root()->select_one("#c");
        ASSERT_TRUE(cell) << span.written;
        EXPECT_STREQ(cell->get_attr("colspan"), span.colspan.c_str()) << span.written;
        EXPECT_STREQ(cell->get_attr("rowspan"), span.rowspan.c_str()) << span.written;
    }
}

// A <br> that starts its line (first in its block, after a block or another break) holds the
// word that gives the empty line its height; one after text or an inline element does not.
TEST(WebDocumentTest, BreaksThatStartALineAreFoundAmongTheirSiblings) {
    struct Case { std::string html; std::vector<bool> startsLine; };
    const std::vector<Case> cases = {
        {"<div>a<br>b</div>", {false}},
        {"<div><br></div>", {true}},
        {"<div>a<br> <!-- c --> <br>b</div>", {false, true}},
        {"<div><p>x</p><br></div>", {true}},
        {"<div>a<span><br></span><br></div>", {true, false}},
        {"<div>a<br><span>b<br><br></span><br><div>c</div><br>d<br></div>", {false, false, true, false, true, false}},
    };
    for (const auto& c : cases) {
        WebDocument page({});
        ASSERT_TRUE(page.load(c.html, nullptr)) << c.html;
        std::vector<bool> found;
        for (const auto& br : page.root()->select_all("br")) found.push_back(br->get_children_count() > 0);
        EXPECT_EQ(found, c.startsLine) << c.html;
    }
}

// Breaks cost what other elements cost: the siblings before each break are not looked through
// anew for every one (compared with the same count of other elements, not with a clock).
TEST(WebDocumentTest, ManyBreaksInOneBlockLoadAsFastAsOtherElements) {
    // The load's CPU time on this thread: another process's load on the machine does not count.
    auto threadSeconds = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    auto loadSeconds = [&](const std::string& unit) {
        std::string html = "<div>";
        for (int i = 0; i < 60000; ++i) html += unit;
        WebDocument page({});
        double start = threadSeconds();
        EXPECT_TRUE(page.load(html, nullptr)) << unit;
        return threadSeconds() - start;
    };
    double plain = loadSeconds("<i></i>");
    double breaks = loadSeconds("<br>");
    EXPECT_LT(breaks, 5 * plain + 0.5) << "breaks " << breaks << " s, other elements " << plain << " s";
}

TEST_F(WebPageTest, TheBrowsersErrorPageIsRedLargeAndCentredEightLinesDown) {
    loadHTML("         <body><center><br><br><br><br><br><br><br><br>         <font color=\"#F00\" size=\"40px\">"
             "打开失败,二维码中的网址或无效</font>         </center></body>");
    auto img = render();
    ASSERT_TRUE(img);
    int minX = 1 << 20, maxX = -1, minY = 1 << 20, maxY = -1;
    for (size_t y = 0; y < img->height(); ++y)
        for (size_t x = 0; x < img->width(); ++x) {
            auto p = img->pixelAt(x, y);
            if (p.r > 200 && p.g < 80 && p.b < 80) {
                minX = std::min(minX, int(x)), maxX = std::max(maxX, int(x));
                minY = std::min(minY, int(y)), maxY = std::max(maxY, int(y));
            }
        }
    ASSERT_GE(maxX, 0) << "no red text";
    EXPECT_GE(minY, 8 + 8 * lineHeight(16)) << "eight lines down";
    EXPECT_LT(minY, 8 + 8 * lineHeight(16) + lineHeight(48));
    EXPECT_GE(maxY - minY, 36) << "large: \"40px\" reads as the largest size, 48 points";
    // Centred: the same room on both sides of each line.
    EXPECT_TRUE(near(minX, 320 - 1 - maxX, 12)) << minX << " " << maxX;
}

}  // namespace
