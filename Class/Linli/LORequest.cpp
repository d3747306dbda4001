/*
 * Builds and runs one HTTP request and reports its outcome. The factories fill params from a
 * dictionary or a param object. connect then sends the form or multipart body and keeps the
 * request alive through keepAlive_ until finish or cancel. The connection callbacks collect the
 * status and the bytes. When the transfer ends, parseJsonResponse turns the body into a result or
 * an NSError, and the delegate gets request_didLoad or request_didFailWithLOError. The debug
 * delegate gets copies of what is sent and received, with secrets masked.
 */
#include "Class/Linli/LORequest.h"

#include "Class/JSON/LJJSON.h"
#include "Class/Linli/LOUtility.h"
#include "platform/foundation/NSLog.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"

namespace {
// Objects and raw data count as files. They are left out of query strings and form bodies, and
// only the "upload" entry is sent, in a multipart body.
bool isFileValue(const Value& v) { return v.isObject() || v.isData(); }
}  // namespace

std::shared_ptr<LORequest> LORequest::getRequestWithParams(ValueDictionary params, const std::string& httpMethod,
                                                           std::weak_ptr<LORequestDelegate> delegate, const std::string& url) {
    auto r = std::make_shared<LORequest>();
    r->params = std::move(params);
    r->httpMethod = httpMethod;
    r->delegate = std::move(delegate);
    r->url = url;
    // A plain param object is set, so parseJsonResponse still asks a param for the response
    // object.
    r->requestParamObject = std::make_shared<LORequestParam>();
    return r;
}

std::shared_ptr<LORequest> LORequest::getRequestWithParam(std::shared_ptr<LORequestParam> param, const std::string& httpMethod,
                                                          std::weak_ptr<LORequestDelegate> delegate, const std::string& url) {
    auto r = std::make_shared<LORequest>();
    // The params are taken from the param object, which is then kept to turn the reply into a
    // response.
    r->params = param->requestParamToDictionary();
    r->requestParamObject = std::move(param);
    r->httpMethod = httpMethod;
    r->delegate = std::move(delegate);
    r->url = url;
    return r;
}

// A "?" is used unless the address already has one. "r" with {v: "2"} gives "r?v=2", and "r?x=1"
// gives "r?x=1&v=2". With no text params the address ends in "?" or "&".
std::string LORequest::serializeURL(const std::string& url, const ValueDictionary& params, const std::string& httpMethod) {
    std::string pairs;
    for (const auto& [name, value] : params) {
        if (isFileValue(value)) {
            if (httpMethod == "GET") NSLog("can not use GET to upload a file");
            continue;
        }
        if (!pairs.empty()) pairs += "&";
        pairs += name + "=" + LOUtility::strictEncode(value.stringValue());
    }
    return url + (url.find('?') != std::string::npos ? "&" : "?") + pairs;
}

Bytes LORequest::generatePostBody() const {
    Bytes body;
    // Without an "upload" key the body is an encoded form. Any file value, which only multipart
    // can carry, is dropped.
    if (!params.contains("upload")) {
        std::string text;
        for (const auto& [name, value] : params) {
            if (isFileValue(value)) continue;
            if (!text.empty()) text += "&";
            text += name + "=" + LOUtility::encodeString(value.stringValue());
        }
        appendBytes(body, text);
        return body;
    }
    // Each text field becomes its own part, separated by the boundary. The upload part is always
    // last, followed by the closing boundary.
    const std::string& b = kLinliMultipartBoundary;
    appendBytes(body, "--" + b + "\n");
    for (const auto& [name, value] : params) {
        if (name == "upload" || isFileValue(value)) continue;
        appendBytes(body, "Content-Disposition: form-data; name = \"" + name + "\"\n\n");
        appendBytes(body, value.stringValue());
        appendBytes(body, "\n--" + b + "\n");
    }
    appendBytes(body, "Content-Disposition: form-data; name=\"upload\";filename=no.jpg\nContent-Type:image/jpeg\n\n");
    const Value* upload = params.get("upload");
    // An image is sent as PNG bytes and raw data as it is. Any other value leaves the upload part
    // empty.
    if (auto image = upload->asObject<UIImage>()) {
        if (auto png = UIImagePNGRepresentation(image)) body.insert(body.end(), png->begin(), png->end());
    } else if (const Bytes* data = upload->asData()) {
        body.insert(body.end(), data->begin(), data->end());
    }
    appendBytes(body, "\n--" + b + "--\n");
    return body;
}

std::string LORequest::methodName() const {
    const Value* m = params.get("method");
    // Empty when the params have no "method", which is what the debug delegate then receives.
    return m ? m->stringValue() : std::string();
}

void LORequest::connect() {
    auto me = self<LORequest>();
    if (auto d = delegate.lock()) d->requestLoading(me);
    // Ignores local cached data and times out after 60 seconds.
    auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(url), NSURLRequestReloadIgnoringLocalCacheData, 60);
    request->setHTTPMethod(httpMethod);
    auto device = UIDevice::currentDevice();
    request->setValue_forHTTPHeaderField(kLinliUserAgentName + " (" + device->model() + "; " + device->systemName() + " " +
                                             device->systemVersion() + ")",
                                         "User-Agent");
    // The multipart content type is set only for uploads, and its boundary matches the one
    // generatePostBody writes.
    if (params.contains("upload"))
        request->setValue_forHTTPHeaderField("multipart/form-data; boundary=" + kLinliMultipartBoundary, "Content-Type");
    request->setHTTPBody(generatePostBody());
    if (auto dd = debugDelegate.lock()) dd->requestToServer_forMethod(LOUtility::maskSecrets(Value(params).description()), methodName());
    // The buffer and status from any earlier transfer are reset before the new one starts.
    responseData_.clear();
    statusCode_ = 0;
    // The connection holds this request only weakly, so this self-reference keeps it alive until
    // finish or cancel.
    keepAlive_ = me;
    connection_ = NSURLConnection::connectionWithRequest(request, std::weak_ptr<NSURLConnectionDelegate>(me));
}

// Stops the transfer without telling the delegate and lets the request go.
void LORequest::cancel() {
    if (connection_) connection_->cancel();
    connection_.reset();
    keepAlive_.reset();
}

void LORequest::connection_didReceiveResponse(const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSURLResponse>& r) {
    // A new response means the body starts over. A response that is not HTTP leaves the status at
    // 0.
    responseData_.clear();
    if (auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(r)) statusCode_ = http->statusCode();
    if (auto d = delegate.lock()) d->request_didReceiveResponse(self<LORequest>(), r);
}

void LORequest::connection_didReceiveData(const std::shared_ptr<NSURLConnection>&, const Bytes& data) {
    responseData_.insert(responseData_.end(), data.begin(), data.end());
}

// Checks are made in order: HTTP status, the literal "true" or "false", JSON parsing, then the
// error keys. An HTTP 404 fails with code 404. A status of 0 means no HTTP status was received,
// and that check is skipped.
Value LORequest::parseJsonResponse(const Bytes& body, std::shared_ptr<NSError>* error) {
    std::string text(body.begin(), body.end());
    NSLog("Here's the response string: %@", LOUtility::maskSecrets(text));
    auto failure = [&](long code, Value info) {
        if (error) *error = NSError::errorWithDomain(kLinliErrDomain, code, std::move(info));
        return Value();
    };
    if (statusCode_ != 0 && (statusCode_ < 200 || statusCode_ > 299))
        return failure(statusCode_, Value::dictionary({{"error_msg", "HTTP status " + std::to_string(statusCode_)}}));
    if (text == "true") return Value::dictionary({{"result", "true"}});
    if (text == "false") return failure(10000, Value::dictionary({{"error_msg", "This operation cann't be completed!"}}));
    auto parsed = std::make_shared<LJJSON>()->objectWithString(text);
    if (!parsed) return failure(10000, Value::dictionary({{"error_msg", "The reply is not JSON"}}));
    Value result = *parsed;
    if (requestParamObject) {
        // The response object is built before the error checks, so failWithError can report its
        // error instead of the generic one.
        responseObject = requestParamObject->requestResultToResponse(result);
        if (responseObject) responseObject->param = requestParamObject;
    }
    if (result.isArray()) return result;
    if (const ValueDictionary* d = result.asDictionary()) {
        if (d->contains("error")) return failure(10000, result);
        if (d->contains("error_code")) {
            const Value& code = result["error_code"];
            // A string code is read as a number, so "20101" gives 20101. Any other value is
            // converted the same way.
            return failure(code.isString() ? std::atol(code.asString()->c_str()) : long(code.longLongValue()), result);
        }
        // An error message without a code still sets the error, with code 10000, and returns an
        // empty result.
        if (d->contains("error_msg") || d->contains("error_reason")) {
            failure(10000, result);
            return Value();
        }
    }
    return result;
}

void LORequest::connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>&) {
    auto me = self<LORequest>();
    // The body is moved out, and the connection is cleared so isLoading is already false while the
    // delegate is called.
    Bytes body = std::move(responseData_);
    connection_.reset();
    if (auto d = delegate.lock()) d->request_didLoadRawResponse(me, body);
    std::shared_ptr<NSError> error;
    Value result = parseJsonResponse(body, &error);
    if (auto dd = debugDelegate.lock()) dd->responseFormServer_forMethod(LOUtility::maskSecrets(result.description()), methodName());
    // An error goes to failWithError instead of request_didLoad, never both, and finish releases
    // the request afterwards.
    if (error) failWithError(error);
    else if (auto d = delegate.lock()) d->request_didLoad(me, result);
    finish();
}

void LORequest::connection_didFailWithError(const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSError>& error) {
    connection_.reset();
    failWithError(error);
    if (auto dd = debugDelegate.lock()) dd->otherErrors_forMethod(error->localizedDescription(), methodName());
    finish();
}

void LORequest::failWithError(const std::shared_ptr<NSError>& error) {
    auto d = delegate.lock();
    if (!d) return;
    // The response object's own error is preferred, and the connection's error is converted only
    // when it has none.
    auto loError = responseObject && responseObject->error ? responseObject->error : LOError::errorWithNSError(error);
    d->request_didFailWithLOError(self<LORequest>(), loError);
}

// Drops the buffer and the self-reference, after which the request lives only as long as callers
// hold it.
void LORequest::finish() {
    responseData_.clear();
    keepAlive_.reset();
}
