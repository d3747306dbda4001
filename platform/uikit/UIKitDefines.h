/*
 * Value types, option enums, flag masks and notification names shared across the user-interface
 * layer. Index paths sort by section and then by row. A boxed geometry value keeps one rectangle,
 * and its point and size are read from that rectangle. Bit-flag enums and masks combine with
 * bitwise OR, while plain enums hold a single choice. Notification names and user-information keys
 * are process-wide strings that posters and observers of the same event both refer to.
 */
#pragma once
// Shared constants and small value types of the user-interface layer.
#include <compare>
#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"

// --- index paths (value type: section and row)
struct NSIndexPath {
    // Compared first, because a defaulted three-way comparison follows declaration order: {0, 5}
    // sorts before {1, 0}.
    int section = 0;
    int row = 0;
    // Takes the row first and then the section, the reverse of the field order; the braces fill
    // section and then row, so indexPathForRow(3, 1) yields section 1, row 3.
    static NSIndexPath indexPathForRow(int row, int section) { return NSIndexPath{section, row}; }
    // Member-wise ordering lets index paths be sorted section by section or used as keys of
    // ordered containers.
    auto operator<=>(const NSIndexPath&) const = default;
    bool operator==(const NSIndexPath&) const = default;
};

// A boxed geometry value, as notifications carry rectangles (keyboard frames) in user information.
class NSValue : public NSObject {
public:
    static std::shared_ptr<NSValue> valueWithCGRect(CGRect r);
    static std::shared_ptr<NSValue> valueWithCGPoint(CGPoint p);
    static std::shared_ptr<NSValue> valueWithCGSize(CGSize s);
    // The point and size getters return the origin and size parts of this same stored rectangle,
    // so one boxed value answers all three getters.
    CGRect CGRectValue() const { return rect_; }
    CGPoint CGPointValue() const { return rect_.origin; }
    CGSize CGSizeValue() const { return rect_.size; }
    std::string description() const override;
private:
    // The only storage for every boxed kind; it is zero-initialised, so a default-constructed
    // value reads as a zero rectangle, point or size.
    CGRect rect_{};
};

// --- views
enum UIViewContentMode {
    // These are single choices, not bits: OR-ing them collides, as ScaleAspectFit |
    // ScaleAspectFill gives 3, which is Redraw.
    UIViewContentModeScaleToFill = 0, UIViewContentModeScaleAspectFit = 1, UIViewContentModeScaleAspectFill = 2,
    UIViewContentModeRedraw = 3, UIViewContentModeCenter = 4, UIViewContentModeTop = 5, UIViewContentModeBottom = 6,
    UIViewContentModeLeft = 7, UIViewContentModeRight = 8, UIViewContentModeTopLeft = 9, UIViewContentModeTopRight = 10,
    UIViewContentModeBottomLeft = 11, UIViewContentModeBottomRight = 12,
};
// Independent bits combined with OR: flexible width and height together give 2 | 16 = 18, and None
// (0) means no bits are set.
enum UIViewAutoresizing : unsigned {
    UIViewAutoresizingNone = 0, UIViewAutoresizingFlexibleLeftMargin = 1, UIViewAutoresizingFlexibleWidth = 2,
    UIViewAutoresizingFlexibleRightMargin = 4, UIViewAutoresizingFlexibleTopMargin = 8,
    UIViewAutoresizingFlexibleHeight = 16, UIViewAutoresizingFlexibleBottomMargin = 32,
};
// Same numbers as the curve field of the animation options below, before the shift by 16.
enum UIViewAnimationCurve {
    UIViewAnimationCurveEaseInOut = 0, UIViewAnimationCurveEaseIn = 1, UIViewAnimationCurveEaseOut = 2,
    UIViewAnimationCurveLinear = 3,
};
// The low bits are independent flags. Bits 16–19 hold one curve as a number (linear is 3 << 16 =
// 196608), and bits 20 and up hold one transition in the same way. Curves and transitions are
// numbered fields, so OR-ing two curves mixes their numbers instead of selecting both.
enum UIViewAnimationOptions : unsigned {
    UIViewAnimationOptionLayoutSubviews = 1 << 0, UIViewAnimationOptionAllowUserInteraction = 1 << 1,
    UIViewAnimationOptionBeginFromCurrentState = 1 << 2, UIViewAnimationOptionRepeat = 1 << 3,
    // Ease-in-out and no transition are both zero, so an options value whose curve and transition
    // fields are empty means those two.
    UIViewAnimationOptionAutoreverse = 1 << 4, UIViewAnimationOptionCurveEaseInOut = 0 << 16,
    UIViewAnimationOptionCurveEaseIn = 1 << 16, UIViewAnimationOptionCurveEaseOut = 2 << 16,
    UIViewAnimationOptionCurveLinear = 3 << 16, UIViewAnimationOptionTransitionNone = 0 << 20,
    UIViewAnimationOptionTransitionFlipFromLeft = 1 << 20, UIViewAnimationOptionTransitionFlipFromRight = 2 << 20,
    UIViewAnimationOptionTransitionCurlUp = 3 << 20, UIViewAnimationOptionTransitionCurlDown = 4 << 20,
    UIViewAnimationOptionTransitionCrossDissolve = 5 << 20,
};
// Numbered like the transition field of the options above once shifted down by 20, without its
// cross-dissolve value 5.
enum UIViewAnimationTransition {
    UIViewAnimationTransitionNone = 0, UIViewAnimationTransitionFlipFromLeft = 1,
    UIViewAnimationTransitionFlipFromRight = 2, UIViewAnimationTransitionCurlUp = 3,
    UIViewAnimationTransitionCurlDown = 4,
};

// --- controls
enum UIControlState : unsigned {
    // Normal is 0, the absence of the other bits, so (state & UIControlStateNormal) is always
    // false; compare the whole state with it instead.
    UIControlStateNormal = 0, UIControlStateHighlighted = 1 << 0, UIControlStateDisabled = 1 << 1,
    UIControlStateSelected = 1 << 2,
};
using UIControlEvents = unsigned;
// Event bits for UIControlEvents, a plain unsigned, so any OR of them is a valid value. Touch
// events use bits 0–8. The all-touch mask 0xFFF covers bits 0–11 and leaves value-changed (bit 12)
// out. The editing mask 0xF0000 covers exactly bits 16–19.
enum : unsigned {
    UIControlEventTouchDown = 1 << 0, UIControlEventTouchDownRepeat = 1 << 1, UIControlEventTouchDragInside = 1 << 2,
    UIControlEventTouchDragOutside = 1 << 3, UIControlEventTouchDragEnter = 1 << 4,
    UIControlEventTouchDragExit = 1 << 5, UIControlEventTouchUpInside = 1 << 6,
    UIControlEventTouchUpOutside = 1 << 7, UIControlEventTouchCancel = 1 << 8,
    UIControlEventValueChanged = 1 << 12, UIControlEventEditingDidBegin = 1 << 16,
    UIControlEventEditingChanged = 1 << 17, UIControlEventEditingDidEnd = 1 << 18,
    UIControlEventEditingDidEndOnExit = 1 << 19, UIControlEventAllTouchEvents = 0x00000FFF,
    UIControlEventAllEditingEvents = 0x000F0000, UIControlEventAllEvents = 0xFFFFFFFF,
};
enum UIControlContentHorizontalAlignment {
    UIControlContentHorizontalAlignmentCenter = 0, UIControlContentHorizontalAlignmentLeft = 1,
    UIControlContentHorizontalAlignmentRight = 2, UIControlContentHorizontalAlignmentFill = 3,
};
enum UIControlContentVerticalAlignment {
    UIControlContentVerticalAlignmentCenter = 0, UIControlContentVerticalAlignmentTop = 1,
    UIControlContentVerticalAlignmentBottom = 2, UIControlContentVerticalAlignmentFill = 3,
};
enum UIButtonType {
    UIButtonTypeCustom = 0, UIButtonTypeRoundedRect = 1, UIButtonTypeDetailDisclosure = 2,
    UIButtonTypeInfoLight = 3, UIButtonTypeInfoDark = 4, UIButtonTypeContactAdd = 5,
};
enum UIActivityIndicatorViewStyle {
    UIActivityIndicatorViewStyleWhiteLarge = 0, UIActivityIndicatorViewStyleWhite = 1,
    UIActivityIndicatorViewStyleGray = 2,
};

// --- orientation, status bar
enum UIInterfaceOrientation {
    // The portrait cases share their numbers with the device orientations below, but the landscape
    // numbers are swapped: interface landscape left is 4 and device landscape left is 3. A cast
    // between the enums therefore maps each device landscape side to the interface side with the
    // same number.
    UIInterfaceOrientationUnknown = 0, UIInterfaceOrientationPortrait = 1,
    UIInterfaceOrientationPortraitUpsideDown = 2, UIInterfaceOrientationLandscapeLeft = 4,
    UIInterfaceOrientationLandscapeRight = 3,
};
// Face-up and face-down (5 and 6) have no interface orientation and no mask bit.
enum UIDeviceOrientation {
    UIDeviceOrientationUnknown = 0, UIDeviceOrientationPortrait = 1, UIDeviceOrientationPortraitUpsideDown = 2,
    UIDeviceOrientationLandscapeLeft = 3, UIDeviceOrientationLandscapeRight = 4, UIDeviceOrientationFaceUp = 5,
    UIDeviceOrientationFaceDown = 6,
};
using UIInterfaceOrientationMask = unsigned;
// Each mask bit is 1 shifted by the interface orientation's number: portrait 1 → 2, upside down 2
// → 4, landscape right 3 → 8, landscape left 4 → 16. So All is 2 + 4 + 8 + 16 = 30 and
// AllButUpsideDown is 30 − 4 = 26. Unknown (0) would be bit 0, which no mask sets.
enum : unsigned {
    UIInterfaceOrientationMaskPortrait = 1 << 1, UIInterfaceOrientationMaskLandscapeLeft = 1 << 4,
    UIInterfaceOrientationMaskLandscapeRight = 1 << 3, UIInterfaceOrientationMaskPortraitUpsideDown = 1 << 2,
    UIInterfaceOrientationMaskLandscape = (1 << 4) | (1 << 3), UIInterfaceOrientationMaskAll = 30,
    UIInterfaceOrientationMaskAllButUpsideDown = 26,
};
// Unknown (0) counts as neither portrait nor landscape, so both tests can be false.
inline bool UIInterfaceOrientationIsPortrait(UIInterfaceOrientation o) {
    return o == UIInterfaceOrientationPortrait || o == UIInterfaceOrientationPortraitUpsideDown;
}
inline bool UIInterfaceOrientationIsLandscape(UIInterfaceOrientation o) {
    return o == UIInterfaceOrientationLandscapeLeft || o == UIInterfaceOrientationLandscapeRight;
}
// The angle by which the screens' content is turned on the portrait screen for an interface
// orientation (landscape right: a quarter turn clockwise).
double UIInterfaceOrientationAngle(UIInterfaceOrientation o);
enum UIStatusBarStyle { UIStatusBarStyleDefault = 0, UIStatusBarStyleLightContent = 1, UIStatusBarStyleBlackOpaque = 2 };
enum UIStatusBarAnimation { UIStatusBarAnimationNone = 0, UIStatusBarAnimationFade = 1, UIStatusBarAnimationSlide = 2 };
enum UIUserInterfaceIdiom { UIUserInterfaceIdiomPhone = 0, UIUserInterfaceIdiomPad = 1 };
enum UIBarStyle { UIBarStyleDefault = 0, UIBarStyleBlack = 1, UIBarStyleBlackTranslucent = 2 };

// --- text input traits
enum UIKeyboardType {
    UIKeyboardTypeDefault = 0, UIKeyboardTypeASCIICapable = 1, UIKeyboardTypeNumbersAndPunctuation = 2,
    UIKeyboardTypeURL = 3, UIKeyboardTypeNumberPad = 4, UIKeyboardTypePhonePad = 5,
    UIKeyboardTypeNamePhonePad = 6, UIKeyboardTypeEmailAddress = 7, UIKeyboardTypeDecimalPad = 8,
};
enum UIReturnKeyType {
    UIReturnKeyDefault = 0, UIReturnKeyGo = 1, UIReturnKeyGoogle = 2, UIReturnKeyJoin = 3, UIReturnKeyNext = 4,
    UIReturnKeyRoute = 5, UIReturnKeySearch = 6, UIReturnKeySend = 7, UIReturnKeyYahoo = 8, UIReturnKeyDone = 9,
    UIReturnKeyEmergencyCall = 10,
};
enum UITextAutocapitalizationType {
    UITextAutocapitalizationTypeNone = 0, UITextAutocapitalizationTypeWords = 1,
    UITextAutocapitalizationTypeSentences = 2, UITextAutocapitalizationTypeAllCharacters = 3,
};
// Default is 0 and distinct from Yes, so a zero-initialised trait reads as Default rather than as
// an explicit on or off.
enum UITextAutocorrectionType { UITextAutocorrectionTypeDefault = 0, UITextAutocorrectionTypeNo = 1, UITextAutocorrectionTypeYes = 2 };
enum UITextBorderStyle { UITextBorderStyleNone = 0, UITextBorderStyleLine = 1, UITextBorderStyleBezel = 2, UITextBorderStyleRoundedRect = 3 };
// Never is 0, so a zero-initialised mode reads as Never.
enum UITextFieldViewMode {
    UITextFieldViewModeNever = 0, UITextFieldViewModeWhileEditing = 1, UITextFieldViewModeUnlessEditing = 2,
    UITextFieldViewModeAlways = 3,
};

// --- notification names and user-information keys
inline const std::string& UIApplicationDidFinishLaunchingNotification = *new std::string("UIApplicationDidFinishLaunchingNotification");
// Each name is a reference to a string allocated once and never freed. Being inline, every
// translation unit shares the one object, and because no destructor runs at exit, the reference
// stays valid in code that runs during static destruction. Each string's text matches its
// identifier.
inline const std::string& UIApplicationDidBecomeActiveNotification = *new std::string("UIApplicationDidBecomeActiveNotification");
inline const std::string& UIApplicationWillResignActiveNotification = *new std::string("UIApplicationWillResignActiveNotification");
inline const std::string& UIApplicationDidEnterBackgroundNotification = *new std::string("UIApplicationDidEnterBackgroundNotification");
inline const std::string& UIApplicationWillEnterForegroundNotification = *new std::string("UIApplicationWillEnterForegroundNotification");
inline const std::string& UIApplicationWillTerminateNotification = *new std::string("UIApplicationWillTerminateNotification");
inline const std::string& UIApplicationDidReceiveMemoryWarningNotification = *new std::string("UIApplicationDidReceiveMemoryWarningNotification");
inline const std::string& UIApplicationWillChangeStatusBarOrientationNotification = *new std::string("UIApplicationWillChangeStatusBarOrientationNotification");
inline const std::string& UIApplicationDidChangeStatusBarOrientationNotification = *new std::string("UIApplicationDidChangeStatusBarOrientationNotification");
// A key into the user information of the orientation notifications, not a notification name.
inline const std::string& UIApplicationStatusBarOrientationUserInfoKey = *new std::string("UIApplicationStatusBarOrientationUserInfoKey");
inline const std::string& UIDeviceOrientationDidChangeNotification = *new std::string("UIDeviceOrientationDidChangeNotification");
inline const std::string& UIWindowDidBecomeKeyNotification = *new std::string("UIWindowDidBecomeKeyNotification");
inline const std::string& UIWindowDidBecomeVisibleNotification = *new std::string("UIWindowDidBecomeVisibleNotification");
inline const std::string& UIKeyboardWillShowNotification = *new std::string("UIKeyboardWillShowNotification");
inline const std::string& UIKeyboardDidShowNotification = *new std::string("UIKeyboardDidShowNotification");
inline const std::string& UIKeyboardWillHideNotification = *new std::string("UIKeyboardWillHideNotification");
inline const std::string& UIKeyboardDidHideNotification = *new std::string("UIKeyboardDidHideNotification");
inline const std::string& UIKeyboardFrameBeginUserInfoKey = *new std::string("UIKeyboardFrameBeginUserInfoKey");   // NSValue (CGRect)
inline const std::string& UIKeyboardFrameEndUserInfoKey = *new std::string("UIKeyboardFrameEndUserInfoKey");       // NSValue (CGRect)
inline const std::string& UIKeyboardAnimationDurationUserInfoKey = *new std::string("UIKeyboardAnimationDurationUserInfoKey");  // double
inline const std::string& UIKeyboardAnimationCurveUserInfoKey = *new std::string("UIKeyboardAnimationCurveUserInfoKey");        // int
inline const std::string& UIKeyboardBoundsUserInfoKey = *new std::string("UIKeyboardBoundsUserInfoKey");           // NSValue (CGRect)
inline const std::string& UITextFieldTextDidBeginEditingNotification = *new std::string("UITextFieldTextDidBeginEditingNotification");
inline const std::string& UITextFieldTextDidChangeNotification = *new std::string("UITextFieldTextDidChangeNotification");
inline const std::string& UITextFieldTextDidEndEditingNotification = *new std::string("UITextFieldTextDidEndEditingNotification");
inline const std::string& UITextViewTextDidBeginEditingNotification = *new std::string("UITextViewTextDidBeginEditingNotification");
inline const std::string& UITextViewTextDidChangeNotification = *new std::string("UITextViewTextDidChangeNotification");
inline const std::string& UITextViewTextDidEndEditingNotification = *new std::string("UITextViewTextDidEndEditingNotification");
