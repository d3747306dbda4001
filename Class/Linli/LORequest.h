#pragma once
// One signed REST call (or any page the client posts to): the form or multipart body, the
// connection, and the reply turned into a result or an error.
#include <memory>
#include <optional>
#include <string>

#include "Class/Linli/LOError.h"
#include "Class/Linli/LORequestParam.h"
#include "platform/uikit/NSURLConnection.h"

class LORequest;

// Every operation is optional.
class LORequestDelegate {
public:
    virtual ~LORequestDelegate() = default;
    virtual void requestLoading(const std::shared_ptr<LORequest>&) {}
    virtual void request_didReceiveResponse(const std::shared_ptr<LORequest>&, const std::shared_ptr<NSURLResponse>&) {}
    virtual void request_didLoadRawResponse(const std::shared_ptr<LORequest>&, const Bytes&) {}
    virtual void request_didLoad(const std::shared_ptr<LORequest>&, const Value& /*result*/) {}
    virtual void request_didFailWithError(const std::shared_ptr<LORequest>&, const std::shared_ptr<NSError>&) {}
    // By default the failure goes on to request_didFailWithError as it came.
    virtual void request_didFailWithLOError(const std::shared_ptr<LORequest>& r, const std::shared_ptr<LOError>& e) {
        request_didFailWithError(r, e);
    }
};

class LORequestDebugDelegate {
public:
    virtual ~LORequestDebugDelegate() = default;
    virtual void requestToServer_forMethod(const std::string&, const std::string&) {}
    virtual void responseFormServer_forMethod(const std::string&, const std::string&) {}
    virtual void otherErrors_forMethod(const std::string&, const std::string&) {}
};

inline const std::string kLinliMultipartBoundary = "7kQ2mWx9rTzB4nVc1pLs8dHf3gJy6uNa0eRtK";
inline const std::string kLinliUserAgentName = "Linli iOS SDK v3.0";

class LORequest : public NSObject, public NSURLConnectionDelegate {
public:
    static std::shared_ptr<LORequest> getRequestWithParams(ValueDictionary params, const std::string& httpMethod,
                                                           std::weak_ptr<LORequestDelegate> delegate, const std::string& url);
    static std::shared_ptr<LORequest> getRequestWithParam(std::shared_ptr<LORequestParam> param, const std::string& httpMethod,
                                                          std::weak_ptr<LORequestDelegate> delegate, const std::string& url);
    // The GET address: "&" or "?" and the text pairs in the strict encoding.
    static std::string serializeURL(const std::string& url, const ValueDictionary& params, const std::string& httpMethod = "GET");

    std::weak_ptr<LORequestDelegate> delegate;
    std::weak_ptr<LORequestDebugDelegate> debugDelegate;
    std::string url, httpMethod;
    ValueDictionary params;
    std::shared_ptr<LORequestParam> requestParamObject;
    std::shared_ptr<LOResponse> responseObject;

    void connect();
    void cancel();
    bool isLoading() const { return connection_ != nullptr; }
    // The body as it goes out.
    Bytes generatePostBody() const;
    // The reply read as the platform answers: a result, or an error (an error always wins).
    Value parseJsonResponse(const Bytes& body, std::shared_ptr<NSError>* error);

    // NSURLConnectionDelegate
    void connection_didReceiveResponse(const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSURLResponse>&) override;
    void connection_didReceiveData(const std::shared_ptr<NSURLConnection>&, const Bytes&) override;
    void connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>&) override;
    void connection_didFailWithError(const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSError>&) override;

private:
    void failWithError(const std::shared_ptr<NSError>& error);
    void finish();
    std::string methodName() const;
    std::shared_ptr<NSURLConnection> connection_;
    Bytes responseData_;
    long statusCode_ = 0;
    std::shared_ptr<LORequest> keepAlive_;   // the transfer keeps its request
};
