/*
 * A transparent view over the camera picture. It draws the viewfinder rectangle and reported
 * points, plus, in one-dimensional mode, a rotated instruction and a red guide line. initWithFrame
 * fixes the crop rectangle and adds optional license and cancel buttons. Cancel goes to the
 * delegate, and the license alert can open the license address. setPoints and setPoint store
 * points and request a redraw, and drawRect maps them into the crop rectangle.
 */
#include "Class/ScanWidget/OverlayView.h"

#include <cmath>

#include "Class/ScanWidget/ScanText.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSURL.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/uikit/UIApplication.h"


void OverlayView::initWithFrame(CGRect frame, bool cancelEnabled, bool oneDMode, bool showLicense) {
    UIView::initWithFrame(frame);
    auto self = this->self<OverlayView>();
    oneDMode_ = oneDMode;
    cancelEnabled_ = cancelEnabled;
    CGFloat w = frame.size.width, h = frame.size.height;
    // One-dimensional mode insets 50 on every side; otherwise the crop is a square as wide as the
    // frame minus 100, placed 78 from the top. A 320 x 480 frame gives (50, 50, 220, 380) or (50,
    // 78, 220, 220).
    cropRect_ = oneDMode ? CGRectMake(50, 50, w - 100, h - 100) : CGRectMake(50, 78, w - 100, w - 100);
    setBackgroundColor(UIColor::clearColor());
    if (showLicense) {
        licenseButton_ = UIButton::buttonWithType(UIButtonTypeInfoLight);
        CGSize size = licenseButton_->frame().size;
        // Falls back to 22 x 22 when the button reports no size, so it still lands 10 points
        // inside the bottom-right corner.
        if (size.width <= 0) size = CGSizeMake(22, 22);
        licenseButton_->setFrame(CGRectMake(w - size.width - 10, h - size.height - 10, size.width, size.height));
        licenseButton_->setAccessibilityLabel("License");
        licenseButton_->addTarget(self, &OverlayView::showLicenseAlert, UIControlEventTouchUpInside);
        addSubview(licenseButton_);
    }
    if (cancelEnabled) {
        cancelButton_ = UIButton::buttonWithType(UIButtonTypeRoundedRect);
        // Applies the stored title; when that is empty, the localized Cancel is shown.
        setCancelButtonTitle(cancelButtonTitle_);
        cancelButton_->addTarget(self, &OverlayView::cancel, UIControlEventTouchUpInside);
        addSubview(cancelButton_);
    }
}

void OverlayView::setCancelButtonTitle(std::string t) {
    cancelButtonTitle_ = std::move(t);
    if (!cancelButton_) return;
    cancelButton_->setTitle(cancelButtonTitle_.empty() ? scanLocalized("OverlayView cancel button title", "Cancel")
                                                       : cancelButtonTitle_,
                            UIControlStateNormal);
}

void OverlayView::layoutSubviews() {
    UIView::layoutSubviews();
    if (!cancelButton_) return;
    if (oneDMode_) {
        cancelButton_->setTransform(CGAffineTransformMakeRotation(M_PI / 2));
        cancelButton_->setFrame(CGRectMake(20, 175, 45, 130));
    } else {
        CGFloat w = bounds().size.width;
        // Centred, 20 below the crop rectangle: in a 320-wide view with crop (50, 78, 220, 220),
        // the frame is (110, 318, 100, 50).
        cancelButton_->setFrame(CGRectMake((w - 100) / 2, cropRect_.origin.y + cropRect_.size.height + 20, 100, 50));
    }
}

void OverlayView::cancel(const std::shared_ptr<UIButton>&) {
    if (auto d = delegate()) d->cancelled();
}

void OverlayView::showLicenseAlert(const std::shared_ptr<UIButton>&) {
    auto alert = std::make_shared<UIAlertView>();
    alert->initWithTitle(scanLocalized("OverlayView license alert title", "License"),
                         scanLocalized("OverlayView license alert message",
                                   "Scanning functionality provided by ZXing library, licensed under Apache 2.0 license."),
                         self<OverlayView>(), scanLocalized("OverlayView license alert cancel title", "OK"),
                         {scanLocalized("OverlayView license alert view title", "View License")});
    alert->show();
}

void OverlayView::alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>& alert, long buttonIndex) {
    // Any button other than cancel opens the license, and the alert has only one other button.
    if (alert && buttonIndex != alert->cancelButtonIndex())
        UIApplication::sharedApplication()->openURL(NSURL::URLWithString(kLicenseAddress));
}

void OverlayView::setPoints(std::vector<CGPoint> points) {
    points_ = std::move(points);
    // A non-empty list tints the background with 25% white; an empty one leaves the background as
    // it was.
    if (!points_.empty()) setBackgroundColor(UIColor::colorWithWhite(1.0, 0.25));
    setNeedsDisplay();
}

void OverlayView::setPoint(CGPoint point) {
    // Keeps at most four points: with four stored, the oldest is dropped before the new one is
    // added.
    if (points_.size() > 3) points_.erase(points_.begin());
    points_.push_back(point);
    setNeedsDisplay();
}

CGPoint OverlayView::map(CGPoint p) const {
    CGFloat cw = cropRect_.size.width, ch = cropRect_.size.height;
    // Turns a point a quarter turn about the crop rectangle's centre, giving coordinates relative
    // to its top-left. With a 220 x 220 crop, (110, 60) becomes (160, 110).
    return CGPointMake(cw / 2 - (p.y - ch / 2), ch / 2 + (p.x - cw / 2));
}

void OverlayView::drawRect(CGRect rect, const std::shared_ptr<CGContext>& ctx) {
    ctx->beginPath();
    ctx->addRect(rect);
    ctx->strokePath();
}

void OverlayView::drawRect(CGRect rect) {
    auto ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    if (displayedMessage_.empty())
        displayedMessage_ = scanLocalized("OverlayView displayed message", "Place a barcode inside the viewfinder rectangle to scan it.");
    ctx->setRGBStrokeColor(1, 1, 1, 1);
    drawRect(cropRect_, ctx);
    if (oneDMode_) {
        std::string text = scanLocalized("OverlayView 1d instructions", "Place a red line over the bar code to be scanned.");
        auto font = UIFont::fontWithName("Helvetica", 15);
        CGSize size = sizeWithFont(text, font);
        ctx->saveGState();
        ctx->translateCTM(rect.size.width / 2, rect.size.height / 2);
        ctx->rotateCTM(M_PI / 2);
        ctx->setRGBFillColor(1, 1, 1, 1);
        drawAtPoint(text, CGPointMake(-size.width / 2, -size.height / 2), font);
        ctx->restoreGState();
        ctx->setRGBStrokeColor(1, 0, 0, 1);
        CGFloat x = rect.origin.x + rect.size.width / 2;
        // The red guide runs down the centre of the drawn area, stopping 50 short of its top and
        // bottom.
        ctx->strokeLineSegments({CGPointMake(x, rect.origin.y + 50), CGPointMake(x, rect.origin.y + rect.size.height - 50)});
    }
    if (points_.empty()) return;
    ctx->setRGBStrokeColor(0, 1, 0, 1);
    if (oneDMode_) {
        if (points_.size() >= 2) {
            // Only the first two points are used: a green segment on the centre line between their
            // mapped heights.
            CGPoint a = map(points_[0]), b = map(points_[1]);
            CGFloat x = rect.size.width / 2;
            ctx->strokeLineSegments({CGPointMake(x, a.y), CGPointMake(x, b.y)});
        }
        return;
    }
    for (CGPoint p : points_) {
        CGPoint m = map(p);
        // A 10 x 10 square centred on each mapped point, shifted by the crop origin into view
        // coordinates.
        drawRect(CGRectMake(cropRect_.origin.x + m.x - 5, cropRect_.origin.y + m.y - 5, 10, 10), ctx);
    }
}
