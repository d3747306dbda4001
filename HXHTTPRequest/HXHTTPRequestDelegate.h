#pragma once
// The delegate protocol of HXHTTPRequest. Every operation is optional. The request calls them on
// the main thread, only when the delegate answers the operation's selector (respondsToSelector).
#include <memory>
#include <string>

#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"

class HXHTTPRequest;

class HXHTTPRequestDelegate {
public:
    virtual ~HXHTTPRequestDelegate() = default;

    virtual void requestStarted(const std::shared_ptr<HXHTTPRequest>&) {}
    virtual void request_didReceiveResponseHeaders(const std::shared_ptr<HXHTTPRequest>&, const ValueDictionary&) {}
    virtual void requestRedirected(const std::shared_ptr<HXHTTPRequest>&) {}
    // Answering this makes the request wait for redirectToURL() before it follows a redirect.
    virtual void request_willRedirectToURL(const std::shared_ptr<HXHTTPRequest>&, const std::shared_ptr<NSURL>&) {}
    virtual void requestFinished(const std::shared_ptr<HXHTTPRequest>&) {}
    virtual void requestFailed(const std::shared_ptr<HXHTTPRequest>&) {}
    // Answering this hands every block of body bytes here; the request then keeps no body itself.
    virtual void request_didReceiveData(const std::shared_ptr<HXHTTPRequest>&, const Bytes&) {}
    virtual void authenticationNeededForRequest(const std::shared_ptr<HXHTTPRequest>&) {}
    virtual void proxyAuthenticationNeededForRequest(const std::shared_ptr<HXHTTPRequest>&) {}

    // Which operations this delegate answers, by selector. The default answers "requestStarted:",
    // "request:didReceiveResponseHeaders:", "requestRedirected:", "requestFinished:" and
    // "requestFailed:". A delegate that implements one of the others (they change how the request
    // behaves), or that names operations of its own with setDidFinishSelector and the like, overrides
    // this to say so.
    virtual bool respondsToSelector(const std::string& selector) const;
    // Calls the operation of a selector with the request and its argument (headers as a dictionary
    // value, a URL as an object value, data as a data value). The default routes the selectors of the
    // operations above; a delegate with selectors of its own overrides it and calls up for the rest.
    virtual void performSelector(const std::string& selector, const std::shared_ptr<HXHTTPRequest>& request,
                                 const Value& argument);
};

// Selectors of the protocol.
inline const std::string& kHXSelRequestStarted = *new std::string("requestStarted:");
inline const std::string& kHXSelDidReceiveResponseHeaders = *new std::string("request:didReceiveResponseHeaders:");
inline const std::string& kHXSelRequestRedirected = *new std::string("requestRedirected:");
inline const std::string& kHXSelWillRedirectToURL = *new std::string("request:willRedirectToURL:");
inline const std::string& kHXSelRequestFinished = *new std::string("requestFinished:");
inline const std::string& kHXSelRequestFailed = *new std::string("requestFailed:");
inline const std::string& kHXSelDidReceiveData = *new std::string("request:didReceiveData:");
inline const std::string& kHXSelAuthenticationNeeded = *new std::string("authenticationNeededForRequest:");
inline const std::string& kHXSelProxyAuthenticationNeeded = *new std::string("proxyAuthenticationNeededForRequest:");
