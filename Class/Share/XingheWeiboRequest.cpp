/*
 * Builds and runs one request to the open interface and turns its reply into a delegate call. A
 * request made by requestWithURL or requestWithAccessToken does nothing until connect, which picks
 * the address and body by method and opens a connection with the request as its delegate. The
 * connection callbacks gather the reply into responseData_ and record the HTTP status.
 * handleResponseData then reports exactly one of a parse failure, a service error or a result, and
 * finish releases the connection and tells the owning client. The status from the last response
 * and the gathered bytes are the state these steps share.
 */
#include "Class/Share/XingheWeiboRequest.h"

#include "Class/Share/XingheWeibo.h"
#include "JXCodec/JSONDecoder.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/UIImage.h"

namespace {

// A parameter counts as binary when it is data or an object value holding a UIImage; everything
// else is sent as text.
bool isBinary(const Value& v) { return v.isData() || v.asObject<UIImage>() != nullptr; }

// Strings are used as they are; numbers and other values go through their string value.
std::string textOf(const Value& v) { return v.isString() ? *v.asString() : v.stringValue(); }

// Codes of the open interface that mean the login is no longer good.
bool isInvalidTokenCode(long code) { return code >= 21314 && code <= 21327; }

}  // namespace

// The request is only configured here; the delegate is held weakly, so the caller must keep it
// alive itself.
std::shared_ptr<XingheWeiboRequest> XingheWeiboRequest::requestWithURL(const std::string& url, const std::string& httpMethod,
                                                                       const ValueDictionary& params,
                                                                       std::weak_ptr<XingheWeiboRequestDelegate> delegate) {
    auto r = std::make_shared<XingheWeiboRequest>();
    r->url_ = url;
    r->httpMethod_ = httpMethod;
    r->params_ = params;
    r->delegate_ = std::move(delegate);
    return r;
}

std::shared_ptr<XingheWeiboRequest> XingheWeiboRequest::requestWithAccessToken(const std::string& token, const std::string& url,
                                                                               const std::string& httpMethod,
                                                                               const ValueDictionary& params,
                                                                               std::weak_ptr<XingheWeiboRequestDelegate> delegate) {
    // The token goes into a copy, so the caller's dictionary is left without "access_token".
    ValueDictionary withToken = params;
    withToken.set("access_token", token);
    return requestWithURL(url, httpMethod, withToken, std::move(delegate));
}

std::string XingheWeiboRequest::serializeURL(const std::string& baseURL, const ValueDictionary& params, const std::string& httpMethod) {
    std::string separator = baseURL.find('?') != std::string::npos ? "&" : "?";
    std::vector<std::string> pairs;
    for (const auto& [name, value] : params) {
        if (isBinary(value)) {
            // Binary values never go into an address; for a GET they are dropped with a log line,
            // for other methods silently.
            if (httpMethod == "GET") NSLog("can not use GET to upload a file");
            continue;
        }
        pairs.push_back(name + "=" + queryComponentEscape(textOf(value)));
    }
    return baseURL + separator + componentsJoinedByString(pairs, "&");
}

std::optional<std::string> XingheWeiboRequest::getParamValueFromUrl(const std::string& url, const std::string& paramName) {
    // The name may be given with or without its "=": "code" and "code=" both search for "code=".
    std::string key = hasSuffix(paramName, "=") ? paramName : paramName + "=";
    std::size_t at = url.find(key);
    if (at == std::string::npos) return std::nullopt;
    // The match must begin the address or follow '?', '&' or '#', so that searching for "code"
    // does not match inside "zipcode=".
    if (at > 0) {
        char before = url[at - 1];
        if (before != '?' && before != '&' && before != '#') return std::nullopt;
    }
    std::size_t start = at + key.size();
    std::size_t end = url.find('&', start);
    std::string raw = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return stringByReplacingPercentEscapesUsingEncoding(raw, NSUTF8StringEncoding).value_or(raw);
}

// hasRawData may be null; when given, it tells connect which Content-Type belongs with this body.
Bytes XingheWeiboRequest::postBodyHasRawData(bool* hasRawData) const {
    bool binary = false;
    for (const auto& entry : params_) binary = binary || isBinary(entry.second);
    if (hasRawData) *hasRawData = binary;
    Bytes body;
    if (!binary) {
        std::vector<std::string> pairs;
        // A form without binary values escapes both names and values and joins the pairs with "&".
        for (const auto& [name, value] : params_) pairs.push_back(queryComponentEscape(name) + "=" + queryComponentEscape(textOf(value)));
        appendBytes(body, componentsJoinedByString(pairs, "&"));
        return body;
    }
    // Each part starts with the same delimiter line that connect names as the boundary in the
    // Content-Type header, so the two must stay in step.
    const std::string line = std::string("--") + kBoundary + "\r\n";
    for (const auto& [name, value] : params_) {
        if (isBinary(value)) continue;
        appendBytes(body, line);
        appendBytes(body, "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n");
        // Text parts of a multipart body go unescaped.
        appendBytes(body, textOf(value));
        appendBytes(body, "\r\n");
    }
    for (const auto& [name, value] : params_) {
        if (!isBinary(value)) continue;
        appendBytes(body, line);
        appendBytes(body, "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"file\"\r\n");
        Bytes bytes;
        if (auto image = value.asObject<UIImage>()) {
            appendBytes(body, "Content-Type: image/png\r\nContent-Transfer-Encoding: binary\r\n\r\n");
            // An image whose PNG form cannot be made is sent as an empty part, not skipped.
            bytes = UIImagePNGRepresentation(image).value_or(Bytes{});
        } else {
            appendBytes(body, "Content-Type: content/unknown\r\nContent-Transfer-Encoding: binary\r\n\r\n");
            bytes = *value.asData();
        }
        body.insert(body.end(), bytes.begin(), bytes.end());
        appendBytes(body, "\r\n");
    }
    // The closing delimiter carries the trailing "--" and ends the body.
    appendBytes(body, std::string("--") + kBoundary + "--\r\n");
    return body;
}

void XingheWeiboRequest::connect() {
    // A POST keeps every parameter in its body; only a GET has a query.
    std::string address = httpMethod_ == "POST" ? url_ : serializeURL(url_, params_, httpMethod_);
    // The local cache is bypassed, so every call reaches the service.
    auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(address),
                                                       NSURLRequestReloadIgnoringLocalCacheData, kTimeout);
    request->setHTTPMethod(httpMethod_);
    if (httpMethod_ == "POST") {
        bool binary = false;
        // The body is built before the header is set, because only building it reveals whether
        // binary parts make it multipart.
        request->setHTTPBody(postBodyHasRawData(&binary));
        request->setValue_forHTTPHeaderField(binary ? stringWithFormat("multipart/form-data; boundary=%@", std::string(kBoundary))
                                                    : std::string("application/x-www-form-urlencoded"),
                                             "Content-Type");
    }
    auto self = std::static_pointer_cast<XingheWeiboRequest>(shared_from_this());
    // Holding the connection makes isConnected true until disconnect or finish resets it.
    connection_ = NSURLConnection::connectionWithRequest(request, self);
}

void XingheWeiboRequest::disconnect() {
    // Cancelling here sends no delegate call, and no finish either, so the client is not told.
    responseData_.clear();
    if (connection_) connection_->cancel();
    connection_.reset();
}

void XingheWeiboRequest::connection_didReceiveResponse(const std::shared_ptr<NSURLConnection>&,
                                                       const std::shared_ptr<NSURLResponse>& response) {
    // Each new response starts the gathered bytes afresh, so data from an earlier response is not
    // mixed into the reply.
    responseData_.clear();
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
    // A response that is not HTTP leaves the status at 0, which handleResponseData treats as
    // success.
    status_ = http ? http->statusCode() : 0;
    if (auto d = delegate()) d->request_didReceiveResponse(std::static_pointer_cast<XingheWeiboRequest>(shared_from_this()), response);
}

void XingheWeiboRequest::connection_didReceiveData(const std::shared_ptr<NSURLConnection>&, const Bytes& data) {
    responseData_.insert(responseData_.end(), data.begin(), data.end());
}

void XingheWeiboRequest::connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>&) {
    // Holds this request alive until the method returns, even if a callback or the client drops
    // its last reference.
    auto keep = shared_from_this();
    // The bytes are moved out before the callbacks run, so the buffer is empty whatever the
    // callbacks do.
    Bytes data = std::move(responseData_);
    responseData_.clear();
    handleResponseData(data);
    finish();
}

void XingheWeiboRequest::connection_didFailWithError(const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSError>& error) {
    auto keep = shared_from_this();
    failedWithError(error);
    responseData_.clear();
    finish();
}

void XingheWeiboRequest::finish() {
    // The connection is already released when requestDidFinish runs, so the client sees
    // isConnected as false.
    if (connection_) connection_->cancel();
    connection_.reset();
    if (auto client = xingheweibo()) client->requestDidFinish(std::static_pointer_cast<XingheWeiboRequest>(shared_from_this()));
}

std::shared_ptr<NSError> XingheWeiboRequest::errorWithCode(long code, const ValueDictionary& userInfo) {
    return NSError::errorWithDomain(XingheWeiboSDKErrorDomain, code, Value(userInfo));
}

void XingheWeiboRequest::failedWithError(const std::shared_ptr<NSError>& error) {
    if (auto d = delegate()) d->request_didFailWithError(std::static_pointer_cast<XingheWeiboRequest>(shared_from_this()), error);
}

// Raw bytes are always handed to the delegate first, before any parsing.
void XingheWeiboRequest::handleResponseData(const Bytes& data) {
    auto self = std::static_pointer_cast<XingheWeiboRequest>(shared_from_this());
    if (auto d = delegate()) d->request_didReceiveRawData(self, data);
    std::shared_ptr<NSError> parseError;
    Value parsed = JXPlainValue(JXCodecDeserializing::objectFromJSONData(data, 0, &parseError));
    const Value* errorCode = parsed.isDictionary() ? parsed.asDictionary()->get("error_code") : nullptr;
    // Unparsable data counts as a parse error only below status 400; at 400 or above, the HTTP
    // error is reported instead.
    if (parseError && status_ < 400) {
        ValueDictionary info;
        info.set("error", Value(parseError));
        info.set(NSLocalizedDescriptionKey, "Data parse error");
        failedWithError(errorWithCode(kXingheErrorParse, info));
        return;
    }
    if (status_ >= 400 || errorCode) {
        // an error reply of the service: its code, or the HTTP status when it has none
        long code = errorCode ? errorCode->longLongValue() : status_;
        ValueDictionary info;
        if (!parsed.isNull()) info.set("error", parsed);
        std::string text = parsed["error"].isString() ? *parsed["error"].asString() : stringWithFormat("HTTP status %ld", status_);
        info.set(NSLocalizedDescriptionKey, text);
        auto error = errorWithCode(code, info);
        // Codes in the invalid-login range reach the client first, then the delegate gets the same
        // error.
        if (isInvalidTokenCode(code)) {
            if (auto client = xingheweibo()) client->requestDidFailWithInvalidToken(error);
        }
        failedWithError(error);
        return;
    }
    // A reply that parses to nothing reaches the delegate as its raw bytes wrapped as a data
    // value.
    if (auto d = delegate()) d->request_didFinishLoadingWithResult(self, parsed.isNull() ? Value::data(data) : parsed);
}

namespace XingheWeiboEncode {
// An encoding failure gives an empty text.
std::string URLEncodedString(const std::string& s) { return URLEncodedStringWithCFStringEncoding(s, NSUTF8StringEncoding).value_or(""); }

std::optional<std::string> URLEncodedStringWithCFStringEncoding(const std::string& s, unsigned long encoding) {
    return percentEscapeString(s, "", "\xEF\xBF\xBC=,!$&'()*+;@?\n\"<>#\t :/", static_cast<NSStringEncoding>(encoding));
}
}  // namespace XingheWeiboEncode
