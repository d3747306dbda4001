#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <pango/pangofc-font.h>

#include "platform/graphics/CoreText.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/PangoSupport.h"
#include "platform/graphics/UIImage.h"

namespace {

const std::string kChinese = "岚屿网新闻客户端为您提供最新的本地新闻资讯，包括时事、财经、体育和娱乐等各类内容。";

// The size a paragraph-styled text needs, as the spaced label measures it.
CGSize measure(const std::string& text, const UIFontPtr& font, CGSize box, double lineSpace, double paraSpace,
               double kern = 1) {
    auto s = NSMutableAttributedString::attributedString(text);
    CTParagraphStyle ps;
    ps.alignment = kCTLeftTextAlignment;
    ps.lineSpacingAdjustment = lineSpace;
    ps.paragraphSpacing = paraSpace;
    CFRange all{0, s->length()};
    s->addAttribute(kCTFontAttributeName, font, all);
    if (kern != 0) s->addAttribute(kCTKernAttributeName, kern, all);
    s->addAttribute(kCTParagraphStyleAttributeName, ps, all);
    auto fs = CTFramesetterCreateWithAttributedString(s);
    return CTFramesetterSuggestFrameSizeWithConstraints(fs, {0, 0}, box, nullptr);
}

// Rows of an image that hold any ink.
std::pair<int, int> inkRows(const CGImageRef& img, int& minX, int& maxX) {
    int top = -1, bottom = -1;
    minX = int(img->width());
    maxX = -1;
    for (std::size_t y = 0; y < img->height(); ++y)
        for (std::size_t x = 0; x < img->width(); ++x)
            if (img->pixelAt(x, y).a > 60) {
                if (top < 0) top = int(y);
                bottom = int(y);
                minX = std::min(minX, int(x));
                maxX = std::max(maxX, int(x));
            }
    return {top, bottom};
}

}  // namespace

TEST(GraphicsText, FontsMapToOneFamilyWithSaneMetrics) {
    auto f = UIFont::systemFontOfSize(17);
    EXPECT_EQ(f->fontName(), "Helvetica");
    EXPECT_GT(f->ascender(), 10);
    EXPECT_LT(f->descender(), 0);
    EXPECT_NEAR(f->lineHeight(), 17 * 1.2, 17 * 0.35);
    EXPECT_TRUE(UIFont::boldSystemFontOfSize(17)->isBold());
    EXPECT_TRUE(UIFont::fontWithName("STHeitiSC-Medium", 15) != nullptr);
    EXPECT_EQ(UIFont::fontWithName("Helvetica", 0), nullptr);
    // Bold is drawn heavier.
    auto ink = [](const UIFontPtr& f) {
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(60, 30), false, 1);
        drawAtPoint("新闻", CGPointMake(0, 0), f);
        auto img = UIGraphicsGetImageFromCurrentImageContext()->CGImage();
        UIGraphicsEndImageContext();
        long sum = 0;
        for (std::size_t y = 0; y < img->height(); ++y)
            for (std::size_t x = 0; x < img->width(); ++x) sum += img->pixelAt(x, y).a;
        return sum;
    };
    EXPECT_GT(ink(UIFont::boldSystemFontOfSize(17)), ink(UIFont::systemFontOfSize(17)) * 11 / 10);
}

namespace {

// The face each run of a laid-out text is drawn with, as fontconfig chose it.
struct DrawnFace {
    std::string file, family, style;
    int index = -1;
    bool emboldened = false;
};
std::vector<DrawnFace> facesOf(const std::string& text, const UIFontPtr& font, const char* language) {
    auto layout = gfx::wrapLayout(gfx::newLayout());
    PangoFontDescription* d = font->newPangoDescription();
    pango_layout_set_font_description(layout.get(), d);
    pango_font_description_free(d);
    pango_layout_set_text(layout.get(), text.c_str(), int(text.size()));
    PangoAttrList* list = pango_attr_list_new();
    pango_attr_list_insert(list, pango_attr_language_new(pango_language_from_string(language)));
    pango_layout_set_attributes(layout.get(), list);
    pango_attr_list_unref(list);
    std::vector<DrawnFace> faces;
    PangoLayoutIter* it = pango_layout_get_iter(layout.get());
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
        if (!run || !PANGO_IS_FC_FONT(run->item->analysis.font)) continue;
        FcPattern* p = pango_fc_font_get_pattern(PANGO_FC_FONT(run->item->analysis.font));
        DrawnFace f;
        FcChar8* s = nullptr;
        if (FcPatternGetString(p, FC_FILE, 0, &s) == FcResultMatch) f.file = reinterpret_cast<char*>(s);
        if (FcPatternGetString(p, FC_FAMILY, 0, &s) == FcResultMatch) f.family = reinterpret_cast<char*>(s);
        if (FcPatternGetString(p, FC_STYLE, 0, &s) == FcResultMatch) f.style = reinterpret_cast<char*>(s);
        FcPatternGetInteger(p, FC_INDEX, 0, &f.index);
        FcBool embolden = FcFalse;
        if (FcPatternGetBool(p, FC_EMBOLDEN, 0, &embolden) == FcResultMatch) f.emboldened = embolden;
        faces.push_back(f);
    } while (pango_layout_iter_next_run(it));
    pango_layout_iter_free(it);
    return faces;
}

// The most separate strokes that one column of the drawn text crosses.
int mostStrokesInAColumn(const std::string& text, const UIFontPtr& font, CGFloat scale) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(24, 30), false, scale);
    drawAtPoint(text, CGPointMake(2, 2), font);
    auto img = UIGraphicsGetImageFromCurrentImageContext()->CGImage();
    UIGraphicsEndImageContext();
    int most = 0;
    for (std::size_t x = 0; x < img->width(); ++x) {
        int strokes = 0;
        bool inStroke = false;
        for (std::size_t y = 0; y < img->height(); ++y) {
            bool ink = img->pixelAt(x, y).a >= 128;
            if (ink && !inStroke) ++strokes;
            inStroke = ink;
        }
        most = std::max(most, strokes);
    }
    return most;
}

}  // namespace

// Bold text is drawn with the family's own Bold face, never a regular face emboldened (which
// fills the counters of many-stroke characters in): whatever language the text is tagged with,
// the Simplified Chinese face of the collection, so shapes and metrics do not follow the locale.
TEST(GraphicsText, BoldIsTheFamilysOwnBoldFaceAndKeepsItsStrokesApart) {
    const std::string text = "本市空气质量 Air 重童";
    for (const char* language : {"zh-cn", "ja", "ko", "zh-tw", "en"}) {
        for (bool bold : {false, true}) {
            SCOPED_TRACE(std::string(language) + (bold ? " bold" : " regular"));
            auto faces = facesOf(text, bold ? UIFont::boldSystemFontOfSize(17) : UIFont::systemFontOfSize(17), language);
            ASSERT_FALSE(faces.empty());
            for (const auto& f : faces) {
                EXPECT_EQ(f.family, "Noto Sans CJK SC");
                EXPECT_EQ(f.style, bold ? "Bold" : "Regular");
                std::string file = bold ? "/NotoSansCJK-Bold.ttc" : "/NotoSansCJK-Regular.ttc";
                EXPECT_TRUE(f.file.size() > file.size() && f.file.ends_with(file)) << f.file;
                EXPECT_FALSE(f.emboldened);
            }
        }
    }
    // At a list title's size on a two-pixel screen, the horizontal strokes of 量, 重 and 童 stay
    // as many separate strokes in bold as in the regular face.
    for (const char* c : {"量", "重", "童"}) {
        int regular = mostStrokesInAColumn(c, UIFont::systemFontOfSize(17), 2);
        EXPECT_GE(regular, 7) << c;
        EXPECT_GE(mostStrokesInAColumn(c, UIFont::boldSystemFontOfSize(17), 2), regular - 1) << c;
    }
}

// Each face is measured once and its metrics scaled to every size: the result is what Pango
// measures at that size itself, to one of its units (1/1024 pt; its own arithmetic rounds in
// fixed point), for the sizes the screens use and odd ones.
TEST(GraphicsText, ScaledMetricsAreWhatPangoMeasuresAtEachSize) {
    for (const char* name : {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique"}) {
        for (double size : {7.0, 10.5, 11.0, 12.0, 13.0, 14.0, 15.0, 16.5, 17.0, 20.0, 24.0, 36.0, 72.0}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(size));
            auto font = UIFont::fontWithName(name, size);
            PangoFontDescription* d = font->newPangoDescription();
            PangoFontMetrics* m = pango_context_get_metrics(gfx::pangoContext(), d, nullptr);
            EXPECT_NEAR(font->ascender(), double(pango_font_metrics_get_ascent(m)) / PANGO_SCALE, 1.0 / PANGO_SCALE);
            EXPECT_NEAR(font->descender(), -double(pango_font_metrics_get_descent(m)) / PANGO_SCALE, 1.0 / PANGO_SCALE);
            pango_font_metrics_unref(m);
            pango_font_description_free(d);
        }
    }
}

TEST(GraphicsText, PlainMeasurementRelations) {
    auto font = UIFont::systemFontOfSize(15);
    CGSize one = sizeWithFont("新闻", font);
    EXPECT_EQ(one.height, std::ceil(font->lineHeight() - 1e-6));
    EXPECT_NEAR(one.width, 30, 3);  // two ideographs of 15 points
    EXPECT_EQ(sizeWithFont("", font), CGSizeZero);

    CGSize narrow = sizeWithFont(kChinese, font, CGSizeMake(150, 2000), UILineBreakModeWordWrap);
    CGSize wide = sizeWithFont(kChinese, font, CGSizeMake(300, 2000), UILineBreakModeWordWrap);
    CGSize more = sizeWithFont(kChinese + kChinese, font, CGSizeMake(150, 2000), UILineBreakModeWordWrap);
    EXPECT_LE(narrow.width, 150);
    EXPECT_GT(narrow.height, wide.height);  // CJK wraps without spaces; a wider box is shorter
    EXPECT_GT(more.height, narrow.height);
    // The height holds whole lines only.
    CGSize clipped = sizeWithFont(kChinese, font, CGSizeMake(150, one.height * 2.5), UILineBreakModeWordWrap);
    EXPECT_NEAR(clipped.height, 2 * font->lineHeight(), 1.01);
    // Explicit line feeds start lines; a long Latin word breaks inside when it must.
    EXPECT_GT(sizeWithFont("a\nb", font, CGSizeMake(300, 2000)).height, one.height);
    EXPECT_LE(sizeWithFont(std::string(80, 'x'), font, CGSizeMake(100, 2000)).width, 100);
    // A line limit keeps that many lines.
    TextBlockStyle two;
    two.font = font;
    two.numberOfLines = 2;
    two.lineBreakMode = UILineBreakModeTailTruncation;
    EXPECT_NEAR(TextBlockSize(kChinese, two, CGSizeMake(150, 2000)).height, 2 * font->lineHeight(), 1.01);
    // One line cut to a width.
    CGSize cut = sizeWithFont(kChinese, font, 100, UILineBreakModeTailTruncation);
    EXPECT_LE(cut.width, 100);
    EXPECT_EQ(cut.height, one.height);
}

TEST(GraphicsText, FrameSizeGrowsWithLineAndParagraphSpacing) {
    auto font = UIFont::systemFontOfSize(16);
    const CGSize box{300, 1e8};
    CGSize plain = measure(kChinese, font, box, 0, 0);
    CGSize spaced = measure(kChinese, font, box, 10, 0);
    int lines = int(std::lround(plain.height / font->lineHeight()));
    ASSERT_GE(lines, 2);
    EXPECT_NEAR(spaced.height - plain.height, 10.0 * (lines - 1), 1.01);
    // Paragraph spacing goes between paragraphs, not after the last.
    std::string two = "第一段文字。\n第二段文字。";
    EXPECT_NEAR(measure(two, font, box, 0, 15).height - measure(two, font, box, 0, 0).height, 15, 1.01);
    EXPECT_NEAR(measure("一段", font, box, 0, 15).height, measure("一段", font, box, 0, 0).height, 0.01);
    // Kerning one point after each character widens a line by about its length.
    std::string ten = "一二三四五六七八九十";
    EXPECT_NEAR(measure(ten, font, box, 0, 0, 1).width - measure(ten, font, box, 0, 0, 0).width, 10, 1.5);
}

TEST(GraphicsText, FrameLinesCoverTheStringInUtf16Units) {
    auto s = NSMutableAttributedString::attributedString("ab😀" + kChinese);
    EXPECT_EQ(s->length(), long(2 + 2 + 41));  // the emoji counts two units
    s->addAttribute(kCTFontAttributeName, UIFont::systemFontOfSize(14), {0, s->length()});
    auto fs = CTFramesetterCreateWithAttributedString(s);
    CGPath path;
    path.addRect(nullptr, CGRectMake(0, 0, 120, 1000));
    auto frame = CTFramesetterCreateFrame(fs, {0, 0}, path);
    auto lines = CTFrameGetLines(frame);
    ASSERT_GE(lines.size(), 3u);
    long next = 0;
    for (const auto& l : lines) {
        EXPECT_EQ(CTLineGetStringRange(l).location, next);
        next += CTLineGetStringRange(l).length;
    }
    EXPECT_EQ(next, s->length());
    // The typesetter breaks where the frame does.
    auto ts = CTTypesetterCreateWithAttributedString(s);
    EXPECT_EQ(CTTypesetterSuggestLineBreak(ts, 0, 120), CTLineGetStringRange(lines[0]).length);
    EXPECT_EQ(CTTypesetterSuggestLineBreak(ts, s->length(), 120), 0);
    std::vector<CGPoint> origins(lines.size());
    CTFrameGetLineOrigins(frame, {0, 0}, origins.data());
    EXPECT_GT(origins[0].y, origins[1].y);  // text space is y-up
    // A short frame keeps only whole lines.
    CGPath shortPath;
    shortPath.addRect(nullptr, CGRectMake(0, 0, 120, 30));
    EXPECT_EQ(CTFrameGetLines(CTFramesetterCreateFrame(fs, {0, 0}, shortPath)).size(), 1u);
}

TEST(GraphicsText, DrawsInRectWithAlignmentAndFlippedFrames) {
    auto font = UIFont::systemFontOfSize(14);
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(200, 100), false, 1);
    auto ctx = UIGraphicsGetCurrentContext();
    ctx->setFillColorWithColor(UIColor::blackColor());
    drawInRect("新闻", CGRectMake(0, 0, 200, 20), font, UILineBreakModeWordWrap, NSTextAlignmentRight);
    auto img = UIGraphicsGetImageFromCurrentImageContext()->CGImage();
    UIGraphicsEndImageContext();
    int minX, maxX;
    auto rows = inkRows(img, minX, maxX);
    EXPECT_GE(rows.first, 0);
    EXPECT_LT(rows.second, 20);
    EXPECT_GT(minX, 160);  // right-aligned
    EXPECT_GE(maxX, 190);

    // A framesetter drawn into a y-down context flipped as the spaced label does lands at the top.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(200, 100), false, 1);
    ctx = UIGraphicsGetCurrentContext();
    auto s = NSMutableAttributedString::attributedString("新闻资讯");
    s->addAttribute(kCTFontAttributeName, font, {0, s->length()});
    s->addAttribute(kCTForegroundColorAttributeName, UIColor::redColor(), {0, s->length()});
    CGPath path;
    path.addRect(nullptr, CGRectMake(0, 0, 200, 100));
    auto frame = CTFramesetterCreateFrame(CTFramesetterCreateWithAttributedString(s), {0, 0}, path);
    ctx->setTextMatrix(CGAffineTransformIdentity);
    ctx->translateCTM(0, 100);
    ctx->scaleCTM(1, -1);
    CTFrameDraw(frame, ctx);
    img = UIGraphicsGetImageFromCurrentImageContext()->CGImage();
    UIGraphicsEndImageContext();
    rows = inkRows(img, minX, maxX);
    EXPECT_GE(rows.first, 0);
    EXPECT_LT(rows.second, 22);
    EXPECT_LT(minX, 6);
    bool red = false;
    for (std::size_t x = 0; x < 60 && !red; ++x)
        for (std::size_t y = 0; y < 20; ++y)
            if (auto p = img->pixelAt(x, y); p.a > 200 && p.r > 200 && p.g < 60) { red = true; break; }
    EXPECT_TRUE(red);
}
