/*
 * Declares the pay page and the order list, each shared between a dialog and a full-screen
 * navigation controller through a mixin base. LOPayPage and LOCheckList hold the state and the
 * handling. Each controller supplies only closePage/pageClosed, or controller and, in the dialog,
 * afterRepair. Outcomes leave through two delegate interfaces held weakly. Their methods default
 * to doing nothing, so an implementer overrides only what it needs.
 */
#pragma once
// The payment part's screens: the pay (or repair) web page and the list of stored orders, each
// as a floating dialog or as a full-screen page under a bar, and the order row.
#include <memory>
#include <string>
#include <vector>

#include "Class/Linli/LODialogs.h"
#include "Class/Linli/LOPayStore.h"
#include "platform/uikit/UITableView.h"

class LinliPayDialogDelegate {
public:
    virtual ~LinliPayDialogDelegate() = default;
    // Both success callbacks carry the order read from the page's answer; a repaired order has
    // payStatusCode "102".
    virtual void linliDialogPaySuccess(const std::shared_ptr<LOPayOrderInfo>&) {}
    // Errors carry the page's own code and description, "403" for an answer that fails the trust
    // check, or the load error's code on a failed load.
    virtual void linliDialogPayError(const std::shared_ptr<LOPayError>&) {}
    virtual void linliDialogRepairSuccess(const std::shared_ptr<LOPayOrderInfo>&) {}
    virtual void linliDialogRepairError(const std::shared_ptr<LOPayError>&) {}
};

class LinliCheckDialogDelegate {
public:
    virtual ~LinliCheckDialogDelegate() = default;
    // Given the order whose repair was tapped, and the list's controller.
    virtual void linliRepairOrder_andPresentController(const std::shared_ptr<LOPayOrderInfo>&, const std::shared_ptr<UIViewController>&) {}
};

// What both pay screens share: the page, its parameters and the reading of its answers.
class LOPayPage {
public:
    virtual ~LOPayPage() = default;
    // Set by build; loadPage and the callbacks assume it is present.
    std::shared_ptr<UIWebView> webView;
    std::string url;
    // Folded into the address at load time. Its "order_number" is also what an incoming answer
    // must match.
    ValueDictionary params;
    // Held weakly, so the page does not keep its delegate alive. Each callback locks it and skips
    // the call once it is gone.
    std::weak_ptr<LinliPayDialogDelegate> delegate;
    std::shared_ptr<UIActivityIndicatorView> indicatorView;

    // An answer is taken only from the pay or repair page on the secure graph host, and only
    // for the order the page was opened with.
    static std::shared_ptr<LOPayOrderInfo> orderFromAnswer(const ValueDictionary& answer);

protected:
    void build(const std::shared_ptr<UIView>& parent, CGRect frame, const std::shared_ptr<UIWebViewDelegate>& self);
    void loadPage();
    bool shouldStartLoad(const std::shared_ptr<NSURLRequest>& request, UIWebViewNavigationType type);
    void didFailLoad(const std::shared_ptr<NSError>& error, bool closes);
    bool answerIsTrusted(const ValueDictionary& answer) const;
    // Supplied by each controller. pageClosed lets shouldStartLoad and didFailLoad ignore
    // callbacks that arrive after closePage.
    virtual void closePage() = 0;
    virtual bool pageClosed() const = 0;
};

class LOPayDialogViewController : public LOBaseDialogViewController, public LOPayPage, public UIWebViewDelegate {
public:
    void initWithNibName(std::optional<std::string> nibName, std::shared_ptr<NSObject> bundle) override;
    void show() override;
    bool webView_shouldStartLoadWithRequest(const std::shared_ptr<UIWebView>&, const std::shared_ptr<NSURLRequest>& r,
                                            UIWebViewNavigationType t) override { return shouldStartLoad(r, t); }
    void webViewDidFinishLoad(const std::shared_ptr<UIWebView>&) override;
    void webView_didFailLoadWithError(const std::shared_ptr<UIWebView>&, const std::shared_ptr<NSError>& e) override { didFailLoad(e, true); }

protected:
    void closePage() override { close(); }
    bool pageClosed() const override { return closed_; }
};

class LOPayNavigationViewController : public LOBaseNavigationViewController, public LOPayPage, public UIWebViewDelegate {
public:
    void init() override;
    void show() override;
    // When another page hands over, this one loads its page again.
    void otherChangeOption(const std::shared_ptr<LOBaseNavigationViewController>&) override { loadPage(); }
    // The full-screen pay page allows only portrait, while the dialog adapts its page to landscape
    // in webViewDidFinishLoad.
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override { return o == UIInterfaceOrientationPortrait; }
    bool webView_shouldStartLoadWithRequest(const std::shared_ptr<UIWebView>&, const std::shared_ptr<NSURLRequest>& r,
                                            UIWebViewNavigationType t) override { return shouldStartLoad(r, t); }
    void webViewDidFinishLoad(const std::shared_ptr<UIWebView>&) override;
    void webView_didFailLoadWithError(const std::shared_ptr<UIWebView>&, const std::shared_ptr<NSError>& e) override { didFailLoad(e, false); }

protected:
    void closePage() override { close(); }
    bool pageClosed() const override { return closed_; }
};

class LOCheckOrderCell : public UITableViewCell {
public:
    static void registerNib();   // the interface file "LOCheckOrderCell"
    std::shared_ptr<UILabel> orderNum, orderTime, orderStatus, tradingVolume, serialNum, description;
    std::shared_ptr<UIButton> repair;
    void repairOrder();
};

// What both order lists share.
class LOCheckList : public UITableViewDataSource, public UITableViewDelegate {
public:
    std::shared_ptr<UITableView> orderView;
    // Table rows by index; a cell's tag indexes into this vector.
    std::vector<std::shared_ptr<LOPayOrderInfo>> result;
    std::weak_ptr<LinliCheckDialogDelegate> delegate;
    virtual void repairOrder(const std::shared_ptr<LOCheckOrderCell>& cell);

    long tableView_numberOfRowsInSection(const std::shared_ptr<UITableView>&, long) override { return long(result.size()); }
    std::shared_ptr<UITableViewCell> tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv, const NSIndexPath& ip) override;
    std::optional<CGFloat> tableView_heightForRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath& ip) override;

protected:
    void build(const std::shared_ptr<UIView>& parent, CGRect frame, const std::shared_ptr<LOCheckList>& self);
    // Owner passed both to the cell nib and to the repair delegate.
    virtual std::shared_ptr<UIViewController> controller() = 0;
    // Runs after each repair request and does nothing unless overridden; the dialog overrides it
    // to close itself.
    virtual void afterRepair() {}
};

class LOCheckDialogViewController : public LOBaseDialogViewController, public LOCheckList {
public:
    void initWithNibName(std::optional<std::string> nibName, std::shared_ptr<NSObject> bundle) override;
    void show() override;

protected:
    std::shared_ptr<UIViewController> controller() override { return self<UIViewController>(); }
    void afterRepair() override { close(); }
};

class LOCheckNavigationViewController : public LOBaseNavigationViewController, public LOCheckList {
public:
    void initWithResult(std::vector<std::shared_ptr<LOPayOrderInfo>> orders);
    void selfChangeOption(const std::shared_ptr<LOBaseNavigationViewController>& other) override;

protected:
    // Keeps the default afterRepair, so this list stays open after a repair.
    std::shared_ptr<UIViewController> controller() override { return self<UIViewController>(); }
};
