#include "Class/Linli/LOPayScreens.h"

#include <cmath>

#include "Class/Linli/LOUtility.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSLog.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINib.h"

namespace {

// Returns nullopt only when the key is absent. A present key of any kind is turned into text with
// stringValue.
OptText textOf(const ValueDictionary& d, const char* key) {
    const Value* v = d.get(key);
    return v ? OptText(v->stringValue()) : std::nullopt;
}

// Shared setup for the cell's caption and value labels: a system font of the given size on a clear
// background.
std::shared_ptr<UILabel> label(CGRect frame, CGFloat size) {
    auto l = std::make_shared<UILabel>();
    l->initWithFrame(frame);
    l->setFont(UIFont::systemFontOfSize(size));
    l->setBackgroundColor(UIColor::clearColor());
    return l;
}

// Uses the status bar's orientation, and only the two landscape values count, so portrait upside
// down is treated as portrait.
bool isLandscape() {
    auto o = UIApplication::sharedApplication()->statusBarOrientation();
    return o == UIInterfaceOrientationLandscapeLeft || o == UIInterfaceOrientationLandscapeRight;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The pay page

std::shared_ptr<LOPayOrderInfo> LOPayPage::orderFromAnswer(const ValueDictionary& a) {
    auto order = std::make_shared<LOPayOrderInfo>();
    order->tradingVolume = textOf(a, "amount");
    order->orderNum = textOf(a, "order_number");
    // orderedTime arrives in milliseconds and is stored as whole seconds. For example,
    // "1700000000123" becomes 1700000000.123 and prints as "1700000000". The order list later
    // parses this back with atof.
    if (auto ms = textOf(a, "orderedTime")) order->orderTime = stringWithFormat("%0.0f", std::atof(ms->c_str()) / 1000);
    order->payStatusCode = textOf(a, "payStatusCode");
    order->serialNum = textOf(a, "bid");
    order->serverOrderStatus = textOf(a, "serverStatus");
    order->payment = textOf(a, "payment");
    order->payEncode = textOf(a, "payResultEncode");
    return order;
}

void LOPayPage::build(const std::shared_ptr<UIView>& parent, CGRect frame, const std::shared_ptr<UIWebViewDelegate>& self) {
    // Must run before loadPage and the web view callbacks, which dereference webView and
    // indicatorView.
    addWebViewWithSpinner(parent, frame, self, webView, indicatorView);
}

void LOPayPage::loadPage() {
    // params are folded into the address by generateURL, and the request is then sent as a POST.
    std::string address = LOUtility::generateURL(url, &params);
    // Only the masked form of the address is logged.
    NSLog("start load URL: %@", LOUtility::maskSecrets(address));
    auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(address));
    request->setHTTPMethod("POST");
    webView->loadRequest(request);
    indicatorView->startAnimating();
}

bool LOPayPage::answerIsTrusted(const ValueDictionary& answer) const {
    auto from = webView ? webView->request() : nullptr;
    auto origin = from ? from->URL() : nullptr;
    auto secure = NSURL::URLWithString(LinliHosts::graphSecure());
    if (!origin || !secure) return false;
    // All four checks must hold: an https scheme (compared in lowercase), the same host and port
    // as graphSecure, and a path starting with "/spay/iphone/test/". rfind(x, 0) == 0 is a prefix
    // test.
    bool onSecureHost = lowercaseString(origin->scheme().value_or("")) == "https" &&
                        origin->host() == secure->host() && origin->port() == secure->port() &&
                        origin->path().rfind("/spay/iphone/test/", 0) == 0;
    const Value* mine = params.get("order_number");
    const Value* theirs = answer.get("order_number");
    // The answer must also name the same order_number the page was opened with. A number missing
    // on either side fails the check.
    return onSecureHost && mine && theirs && mine->stringValue() == theirs->stringValue();
}

bool LOPayPage::shouldStartLoad(const std::shared_ptr<NSURLRequest>& request, UIWebViewNavigationType type) {
    // Once the page is closed, every further navigation is refused, so no second outcome reaches
    // the delegate.
    if (pageClosed()) return false;
    auto target = request->URL();
    std::string address = target ? target->absoluteString() : std::string();
    ValueDictionary answer = LOParamsOfURL(target);
    auto d = delegate.lock();
    auto untrusted = [&] {
        // An outcome that fails the trust check is reported as an error with code "403", and the
        // page closes.
        if (d) d->linliDialogPayError(std::make_shared<LOPayError>(std::string("403"), std::string("支付结果无法验证")));
        closePage();
        return false;
    };
    bool success = address.rfind("llpay://success", 0) == 0, repaired = address.rfind("llpay://repairsuccess", 0) == 0;
    if (success || repaired) {
        if (!answerIsTrusted(answer)) return untrusted();
        auto order = orderFromAnswer(answer);
        // A repaired order is marked with payStatusCode "102". The order list uses that code to
        // hide the row's repair button and shorten the row.
        if (repaired) order->payStatusCode = "102";
        if (d) success ? d->linliDialogPaySuccess(order) : d->linliDialogRepairSuccess(order);
        closePage();
        return false;
    }
    bool error = address.rfind("llpay://error", 0) == 0, repairError = address.rfind("llpay://repairerror", 0) == 0;
    if ((error || repairError) && answer.contains("code")) {
        auto e = std::make_shared<LOPayError>(textOf(answer, "code"), textOf(answer, "description"));
        if (d) error ? d->linliDialogPayError(e) : d->linliDialogRepairError(e);
        closePage();
        return false;
    }
    // Any other answer of the page's own scheme is no page to load, and no outcome.
    if (address.rfind("llpay://", 0) == 0) return false;
    // The deposit payment page is handed to the external browser instead of loading inside this
    // page.
    if (LOIsPage(target, LinliHosts::pay() + "/pay/main/ui/entry/deposit/payment.do")) {
        LOOpenInBrowser(target);
        return false;
    }
    // Any link the user taps likewise leaves for the browser. Other navigations, such as the
    // initial POST, redirects and form submissions, load in place.
    if (type == UIWebViewNavigationTypeLinkClicked) {
        LOOpenInBrowser(target);
        return false;
    }
    return true;
}

void LOPayPage::didFailLoad(const std::shared_ptr<NSError>& error, bool closes) {
    if (pageClosed() || !error) return;
    // The load a refused navigation interrupts, and a cancelled one, are no failures.
    if (error->domain() == WebKitErrorDomain && error->code() == WebKitErrorFrameLoadInterruptedByPolicyChange) return;
    if (error->domain() == NSURLErrorDomain && error->code() == NSURLErrorCancelled) return;
    // The spinner stops only for a real failure. The delegate gets the load error's code as text,
    // together with a fixed message.
    if (indicatorView) indicatorView->stopAnimating();
    if (auto d = delegate.lock())
        d->linliDialogPayError(std::make_shared<LOPayError>(stringWithFormat("%d", error->code()), std::string("页面加载失败，请检查网络连接后重试")));
    // The dialog passes closes=true and the full-screen page passes false, so only the dialog goes
    // away after a failed load.
    if (closes) closePage();
}

void LOPayDialogViewController::initWithNibName(std::optional<std::string> nibName, std::shared_ptr<NSObject> bundle) {
    LOBaseDialogViewController::initWithNibName(std::move(nibName), std::move(bundle));
    // build needs the view set up by the base init. The cancel button is then raised above the web
    // view that build added.
    build(view(), fitOrientationFrame(), self<LOPayDialogViewController>());
    view()->bringSubviewToFront(cancelButton);
}

void LOPayDialogViewController::show() {
    LOBaseDialogViewController::show();
    // The page loads only once shown, after the base class has done its own showing.
    loadPage();
}

void LOPayDialogViewController::webViewDidFinishLoad(const std::shared_ptr<UIWebView>&) {
    indicatorView->stopAnimating();
    // The page learns the orientation through a body attribute, set to 90 in landscape and removed
    // otherwise.
    webView->stringByEvaluatingJavaScriptFromString(isLandscape() ? "document.body.setAttribute('orientation', 90);"
                                                                  : "document.body.removeAttribute('orientation');");
}

void LOPayNavigationViewController::init() {
    LOBaseNavigationViewController::init();
    // Uses contentFrame rather than the dialog's fitOrientationFrame.
    build(view(), contentFrame(), self<LOPayNavigationViewController>());
}

void LOPayNavigationViewController::show() {
    LOBaseNavigationViewController::show();
    loadPage();
}

void LOPayNavigationViewController::webViewDidFinishLoad(const std::shared_ptr<UIWebView>&) { indicatorView->stopAnimating(); }

// ---------------------------------------------------------------------------------------------
// The order lists

void LOCheckOrderCell::registerNib() {
    // Registers only once; later calls find the nib present and return.
    if (UINib::hasNib("LOCheckOrderCell")) return;
    UINib::registerNib("LOCheckOrderCell", [](const std::shared_ptr<NSObject>&) {
        auto cell = std::make_shared<LOCheckOrderCell>();
        // This reuse identifier must match the one cellForRowAtIndexPath dequeues with.
        cell->initWithStyle(UITableViewCellStyleDefault, std::string("LinliCheckOrderCell"));
        cell->setFrame(CGRectMake(0, 0, 300, 252));
        auto content = cell->contentView();
        // Each title is paired with the cell field that receives its value label, so one loop
        // fills all six outlets.
        const std::pair<const char*, std::shared_ptr<UILabel>*> rows[] = {
            {"订单号", &cell->orderNum}, {"时间", &cell->orderTime},      {"状态", &cell->orderStatus},
            {"金额", &cell->tradingVolume}, {"流水号", &cell->serialNum}, {"商品", &cell->description}};
        CGFloat y = 10;
        for (const auto& [title, outlet] : rows) {
            auto caption = label(CGRectMake(10, y, 60, 24), 13);
            caption->setText(std::string(title));
            caption->setTextColor(UIColor::darkGrayColor());
            content->addSubview(caption);
            *outlet = label(CGRectMake(72, y, 210, 24), 14);
            content->addSubview(*outlet);
            // Rows are 29 apart starting at y=10 (10, 39, 68, 97, 126, 155), so the last ends at
            // 179. That is above the repair button at 194, which ends at 238 inside the 252-high
            // cell.
            y += 29;
        }
        cell->repair = UIButton::buttonWithType(UIButtonTypeCustom);
        cell->repair->setFrame(CGRectMake(10, 194, 120, 44));
        cell->repair->setTitle(std::string("修复订单"), UIControlStateNormal);
        cell->repair->setBackgroundColor(UIColor::colorWithRed(0, 94 / 255.0, 172 / 255.0, 1));
        cell->repair->addTarget(cell, &LOCheckOrderCell::repairOrder, UIControlEventTouchUpInside);
        content->addSubview(cell->repair);
        return std::vector<std::shared_ptr<NSObject>>{cell};
    });
}

void LOCheckOrderCell::repairOrder() {
    // The cell holds no link to its list. It climbs the responder chain and stops at the first
    // LOCheckList; if none is found, the tap does nothing.
    for (auto r = nextResponder(); r; r = r->nextResponder()) {
        if (auto list = std::dynamic_pointer_cast<LOCheckList>(r)) {
            list->repairOrder(self<LOCheckOrderCell>());
            return;
        }
    }
}

void LOCheckList::build(const std::shared_ptr<UIView>& parent, CGRect frame, const std::shared_ptr<LOCheckList>& self) {
    orderView = std::make_shared<UITableView>();
    orderView->initWithFrame(frame);
    orderView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // The list object serves as both data source and delegate. It is passed in as self because
    // build runs inside the owning controller.
    orderView->setDataSource(self);
    orderView->setDelegate(self);
    auto header = std::make_shared<UIView>();
    header->initWithFrame(CGRectMake(0, 0, frame.size.width, 32));
    header->setBackgroundColor(UIColor::colorWithRed(0, 94 / 255.0, 172 / 255.0, 1));
    auto logo = std::make_shared<UIImageView>();
    logo->initWithImage(UIImage::imageNamed("PayLogo.png"));
    logo->setFrame(CGRectMake(0, 0, 98, 32));
    header->addSubview(logo);
    orderView->setTableHeaderView(header);
    parent->addSubview(orderView);
}

std::shared_ptr<UITableViewCell> LOCheckList::tableView_cellForRowAtIndexPath(const std::shared_ptr<UITableView>& tv, const NSIndexPath& ip) {
    // Out-of-range rows get no cell.
    if (ip.row < 0 || std::size_t(ip.row) >= result.size()) return nullptr;
    auto cell = std::dynamic_pointer_cast<LOCheckOrderCell>(tv->dequeueReusableCellWithIdentifier("LinliCheckOrderCell"));
    // On a miss, the nib is registered (once) and loaded with the controller as owner. Its first
    // top-level object must be a LOCheckOrderCell, or no cell is returned.
    if (!cell) {
        LOCheckOrderCell::registerNib();
        auto objects = UINib::loadNibNamed("LOCheckOrderCell", std::dynamic_pointer_cast<NSObject>(controller()));
        cell = objects.empty() ? nullptr : std::dynamic_pointer_cast<LOCheckOrderCell>(objects.front());
        if (!cell) return nullptr;
    }
    const auto& o = result[std::size_t(ip.row)];
    // The row index is kept in the tag, so repairOrder can find the order again when the button is
    // tapped.
    cell->setTag(ip.row);
    cell->orderNum->setText(o->orderNum);
    // A non-empty server status wins over the locally stored one.
    cell->orderStatus->setText(o->serverOrderStatus && !o->serverOrderStatus->empty() ? o->serverOrderStatus : o->localOrderStatus);
    if (o->orderTime) {
        NSDateFormatter formatter;
        formatter.setDateFormat("yyyy-MM-dd HH:mm:ss");
        // orderTime holds whole seconds as text (see orderFromAnswer) and is parsed back with atof
        // for the formatter.
        cell->orderTime->setText(formatter.stringFromDate(std::atof(o->orderTime->c_str())));
    }
    else cell->orderTime->setText(std::nullopt);
    cell->tradingVolume->setText(stringWithFormat("%@邻里豆", o->tradingVolume));
    cell->description->setText(o->description);
    cell->serialNum->setText(o->serialNum);
    // Orders with payStatusCode "102" hide the repair button. heightForRowAtIndexPath gives them
    // 194 instead of 252, which cuts the cell off just above the button.
    cell->repair->setHidden(o->payStatusCode == std::optional<std::string>("102"));
    return cell;
}

std::optional<CGFloat> LOCheckList::tableView_heightForRowAtIndexPath(const std::shared_ptr<UITableView>&, const NSIndexPath& ip) {
    // Out-of-range rows get zero height.
    if (ip.row < 0 || std::size_t(ip.row) >= result.size()) return 0.0;
    return result[std::size_t(ip.row)]->payStatusCode == std::optional<std::string>("102") ? 194.0 : 252.0;
}

void LOCheckList::repairOrder(const std::shared_ptr<LOCheckOrderCell>& cell) {
    // The tag set in cellForRowAtIndexPath is checked against result again, since result may have
    // changed after the cell was filled.
    if (!cell || cell->tag() < 0 || std::size_t(cell->tag()) >= result.size()) return;
    auto order = result[std::size_t(cell->tag())];
    auto screen = controller();
    if (auto d = delegate.lock()) d->linliRepairOrder_andPresentController(order, screen);
    // afterRepair runs whether or not a delegate is set.
    afterRepair();
}

void LOCheckDialogViewController::initWithNibName(std::optional<std::string> nibName, std::shared_ptr<NSObject> bundle) {
    LOBaseDialogViewController::initWithNibName(std::move(nibName), std::move(bundle));
    // The dialog is its own LOCheckList. The cast gives build the shared pointer it registers as
    // the table's data source and delegate.
    build(view(), fitOrientationFrame(), std::dynamic_pointer_cast<LOCheckList>(self<LOCheckDialogViewController>()));
    view()->bringSubviewToFront(cancelButton);
}

void LOCheckDialogViewController::show() {
    LOBaseDialogViewController::show();
    // Reloads on each show, so the rows reflect result as it stands at that moment.
    orderView->reloadData();
}

void LOCheckNavigationViewController::initWithResult(std::vector<std::shared_ptr<LOPayOrderInfo>> orders) {
    LOBaseNavigationViewController::init();
    // result is filled before build attaches the table.
    result = std::move(orders);
    build(view(), contentFrame(), std::dynamic_pointer_cast<LOCheckList>(self<LOCheckNavigationViewController>()));
}

void LOCheckNavigationViewController::selfChangeOption(const std::shared_ptr<LOBaseNavigationViewController>& other) {
    // Hands the option over to the other page, then closes this one.
    if (other) other->otherChangeOption(self<LOBaseNavigationViewController>());
    close();
}
