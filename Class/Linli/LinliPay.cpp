/*
 * Runs in-app payment on top of a Linli client: a process-wide check of the app's pay status,
 * building and signing orders, the web pay and repair screens, and a local order store when one is
 * asked for. Linli::getLinliPayWithSecret makes each LinliPay, and the status check runs through a
 * signed POST only while the shared status is still 0. submit shows the pay screen at once when
 * the session is valid; otherwise it keeps the order in tempOrder, runs the sign-in, and resumes
 * from the dialog callback once the session key exchange has answered. A pay answer reaches the
 * LinliPayDelegate only after its MD5 code, made with the app secret, matches current_ or the
 * stored copy. The store (payDao) exists only when localMem was true, and listing, repair and
 * deletion log and return without it.
 */
#include "Class/Linli/LinliPay.h"

#include <random>

#include "Class/Linli/LOUtility.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIAlertView.h"

namespace {

// Pay status shared by every LinliPay: 0 means unchecked, 2 a check in flight, 1 that the server's
// first status code was 201 to 205, and 3 any other answer. Only status 1 blocks non-test submits.
int gPayStatus = 0;

// Absent fields enter the MD5 codes as the text "(null)", so an absent value and an empty one hash
// differently.
std::string orNull(const OptText& t) { return t ? *t : std::string("(null)"); }

// Formats the current time with an NSDateFormatter pattern; "HHmmss" gives six digits such as
// 142530.
std::string localTime(const char* pattern) {
    NSDateFormatter f;
    f.setDateFormat(pattern);
    return f.stringFromDate(Clock::now());
}

void alert(const std::string& title, const std::string& message, const std::string& button) {
    auto a = std::make_shared<UIAlertView>();
    a->initWithTitle(title, message, {}, button);
    a->show();
}

// True only for a value that is there and non-empty; the parameter builders skip every other
// field.
bool present(const OptText& t) { return t && !t->empty(); }

}  // namespace

int LinliPay::payStatus() { return gPayStatus; }
// Returning to 0 makes the next initPayWithLinli run the status check again.
void LinliPay::resetPayStatus() { gPayStatus = 0; }

// Returned by reference, so assigning a new function replaces the draw for all later order
// numbers; the default draws 0 to 9999 from one engine seeded once from random_device.
std::function<unsigned()>& LinliPay::randomSource() {
    static std::function<unsigned()> source = [] {
        static std::mt19937 engine{std::random_device{}()};
        return unsigned(engine() % 10000);
    };
    return source;
}

// Without localMem no order is kept, and list, repair and delete only log.
void LinliPay::initPayWithLinli(std::shared_ptr<Linli> l, std::string secret, bool localMem) {
    if (localMem) {
        payDao = std::make_shared<LOPayOrderDao>();
        payDao->init();
    }
    linli = std::move(l);
    appSecret = std::move(secret);
    isTest = false;
    // Only the first instance to find status 0 starts a check; later instances share its result.
    if (gPayStatus == 0) {
        gPayStatus = 2;
        checkAppPayStatus();
    }
}

// Binds the new LinliPay to this client, whose appId and accessToken it reads for every order and
// request.
std::shared_ptr<LinliPay> Linli::getLinliPayWithSecret(const std::string& secret, bool localMem) {
    auto pay = std::make_shared<LinliPay>();
    pay->initPayWithLinli(self<Linli>(), secret, localMem);
    return pay;
}

// Signs appId, then the HHmmss time, then the secret: appId "12" at time "142530" hashes
// "12142530" followed by the secret.
void LinliPay::checkAppPayStatus() {
    std::string time = localTime("HHmmss");
    std::string appId = linli->appId.value_or("");
    ValueDictionary params{{"app_id", Value(appId)},
                           {"time", Value(time)},
                           {"app_encode", Value(LOUtility::md5HexDigest(appId + time + appSecret))}};
    // payRequest keeps the request alive until its answer clears it.
    payRequest = linli->openUrl(LinliHosts::graphSecure() + "/spay/appStatus", std::move(params), "POST",
                                std::weak_ptr<LORequestDelegate>(self<LinliPay>()));
}

void LinliPay::request_didLoad(const std::shared_ptr<LORequest>&, const Value& result) {
    const Value& codes = result["payStatusCodes"];
    // A missing or empty payStatusCodes list counts as 200, which lands in status 3.
    int first = codes.isArray() && codes.count() ? codes[0].intValue() : 200;
    gPayStatus = first >= 201 && first <= 205 ? 1 : 3;
    payRequest.reset();
}

// Shows the error text in an alert; gPayStatus keeps the value 2 it was given at the start of the
// check.
void LinliPay::request_didFailWithLOError(const std::shared_ptr<LORequest>&, const std::shared_ptr<LOError>& error) {
    alert("错误提示", error ? error->localizedDescription() : std::string(), "确定");
    payRequest.reset();
}

// A number already in the store is drawn again, so no older order is overwritten.
std::string LinliPay::getOrderNumber() {
    std::string appId = linli ? linli->appId.value_or("") : std::string();
    for (int attempt = 0;; ++attempt) {
        // Builds "1", up to four leading appId characters, MMddHHmmss and a zero-padded draw:
        // appId "123456" with time digits 0315142530 and draw 7 gives "1123403151425300007", and a
        // two-character appId gives 17 characters.
        std::string number = "1" + appId.substr(0, 4) + localTime("MMddHHmmss") + stringWithFormat("%04d", int(randomSource()() % 10000));
        // Without a store the first number is returned unchecked; the draw that reaches attempt
        // 10000 returns its number with no further check.
        if (!payDao || !payDao->hasOrderWithOrderNum(number) || attempt >= 10000) return number;
    }
}

std::shared_ptr<LOPayOrderInfo> LinliPay::makePayOrderWithOrderNum(const OptText& orderNum, unsigned amount, const OptText& description,
                                                                  const OptText& payment) {
    // An absent or empty order number logs and yields nullptr.
    if (!present(orderNum)) {
        NSLog("makePayOrder------orderNum is nil or empty!!!");
        return nullptr;
    }
    auto o = std::make_shared<LOPayOrderInfo>();
    // appID and userID come from the client's current session; when the order waits for sign-in,
    // the sign-in callback sets userID again from the new token.
    o->appID = linli->appId;
    o->tradingVolume = stringWithFormat("%d", int(amount));
    o->orderNum = orderNum;
    // The time is kept as whole seconds of Clock::now(), so 123.7 becomes "123".
    o->orderTime = stringWithFormat("%0.0f", std::floor(Clock::now()));
    o->userID = LOUtility::userIdFromToken(linli->accessToken);
    o->description = description;
    o->payment = payment;
    // The starting local status, "order failed", stays until a verified answer updates the stored
    // record.
    o->localOrderStatus = "订单失败";
    return o;
}

// Stored with the order and recomputed by repair, so a record whose user, app, number, amount or
// description has changed no longer matches.
std::string LinliPay::makeOrderCheckCode(const std::shared_ptr<LOPayOrderInfo>& o) const {
    return LOUtility::md5HexDigest(orNull(o->userID) + orNull(o->appID) + orNull(o->orderNum) + orNull(o->tradingVolume) +
                                   orNull(o->description) + appSecret);
}

// The code a pay answer must carry: test flag, the literal "true", user, app, number and amount,
// then password. answerMatchesOrder passes the app secret as the password.
std::string LinliPay::getPayResultEncodeWithOrder(const std::shared_ptr<LOPayOrderInfo>& o, const std::string& password) const {
    return LOUtility::md5HexDigest(orNull(o->isTestOrder) + "true" + orNull(o->userID) + orNull(o->appID) + orNull(o->orderNum) +
                                   orNull(o->tradingVolume) + password);
}

// app_encode signs appId, order number and order time with the secret; amount, time, number,
// description and payment are sent only when present.
ValueDictionary LinliPay::prepareSubmitUrlParams(const std::shared_ptr<LOPayOrderInfo>& o) const {
    std::string appId = linli->appId.value_or("");
    ValueDictionary p{{"app_id", Value(appId)},
                      {"app_encode", Value(LOUtility::md5HexDigest(appId + orNull(o->orderNum) + orNull(o->orderTime) + appSecret))},
                      {"access_token", Value(linli->accessToken.value_or(""))}};
    for (const auto& [name, value] : {std::pair<const char*, OptText>{"amount", o->tradingVolume}, {"submitTime", o->orderTime},
                                      {"order_number", o->orderNum}, {"descr", o->description}, {"payment", o->payment}})
        if (present(value)) p.set(name, *value);
    return p;
}

// fix_encode covers user, app, number, amount and time with the secret; amount, order_number and
// fix_time go along only when present.
ValueDictionary LinliPay::prepareRepairUrlParams(const std::shared_ptr<LOPayOrderInfo>& o) const {
    ValueDictionary p{{"app_id", Value(linli->appId.value_or(""))},
                      {"access_token", Value(linli->accessToken.value_or(""))},
                      {"fix_encode", Value(LOUtility::md5HexDigest(orNull(o->userID) + orNull(o->appID) + orNull(o->orderNum) +
                                                                   orNull(o->tradingVolume) + orNull(o->orderTime) + appSecret))}};
    for (const auto& [name, value] :
         {std::pair<const char*, OptText>{"amount", o->tradingVolume}, {"order_number", o->orderNum}, {"fix_time", o->orderTime}})
        if (present(value)) p.set(name, *value);
    return p;
}

void LinliPay::submitPayOrderWithOrder(std::shared_ptr<LOPayOrderInfo> order, std::vector<std::string> permissions,
                                       std::weak_ptr<LinliPayDelegate> d) {
    if (!order) return NSLog("submitPayOrder------order is nil!!!");
    submit(std::move(order), std::move(permissions), std::move(d), false);
}

void LinliPay::submitPayOrderInNavigationWithOrder(std::shared_ptr<LOPayOrderInfo> order, std::vector<std::string> permissions,
                                                   std::weak_ptr<LinliPayDelegate> d) {
    if (!order) return NSLog("submitPayOrderInNavigation------order is nil!!!");
    submit(std::move(order), std::move(permissions), std::move(d), true);
}

// The delegate is replaced on every submit, so answers reach only the latest caller.
void LinliPay::submit(std::shared_ptr<LOPayOrderInfo> order, std::vector<std::string> permissions, std::weak_ptr<LinliPayDelegate> d,
                      bool inNavigation) {
    delegate = std::move(d);
    // While status is 1, every non-test order is refused with an alert.
    if (gPayStatus == 1 && !isTest) return alert("错误提示", "支付状态错误", "ok");
    order->isTestOrder = isTest ? "true" : "false";
    // With a valid session the pay screen opens and the order is stored, with its check code,
    // right away.
    if (linli->isSessionValid()) {
        showPayScreen(order, false, inNavigation);
        storeSubmitted(order);
        return;
    }
    // Otherwise the order waits in tempOrder. signInInNavigation_ must be set before the
    // two-argument sign-in, which reads it, while the one-argument form sets it to false itself.
    tempOrder = order;
    signInInNavigation_ = inNavigation;
    if (inNavigation) authorizationWithPermisson(permissions, nullptr);
    else authorizationWithPermisson(permissions);
}

// The check code is computed just before insertion, so it covers the fields as submitted.
void LinliPay::storeSubmitted(const std::shared_ptr<LOPayOrderInfo>& order) {
    if (!payDao) return;
    order->orderCheckCode = makeOrderCheckCode(order);
    payDao->insertWithPayRecord(order);
}

void LinliPay::showPayScreen(const std::shared_ptr<LOPayOrderInfo>& order, bool repair, bool inNavigation,
                             const std::shared_ptr<LOBaseNavigationViewController>& replacing) {
    // current_ is the order that later pay answers are matched against.
    current_ = order;
    std::string url = LinliHosts::graphSecure() + (repair ? kRepairPath : kSubmitPath);
    ValueDictionary params = repair ? prepareRepairUrlParams(order) : prepareSubmitUrlParams(order);
    auto me = std::weak_ptr<LinliPayDialogDelegate>(self<LinliPay>());
    if (!inNavigation) {
        auto dialog = std::make_shared<LOPayDialogViewController>();
        dialog->init();
        dialog->params = std::move(params);
        dialog->delegate = me;
        dialog->url = url;
        dialog->show();
        return;
    }
    auto page = std::make_shared<LOPayNavigationViewController>();
    page->init();
    page->params = std::move(params);
    page->delegate = me;
    page->url = url;
    // A repair started from the list page replaces that page instead of opening a new one.
    if (replacing) replacing->change(page);
    else page->show();
}

void LinliPay::authorizationWithPermisson(const std::vector<std::string>& permissions) {
    signInInNavigation_ = false;
    authorizationWithPermisson(permissions, std::shared_ptr<UIViewController>());
}

void LinliPay::authorizationWithPermisson(const std::vector<std::string>& permissions, const std::shared_ptr<UIViewController>&) {
    // Cookies are cleared before the session test, so they are cleared even when no sign-in
    // follows.
    Linli::deleteLinliCookies();
    if (linli->isSessionValid()) return;
    ValueDictionary params{{"client_id", Value(LinliHosts::appKey())},
                           {"redirect_uri", Value(LinliHosts::callbackURL())},
                           {"response_type", Value("token")},
                           {"display", Value("touch")}};
    if (!permissions.empty()) {
        std::string scope;
        // Permissions are joined with commas, so {"a","b"} gives scope "a,b"; with no permissions
        // no scope is sent.
        for (const auto& p : permissions) scope += (scope.empty() ? "" : ",") + p;
        params.set("scope", scope);
    }
    auto me = std::weak_ptr<LODialogDelegate>(self<LinliPay>());
    if (signInInNavigation_) {
        auto page = std::make_shared<LOWebNavigationViewController>();
        page->init();
        page->params = std::move(params);
        page->delegate = me;
        page->serverURL = LinliHosts::authorizeURL();
        page->show();
    } else {
        auto dialog = std::make_shared<LOWebDialogViewController>();
        dialog->init();
        dialog->params = std::move(params);
        dialog->delegate = me;
        dialog->serverURL = LinliHosts::authorizeURL();
        dialog->show();
    }
}

void LinliPay::authDialog_withOperateType(const std::shared_ptr<UIViewController>& dialog, int type) {
    auto signInFailed = [this] {
        if (auto d = delegate.lock()) d->payDidFailWithError(std::make_shared<LOPayError>(std::string("302"), std::string("用户登录失败")));
    };
    // An error reports code 302; other non-success types are ignored.
    if (type == LODialogOperateError) return signInFailed();
    if (type != LODialogOperateSuccess) return;
    auto response = LODialogResponse(dialog);
    if (!response || !response->rootObject["token"].isString()) return signInFailed();
    // Non-null only for the navigation presentation, which decides how the pay screen reopens.
    auto page = std::dynamic_pointer_cast<LOBaseNavigationViewController>(dialog);
    // The weak capture keeps the pending exchange from holding this LinliPay alive.
    std::weak_ptr<LinliPay> weak = self<LinliPay>();
    std::string token = *response->rootObject["token"].asString();
    // A missing expiration date is passed on as 0.
    double date = response->rootObject["expirationDate"].asDate().value_or(0);
    // The session is stored once the key exchange has answered; the client's own delegate hears nothing.
    linli->completeLogin(token, date, [weak, page](std::shared_ptr<LOError> error) {
        auto me = weak.lock();
        // Nothing happens when this LinliPay is gone or no order is waiting.
        if (!me || !me->tempOrder) return;
        if (error) {
            if (auto d = me->delegate.lock()) d->payDidFailWithError(std::make_shared<LOPayError>(std::string("302"), std::string("用户登录失败")));
            return;
        }
        auto order = me->tempOrder;
        order->userID = LOUtility::userIdFromToken(me->linli->accessToken);
        order->isTestOrder = me->isTest ? "true" : "false";
        me->showPayScreen(order, false, page != nullptr);
        me->storeSubmitted(order);
        me->tempOrder.reset();
    });
}

bool LinliPay::answerMatchesOrder(const std::shared_ptr<LOPayOrderInfo>& answer) const {
    if (!current_ || !answer || answer->orderNum != current_->orderNum) return false;
    // Prefers the stored copy of the current order; a stored record with no order number falls
    // back to current_.
    auto reference = payDao ? payDao->getOrderWithOrderNum(current_->orderNum) : current_;
    if (!reference->orderNum) reference = current_;
    // The answer's payEncode must equal the code computed from the reference with the app secret;
    // any other value, or none, fails.
    return answer->payEncode == std::optional<std::string>(getPayResultEncodeWithOrder(reference, appSecret));
}

void LinliPay::failWith(const std::shared_ptr<LOPayError>& error, bool repair) {
    auto d = delegate.lock();
    if (!d) return;
    if (repair) d->repairOrderDidFailWithError(error);
    else d->payDidFailWithError(error);
}

void LinliPay::finishAnswer(const std::shared_ptr<LOPayOrderInfo>& answer, bool repair) {
    // An unverified answer fails with 403 and never touches the store.
    if (!answerMatchesOrder(answer))
        return failWith(std::make_shared<LOPayError>(std::string("403"), std::string("支付结果无法验证")), repair);
    auto result = answer;
    if (payDao) {
        // The delegate gets the record as re-read from the store after the update, not the raw
        // answer.
        payDao->updateOrderWithRecord(answer);
        result = payDao->getOrderWithOrderNum(answer->orderNum);
    }
    auto d = delegate.lock();
    if (!d) return;
    if (repair) d->repairOrderDidSuccessWithOrder(result);
    else d->payDidSuccessWithOrder(result);
}

// The four dialog callbacks share finishAnswer and failWith; only the repair flag differs.
void LinliPay::linliDialogPaySuccess(const std::shared_ptr<LOPayOrderInfo>& order) { finishAnswer(order, false); }
void LinliPay::linliDialogRepairSuccess(const std::shared_ptr<LOPayOrderInfo>& order) { finishAnswer(order, true); }
void LinliPay::linliDialogPayError(const std::shared_ptr<LOPayError>& error) { failWith(error, false); }
void LinliPay::linliDialogRepairError(const std::shared_ptr<LOPayError>& error) { failWith(error, true); }

void LinliPay::linliRepairOrder_andPresentController(const std::shared_ptr<LOPayOrderInfo>& order,
                                                     const std::shared_ptr<UIViewController>& controller) {
    if (!payDao) return NSLog("linliRepairOrder------local memory is not used!!!");
    // A record whose stored check code differs from a fresh one is refused with an alert.
    if (!order || order->orderCheckCode != std::optional<std::string>(makeOrderCheckCode(order)))
        return alert("错误提示", "很抱歉，订单存储错误，无法完成修复", "确定");
    // The controller's type chooses the presentation; any other type does nothing.
    if (std::dynamic_pointer_cast<LOCheckDialogViewController>(controller)) showPayScreen(order, true, false);
    else if (auto list = std::dynamic_pointer_cast<LOCheckNavigationViewController>(controller)) showPayScreen(order, true, true, list);
}

void LinliPay::queryOrderListWithDelegate(std::weak_ptr<LinliPayDelegate> d) {
    if (!payDao) return NSLog("queryOrderList------local memory is not used!!!");
    delegate = std::move(d);
    auto dialog = std::make_shared<LOCheckDialogViewController>();
    dialog->init();
    // Lists only the orders of the user id kept in the preferences under kLinliSessionUserIdKey.
    dialog->result = payDao->queryOrderWithUserID(NSUserDefaults::standardUserDefaults()->stringForKey(kLinliSessionUserIdKey));
    dialog->delegate = std::weak_ptr<LinliCheckDialogDelegate>(self<LinliPay>());
    dialog->show();
}

void LinliPay::queryOrderListInNavigationWithDelegate(std::weak_ptr<LinliPayDelegate> d) {
    if (!payDao) return NSLog("queryOrderListInNavigation------local memory is not used!!!");
    delegate = std::move(d);
    auto page = std::make_shared<LOCheckNavigationViewController>();
    page->initWithResult(payDao->queryOrderWithUserID(NSUserDefaults::standardUserDefaults()->stringForKey(kLinliSessionUserIdKey)));
    page->delegate = std::weak_ptr<LinliCheckDialogDelegate>(self<LinliPay>());
    page->show();
}

void LinliPay::deleteOrderList() {
    if (!payDao) return NSLog("deleteOrderList------local memory is not used!!!");
    // Removes only the orders of the user id kept in the preferences.
    payDao->deleteOrderWithUserID(NSUserDefaults::standardUserDefaults()->stringForKey(kLinliSessionUserIdKey));
}
