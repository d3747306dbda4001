#pragma once
// Requests and responses exchanged with the Chirp application.
#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class BaseReq : public NSObject {
public:
    int type() const { return type_; }
    void setType(int t) { type_ = t; }
private:
    int type_ = 0;
};

class BaseResp : public NSObject {
public:
    int errCode() const { return errCode_; }
    void setErrCode(int c) { errCode_ = c; }
    const std::string& errStr() const { return errStr_; }
    void setErrStr(std::string s) { errStr_ = std::move(s); }
    int type() const { return type_; }
    void setType(int t) { type_ = t; }
private:
    int errCode_ = 0;
    std::string errStr_;
    int type_ = 0;
};

// A message with a title, a description, a thumbnail and one media object.
class JJMediaMessage : public NSObject {
public:
    static std::shared_ptr<JJMediaMessage> message() { return std::make_shared<JJMediaMessage>(); }
    std::string title, description, mediaTagName;
    Bytes thumbData;
    std::shared_ptr<NSObject> mediaObject;
};

class SendMessageToJJReq : public BaseReq {
public:
    std::string text;
    std::shared_ptr<JJMediaMessage> message;
    bool bText = false;   // a text message rather than a media message
    int scene = 0;
};
class SendMessageToJJResp : public BaseResp {};
class GetMessageFromJJReq : public BaseReq {};
class GetMessageFromJJResp : public BaseResp {
public:
    std::string text;
    std::shared_ptr<JJMediaMessage> message;
    bool bText = false;
};
class ShowMessageFromJJReq : public BaseReq {
public:
    std::shared_ptr<JJMediaMessage> message;
};
class ShowMessageFromJJResp : public BaseResp {};
class LaunchFromJJReq : public BaseReq {};
