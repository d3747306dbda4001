/*
 * Shows one sign-in form at a time for HTTP requests that a server or proxy has challenged, and
 * hands the typed credentials or a cancel back to them. One process-wide state holds the dialog on
 * screen, the requests queued behind it and the sign-ins the user cancelled.
 * presentAuthenticationDialogForRequest fails a request at once, queues it, or makes a dialog
 * whose show builds a bar with Cancel and Login over a grouped table of fields. The dialog is
 * presented from an invisible controller. Login and Cancel answer every queued request sharing the
 * dialog's challenge key, then dismiss, and viewDidDisappear presents the next queued request.
 */
#include "HXHTTPRequest/HXAuthenticationDialog.h"

#include <algorithm>
#include <cmath>

#include "HXHTTPRequest/HXHTTPRequest.h"
#include "HXHTTPRequest/HXHTTPRequestPrivate.h"
#include "platform/foundation/NSString.h"

namespace {

// Header height of the first section on phones and tablets, footer height of the last section, and
// how far each field sits inside its cell on every side.
constexpr CGFloat kHeaderHeightPhone = 30, kHeaderHeightTablet = 54, kFooterHeight = 30, kFieldInset = 10;

// Who asks for the credentials a request waits for: the proxy (its host and port) or the
// request's server, with the URL's scheme and the challenge's realm.
struct ChallengeKey {
    // Keys compare member by member; the port comes from the URL only when it names one, so a URL
    // without a port and one naming its scheme's default port give different keys.
    int needed = HXNoAuthenticationNeededYet;
    std::optional<std::string> host, scheme, realm;
    std::optional<long> port;
    bool operator==(const ChallengeKey&) const = default;
};

// For a proxy challenge host, port and realm come from the proxy settings, otherwise from the URL
// and the server's realm; the URL's scheme is kept in both cases.
ChallengeKey challengeKey(const HXHTTPRequest& r) {
    ChallengeKey k;
    k.needed = r.authenticationNeeded();
    auto url = r.url();
    if (url) k.scheme = url->scheme();
    if (k.needed == HXProxyAuthenticationNeeded) {
        k.host = r.proxyHost();
        k.port = r.proxyPort();
        k.realm = r.proxyAuthenticationRealm();
    } else {
        if (url) {
            k.host = url->host();
            if (auto port = url->port()) k.port = *port;
        }
        k.realm = r.authenticationRealm();
    }
    return k;
}

// A sign-in the user cancelled: requests for it that were in flight then (their start number at
// most `lastStarted`) fail without asking again.
struct CancelledSignIn {
    ChallengeKey key;
    // The value of HXHTTPRequest::startedCount() at the cancel: with 7 here, a request numbered 5
    // fails at once while one numbered 8 is asked again.
    unsigned long long lastStarted = 0;
};

struct DialogState {
    std::shared_ptr<HXAuthenticationDialog> current;
    std::vector<std::shared_ptr<HXHTTPRequest>> waiting;
    std::vector<CancelledSignIn> cancelled;
};

DialogState& state() {
    // Allocated once and never deleted, so no destructor runs on it at exit.
    static DialogState& s = *new DialogState;
    return s;
}

bool isTablet() { return UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad; }

bool isPortrait(UIInterfaceOrientation o) {
    return o == UIInterfaceOrientationPortrait || o == UIInterfaceOrientationPortraitUpsideDown;
}

}  // namespace

// =============================================================================== class

void HXAuthenticationDialog::presentAuthenticationDialogForRequest(const std::shared_ptr<HXHTTPRequest>& request) {
    // Requests queue in arrival order while a form is up; current is set before show so that
    // requests arriving during it also queue.
    auto& s = state();
    // The user already cancelled this sign-in while the request was in flight: it fails at once.
    auto key = challengeKey(*request);
    // A recorded cancel with the same key and a number not below this request's start number fails
    // it through cancelAuthentication, with no form.
    for (const auto& c : s.cancelled) {
        if (c.key == key && request->startNumber() <= c.lastStarted) {
            request->cancelAuthentication();
            return;
        }
    }
    if (s.current) {
        s.waiting.push_back(request);
        return;
    }
    auto dialog = std::make_shared<HXAuthenticationDialog>();
    dialog->init();
    dialog->setRequest(request);
    dialog->setType(request->authenticationNeeded() == HXProxyAuthenticationNeeded ? HXProxyAuthenticationType
                                                                                     : HXStandardAuthenticationType);
    s.current = dialog;
    dialog->show();
}

// Only dismisses; state().current is cleared later, when the dialog's viewDidDisappear runs.
void HXAuthenticationDialog::dismissCurrentDialog() {
    if (auto dialog = state().current) {
        if (auto presenter = dialog->presentingController()) presenter->dismissViewControllerAnimated(true, nullptr);
    }
}

std::shared_ptr<HXAuthenticationDialog> HXAuthenticationDialog::currentDialog() { return state().current; }

std::vector<std::shared_ptr<HXHTTPRequest>> HXAuthenticationDialog::waitingRequests() { return state().waiting; }

// =============================================================================== making and showing

void HXAuthenticationDialog::init() {
    HXAutorotatingViewController::init();
    auto& center = NSNotificationCenter::defaultCenter();
    // shared_from_this needs the dialog already owned by a shared_ptr, as
    // presentAuthenticationDialogForRequest makes it; the observers hold it weakly so they keep
    // nothing alive.
    std::weak_ptr<HXAuthenticationDialog> weak = std::dynamic_pointer_cast<HXAuthenticationDialog>(shared_from_this());
    center.addObserver(this, UIKeyboardWillShowNotification, [weak](const NSNotification& n) {
        if (auto d = weak.lock()) d->keyboardWillShow(n);
    });
    if (!isTablet()) {
        auto device = UIDevice::currentDevice();
        // Orientation notifications are switched on only when off, and the flag lets the
        // destructor switch off just what this dialog switched on.
        if (!device->isGeneratingDeviceOrientationNotifications()) {
            device->beginGeneratingDeviceOrientationNotifications();
            didEnableRotationNotifications_ = true;
        }
        center.addObserver(this, UIDeviceOrientationDidChangeNotification, [weak](const NSNotification&) {
            if (auto d = weak.lock()) d->orientationChanged();
        });
    }
}

HXAuthenticationDialog::~HXAuthenticationDialog() {
    auto& center = NSNotificationCenter::defaultCenter();
    center.removeObserver(this, UIKeyboardWillShowNotification);
    center.removeObserver(this, UIDeviceOrientationDidChangeNotification);
    if (didEnableRotationNotifications_) UIDevice::currentDevice()->endGeneratingDeviceOrientationNotifications();
    // Also takes the invisible presenting screen's view out of its window.
    if (presentingController_ && presentingController_->isViewLoaded()) presentingController_->view()->removeFromSuperview();
}

std::shared_ptr<HXHTTPRequest> HXAuthenticationDialog::request() const { return request_; }
void HXAuthenticationDialog::setRequest(std::shared_ptr<HXHTTPRequest> request) { request_ = std::move(request); }

// Made once per dialog and reused; with no windows the controller is still returned, but its view
// is in no window.
std::shared_ptr<UIViewController> HXAuthenticationDialog::presentingController() {
    if (!presentingController_) {
        auto controller = std::make_shared<HXAutorotatingViewController>();
        controller->init();
        auto windows = UIApplication::sharedApplication()->windows();
        if (!windows.empty()) {
            auto view = controller->view();
            view->setFrame(CGRectZero);
            view->setUserInteractionEnabled(false);
            windows.front()->addSubview(view);
            // An invisible screen that counts as shown, so that what it presents appears and
            // disappears like any screen.
            controller->beginAppearanceTransition(true, false);
            controller->endAppearanceTransition();
        }
        presentingController_ = controller;
    }
    return presentingController_;
}

std::optional<std::string> HXAuthenticationDialog::scheme() const {
    if (!request_) return std::nullopt;
    return type_ == HXProxyAuthenticationType ? request_->proxyAuthenticationScheme() : request_->authenticationScheme();
}

bool HXAuthenticationDialog::isNTLM() const {
    // Decides whether the form gets its second, domain section.
    return scheme() == std::optional<std::string>(kCFHTTPAuthenticationSchemeNTLM);
}

void HXAuthenticationDialog::show() {
    auto v = view();
    // Clearing the old subviews here and cells_ below lets show run again with a fresh form.
    for (auto& sub : v->subviews()) sub->removeFromSuperview();

    bar_ = std::make_shared<UINavigationBar>();
    bar_->initWithFrame(CGRectMake(0, 0, v->bounds().size.width, UINavigationBar::kBarHeight));
    bar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    // The bar's buttons have white titles: the bar is the platform's blue-grey.
    bar_->setBackgroundColor(UIColor::colorWithRed(0.43, 0.52, 0.64, 1));
    item_ = std::make_shared<UINavigationItem>();
    auto weak = std::weak_ptr<HXAuthenticationDialog>(std::dynamic_pointer_cast<HXAuthenticationDialog>(shared_from_this()));
    auto cancel = std::make_shared<UIBarButtonItem>();
    cancel->initWithBarButtonSystemItem(UIBarButtonSystemItemCancel, [weak](const std::shared_ptr<UIBarButtonItem>&) {
        if (auto d = weak.lock()) d->cancelAuthenticationFromDialog();
    });
    auto login = std::make_shared<UIBarButtonItem>();
    login->initWithTitle("Login", UIBarButtonItemStyleDone, [weak](const std::shared_ptr<UIBarButtonItem>&) {
        if (auto d = weak.lock()) d->loginWithCredentialsFromDialog();
    });
    item_->setLeftBarButtonItem(cancel);
    item_->setRightBarButtonItem(login);
    if (request_) {
        auto url = request_->url();
        // The bar shows the proxy host for a proxy challenge and the URL's host otherwise.
        item_->setTitle(type_ == HXProxyAuthenticationType ? request_->proxyHost()
                                                           : (url ? url->host() : std::nullopt));
    }
    bar_->pushNavigationItem(item_, false);
    v->addSubview(bar_);

    tableView_ = std::make_shared<UITableView>();
    tableView_->initWithFrame(CGRectMake(0, 0, v->bounds().size.width, v->bounds().size.height), UITableViewStyleGrouped);
    tableView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    tableView_->setDataSource(weak);
    tableView_->setDelegate(weak);
    cells_.clear();
    v->addSubview(tableView_);
    showTitle();
    tableView_->reloadData();
    // The rows must exist before usernameField can find its cell and give the user field focus.
    tableView_->layoutIfNeeded();
    if (auto field = usernameField()) field->becomeFirstResponder();

    presentingController()->presentViewController(self<UIViewController>(), true, nullptr);
}

// The prompt line makes the bar taller, so it is dropped on a phone in landscape; the table then
// sits just below the bar, its height the view's height minus the bar's.
void HXAuthenticationDialog::showTitle() {
    if (!item_ || !bar_) return;
    auto orientation = UIApplication::sharedApplication()->statusBarOrientation();
    if (isTablet() || isPortrait(orientation)) {
        item_->setPrompt(type_ == HXProxyAuthenticationType ? "Login to this secure proxy server."
                                                            : "Login to this secure server.");
    } else {
        item_->setPrompt(std::nullopt);
    }
    bar_->sizeToFit();
    bar_->setNeedsLayout();
    bar_->layoutSubviews();
    CGFloat barHeight = bar_->frame().size.height;
    if (tableView_) {
        CGRect bounds = view()->bounds();
        tableView_->setFrame(CGRectMake(0, barHeight, bounds.size.width, bounds.size.height - barHeight));
    }
}

// The current dialog goes through its presenting controller; any other dismisses what it presents
// itself.
void HXAuthenticationDialog::dismiss() {
    if (state().current.get() == this) {
        dismissCurrentDialog();
        return;
    }
    dismissViewControllerAnimated(true, nullptr);
}

// Phones only: the view turns to the status bar's orientation and takes the application frame's
// size, swapped in landscape, so a 320 x 460 frame gives a 460 x 320 view.
void HXAuthenticationDialog::orientationChanged() {
    if (isTablet()) return;
    showTitle();
    auto app = UIApplication::sharedApplication();
    auto orientation = app->statusBarOrientation();
    CGFloat angle = 0;
    if (orientation == UIInterfaceOrientationPortraitUpsideDown) angle = M_PI;
    else if (orientation == UIInterfaceOrientationLandscapeLeft) angle = -M_PI / 2;
    else if (orientation == UIInterfaceOrientationLandscapeRight) angle = M_PI / 2;
    CGRect frame = UIScreen::mainScreen()->applicationFrame();
    CGSize size = frame.size;
    if (!isPortrait(orientation)) std::swap(size.width, size.height);
    auto v = view();
    CGAffineTransform old = v->transform();
    // The frame is set under the identity transform, where it plainly gives width and height, and
    // the old transform is put back for the animation to start from.
    v->setTransform(CGAffineTransformIdentity);
    v->setFrame(CGRectMake(0, 0, size.width, size.height));
    v->setTransform(old);
    std::weak_ptr<UIView> weakView = v;
    UIView::animateWithDuration(0.3, [weakView, angle, frame] {
        auto view = weakView.lock();
        if (!view) return;
        view->setTransform(CGAffineTransformMakeRotation(angle));
        CGRect f = view->frame();
        view->setFrame(CGRectMake(frame.origin.x, frame.origin.y, f.size.width, f.size.height));
    });
    // Runs again once the view has its new size, so bar and table fit the new width.
    showTitle();
}

// Phones only: the table's bottom inset becomes the keyboard's end-frame height, 0 when the
// notification lacks it, so rows under the keyboard can still scroll into view.
void HXAuthenticationDialog::keyboardWillShow(const NSNotification& notification) {
    if (isTablet() || !tableView_) return;
    const Value& info = notification.userInfo;
    CGFloat height = 0;
    if (const Value* v = info.isDictionary() ? info.asDictionary()->get(UIKeyboardFrameEndUserInfoKey) : nullptr)
        if (auto value = v->asObject<NSValue>()) height = value->CGRectValue().size.height;
    UIEdgeInsets insets{0, 0, height, 0};
    tableView_->setContentInset(insets);
    tableView_->setScrollIndicatorInsets(insets);
}

// =============================================================================== the form

std::shared_ptr<UITextField> HXAuthenticationDialog::textFieldInRow(long row, long section) {
    // The field is the first subview of the cell's content view, as
    // tableView_cellForRowAtIndexPath builds it; a row whose cell the table has not made answers
    // null.
    if (!tableView_) return nullptr;
    auto cell = tableView_->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(int(row), int(section)));
    if (!cell || cell->contentView()->subviews().empty()) return nullptr;
    return std::dynamic_pointer_cast<UITextField>(cell->contentView()->subviews().front());
}

std::shared_ptr<UITextField> HXAuthenticationDialog::usernameField() { return textFieldInRow(0, 0); }
std::shared_ptr<UITextField> HXAuthenticationDialog::passwordField() { return textFieldInRow(1, 0); }
std::shared_ptr<UITextField> HXAuthenticationDialog::domainField() { return textFieldInRow(0, 1); }

// Two sections only for NTLM, whose second holds the domain.
std::optional<long> HXAuthenticationDialog::numberOfSectionsInTableView(const std::shared_ptr<UITableView>&) {
    return isNTLM() ? 2 : 1;
}

long HXAuthenticationDialog::tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>&, long section) {
    return section == 0 ? 2 : 1;
}

// Rows 0 and 1 of section 0 map to cells_ 0 and 1, and the domain row of section 1 maps to 2.
std::shared_ptr<UITableViewCell> HXAuthenticationDialog::tableView_cellForRowAtIndexPath(
    const std::shared_ptr<UITableView>&, const NSIndexPath& indexPath) {
    // Each field keeps its cell (and what was typed in it) for the life of the form.
    std::size_t index = indexPath.section == 0 ? std::size_t(indexPath.row) : 2;
    if (cells_.size() <= index) cells_.resize(index + 1);
    if (cells_[index]) return cells_[index];
    auto cell = std::make_shared<UITableViewCell>();
    cell->initWithStyle(UITableViewCellStyleDefault, std::nullopt);
    cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    CGRect b = cell->bounds();
    auto field = std::make_shared<UITextField>();
    // Inset 10 points on each side of the cell's bounds and resized with the cell.
    field->initWithFrame(CGRectInset(b, kFieldInset, kFieldInset));
    field->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    field->setAutocapitalizationType(UITextAutocapitalizationTypeNone);
    field->setAutocorrectionType(UITextAutocorrectionTypeNo);
    if (indexPath.section == 0 && indexPath.row == 0) field->setPlaceholder("User");
    else if (indexPath.section == 0) {
        field->setPlaceholder("Password");
        field->setSecureTextEntry(true);
    } else field->setPlaceholder("Domain");
    cell->contentView()->addSubview(field);
    cells_[index] = cell;
    return cell;
}

std::optional<std::string> HXAuthenticationDialog::tableView_titleForHeaderInSection(const std::shared_ptr<UITableView>&,
                                                                                     long section) {
    // Section 0 carries the realm of the proxy or the server as its header.
    if (section != 0 || !request_) return std::nullopt;
    return type_ == HXProxyAuthenticationType ? request_->proxyAuthenticationRealm() : request_->authenticationRealm();
}

std::optional<CGFloat> HXAuthenticationDialog::tableView_heightForHeaderInSection(const std::shared_ptr<UITableView>&,
                                                                                  long section) {
    if (section != 0) return 0;
    return isTablet() ? kHeaderHeightTablet : kHeaderHeightPhone;
}

std::optional<std::string> HXAuthenticationDialog::tableView_titleForFooterInSection(const std::shared_ptr<UITableView>& tv,
                                                                                     long section) {
    // The footer goes on the last section: index 0 without NTLM, 1 with it.
    long last = numberOfSectionsInTableView(tv).value_or(1) - 1;
    if (section != last || !request_) return std::nullopt;
    // A Basic password travels readable unless the connection it goes over is encrypted: the
    // connection to an HTTP proxy never is; the one to a server is for https.
    bool basic = scheme() == std::optional<std::string>(kCFHTTPAuthenticationSchemeBasic);
    bool encrypted = false;
    if (type_ == HXStandardAuthenticationType) {
        auto url = request_->url();
        // The scheme is compared lowercased, so HTTPS counts, and a proxy form stays unencrypted:
        // Basic over http reads in the clear, any other scheme reads securely.
        encrypted = url && lowercaseASCII(url->scheme().value_or("")) == "https";
    }
    return basic && !encrypted ? "Password will be sent in the clear." : "Password will be sent securely.";
}

std::optional<CGFloat> HXAuthenticationDialog::tableView_heightForFooterInSection(const std::shared_ptr<UITableView>& tv,
                                                                                  long section) {
    long last = numberOfSectionsInTableView(tv).value_or(1) - 1;
    return section == last ? kFooterHeight : 0;
}

// =============================================================================== answers

std::vector<std::shared_ptr<HXHTTPRequest>> HXAuthenticationDialog::requestsRequiringTheseCredentials() {
    // Empty without a request; otherwise queued requests with an equal key, then the dialog's own
    // request last, so it is always in the list.
    std::vector<std::shared_ptr<HXHTTPRequest>> out;
    if (!request_) return out;
    // The same proxy, or the same server, with the same scheme and realm.
    auto key = challengeKey(*request_);
    for (auto& r : state().waiting)
        if (r != request_ && challengeKey(*r) == key) out.push_back(r);
    out.push_back(request_);
    return out;
}

void HXAuthenticationDialog::loginWithCredentialsFromDialog() {
    // A strong reference for the whole method, whatever dismiss or the requests do to other
    // references.
    auto keep = self<HXAuthenticationDialog>();
    auto user = usernameField(), pass = passwordField();
    std::string userText = user ? user->text().value_or("") : "";
    std::string passText = pass ? pass->text().value_or("") : "";
    std::optional<std::string> domainText;
    if (isNTLM()) {
        auto d = domainField();
        // The domain is set only for NTLM, as an empty string when its field is missing.
        domainText = d ? d->text().value_or("") : "";
    }
    auto& waiting = state().waiting;
    for (auto& r : requestsRequiringTheseCredentials()) {
        if (type_ == HXProxyAuthenticationType) {
            r->setProxyUsername(userText);
            r->setProxyPassword(passText);
            if (domainText) r->setProxyDomain(domainText);
        } else {
            r->setUsername(userText);
            r->setPassword(passText);
            if (domainText) r->setDomain(domainText);
        }
        r->retryUsingSuppliedCredentials();
        // Answered requests leave the queue so no later form is shown for them.
        waiting.erase(std::remove(waiting.begin(), waiting.end(), r), waiting.end());
    }
    dismiss();
}

void HXAuthenticationDialog::cancelAuthenticationFromDialog() {
    auto keep = self<HXAuthenticationDialog>();
    if (request_) {
        // Requests in flight now that are challenged for the same sign-in later fail as these do.
        auto& cancelled = state().cancelled;
        auto key = challengeKey(*request_);
        // One record per key: a new cancel replaces the old number with the current started count.
        cancelled.erase(std::remove_if(cancelled.begin(), cancelled.end(), [&](const auto& c) { return c.key == key; }),
                        cancelled.end());
        cancelled.push_back({key, HXHTTPRequest::startedCount()});
    }
    auto& waiting = state().waiting;
    // The dialog's request and every queued one with the same key fail now.
    for (auto& r : requestsRequiringTheseCredentials()) {
        r->cancelAuthentication();
        waiting.erase(std::remove(waiting.begin(), waiting.end(), r), waiting.end());
    }
    dismiss();
}

void HXAuthenticationDialog::viewDidDisappear(bool animated) {
    HXAutorotatingViewController::viewDidDisappear(animated);
    auto keep = self<HXAuthenticationDialog>();
    if (state().current.get() == this) state().current.reset();
    // The next request in line gets its dialog at the next turn of the main run loop.
    DispatchQueue::main().async([] {
        auto& s = state();
        // Deferred to the main queue, the next waiting request is presented only if no dialog
        // became current meanwhile; it may still fail at once against a recorded cancel.
        if (s.current || s.waiting.empty()) return;
        auto next = s.waiting.front();
        s.waiting.erase(s.waiting.begin());
        presentAuthenticationDialogForRequest(next);
    });
}
