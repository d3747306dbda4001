/*
 * Declares the payment agent and the listener interface it reports to. LinliPay is a delegate of
 * the pay dialog, the repair-check dialog, the network request and the authorization dialog, so
 * each of those calls back into it. It reports to a LinliPayDelegate that it holds weakly, through
 * payment callbacks or repair callbacks. The order on the open page (current_), the pending order
 * (tempOrder), the running request and the listener are shared by those callbacks.
 */
#pragma once
// The payment agent: whether the network takes payments for this application, orders with
// numbers of its own, the pay page, a local record of orders, their list and repair.
#include <memory>
#include <string>
#include <vector>

#include "Class/Linli/Linli.h"
#include "Class/Linli/LOPayScreens.h"

// Every callback has an empty default body, so a listener overrides only the outcomes it cares
// about.
class LinliPayDelegate {
public:
    virtual ~LinliPayDelegate() = default;
    // Payment callbacks report a new order; the two repair callbacks after them report an order
    // being repaired.
    virtual void payDidSuccessWithOrder(const std::shared_ptr<LOPayOrderInfo>&) {}
    virtual void payDidFailWithError(const std::shared_ptr<LOPayError>&) {}
    virtual void repairOrderDidSuccessWithOrder(const std::shared_ptr<LOPayOrderInfo>&) {}
    virtual void repairOrderDidFailWithError(const std::shared_ptr<LOPayError>&) {}
};

// The same object receives the dialog answers, the request replies and the authorization result,
// so those handlers share the fields below.
class LinliPay : public NSObject,
                 public LinliPayDialogDelegate,
                 public LinliCheckDialogDelegate,
                 public LORequestDelegate,
                 public LODialogDelegate {
public:
    // 0 not checked, 2 asked (or the check failed), 1 refused, 3 allowed; one for the process.
    static int payStatus();
    static void resetPayStatus();   // tests: back to "not checked"
    // The random part of order numbers (below 10000); replaceable for tests.
    static std::function<unsigned()>& randomSource();

    // Stores the service object, the application secret and the localMem flag for the later calls.
    void initPayWithLinli(std::shared_ptr<Linli> linli, std::string secret, bool localMem);
    std::string getOrderNumber();
    std::shared_ptr<LOPayOrderInfo> makePayOrderWithOrderNum(const OptText& orderNum, unsigned amount, const OptText& description,
                                                            const OptText& payment);
    // The listener is passed weakly, so a pending payment does not keep it alive.
    void submitPayOrderWithOrder(std::shared_ptr<LOPayOrderInfo> order, std::vector<std::string> permissions,
                                 std::weak_ptr<LinliPayDelegate> delegate);
    // Same inputs as submitPayOrderWithOrder; the pay page is shown inside a navigation stack
    // instead.
    void submitPayOrderInNavigationWithOrder(std::shared_ptr<LOPayOrderInfo> order, std::vector<std::string> permissions,
                                             std::weak_ptr<LinliPayDelegate> delegate);
    void queryOrderListWithDelegate(std::weak_ptr<LinliPayDelegate> delegate);
    void queryOrderListInNavigationWithDelegate(std::weak_ptr<LinliPayDelegate> delegate);
    void deleteOrderList();
    // Const: builds the check text from the order and the agent's settings without changing state.
    std::string makeOrderCheckCode(const std::shared_ptr<LOPayOrderInfo>& order) const;
    std::string getPayResultEncodeWithOrder(const std::shared_ptr<LOPayOrderInfo>& order, const std::string& password) const;
    ValueDictionary prepareSubmitUrlParams(const std::shared_ptr<LOPayOrderInfo>& order) const;
    ValueDictionary prepareRepairUrlParams(const std::shared_ptr<LOPayOrderInfo>& order) const;
    void authorizationWithPermisson(const std::vector<std::string>& permissions);
    void authorizationWithPermisson(const std::vector<std::string>& permissions, const std::shared_ptr<UIViewController>& parent);
    void checkAppPayStatus();

    // The local record of orders behind the list, its deletion and repair.
    std::shared_ptr<LOPayOrderDao> payDao;
    std::shared_ptr<Linli> linli;
    std::shared_ptr<LORequest> payRequest;
    // Weak, so the agent never owns its listener; the lock fails once the listener is gone.
    std::weak_ptr<LinliPayDelegate> delegate;
    // The order kept between two steps of a flow.
    std::shared_ptr<LOPayOrderInfo> tempOrder;
    // False unless a caller sets it.
    bool isTest = false;
    std::string appSecret;

    // LinliPayDialogDelegate
    void linliDialogPaySuccess(const std::shared_ptr<LOPayOrderInfo>& order) override;
    void linliDialogPayError(const std::shared_ptr<LOPayError>& error) override;
    void linliDialogRepairSuccess(const std::shared_ptr<LOPayOrderInfo>& order) override;
    void linliDialogRepairError(const std::shared_ptr<LOPayError>& error) override;
    // LinliCheckDialogDelegate
    void linliRepairOrder_andPresentController(const std::shared_ptr<LOPayOrderInfo>& order,
                                               const std::shared_ptr<UIViewController>& controller) override;
    // LORequestDelegate
    void request_didLoad(const std::shared_ptr<LORequest>&, const Value& result) override;
    void request_didFailWithLOError(const std::shared_ptr<LORequest>&, const std::shared_ptr<LOError>& error) override;
    // LODialogDelegate
    void authDialog_withOperateType(const std::shared_ptr<UIViewController>& dialog, int type) override;

    // Request paths, one for submitting an order and one for repairing it.
    static constexpr const char* kSubmitPath = "/spay/iphone/test/submitOrder";
    static constexpr const char* kRepairPath = "/spay/iphone/test/fixOrder";

private:
    // The shared body of both public submit calls; inNavigation picks how the page is shown.
    void submit(std::shared_ptr<LOPayOrderInfo> order, std::vector<std::string> permissions, std::weak_ptr<LinliPayDelegate> delegate,
                bool inNavigation);
    // replacing defaults to null; a non-null value names the navigation screen that the page takes
    // the place of.
    void showPayScreen(const std::shared_ptr<LOPayOrderInfo>& order, bool repair, bool inNavigation,
                       const std::shared_ptr<LOBaseNavigationViewController>& replacing = nullptr);
    void storeSubmitted(const std::shared_ptr<LOPayOrderInfo>& order);
    // Whether a page's answer is for the order being paid and carries its digest.
    bool answerMatchesOrder(const std::shared_ptr<LOPayOrderInfo>& answer) const;
    // repair picks which family of listener callbacks gets the outcome, payment or repair.
    void finishAnswer(const std::shared_ptr<LOPayOrderInfo>& answer, bool repair);
    void failWith(const std::shared_ptr<LOPayError>& error, bool repair);
    std::shared_ptr<LOPayOrderInfo> current_;   // the order on the pay or repair page
    // Remembers whether the flow that is waiting for a sign-in was started inside a navigation
    // stack.
    bool signInInNavigation_ = false;
};
