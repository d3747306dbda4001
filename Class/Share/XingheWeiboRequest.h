#pragma once
// One HTTP exchange with the Xinghe Weibo open interface: the address, the body (a form, or a
// multipart body when a picture or data goes along), an asynchronous URL connection on the main
// run loop, and the JSON reply decoded with the JX codec. Secrets (the application secret, the
// authorization code, the access token) travel in the body of a POST, never in its address.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/NSURLConnection.h"

class XingheWeibo;
class XingheWeiboRequest;

inline const std::string XingheWeiboSDKErrorDomain = "XingheWeiboSDKErrorDomain";
enum : long { kXingheErrorParse = 200, kXingheErrorSsoParams = 202, kXingheErrorTokenExpired = 21315 };

// Every operation is optional.
class XingheWeiboRequestDelegate {
public:
    virtual ~XingheWeiboRequestDelegate() = default;
    virtual void request_didReceiveResponse(const std::shared_ptr<XingheWeiboRequest>&, const std::shared_ptr<NSURLResponse>&) {}
    virtual void request_didReceiveRawData(const std::shared_ptr<XingheWeiboRequest>&, const Bytes&) {}
    // `request` is null when the client refused to start one (no valid login).
    virtual void request_didFailWithError(const std::shared_ptr<XingheWeiboRequest>& request, const std::shared_ptr<NSError>&) {
        (void)request;
    }
    virtual void request_didFinishLoadingWithResult(const std::shared_ptr<XingheWeiboRequest>&, const Value&) {}
};

class XingheWeiboRequest : public NSObject, public NSURLConnectionDelegate {
public:
    static constexpr const char* kBoundary = "137nfcthiqwtxusbqkxl65znhlec632f68brerbbvpkm7vu";
    static constexpr double kTimeout = 180;

    // A request not yet connected. Parameter values: texts (or numbers), images (an object
    // value holding a UIImage, sent as PNG) and data.
    static std::shared_ptr<XingheWeiboRequest> requestWithURL(const std::string& url, const std::string& httpMethod,
                                                              const ValueDictionary& params,
                                                              std::weak_ptr<XingheWeiboRequestDelegate> delegate);
    static std::shared_ptr<XingheWeiboRequest> requestWithAccessToken(const std::string& token, const std::string& url,
                                                                      const std::string& httpMethod,
                                                                      const ValueDictionary& params,
                                                                      std::weak_ptr<XingheWeiboRequestDelegate> delegate);
    // The address with the text parameters as its query ("?" or "&" joins them).
    static std::string serializeURL(const std::string& baseURL, const ValueDictionary& params, const std::string& httpMethod);
    // The decoded value of one parameter of an address; nullopt when it is not there.
    static std::optional<std::string> getParamValueFromUrl(const std::string& url, const std::string& paramName);

    void connect();
    void disconnect();

    const std::string& url() const { return url_; }
    const std::string& httpMethod() const { return httpMethod_; }
    const ValueDictionary& params() const { return params_; }
    std::shared_ptr<XingheWeibo> xingheweibo() const { return xingheweibo_.lock(); }
    void setXingheweibo(std::weak_ptr<XingheWeibo> c) { xingheweibo_ = std::move(c); }
    std::shared_ptr<XingheWeiboRequestDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<XingheWeiboRequestDelegate> d) { delegate_ = std::move(d); }
    bool isConnected() const { return connection_ != nullptr; }

    // The body of a POST: a form of the text parameters, or a multipart body (text parts, then
    // the binary ones, then one closing delimiter) when binary parameters are there.
    Bytes postBodyHasRawData(bool* hasRawData) const;

    // NSURLConnectionDelegate
    void connection_didReceiveResponse(const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSURLResponse>&) override;
    void connection_didReceiveData(const std::shared_ptr<NSURLConnection>&, const Bytes&) override;
    void connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>&) override;
    void connection_didFailWithError(const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSError>&) override;

    // The reply: parsed, checked for an error status or "error_code", then reported.
    void handleResponseData(const Bytes& data);
    static std::shared_ptr<NSError> errorWithCode(long code, const ValueDictionary& userInfo);

private:
    void failedWithError(const std::shared_ptr<NSError>& error);
    void finish();
    std::string url_, httpMethod_;
    ValueDictionary params_;
    std::weak_ptr<XingheWeibo> xingheweibo_;
    std::weak_ptr<XingheWeiboRequestDelegate> delegate_;
    std::shared_ptr<NSURLConnection> connection_;
    Bytes responseData_;
    long status_ = 0;
};

// Percent-escaping of texts for the open interface: everything but letters, digits and "-._~".
namespace XingheWeiboEncode {
std::string URLEncodedString(const std::string& s);
std::optional<std::string> URLEncodedStringWithCFStringEncoding(const std::string& s, unsigned long encoding);
}  // namespace XingheWeiboEncode
