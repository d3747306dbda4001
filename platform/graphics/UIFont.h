#pragma once
// Fonts. Every platform font name maps to the one CJK family the bundle's font configuration
// allows (Noto Sans CJK SC), so measurements are the same everywhere; names with "Bold", "Heavy",
// "Black" or "Semibold" are drawn in the family's Bold face. Immutable shared objects.
#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/graphics/CGGeometry.h"

typedef struct _PangoFontDescription PangoFontDescription;

class UIFont;
using UIFontPtr = std::shared_ptr<UIFont>;

class UIFont : public NSObject {
public:
    // nil for an empty name or a size <= 0 (the platform gives nil for fonts it cannot make).
    static UIFontPtr fontWithName(const std::string& fontName, CGFloat fontSize);
    static UIFontPtr systemFontOfSize(CGFloat fontSize);      // "Helvetica"
    static UIFontPtr boldSystemFontOfSize(CGFloat fontSize);  // "Helvetica-Bold"
    static UIFontPtr italicSystemFontOfSize(CGFloat fontSize);  // "Helvetica-Oblique"
    static CGFloat systemFontSize() { return 14; }
    static CGFloat labelFontSize() { return 17; }
    static CGFloat buttonFontSize() { return 18; }

    UIFontPtr fontWithSize(CGFloat fontSize) const;

    const std::string& fontName() const { return name_; }
    std::string familyName() const;  // the platform family ("Helvetica", "STHeiti SC", ...)
    CGFloat pointSize() const { return size_; }
    bool isBold() const { return bold_; }
    bool isItalic() const { return italic_; }

    // Metrics of the installed face at this size, in points.
    CGFloat ascender() const { return ascender_; }
    CGFloat descender() const { return descender_; }  // negative
    CGFloat lineHeight() const { return ascender_ - descender_; }
    CGFloat leading() const { return 0; }
    CGFloat capHeight() const { return capHeight_; }
    CGFloat xHeight() const { return xHeight_; }

    bool isEqual(const UIFont& other) const;  // same name and size
    std::string description() const override;

    // A new Pango description for this font (caller frees with pango_font_description_free).
    PangoFontDescription* newPangoDescription() const;

    UIFont(std::string name, CGFloat size);

private:
    PangoFontDescription* newPangoDescription(CGFloat size) const;  // this face at another size
    std::string name_;
    CGFloat size_;
    bool bold_ = false, italic_ = false;
    CGFloat ascender_ = 0, descender_ = 0, capHeight_ = 0, xHeight_ = 0;
};
