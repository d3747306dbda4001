#pragma once
// Helpers the screens share: date texts, URL encoding, the standard alert, the network and
// login checks, truncation and Chinese-to-pinyin. Class methods only.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/NSObject.h"

class UIAlertViewDelegate;

class MyMethod : public NSObject {
public:
    MyMethod() = delete;

    // "yyyy-MM-dd HH:mm" in the device's time zone (calendar year).
    static std::string stringFromeFromeTimeInterval(double secondsSince1970);
    // "MM.dd".
    static std::string stringFromeFromeTimeIntervalForPicture(double secondsSince1970);
    // Parses "yyyy-MM-dd HH:mm" (seconds since 1970); nullopt when the text does not match.
    static std::optional<double> dateFromSelfString(std::string_view text);
    // Always NO: the date is not compared with the present.
    static bool isOutOfDate(double secondsSince1970);

    // Percent-escapes (UTF-8) everything not allowed in a URL and also !*'();:@&=+$,/?%#[]; nil gives "".
    static std::string URLEncodedString(const std::optional<std::string>& text);
    // Undoes percent escapes (UTF-8); a malformed escape leaves the text as it is.
    static std::string URLDecodedString(std::string_view text);

    // An alert with the title, the message and one button "确定" (index 0, not a cancel button).
    static void showAlertViewWithTitle(const std::optional<std::string>& title,
                                       const std::optional<std::string>& message,
                                       std::weak_ptr<UIAlertViewDelegate> delegate);
    // Internet reachable? When not, first shows the alert "请检查您的网络!".
    static bool isNetConnectionOK();
    // Preference "kLoginSuccess"; when NO, first shows the alert "请先在设置内登录账号!".
    static bool isLoginSuccess();

    // The text when count >= its length (UTF-16 units), else its first count characters + "...".
    static std::string sixTeenHeadString(std::string_view text, std::size_t count);
    // Chinese to toneless pinyin without spaces: "浦东" -> "pudong".
    static std::string pinyinLatter(std::string_view text);
};
