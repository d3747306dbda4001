#pragma once
// Driving the user interface from tests and scripts: finding views, tapping, dragging, typing,
// answering alerts, sending life-cycle events, advancing the clock, printing the view tree and
// saving screenshots. Everything acts on the key window (or a given window) and runs on the main
// thread.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIView.h"

class UIHarness {
public:
    // The window acted on: the key window, else the last visible one.
    static std::shared_ptr<UIWindow> window();

    // --- finding views (visible ones only unless `includeHidden`; front-most first)
    static std::shared_ptr<UIView> findByTag(long tag, const std::shared_ptr<UIView>& root = nullptr, bool includeHidden = false);
    static std::shared_ptr<UIView> findByClass(const std::string& className, const std::shared_ptr<UIView>& root = nullptr,
                                               bool includeHidden = false);
    // A label's, button's (current title), text field's or text view's text, or an alert title.
    static std::shared_ptr<UIView> findByText(const std::string& text, const std::shared_ptr<UIView>& root = nullptr,
                                              bool includeHidden = false);
    static std::shared_ptr<UIView> findByAccessibilityLabel(const std::string& label, const std::shared_ptr<UIView>& root = nullptr);
    // A path of steps from the window down: "UITableView/UITableViewCell[2]/UILabel", where a step
    // is a class name (or "*"), optionally with [n] (the n-th match among the children, from 0)
    // or #tag. Each step looks among the descendants of the previous match.
    static std::shared_ptr<UIView> findByPath(const std::string& path, const std::shared_ptr<UIView>& root = nullptr);
    // The view a touch at that point of the window (or of `root`) lands on, as hit testing finds
    // it: hidden, transparent and untouchable views are passed over.
    static std::shared_ptr<UIView> findAt(CGPoint point, const std::shared_ptr<UIView>& root = nullptr);
    // Parses a selector as scripts write it: tag=100, text="确定", class=UIButton, path=...,
    // label=..., at=X,Y (findAt, in window points)
    static std::shared_ptr<UIView> find(const std::string& selector);
    // The text a view shows, as findByText matches it.
    static std::optional<std::string> textOf(const std::shared_ptr<UIView>& view);

    // --- acting
    // Touch down and up at the view's centre (or `point` in its coordinates): control events,
    // table row selection and tap recognisers fire as on the device. Runs the run loop once.
    static bool tap(const std::shared_ptr<UIView>& view, std::optional<CGPoint> point = std::nullopt, int tapCount = 1);
    static bool longPress(const std::shared_ptr<UIView>& view, double duration = 1.0);
    // A finger drag starting at the view's centre by `translation` (window points).
    static bool drag(const std::shared_ptr<UIView>& view, CGPoint translation, CGPoint velocity = CGPointZero);
    // Two fingers at the view's centre, `spread` points apart (see UITouchDispatcher::pinch).
    static bool pinch(const std::shared_ptr<UIView>& view, CGFloat scale, int steps = 1, CGFloat spread = 0);
    static bool rotate(const std::shared_ptr<UIView>& view, CGFloat angle, int steps = 1);
    // A two-finger pan from the view's centre; `liftAfter` > 0 lifts one finger after that step.
    static bool pan2(const std::shared_ptr<UIView>& view, CGPoint translation, int steps = 4, int liftAfter = 0);
    // Spins a picker wheel (the picker, or the first one containing the view) to `row` as the
    // reader does; false when there is no picker or no such row.
    static bool pick(const std::shared_ptr<UIView>& view, long component, long row);
    // Scrolls a scroll view (or the first one containing the view) to an offset by code.
    static bool scrollTo(const std::shared_ptr<UIView>& view, CGPoint offset);
    // Types into the first responder; "\n" presses return. False without a text input.
    static bool type(const std::string& text);
    static bool pressReturn();
    static bool answerAlert(long buttonIndex);
    // Web pages: the first visible web view showing a link with that text (or href; "" = any web view).
    static std::shared_ptr<class UIWebView> webViewWithLink(const std::string& textOrHref);
    static bool clickLink(const std::string& textOrHref);
    // Taps what a visible web page shows, where it stands (scrolled into view first): kind "link"
    // (by its text or href), "field" (by its name) or "button" (by its label).
    static bool tapPage(const std::string& kind, const std::string& what);
    // Submits a form of the first visible web view, fields overridden by `values`.
    static bool submitForm(size_t index, const std::map<std::string, std::string>& values = {});
    // Runs the main run loop (real time, at most `seconds`) until no web view is loading.
    static bool waitForPages(double seconds = 10);
    // Work that settle waits for: how much is in flight now, and how much has begun so far (a
    // count that only grows).
    struct Activity {
        int inFlight = 0;
        unsigned long long begun = 0;
    };
    // Connections and page loads, plus what `elsewhere` reports (other libraries' requests, a
    // server in this process).
    static Activity activity(const std::function<Activity()>& elsewhere = nullptr);
    // Runs the main run loop in real time until nothing is in flight. While something is, the
    // clock stands still. While nothing is, the clock moves on from timer to timer, up to 0.1 s,
    // and stops at the first one that begins new work (a reply's delayed handling that asks for
    // more). It ends after a 0.1 s move that began nothing, so the final clock depends on what was
    // loaded, never on how fast. False when something in flight sees nothing finish for `seconds`
    // (a hang), or when it all takes more than ten times `seconds`.
    static bool settle(double seconds = 10, const std::function<Activity()>& elsewhere = nullptr);
    static bool sendEvent(const std::string& eventName);    // enterForeground, memoryWarning, ...
    // Advances the clock (test clock) or runs the loop (real clock) for `seconds`.
    static void wait(double seconds);
    // "YYYY-MM-DD" or "YYYY-MM-DD HH:MM" as a local time of the default time zone; nullopt for
    // any other text or a date that does not exist (2014-02-30).
    static std::optional<double> parseLocalDate(const std::string& text);
    static void runLoopOnce();

    // --- showing
    // One line per view: indent, class, frame, then tag, text, image name, hidden and alpha when
    // they say something.
    static std::string viewTree(const std::shared_ptr<UIView>& root = nullptr);
    static bool screenshot(const std::string& path, const std::shared_ptr<UIView>& root = nullptr);
};

// The line-based script the application's executable runs. One step per line; blank lines and
// lines starting with '#' are skipped:
//   tap <selector> [count]      tap tag=100 | tap text="确定" | tap class=UIButton | tap path=...
//                               | tap at=160,110 (the view a touch at that window point lands on)
//                               (a shown alert's button title answers the alert)
//   longpress <selector> [seconds]
//   drag <selector> <dx> <dy> [<vx> <vy>]
//   scroll <selector> <x> <y>   x and y may be end, end+N or end-N: the largest offset on that
//                               axis (where the content's end shows), moved by N points, so
//                               `scroll class=UITableView 0 end+70` goes 70 points past the end
//                               whatever the screen's height
//   pinch <selector> <scale> [steps=N] [spread=D]
//                               two fingers D points apart (0 by default) at the view's centre;
//                               Began, N Changed steps (1 by default) scaling the recogniser's
//                               scale after Began by a factor running from 1 to <scale>, Ended
//   rotate <selector> <radians> [steps=N]
//   pan2 <selector> <dx> <dy> [steps=N] [lift=K]
//                               a two-finger pan (only recognisers that take two touches see it);
//                               lift=K lifts one finger after step K
//   pick <selector> <component> <row|+n|-n>
//                               spins a picker wheel to a row, or by n rows from the selected one
//   type "text"                 into the first responder ("\n" presses return)
//   return
//   alert <buttonIndex>
//   sheet <buttonIndex>         answers the shown action sheet (tap text="..." on a row does too)
//   orientation <name>          turns the device: portrait, upsideDown, landscapeLeft, landscapeRight,
//                               faceUp, faceDown (the interface follows when its screens allow)
//   link "text"                 clicks the link with that text (or href) in the visible web view
//   submit <formIndex> [name=value ...]   submits a form of the visible web view
//   webtap link|field|button "what"   taps a link (text or href), a field (name) or a button
//                               (label) where the visible page shows it; a choice list (field)
//                               shows its options on a wheel (pick, then tap text="完成")
//   load [seconds]              waits (real time, 10 s at most by default) until pages have loaded
//   event <name>                becomeActive, resignActive, enterBackground, enterForeground,
//                               terminate, memoryWarning
//   wait <seconds>
//   print                       the view tree to the output
//   screenshot <name>           <screenshotDir>/<name>.png (only when screenshots are on)
//   expect <selector>           fails the script when no such view shows
//   settle [seconds]            waits (real time, 10 s at most by default) until no request,
//                               connection or page load is in flight (UIHarness::settle)
// Steps added with addStep take the rest of their line as it stands.
class UIScriptRunner {
public:
    struct Result { bool ok = true; int line = 0; std::string error; };
    explicit UIScriptRunner(std::function<void(const std::string&)> output = nullptr);
    void setScreenshotDirectory(std::optional<std::string> dir) { screenshotDir_ = std::move(dir); }
    // Runs every step; stops at the first failing one.
    Result run(const std::string& script);
    Result runFile(const std::string& path);
    // One step; "" on success, else the error.
    std::string runStep(const std::string& line);
    // A step of the caller's: `handler` gets the rest of the line after the step's name (spaces
    // around it trimmed) and the output, and answers "" on success, else the error.
    using StepHandler = std::function<std::string(const std::string& rest, const std::function<void(const std::string&)>& output)>;
    void addStep(const std::string& name, StepHandler handler);
    // The handler added under that name (empty when none), so that a later one can build on it.
    StepHandler step(const std::string& name) const;
    // More work for `settle` to wait for (requests of a library, a server in this process).
    void addActivity(std::function<UIHarness::Activity()> counter);
private:
    UIHarness::Activity activityElsewhere() const;
    std::function<void(const std::string&)> output_;
    std::optional<std::string> screenshotDir_;
    std::map<std::string, StepHandler> steps_;
    std::vector<std::function<UIHarness::Activity()>> counters_;
};
