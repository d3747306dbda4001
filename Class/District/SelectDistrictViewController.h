#pragma once
// The district choice screen: 17 toggles (tags 1-17, the districts' numbers) in a scroll view
// and a save button, laid out by the nib "SelectDistrictViewController". Saving stores the
// choice ("LYSelectedResult", "LYSelectedDistrict") and has the news home load its first page
// again with the new districts.
#include <memory>

#include "Class/Base/NaViewController.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIScrollView.h"

class SelectDistrictViewController : public NaViewController, public UIAlertViewDelegate {
public:
    static constexpr int kDistrictCount = 17;
    // Registers the nib "SelectDistrictViewController" (once).
    static void registerNib();
    // Made from the nib of the same name.
    void init() override;
    void viewDidLoad() override;

    void btnDistrictClicked(const std::shared_ptr<UIButton>& sender);
    void btnConfirmClicked(const std::shared_ptr<UIButton>& sender);
    // With unsaved changes, asks first; otherwise pops the screen.
    void back() override;
    void alertView_clickedButtonAtIndex(const std::shared_ptr<UIAlertView>& alert, long buttonIndex) override;

    std::shared_ptr<UIScrollView> scrollView() const { return scrollView_; }
    void setScrollView(std::shared_ptr<UIScrollView> s) { scrollView_ = std::move(s); }
    const ValueArray& muArrSelectedResult() const { return muArrSelectedResult_; }
    bool isChange() const { return isChange_; }

private:
    std::shared_ptr<UIButton> districtButton(long number) const;
    // Creates the check mark of a district's toggle when needed, places it and shows it exactly
    // while the toggle is selected.
    void placeCheckMark(const std::shared_ptr<UIButton>& button);

    std::shared_ptr<UIScrollView> scrollView_;
    ValueArray muArrSelectedResult_;
    bool isChange_ = false;
};
