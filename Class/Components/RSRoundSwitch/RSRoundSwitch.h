/*
 * Declares the control and the three layers it stacks: a toggle layer that carries the texts,
 * tints and three drawing flags, a knob layer with an optional image and a grip flag, and an
 * outline layer. The control keeps its own copies of the texts, tints and image, along with
 * pointers to the three layers and a shape layer. It takes input through the touch overrides and
 * two gesture handlers, one fed by a tap recognizer and one by a pan recognizer.
 */
#pragma once
// The round on/off switch: a sliding strip carrying the two tints and texts, a fixed rim and a
// round knob (a picture when one is given). A tap or a drag of the knob changes the state; the
// value-changed event comes once per change, when the slide has ended.
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIGestureRecognizer.h"

// The two initWithOnString forms differ only in whether an off tint is passed along with the on
// tint.
class RSRoundSwitchToggleLayer : public CALayer {
public:
    void initWithOnString(std::string on, std::string off, std::shared_ptr<UIColor> onTint);
    void initWithOnString(std::string on, std::string off, std::shared_ptr<UIColor> onTint, std::shared_ptr<UIColor> offTint);
    std::string onString, offString;
    std::shared_ptr<UIColor> onTintColor, offTintColor;
    bool drawOnTint = false, drawOffTint = false, clip = false;
    // Bold system font of ceil(0.6 x the bounds height).
    std::shared_ptr<UIFont> labelFont() const;
    void drawInContext(const std::shared_ptr<CGContext>& ctx) override;
};

class RSRoundSwitchKnobLayer : public CALayer {
public:
    std::shared_ptr<UIImage> image;
    bool gripped() const { return gripped_; }
    // Changing the grip state also marks the layer for redraw, so the next drawInContext pass sees
    // the new value.
    void setGripped(bool g) { gripped_ = g; setNeedsDisplay(); }
    void drawInContext(const std::shared_ptr<CGContext>& ctx) override;
private:
    bool gripped_ = false;
};

class RSRoundSwitchOutlineLayer : public CALayer {
public:
    void drawInContext(const std::shared_ptr<CGContext>& ctx) override;
};

class RSRoundSwitch : public UIControl {
public:
    void init() override;                                  // frame (0, 0, 77, 27)
    void initWithFrame(CGRect frame) override;
    void initWithFrame(CGRect frame, std::shared_ptr<UIImage> image);

    bool isOn() const { return on_; }
    void setOn(bool on) { setOn(on, false); }
    // Each shorter setOn fills the missing arguments with false. So setOn(x) is setOn(x, false,
    // false): not animated, and control events are not ignored.
    void setOn(bool on, bool animated) { setOn(on, animated, false); }
    void setOn(bool on, bool animated, bool ignoreControlEvents);

    const std::string& onText() const { return onText_; }
    void setOnText(std::string t);
    const std::string& offText() const { return offText_; }
    void setOffText(std::string t);
    std::shared_ptr<UIColor> onTintColor() const { return onTintColor_; }
    void setOnTintColor(std::shared_ptr<UIColor> c);
    std::shared_ptr<UIColor> offTintColor() const { return offTintColor_; }
    void setOffTintColor(std::shared_ptr<UIColor> c);
    std::shared_ptr<UIImage> image() const { return image_; }

    void setFrame(CGRect frame) override;
    void sizeToFit() override;

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

    void tapped(const std::shared_ptr<UITapGestureRecognizer>& g);
    void toggleDragged(const std::shared_ptr<UIPanGestureRecognizer>& g);

    // The layers (tests and drawing look at them).
    std::shared_ptr<RSRoundSwitchToggleLayer> toggleLayer() const { return toggleLayer_; }
    std::shared_ptr<RSRoundSwitchKnobLayer> knobLayer() const { return knobLayer_; }
    std::shared_ptr<RSRoundSwitchOutlineLayer> outlineLayer() const { return outlineLayer_; }
    // This flag can only be read from outside; no public setter is declared, so only the control
    // changes it.
    bool ignoreTap() const { return ignoreTap_; }

private:
    void setup();
    void positionLayersAndMask();
    void useLayerMasking();
    void removeLayerMask();

    std::shared_ptr<RSRoundSwitchOutlineLayer> outlineLayer_;
    std::shared_ptr<RSRoundSwitchToggleLayer> toggleLayer_;
    std::shared_ptr<RSRoundSwitchKnobLayer> knobLayer_;
    std::shared_ptr<CAShapeLayer> clipLayer_;
    // on_ starts false, so a new switch reads as off until setOn is called.
    bool ignoreTap_ = false, on_ = false;
    std::string onText_, offText_;
    std::shared_ptr<UIColor> onTintColor_, offTintColor_;
    // No public setter is declared for the image; initWithFrame(frame, image) is the declared
    // entry that takes one.
    std::shared_ptr<UIImage> image_;
};
