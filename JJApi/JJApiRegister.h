#pragma once
// The registration record: a description of this application (id, name, bundle identifier,
// icon, launch times) left on the shared pasteboard "chirp_register", where the Chirp
// application finds it. Entries of other applications stay.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class UIPasteboard;

class JJApiRegister {
public:
    static std::string getRegisterPasteboardName() { return "chirp_register"; }
    // The decoded dictionary of the pasteboard; nullopt when absent or not a dictionary.
    static std::optional<ValueDictionary> getRegisterDictionary(const std::shared_ptr<UIPasteboard>& board);
    // The path of the application's icon file; nullopt without bundle information.
    static std::optional<std::string> getIconString();
    static ValueDictionary buildAppDictionary(const std::string& appId, const std::optional<ValueDictionary>& old);
    static bool registerApp(const std::optional<std::string>& appId) { return registerApp(appId, std::nullopt); }
    static bool registerApp(const std::optional<std::string>& appId, const std::optional<std::string>& description);
};

// An archivable description of a registered application.
class AppRegisterInfo : public NSObject, public NSCoding {
public:
    std::string description() const override;
    void encodeWithCoder(NSCoder& coder) const override;
    void initWithCoder(NSCoder& decoder) override;

    bool appAddedByUser = false;
    Value appID, appIdentifier, appName, appName4ZhTw, appName4EnUs, appDescription, appDescription4EnUs,
        appDescription4ZhTw, appInstallUrl;
    bool needUpdateInfo = false, needUpdateIcon = false, needUpdateWatermark = false;
    long appInfoVer = 0;
    Value appIconUrl, appWatermarkUrl;
    long lastUpdateInfoTime = 0, lastUpdateWatermarkTime = 0, lastUpdateIconTime = 0;
    Value appTypeList, appDevInfo;
    std::int32_t appInfoFlag = 0, appUpdateVersion = 0;
    bool appCanShowNew = false, isNewApp = false;
};

// An archivable per-application setting.
class AppSettingItem : public NSObject, public NSCoding {
public:
    void encodeWithCoder(NSCoder& coder) const override;
    void initWithCoder(NSCoder& decoder) override;

    Value appID, openID;
    std::int32_t flag = 0;
    bool appAddedByUser = false;
};

// URL-argument escaping of texts.
namespace NSStringURLArgumentsAdditions {
// Percent-escapes in UTF-8, "!*'();:@&=+$,/?%#[]" included.
std::string ua_stringByEscapingForURLArgument(const std::string& s);
// Percent-escapes in UTF-8, leaving ";/?:@=&$-_.+!*'(),%" as they are.
std::string ua_stringByEscapingForURLArgumentOnly(const std::string& s);
// "+" becomes a blank, then percent escapes are undone.
std::string ua_stringByUnescapingFromURLArgument(const std::string& s);
// "+" becomes a blank, "\X" becomes "%", then percent escapes are undone.
std::string ua_stringByEncodeByJsonAndUrlEncode(const std::string& s);
}  // namespace NSStringURLArgumentsAdditions
