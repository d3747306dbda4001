#pragma once
// HXHTTPRequest: one HTTP request, run as a concurrent operation. Its transfer runs on the one
// network thread of the process (or on the caller's thread for startSynchronous); its delegate,
// blocks and queue are called on the main thread.
//
//   auto request = HXHTTPRequest::requestWithURL(NSURL::URLWithString("http://host/path"));
//   request->setTimeOutSeconds(30);
//   request->setDelegate(self);               // an HXHTTPRequestDelegate, held weakly
//   request->setRequestMethod("POST");
//   request->appendPostData(bytes);
//   request->startAsynchronous();             // later: requestFinished / requestFailed on the main thread
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "HXHTTPRequest/HXCacheDelegate.h"
#include "HXHTTPRequest/HXHTTPRequestDelegate.h"
#include "HXHTTPRequest/HXProgressDelegate.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSOperation.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/network/HTTPAuthentication.h"
#include "platform/network/HTTPLoadLimits.h"
#include "platform/network/HTTPMessage.h"
#include "platform/network/HTTPReadStream.h"
#include "platform/network/NSHTTPCookie.h"
#include "platform/network/NSURLCredential.h"
#include "platform/network/NSStream.h"
#include "platform/network/ProxySettings.h"
#include "platform/network/Security.h"

class HXDataDecompressor;
class HXInputStream;

inline const std::string& HXHTTPRequestErrorDomain = *new std::string("HXHTTPRequestErrorDomain");
inline const std::string& HXHTTPRequestRunLoopMode = *new std::string("HXHTTPRequestRunLoopMode");   // never destroyed

enum HXNetworkErrorType : long {
    HXConnectionFailureErrorType = 1,
    HXRequestTimedOutErrorType = 2,
    HXAuthenticationErrorType = 3,
    HXRequestCancelledErrorType = 4,
    HXUnableToCreateRequestErrorType = 5,
    HXInternalErrorWhileBuildingRequestType = 6,
    HXInternalErrorWhileApplyingCredentialsType = 7,
    HXFileManagementError = 8,
    HXTooMuchRedirectionErrorType = 9,
    HXUnhandledExceptionError = 10,
    HXCompressionError = 11,
    HXResponseTooLargeErrorType = 12,
};

enum HXAuthenticationState : int {
    HXNoAuthenticationNeededYet = 0,
    HXHTTPAuthenticationNeeded = 1,
    HXProxyAuthenticationNeeded = 2,
};

using HXBasicBlock = std::function<void()>;
using HXHeadersBlock = std::function<void(const ValueDictionary& responseHeaders)>;
using HXSizeBlock = std::function<void(long long size)>;
using HXProgressBlock = std::function<void(unsigned long long size, unsigned long long total)>;
using HXDataBlock = std::function<void(const Bytes& data)>;

// Scalar properties are atomic values; others are guarded by the request's property lock.
template <class T>
using HXPropertyStorage = std::conditional_t<std::is_scalar_v<T>, std::atomic<T>, T>;
template <class T>
T hxPropertyLoad(const std::atomic<T>& field, std::recursive_mutex&) { return field.load(); }
template <class T>
T hxPropertyLoad(const T& field, std::recursive_mutex& lock) {
    std::lock_guard<std::recursive_mutex> g(lock);
    return field;
}
template <class T>
void hxPropertyStore(std::atomic<T>& field, T value, std::recursive_mutex&) { field.store(value); }
template <class T>
void hxPropertyStore(T& field, T value, std::recursive_mutex& lock) {
    std::lock_guard<std::recursive_mutex> g(lock);
    field = std::move(value);
}

#define HX_PROPERTY(Type, name, Setter)                                                  \
public:                                                                                  \
    Type name() const { return hxPropertyLoad(name##_, propertyLock_); }           \
    void Setter(Type v) { hxPropertyStore(name##_, static_cast<Type>(std::move(v)), propertyLock_); } \
protected:                                                                               \
    HXPropertyStorage<Type> name##_

class HXHTTPRequest : public NSOperation {
public:
    // ---------------------------------------------------------------- making a request
    static std::shared_ptr<HXHTTPRequest> requestWithURL(const std::shared_ptr<NSURL>& url);
    static std::shared_ptr<HXHTTPRequest> requestWithURL(const std::shared_ptr<NSURL>& url,
                                                         const std::shared_ptr<HXCacheDelegate>& cache);
    static std::shared_ptr<HXHTTPRequest> requestWithURL(const std::shared_ptr<NSURL>& url,
                                                         const std::shared_ptr<HXCacheDelegate>& cache, int cachePolicy);
    HXHTTPRequest();
    ~HXHTTPRequest() override;
    // Sets the defaults; call once, right after making the object.
    void initWithURL(const std::shared_ptr<NSURL>& url);

    // ---------------------------------------------------------------- running
    void startSynchronous();
    void startAsynchronous();      // on the shared queue
    void start() override;         // called by the queue
    void main() override;
    void cancel() override;
    void clearDelegatesAndCancel();
    // The end (success or failure) of the request fetching a proxy script: the transfer goes on
    // where it runs.
    void finishedDownloadingPACFile(const std::shared_ptr<HXHTTPRequest>& pacRequest);
    bool isConcurrent() const override { return true; }
    bool startsWithoutBlocking() const override { return true; }   // start() hands main() to the network thread
    // On the network thread the queue's next request is started there, after the call in progress.
    void performQueuePass(Fn pass) override;
    bool isExecuting() const override;
    bool isFinished() const override;
    bool isCancelled() const override;

    // ---------------------------------------------------------------- request building
    void addRequestHeader(const std::string& header, const std::string& value);
    void setupPostBody();
    void appendPostData(const Bytes& data);
    void appendPostDataFromFile(const std::string& file);
    // Builds the body once, before sending; subclasses build their own bodies here.
    virtual void buildPostBody();
    void buildRequestHeaders();
    void applyCookieHeader();
    void updatePartialDownloadSize();

    // ---------------------------------------------------------------- response
    bool isResponseCompressed() const;
    // The body, inflated when the response is compressed; nullopt when there is none or it cannot be inflated.
    std::optional<Bytes> responseData() const;
    // The body as text in responseEncoding; nullopt without a body or when it cannot be decoded.
    std::optional<std::string> responseString() const;
    // For a delegate that confirmed a redirect (request:willRedirectToURL:).
    void redirectToURL(const std::shared_ptr<NSURL>& newURL);
    virtual std::shared_ptr<HXHTTPRequest> HEADRequest();
    virtual std::shared_ptr<HXHTTPRequest> copy() const;
    std::optional<unsigned long long> connectionID() const;
    bool removeTemporaryDownloadFile();
    bool removeTemporaryUncompressedDownloadFile();
    bool removeTemporaryUploadFile();
    bool removeTemporaryCompressedUploadFile();
    static bool removeFileAtPath(const std::string& path, std::shared_ptr<NSError>* error);

    // ---------------------------------------------------------------- properties (with behaviour)
    std::shared_ptr<NSURL> url() const;
    void setURL(const std::shared_ptr<NSURL>& url);
    std::string requestMethod() const;
    void setRequestMethod(const std::string& method);
    std::weak_ptr<HXHTTPRequestDelegate> delegate() const;
    void setDelegate(std::weak_ptr<HXHTTPRequestDelegate> delegate);
    std::shared_ptr<NSObject> queue() const;
    void setQueue(std::shared_ptr<NSObject> queue);
    std::weak_ptr<HXProgressDelegate> uploadProgressDelegate() const;
    void setUploadProgressDelegate(std::weak_ptr<HXProgressDelegate> delegate);
    std::weak_ptr<HXProgressDelegate> downloadProgressDelegate() const;
    void setDownloadProgressDelegate(std::weak_ptr<HXProgressDelegate> delegate);
    std::shared_ptr<Timer> statusTimer() const;
    void setStatusTimer(std::shared_ptr<Timer> timer);
    void setClientCertificateIdentity(std::shared_ptr<SecIdentity> identity);
    std::shared_ptr<SecIdentity> clientCertificateIdentity() const;
    std::weak_ptr<HXHTTPRequest> mainRequest() const;
    void setMainRequest(std::weak_ptr<HXHTTPRequest> request);
    std::weak_ptr<HXCacheDelegate> downloadCache() const;
    void setDownloadCache(std::weak_ptr<HXCacheDelegate> cache);
    // Alias of the platform's isSynchronous / setSynchronous:.
    bool isSynchronous() const { return synchronous_; }
    void setSynchronous(bool v) { synchronous_ = v; }
    std::recursive_mutex& cancelledLock() const { return cancelledLock_; }

    // ---------------------------------------------------------------- blocks
    void setStartedBlock(HXBasicBlock block);
    void setHeadersReceivedBlock(HXHeadersBlock block);
    void setCompletionBlock(HXBasicBlock block);
    void setFailedBlock(HXBasicBlock block);
    void setBytesReceivedBlock(HXProgressBlock block);
    void setBytesSentBlock(HXProgressBlock block);
    void setDownloadSizeIncrementedBlock(HXSizeBlock block);
    void setUploadSizeIncrementedBlock(HXSizeBlock block);
    void setDataReceivedBlock(HXDataBlock block);
    void setAuthenticationNeededBlock(HXBasicBlock block);
    void setProxyAuthenticationNeededBlock(HXBasicBlock block);
    void setRequestRedirectedBlock(HXBasicBlock block);

    // ---------------------------------------------------------------- progress
    void updateProgressIndicators();
    void updateUploadProgress();
    void updateDownloadProgress();
    void incrementUploadSizeBy(long long length);
    void incrementDownloadSizeBy(long long length);
    void removeUploadProgressSoFar();
    static void updateProgressIndicator(const std::weak_ptr<HXProgressDelegate>& indicator, unsigned long long progress,
                                        unsigned long long total);

    // ---------------------------------------------------------------- authentication
    // For a delegate or the sign-in dialog after a challenge: answer it again with the user name
    // and password (or the proxy ones) set since, or give up with HXAuthenticationErrorType.
    void retryUsingSuppliedCredentials();
    void cancelAuthentication();
    // "Authorization: Basic ..." from the UTF-8 bytes of "user:password"; the scheme becomes Basic.
    void addBasicAuthenticationHeaderWithUsername(const std::string& user, const std::string& password);
    std::optional<ValueDictionary> findCredentials();
    std::optional<ValueDictionary> findProxyCredentials();
    bool applyCredentials(const ValueDictionary& credentials);
    bool applyProxyCredentials(const ValueDictionary& credentials);
    void saveCredentialsToKeychain(const ValueDictionary& credentials);
    void saveProxyCredentialsToKeychain(const ValueDictionary& credentials);
    // The authentication objects of the current challenges (nullptr when none).
    std::shared_ptr<HTTPAuthentication> requestAuthentication() const;
    std::shared_ptr<HTTPAuthentication> proxyAuthentication() const;
    // Credentials kept in the platform's credential storage.
    static std::shared_ptr<NSURLCredential> savedCredentialsForHost(const std::string& host, int port,
                                                                    const std::string& protocol,
                                                                    const std::optional<std::string>& realm);
    static std::shared_ptr<NSURLCredential> savedCredentialsForProxy(const std::string& host, int port,
                                                                     const std::string& protocol,
                                                                     const std::optional<std::string>& realm);
    static void saveCredentials(const std::shared_ptr<NSURLCredential>& credential, const std::string& host, int port,
                                const std::string& protocol, const std::optional<std::string>& realm);
    static void saveCredentialsForProxy(const std::shared_ptr<NSURLCredential>& credential, const std::string& host,
                                        int port, const std::optional<std::string>& realm);
    static void removeCredentialsForHost(const std::string& host, int port, const std::string& protocol,
                                         const std::optional<std::string>& realm);
    static void removeCredentialsForProxy(const std::string& host, int port, const std::optional<std::string>& realm);

    // ---------------------------------------------------------------- class services
    static double defaultTimeOutSeconds();
    static void setDefaultTimeOutSeconds(double seconds);
    static std::shared_ptr<NSOperationQueue> sharedQueue();
    // Requests in flight: started (or queued with startAsynchronous) and not yet over, where a
    // request is over once its last delegate call and block have run on the main thread. And how
    // many have gone in flight so far.
    static int inFlightCount();
    static unsigned long long startedCount();
    // This request's place among the requests gone in flight (startedCount() when it went; 0
    // before it started).
    unsigned long long startNumber() const;
    static std::shared_ptr<NSThread> threadForRequest(const std::shared_ptr<HXHTTPRequest>& request);
    static void expirePersistentConnections();
    // The persistent-connection pool (copies of the records) and its size, for diagnostics.
    static std::vector<ValueDictionary> persistentConnectionRecords();

    static std::vector<ValueDictionary>& sessionCredentialsStore();        // hold sessionCredentialsLock()
    static std::vector<ValueDictionary>& sessionProxyCredentialsStore();   // hold sessionCredentialsLock()
    static std::recursive_mutex& sessionCredentialsLock();
    static void storeAuthenticationCredentialsInSessionStore(const ValueDictionary& entry);
    static void storeProxyAuthenticationCredentialsInSessionStore(const ValueDictionary& entry);
    static void removeAuthenticationCredentialsFromSessionStore(const Value& credentials);
    static void removeProxyAuthenticationCredentialsFromSessionStore(const Value& credentials);
    std::optional<ValueDictionary> findSessionAuthenticationCredentials();
    std::optional<ValueDictionary> findSessionProxyAuthenticationCredentials();

    static std::vector<std::shared_ptr<NSHTTPCookie>> sessionCookies();
    static void setSessionCookies(std::optional<std::vector<std::shared_ptr<NSHTTPCookie>>> cookies);
    static void addSessionCookie(const std::shared_ptr<NSHTTPCookie>& cookie);
    static void clearSession();

    static std::optional<std::string> defaultUserAgentString();
    static void setDefaultUserAgentString(std::optional<std::string> agent);
    static std::optional<std::string> mimeTypeForFileAtPath(const std::string& path);
    static std::string base64forData(const Bytes& data);
    static std::optional<double> dateFromRFC1123String(const std::optional<std::string>& text);
    static std::optional<double> expiryDateForRequest(const std::shared_ptr<HXHTTPRequest>& request, double maxAge);
    // Writes nothing when the Content-Type is absent; an unknown charset leaves the encoding.
    static void parseMimeType(std::optional<std::string>* mimeType, NSStringEncoding* encoding,
                              const std::optional<std::string>& contentType);

    static std::shared_ptr<HXCacheDelegate> defaultCache();
    static void setDefaultCache(std::shared_ptr<HXCacheDelegate> cache);

    static bool isNetworkInUse();
    static void setShouldUpdateNetworkActivityIndicator(bool update);
    static void showNetworkActivityIndicator();
    static void hideNetworkActivityIndicator();
    static void hideNetworkActivityIndicatorAfterDelay();
    static void hideNetworkActivityIndicatorIfNeeeded();
    static bool isMultitaskingSupported();

    // Bandwidth throttling.
    static bool isBandwidthThrottled();
    static unsigned long maxBandwidthPerSecond();
    static void setMaxBandwidthPerSecond(unsigned long bytes);
    static void incrementBandwidthUsedInLastSecond(unsigned long bytes);
    static unsigned long averageBandwidthUsedPerSecond();
    static void recordBandwidthUsage();
    static void measureBandwidthUsage();
    static unsigned long maxUploadReadLength();
    static void setShouldThrottleBandwidthForWWAN(bool throttle);
    static void throttleBandwidthForWWANUsingLimit(unsigned long limit);
    static void registerForNetworkReachabilityNotifications();
    static void unsubscribeFromNetworkReachabilityNotifications();
    static bool isNetworkReachableViaWWAN();
    static void reachabilityChanged();
    void performThrottling();

    // ---------------------------------------------------------------- plain properties
    HX_PROPERTY(std::shared_ptr<NSURL>, originalURL, setOriginalURL);
    HX_PROPERTY(std::shared_ptr<NSURL>, redirectURL, setRedirectURL);
    HX_PROPERTY(std::optional<unsigned long long>, requestID, setRequestID);
    HX_PROPERTY(int, tag, setTag) = 0;
    HX_PROPERTY(Value, userInfo, setUserInfo);
    HX_PROPERTY(std::string, runLoopMode, setRunLoopMode) = kDefaultRunLoopMode;
    HX_PROPERTY(std::string, didStartSelector, setDidStartSelector) = kHXSelRequestStarted;
    HX_PROPERTY(std::string, didReceiveResponseHeadersSelector, setDidReceiveResponseHeadersSelector) =
        kHXSelDidReceiveResponseHeaders;
    HX_PROPERTY(std::string, willRedirectSelector, setWillRedirectSelector) = kHXSelWillRedirectToURL;
    HX_PROPERTY(std::string, didFinishSelector, setDidFinishSelector) = kHXSelRequestFinished;
    HX_PROPERTY(std::string, didFailSelector, setDidFailSelector) = kHXSelRequestFailed;
    HX_PROPERTY(std::string, didReceiveDataSelector, setDidReceiveDataSelector) = kHXSelDidReceiveData;

    HX_PROPERTY(ValueDictionary, requestHeaders, setRequestHeaders);
    HX_PROPERTY(std::vector<std::shared_ptr<NSHTTPCookie>>, requestCookies, setRequestCookies);
    HX_PROPERTY(bool, useCookiePersistence, setUseCookiePersistence) = true;
    HX_PROPERTY(std::optional<std::string>, userAgent, setUserAgent);
    HX_PROPERTY(bool, haveBuiltRequestHeaders, setHaveBuiltRequestHeaders) = false;
    HX_PROPERTY(bool, useHTTPVersionOne, setUseHTTPVersionOne) = false;

    HX_PROPERTY(std::optional<Bytes>, postBody, setPostBody);
    HX_PROPERTY(std::optional<std::string>, postBodyFilePath, setPostBodyFilePath);
    HX_PROPERTY(bool, shouldStreamPostDataFromDisk, setShouldStreamPostDataFromDisk) = false;
    HX_PROPERTY(bool, didCreateTemporaryPostDataFile, setDidCreateTemporaryPostDataFile) = false;
    HX_PROPERTY(std::shared_ptr<NSOutputStream>, postBodyWriteStream, setPostBodyWriteStream);
    HX_PROPERTY(std::shared_ptr<HXInputStream>, postBodyReadStream, setPostBodyReadStream);
    HX_PROPERTY(std::optional<Bytes>, compressedPostBody, setCompressedPostBody);
    HX_PROPERTY(std::optional<std::string>, compressedPostBodyFilePath, setCompressedPostBodyFilePath);
    HX_PROPERTY(bool, shouldCompressRequestBody, setShouldCompressRequestBody) = false;
    HX_PROPERTY(unsigned long long, postLength, setPostLength) = 0;
    HX_PROPERTY(bool, haveBuiltPostBody, setHaveBuiltPostBody) = false;
    HX_PROPERTY(unsigned long long, uploadBufferSize, setUploadBufferSize) = 0;

    HX_PROPERTY(std::optional<ValueDictionary>, responseHeaders, setResponseHeaders);
    HX_PROPERTY(std::vector<std::shared_ptr<NSHTTPCookie>>, responseCookies, setResponseCookies);
    HX_PROPERTY(int, responseStatusCode, setResponseStatusCode) = 0;
    HX_PROPERTY(std::optional<std::string>, responseStatusMessage, setResponseStatusMessage);
    HX_PROPERTY(std::optional<Bytes>, rawResponseData, setRawResponseData);
    HX_PROPERTY(NSStringEncoding, responseEncoding, setResponseEncoding) = 0;
    HX_PROPERTY(NSStringEncoding, defaultResponseEncoding, setDefaultResponseEncoding) = NSISOLatin1StringEncoding;
    HX_PROPERTY(unsigned long long, contentLength, setContentLength) = 0;
    HX_PROPERTY(bool, allowCompressedResponse, setAllowCompressedResponse) = true;
    HX_PROPERTY(bool, shouldWaitToInflateCompressedResponses, setShouldWaitToInflateCompressedResponses) = true;
    HX_PROPERTY(std::shared_ptr<HXDataDecompressor>, dataDecompressor, setDataDecompressor);
    HX_PROPERTY(std::shared_ptr<NSError>, error, setError);
    HX_PROPERTY(bool, complete, setComplete) = false;
    HX_PROPERTY(bool, downloadComplete, setDownloadComplete) = false;
    HX_PROPERTY(bool, inProgress, setInProgress) = false;

    HX_PROPERTY(std::optional<std::string>, downloadDestinationPath, setDownloadDestinationPath);
    HX_PROPERTY(std::optional<std::string>, temporaryFileDownloadPath, setTemporaryFileDownloadPath);
    HX_PROPERTY(std::optional<std::string>, temporaryUncompressedDataDownloadPath, setTemporaryUncompressedDataDownloadPath);
    HX_PROPERTY(std::shared_ptr<NSOutputStream>, fileDownloadOutputStream, setFileDownloadOutputStream);
    HX_PROPERTY(std::shared_ptr<NSOutputStream>, inflatedFileDownloadOutputStream, setInflatedFileDownloadOutputStream);
    HX_PROPERTY(bool, allowResumeForFileDownloads, setAllowResumeForFileDownloads) = false;
    HX_PROPERTY(unsigned long long, partialDownloadSize, setPartialDownloadSize) = 0;

    HX_PROPERTY(std::optional<std::string>, username, setUsername);
    HX_PROPERTY(std::optional<std::string>, password, setPassword);
    HX_PROPERTY(std::optional<std::string>, domain, setDomain);
    HX_PROPERTY(std::optional<std::string>, authenticationRealm, setAuthenticationRealm);
    HX_PROPERTY(std::optional<std::string>, authenticationScheme, setAuthenticationScheme);
    HX_PROPERTY(std::optional<ValueDictionary>, requestCredentials, setRequestCredentials);
    HX_PROPERTY(bool, useKeychainPersistence, setUseKeychainPersistence) = false;
    HX_PROPERTY(bool, useSessionPersistence, setUseSessionPersistence) = true;
    HX_PROPERTY(bool, shouldPresentAuthenticationDialog, setShouldPresentAuthenticationDialog) = false;
    HX_PROPERTY(bool, shouldPresentCredentialsBeforeChallenge, setShouldPresentCredentialsBeforeChallenge) = true;
    HX_PROPERTY(int, authenticationNeeded, setAuthenticationNeeded) = HXNoAuthenticationNeededYet;
    HX_PROPERTY(int, authenticationRetryCount, setAuthenticationRetryCount) = 0;
    HX_PROPERTY(std::vector<std::shared_ptr<SecCertificate>>, clientCertificates, setClientCertificates);
    HX_PROPERTY(bool, validatesSecureCertificate, setValidatesSecureCertificate) = true;

    HX_PROPERTY(std::optional<std::string>, proxyHost, setProxyHost);
    HX_PROPERTY(int, proxyPort, setProxyPort) = 0;
    HX_PROPERTY(std::optional<std::string>, proxyType, setProxyType);
    HX_PROPERTY(std::optional<std::string>, proxyUsername, setProxyUsername);
    HX_PROPERTY(std::optional<std::string>, proxyPassword, setProxyPassword);
    HX_PROPERTY(std::optional<std::string>, proxyDomain, setProxyDomain);
    HX_PROPERTY(std::optional<std::string>, proxyAuthenticationRealm, setProxyAuthenticationRealm);
    HX_PROPERTY(std::optional<std::string>, proxyAuthenticationScheme, setProxyAuthenticationScheme);
    HX_PROPERTY(std::optional<ValueDictionary>, proxyCredentials, setProxyCredentials);
    HX_PROPERTY(bool, shouldPresentProxyAuthenticationDialog, setShouldPresentProxyAuthenticationDialog) = true;
    HX_PROPERTY(int, proxyAuthenticationRetryCount, setProxyAuthenticationRetryCount) = 0;
    HX_PROPERTY(std::shared_ptr<NSURL>, PACurl, setPACurl);
    HX_PROPERTY(bool, isPACFileRequest, setIsPACFileRequest) = false;
    HX_PROPERTY(std::shared_ptr<HXHTTPRequest>, PACFileRequest, setPACFileRequest);
    HX_PROPERTY(std::shared_ptr<NSInputStream>, PACFileReadStream, setPACFileReadStream);
    HX_PROPERTY(std::optional<Bytes>, PACFileData, setPACFileData);

    HX_PROPERTY(bool, shouldRedirect, setShouldRedirect) = true;
    HX_PROPERTY(bool, needsRedirect, setNeedsRedirect) = false;
    HX_PROPERTY(int, redirectCount, setRedirectCount) = 0;
    HX_PROPERTY(bool, shouldUseRFC2616RedirectBehaviour, setShouldUseRFC2616RedirectBehaviour) = false;

    HX_PROPERTY(bool, shouldAttemptPersistentConnection, setShouldAttemptPersistentConnection) = true;
    HX_PROPERTY(double, persistentConnectionTimeoutSeconds, setPersistentConnectionTimeoutSeconds) = 60.0;
    HX_PROPERTY(bool, connectionCanBeReused, setConnectionCanBeReused) = false;
    HX_PROPERTY(std::shared_ptr<ValueDictionary>, connectionInfo, setConnectionInfo);
    HX_PROPERTY(std::shared_ptr<HTTPReadStream>, readStream, setReadStream);
    HX_PROPERTY(bool, readStreamIsScheduled, setReadStreamIsScheduled) = false;
    HX_PROPERTY(std::optional<double>, lastActivityTime, setLastActivityTime);
    HX_PROPERTY(bool, shouldContinueWhenAppEntersBackground, setShouldContinueWhenAppEntersBackground) = false;

    HX_PROPERTY(double, timeOutSeconds, setTimeOutSeconds) = 10.0;
    // Limits of the whole request, 0 for none; a new request takes the process's (HTTPDefaultLoadLimits).
    // overallTimeOutSeconds: the request fails with the timeout error once that long has passed
    // since it started, however the server sends.
    // lowSpeedBytes, lowSpeedSeconds: the request fails with the timeout error when an attempt
    // moves (sends and receives) fewer than lowSpeedBytes in a window of lowSpeedSeconds; the
    // windows follow one another from the start of each attempt, and no retry follows.
    // maxBodySize: a response body of more bytes (as received) held in memory or handed to a data
    // receiver fails the request with HXResponseTooLargeErrorType; maxInflatedSize: so does a
    // compressed body that inflates to more there. maxDownloadFileSize: the same two limits for a
    // body that goes to the downloadDestinationPath file.
    HX_PROPERTY(double, overallTimeOutSeconds, setOverallTimeOutSeconds) = 0;
    HX_PROPERTY(unsigned long long, lowSpeedBytes, setLowSpeedBytes) = 0;
    HX_PROPERTY(double, lowSpeedSeconds, setLowSpeedSeconds) = 0;
    HX_PROPERTY(unsigned long long, maxBodySize, setMaxBodySize) = 0;
    HX_PROPERTY(unsigned long long, maxInflatedSize, setMaxInflatedSize) = 0;
    HX_PROPERTY(unsigned long long, maxDownloadFileSize, setMaxDownloadFileSize) = 0;
    HX_PROPERTY(int, numberOfTimesToRetryOnTimeout, setNumberOfTimesToRetryOnTimeout) = 0;
    HX_PROPERTY(int, retryCount, setRetryCount) = 0;
    HX_PROPERTY(bool, willRetryRequest, setWillRetryRequest) = false;

    HX_PROPERTY(bool, showAccurateProgress, setShowAccurateProgress) = true;
    HX_PROPERTY(bool, shouldResetDownloadProgress, setShouldResetDownloadProgress) = true;
    HX_PROPERTY(bool, shouldResetUploadProgress, setShouldResetUploadProgress) = true;
    HX_PROPERTY(unsigned long long, totalBytesRead, setTotalBytesRead) = 0;
    HX_PROPERTY(unsigned long long, totalBytesSent, setTotalBytesSent) = 0;
    HX_PROPERTY(unsigned long long, lastBytesRead, setLastBytesRead) = 0;
    HX_PROPERTY(unsigned long long, lastBytesSent, setLastBytesSent) = 0;
    HX_PROPERTY(bool, updatedProgress, setUpdatedProgress) = false;

    HX_PROPERTY(int, cachePolicy, setCachePolicy) = 0;
    HX_PROPERTY(int, cacheStoragePolicy, setCacheStoragePolicy) = 0;
    HX_PROPERTY(bool, didUseCachedResponse, setDidUseCachedResponse) = false;
    HX_PROPERTY(double, secondsToCache, setSecondsToCache) = 0;

public:
    struct Impl;   // the request's internal state (transfer, callbacks, locks)
    // Ends the network thread's loop and waits for the thread; requests in flight stay where they
    // are. The application calls it before main returns; an exit handler calls it again for a
    // process that calls exit elsewhere.
    static void stopNetworkThread();

protected:
    // ---------------------------------------------------------------- the transfer (network thread)
    void startRequest();
    void scheduleReadStream();
    void unscheduleReadStream();
    void destroyReadStream();
    void handleNetworkEvent(CFStreamEventType type);
    void handleStreamError();
    bool retryUsingNewConnection();
    void updateStatus();
    void checkRequestStatus();
    bool shouldTimeOut();
    bool pastOverallDeadline() const;   // hold cancelledLock()
    bool movesTooSlowly();              // hold cancelledLock(); starts the next window when not
    void readResponseHeaders();
    bool willRedirect();
    void parseStringEncodingFromHeaders();
    void performRedirect();
    bool willAskDelegateToConfirmRedirect();
    void handleBytesAvailable();
    void handleStreamComplete();
    // Resuming a download to a file. The headers that ask for the rest of the partial file:
    // "Range" from its size and "If-Range" with the validator (the strong ETag or else the
    // Last-Modified of the answer that began the file), kept in a file beside it; none when there
    // is nothing to resume.
    std::vector<std::pair<std::string, std::string>> resumeHeaders();
    void storeResumeValidator();
    void removeResumeValidator();
    // Settles with the headers how the answer to a "Range" is taken (Impl::resume).
    void decideResume();
    // Drops the partial file and its validator and sends the request again without a range.
    void startAgainWithoutResuming();
    // Leaves the current attempt's stream and connection behind before the request is sent again.
    void abandonAttempt();
    // Closes and drops the output streams of a download to a file; the files stay.
    void closeDownloadFileStreams();
    // Closes the download's file streams and deletes its temporary files (the downloaded part
    // stays when the download may be resumed).
    void discardDownloadFiles();
    void useDataFromCache();
    void cancelLoad();
    void failWithError(const std::shared_ptr<NSError>& error);
    void markAsFinished();
    void countInFlight();          // once per run, until markAsFinished
    void cancelOnRequestThread();
    // Runs fn where the transfer runs: the network thread, or a synchronous request's own thread.
    void performOnRequestThread(void (HXHTTPRequest::*step)());
    bool awaitingRedirectConfirmation() const;
    void requestFinished();
    // Gives a copy (made and initialised by the caller) this request's copied properties.
    void copyPropertiesTo(HXHTTPRequest& r) const;
    // Settles the proxy: the request's own, the system's for the URL, or a proxy script's answer.
    // false while a script is fetched (the transfer starts when it is done) or when the request failed.
    bool configureProxies();
    void fetchPACFile();
    // Runs a proxy script for the URL in its sandbox and takes its first usable proxy; a script that
    // fails, runs too long or answers nothing usable leaves the request direct.
    void runPACScript(const std::optional<std::string>& script);
    void continueAfterPACFetch();
    // Reads a proxy script from a regular file or a pipe as its bytes arrive, on the request's
    // run loop, within the script's deadline; the transfer starts at the end (with the script's
    // proxy when it was read whole). false when the file cannot be read: the request goes direct.
    bool readPACFile(const std::string& path);
    void readPACFileBytes();
    void endPACFileRead(bool whole);
    // How long a proxy script may take to arrive (from a file or over HTTP).
    double PACDeadline() const;
    void applyAuthorizationHeader();
    // The session's credentials for the request's proxy, once the proxy is known (the system
    // settings and proxy scripts settle it after the server's credentials are applied).
    void applySessionProxyCredentials();
    void attemptToApplyCredentialsAndResume();
    void attemptToApplyProxyCredentialsAndResume();
    // The answer to a challenge of the server or (proxy) of the proxy.
    void answerChallenge(bool proxy);
    void failAuthentication();
    void resumeWithSuppliedCredentials();
    // A challenge was read and the request waits for credentials from its delegate or the dialog.
    bool awaitingCredentials() const;
    bool willAskDelegate(bool proxy);
    void askDelegate(bool proxy);
    bool willAskDelegateForCredentials();
    void askDelegateForCredentials();
    bool willAskDelegateForProxyCredentials();
    void askDelegateForProxyCredentials();
    bool showAuthenticationDialog();
    bool showProxyAuthenticationDialog();

    // ---------------------------------------------------------------- callbacks (main thread)
    void requestStarted();
    void requestReceivedResponseHeaders(const ValueDictionary& headers);
    void requestRedirected();
    void requestWillRedirectToURL(const std::shared_ptr<NSURL>& url);
    void waitUntilMarkedFinished();   // main thread: until the ending transfer step is over
    void reportFinished();
    void reportFailure();
    void passOnReceivedData(const Bytes& data);
    void releaseBlocksOnMainThread();
    void showProgress(bool upload, unsigned long long progress, unsigned long long total);
    // Calls one of the request's blocks on the main thread, when it is still set there.
    template <class Block, class Call>
    void blockOnMain(Block Impl::*field, Call call);
    // Sets one of the request's blocks (under both locks, as every callback is set).
    template <class Block>
    void setBlock(Block Impl::*field, Block block);
    // One response header (exact name) without copying the whole dictionary; whether headers were read.
    std::optional<std::string> responseHeader(std::string_view name) const;
    bool haveResponseHeaders() const;

    // This request as a shared reference (it always lives in a shared_ptr).
    std::shared_ptr<HXHTTPRequest> sharedRequest() { return std::static_pointer_cast<HXHTTPRequest>(shared_from_this()); }
    std::shared_ptr<const HXHTTPRequest> sharedRequest() const {
        return std::static_pointer_cast<const HXHTTPRequest>(shared_from_this());
    }

    mutable std::recursive_mutex propertyLock_;
    mutable std::recursive_mutex cancelledLock_;
    std::unique_ptr<Impl> hx_;
    bool synchronous_ = false;
};

#undef HX_PROPERTY
