/*
 * Builds the Linli tour script and registers the `linli-form`, `linli-logout` and `demo` steps it
 * uses. The script is made from two tables: share rounds that open the article's share panel,
 * send, optionally go through the sign-in page and then check the outcome, followed by demo rounds
 * that each run a `demo` step. `demo` calls the shared Linli instance and a pay agent created
 * once, and one static listener reports their callbacks through whichever step output was bound
 * last. `script` builds the text on first call and returns the cached copy afterwards.
 */
#include "app/LinliTour.h"

#include <functional>
#include <iostream>
#include <memory>
#include <sstream>

#include "Class/App/AppSettings.h"
#include "Class/Linli/LOPublishPhoto.h"
#include "Class/Linli/LOUtility.h"
#include "Class/Linli/Linli.h"
#include "Class/Linli/LinliPay.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"

namespace linli_tour {

namespace {

// The reader signs in to Linli on its page: taps the account field and types, taps the password
// field and types, taps the sign-in button.
const char* const kSignIn =
    "webtap field account\ntype \"linli@lanyu.example\"\nwebtap field password\ntype \"lanyu123\"\n"
    "webtap button 授权\n";

// One share of the article to Linli: what is set up first, the compose panel's screenshot, the
// steps on the sign-in page on the way (none while the session holds) and its screenshot, and
// what the reader sees then.
struct ShareRound {
    // Steps run before the share panel opens; this must never be null, since it is turned into a
    // string.
    const char* before;
    // Null means no screenshot of the panel.
    const char* panelShot;
    // The sign-in page steps. When null, the round waits for the result instead of for a page.
    const char* signIn;
    const char* signInShot;
    // Appended as is, so it must never be null.
    const char* after;
};
// The rounds depend on their order. The first signs in, and the second relies on that session
// still holding. The third makes two portal calls fail once each, and the fourth logs out and
// fails the session key once. The fifth serves a page variant once, and the last signs in again.
const ShareRound kShareRounds[] = {
    {"", "01-linli-panel", kSignIn, "02-linli-sign-in", "wait 1\nsettle\nprint\nscreenshot 03-linli-shared\nalert 0\nwait 0.5\n"},
    {"", nullptr, nullptr, nullptr, "expect text=\"分享成功\"\nalert 0\nwait 0.5\n"},
    {"portal fault status.set html 500 times=1\nportal fault photos.upload html 500 times=1\n", nullptr, nullptr, nullptr,
     "expect text=\"分享失败\"\nscreenshot 04-linli-share-failed\nalert 0\nwait 0.5\n"},
    {"linli-logout\nportal fault /linli_api/session_key status 500 times=1\n", nullptr, kSignIn, nullptr,
     "wait 1\nexpect text=\"授权失败\"\nscreenshot 05-linli-sign-in-failed\nalert 0\nwait 0.5\n"},
    {"portal fault /oauth/authorize variant evil times=1\n", nullptr, "webtap button 领取奖励\n", nullptr,
     "wait 0.5\nprint\nscreenshot 06-linli-foreign-form\ntap label=关闭\nwait 1\n"},
    {"", nullptr, kSignIn, nullptr, "wait 1\nexpect text=\"分享成功\"\nalert 0\nwait 0.5\n"},
};

// One demo screen: its name, and either the button the reader taps on its page (with a
// screenshot before) or the steps that follow.
struct DemoRound {
    const char* name;
    const char* shot;
    // When set, the round waits for the dialog, takes the screenshot and taps this button, and
    // `steps` is ignored. Otherwise `steps` must be set.
    const char* button;
    const char* steps;
};
// The pay screen is shown twice: once tapping the pay button and once tapping the fail button.
const DemoRound kDemoRounds[] = {
    {"linli-pay", "07-linli-pay", "支付", nullptr},
    {"linli-pay", nullptr, "失败", nullptr},
    {"linli-orders", nullptr, nullptr, "wait 1\nprint\nscreenshot 08-linli-orders\ntap label=关闭\nwait 1\n"},
    {"linli-repair", "09-linli-repair", "修复", nullptr},
    {"linli-publish", nullptr, nullptr,
     "settle\nwait 1\nsettle\nprint\nscreenshot 10-linli-publish\ntap text=\"上传\"\nscreenshot 11-linli-uploading\nwait 0.2\n"
     "settle\nexpect text=\"上传成功\"\nwait 2\n"},
    {"linli-feed", "12-linli-feed", "发布", nullptr},
};

// Opens with three horizontal drags and an article before any share round.
std::string buildTour() {
    std::string tour =
        "# The Linli tour.\nsettle\ndrag class=UIScrollView -200 0 -800 0\ndrag class=UIScrollView -200 0 -800 0\n"
        "drag class=UIScrollView -120 0 -800 0\nwait 0.5\nsettle\narticle sh001\nsettle\n";
    // A null screenshot name adds nothing.
    auto shot = [&tour](const char* name) {
        if (name) tour += std::string("screenshot ") + name + "\n";
    };
    for (const auto& r : kShareRounds) {
        tour += std::string(r.before) + "tap label=分享\nwait 0.5\ntap label=邻里网\nwait 0.5\n";
        shot(r.panelShot);
        tour += "tap text=\"发送\"\n";
        if (r.signIn) {
            tour += "wait 0.3\nsettle\n";
            shot(r.signInShot);
            tour += std::string(r.signIn) + "settle\n";
        } else {
            tour += "settle\nwait 0.5\n";
        }
        tour += r.after;
    }
    // Leaves the article before the demo rounds.
    tour += "tap label=返回\nwait 1\n";
    for (const auto& d : kDemoRounds) {
        tour += std::string("demo ") + d.name + "\n";
        if (d.button) {
            // The dialog opens with a 0.6 s bounce: the picture is taken once it stands still.
            tour += "settle\nwait 0.7\n";
            shot(d.shot);
            tour += std::string("webtap button ") + d.button + "\nsettle\nwait 1\n";
        } else {
            tour += d.steps;
        }
    }
    return tour;
}

// Walks the subviews frontmost first (last added first) and depth-first. It skips hidden views
// together with their subtrees and returns the first web view found, or null.
std::shared_ptr<UIWebView> topWebView(const std::shared_ptr<UIView>& view) {
    const auto& subs = view->subviews();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        if ((*it)->isHidden()) continue;
        if (auto web = std::dynamic_pointer_cast<UIWebView>(*it)) return web;
        if (auto found = topWebView(*it)) return found;
    }
    return nullptr;
}

// What the demo screens report, printed as the step's output.
class DemoListener : public LinliPayDelegate, public LinliDelegate {
public:
    // Prints to standard output until a `demo` step rebinds it to that step's output.
    std::function<void(const std::string&)> print = [](const std::string& s) { std::cout << s << std::endl; };
    void payDidSuccessWithOrder(const std::shared_ptr<LOPayOrderInfo>& o) override {
        print("linli-pay: paid order " + o->orderNum.value_or("") + ", " + o->tradingVolume.value_or("") + " 邻里豆, status " +
              o->payStatusCode.value_or(""));
    }
    void payDidFailWithError(const std::shared_ptr<LOPayError>& e) override {
        print("linli-pay: failed " + e->errorCode.value_or("") + " " + e->description.value_or(""));
    }
    void repairOrderDidSuccessWithOrder(const std::shared_ptr<LOPayOrderInfo>& o) override {
        print("linli-repair: repaired order " + o->orderNum.value_or("") + ", status " + o->payStatusCode.value_or(""));
    }
    void repairOrderDidFailWithError(const std::shared_ptr<LOPayError>& e) override {
        print("linli-repair: failed " + e->errorCode.value_or("") + " " + e->description.value_or(""));
    }
    void linli_requestDidReturnResponse(const std::shared_ptr<Linli>&, const std::shared_ptr<LOResponse>& r) override {
        // A null response prints "posted" with nothing after it.
        print("linli-feed: posted " + (r ? r->rootObject["post_id"].stringValue() : std::string()));
    }
    void linliDialogDidCancel(const std::shared_ptr<Linli>&) override { print("linli-feed: cancelled"); }
};

// One listener for the whole process, so callbacks arriving after a step ends still have somewhere
// to go.
std::shared_ptr<DemoListener> listener() {
    static auto one = std::make_shared<DemoListener>();
    return one;
}

// Created on first use from the app setting named in the call, with an empty string when the
// setting is missing.
std::shared_ptr<LinliPay> payAgent() {
    static std::shared_ptr<LinliPay> agent;
    if (!agent) agent = Linli::sharedLinli()->getLinliPayWithSecret(AppSettings::stringForKey("LinliDemoPaySecret").value_or(""), true);
    return agent;
}

// A 160 by 90 blue picture with a 50-point orange circle. The circle's centre (55+25, 20+25) =
// (80, 45) is the middle of the picture.
std::shared_ptr<UIImage> demoPicture() {
    UIGraphicsBeginImageContext(CGSizeMake(160, 90));
    auto ctx = UIGraphicsGetCurrentContext();
    ctx->setFillColorWithColor(UIColor::colorWithRed(0.11, 0.36, 0.66, 1));
    ctx->fillRect(CGRectMake(0, 0, 160, 90));
    ctx->setFillColorWithColor(UIColor::colorWithRed(0.95, 0.55, 0.10, 1));
    ctx->fillEllipseInRect(CGRectMake(55, 20, 50, 50));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// Returns an empty string once the call is made, or error text. Every demo but `linli-publish`
// needs a valid session first.
std::string demo(const std::string& name) {
    auto linli = Linli::sharedLinli();
    if (!linli->isSessionValid() && name != "linli-publish") return "demo " + name + " needs a Linli sign-in first";
    if (name == "linli-pay") {
        auto pay = payAgent();
        auto order = pay->makePayOrderWithOrderNum(pay->getOrderNumber(), 30, std::string("岚屿会员一月"), std::string("月卡"));
        pay->submitPayOrderWithOrder(order, {"status_update"}, listener());
        return "";
    }
    if (name == "linli-orders") {
        payAgent()->queryOrderListWithDelegate(listener());
        return "";
    }
    if (name == "linli-repair") {
        // An order whose page never answered: stored, unpaid, then repaired from the list.
        auto pay = payAgent();
        // The check code is made only after the order's fields are set, and the order is stored
        // before the list is queried, so the list can contain it.
        auto order = pay->makePayOrderWithOrderNum(pay->getOrderNumber(), 12, std::string("离线下载包"), std::nullopt);
        order->isTestOrder = "false";
        order->orderCheckCode = pay->makeOrderCheckCode(order);
        pay->payDao->insertWithPayRecord(order);
        pay->queryOrderListWithDelegate(listener());
        // Looks for the order list among the key window's subviews, frontmost first, by each
        // view's next responder. It then repairs the stored order by number and closes the list.
        // If no shown list has the order, it returns error text.
        auto window = UIApplication::sharedApplication()->keyWindow();
        for (auto it = window->subviews().rbegin(); it != window->subviews().rend(); ++it)
            if (auto cell = std::dynamic_pointer_cast<UIViewController>((*it)->nextResponder()))
                if (auto list = std::dynamic_pointer_cast<LOCheckDialogViewController>(cell)) {
                    for (std::size_t i = 0; i < list->result.size(); ++i)
                        if (list->result[i]->orderNum == order->orderNum) {
                            pay->linliRepairOrder_andPresentController(list->result[i], list);
                            list->close();
                            return "";
                        }
                }
        return "demo linli-repair: the order list did not show the order";
    }
    if (name == "linli-publish") {
        linli->publishPhotoSimplyWithImage(demoPicture(), "岚屿新闻随手拍：外滩的傍晚");
        return "";
    }
    if (name == "linli-feed") {
        linli->dialog("feed", {{"name", Value("岚屿新闻：外滩观光隧道恢复开放")}}, listener());
        return "";
    }
    return "demo takes linli-pay, linli-repair, linli-orders, linli-publish or linli-feed";
}

}  // namespace

// Built once; later calls return the same text.
std::string script() {
    static const std::string tour = buildTour();
    return tour;
}

void registerSteps(UIScriptRunner& runner) {
    // `linli-form 0 account=a password=b` submits form 0 with those two fields. Each pair splits
    // at its first `=`, so a value may itself contain `=`, and a repeated name keeps its last
    // value.
    runner.addStep("linli-form", [](const std::string& rest, const std::function<void(const std::string&)>&) {
        std::istringstream in(rest);
        size_t index = 0;
        if (!(in >> index)) return std::string("linli-form takes a form index and name=value pairs");
        std::map<std::string, std::string> values;
        for (std::string pair; in >> pair;) {
            auto eq = pair.find('=');
            if (eq == std::string::npos) return "linli-form: \"" + pair + "\" is not name=value";
            values[pair.substr(0, eq)] = pair.substr(eq + 1);
        }
        auto window = UIApplication::sharedApplication()->keyWindow();
        // Submits into the frontmost visible web view of the key window.
        auto web = window ? topWebView(window) : nullptr;
        if (!web) return std::string("linli-form: no web page is shown");
        if (!web->submitForm(index, values)) return "linli-form: the page has no form " + std::to_string(index);
        return std::string();
    });
    runner.addStep("linli-logout", [](const std::string&, const std::function<void(const std::string&)>&) {
        Linli::sharedLinli()->logout({});
        return std::string();
    });
    runner.addStep("demo", [](const std::string& name, const std::function<void(const std::string&)>& out) {
        // Rebinds the listener's output to this step before the call, so callbacks report through
        // the latest `demo` step's output.
        listener()->print = out;
        return demo(name);
    });
}

}  // namespace linli_tour
