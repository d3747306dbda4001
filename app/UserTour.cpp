/*
 * Supplies the user tour's script and registers `open`, which builds a screen from its name in
 * ClassRegistry and shows it through the root tab screen. The script stars two articles first,
 * which gives the favourites list something to edit, delete and find still there after the cache
 * is cleared. It then walks through the settings, push switching with a portal expectation and a
 * one-time fault, registration, login, password change, feedback, the about and guide screens, and
 * the recommendation shares. At the end it opens two screens by name. `open` finds only classes
 * registered before it runs and needs the root tab screen on show.
 */
#include "app/UserTour.h"

#include "Class/Main/MainViewController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"

namespace user_tour {

namespace {

// `type` adds to what a field already holds. "1370013700" (ten digits) is refused, and typing "0"
// after it makes eleven. The five-character "abcde" is refused, and typing "f" after it makes
// "abcdef", the password used at the later login.
const char* const kScript = R"TOUR(# The user tour.
settle
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -120 0 -800 0
wait 0.5
settle
tap text="市政府发布今年民生实事项目清单"
wait 1
settle
tap label=收藏
wait 0.5
screenshot 00-favourite-starred
tap text="关闭"
wait 0.5
tap label=返回
wait 1
tap text="地铁新线路段开始空载试运行"
wait 1
settle
tap label=收藏
wait 0.5
tap text="关闭"
wait 0.5
tap label=返回
wait 1
tap label=设置
wait 1
print
screenshot 01-settings
tap label=3G网络自动离线文章
wait 0.5
tap label=推送设置
wait 0.5
settle
portal expect addDeviceToken status=2
screenshot 02-push-off-saved
tap text="确定"
portal fault addDeviceToken status 500 {"error":"push service down"} times=1
tap label=推送设置
wait 0.5
settle
print
screenshot 03-push-failed-switch-back
tap text="确定"
tap text="我的账号"
wait 1
tap tag=8489750
screenshot 04-login-empty-name
tap text="确定"
tap text="注册"
wait 1
tap label=您的手机号
type 1370013700
tap tag=544614
screenshot 05-register-ten-digits
tap text="确定"
tap label=您的手机号
type 0
tap tag=544614
settle
screenshot 06-check-code-sent
tap text="确定"
tap label=输入短信验证码
type 123456
tap label=密码
type secret99
tap label=确认密码
type secret99
return
tap tag=375373
settle
wait 1
print
screenshot 07-registered
tap text="确定"
tap text="我的账号"
wait 1
tap label=用户名输入框
type 13700137000
tap label=密码输入框
type secret99
tap tag=8489750
settle
wait 1
screenshot 08-logged-in
tap text="确定"
tap text="我的账号"
wait 1
print
screenshot 09-account
tap text="修改密码"
wait 1
tap label=输入原密码
type secret99
tap label=输入新密码
type abcde
tap label=确认密码
type abcde
tap text="确认修改"
screenshot 10-password-too-short
tap text="确定"
tap label=输入新密码
type f
tap label=确认密码
type f
tap text="确认修改"
settle
screenshot 11-password-changed
tap text="关闭"
wait 1
tap text="退出"
wait 1
scroll label=设置列表 0 300
wait 0.5
tap text="收藏夹"
wait 1
tap label=编辑
wait 0.5
print
screenshot 12-favourites-editing
tap class=UITableViewCellEditControl
wait 0.5
screenshot 12a-favourite-delete-button
tap text="Delete"
wait 0.5
print
screenshot 12b-favourite-deleted
tap label=返回
wait 1
scroll label=设置列表 0 0
tap text="清除缓存"
screenshot 13-clear-question
tap text="确定清除"
wait 0.5
scroll label=设置列表 0 300
wait 0.5
tap text="收藏夹"
wait 1
print
screenshot 13a-favourite-kept-after-clearing
tap label=返回
wait 1
scroll label=设置列表 0 300
wait 0.5
tap text="反馈给岚屿网"
wait 1
tap class=UITextView
type 希望增加夜间模式
tap text="提交"
screenshot 14-feedback-needs-login
tap text="确定"
tap label=返回
wait 1
scroll label=设置列表 0 0
tap text="我的账号"
wait 1
tap label=用户名输入框
type 13700137000
tap label=密码输入框
type abcdef
tap tag=8489750
settle
wait 1
tap text="确定"
scroll label=设置列表 0 300
wait 0.5
tap text="反馈给岚屿网"
wait 1
tap class=UITextView
type 希望增加夜间模式
tap text="提交"
settle
screenshot 15-feedback-sent
tap text="确定"
tap label=返回
wait 1
tap text="关于岚屿网"
wait 1
screenshot 16-about
tap text="查看新手引导"
wait 1
screenshot 17-guide
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -120 0 -800 0
wait 1
tap label=返回
wait 1
scroll label=设置列表 0 0
tap text="推荐给好友"
wait 1
tap class=UITextView
type 推荐岚屿网新闻客户端
tap text="澜汀坊"
settle
screenshot 18-recommended
tap text="确定"
tap text="星河"
wait 0.5
settle
screenshot 19-xinghe-login
tap label=关闭
wait 1
tap text="啾啾"
tap text="确定"
tap text="邻里"
wait 0.5
settle
tap label=关闭
wait 1
tap class=UITextView
type 字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字字
tap text="澜汀坊"
print
screenshot 20-too-long
tap text="确定"
tap label=返回
wait 1
open PushTimeViewController
wait 1
print
screenshot 21-push-time
tap label=返回
wait 1
open SNSAccountManagerViewController
wait 1
print
screenshot 22-sns-accounts
portal print addDeviceToken
portal print postBlog
)TOUR";

}  // namespace

std::string script() { return kScript; }

void registerSteps(UIScriptRunner& runner) {
    runner.addStep("open", [](const std::string& rest, const std::function<void(const std::string&)>&) {
        // The same space-only trim as in the other tours: "  PushTimeViewController " becomes the
        // bare name.
        std::string name = rest;
        while (!name.empty() && name.back() == ' ') name.pop_back();
        while (!name.empty() && name.front() == ' ') name.erase(0, 1);
        if (name.empty()) return std::string("open needs a class name");
        const ClassInfo* info = ClassRegistry::find(name);
        // A class registered without a factory cannot be opened and is reported as unknown.
        if (!info || !info->create) return "open: no registered screen named " + name;
        // Factories return an NSObject, so the cast filters out registered classes that are not
        // view controllers.
        auto screen = std::dynamic_pointer_cast<UIViewController>(info->create());
        if (!screen) return "open: " + name + " is no screen";
        auto window = UIApplication::sharedApplication()->keyWindow();
        auto nav = window ? std::dynamic_pointer_cast<UINavigationController>(window->rootViewController()) : nullptr;
        // The root is the first screen of the key window's navigation stack; any other window
        // setup fails the step instead of pushing elsewhere.
        auto root = nav && !nav->viewControllers().empty()
                        ? std::dynamic_pointer_cast<MainViewController>(nav->viewControllers().front())
                        : nullptr;
        if (!root) return std::string("open: the root tab screen is not shown");
        // A screen that opens further screens does so through the root tab screen.
        if (auto client = std::dynamic_pointer_cast<ShowContentClient>(screen)) client->setDelegate(root);
        root->showContentView(screen);
        // Running until idle lets the new screen finish appearing before the next script step acts
        // on it; an empty string means success.
        RunLoop::main().runUntilIdle();
        return std::string();
    });
}

}  // namespace user_tour
