// The payment agent: the order store, order numbers and digests, the pay page's answers against
// the demo portal, the status check and the order list.
#include "LinliFixture.h"

#include "Class/LDDB/LDResultSet.h"
#include "Class/Linli/LinliPay.h"
#include "Class/Linli/LOUtility.h"
#include "platform/foundation/NSPathUtilities.h"

using namespace linlitest;

namespace pay_tests {

// Records the pay delegate's callbacks by name, keeping the last order or error delivered.
class PayHeard : public LinliPayDelegate {
public:
    std::vector<std::string> events;
    std::shared_ptr<LOPayOrderInfo> order;
    std::shared_ptr<LOPayError> error;
    void payDidSuccessWithOrder(const std::shared_ptr<LOPayOrderInfo>& o) override { order = o; events.push_back("paid"); }
    void payDidFailWithError(const std::shared_ptr<LOPayError>& e) override { error = e; events.push_back("payFail"); }
    void repairOrderDidSuccessWithOrder(const std::shared_ptr<LOPayOrderInfo>& o) override { order = o; events.push_back("repaired"); }
    void repairOrderDidFailWithError(const std::shared_ptr<LOPayError>& e) override { error = e; events.push_back("repairFail"); }
};

// Builds an order for a number and user with fixed app id, amount, description, local status and
// check code. The store test compares the stored fields against these values.
std::shared_ptr<LOPayOrderInfo> order(const std::string& number, const std::string& user) {
    auto o = std::make_shared<LOPayOrderInfo>();
    o->orderNum = number;
    o->userID = user;
    o->appID = "580462";
    o->tradingVolume = "10";
    o->description = "会员";
    o->localOrderStatus = "订单失败";
    o->orderCheckCode = "cc";
    return o;
}

class LinliPayStore : public LinliFixture {
protected:
    // The store and digest tests need no portal, so none is started.
    LinliPayStore() { startPortal = false; }
};

TEST_F(LinliPayStore, RowsAreKeptUpdatedAndNeverInjected) {
    auto dao = std::make_shared<LOPayOrderDao>();
    dao->init();
    // init creates the database file in the Documents directory.
    EXPECT_TRUE(std::filesystem::exists(NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true)[0] +
                                        "/LinliPayRecord.db"));
    dao->insertWithPayRecord(order("1580412", "428201"));
    // An answer for the same order number, with every field changed.
    auto answer = order("1580412", "428201");
    answer->payStatusCode = "102";
    answer->serialNum = "B1";
    answer->localOrderStatus = "changed";
    answer->description = "changed";
    // The update writes only the answer's status code and serial number. Local status, description
    // and check code keep the values inserted first.
    EXPECT_TRUE(dao->updateOrderWithRecord(answer));
    auto stored = dao->getOrderWithOrderNum(std::string("1580412"));
    EXPECT_EQ(stored->localOrderStatus, std::optional<std::string>("订单失败"));
    EXPECT_EQ(stored->description, std::optional<std::string>("会员"));
    EXPECT_EQ(stored->orderCheckCode, std::optional<std::string>("cc"));
    EXPECT_EQ(stored->payStatusCode, std::optional<std::string>("102"));
    EXPECT_EQ(stored->serialNum, std::optional<std::string>("B1"));

    // The same number again replaces the row, status code and all.
    auto again = order("1580412", "428201");
    // Only the amount differs from the first insert; the replaced row drops the status code the
    // update had written.
    again->tradingVolume = "20";
    dao->insertWithPayRecord(again);
    auto rows = dao->queryOrderWithUserID(std::string("428201"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->tradingVolume, std::optional<std::string>("20"));
    EXPECT_EQ(rows[0]->payStatusCode, std::nullopt);

    // A page's order number or a user id with quotes matches nothing.
    std::string injected = *LOUtility::parseURLParams("order_number=x%27%20OR%20%271%27%3D%271").get("order_number")->asString();
    EXPECT_EQ(injected, "x' OR '1'='1");
    EXPECT_EQ(dao->getOrderWithOrderNum(injected)->orderNum, std::nullopt);
    EXPECT_TRUE(dao->queryOrderWithUserID(injected).empty());
    EXPECT_TRUE(dao->queryOrderWithUserID(std::string("nobody")).empty());
    EXPECT_EQ(dao->getOrderWithOrderNum(std::string("missing"))->orderNum, std::nullopt);
    // Deletion reports success even when no row matched.
    EXPECT_TRUE(dao->deleteOrderWithUserID(injected));
    EXPECT_EQ(dao->queryOrderWithUserID(std::string("428201")).size(), 1u);
    EXPECT_TRUE(dao->deleteOrderWithUserID(std::string("428201")));
    EXPECT_TRUE(dao->queryOrderWithUserID(std::string("428201")).empty());
}

TEST_F(LinliPayStore, OrderNumbersDigestsAndAnswers) {
    // The agent is built by hand with its own store, the fixture's Linli and an app secret.
    auto pay = std::make_shared<LinliPay>();
    pay->payDao = std::make_shared<LOPayOrderDao>();
    pay->payDao->init();
    pay->linli = linli_;
    pay->appSecret = "PAY-SECRET-1";
    // A number already stored is drawn again.
    std::vector<unsigned> draws = {7, 7, 8};
    auto saved = LinliPay::randomSource();
    // The lambda captures draws by reference, so the saved source is put back before draws goes
    // out of scope.
    LinliPay::randomSource() = [&] { unsigned d = draws.front(); draws.erase(draws.begin()); return d; };
    std::string first = pay->getOrderNumber();
    // 19 characters: "1", four digits from the app id ("5804"), ten further digits, and the draw
    // padded to four digits ("0007").
    EXPECT_EQ(first.size(), 1u + 4 + 10 + 4);
    EXPECT_EQ(first.substr(0, 5), "15804");
    EXPECT_EQ(first.substr(15), "0007");
    pay->payDao->insertWithPayRecord(order(first, "1"));
    std::string second = pay->getOrderNumber();
    EXPECT_EQ(second.substr(15), "0008");
    // Restores the real source so later tests draw randomly.
    LinliPay::randomSource() = saved;

    // An empty order number yields no order.
    EXPECT_EQ(pay->makePayOrderWithOrderNum(std::string(""), 1, std::nullopt, std::nullopt), nullptr);
    auto o = order("1", "428201");
    // The check code is the MD5 hex of user id, app id, order number, amount and description,
    // followed by the app secret. For order "1" this is "428201" + "580462" + "1" + "10" + "会员" +
    // the secret.
    EXPECT_EQ(pay->makeOrderCheckCode(o), LOUtility::md5HexDigest("428201580462110会员PAY-SECRET-1"));
    // The result digest's expected input is the text "(null)" and "true", then user id, app id,
    // order number, amount and the given argument.
    EXPECT_EQ(pay->getPayResultEncodeWithOrder(o, "P"), LOUtility::md5HexDigest("(null)true428201580462110P"));

    // The page's answer: milliseconds become whole seconds.
    auto answer = LOPayPage::orderFromAnswer(LOUtility::parseURLParams(
        "amount=10&order_number=1&orderedTime=1600&payStatusCode=102&bid=B&serverStatus=%E6%88%90&payment=p&payResultEncode=e"));
    EXPECT_EQ(answer->orderTime, std::optional<std::string>("2"));
    EXPECT_EQ(answer->serverOrderStatus, std::optional<std::string>("成"));
    EXPECT_EQ(answer->payEncode, std::optional<std::string>("e"));
}

class LinliPayFlow : public LinliFixture {
public:
    // The pay status is shared static state. It is reset before and after each test, and the agent
    // is dropped first. The tests read 2 as the check still running, 3 as allowed and 1 as
    // refused.
    void SetUp() override {
        LinliFixture::SetUp();
        LinliPay::resetPayStatus();
        heardPay_ = std::make_shared<PayHeard>();
    }
    void TearDown() override {
        pay_.reset();
        LinliPay::resetPayStatus();
        LinliFixture::TearDown();
    }
    // Signs in, makes the agent (waiting for its status check) and opens the pay page for one order.
    std::shared_ptr<UIWebView> openPayPage(const std::string& statusVariant = "") {
        EXPECT_TRUE(signIn());
        // The status variant is set before the agent is made, because making the agent starts the
        // status check.
        if (!statusVariant.empty()) control("fault /spay/appStatus variant " + statusVariant);
        pay_ = linli_->getLinliPayWithSecret("PAY-SECRET-1", true);
        // After the check ends, a clock step lets the sign-in dialog fade, so dialogWebView finds
        // the pay page rather than the closing sign-in.
        EXPECT_TRUE(serveUntil([] { return LinliPay::payStatus() != 2; }));
        Clock::advance(1);
        RunLoop::main().runUntilIdle();
        order_ = pay_->makePayOrderWithOrderNum(pay_->getOrderNumber(), 30, std::string("岚屿会员一月"), std::string("月卡"));
        pay_->submitPayOrderWithOrder(order_, {"status_update"}, heardPay_);
        auto web = dialogWebView();
        // Null when no page with forms appears.
        return waitForPage(web) ? web : nullptr;
    }
    void navigate(const std::shared_ptr<UIWebView>& web, const std::string& url) {
        web->navigateFromPage(NSURLRequest::requestWithURL(NSURL::URLWithString(url)), UIWebViewNavigationTypeOther);
    }
    // Order lists show the orders of the session's user, whose id the sign-in fetches on its own.
    bool sessionUserKnown() {
        return serveUntil([] { return NSUserDefaults::standardUserDefaults()->stringForKey(kLinliSessionUserIdKey).has_value(); });
    }
    std::shared_ptr<PayHeard> heardPay_;
    std::shared_ptr<LinliPay> pay_;
    std::shared_ptr<LOPayOrderInfo> order_;
};

TEST_F(LinliPayFlow, APaidOrderIsStoredWithTheServersAnswer) {
    auto web = openPayPage();
    ASSERT_TRUE(web);
    // 3 after an accepted status check.
    EXPECT_EQ(LinliPay::payStatus(), 3);
    // Recorded as "false" because the agent was made without test mode.
    EXPECT_EQ(order_->isTestOrder, std::optional<std::string>("false"));
    web->submitForm(0);
    ASSERT_TRUE(serveUntil([&] { return !heardPay_->events.empty(); }));
    settleFor(0.05);
    ASSERT_EQ(heardPay_->events, std::vector<std::string>{"paid"});   // once: no load failure after the answer
    const auto& o = heardPay_->order;
    EXPECT_EQ(o->orderNum, order_->orderNum);
    EXPECT_EQ(o->payStatusCode, std::optional<std::string>("102"));
    // The local status keeps the order's value. Status code, server status and time come from the
    // server's answer.
    EXPECT_EQ(o->localOrderStatus, std::optional<std::string>("订单失败"));
    EXPECT_EQ(o->serverOrderStatus, std::optional<std::string>("支付成功"));
    EXPECT_EQ(o->orderTime, order_->orderTime);
    // The reported check code must match a fresh digest of the order.
    EXPECT_EQ(o->orderCheckCode, std::optional<std::string>(pay_->makeOrderCheckCode(order_)));
}

// Each case opens a fresh pay page. The page's refusing form gives 401. An answer not from this
// order gives 403: one redirected from another host, naming another order number, or with a wrong
// digest. An error answer without a code brings no callback at all.
TEST_F(LinliPayFlow, AnswersThatAreNotTheOrdersOwnFail) {
    struct Case {
        std::string name;
        std::function<void(LinliPayFlow&, const std::shared_ptr<UIWebView>&)> act;
        std::string event, code;
    };
    const Case cases[] = {
        {"refused payment", [](auto&, const auto& web) { web->submitForm(1); }, "payFail", "401"},
        {"redirect from another host", [](auto& t, const auto& web) { t.navigate(web, LinliHosts::pay() + "/redirect?order_number=" + *t.order_->orderNum); }, "payFail", "403"},
        {"another order", [](auto& t, const auto& web) { t.navigate(web, "llpay://success?order_number=1580400000000&payResultEncode=x"); }, "payFail", "403"},
        {"bad encode", [](auto& t, const auto& web) { t.navigate(web, "llpay://success?order_number=" + *t.order_->orderNum + "&payResultEncode=bad"); }, "payFail", "403"},
        {"error without code", [](auto& t, const auto& web) { t.navigate(web, "llpay://error?description=x"); }, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        heardPay_->events.clear();
        auto web = openPayPage();
        ASSERT_TRUE(web);
        c.act(*this, web);
        if (c.event.empty())
            settleFor(0.3);   // nothing may be heard
        else
            serveUntil([&] { return !heardPay_->events.empty(); });
        if (c.event.empty()) {
            EXPECT_TRUE(heardPay_->events.empty());
        } else {
            ASSERT_EQ(heardPay_->events, std::vector<std::string>{c.event});
            EXPECT_EQ(heardPay_->error->errorCode, std::optional<std::string>(c.code));
        }
        // Nothing of a refused answer reaches the store.
        EXPECT_EQ(pay_->payDao->getOrderWithOrderNum(order_->orderNum)->payStatusCode, std::nullopt);
        // Logging out makes the next case's signIn open a dialog again.
        linli_->logout({});
    }
}

TEST_F(LinliPayFlow, ARefusedStatusBlocksPaymentsOutsideTestMode) {
    // With the portal's "refused" status the agent opens no page, records status 1 and shows an
    // alert.
    ASSERT_EQ(openPayPage("refused"), nullptr);
    EXPECT_EQ(LinliPay::payStatus(), 1);
    EXPECT_EQ(alertTexts().back(), "错误提示 / 支付状态错误");
    // In test mode the same order opens a page despite the refused status. It is marked as a test
    // order both in memory and in the store.
    pay_->isTest = true;
    pay_->submitPayOrderWithOrder(order_, {}, heardPay_);
    EXPECT_TRUE(waitForPage(dialogWebView()));
    EXPECT_EQ(order_->isTestOrder, std::optional<std::string>("true"));
    EXPECT_EQ(pay_->payDao->getOrderWithOrderNum(order_->orderNum)->isTestOrder, std::optional<std::string>("true"));
}

TEST_F(LinliPayFlow, TheOrderListAndItsRepair) {
    auto web = openPayPage();
    ASSERT_TRUE(web);
    // A second order, inserted as already paid.
    auto paid = pay_->makePayOrderWithOrderNum(std::string("1580499999999"), 5, std::string("单次"), std::nullopt);
    paid->payStatusCode = "102";
    pay_->payDao->insertWithPayRecord(paid);
    // The store test shows the update writing the status code, so the update is applied after the
    // insert.
    pay_->payDao->updateOrderWithRecord(paid);
    Clock::advance(1);
    RunLoop::main().runUntilIdle();
    // The list shows the session user's orders, and that id is fetched after sign-in.
    ASSERT_TRUE(sessionUserKnown());

    pay_->queryOrderListWithDelegate(heardPay_);
    // The table is looked for in the top window subview: its last child first, otherwise any table
    // among its children.
    auto list = std::dynamic_pointer_cast<UITableView>(window_->subviews().back()->subviews().back());
    if (!list)
        for (const auto& v : window_->subviews().back()->subviews())
            if (auto t = std::dynamic_pointer_cast<UITableView>(v)) list = t;
    ASSERT_TRUE(list);
    auto source = list->dataSource();
    ASSERT_EQ(source->tableView_numberOfRowsInSection(list, 0), 2);
    auto delegate = list->delegate();
    std::map<std::string, std::pair<CGFloat, bool>> rows;   // order number -> height, repair shown
    for (int i = 0; i < 2; ++i) {
        auto cell = std::dynamic_pointer_cast<LOCheckOrderCell>(source->tableView_cellForRowAtIndexPath(list, NSIndexPath{0, i}));
        ASSERT_TRUE(cell);
        rows[cell->orderNum->text().value_or("")] = {*delegate->tableView_heightForRowAtIndexPath(list, NSIndexPath{0, i}),
                                                     !cell->repair->isHidden()};
    }
    // The unpaid order's row is 252 tall and offers repair; the paid order's row is 194 tall and
    // does not.
    EXPECT_EQ(rows[*order_->orderNum], std::make_pair(CGFloat(252), true));
    EXPECT_EQ(rows["1580499999999"], std::make_pair(CGFloat(194), false));
    // A row past the end yields no cell.
    EXPECT_EQ(source->tableView_cellForRowAtIndexPath(list, NSIndexPath{0, 5}), nullptr);

    // A stored order whose description changed cannot be repaired.
    auto tampered = pay_->payDao->getOrderWithOrderNum(order_->orderNum);
    // Changing the stored description is enough for repair to refuse the order with a
    // storage-error alert.
    tampered->description = "改过";
    pay_->linliRepairOrder_andPresentController(tampered, nullptr);
    EXPECT_EQ(alertTexts().back(), "错误提示 / 很抱歉，订单存储错误，无法完成修复");
}

TEST_F(LinliPayFlow, SubmittingWithoutASessionSignsInFirst) {
    // No signIn here, so submitting starts without a session.
    pay_ = linli_->getLinliPayWithSecret("PAY-SECRET-1", true);
    ASSERT_TRUE(serveUntil([] { return LinliPay::payStatus() != 2; }));
    order_ = pay_->makePayOrderWithOrderNum(std::string("1580400000001"), 8, std::string("单篇"), std::nullopt);
    EXPECT_EQ(order_->userID, std::nullopt);
    pay_->submitPayOrderWithOrder(order_, {"status_update"}, heardPay_);
    // The order is held as tempOrder while the sign-in page is shown. The test treats its clearing
    // as the sign-in handing the order on.
    EXPECT_EQ(pay_->tempOrder, order_);
    auto signInPage = dialogWebView();
    ASSERT_TRUE(waitForPage(signInPage));
    signInPage->submitForm(0, {{"account", "linli@lanyu.example"}, {"password", "lanyu123"}});
    ASSERT_TRUE(serveUntil([&] { return pay_->tempOrder == nullptr; }));
    // The sign-in's own delegate heard nothing; the order went to the pay page with its user and test flag.
    EXPECT_TRUE(heard_->events.empty());
    auto stored = pay_->payDao->getOrderWithOrderNum(order_->orderNum);
    // The stored order gained the signed-in user's id and a test flag of "false".
    EXPECT_EQ(stored->userID, std::optional<std::string>("428201"));
    EXPECT_EQ(stored->isTestOrder, std::optional<std::string>("false"));
    // Lets the sign-in dialog fade so the pay page is the one found.
    Clock::advance(1);
    RunLoop::main().runUntilIdle();
    auto payPage = dialogWebView();
    // The pay page is recognised by its title.
    ASSERT_TRUE(serveUntil([&] { return payPage && !payPage->isLoading() && payPage->pageTitle() == "邻里豆支付"; }));
    payPage->submitForm(0);
    ASSERT_TRUE(serveUntil([&] { return !heardPay_->events.empty(); }));
    EXPECT_EQ(heardPay_->events, std::vector<std::string>{"paid"});
}

TEST_F(LinliPayFlow, TheFullScreenFormsPayAndRepair) {
    ASSERT_TRUE(signIn());
    pay_ = linli_->getLinliPayWithSecret("PAY-SECRET-1", true);
    ASSERT_TRUE(serveUntil([] { return LinliPay::payStatus() != 2; }));
    Clock::advance(1);
    RunLoop::main().runUntilIdle();
    order_ = pay_->makePayOrderWithOrderNum(pay_->getOrderNumber(), 30, std::string("岚屿会员一月"), std::nullopt);
    pay_->submitPayOrderInNavigationWithOrder(order_, {}, heardPay_);
    auto web = dialogWebView();
    ASSERT_TRUE(waitForPage(web));
    // The full-screen page is 320 wide, under a 44-point bar.
    EXPECT_EQ(web->frame(), CGRectMake(0, 44, 320, UIScreen::mainScreen()->applicationFrame().size.height - 44));
    web->submitForm(1);   // 失败: the order stays unpaid
    ASSERT_TRUE(serveUntil([&] { return !heardPay_->events.empty(); }));
    EXPECT_EQ(heardPay_->events, std::vector<std::string>{"payFail"});
    Clock::advance(1);
    RunLoop::main().runUntilIdle();
    // The failed order must be listed under the session user.
    ASSERT_TRUE(sessionUserKnown());

    pay_->queryOrderListInNavigationWithDelegate(heardPay_);
    std::shared_ptr<LOCheckNavigationViewController> list;
    // The list controller is found through the responder chain of each window subview; the last
    // match wins.
    for (const auto& v : window_->subviews())
        if (auto c = std::dynamic_pointer_cast<LOCheckNavigationViewController>(v->nextResponder())) list = c;
    ASSERT_TRUE(list);
    // Only the failed order is in the list.
    ASSERT_EQ(list->result.size(), 1u);
    auto cell = std::dynamic_pointer_cast<LOCheckOrderCell>(list->tableView_cellForRowAtIndexPath(list->orderView, NSIndexPath{0, 0}));
    ASSERT_TRUE(cell);
    // An unpaid order offers repair.
    EXPECT_FALSE(cell->repair->isHidden());
    list->repairOrder(cell);   // the list hands over to the repair page and closes
    heardPay_->events.clear();
    // Two seconds let the list close and the repair page come up.
    Clock::advance(2);
    RunLoop::main().runUntilIdle();
    auto repairPage = dialogWebView();
    ASSERT_TRUE(serveUntil([&] { return repairPage && !repairPage->isLoading() && repairPage->pageTitle() == "订单修复"; }));
    EXPECT_TRUE(list->isClosed());
    repairPage->submitForm(0);
    ASSERT_TRUE(serveUntil([&] { return !heardPay_->events.empty(); }));
    EXPECT_EQ(heardPay_->events, std::vector<std::string>{"repaired"});
    // The repaired order comes back carrying status code 102.
    EXPECT_EQ(heardPay_->order->payStatusCode, std::optional<std::string>("102"));
}

}  // namespace pay_tests
