/*
 * Both classes answer the orientation questions alike: landscape-right is the only orientation
 * they accept, and the player subclass also refuses to autorotate. The caller must set the address
 * before the view loads, because viewDidLoad reads it once. The player is created there and kept
 * in mpc_ until finish stops it.
 */
#pragma once
// One video full screen in landscape with the movie player. When playback ends, or the viewer
// leaves full screen, the player goes, the status bar is portrait again and the screen pops.
#include <memory>
#include <optional>
#include <string>

#include "Class/Base/NaViewController.h"
#include "platform/uikit/UIMediaFakes.h"

class MyMPMoviePlayerController : public MPMoviePlayerController {
public:
    // Agrees with preferredInterfaceOrientationForPresentation: landscape-right is the only
    // orientation answered yes.
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override { return o == UIInterfaceOrientationLandscapeRight; }
    bool shouldAutorotate() override { return false; }
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskLandscape; }
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() override { return UIInterfaceOrientationLandscapeRight; }
};

class VedioDetailViewController : public NaViewController {
public:
    ~VedioDetailViewController() override;
    void init() override;
    void viewDidLoad() override;
    // Same answer as the player subclass, so the screen and its player agree on landscape-right.
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override { return o == UIInterfaceOrientationLandscapeRight; }
    unsigned supportedInterfaceOrientations() override { return UIInterfaceOrientationMaskLandscape; }
    UIInterfaceOrientation preferredInterfaceOrientationForPresentation() override { return UIInterfaceOrientationLandscapeRight; }

    const std::optional<std::string>& urlPath() const { return urlPath_; }
    void setUrlPath(std::optional<std::string> url) { urlPath_ = std::move(url); }
    std::shared_ptr<MyMPMoviePlayerController> mpc() const { return mpc_; }
    void setMpc(std::shared_ptr<MyMPMoviePlayerController> p) { mpc_ = std::move(p); }

    void finish();
    // The handler for leaving full screen. It does exactly what finish does.
    void finish2() { finish(); }

private:
    // Unset or empty means nothing to play, and viewDidLoad then leaves at once.
    std::optional<std::string> urlPath_;
    // Stays null when there is no address. finish checks for that before stopping.
    std::shared_ptr<MyMPMoviePlayerController> mpc_;
};
