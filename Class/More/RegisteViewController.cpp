/*
 * Builds and runs the registration screen: a grouped, non-scrolling table of five form rows, a
 * footer with the submit button, and two request clients, one for the texted check code and one
 * for the registration itself. tableView_cellForRowAtIndexPath stores each row's text field in a
 * public member, and buttonAction later reads those members to check and send the form. Both
 * buttons go to buttonAction, which tells them apart by tag. Replies come back through
 * requestSuccess and requestFailed, which compare the sending client with the two stored slots to
 * learn which request answered. releaseRequests detaches and drops both clients on a memory
 * warning and in the destructor, and client() builds a slot again on the next tap.
 */
#include "Class/More/RegisteViewController.h"

#include "Class/JSON/NSObject_LJJSON.h"
#include "Class/More/MyLoginViewController.h"
#include "Class/More/SettingsForm.h"
#include "Class/Request/LogRedaction.h"
#include "Class/Request/ReplyCheck.h"
#include "Class/Utility/ScreenHelpers.h"
#include "platform/foundation/NSLog.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/CAAnimation.h"
#include "platform/uikit/UIApplication.h"

namespace {

// One form row: the label text and the field's placeholder, which also becomes the field's
// accessibility label.
struct Row {
    const char* label;
    const char* placeholder;
};
// Indexed by row number, so the order must match the switch in tableView_cellForRowAtIndexPath (0
// number, 1 code, 2 code-button row, 3 password, 4 confirmation), and the size must match the 5
// rows the table reports. Row 2's empty placeholder belongs to a field that is hidden.
const Row kRows[5] = {
    {"手   机   号:", "您的手机号"}, {"验   证   码:", "输入短信验证码"}, {"如果长时间未收到,请点击", ""},
    {"密          码:", "密码"},     {"确 认 密 码:", "确认密码"},
};

// No colour is passed to layoutButton, so the two pictures alone give the normal and pressed
// looks.
std::shared_ptr<UIButton> redButton(CGRect frame, const std::string& title, long tag) {
    auto button = settings::layoutButton(frame, title, nullptr, tag);
    button->setBackgroundImage(UIImage::imageNamed("岚屿网-red_控件原始状态.png"), UIControlStateNormal);
    button->setBackgroundImage(UIImage::imageNamed("岚屿网-red_控件点击状态.png"), UIControlStateHighlighted);
    button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(14));
    return button;
}

// The whole reply as it may be logged: account replies carry the password.
std::string loggableReply(const Value& reply) { return JSONRepresentation(redactedForLog(reply)).value_or("(null)"); }

}  // namespace

// Both request clients have their delegates cleared and are dropped before the screen goes away.
RegisteViewController::~RegisteViewController() {
    NSNotificationCenter::defaultCenter().removeObserver(this);
    releaseRequests();
}

// Each client's delegates are cleared before it is dropped, so a client that outlives this
// reference has no delegate to call back. An empty slot is skipped, and client() fills the slot
// again on the next tap.
void RegisteViewController::releaseRequests() {
    for (auto* slot : {&requestPhoneCode_, &requestRegiste_})
        if (*slot) {
            (*slot)->setDelegates({});
            slot->reset();
        }
}

void RegisteViewController::viewDidLoad() {
    NaViewController::viewDidLoad();
    view()->setBackgroundColor(settings::backgroundGrey());
    if (titleLabel()) titleLabel()->setText("注册");
    CGRect bounds = UIScreen::mainScreen()->bounds();
    auto table = std::make_shared<UITableView>();
    // The table is inset 20 points on each side. Scrolling is off, so all five rows and the footer
    // must fit the screen height.
    table->initWithFrame(CGRectMake(20, 54, bounds.size.width - 40, bounds.size.height - 64), UITableViewStyleGrouped);
    table->setBackgroundView(nullptr);
    table->setBackgroundColor(UIColor::clearColor());
    // Selection is off because the rows only hold text fields and the code button.
    table->setAllowsSelection(false);
    table->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
    table->setShowsVerticalScrollIndicator(false);
    table->setScrollEnabled(false);
    // The data source and delegate are weak references, so the table does not keep this screen
    // alive.
    table->setDataSource(weakSelf<RegisteViewController>());
    table->setDelegate(weakSelf<RegisteViewController>());
    view()->addSubview(table);
    listTableView = table;
}

void RegisteViewController::didReceiveMemoryWarning() {
    NaViewController::didReceiveMemoryWarning();
    // A request still in progress then gets no reply here, and the next tap builds a new client.
    releaseRequests();
}

std::shared_ptr<UITableViewCell> RegisteViewController::tableView_cellForRowAtIndexPath(
    const std::shared_ptr<UITableView>& tv, const NSIndexPath& ip) {
    // Every row shares one reuse identifier, so a dequeued cell may carry an earlier row's
    // settings. formCell resets secure entry, keyboard and hidden state, and the code button's
    // visibility is set again at the end of this method.
    auto cell = settings::formCell(tv, "NewsTextContentCell", weakSelf<RegisteViewController>(), true);
    auto label = settings::formLabel(cell);
    auto field = settings::formField(cell);
    // ip.row must be 0 to 4, and the table reports exactly 5 rows.
    const Row& row = kRows[ip.row];
    label->setText(std::string(row.label));
    field->setPlaceholder(std::string(row.placeholder));
    field->setAccessibilityLabel(std::string(row.placeholder));
    switch (ip.row) {
    case 0:
        field->setKeyboardType(UIKeyboardTypeNumberPad);
        // Each field is stored as its row is laid out. Until a row has been shown, its member
        // stays null and textOf gives "".
        teleNumField = field;
        break;
    case 1:
        verificationField = field;
        break;
    case 2:
        // Row 2 shows no field; its label, sized to its text and greyed, reads as a hint beside
        // the code button.
        field->setHidden(true);
        label->sizeToFit();
        label->setFont(field->font());
        label->setTextColor(UIColor::colorWithWhite(183.0 / 255.0, 1));
        // The button is added once per cell, so a reused cell that already holds it does not get a
        // second one.
        if (!cell->contentView()->viewWithTag(kCodeButtonTag)) {
            CGFloat w = UIScreen::mainScreen()->bounds().size.width;
            // The button is placed from the screen's right edge; on a 320-point screen x = 320 −
            // 151 = 169.
            auto button = redButton(CGRectMake(w - 151, 4, 96, 36), "获取验证码", kCodeButtonTag);
            button->addTarget(self<RegisteViewController>(), &RegisteViewController::buttonAction,
                              UIControlEventTouchUpInside);
            cell->contentView()->addSubview(button);
        }
        break;
    case 3:
        field->setSecureTextEntry(true);
        code1Field = field;
        break;
    case 4:
        field->setSecureTextEntry(true);
        // Tag 999 marks the confirmation field, so the text-field callbacks move the view only for
        // this field.
        field->setTag(kConfirmFieldTag);
        code2Field = field;
        break;
    }
    // Because cells are reused across rows, a cell that holds the code button hides it on every
    // row except row 2.
    if (auto button = cell->contentView()->viewWithTag(kCodeButtonTag)) button->setHidden(ip.row != 2);
    return cell;
}

std::optional<CGFloat> RegisteViewController::tableView_heightForFooterInSection(const std::shared_ptr<UITableView>&, long) {
    // The footer takes the height that is left; on a 568-point screen that is 568 − 234 = 334
    // points.
    return UIScreen::mainScreen()->bounds().size.height - 234;
}

std::shared_ptr<UIView> RegisteViewController::tableView_viewForFooterInSection(const std::shared_ptr<UITableView>&, long) {
    // The footer is built once and cached in footer_, so the submit button and its target are
    // created only on the first call.
    if (footer_) return footer_;
    CGRect bounds = UIScreen::mainScreen()->bounds();
    CGFloat w = bounds.size.width, h = bounds.size.height;
    footer_ = std::make_shared<UIView>();
    footer_->initWithFrame(CGRectMake(0, 0, w, h - 234));
    // On a 320-point screen x = (320 − 160) / 2 = 80.
    auto submit = redButton(CGRectMake((w - 160) / 2, 30, 120, 34), "注册提交", kSubmitTag);
    submit->addTarget(self<RegisteViewController>(), &RegisteViewController::buttonAction, UIControlEventTouchUpInside);
    footer_->addSubview(submit);
    registeButton = submit;
    auto version = std::make_shared<UILabel>();
    // On a 568-point screen the footer is 334 points high, and this label sits at y = 568 − 314 =
    // 254.
    version->initWithFrame(CGRectMake(0, h - 314, w - 40, 40));
    version->setFont(UIFont::systemFontOfSize(12));
    version->setTextAlignment(NSTextAlignmentCenter);
    version->setTextColor(UIColor::grayColor());
    version->setBackgroundColor(UIColor::clearColor());
    version->setText("岚屿网V 3.0.4");
    footer_->addSubview(version);
    return footer_;
}

void RegisteViewController::showAlertViewWithTitle(const std::string& title, const std::string& message) {
    MyLoginViewController::showAlertViewWithTitle(title, message);
}

// The checks run in order and the first message found is returned: empty number, a number that is
// not exactly 11 characters, empty code, then the shared password checks with "请填写密码!" for an
// empty password and no old password. For example, a 10-digit number gives "请填写11位手机号!" even when
// every other field is empty.
std::optional<std::string> RegisteViewController::formProblem(const std::string& number, const std::string& code,
                                                              const std::string& password,
                                                              const std::string& confirmation) {
    if (number.empty()) return std::string("请填写手机号!");
    if (settings::characterCount(number) != 11) return std::string("请填写11位手机号!");
    if (code.empty()) return std::string("请填写手机收到的验证码!");
    return settings::passwordFormProblem(std::nullopt, password, confirmation, "请填写密码!");
}

// The client is created on first use with this screen as its weak delegate and kept in the slot. A
// slot emptied by releaseRequests is therefore rebuilt on the next tap.
std::shared_ptr<RequestData> RegisteViewController::client(std::shared_ptr<RequestData>& slot) {
    if (!slot) slot = RequestData::clientFor(weakSelf<RegisteViewController>());
    return slot;
}

void RegisteViewController::buttonAction(const std::shared_ptr<UIButton>& sender) {
    // Reachability is checked first; without a network, no field is read and nothing is sent.
    if (!internetReachable()) {
        showAlertViewWithTitle("", kNetworkProblemText);
        return;
    }
    std::string number = settings::textOf(teleNumField);
    const std::string url = PortalHosts::blogHost() + "/api/Service_for_Cms.php";
    // A null sender, or any tag other than kSubmitTag, asks for a check code. The client is
    // created before the number is checked, so even a refused tap leaves requestPhoneCode_ set.
    if (!sender || sender->tag() != kSubmitTag) {
        auto request = client(requestPhoneCode_);
        if (number.empty()) return showAlertViewWithTitle("手机号不能为空！", "");
        if (settings::characterCount(number) != 11) return showAlertViewWithTitle("请填写11位手机号!", "");
        // The body is a one-element array holding a dictionary; the "1" is passed to the client
        // unchanged.
        request->requestAsynWithUrl(url, "sendPhoneCode", Value::array({Value::dictionary({{"phone", Value(number)}})}), "1");
        return;
    }
    auto request = client(requestRegiste_);
    std::string code = settings::textOf(verificationField), password = settings::textOf(code1Field),
                confirmation = settings::textOf(code2Field);
    // Nothing is sent while formProblem reports a problem, and its message becomes the alert
    // title.
    if (auto problem = formProblem(number, code, password, confirmation)) return showAlertViewWithTitle(*problem, "");
    request->requestAsynWithUrl(url, "reg",
                                Value::array({Value::dictionary({{"username", Value(number)},
                                                                 {"checkCode", Value(code)},
                                                                 {"password", Value(password)},
                                                                 {"repeatPassword", Value(confirmation)}})}),
                                "1");
}

void RegisteViewController::textFieldDidBeginEditing(const std::shared_ptr<UITextField>& field) {
    // Only the confirmation field moves the view, 50 points up over 0.3 s. textFieldDidEndEditing
    // moves it back by the same amount, so the two methods must stay paired.
    if (!field || field->tag() != kConfirmFieldTag) return;
    auto v = view();
    UIView::animateWithDuration(0.3, [v] {
        CGRect f = v->frame();
        f.origin.y -= 50;
        v->setFrame(f);
    });
}

void RegisteViewController::textFieldDidEndEditing(const std::shared_ptr<UITextField>& field) {
    if (!field || field->tag() != kConfirmFieldTag) return;
    auto v = view();
    UIView::animateWithDuration(0.3, [v] {
        CGRect f = v->frame();
        f.origin.y += 50;
        v->setFrame(f);
    });
}

std::optional<bool> RegisteViewController::textFieldShouldReturn(const std::shared_ptr<UITextField>& field) {
    // The Return key of any field only dismisses the keyboard.
    if (field) field->resignFirstResponder();
    return true;
}

void RegisteViewController::touchesBegan(const UITouchSet&, UIEvent*) {
    // A touch outside the fields dismisses the keyboard from whichever of the four fields has it;
    // fields not yet set are skipped.
    for (auto& field : {teleNumField, verificationField, code1Field, code2Field})
        if (field) field->resignFirstResponder();
}

void RegisteViewController::requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& from) {
    // The reply is logged through loggableReply before the sender is examined.
    NSLog("%@", loggableReply(reply));
    // The answering request is found only by comparing the client with the stored slots. A client
    // no longer in a slot, such as one released after a memory warning, matches neither slot, so
    // its reply is only logged.
    if (from && from == requestPhoneCode_) {
        ReplyOutcome outcome = checkPostingReply(reply);
        // On success the server's "result" text is shown as given; any failure shows a fixed
        // message.
        std::string text = outcome.success ? reply["result"].stringValue() : "验证码发送失败";
        NSLog("%@", text);
        showAlertViewWithTitle(text, "");
        return;
    }
    if (from && from == requestRegiste_) {
        ReplyOutcome outcome = checkAccountReply(reply);
        // The refusal text from checkAccountReply is shown when present, otherwise "注册失败".
        if (!outcome.success) return showAlertViewWithTitle(outcome.refusal.value_or("注册失败"), "");
        showAlertViewWithTitle("注册成功", "");
        // Leaves the registration and the login screen.
        auto keep = self<RegisteViewController>();
        if (auto nav = navigationController()) {
            // The first pop is not animated, so only the second transition is seen.
            nav->popViewControllerAnimated(false);
            nav->popViewControllerAnimated(true);
        }
    }
}

void RegisteViewController::requestFailed(const Value& reason, const std::shared_ptr<RequestData>& from) {
    // A reply that was no dictionary came from the server; otherwise the network failed.
    if (!reason.isNull())
        return showAlertViewWithTitle(from && from == requestPhoneCode_ ? "验证码发送失败" : "注册失败", "");
    // A null reason shows the shared network text, whichever request failed.
    showAlertViewWithTitle(kNetworkProblemText, "");
}
