/*
 * Drives the application's interface the way a test script needs: it finds views (by tag, shown
 * text, class, path, accessibility label or point), touches them through the touch dispatcher,
 * types, answers alerts and sheets, waits for network and page activity, and prints or photographs
 * the screen. Finders search front-most first, so the view a reader would see on top wins. Every
 * action ends by running the main run loop until idle, so the next step sees its effects.
 * UIScriptRunner splits each script line into words and dispatches it to these calls or to steps
 * registered with it, returning an error text. A script stops at its first failing line.
 */
#include "platform/uikit/harness/UIHarness.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/foundation/NSDate.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIMediaFakes.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UIPickerView.h"
#include "platform/uikit/UIRender.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITextInput.h"
#include "platform/uikit/UIWebView.h"

namespace {
// A view counts as shown when it exists, is not hidden and has an alpha above 0.001; a fully
// transparent view is treated as hidden.
bool shows(const std::shared_ptr<UIView>& v) { return v && !v->isHidden() && v->alpha() > 0.001; }

// Front-most first: later subviews before earlier ones, children before their parent.
std::shared_ptr<UIView> search(const std::shared_ptr<UIView>& v, const std::function<bool(const std::shared_ptr<UIView>&)>& pred,
                               bool includeHidden) {
    // A view that is not shown prunes its whole subtree, so a shown child of a hidden parent is
    // never found unless includeHidden is set.
    if (!v || (!includeHidden && !shows(v))) return nullptr;
    auto subs = v->subviews();
    // Later subviews are tried first because they lie on top. The search is depth-first, so a
    // matching descendant wins over a matching ancestor.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
        if (auto r = search(*it, pred, includeHidden)) return r;
    // The view itself is tested only after every child has failed.
    return pred(v) ? v : nullptr;
}

// A null root means the harness window, which may itself be null when no window exists; callers
// check for that.
std::shared_ptr<UIView> rootOr(const std::shared_ptr<UIView>& root) {
    if (root) return root;
    return UIHarness::window();
}

std::string fmt(double d) {
    char buf[32];
    if (std::fabs(d - std::round(d)) < 1e-6) std::snprintf(buf, sizeof buf, "%.0f", d);
    else std::snprintf(buf, sizeof buf, "%.2f", d);
    return buf;
}

// Only newlines and double quotes are escaped (as \n and \"); every other character is copied as
// it is.
std::string quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\n') out += "\\n";
        else if (c == '"') out += "\\\"";
        else out += c;
    }
    return out + "\"";
}

// The picker that is the view or holds it.
std::shared_ptr<UIPickerView> pickerOf(const std::shared_ptr<UIView>& view) {
    // Walks up from the view itself through its superviews, so the nearest enclosing picker is
    // returned.
    for (auto v = view; v; v = v->superview())
        if (auto p = std::dynamic_pointer_cast<UIPickerView>(v)) return p;
    return nullptr;
}

// The nearest scroll view that is the view or holds it; used by drag for views in no window and by
// the scroll step.
std::shared_ptr<UIScrollView> scrollViewOf(const std::shared_ptr<UIView>& v) {
    for (auto s = v; s; s = s->superview())
        if (auto sv = std::dynamic_pointer_cast<UIScrollView>(s)) return sv;
    return nullptr;
}

// The centre of the view's bounds, converted to window coordinates (a nil target view means the
// window).
CGPoint centreInWindow(const std::shared_ptr<UIView>& v) {
    CGRect b = v->bounds();
    return v->convertPoint_toView({CGRectGetMidX(b), CGRectGetMidY(b)}, nullptr);
}

// The whole string must be a number: "12abc" and "" give nullopt, while "12" and "-3.5" parse.
std::optional<double> number(const std::string& s) {
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || *end) return std::nullopt;
    return d;
}

// "X,Y" as a point; nullopt for anything else.
std::optional<CGPoint> parsePoint(const std::string& text) {
    // Splits at the first comma, so "10,20,30" fails because "20,30" is not a number. Infinite or
    // NaN parts such as "inf,0" are refused as well.
    auto comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    auto x = number(text.substr(0, comma)), y = number(text.substr(comma + 1));
    if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) return std::nullopt;
    return CGPointMake(*x, *y);
}

// A selector word as written, its quotes gone: tag=100, text=确定, class=..., path=..., label=...,
// at=X,Y.
std::shared_ptr<UIView> findSelector(const std::string& w) {
    // The key is the text before the first '=' and the value is everything after it, so text=a=b
    // looks for the text "a=b". A tag value that is not a number reads as 0 through atol.
    auto eq = w.find('=');
    if (eq == std::string::npos) return nullptr;
    std::string key = w.substr(0, eq), value = w.substr(eq + 1);
    if (key == "tag") return UIHarness::findByTag(std::atol(value.c_str()));
    if (key == "text") return UIHarness::findByText(value);
    if (key == "class") return UIHarness::findByClass(value);
    if (key == "path") return UIHarness::findByPath(value);
    if (key == "label") return UIHarness::findByAccessibilityLabel(value);
    // An at= point is hit-tested in window coordinates.
    if (key == "at") {
        auto point = parsePoint(value);
        return point ? UIHarness::findAt(*point) : nullptr;
    }
    // Any unknown key finds nothing.
    return nullptr;
}
}  // namespace

// Prefers the key window; otherwise the last of the visible windows; null when none is shown.
std::shared_ptr<UIWindow> UIHarness::window() {
    if (auto w = UIApplication::sharedApplication()->keyWindow()) return w;
    auto all = UIWindow::visibleWindows();
    return all.empty() ? nullptr : all.back();
}

// The text a view presents, chosen by its type: a label's text, a button's current title, a
// field's or text view's text, an alert's title, or a web view's page title. Other views give
// nullopt, which no text comparison matches.
std::optional<std::string> UIHarness::textOf(const std::shared_ptr<UIView>& v) {
    if (auto l = std::dynamic_pointer_cast<UILabel>(v)) return l->text();
    if (auto b = std::dynamic_pointer_cast<UIButton>(v)) return b->currentTitle();
    if (auto f = std::dynamic_pointer_cast<UITextField>(v)) return f->text();
    if (auto t = std::dynamic_pointer_cast<UITextView>(v)) return t->text();
    if (auto a = std::dynamic_pointer_cast<UIAlertView>(v)) return a->title();
    if (auto web = std::dynamic_pointer_cast<UIWebView>(v)) return web->pageTitle();
    return std::nullopt;
}

std::shared_ptr<UIWebView> UIHarness::webViewWithLink(const std::string& textOrHref) {
    // Matches the front-most visible web view with a link whose text or href equals the argument.
    // An empty argument matches any visible web view, which submitForm uses to find the page.
    auto found = search(rootOr(nullptr), [&](auto& v) {
        auto web = std::dynamic_pointer_cast<UIWebView>(v);
        if (!web) return false;
        for (const auto& l : web->links())
            if (l.text == textOrHref || l.href == textOrHref) return true;
        return textOrHref.empty();
    }, false);
    return std::dynamic_pointer_cast<UIWebView>(found);
}

bool UIHarness::clickLink(const std::string& textOrHref) {
    auto web = webViewWithLink(textOrHref);
    // False when no web view shows the link or the web view declines the click; the run loop runs
    // only after a click is taken.
    if (!web || !web->clickLink(textOrHref)) return false;
    runLoopOnce();
    return true;
}

bool UIHarness::tapPage(const std::string& kind, const std::string& what) {
    // The top-most visible web view that shows it.
    std::optional<CGRect> rect;
    // The predicate stores the rectangle as it tests each web view. Because search returns as soon
    // as the predicate answers true, `rect` ends up holding the found view's rectangle. The kind
    // "link" looks up a link; every other kind looks up a control by name or label.
    auto found = search(rootOr(nullptr), [&](auto& v) {
        auto web = std::dynamic_pointer_cast<UIWebView>(v);
        if (!web) return false;
        rect = kind == "link" ? web->rectOfLink(what) : web->rectOfControl(what);
        return rect.has_value();
    }, false);
    auto web = std::dynamic_pointer_cast<UIWebView>(found);
    if (!web || !rect) return false;
    // Scrolled into view first, as a reader scrolls to what they mean to tap.
    CGRect b = web->bounds();
    // Scrolls only when the rectangle's centre lies outside the visible bounds, bringing that
    // centre to the middle vertically, clamped to [0, maxY]. Example: a view 400 high at offset 0,
    // content 3000 high and a rectangle centred at y 1000 give y = 1000 − 200 = 800. Shifting the
    // rectangle by −800 puts its centre at 200. Only the vertical offset changes.
    if (!CGRectContainsPoint(b, CGPointMake(CGRectGetMidX(*rect), CGRectGetMidY(*rect)))) {
        auto sv = web->scrollView();
        CGPoint offset = sv->contentOffset();
        CGFloat maxY = std::max<CGFloat>(0, sv->contentSize().height - b.size.height);
        CGFloat y = std::clamp<CGFloat>(offset.y + CGRectGetMidY(*rect) - b.size.height / 2, 0, maxY);
        sv->setContentOffset(CGPointMake(offset.x, y));
        rect = CGRectOffset(*rect, 0, offset.y - y);
    }
    // The point is in the web view's own coordinates; tap converts it to the window.
    return tap(web, CGPointMake(CGRectGetMidX(*rect), CGRectGetMidY(*rect)));
}

bool UIHarness::submitForm(size_t index, const std::map<std::string, std::string>& values) {
    // The front-most visible web view; `index` picks the form within it, and `values` fills its
    // fields.
    auto web = webViewWithLink("");
    if (!web || !web->submitForm(index, values)) return false;
    runLoopOnce();
    return true;
}

namespace {
// Serves the main run loop in real time until `busy` answers false (true) or `deadline` passes
// (false). It polls: under the test clock a waiting run loop would wake only for I/O or a
// performed call, so a silent peer could hold it past the deadline.
bool serveMainLoopWhile(const std::function<bool()>& busy, std::chrono::steady_clock::time_point deadline) {
    // Runs once before the first check, so work already queued can end the wait at once. It then
    // polls every 2 ms. The deadline is tested only while still busy, so a wait that goes idle
    // always answers true.
    RunLoop::main().runUntilIdle();
    while (busy()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        RunLoop::main().runUntilIdle();
    }
    return true;
}

// A fractional number of seconds as a steady-clock time point: 0.5 gives now plus 500 ms.
std::chrono::steady_clock::time_point secondsFromNow(double seconds) {
    return std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  std::chrono::duration<double>(seconds));
}
}  // namespace

// True when no web view is loading before the deadline, false on timeout.
bool UIHarness::waitForPages(double seconds) {
    // Pages come over sockets: this waits in real time, bounded.
    return serveMainLoopWhile([] { return UIWebView::anyLoading(); }, secondsFromNow(seconds));
}

UIHarness::Activity UIHarness::activity(const std::function<Activity()>& elsewhere) {
    // Sums the in-flight and begun counts of connections, web view loads and movie work;
    // `elsewhere` adds counts the caller tracks. Begun counts only rise, so begun minus in-flight
    // counts what has finished.
    Activity a{NSURLConnection::inFlightCount() + UIWebView::loadingCount() + MPMoviePlayerController::workInFlight(),
               NSURLConnection::startedCount() + UIWebView::loadsStartedCount() + MPMoviePlayerController::workBegun()};
    if (elsewhere) {
        Activity more = elsewhere();
        a.inFlight += more.inFlight;
        a.begun += more.begun;
    }
    return a;
}

// A playing movie decodes its frames off the main thread: a step looks only once the frame due
// at the clock's time is on screen (bounded in real time).
static bool syncMovieFrames() {
    // At most five seconds in real time; its answer becomes settle's answer once everything else
    // is quiet.
    return serveMainLoopWhile([] { return MPMoviePlayerController::framesInFlight() > 0; }, secondsFromNow(5));
}

bool UIHarness::settle(double seconds, const std::function<Activity()>& elsewhere) {
    // Replies come over sockets: this waits in real time; the clock moves only in quiet. `seconds`
    // bounds a stretch in which nothing in flight finishes (a hang). On a busy machine a long chain
    // of loads that keeps finishing may take longer, up to ten times `seconds` in all.
    auto hardStop = secondsFromNow(seconds * 10);
    auto busy = [&] { return activity(elsewhere).inFlight > 0; };
    // The number of finished pieces of work; any change means progress was made.
    auto finished = [&] {
        Activity a = activity(elsewhere);
        return a.begun - static_cast<unsigned long long>(a.inFlight);
    };
    // The deadline moves back to `seconds` from now each time something finishes, so only a
    // stretch with no progress times out, and never past hardStop. Example: with seconds = 2 and a
    // load finishing every second, waiting continues until hardStop at 20 s.
    auto waitWhileBusy = [&] {
        RunLoop::main().runUntilIdle();
        auto last = finished();
        auto deadline = std::min(secondsFromNow(seconds), hardStop);
        while (busy()) {
            if (auto now = finished(); now != last) {
                last = now;
                deadline = std::min(secondsFromNow(seconds), hardStop);
            }
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            RunLoop::main().runUntilIdle();
        }
        return true;
    };
    // Each round first waits for in-flight work to end. It then moves the test clock 0.1 s ahead
    // through its timers. A timer that starts new work sends the loop back to waiting.
    for (;;) {
        if (!waitWhileBusy()) return false;
        auto begun = activity(elsewhere).begun;
        double target = Clock::now() + 0.1;
        bool quiet = true;
        // advanceToNextTimer returns the time it reached. The loop stops when the target is
        // reached, when new work begins, or after 100000 timers, which bounds timers that keep
        // rescheduling themselves at the same time.
        for (int step = 0; step < 100000 && quiet; ++step) {
            bool reached = RunLoop::main().advanceToNextTimer(target) >= target;
            quiet = activity(elsewhere).begun == begun;
            if (reached) break;
        }
        // Settled only after a 0.1 s stretch in which nothing began and nothing is in flight;
        // movie frames are then synchronised.
        if (quiet && !busy()) return syncMovieFrames();
    }
}

std::shared_ptr<UIView> UIHarness::findByTag(long tag, const std::shared_ptr<UIView>& root, bool includeHidden) {
    // The front-most view whose tag equals `tag`; includeHidden also searches hidden subtrees.
    return search(rootOr(root), [tag](auto& v) { return v->tag() == tag; }, includeHidden);
}

std::shared_ptr<UIView> UIHarness::findByClass(const std::string& className, const std::shared_ptr<UIView>& root, bool includeHidden) {
    // The class name must match exactly; subclasses do not match a parent class's name.
    return search(rootOr(root), [&](auto& v) { return v->className() == className; }, includeHidden);
}

std::shared_ptr<UIView> UIHarness::findByText(const std::string& text, const std::shared_ptr<UIView>& root, bool includeHidden) {
    // A shown alert lies above every window.
    if (!root)
        if (auto a = UIAlertView::topAlert(); a && (a->title() == std::optional<std::string>(text) ||
                                                    a->message() == std::optional<std::string>(text)))
            return a;
    auto found = search(rootOr(root), [&](auto& v) {
        // A button's title label answers for the button.
        if (std::dynamic_pointer_cast<UILabel>(v) && std::dynamic_pointer_cast<UIButton>(v->superview())) return false;
        // Exact comparison; views with no text never match.
        return textOf(v) == std::optional<std::string>(text);
    }, includeHidden);
    return found;
}

std::shared_ptr<UIView> UIHarness::findByAccessibilityLabel(const std::string& label, const std::shared_ptr<UIView>& root) {
    // Only shown views are searched.
    return search(rootOr(root), [&](auto& v) { return v->accessibilityLabel() == std::optional<std::string>(label); }, false);
}

std::shared_ptr<UIView> UIHarness::findByPath(const std::string& path, const std::shared_ptr<UIView>& root) {
    // A path is steps separated by '/': "Class", "Class[n]" (the n-th match, counting from zero)
    // or "Class#tag", where "*" matches any class. Each step searches all descendants of the
    // current view, not just its children, and hidden ones too. Example: "UIView/UIButton[1]" is
    // the second button under the first UIView below the root.
    std::shared_ptr<UIView> cur = rootOr(root);
    std::stringstream ss(path);
    std::string step;
    while (cur && std::getline(ss, step, '/')) {
        // Empty steps are skipped, so leading, trailing or doubled slashes do no harm.
        if (step.empty()) continue;
        std::string cls = step;
        long index = 0;
        std::optional<long> tag;
        // A bracket is looked for first; only a step without one can carry a #tag. A number that
        // does not parse reads as 0.
        if (auto b = step.find('['); b != std::string::npos) {
            cls = step.substr(0, b);
            index = std::atol(step.c_str() + b + 1);
        } else if (auto h = step.find('#'); h != std::string::npos) {
            cls = step.substr(0, h);
            tag = std::atol(step.c_str() + h + 1);
        }
        // Matches among the descendants, in tree order (back to front).
        std::vector<std::shared_ptr<UIView>> matches;
        // Pre-order walk: each view is added before its own descendants, so indexes follow tree
        // order from back to front.
        std::function<void(const std::shared_ptr<UIView>&)> walk = [&](const std::shared_ptr<UIView>& v) {
            for (auto& s : v->subviews()) {
                if ((cls == "*" || s->className() == cls) && (!tag || s->tag() == *tag)) matches.push_back(s);
                walk(s);
            }
        };
        walk(cur);
        // An index that is negative or past the matches gives null, which ends the loop and the
        // result.
        cur = index >= 0 && index < long(matches.size()) ? matches[index] : nullptr;
    }
    return cur;
}

std::shared_ptr<UIView> UIHarness::findAt(CGPoint point, const std::shared_ptr<UIView>& root) {
    auto r = rootOr(root);
    if (!r) return nullptr;
    // Laid out first so hit-testing sees current frames. The point is in the root's coordinates.
    r->layoutIfNeeded();
    return r->hitTest(point, nullptr);
}

std::shared_ptr<UIView> UIHarness::find(const std::string& selector) {
    auto eq = selector.find('=');
    if (eq == std::string::npos) return nullptr;
    std::string value = selector.substr(eq + 1);
    // Strips one pair of surrounding double quotes from the value, so text="OK" finds the text OK.
    // Script lines already have their quotes removed by the word splitter.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return findSelector(selector.substr(0, eq + 1) + value);
}

bool UIHarness::tap(const std::shared_ptr<UIView>& view, std::optional<CGPoint> point, int tapCount) {
    auto w = view ? view->window() : nullptr;
    if (!w) return false;
    w->layoutIfNeeded();
    // A given point is in the view's coordinates and is converted to the window; without one the
    // view's centre is tapped.
    CGPoint p = point ? view->convertPoint_toView(*point, nullptr) : centreInWindow(view);
    auto hitView = UITouchDispatcher::tap(w, p, tapCount);
    runLoopOnce();
    // True when the touch hit some view, which need not be `view` if another covers it.
    return hitView != nullptr;
}

bool UIHarness::longPress(const std::shared_ptr<UIView>& view, double duration) {
    auto w = view ? view->window() : nullptr;
    if (!w) return false;
    // `duration` is in seconds, pressed at the view's centre in the window.
    auto hitView = UITouchDispatcher::longPress(w, centreInWindow(view), duration);
    runLoopOnce();
    return hitView != nullptr;
}

bool UIHarness::drag(const std::shared_ptr<UIView>& view, CGPoint translation, CGPoint velocity) {
    auto w = view ? view->window() : nullptr;
    if (!w) {
        // A scroll view that is in no window can still be dragged directly.
        if (auto sv = scrollViewOf(view)) { sv->simulateDrag(translation, {-velocity.x, -velocity.y}); return true; }
        return false;
    }
    // A windowed drag moves from the view's centre by `translation` in four steps.
    auto hitView = UITouchDispatcher::drag(w, centreInWindow(view), translation, 4, velocity);
    runLoopOnce();
    return hitView != nullptr;
}

bool UIHarness::pinch(const std::shared_ptr<UIView>& view, CGFloat scale, int steps, CGFloat spread) {
    auto w = view ? view->window() : nullptr;
    if (!w) return false;
    // Pinches about the view's centre; the scale, steps and spread go to the dispatcher as given.
    auto hitView = UITouchDispatcher::pinch(w, centreInWindow(view), scale, steps, spread);
    runLoopOnce();
    return hitView != nullptr;
}

bool UIHarness::rotate(const std::shared_ptr<UIView>& view, CGFloat angle, int steps) {
    auto w = view ? view->window() : nullptr;
    if (!w) return false;
    // Rotates about the view's centre by `angle` in `steps` steps.
    auto hitView = UITouchDispatcher::rotate(w, centreInWindow(view), angle, steps);
    runLoopOnce();
    return hitView != nullptr;
}

bool UIHarness::pan2(const std::shared_ptr<UIView>& view, CGPoint translation, int steps, int liftAfter) {
    auto w = view ? view->window() : nullptr;
    if (!w) return false;
    // A two-finger pan from the view's centre; `liftAfter` goes to the dispatcher with the steps.
    auto hitView = UITouchDispatcher::pan2(w, centreInWindow(view), translation, steps, liftAfter);
    runLoopOnce();
    return hitView != nullptr;
}

bool UIHarness::pick(const std::shared_ptr<UIView>& view, long component, long row) {
    auto picker = pickerOf(view);
    // The component and the row must both lie within the picker's counts, otherwise nothing is
    // selected and the answer is false.
    if (!picker || component < 0 || component >= picker->numberOfComponents()) return false;
    if (row < 0 || row >= picker->numberOfRowsInComponent(component)) return false;
    picker->userSelectRow(row, component);
    runLoopOnce();
    return true;
}

bool UIHarness::scrollTo(const std::shared_ptr<UIView>& view, CGPoint offset) {
    auto sv = scrollViewOf(view);
    if (!sv) return false;
    // Sets the offset as given on the nearest scroll view, without clamping it to the content.
    sv->setContentOffset(offset);
    runLoopOnce();
    return true;
}

bool UIHarness::type(const std::string& text) {
    auto fr = UIResponder::currentFirstResponder();
    auto field = std::dynamic_pointer_cast<UITextField>(fr);
    auto tv = std::dynamic_pointer_cast<UITextView>(fr);
    // A focused page field makes its web view the first responder, so typing goes to the web view.
    auto web = std::dynamic_pointer_cast<UIWebView>(fr);   // a field of a page
    if (!field && !tv && !web) return false;
    // Typed character by character, as the keyboard does; "\n" in a field presses return.
    size_t i = 0;
    while (i < text.size()) {
        // The UTF-8 lead byte gives the character's length: 0xF0 and up take 4 bytes, 0xE0 and up
        // 3, and 0xC0 and up 2. So "确" is inserted whole. Any other byte is sent alone.
        size_t n = 1;
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0xF0) n = 4;
        else if (c >= 0xE0) n = 3;
        else if (c >= 0xC0) n = 2;
        std::string ch = text.substr(i, n);
        i += n;
        if (field) {
            // Only a text field turns "\n" into pressing return; text views and pages receive it
            // as text.
            if (ch == "\n") field->pressReturn();
            else field->insertText(ch);
        } else if (web) {
            web->insertText(ch);
        } else {
            tv->insertText(ch);
        }
    }
    runLoopOnce();
    return true;
}

bool UIHarness::pressReturn() {
    auto fr = UIResponder::currentFirstResponder();
    bool ok = false;
    // For a web view the answer is true when its return was handled, or when no control has focus
    // afterwards.
    if (auto f = std::dynamic_pointer_cast<UITextField>(fr)) ok = f->pressReturn();
    else if (auto t = std::dynamic_pointer_cast<UITextView>(fr)) ok = t->pressReturn();
    else if (auto w = std::dynamic_pointer_cast<UIWebView>(fr)) ok = w->pressReturn() || !w->focusedControl();
    runLoopOnce();
    return ok;
}

bool UIHarness::answerAlert(long buttonIndex) {
    // The run loop runs whether or not the alert had that button.
    bool ok = UIAlertView::answerTopAlert(buttonIndex);
    runLoopOnce();
    return ok;
}

bool UIHarness::sendEvent(const std::string& eventName) {
    auto e = UIApplicationEventFromName(eventName);
    // An unknown event name fails before anything is sent or run.
    if (!e) return false;
    UIApplication::sharedApplication()->sendLifecycleEvent(*e);
    runLoopOnce();
    return true;
}

void UIHarness::wait(double seconds) {
    // Moves the clock ahead by `seconds`, running what falls due, then waits for a playing movie's
    // frames.
    RunLoop::main().advanceAndRun(seconds);
    syncMovieFrames();
}

std::optional<double> UIHarness::parseLocalDate(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, used = 0;
    std::string t = text;
    while (!t.empty() && t.front() == ' ') t.erase(t.begin());
    while (!t.empty() && t.back() == ' ') t.pop_back();
    // Leading and trailing spaces are trimmed first. %n checks that the whole string was consumed,
    // so "2012-03-04 10:30x" fails this form and the date-only form too.
    bool withTime = std::sscanf(t.c_str(), "%4d-%2d-%2d %2d:%2d%n", &y, &mo, &d, &h, &mi, &used) == 5 && used == int(t.size());
    if (!withTime) {
        // Reset because a failed first parse may have filled some of these fields.
        h = mi = used = 0;
        if (std::sscanf(t.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3 || used != int(t.size())) return std::nullopt;
    }
    // The year must be 1970 or later, and the day must fit its month, so 2013-02-29 is refused;
    // hours go up to 23 and minutes up to 59.
    if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > NSCalendar::numberOfDaysInMonth(y, mo) || h > 23 || mi > 59 || h < 0 || mi < 0)
        return std::nullopt;
    // Seconds are always 0; the current calendar gives the local time.
    return NSCalendar::currentCalendar().dateWithYear(y, mo, d, h, mi, 0);
}

void UIHarness::runLoopOnce() { RunLoop::main().runUntilIdle(); }

// One line per view, indented two spaces per level. Each line gives the class, the frame as "(x y;
// w h)", then tag, text, image, page, loading, offset, selected, disabled, hidden and alpha when
// they apply. Alerts follow the views.
std::string UIHarness::viewTree(const std::shared_ptr<UIView>& root) {
    auto r = rootOr(root);
    if (!r) return "";
    r->layoutIfNeeded();
    std::string out;
    std::function<void(const std::shared_ptr<UIView>&, int)> walk = [&](const std::shared_ptr<UIView>& v, int depth) {
        // A button's own title and image views say nothing when they are hidden (no title, no image).
        if (auto b = std::dynamic_pointer_cast<UIButton>(v->superview());
            b && v->isHidden() && (v == b->titleLabel() || v == b->imageView()))
            return;
        CGRect f = v->frame();
        std::string line(depth * 2, ' ');
        line += v->className() + " (" + fmt(f.origin.x) + " " + fmt(f.origin.y) + "; " + fmt(f.size.width) + " " +
                fmt(f.size.height) + ")";
        if (v->tag() != 0) line += " tag=" + std::to_string(v->tag());
        // A label inside a button prints no text; the button's own line carries the title.
        if (!std::dynamic_pointer_cast<UIButton>(v->superview()) || !std::dynamic_pointer_cast<UILabel>(v)) {
            if (auto t = textOf(v); t && !t->empty()) line += " text=" + quote(*t);
        }
        std::shared_ptr<UIImage> img;
        if (auto iv = std::dynamic_pointer_cast<UIImageView>(v)) img = iv->displayedImage();
        else if (auto b = std::dynamic_pointer_cast<UIButton>(v)) img = b->currentBackgroundImage();
        if (img) {
            // An image is shown by the name it was loaded under, else by its size, such as
            // "(20x20)".
            auto name = UIImage::nameLoadedUnder(img.get());
            CGSize s = img->size();
            line += " image=" + (name.empty() ? "(" + fmt(s.width) + "x" + fmt(s.height) + ")" : quote(name));
        }
        if (auto web = std::dynamic_pointer_cast<UIWebView>(v)) {
            if (auto r = web->request(); r && r->URL()) line += " page=" + quote(r->URL()->absoluteString());
            if (web->isLoading()) line += " loading";
        }
        if (auto sv = std::dynamic_pointer_cast<UIScrollView>(v)) {
            CGPoint o = sv->contentOffset();
            // The offset is shown only when it is not zero.
            if (o.x != 0 || o.y != 0) line += " offset=(" + fmt(o.x) + " " + fmt(o.y) + ")";
        }
        if (auto c = std::dynamic_pointer_cast<UIControl>(v)) {
            if (c->isSelected()) line += " selected";
            if (!c->isEnabled()) line += " disabled";
        }
        if (v->isHidden()) line += " hidden";
        if (v->alpha() < 1) line += " alpha=" + fmt(v->alpha());
        out += line + "\n";
        // A hidden view still gets its own line, but its subviews are not listed.
        if (v->isHidden()) return;
        for (auto& s : v->subviews()) walk(s, depth + 1);
    };
    walk(r, 0);
    // The alert on screen, then those waiting beneath it in the order they come back.
    auto alerts = UIAlertView::visibleAlerts();
    // Walked in reverse, so the last alert in the list, the one on screen, comes first; the rest
    // are marked waiting.
    for (auto it = alerts.rbegin(); it != alerts.rend(); ++it) {
        const auto& a = *it;
        std::string line = it == alerts.rbegin() ? "UIAlertView" : "UIAlertView waiting";
        if (a->tag() != 0) line += " tag=" + std::to_string(a->tag());
        if (a->title()) line += " title=" + quote(*a->title());
        if (a->message()) line += " message=" + quote(*a->message());
        for (long i = 0; i < a->numberOfButtons(); ++i) line += " [" + std::to_string(i) + "]" + quote(*a->buttonTitleAtIndex(i));
        out += line + "\n";
    }
    return out;
}

namespace {
// The alert on screen as the platform draws it: the screen dimmed once, a white box with the
// title, the message and the buttons (side by side when there are two, else stacked). Alerts
// waiting beneath it are not drawn.
void drawAlert(const CGContextRef& ctx, const std::shared_ptr<UIAlertView>& a, CGSize area) {
    ctx->saveGState();
    // Dims the whole area once at 40% black before drawing the box.
    ctx->setFillColorWithColor(UIColor::colorWithWhite(0, 0.4));
    ctx->fillRect(CGRectMake(0, 0, area.width, area.height));
    // The box is 270 points wide with 16 points of padding; text wraps to 238 points.
    CGFloat w = 270, pad = 16;
    TextBlockStyle title, message, button;
    title.font = UIFont::boldSystemFontOfSize(17);
    title.alignment = NSTextAlignmentCenter;
    title.textColor = UIColor::blackColor();
    message.font = UIFont::systemFontOfSize(13);
    message.alignment = NSTextAlignmentCenter;
    message.textColor = UIColor::blackColor();
    button = title;
    button.font = UIFont::systemFontOfSize(17);
    button.textColor = UIColor::colorWithRed(0, 0.48, 1, 1);
    CGSize ts = a->title() ? TextBlockSize(*a->title(), title, {w - 2 * pad, 1000}) : CGSizeZero;
    // A message that is empty counts as none and takes no space.
    CGSize ms = a->message() && !a->message()->empty() ? TextBlockSize(*a->message(), message, {w - 2 * pad, 1000}) : CGSizeZero;
    long n = a->numberOfButtons();
    // The text part is padding, the title, then 4 points and the message if present, then padding.
    // Two buttons share one 44-point row; any other count stacks one row each. Example: a 20-point
    // title, no message and one button give 52 + 44 = 96 points, centred in the area.
    CGFloat rowH = 44, textH = pad + ts.height + (ms.height > 0 ? 4 + ms.height : 0) + pad;
    CGFloat buttonsH = n == 2 ? rowH : rowH * n;
    CGFloat h = textH + buttonsH;
    CGFloat x = (area.width - w) / 2, y = (area.height - h) / 2;
    ctx->setFillColorWithColor(UIColor::colorWithWhite(0.97, 1));
    ctx->fillRect(CGRectMake(x, y, w, h));
    if (a->title()) TextBlockDraw(*a->title(), title, CGRectMake(x + pad, y + pad, w - 2 * pad, ts.height));
    if (ms.height > 0) TextBlockDraw(*a->message(), message, CGRectMake(x + pad, y + pad + ts.height + 4, w - 2 * pad, ms.height));
    ctx->setStrokeColorWithColor(UIColor::colorWithWhite(0.8, 1));
    ctx->setLineWidth(0.5);
    for (long i = 0; i < n; ++i) {
        // With two buttons each takes half the width side by side; otherwise they stack.
        CGRect r = n == 2 ? CGRectMake(x + i * w / 2, y + textH, w / 2, rowH) : CGRectMake(x, y + textH + i * rowH, w, rowH);
        ctx->strokeRect(r);
        auto t = a->buttonTitleAtIndex(i).value_or("");
        CGSize bs = TextBlockSize(t, button, {r.size.width, rowH});
        // The title is centred vertically in its row.
        TextBlockDraw(t, button, CGRectMake(r.origin.x, r.origin.y + (rowH - bs.height) / 2, r.size.width, bs.height));
    }
    ctx->restoreGState();
}
}  // namespace

bool UIHarness::screenshot(const std::string& path, const std::shared_ptr<UIView>& root) {
    auto r = rootOr(root);
    if (!r) return false;
    // With an explicit root there is no alert, the picture is portrait and the fast path always
    // applies.
    auto alert = root ? nullptr : UIAlertView::topAlert();
    // The screen as the reader holds the device: the content the interface's orientation turned
    // is turned back, so a landscape screen is saved as a landscape picture.
    auto orientation = root ? UIInterfaceOrientationPortrait : UIApplication::sharedApplication()->statusBarOrientation();
    double angle = UIInterfaceOrientationAngle(orientation);
    // Nothing to turn and no alert: the view is rendered straight to a PNG file.
    if (!alert && angle == 0) return UIRenderViewToPNG(r, path);
    CGFloat scale = UIGraphicsMainScreenScale();
    CGSize window = r->bounds().size;
    // Landscape swaps the window's width and height: a 320×480 window becomes a 480×320 picture.
    CGSize size = UIInterfaceOrientationIsLandscape(orientation) ? CGSizeMake(window.height, window.width) : window;
    auto ctx = CGContextCreateTopLeft(size, false, scale);
    if (!ctx) return false;
    ctx->saveGState();
    // Turns about the centre: it moves to the picture's centre, rotates by the negative of the
    // interface angle, then moves back by half the window's size, so the window lands centred and
    // upright.
    ctx->translateCTM(size.width / 2, size.height / 2);
    ctx->rotateCTM(-angle);
    ctx->translateCTM(-window.width / 2, -window.height / 2);
    UIRenderViewInContext(r, ctx);
    ctx->restoreGState();
    // Pushed because the alert's text is drawn into the current graphics context.
    UIGraphicsPushContext(ctx);   // the text drawing goes to the current context
    // Drawn after restoring the state, so the alert sits upright in picture coordinates over the
    // turned content.
    if (alert) drawAlert(ctx, alert, size);
    UIGraphicsPopContext();
    auto png = UIImagePNGRepresentation(UIImage::imageWithCGImage(CGBitmapContextCreateImage(ctx), scale));
    if (!png) return false;
    // Overwrites any existing file. The answer is true only if the write itself succeeded.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    return bool(out);
}

// ---------------------------------------------------------------------------------------------
// Script runner

namespace {
// Splits a line into words; "..." groups with \n and \" escapes.
std::vector<std::string> words(const std::string& line) {
    // Words break at spaces and tabs outside quotes. Quotes may sit inside a word, so ab"c d"e
    // gives one word, "abc de".
    std::vector<std::string> out;
    std::string cur;
    bool inQuote = false, any = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (inQuote) {
            if (c == '\\' && i + 1 < line.size()) {
                char n = line[++i];
                cur += n == 'n' ? '\n' : n == 't' ? '\t' : n;
            } else if (c == '"') {
                inQuote = false;
            } else {
                cur += c;
            }
        } else if (c == '"') {
            inQuote = true;
            any = true;
        } else if (c == ' ' || c == '\t') {
            // `any` keeps a quoted empty string "" as an empty word, while runs of spaces add no
            // empty words.
            if (any || !cur.empty()) out.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    // An unterminated quote runs to the end of the line.
    if (any || !cur.empty()) out.push_back(cur);
    return out;
}

// A scroll step's coordinate: a number, or "end", "end+N" or "end-N", the offset `end` at which
// the content's end shows, moved by N points.
std::optional<double> scrollCoordinate(const std::string& s, CGFloat end) {
    // With end = 600, "end" gives 600, "end-50" gives 550 and "end+10" gives 610. "endx" gives
    // nullopt, and any text not starting with "end" must be a plain number.
    if (s.rfind("end", 0) != 0) return number(s);
    std::string rest = s.substr(3);
    if (rest.empty()) return end;
    if (rest[0] != '+' && rest[0] != '-') return std::nullopt;
    auto n = number(rest);
    if (!n) return std::nullopt;
    return end + *n;
}
}  // namespace

UIScriptRunner::UIScriptRunner(std::function<void(const std::string&)> output) : output_(std::move(output)) {
    // Without an output function, output goes to standard output.
    if (!output_) output_ = [](const std::string& s) { std::fputs(s.c_str(), stdout); };
}

std::string UIScriptRunner::runStep(const std::string& rawLine) {
    std::string line = rawLine;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    auto w = words(line);
    // Blank lines and lines starting with '#' succeed and do nothing. Every step answers "" on
    // success, otherwise an error text.
    if (w.empty() || w[0].rfind("#", 0) == 0) return "";
    const std::string& cmd = w[0];
    // Counts words including the command word: need(2) means the command has one argument.
    auto need = [&](size_t n) { return w.size() >= n; };
    auto target = [&]() -> std::shared_ptr<UIView> { return need(2) ? findSelector(w[1]) : nullptr; };
    if (cmd == "tap" || cmd == "longpress" || cmd == "expect") {
        auto v = target();
        // tap text="确定" on a shown alert answers it with that button.
        // (a shown alert is modal: its buttons come before the views behind it).
        if (cmd == "tap" && need(2) && w[1].rfind("text=", 0) == 0)
            if (auto a = UIAlertView::topAlert())
                for (long i = 0; i < a->numberOfButtons(); ++i)
                    if (a->buttonTitleAtIndex(i) == std::optional<std::string>(w[1].substr(5)))
                        return UIHarness::answerAlert(i) ? "" : "cannot answer the alert";
        // A tap whose text names a button of the shown alert has already answered it above.
        // Otherwise, and for longpress and expect, the selector must find a view; expect only
        // checks that it exists.
        if (!v) return "no view matches " + (need(2) ? w[1] : std::string("(nothing)"));
        if (cmd == "expect") return "";
        if (cmd == "tap") {
            // A tap count that is no number means 1, and a fraction is cut to a whole number (2.7
            // taps twice); only 1 to 3 are accepted.
            int count = need(3) ? int(number(w[2]).value_or(1)) : 1;
            if (count < 1 || count > 3) return "tap count must be 1, 2 or 3";
            return UIHarness::tap(v, std::nullopt, count) ? "" : "the view is in no window";
        }
        // The press lasts one second unless a number of seconds is given.
        double d = need(3) ? number(w[2]).value_or(1.0) : 1.0;
        return UIHarness::longPress(v, d) ? "" : "the view is in no window";
    }
    if (cmd == "drag") {
        auto v = target();
        if (!v) return "no view matches " + (need(2) ? w[1] : std::string("(nothing)"));
        if (!need(4)) return "drag needs a selector, dx and dy";
        auto dx = number(w[2]), dy = number(w[3]);
        if (!dx || !dy) return "drag: dx and dy must be numbers";
        // A velocity is used only when both of its parts are given; otherwise it is zero.
        CGPoint vel{need(6) ? number(w[4]).value_or(0) : 0, need(6) ? number(w[5]).value_or(0) : 0};
        return UIHarness::drag(v, {*dx, *dy}, vel) ? "" : "cannot drag that view";
    }
    if (cmd == "scroll") {
        auto v = target();
        if (!v) return "no view matches " + (need(2) ? w[1] : std::string("(nothing)"));
        if (!need(4)) return "scroll needs a selector, x and y";
        auto sv = scrollViewOf(v);
        if (!sv) return "no scroll view there";
        // The offset at which the content's end shows, which "end" coordinates are measured from.
        CGPoint end = sv->maximumContentOffset();
        auto x = scrollCoordinate(w[2], end.x), y = scrollCoordinate(w[3], end.y);
        if (!x || !y) return "scroll: x and y must be numbers, end, end+N or end-N";
        return UIHarness::scrollTo(sv, {*x, *y}) ? "" : "no scroll view there";
    }
    if (cmd == "pinch" || cmd == "rotate" || cmd == "pan2") {
        auto v = target();
        if (!v) return "no view matches " + (need(2) ? w[1] : std::string("(nothing)"));
        // Positional numbers first, then name=value options.
        std::vector<double> nums;
        std::map<std::string, double> opts;
        // Positional numbers must come before any name=value option; a bare word after an option
        // is an error. Example: pinch tag=5 2 steps=10 spread=40.
        for (size_t k = 2; k < w.size(); ++k) {
            auto eq = w[k].find('=');
            if (eq == std::string::npos) {
                auto n = number(w[k]);
                if (!n || !opts.empty()) return cmd + ": " + quote(w[k]) + " is not a number";
                nums.push_back(*n);
                continue;
            }
            std::string key = w[k].substr(0, eq);
            auto n = number(w[k].substr(eq + 1));
            // steps is allowed for all three commands, spread only for pinch and lift only for
            // pan2.
            bool known = key == "steps" || (cmd == "pinch" && key == "spread") || (cmd == "pan2" && key == "lift");
            if (!known) return cmd + ": unknown option " + quote(key);
            if (!n) return cmd + ": " + key + " must be a number";
            opts[key] = *n;
        }
        // steps defaults to 4 for pan2 and 1 otherwise, and must be a whole number from 1 to 1000.
        double steps = opts.count("steps") ? opts["steps"] : (cmd == "pan2" ? 4 : 1);
        if (steps < 1 || steps > 1000 || steps != std::floor(steps)) return cmd + ": steps must be a whole number from 1 to 1000";
        if (cmd == "pinch") {
            // pinch takes exactly one positive scale; spread defaults to 0 and must not be
            // negative.
            if (nums.size() != 1 || nums[0] <= 0) return "pinch needs a positive scale";
            double spread = opts.count("spread") ? opts["spread"] : 0;
            if (spread < 0) return "pinch: spread must not be negative";
            return UIHarness::pinch(v, nums[0], int(steps), spread) ? "" : "the view is in no window";
        }
        if (cmd == "rotate") {
            if (nums.size() != 1) return "rotate needs an angle in radians";
            return UIHarness::rotate(v, nums[0], int(steps)) ? "" : "the view is in no window";
        }
        if (nums.size() != 2) return "pan2 needs a selector, dx and dy";
        double lift = opts.count("lift") ? opts["lift"] : 0;
        // lift must be a whole number from 0 up to one less than steps.
        if (lift < 0 || lift >= steps || lift != std::floor(lift)) return "pan2: lift must be a whole number below steps";
        return UIHarness::pan2(v, {nums[0], nums[1]}, int(steps), int(lift)) ? "" : "the view is in no window";
    }
    if (cmd == "pick") {
        auto v = target();
        if (!v) return "no view matches " + (need(2) ? w[1] : std::string("(nothing)"));
        if (!need(4)) return "pick needs a selector, a component and a row";
        auto c = number(w[2]);
        // The component must be a whole number that is not negative.
        if (!c || *c < 0 || *c != std::floor(*c)) return "pick: the component must be a whole number";
        auto picker = pickerOf(v);
        if (!picker) return "pick: no picker there";
        const std::string& r = w[3];
        // A row starting with + or − moves from the selected row: with row 3 selected, "-2" picks
        // row 1.
        bool relative = !r.empty() && (r[0] == '+' || r[0] == '-');
        auto n = number(relative ? r.substr(1) : r);
        if (!n || *n != std::floor(*n)) return "pick: the row must be a whole number, +n or -n";
        double row = relative ? double(picker->selectedRowInComponent(long(*c))) + (r[0] == '+' ? *n : -*n) : *n;
        // The component and the resulting row are checked against the picker's counts before the
        // picker is touched.
        if (long(*c) >= picker->numberOfComponents()) return "pick: the picker has no component " + w[2];
        if (row < 0 || row >= double(picker->numberOfRowsInComponent(long(*c)))) return "pick: component " + w[2] + " has no row " + r;
        return UIHarness::pick(picker, long(*c), long(row)) ? "" : "pick: cannot select that row";
    }
    if (cmd == "type") {
        if (!need(2)) return "type needs a text";
        // Only the second word is typed, so text with spaces must be quoted.
        return UIHarness::type(w[1]) ? "" : "nothing takes typing (no first responder)";
    }
    if (cmd == "return") return UIHarness::pressReturn() ? "" : "nothing takes typing (no first responder)";
    if (cmd == "alert") {
        auto i = need(2) ? number(w[1]) : std::nullopt;
        if (!i) return "alert needs a button index";
        if (!UIAlertView::topAlert()) return "no alert is shown";
        // A fractional index is cut to a whole number.
        return UIHarness::answerAlert(long(*i)) ? "" : "the alert has no button " + w[1];
    }
    if (cmd == "movie") {
        if (!need(2) || (w[1] != "finish" && w[1] != "exit")) return "movie needs finish or exit";
        auto player = MPMoviePlayerController::currentPlayer();
        if (!player) return "no movie is playing";
        // finish: the clock moves to the end of a loaded movie, which then ends by itself.
        double left = player->duration() - player->currentPlaybackTime();
        if (w[1] == "exit") player->exitFullscreen();
        else if (player->loadState() & MPMovieLoadStatePlayable) UIHarness::wait(left > 0 ? left : 0);
        else player->finishPlayback(MPMovieFinishReasonPlaybackEnded);
        RunLoop::main().runUntilIdle();
        return "";
    }
    if (cmd == "sheet") {
        auto i = need(2) ? number(w[1]) : std::nullopt;
        if (!i) return "sheet needs a button index";
        if (!UIActionSheet::topSheet()) return "no action sheet is shown";
        // A missing button fails without running the run loop.
        if (!UIActionSheet::answerTopSheet(long(*i))) return "the action sheet has no button " + w[1];
        UIHarness::runLoopOnce();
        return "";
    }
    if (cmd == "event") {
        if (!need(2)) return "event needs a name";
        return UIHarness::sendEvent(w[1]) ? "" : "unknown event " + w[1];
    }
    if (cmd == "wait") {
        auto s = need(2) ? number(w[1]) : std::nullopt;
        if (!s || *s < 0) return "wait needs a number of seconds";
        UIHarness::wait(*s);
        return "";
    }
    if (cmd == "date") {
        std::string rest;
        // The remaining words are joined with single spaces, so date 2012-03-04 10:30 works
        // without quotes.
        for (size_t i = 1; i < w.size(); ++i) rest += (i > 1 ? " " : "") + w[i];
        auto date = UIHarness::parseLocalDate(rest);
        if (!date) return "date needs YYYY-MM-DD or YYYY-MM-DD HH:MM";
        // The format is checked first, so a malformed date is reported even without the test
        // clock.
        if (!Clock::isTestClock()) return "date needs the test clock";
        Clock::jumpTo(*date);
        UIHarness::runLoopOnce();
        return "";
    }
    if (cmd == "orientation") {
        // Built on first use and kept for the rest of the program.
        static const std::map<std::string, UIDeviceOrientation>& names = *new std::map<std::string, UIDeviceOrientation>{
            {"portrait", UIDeviceOrientationPortrait}, {"upsideDown", UIDeviceOrientationPortraitUpsideDown},
            {"landscapeLeft", UIDeviceOrientationLandscapeLeft}, {"landscapeRight", UIDeviceOrientationLandscapeRight},
            {"faceUp", UIDeviceOrientationFaceUp}, {"faceDown", UIDeviceOrientationFaceDown}};
        auto it = need(2) ? names.find(w[1]) : names.end();
        if (it == names.end()) return "orientation needs portrait, upsideDown, landscapeLeft, landscapeRight, faceUp or faceDown";
        UIDevice::setOrientation(it->second);
        UIHarness::runLoopOnce();
        return "";
    }
    if (cmd == "openurl") {
        // Another application opens this one: openurl URL [from=BUNDLE]
        if (!need(2)) return "openurl needs a URL";
        std::optional<std::string> from;
        // The sending application is read only from a from= third word.
        if (need(3) && w[2].rfind("from=", 0) == 0) from = w[2].substr(5);
        auto url = NSURL::URLWithString(w[1]);
        if (!url) return "openurl: " + quote(w[1]) + " is no URL";
        bool taken = UIApplication::sharedApplication()->deliverOpenURL(url, from);
        UIHarness::runLoopOnce();
        // The step succeeds either way; whether the application took the URL is printed.
        output_(std::string("openurl ") + (taken ? "taken" : "not taken") + "\n");
        return "";
    }
    if (cmd == "pasteboard") {
        // Prints a named pasteboard's items; property lists in binary form are shown decoded.
        if (!need(2)) return "pasteboard needs a name";
        // The name "general" means the general pasteboard; any other name is looked up by name. A
        // missing one is printed as none and does not fail the step.
        auto board = w[1] == "general" ? UIPasteboard::generalPasteboard() : UIPasteboard::pasteboardWithName(w[1], false);
        if (!board) {
            output_("pasteboard " + w[1] + ": none\n");
            return "";
        }
        std::string out = "pasteboard " + w[1] + ": " + std::to_string(board->numberOfItems()) + " item(s)\n";
        auto items = board->items();
        for (size_t i = 0; i < items.size(); ++i) {
            for (const auto& [type, value] : items[i]) {
                Value shown = value;
                // Non-empty data that parses as a property list is shown decoded; all other values
                // are shown by their description.
                if (value.isData() && !value.asData()->empty())
                    if (auto plist = NSPropertyListSerialization::propertyListWithData(*value.asData())) shown = *plist;
                out += "  " + std::to_string(i) + " " + type + " = " + shown.description() + "\n";
            }
        }
        output_(out);
        return "";
    }
    // A page's text is named by the rest of the line, quoted or not: a page compares its texts
    // with their runs of white space made one space, so the words joined by one space match.
    auto restFrom = [&](size_t first) {
        std::string rest;
        for (size_t k = first; k < w.size(); ++k) rest += (k > first ? " " : "") + w[k];
        return rest;
    };
    if (cmd == "link") {
        if (!need(2)) return "link needs the link's text";
        // Example: link Read more and link "Read more" name the same text.
        std::string text = restFrom(1);
        return UIHarness::clickLink(text) ? "" : "no web view shows a link " + quote(text);
    }
    if (cmd == "webtap") {
        // field and button are both found by name or label through the page's control lookup.
        if (!need(3) || (w[1] != "link" && w[1] != "field" && w[1] != "button"))
            return "webtap needs link, field or button and the link's text, the field's name or the button's label";
        std::string text = restFrom(2);
        return UIHarness::tapPage(w[1], text) ? "" : "no web view shows a " + w[1] + " " + quote(text);
    }
    if (cmd == "submit") {
        auto i = need(2) ? number(w[1]) : std::nullopt;
        if (!i || *i < 0) return "submit needs a form index";
        std::map<std::string, std::string> values;
        // Each further word is name=value; a name given twice keeps its last value.
        for (size_t k = 2; k < w.size(); ++k) {
            auto eq = w[k].find('=');
            if (eq == std::string::npos) return "submit: fields are written name=value";
            values[w[k].substr(0, eq)] = w[k].substr(eq + 1);
        }
        return UIHarness::submitForm(size_t(*i), values) ? "" : "no web view shows a form " + w[1];
    }
    if (cmd == "load") {
        // Waits 10 seconds when no number is given.
        auto s = need(2) ? number(w[1]) : std::optional<double>(10);
        if (!s || *s < 0) return "load needs a number of seconds";
        return UIHarness::waitForPages(*s) ? "" : "pages still loading after " + w[1] + " s";
    }
    if (cmd == "settle") {
        auto s = need(2) ? number(w[1]) : std::optional<double>(10);
        if (!s || *s < 0) return "settle needs a number of seconds";
        // Registered activity counters take part, so their requests also hold the settle back.
        if (UIHarness::settle(*s, [this] { return activityElsewhere(); })) return "";
        int n = UIHarness::activity([this] { return activityElsewhere(); }).inFlight;
        // On timeout the error gives the total still in flight, then the connections, pages,
        // movies and other requests separately.
        return std::to_string(n) + (n == 1 ? " request, connection or page load" : " requests, connections or page loads") +
               " still in flight after " + (need(2) ? w[1] : std::string("10")) + " s (connections " +
               std::to_string(NSURLConnection::inFlightCount()) + ", pages " + std::to_string(UIWebView::loadingCount()) +
               ", movies " + std::to_string(MPMoviePlayerController::workInFlight()) + ", other requests " +
               std::to_string(activityElsewhere().inFlight) + ")";
    }
    if (auto step = steps_.find(cmd); step != steps_.end()) {
        // A registered step gets the raw rest of the line after its name, quotes and all, without
        // the leading spaces or tabs. Registered steps come after the built-in commands above but
        // before print and screenshot.
        std::size_t at = line.find(cmd) + cmd.size();
        std::size_t from = line.find_first_not_of(" \t", at);
        return step->second(from == std::string::npos ? std::string() : line.substr(from), output_);
    }
    if (cmd == "print") {
        output_(UIHarness::viewTree());
        if (auto player = MPMoviePlayerController::currentPlayer()) output_(player->describe() + "\n");
        return "";
    }
    if (cmd == "screenshot") {
        if (!need(2)) return "screenshot needs a name";
        // Without a screenshot directory the step does nothing and succeeds.
        if (!screenshotDir_) return "";
        const std::string& name = w[1];
        // Names with '/' or '..' are refused, so the file stays inside the screenshot directory.
        if (name.find('/') != std::string::npos || name.find("..") != std::string::npos)
            return "screenshot names may not hold '/' or '..'";
        std::error_code ec;
        // A directory that cannot be made is not reported here; the write that follows fails and
        // reports the path.
        std::filesystem::create_directories(*screenshotDir_, ec);
        std::string path = (std::filesystem::path(*screenshotDir_) / (name + ".png")).string();
        return UIHarness::screenshot(path) ? "" : "cannot write " + path;
    }
    return "unknown step " + quote(cmd);
}

// A step added under an existing name replaces the earlier one.
void UIScriptRunner::addStep(const std::string& name, StepHandler handler) { steps_[name] = std::move(handler); }

// Unknown names give an empty handler.
UIScriptRunner::StepHandler UIScriptRunner::step(const std::string& name) const {
    auto it = steps_.find(name);
    return it == steps_.end() ? StepHandler() : it->second;
}

void UIScriptRunner::addActivity(std::function<UIHarness::Activity()> counter) { counters_.push_back(std::move(counter)); }

UIHarness::Activity UIScriptRunner::activityElsewhere() const {
    // Sums every registered counter; with none, both counts are those of a default Activity.
    UIHarness::Activity all;
    for (auto& count : counters_) {
        auto a = count();
        all.inFlight += a.inFlight;
        all.begun += a.begun;
    }
    return all;
}

UIScriptRunner::Result UIScriptRunner::run(const std::string& script) {
    std::stringstream ss(script);
    std::string line;
    int n = 0;
    // Lines are counted from 1; the first failing line stops the script, and its number and error
    // come back.
    while (std::getline(ss, line)) {
        ++n;
        std::string err = runStep(line);
        if (!err.empty()) return {false, n, err};
    }
    // Every line succeeded; a default Result is returned.
    return {};
}

UIScriptRunner::Result UIScriptRunner::runFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) return {false, 0, "cannot read " + path};
    std::stringstream ss;
    ss << in.rdbuf();
    return run(ss.str());
}
