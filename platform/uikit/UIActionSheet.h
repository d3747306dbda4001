#pragma once
// Action sheets: a column of buttons that slides up over a dimmed window. Shown sheets are
// recorded (and kept alive while shown) like alerts; a test or script answers the top one by
// button index, or taps one of its rows.
//
// Button indexes: the destructive button first, then the other buttons, then the cancel button.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIViewController.h"

class UIActionSheet;

class UIActionSheetDelegate {
public:
    virtual ~UIActionSheetDelegate() = default;
    virtual void actionSheet_clickedButtonAtIndex(const std::shared_ptr<UIActionSheet>&, long /*buttonIndex*/) {}
    // The system cancelled the sheet (the application left the foreground).
    virtual void actionSheetCancel(const std::shared_ptr<UIActionSheet>&) {}
    virtual void willPresentActionSheet(const std::shared_ptr<UIActionSheet>&) {}
    virtual void didPresentActionSheet(const std::shared_ptr<UIActionSheet>&) {}
    virtual void actionSheet_willDismissWithButtonIndex(const std::shared_ptr<UIActionSheet>&, long) {}
    virtual void actionSheet_didDismissWithButtonIndex(const std::shared_ptr<UIActionSheet>&, long) {}
};

enum UIActionSheetStyle {
    UIActionSheetStyleAutomatic = -1, UIActionSheetStyleDefault = 0, UIActionSheetStyleBlackTranslucent = 2,
    UIActionSheetStyleBlackOpaque = 1,
};

class UIActionSheet : public UIView {
public:
    void initWithTitle(std::optional<std::string> title, std::weak_ptr<UIActionSheetDelegate> delegate,
                       std::optional<std::string> cancelButtonTitle, std::optional<std::string> destructiveButtonTitle,
                       std::vector<std::string> otherButtonTitles = {});
    std::optional<std::string> title() const { return title_; }
    void setTitle(std::optional<std::string> t) { title_ = std::move(t); }
    std::shared_ptr<UIActionSheetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIActionSheetDelegate> d) { delegate_ = std::move(d); }
    UIActionSheetStyle actionSheetStyle() const { return style_; }
    void setActionSheetStyle(UIActionSheetStyle s) { style_ = s; }

    long addButtonWithTitle(const std::string& title);
    std::optional<std::string> buttonTitleAtIndex(long index) const;
    long numberOfButtons() const { return long(buttons_.size()); }
    long cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(long i) { cancelIndex_ = i; }
    long destructiveButtonIndex() const { return destructiveIndex_; }
    void setDestructiveButtonIndex(long i) { destructiveIndex_ = i; }
    long firstOtherButtonIndex() const;   // -1 when there is none
    bool isVisible() const { return visible_; }

    // Covers the window of `view` (or the key window) and slides the buttons up.
    void showInView(const std::shared_ptr<UIView>& view);
    // On a phone: as showInView over the key window.
    void showFromBarButtonItem(const std::shared_ptr<UIBarButtonItem>& item, bool animated);
    // will-dismiss, off the screen, did-dismiss.
    void dismissWithClickedButtonIndex(long index, bool animated);
    // A tap on a button: clicked, then the dismissal.
    void clickButtonAtIndex(long index);
    // The system's cancel: actionSheetCancel, then dismissal with the cancel button's index.
    void cancel();

    void layoutSubviews() override;
    // The row standing for a button (tests), or null.
    std::shared_ptr<UIButton> buttonViewAtIndex(long index) const;

    // --- recorded sheets
    static std::vector<std::shared_ptr<UIActionSheet>> visibleSheets();   // oldest first
    static std::shared_ptr<UIActionSheet> topSheet();
    static const std::vector<std::shared_ptr<UIActionSheet>>& shownSheets();   // every sheet shown, in order
    static void clearRecordedSheets();
    // Answers the top sheet: false when none is shown or the index is out of range.
    static bool answerTopSheet(long buttonIndex);

    static constexpr CGFloat kRowHeight = 44, kRowGap = 8, kPadding = 16;

private:
    void buildRows();
    std::optional<std::string> title_;
    std::weak_ptr<UIActionSheetDelegate> delegate_;
    std::vector<std::string> buttons_;
    long cancelIndex_ = -1, destructiveIndex_ = -1;
    UIActionSheetStyle style_ = UIActionSheetStyleAutomatic;
    bool visible_ = false;
    std::shared_ptr<UIView> dim_, panel_;
    std::shared_ptr<UILabel> titleLabel_;
    std::vector<std::shared_ptr<UIButton>> rows_;
};
