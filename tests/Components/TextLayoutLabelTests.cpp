#include <gtest/gtest.h>

#include <variant>

#include "Class/Components/TextLayoutLabel/TextLayoutLabel.h"
#include "platform/uikit/UIRender.h"

namespace {

std::shared_ptr<TextLayoutLabel> label(std::optional<std::string> text) {
    auto l = std::make_shared<TextLayoutLabel>();
    l->initWithFrame(CGRectMake(0, 0, 200, 100));
    l->setText(text);
    return l;
}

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
    auto plain = NSMutableAttributedString::attributedString("AB");
    plain->addAttribute(kCTFontAttributeName, font, CFRangeMake(0, 2));
    CGSize unkerned = CTFramesetterSuggestFrameSizeWithConstraints(CTFramesetterCreateWithAttributedString(plain),
                                                                  CFRangeMake(0, 0), box, nullptr);
    EXPECT_GE(line.width, unkerned.width + 1);
}

}  // namespace
