/*
 * Tests TextLayoutLabel, a label that draws through Core Text with its own character, line and
 * paragraph spacing. They check its defaults, the attributes attributedTextForDrawing hands to the
 * drawing, and that no text draws no ink. They also check that the static CGSizeOfString measure
 * adds line spacing and kerning, that sizeThatFits and sizeToFit give a frame that shows every
 * line, and that drawing again lays text out only after a change. Layouts are counted with
 * TextLayoutCount, and pixels come from UIRenderViewToImage.
 */
#include <gtest/gtest.h>

#include <functional>
#include <variant>

#include "Class/Components/TextLayoutLabel/TextLayoutLabel.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/uikit/UIRender.h"

namespace {

// Makes a 200 by 100 label through initWithFrame, so it takes that path's defaults, including a
// line spacing of 100, unless a test resets them. Passing nullopt leaves the label with no text.
std::shared_ptr<TextLayoutLabel> label(std::optional<std::string> text) {
    auto l = std::make_shared<TextLayoutLabel>();
    l->initWithFrame(CGRectMake(0, 0, 200, 100));
    l->setText(text);
    return l;
}

// The two initialisers differ only in line spacing: 100 through initWithFrame and 3 through init.
// Character spacing is 2 in both.
TEST(TextLayoutLabel, Defaults) {
    auto framed = label(std::nullopt);
    EXPECT_EQ(framed->characterSpacing(), 2.0f);
    EXPECT_EQ(framed->linesSpacing(), 100);
    EXPECT_EQ(framed->paragraphSpacing(), 0);
    auto plain = std::make_shared<TextLayoutLabel>();
    plain->init();
    EXPECT_EQ(plain->characterSpacing(), 2.0f);
    EXPECT_EQ(plain->linesSpacing(), 3);
}

// Each case gives the character spacing, the label's alignment, whether a kern attribute is
// expected, and the Core Text alignment drawn. A spacing of 0 adds no kern attribute. Any non-zero
// spacing, 0.5 or 2, gives a kern of 1.0, not the spacing itself. Justified text is drawn
// left-aligned.
TEST(TextLayoutLabel, DrawingAttributes) {
    struct Case { float spacing; NSTextAlignment alignment; bool kerned; CTTextAlignment drawn; };
    const Case cases[] = {
        {0, NSTextAlignmentLeft, false, kCTLeftTextAlignment},
        {2.0f, NSTextAlignmentRight, true, kCTRightTextAlignment},
        {0.5f, NSTextAlignmentCenter, true, kCTCenterTextAlignment},
        {2.0f, NSTextAlignmentJustified, true, kCTLeftTextAlignment},
    };
    for (const auto& c : cases) {
        auto l = label("岚屿 news");
        l->setCharacterSpacing(c.spacing);
        l->setTextAlignment(c.alignment);
        l->setLinesSpacing(5);
        l->setParagraphSpacing(2);
        auto string = l->attributedTextForDrawing();
        ASSERT_TRUE(string);
        // The attributes are read at the last index, so they reach the end of the mixed Chinese
        // and Latin text.
        auto attributes = string->attributesAtIndex(string->length() - 1, nullptr);
        ASSERT_EQ(attributes.count(kCTKernAttributeName), c.kerned ? 1u : 0u) << c.spacing;
        if (c.kerned) {
            EXPECT_EQ(std::get<double>(attributes[kCTKernAttributeName]), 1.0);
        }
        auto style = std::get<CTParagraphStyle>(attributes[kCTParagraphStyleAttributeName]);
        EXPECT_EQ(style.alignment, c.drawn);
        EXPECT_EQ(style.lineSpacingAdjustment, 5);
        EXPECT_EQ(style.paragraphSpacing, 2);
        EXPECT_EQ(std::get<UIFontPtr>(attributes[kCTFontAttributeName])->pointSize(), l->font()->pointSize());
    }
}

// With no text there is no drawing string, and a clear-background render has no pixel with
// non-zero alpha. That check samples every third pixel in both directions. The written label's
// scan stops within a row once it finds ink.
TEST(TextLayoutLabel, NoTextDrawsNothing) {
    auto empty = label(std::nullopt);
    empty->setBackgroundColor(UIColor::clearColor());
    EXPECT_FALSE(empty->attributedTextForDrawing());
    auto image = UIRenderViewToImage(empty);
    ASSERT_TRUE(image);
    bool anyInk = false;
    for (std::size_t y = 0; y < image->CGImage()->height(); y += 3)
        for (std::size_t x = 0; x < image->CGImage()->width(); x += 3) anyInk = anyInk || image->CGImage()->pixelAt(x, y).a;
    EXPECT_FALSE(anyInk);

    auto written = label("文字");
    written->setLinesSpacing(0);
    written->setBackgroundColor(UIColor::clearColor());
    auto drawn = UIRenderViewToImage(written);
    bool ink = false;
    for (std::size_t y = 0; y < drawn->CGImage()->height(); ++y)
        for (std::size_t x = 0; x < drawn->CGImage()->width() && !ink; ++x) ink = drawn->CGImage()->pixelAt(x, y).a;
    EXPECT_TRUE(ink);
}

// Calling CGSizeOfString without spacing arguments equals calling it with line spacing 5 and
// paragraph spacing 0. The text wraps in 150 points, so a line spacing of 10 adds more than 10
// points of height.
TEST(TextLayoutLabel, MeasuringAddsLineSpacingAndAlwaysKerns) {
    auto font = UIFont::systemFontOfSize(15);
    std::string text = "上海新闻 上海新闻 上海新闻 上海新闻 上海新闻 上海新闻 上海新闻";
    CGSize box = CGSizeMake(150, 10000);
    CGSize shortForm = TextLayoutLabel::CGSizeOfString(text, font, box);
    EXPECT_EQ(shortForm, TextLayoutLabel::CGSizeOfString(text, font, box, 5, 0));
    CGSize tight = TextLayoutLabel::CGSizeOfString(text, font, box, 0, 0);
    CGSize loose = TextLayoutLabel::CGSizeOfString(text, font, box, 10, 0);
    ASSERT_GT(tight.height, 15 * 2);   // wraps onto several lines
    EXPECT_GT(loose.height, tight.height + 10);
    EXPECT_LE(tight.width, 150);
    // One line: the spacing adds nothing, and the width includes one point after each character.
    CGSize one = TextLayoutLabel::CGSizeOfString("AB", font, box, 10, 0);
    CGSize line = TextLayoutLabel::CGSizeOfString("AB", font, box, 0, 0);
    EXPECT_EQ(one.height, line.height);
    // The reference is the same two characters with only a font attribute, measured straight by
    // the framesetter in the same box.
    auto plain = NSMutableAttributedString::attributedString("AB");
    plain->addAttribute(kCTFontAttributeName, font, CFRangeMake(0, 2));
    CGSize unkerned = CTFramesetterSuggestFrameSizeWithConstraints(CTFramesetterCreateWithAttributedString(plain),
                                                                  CFRangeMake(0, 0), box, nullptr);
    EXPECT_GE(line.width, unkerned.width + 1);
}

// Sized to fit, a spaced label holds every line it draws: its line and paragraph spacing and its
// kerning are counted (a plain label's measure leaves them out, and the lines past its bounds
// are then not drawn). Kerned, it is what the cells measure.
TEST(TextLayoutLabel, SizedToFitItDrawsAllItsLines) {
    // The newline makes two paragraphs, so the paragraph spacing has a gap to act on. The loops
    // cover 4 × 2 × 2 = 16 combinations.
    const std::string text = "浦江两岸灯火通明，游客沿着滨江步道散步。The riverside walk stays open late.\n第二段";
    for (int spacing : {0, 2, 5, 10}) {
        for (int paragraph : {0, 8}) {
            for (float kerning : {0.0f, 2.0f}) {
                SCOPED_TRACE(std::to_string(spacing) + " " + std::to_string(paragraph) + " " + std::to_string(kerning));
                auto l = std::make_shared<TextLayoutLabel>();
                // A height of 20 is too small for the text. The test then sets the frame to the
                // fitted height, which alone must show every line.
                l->initWithFrame(CGRectMake(6, 16, 300, 20));
                l->setFont(UIFont::systemFontOfSize(13));
                l->setLinesSpacing(spacing);
                l->setParagraphSpacing(paragraph);
                l->setCharacterSpacing(kerning);
                l->setText(text);
                CGSize fitted = l->sizeThatFits(CGSizeMake(300, 0));
                EXPECT_LE(fitted.width, 300);
                l->setFrame(CGRectMake(6, 16, 300, fitted.height));
                // What the drawing lays out in the bounds: every character, on three lines or more.
                auto drawsAll = [&] {
                    CGPath path;
                    path.addRect(nullptr, l->bounds());
                    auto string = l->attributedTextForDrawing();
                    auto frame = CTFramesetterCreateFrame(CTFramesetterCreateWithAttributedString(string), CFRangeMake(0, 0), path);
                    EXPECT_GE(CTFrameGetLines(frame).size(), 3u);
                    return CTFrameGetVisibleStringRange(frame).length == string->length();
                };
                EXPECT_TRUE(drawsAll());
                // With kerning, the fitted height equals the static measure in an almost unbounded
                // box with the same spacings. With no kerning the two may differ, because the
                // static measure always kerns.
                if (kerning != 0) {
                    EXPECT_EQ(fitted.height, TextLayoutLabel::CGSizeOfString(text, l->font(), CGSizeMake(300, 100000000),
                                                                              spacing, paragraph).height);
                }
                // sizeToFit keeps the origin, fits the width the label has, and still draws it all.
                l->sizeToFit();
                EXPECT_EQ(l->frame().origin, CGPointMake(6, 16));
                EXPECT_EQ(l->frame().size, fitted);
                EXPECT_TRUE(drawsAll());
            }
        }
    }
    auto empty = label(std::nullopt);
    // A label with no text fits to a zero size.
    EXPECT_EQ(empty->sizeThatFits(CGSizeMake(300, 0)), CGSizeZero);
}

// Drawn again at every frame of a scrolled list, the label lays its text out only when what
// shapes or colours it changed, and then draws what a new label shows.
TEST(TextLayoutLabel, DrawnAgainItLaysOutOnlyAfterAChange) {
    // Each case is a change made to a label that has already been drawn. laysOut says whether the
    // next render must lay the text out again. The background colour and doing nothing need no new
    // layout.
    struct Case {
        const char* change;
        std::function<void(TextLayoutLabel&)> apply;
        bool laysOut;
    };
    const Case cases[] = {
        {"nothing", [](TextLayoutLabel&) {}, false},
        {"the background", [](TextLayoutLabel& l) { l.setBackgroundColor(UIColor::yellowColor()); }, false},
        {"the text", [](TextLayoutLabel& l) { l.setText("浦东新区的另一条新闻"); }, true},
        {"the font", [](TextLayoutLabel& l) { l.setFont(UIFont::systemFontOfSize(11)); }, true},
        {"the colour", [](TextLayoutLabel& l) { l.setTextColor(UIColor::redColor()); }, true},
        {"the alignment", [](TextLayoutLabel& l) { l.setTextAlignment(NSTextAlignmentCenter); }, true},
        {"the character spacing", [](TextLayoutLabel& l) { l.setCharacterSpacing(0); }, true},
        {"the line spacing", [](TextLayoutLabel& l) { l.setLinesSpacing(9); }, true},
        {"the paragraph spacing", [](TextLayoutLabel& l) { l.setParagraphSpacing(7); }, true},
        {"the size", [](TextLayoutLabel& l) { l.setFrame(CGRectMake(0, 0, 120, 100)); }, true},
    };
    // Builds the same two-paragraph label with line spacing 3 and a white background. When applied
    // is set, the change is made before the first draw.
    auto make = [](const Case& c, bool applied) {
        auto l = label("上海新闻 上海新闻 上海新闻 上海新闻 上海新闻\n第二段");
        l->setLinesSpacing(3);
        l->setBackgroundColor(UIColor::whiteColor());
        if (applied) c.apply(*l);
        return l;
    };
    // Renders at scale 1 and copies the raw bytes, row padding included (height × bytesPerRow), so
    // two renders can be compared as byte strings.
    auto pixels = [](const std::shared_ptr<UIView>& view) {
        auto image = UIRenderViewToImage(view, 1)->CGImage();
        return Bytes(image->data(), image->data() + image->height() * image->bytesPerRow());
    };
    for (const auto& c : cases) {
        auto l = make(c, false);
        // The first render fills whatever layout the label keeps between draws.
        pixels(l);
        c.apply(*l);
        auto before = TextLayoutCount();
        auto again = pixels(l);
        EXPECT_EQ(TextLayoutCount() > before, c.laysOut) << c.change;
        auto before2 = TextLayoutCount();
        pixels(l);
        // A third render with nothing changed must never lay out again.
        EXPECT_EQ(TextLayoutCount(), before2) << c.change;
        // The re-render must match, byte for byte, a fresh label that had the change from the
        // start, so the kept layout is never stale.
        EXPECT_EQ(again, pixels(make(c, true))) << c.change;
    }
}

}  // namespace
