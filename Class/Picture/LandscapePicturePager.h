#pragma once
// The landscape pager of the picture-news screens: every picture of the list on one page each,
// as wide as the window is tall, in a black container turned a quarter round, with previous and next
// buttons and a bottom bar showing the picture's date and title. A clear button over the pager
// opens the picture on its own. The picture views come from the rows' shared cache, and only the
// pages next to the one shown keep theirs. The screen that owns the pager is its scroll delegate
// and the target of its buttons.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Class/Main/MyNavigationViewController.h"
#include "Class/Picture/MyPictureCell.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScrollView.h"

class MainViewController;

// The root tab screen: the first screen of the application's navigation stack.
std::shared_ptr<MainViewController> rootTabScreen();
// Hides the root tab screen's right title-bar button, as the picture-news screens do when they
// cover it.
void hideRootTabRightButton();
// A navigation stack of one screen with a black bar on black: how the picture-news screens show a
// picture on its own.
std::shared_ptr<MyNavigationViewController> blackNavigationStack(const std::shared_ptr<UIViewController>& screen);

// The extent a screen turned to landscape covers, long side first: the key window's, turned (this
// platform's window leaves the status bar out); the main screen's when there is no window.
CGSize landscapeExtent();

class LandscapePicturePager {
public:
    // Builds the hidden container into `host`: the pager with `scrollDelegate`, the clear button
    // calling `openPicture`, previous and next buttons (50 wide, `arrowHeight` tall) calling
    // `arrow`, and the bottom bar.
    void build(const std::shared_ptr<UIView>& host, std::weak_ptr<UIScrollViewDelegate> scrollDelegate,
               std::function<void()> openPicture, std::function<void(const std::shared_ptr<UIButton>&)> arrow,
               CGFloat arrowHeight);

    // Shows the picture at `currentPageNum`: far pages lose their views, the picture's view is
    // placed on its page and loaded, and the bar shows its date ("MM.dd") and title.
    void withCacheAction(bool logRemaining = false);
    // Previous or next (by the button's tag): both buttons show, the one that reaches an end
    // hides, and `currentPageNum` moves unless it is already at that end. Answers whether it moved.
    bool step(const std::shared_ptr<UIButton>& sender);
    // Moves the pager to `currentPageNum` in a named animation.
    void scrollToCurrentPage(const std::string& animation, double duration);
    // The buttons for `currentPageNum`: previous hidden on the first page, next on the last.
    void updateButtons();
    // Puts the container over the key window in landscape, on `currentPageNum`.
    void showOverKeyWindow();

    std::shared_ptr<MyPicture> currentPicture() const;
    CGFloat pageWidth() const;

    // The flat list: every picture of every item, in order.
    std::vector<std::shared_ptr<MyPicture>> pictures;
    int currentPageNum = 0;
    std::shared_ptr<UIView> landscapeView;
    std::shared_ptr<UIScrollView> lsv;
    std::shared_ptr<UIButton> lb, rb;
    std::shared_ptr<UILabel> dateLabel, textLabel;

private:
    CGFloat length_ = 0;
};
