#pragma once
// The exchange with the Chirp application: a record (a property-list dictionary of texts and
// data) left on a pasteboard under the application id, while a URL opens the other side: the
// named pasteboard "chirp_data" before system version 7, the general pasteboard from 7 on.
// Reading a record consumes it.
#include <memory>
#include <optional>
#include <string>

#include "JJApi/JJApiObject.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"

class UIPasteboard;

// Record commands.
enum : unsigned {
    kJJCommandMediaMessage = 1010, kJJCommandTextMessage = 1020, kJJCommandAuth = 1030,
    kJJCommandShowResp = 1070, kJJCommandGetReq = 2000, kJJCommandSendResp = 2010,
    kJJCommandSendRespReturn = 2020, kJJCommandLaunch = 2040,
};

// One record, made for sending (init) or read from a received dictionary.
class AppCommunicateData : public NSObject {
public:
    AppCommunicateData() = default;   // the sending defaults: result 1, everything else empty
    // A received record; without "command" it stays empty (command 0, no dictionary).
    static std::shared_ptr<AppCommunicateData> initWithPropertList(const ValueDictionary& dict);

    // Starts a new dictionary with the common keys.
    void initCommonField(unsigned command);
    bool MakeCommand(unsigned command) { initCommonField(command); return true; }
    // Add a message's keys; NO when a limit is broken.
    bool MakeTextMessage(const std::optional<std::string>& text);
    bool MakeMediaMessage(const std::shared_ptr<JJMediaMessage>& message);
    bool MakeLinkObject(const std::shared_ptr<NSObject>& object);
    bool MakeMediaInternalMessage(const std::shared_ptr<JJMediaInternalMessage>& message);

    bool ReqToData(const std::shared_ptr<BaseReq>& req) { return ReqToData(req, nullptr); }
    bool ReqToData(const std::shared_ptr<BaseReq>& req, const std::shared_ptr<JJMediaInternalMessage>& internal);
    bool RespToData(const std::shared_ptr<BaseResp>& resp);
    std::shared_ptr<BaseReq> DataToReq() const;
    std::shared_ptr<BaseResp> DataToResp() const;

    std::optional<std::string> textMessage() const;
    std::shared_ptr<JJMediaMessage> mediaMessage() const;
    std::shared_ptr<JJMediaInternalMessage> mediaInternalMessage() const;
    std::shared_ptr<JJAuthInternal> authRequest() const;

    unsigned command() const { return command_; }
    void setCommand(unsigned c) { command_ = c; }
    const std::optional<ValueDictionary>& propertList() const { return propertList_; }
    const std::optional<Bytes>& fileData() const { return fileData_; }
    void setFileData(std::optional<Bytes> d) { fileData_ = std::move(d); }
    const std::optional<std::string>& conversationAccount() const { return conversationAccount_; }
    void setConversationAccount(std::optional<std::string> a) { conversationAccount_ = std::move(a); }
    bool returnFromApp() const { return returnFromApp_; }
    void setReturnFromApp(bool r) { returnFromApp_ = r; }
    int result() const { return result_; }
    void setResult(int r) { result_ = r; }
    int scene() const { return scene_; }
    void setScene(int s) { scene_ = s; }
    const std::optional<std::string>& openID() const { return openID_; }
    const std::optional<std::string>& sdkVer() const { return sdkVer_; }

private:
    void storeData(const std::optional<Bytes>& data);
    std::optional<std::string> text(const char* key) const;
    unsigned command_ = 0;
    std::optional<ValueDictionary> propertList_;
    std::optional<Bytes> fileData_;
    std::optional<std::string> conversationAccount_;
    bool returnFromApp_ = false;
    int result_ = 1;
    int scene_ = 0;
    std::optional<std::string> openID_, sdkVer_;
};

class AppCommunicate {
public:
    static std::string getDataPasteboardName() { return "chirp_data"; }
    static std::string getFilePasteboardName() { return "chirp_file"; }
    // The named pasteboards, created when missing and made persistent; from system version 7
    // the data pasteboard is the general one (which a record replaces, the reader's clipboard
    // included).
    static std::shared_ptr<UIPasteboard> getDataPasteboard();
    static std::shared_ptr<UIPasteboard> getDataPasteboardForiOS7Plus();
    static std::shared_ptr<UIPasteboard> getFilePasteboard();

    // Before system version 7: every application's record on "chirp_data", the data apart on
    // "chirp_file". Reads consume.
    static std::optional<ValueDictionary> propertyListForAllApp();
    static std::optional<ValueDictionary> propertyListForAppID(const std::string& appId);
    static bool setPropertyList(const ValueDictionary& record, const std::string& appId);
    static bool setFileData(const std::optional<Bytes>& data, const std::string& appId);
    static std::optional<Bytes> fileDataForAppID(const std::string& appId);
    static bool setAppCommunicateData(const std::shared_ptr<AppCommunicateData>& data, const std::optional<std::string>& appId);
    static std::shared_ptr<AppCommunicateData> appCommunicateDataForAppID(const std::optional<std::string>& appId);

    // From system version 7: one application's record alone, its data inside the record, on the
    // general pasteboard. Reads consume.
    static std::optional<ValueDictionary> propertyListForAllAppForiOS7Plus();
    static std::optional<ValueDictionary> propertyListForAppIDForiOS7Plus(const std::string& appId);
    static bool setPropertyListForiOS7Plus(const ValueDictionary& record, const std::string& appId);
    static bool setAppCommunicateDataForiOS7Plus(const std::shared_ptr<AppCommunicateData>& data,
                                                 const std::optional<std::string>& appId);
    static std::shared_ptr<AppCommunicateData> appCommunicateDataForAppIDForiOS7Plus(const std::optional<std::string>& appId);

    // By the system version: the record stored or read the way that version does.
    static bool store(const std::shared_ptr<AppCommunicateData>& data, const std::optional<std::string>& appId);
    static std::shared_ptr<AppCommunicateData> fetch(const std::optional<std::string>& appId);
};

class ChirpApiUtil {
public:
    static bool isiOS7plus();
    static bool is2xScreen();
    // A binary property list (format 200) and back; nullopt for a failure.
    static std::optional<Value> propertyListFromData(const std::optional<Bytes>& data);
    static std::optional<Bytes> dataFromPropertyList(const Value& plist);
    static std::shared_ptr<NSURL> getChirpUrl(const std::optional<std::string>& appId);
    static std::shared_ptr<NSURL> getChirpUrl(const std::optional<std::string>& appId, const std::string& extra);
    static std::shared_ptr<NSURL> getAppUrl(const std::optional<std::string>& appId);
    static bool isAppOpenUrl(const std::shared_ptr<NSURL>& url, const std::optional<std::string>& appId);
    static bool isAppInstalled(const std::optional<std::string>& appId);
    static bool launchApp(const std::optional<std::string>& appId);
    static std::shared_ptr<NSURL> getAppUrlWithPlatformId(const std::optional<std::string>& appId);
    static bool isJJAppSupportApi();
    static std::optional<std::string> _internal_getSDKVersion();
    static std::string getSDKVersion();
    // Forgets the cached system version and screen scale (tests change them).
    static void resetCaches();
};
