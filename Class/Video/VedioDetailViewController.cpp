/*
 * Plays the address given through setUrlPath in a full-screen player that is turned a quarter turn
 * and added straight to the key window, and takes it all down again in finish. viewDidLoad
 * registers two notification blocks that hold only a weak pointer, so a notification that arrives
 * after the screen is gone does nothing. The destructor removes both registrations. With no
 * address, or an empty one, finish is scheduled on the run loop instead of being called directly.
 * finish puts the status bar back to portrait, stops and detaches the player, pops this screen and
 * resets the application window's frame.
 */
#include "Class/Video/VedioDetailViewController.h"

#include <cmath>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "Class/App/AppDelegate.h"
#include "platform/uikit/UIApplication.h"

VedioDetailViewController::~VedioDetailViewController() { NSNotificationCenter::defaultCenter().removeObserver(this); }

void VedioDetailViewController::init() {
    NaViewController::init();
    // Hidden here, before the view loads. finish shows the status bar again.
    UIApplication::sharedApplication()->setStatusBarHidden(true);
}

void VedioDetailViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    // The observer blocks and the delayed call below keep only this weak pointer, so none of them
    // keeps the screen alive.
    std::weak_ptr<VedioDetailViewController> weak = weakSelf<VedioDetailViewController>();
    auto& center = NSNotificationCenter::defaultCenter();
    center.addObserver(this, MPMoviePlayerPlaybackDidFinishNotification, [weak](const NSNotification&) {
        if (auto s = weak.lock()) s->finish();
    });
    center.addObserver(this, MPMoviePlayerWillExitFullscreenNotification, [weak](const NSNotification&) {
        if (auto s = weak.lock()) s->finish2();
    });
    // Nothing to play: leave on the next turn, once the screen is on the stack.
    if (!urlPath_ || urlPath_->empty()) {
        RunLoop::main().performAfterDelay(0, weak, [](VedioDetailViewController& s) { s.finish(); });
        return;
    }
    auto player = std::make_shared<MyMPMoviePlayerController>();
    player->initWithContentURL(NSURL::URLWithString(*urlPath_));
    player->setShouldAutoplay(true);
    player->setScalingMode(MPMovieScalingModeAspectFit);
    player->setControlStyle(MPMovieControlStyleFullscreen);
    player->setFullscreen(true, true);
    CGRect bounds = UIScreen::mainScreen()->bounds();
    auto playerView = player->view();
    // A scale of 1 by 1 changes nothing, so the net transform is a rotation by π/2. The frame is
    // set after the rotation, to the full screen bounds.
    playerView->setTransform(CGAffineTransformRotate(CGAffineTransformMakeScale(1, 1), M_PI / 2));
    playerView->setFrame(CGRectMake(0, 0, bounds.size.width, bounds.size.height));
    // The view goes onto the key window, above the whole navigation stack, not into this screen's
    // view. finish removes it from there. Without a key window it is added nowhere, yet play still
    // runs.
    if (auto window = UIApplication::sharedApplication()->keyWindow()) window->addSubview(playerView);
    // Held so that finish can stop the player and find its view.
    mpc_ = player;
    player->play();
    playerView->becomeFirstResponder();
}

// Called from both player notifications and from the empty-address path. With no player, only the
// status bar, pop and window steps run.
void VedioDetailViewController::finish() {
    auto app = UIApplication::sharedApplication();
    app->setStatusBarOrientation(UIInterfaceOrientationPortrait);
    app->setStatusBarHidden(false);
    app->setStatusBarStyle(UIStatusBarStyleBlackOpaque);
    if (mpc_) {
        mpc_->stop();
        if (auto v = mpc_->view()) v->removeFromSuperview();
    }
    if (auto nav = navigationController()) nav->popViewControllerAnimated(false);
    // The status bar is visible again, so the window takes the application frame, which is the
    // screen less the bar.
    if (auto delegate = std::dynamic_pointer_cast<AppDelegate>(app->delegate()))
        if (auto window = delegate->window()) window->setFrame(UIScreen::mainScreen()->applicationFrame());
}
