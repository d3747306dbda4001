#pragma once
// Requests, responses, messages and media objects exchanged with the Chirp application.
// Texts and data that can be absent are optionals: an absent value is written nowhere.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class UIImage;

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
    const std::optional<std::string>& errStr() const { return errStr_; }
    void setErrStr(std::optional<std::string> s) { errStr_ = std::move(s); }
    int type() const { return type_; }
    void setType(int t) { type_ = t; }
private:
    int errCode_ = 0;
    std::optional<std::string> errStr_;
    int type_ = 0;
};

// --- media objects; the number is the "objectType" of the exchange record
class JJImageObject : public NSObject {
public:
    static constexpr int kType = 2;
    static std::shared_ptr<JJImageObject> object() { return std::make_shared<JJImageObject>(); }
    std::optional<Bytes> imageData;
    std::optional<std::string> imageUrl;
};
class JJMusicObject : public NSObject {
public:
    static constexpr int kType = 3;
    static std::shared_ptr<JJMusicObject> object() { return std::make_shared<JJMusicObject>(); }
    std::optional<std::string> musicUrl, musicLowBandUrl, musicDataUrl, musicLowBandDataUrl;
};
class JJVideoObject : public NSObject {
public:
    static constexpr int kType = 4;
    static std::shared_ptr<JJVideoObject> object() { return std::make_shared<JJVideoObject>(); }
    std::optional<std::string> videoUrl, videoLowBandUrl;
};
class JJWebpageObject : public NSObject {
public:
    static constexpr int kType = 5;
    static std::shared_ptr<JJWebpageObject> object() { return std::make_shared<JJWebpageObject>(); }
    std::optional<std::string> webpageUrl;
};
class JJFileObject : public NSObject {
public:
    static constexpr int kType = 6;
    static std::shared_ptr<JJFileObject> object() { return std::make_shared<JJFileObject>(); }
    std::optional<std::string> fileExtension;
    std::optional<Bytes> fileData;
};
class JJAppExtendObject : public NSObject {
public:
    static constexpr int kType = 7;
    static std::shared_ptr<JJAppExtendObject> object() { return std::make_shared<JJAppExtendObject>(); }
    std::optional<std::string> extInfo, url;
    std::optional<Bytes> fileData;
};
class JJEmoticonObject : public NSObject {
public:
    static constexpr int kType = 8;
    static std::shared_ptr<JJEmoticonObject> object() { return std::make_shared<JJEmoticonObject>(); }
    std::optional<Bytes> emoticonData;
};

// A message with a title, a description, a thumbnail and one media object.
class JJMediaMessage : public NSObject {
public:
    static std::shared_ptr<JJMediaMessage> message() { return std::make_shared<JJMediaMessage>(); }
    // The image's JPEG encoding at quality 0.6 becomes the thumbnail; a nil image changes nothing.
    void setThumbImage(const std::shared_ptr<UIImage>& image);
    std::optional<std::string> title, description, mediaTagName;
    std::optional<Bytes> thumbData;
    std::shared_ptr<NSObject> mediaObject;
};

class SendMessageToJJReq : public BaseReq {
public:
    std::optional<std::string> text;
    std::shared_ptr<JJMediaMessage> message;
    bool bText = false;   // a text message rather than a media message
    int scene = 0;
};
class SendMessageToJJResp : public BaseResp {};
class GetMessageFromJJReq : public BaseReq {};
class GetMessageFromJJResp : public BaseResp {
public:
    std::optional<std::string> text;
    std::shared_ptr<JJMediaMessage> message;
    bool bText = false;
};
class ShowMessageFromJJReq : public BaseReq {
public:
    std::shared_ptr<JJMediaMessage> message;
};
class ShowMessageFromJJResp : public BaseResp {};
class LaunchFromJJReq : public BaseReq {};

// The flat form of a media message, every key of the record at hand.
class JJMediaInternalMessage : public NSObject {
public:
    std::optional<std::string> title, description, mediaTagName, extInfo, fileExt;
    std::optional<Bytes> thumbData, fileData;
    std::optional<std::string> mediaUrl, mediaLowBandUrl, mediaDataUrl, mediaLowBandDataUrl;
    int objectType = 0;
};

// An authorization request: its scope and state.
class JJAuthInternal : public NSObject {
public:
    std::optional<std::string> scope, state;
};
