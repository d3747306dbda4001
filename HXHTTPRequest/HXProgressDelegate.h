#pragma once
// Receivers of upload and download progress (a progress bar, a request queue). All operations are
// optional; they are called on the main thread.
#include <memory>
#include <string>

class HXHTTPRequest;

class HXProgressDelegate {
public:
    virtual ~HXProgressDelegate() = default;
    virtual void setProgress(float) {}
    virtual void request_didSendBytes(const std::shared_ptr<HXHTTPRequest>&, long long) {}
    virtual void request_didReceiveBytes(const std::shared_ptr<HXHTTPRequest>&, long long) {}
    virtual void request_incrementUploadSizeBy(const std::shared_ptr<HXHTTPRequest>&, long long) {}
    virtual void request_incrementDownloadSizeBy(const std::shared_ptr<HXHTTPRequest>&, long long) {}
    // "setProgress:", "request:didSendBytes:", "request:didReceiveBytes:", "request:incrementUploadSizeBy:",
    // "request:incrementDownloadSizeBy:". The default answers all of these (and nothing else), so an
    // object that is also a request delegate can combine both answers.
    virtual bool respondsToSelector(const std::string& selector) const {
        return selector == "setProgress:" || selector == "request:didSendBytes:" ||
               selector == "request:didReceiveBytes:" || selector == "request:incrementUploadSizeBy:" ||
               selector == "request:incrementDownloadSizeBy:";
    }
};
