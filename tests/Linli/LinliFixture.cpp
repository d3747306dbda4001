/*
 * Implements the fixture's helpers: finding the dialog web view on the window, waiting for a page,
 * collecting alert texts, storing a made-up session and signing in. signIn chains the others. It
 * lets earlier dialogs fade, opens the floating sign-in, waits for a page with forms, submits the
 * first form, and serves until the delegate hears an event.
 */
#include "LinliFixture.h"

namespace linlitest {

namespace {
// Searches depth-first, visiting children from last to first, so the most recently added subtree
// wins.
std::shared_ptr<UIWebView> findWebView(const std::shared_ptr<UIView>& view) {
    if (auto web = std::dynamic_pointer_cast<UIWebView>(view)) return web;
    // The newest dialog lies on top.
    const auto& subs = view->subviews();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
        if (auto found = findWebView(*it)) return found;
    return nullptr;
}
}  // namespace

std::shared_ptr<UIWebView> LinliFixture::dialogWebView() const { return findWebView(window_); }

bool LinliFixture::waitForPage(const std::shared_ptr<UIWebView>& web, double seconds) {
    // A page counts as loaded once the view is idle and shows at least one form. A null web view
    // fails at once without serving.
    return web && serveUntil([&] { return !web->isLoading() && !web->forms().empty(); }, seconds);
}

std::vector<std::string> LinliFixture::alertTexts() const {
    std::vector<std::string> out;
    for (const auto& a : UIAlertView::shownAlerts()) out.push_back(a->title().value_or("") + " / " + a->message().value_or(""));
    return out;
}

void LinliFixture::storeSession(const std::string& key, std::optional<std::string> secret, double expiresIn) {
    auto d = NSUserDefaults::standardUserDefaults();
    // Expiry is measured from the test clock; the secret is written only when one is given.
    d->setObject(Value("580462|6.abc.2592000.1700000000-428201"), kLinliAccessTokenKey);
    d->setObject(Value::date(Clock::now() + expiresIn), kLinliExpirationDateKey);
    d->setObject(Value(key), kLinliSessionKeyKey);
    if (secret) d->setObject(Value(*secret), kLinliSecretKeyKey);
}

bool LinliFixture::signIn(const std::string& password) {
    heard_->events.clear();
    Clock::advance(1);   // earlier dialogs finish fading
    RunLoop::main().runUntilIdle();
    linli_->authorizationWithPermisson({"status_update", "photo_upload"}, heard_);
    auto web = dialogWebView();
    if (!waitForPage(web)) return false;
    web->submitForm(0, {{"account", "linli@lanyu.example"}, {"password", password}});
    // Only a last event of "login" counts. A loginFail, a cancel or a timeout returns false.
    return serveUntil([&] { return !heard_->events.empty(); }) && heard_->events.back() == "login";
}

}  // namespace linlitest
