/*
 * Writes this application's registration entry into a persistent named pasteboard. registerApp
 * decodes the pasteboard's "content" data as a dictionary keyed by app id, builds a fresh entry
 * from the main bundle's info dictionary and icon file through buildAppDictionary, keeps the
 * earlier firstLaunchTime, and writes the whole dictionary back so entries under other ids stay.
 * AppRegisterInfo and AppSettingItem archive and restore their fields under fixed coder keys, and
 * each key must match between encode and decode. The URL-argument helpers percent-escape or
 * unescape texts in UTF-8; on failure they fall back to an empty string or to the input.
 */
#include "JJApi/JJApiRegister.h"

#include <cmath>

#include "JJApi/AppCommunicate.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIPasteboard.h"

namespace {

std::string nowText() { return stringWithFormat("%ld", static_cast<long>(std::floor(Clock::now()))); }

// A missing key and a null value are treated alike, so callers test a single pointer.
const Value* infoValue(const ValueDictionary& info, const char* key) {
    const Value* v = info.get(key);
    return v && !v->isNull() ? v : nullptr;
}

// A missing file comes back as nullopt, so callers can chain fallbacks with a plain test.
std::optional<Bytes> readFile(const std::string& path) {
    auto data = NSFileManager::defaultManager()->contentsAtPath(path);
    if (!data) return std::nullopt;
    return data;
}

}  // namespace

// A null pasteboard, undecodable data, or a top-level value that is not a dictionary all give
// nullopt, and registerApp then starts from an empty dictionary.
std::optional<ValueDictionary> JJApiRegister::getRegisterDictionary(const std::shared_ptr<UIPasteboard>& board) {
    if (!board) return std::nullopt;
    auto plist = ChirpApiUtil::propertyListFromData(board->dataForPasteboardType("content"));
    if (!plist || !plist->isDictionary()) return std::nullopt;
    return *plist->asDictionary();
}

std::optional<std::string> JJApiRegister::getIconString() {
    auto bundle = NSBundle::mainBundle();
    ValueDictionary info = bundle->infoDictionary();
    if (info.empty()) return std::nullopt;
    bool twoX = ChirpApiUtil::is2xScreen();
    std::optional<std::string> name;
    const Value* files = infoValue(info, "CFBundleIconFiles");
    if (files && files->isArray() && files->count() > 0) {
        for (const Value& f : *files->asArray()) {
            std::string n = f.stringValue();
            bool has2x = n.find("@2x") != std::string::npos;
            if (has2x == twoX) { name = n; break; }
        }
        if (!name) name = files->asArray()->back().stringValue();
    } else if (!files) {
        if (const Value* file = infoValue(info, "CFBundleIconFile")) name = file->stringValue();
    }
    if (!name) name = twoX ? "Icon@2x.png" : "Icon.png";
    // The bundle path and the name are joined with "/"; the file is not checked here, and
    // buildAppDictionary finds out whether it exists by reading it.
    return stringWithFormat("%@/%@", bundle->bundlePath(), *name);
}

ValueDictionary JJApiRegister::buildAppDictionary(const std::string& appId, const std::optional<ValueDictionary>& old) {
    ValueDictionary entry;
    entry.set("appID", appId);
    ValueDictionary info = NSBundle::mainBundle()->infoDictionary();
    if (const Value* id = infoValue(info, "CFBundleIdentifier")) entry.set("appIdentifier", *id);
    const Value* display = infoValue(info, "CFBundleDisplayName");
    // An empty display name falls back to CFBundleName, and with neither key set appName is left
    // out.
    if (display && !display->stringValue().empty()) {
        entry.set("appName", *display);
    } else if (const Value* name = infoValue(info, "CFBundleName")) {
        entry.set("appName", *name);
    }
    std::optional<Bytes> icon;
    if (auto path = getIconString()) icon = readFile(*path);
    // If the chosen icon path cannot be read, Icon.png in the bundle root is tried; with neither,
    // the entry has no appIcon.
    if (!icon) icon = readFile(NSBundle::mainBundle()->bundlePath() + "/Icon.png");
    if (icon) entry.set("appIcon", Value::data(*icon));
    // firstLaunchTime is copied from the previous entry, so it survives re-registration; only the
    // first registration stamps the current time, while laststLaunchTime is refreshed on every
    // call.
    const Value* first = old ? old->get("firstLaunchTime") : nullptr;
    entry.set("firstLaunchTime", first ? *first : Value(nowText()));
    entry.set("laststLaunchTime", nowText());
    return entry;
}

// Returns false for a missing app id, for a pasteboard that cannot be obtained, or when encoding
// fails. The pasteboard is created if needed and marked persistent before anything is written.
bool JJApiRegister::registerApp(const std::optional<std::string>& appId, const std::optional<std::string>& description) {
    if (!appId) return false;
    auto board = UIPasteboard::pasteboardWithName(getRegisterPasteboardName(), true);
    if (!board) return false;
    board->setPersistent(true);
    ValueDictionary all = getRegisterDictionary(board).value_or(ValueDictionary{});
    std::optional<ValueDictionary> old;
    // An existing value under this id that is not a dictionary is ignored and replaced.
    if (const Value* e = all.get(*appId); e && e->isDictionary()) old = *e->asDictionary();
    ValueDictionary entry = buildAppDictionary(*appId, old);
    if (description) {
        // The description is kept only if its length, as length() counts it, is from 1 to 1024;
        // otherwise it is dropped and registration still goes on.
        std::size_t n = length(*description);
        if (n >= 1 && n <= 1024) entry.set("appDescriptionSDK", *description);
    }
    // Only this id's entry is replaced, and every other entry is written back as it was read.
    all.set(*appId, Value(std::move(entry)));
    auto data = ChirpApiUtil::dataFromPropertyList(Value(all));
    if (!data) return false;
    board->setData(*data, "content");
    return true;
}

// ---------------------------------------------------------------------------------------------

std::string AppRegisterInfo::description() const {
    // A null name or id prints as "(null)".
    return stringWithFormat("{ name:%@ appid:%@}", appName.isNull() ? std::string("(null)") : appName.description(),
                            appID.isNull() ? std::string("(null)") : appID.description());
}

// Several archive keys differ from the field names, e.g. appInstallUrl is stored under "appurl"
// and appDescription under "description"; initWithCoder must read the same keys.
void AppRegisterInfo::encodeWithCoder(NSCoder& c) const {
    c.encodeBool(appAddedByUser, "added");
    c.encodeObject(appID, "appID");
    c.encodeObject(appIdentifier, "appIdentifier");
    c.encodeObject(appName, "appName");
    c.encodeObject(appName4ZhTw, "appName4ZhTw");
    c.encodeObject(appName4EnUs, "appName4EnUs");
    c.encodeObject(appDescription, "description");
    c.encodeObject(appDescription4EnUs, "description4EnUs");
    c.encodeObject(appDescription4ZhTw, "description4ZhTw");
    c.encodeObject(appInstallUrl, "appurl");
    c.encodeBool(needUpdateInfo, "needUpdateInfo");
    c.encodeBool(needUpdateIcon, "needUpdateIcon");
    c.encodeBool(needUpdateWatermark, "needUpdateWaterMark");
    c.encodeInteger(appInfoVer, "appInfoVer");
    c.encodeObject(appIconUrl, "appiconurl");
    c.encodeObject(appWatermarkUrl, "appwatermarkurl");
    c.encodeInteger(lastUpdateInfoTime, "lastUpdateInfoTime");
    c.encodeInteger(lastUpdateWatermarkTime, "lastUpdateWatermarkTime");
    c.encodeInteger(lastUpdateIconTime, "lastUpdateIconTime");
    c.encodeObject(appTypeList, "apptypelist");
    c.encodeObject(appDevInfo, "appdevinfo");
    c.encodeInt32(appInfoFlag, "appinfoflag");
    c.encodeInt32(appUpdateVersion, "appupdateversion");
    c.encodeBool(appCanShowNew, "appcanshownew");
    c.encodeBool(isNewApp, "isnewapp");
}

// Mirrors encodeWithCoder key for key, so an added field needs a matching pair in both methods.
void AppRegisterInfo::initWithCoder(NSCoder& d) {
    appAddedByUser = d.decodeBoolForKey("added");
    appID = d.decodeObjectForKey("appID");
    appIdentifier = d.decodeObjectForKey("appIdentifier");
    appName = d.decodeObjectForKey("appName");
    appName4ZhTw = d.decodeObjectForKey("appName4ZhTw");
    appName4EnUs = d.decodeObjectForKey("appName4EnUs");
    appDescription = d.decodeObjectForKey("description");
    appDescription4EnUs = d.decodeObjectForKey("description4EnUs");
    appDescription4ZhTw = d.decodeObjectForKey("description4ZhTw");
    appInstallUrl = d.decodeObjectForKey("appurl");
    needUpdateInfo = d.decodeBoolForKey("needUpdateInfo");
    needUpdateIcon = d.decodeBoolForKey("needUpdateIcon");
    needUpdateWatermark = d.decodeBoolForKey("needUpdateWaterMark");
    appInfoVer = d.decodeIntegerForKey("appInfoVer");
    appIconUrl = d.decodeObjectForKey("appiconurl");
    appWatermarkUrl = d.decodeObjectForKey("appwatermarkurl");
    lastUpdateInfoTime = d.decodeIntegerForKey("lastUpdateInfoTime");
    lastUpdateWatermarkTime = d.decodeIntegerForKey("lastUpdateWatermarkTime");
    lastUpdateIconTime = d.decodeIntegerForKey("lastUpdateIconTime");
    appTypeList = d.decodeObjectForKey("apptypelist");
    appDevInfo = d.decodeObjectForKey("appdevinfo");
    appInfoFlag = d.decodeInt32ForKey("appinfoflag");
    appUpdateVersion = d.decodeInt32ForKey("appupdateversion");
    appCanShowNew = d.decodeBoolForKey("appcanshownew");
    isNewApp = d.decodeBoolForKey("isnewapp");
}

// The keys here must stay paired with those read in initWithCoder below.
void AppSettingItem::encodeWithCoder(NSCoder& c) const {
    c.encodeObject(appID, "appID");
    c.encodeObject(openID, "openID");
    c.encodeInt32(flag, "flag");
    c.encodeBool(appAddedByUser, "appAddedByUser");
}

void AppSettingItem::initWithCoder(NSCoder& d) {
    appID = d.decodeObjectForKey("appID");
    openID = d.decodeObjectForKey("openID");
    flag = d.decodeInt32ForKey("flag");
    appAddedByUser = d.decodeBoolForKey("appAddedByUser");
}

// ---------------------------------------------------------------------------------------------

namespace NSStringURLArgumentsAdditions {

// Escapes the listed reserved characters as well as those escaped by default; if the conversion
// fails, the result is an empty string.
std::string ua_stringByEscapingForURLArgument(const std::string& s) {
    return percentEscapeString(s, "", "!*'();:@&=+$,/?%#[]", NSUTF8StringEncoding).value_or("");
}

// Leaves the listed reserved characters unescaped; if the conversion fails, the result is an empty
// string.
std::string ua_stringByEscapingForURLArgumentOnly(const std::string& s) {
    return percentEscapeString(s, ";/?:@=&$-_.+!*'(),%", "", NSUTF8StringEncoding).value_or("");
}

// Plus signs become blanks before unescaping; if unescaping fails, the blank-converted text is
// returned rather than an empty string.
std::string ua_stringByUnescapingFromURLArgument(const std::string& s) {
    std::string plus = s;
    for (char& c : plus)
        if (c == '+') c = ' ';
    return stringByReplacingPercentEscapesUsingEncoding(plus, NSUTF8StringEncoding).value_or(plus);
}

// Each backslash becomes "%" and each "+" a blank before unescaping, e.g. "a+b\2F" becomes "a
// b%2F" and then "a b/"; if unescaping fails, the converted text is returned.
std::string ua_stringByEncodeByJsonAndUrlEncode(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '+') out += ' ';
        else if (c == '\\') out += '%';
        else out += c;
    }
    return stringByReplacingPercentEscapesUsingEncoding(out, NSUTF8StringEncoding).value_or(out);
}

}  // namespace NSStringURLArgumentsAdditions
