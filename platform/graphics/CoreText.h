#pragma once
// Attributed strings and a frame setter laid out with Pango.
//
// Ranges and indices are in UTF-16 code units, as the platform's strings count them. Layout: the
// text is split into paragraphs at line feeds; each paragraph wraps at word boundaries within the
// frame width (a word wider than the line breaks between characters). Line i+1 starts
// lineHeight(i) + lineSpacingAdjustment below line i; after each paragraph but the last,
// paragraphSpacing is added. Kerning k adds k points after every character.
//
// Frame coordinates are the platform's text space: y up, line origins measured from the bottom
// of the frame's rectangle; CTFrameDraw draws in the context's current user space with the text
// matrix, so a y-down context must be flipped first (translate by the height, scale y by -1).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGPath.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"

struct CFRange {
    long location = 0;
    long length = 0;
    bool operator==(const CFRange&) const = default;
};
inline CFRange CFRangeMake(long location, long length) { return {location, length}; }
inline CFRange CFRangeFromNSRange(NSRange r) { return {long(r.location), long(r.length)}; }

// Core Text fonts are our UIFont.
using CTFontRef = UIFontPtr;
inline CTFontRef CTFontCreateWithName(const std::string& name, CGFloat size) { return UIFont::fontWithName(name, size); }

enum CTTextAlignment {
    kCTLeftTextAlignment = 0, kCTRightTextAlignment = 1, kCTCenterTextAlignment = 2, kCTJustifiedTextAlignment = 3,
    kCTNaturalTextAlignment = 4
};
enum CTLineBreakMode {
    kCTLineBreakByWordWrapping = 0, kCTLineBreakByCharWrapping = 1, kCTLineBreakByClipping = 2,
    kCTLineBreakByTruncatingHead = 3, kCTLineBreakByTruncatingTail = 4, kCTLineBreakByTruncatingMiddle = 5
};

struct CTParagraphStyle {
    CTTextAlignment alignment = kCTNaturalTextAlignment;
    CTLineBreakMode lineBreakMode = kCTLineBreakByWordWrapping;
    CGFloat lineSpacingAdjustment = 0;  // points added between lines
    CGFloat paragraphSpacing = 0;       // points added after a paragraph
    CGFloat paragraphSpacingBefore = 0;
    CGFloat minimumLineHeight = 0;      // 0 = none
    CGFloat maximumLineHeight = 0;      // 0 = none
    bool operator==(const CTParagraphStyle&) const = default;
};

// Attribute names (the platform's keys).
inline const std::string& kCTFontAttributeName = *new std::string("NSFont");
inline const std::string& kCTForegroundColorAttributeName = *new std::string("CTForegroundColor");
inline const std::string& kCTKernAttributeName = *new std::string("NSKern");
inline const std::string& kCTParagraphStyleAttributeName = *new std::string("NSParagraphStyle");
inline const std::string& NSFontAttributeName = *new std::string("NSFont");
inline const std::string& NSForegroundColorAttributeName = *new std::string("NSColor");
inline const std::string& NSKernAttributeName = *new std::string("NSKern");
inline const std::string& NSParagraphStyleAttributeName = *new std::string("NSParagraphStyle");

using AttributeValue = std::variant<UIFontPtr, UIColorPtr, double, CTParagraphStyle>;
using AttributeDictionary = std::map<std::string, AttributeValue>;

class NSAttributedString : public NSObject {
public:
    static std::shared_ptr<NSAttributedString> attributedString(const std::string& text,
                                                                const AttributeDictionary& attributes = {});
    void initWithString(const std::string& text);
    void initWithString(const std::string& text, const AttributeDictionary& attributes);

    const std::string& string() const { return text_; }
    long length() const;  // UTF-16 code units
    // Attributes at a UTF-16 index, and the range over which they hold (may be null).
    AttributeDictionary attributesAtIndex(long index, CFRange* effectiveRange) const;

    // One run of text with one set of attributes, UTF-8 byte offsets into string().
    struct Run {
        std::size_t byteStart, byteEnd;
        CFRange range;
        AttributeDictionary attributes;
    };
    std::vector<Run> runs() const;

protected:
    std::string text_;
    std::vector<std::size_t> utf16ToByte_;  // size length()+1
    std::vector<AttributeDictionary> attrs_; // one per UTF-16 unit
    void rebuildIndex();
};
using NSAttributedStringPtr = std::shared_ptr<NSAttributedString>;

class NSMutableAttributedString : public NSAttributedString {
public:
    static std::shared_ptr<NSMutableAttributedString> attributedString(const std::string& text);
    // Ranges outside the string are clipped to it.
    void addAttribute(const std::string& name, const AttributeValue& value, CFRange range);
    void addAttributes(const AttributeDictionary& attributes, CFRange range);
    void setAttributes(const AttributeDictionary& attributes, CFRange range);
    void removeAttribute(const std::string& name, CFRange range);
};
using NSMutableAttributedStringPtr = std::shared_ptr<NSMutableAttributedString>;

// A laid-out line.
class CTLine {
public:
    CFRange stringRange() const { return range_; }
    CGFloat width() const { return width_; }
    CGFloat ascent() const { return ascent_; }
    CGFloat descent() const { return descent_; }  // positive
    CGFloat leading() const { return 0; }
    struct Impl;
    std::shared_ptr<Impl> impl;
    CFRange range_;
    CGFloat width_ = 0, ascent_ = 0, descent_ = 0;
};
using CTLineRef = std::shared_ptr<CTLine>;
CFRange CTLineGetStringRange(const CTLineRef& line);
// The typographic width; ascent/descent/leading may be null.
double CTLineGetTypographicBounds(const CTLineRef& line, CGFloat* ascent, CGFloat* descent, CGFloat* leading);

class CTFrame {
public:
    std::vector<CTLineRef> lines;
    std::vector<CGPoint> origins;  // baseline origins, y up from the bottom of `bounds`
    CGRect bounds;
    CFRange visibleRange;
};
using CTFrameRef = std::shared_ptr<CTFrame>;

class CTFramesetter;
using CTFramesetterRef = std::shared_ptr<CTFramesetter>;

CTFramesetterRef CTFramesetterCreateWithAttributedString(const NSAttributedStringPtr& string);
// The size the range needs within the constraints (whole lines only), rounded up to whole points.
// fitRange (may be null) receives the part of the string that fits. A length of 0 means "to the end".
CGSize CTFramesetterSuggestFrameSizeWithConstraints(const CTFramesetterRef& framesetter, CFRange range,
                                                    CGSize constraints, CFRange* fitRange);
// Lays the range out in the path's bounding rectangle; lines that do not fit are left out.
CTFrameRef CTFramesetterCreateFrame(const CTFramesetterRef& framesetter, CFRange range, const CGPath& path);
std::vector<CTLineRef> CTFrameGetLines(const CTFrameRef& frame);
void CTFrameGetLineOrigins(const CTFrameRef& frame, CFRange range, CGPoint* origins);
CFRange CTFrameGetVisibleStringRange(const CTFrameRef& frame);
void CTFrameDraw(const CTFrameRef& frame, const CGContextRef& ctx);

// Line breaking without a frame.
class CTTypesetter;
using CTTypesetterRef = std::shared_ptr<CTTypesetter>;
CTTypesetterRef CTTypesetterCreateWithAttributedString(const NSAttributedStringPtr& string);
// Number of UTF-16 units from startIndex that fit in the width as one line.
long CTTypesetterSuggestLineBreak(const CTTypesetterRef& typesetter, long startIndex, double width);
CTLineRef CTTypesetterCreateLine(const CTTypesetterRef& typesetter, CFRange range);
