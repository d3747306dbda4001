#pragma once
// The client of the Linli open platform: the user's session (a token from the sign-in dialog,
// exchanged for a session key and secret, kept in the preferences), signed REST calls, the
// platform's web dialogs, and one delegate told of everything.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Class/Linli/LODialogs.h"
#include "Class/Linli/LORequest.h"
#include "platform/foundation/NSObject.h"

class Linli;
class LinliPay;
class UIImage;
class LOSessionKeyExchange;

// Every operation is optional.
class LinliDelegate {
public:
    virtual ~LinliDelegate() = default;
    virtual void linliDidLogin(const std::shared_ptr<Linli>&) {}
    virtual void linli_loginFailWithError(const std::shared_ptr<Linli>&, const std::shared_ptr<LOError>&) {}
    virtual void linliDialogDidCancel(const std::shared_ptr<Linli>&) {}
    virtual void linli_requestDidReturnResponse(const std::shared_ptr<Linli>&, const std::shared_ptr<LOResponse>&) {}
    // Whether the delegate answers request failures (else the client shows an alert).
    virtual bool answersRequestFail() const { return true; }
    virtual void linli_requestFailWithError(const std::shared_ptr<Linli>&, const std::shared_ptr<LOError>&) {}
    virtual void linliDidLogout(const std::shared_ptr<Linli>&) {}
};

// The preference keys of the stored session.
inline const std::string kLinliAccessTokenKey = "access_Token";
inline const std::string kLinliExpirationDateKey = "expiration_Date";
inline const std::string kLinliSessionKeyKey = "session_Key";
inline const std::string kLinliSecretKeyKey = "secret_Key";
inline const std::string kLinliSessionUserIdKey = "session_UserId";
inline const std::string kNotificationDidGetLoggedInUserId = "kNotificationDidGetLoggedInUserId";

class Linli : public NSObject, public LORequestDelegate, public LODialogDelegate {
public:
    static std::shared_ptr<Linli> sharedLinli();
    static std::shared_ptr<Linli> newLinLi();

    std::optional<std::string> accessToken, secret, sessionKey, appKey, appId;
    std::optional<double> expirationDate;   // seconds since 1970
    std::vector<std::string> permissions;
    std::weak_ptr<LinliDelegate> linliDelegate;
    std::shared_ptr<LORequest> request;

    bool isSessionValid();
    void authorizationWithPermisson(std::vector<std::string> permissions, std::weak_ptr<LinliDelegate> delegate);
    void authorizationInNavigationWithPermisson(std::vector<std::string> permissions, std::weak_ptr<LinliDelegate> delegate);
    void authorizeWithLLAppAuth(bool, bool);
    void passwordFlowAuthorizationWithParam(std::shared_ptr<LOPasswordFlowRequestParam> param, std::weak_ptr<LinliDelegate> delegate);
    void logout(std::weak_ptr<LinliDelegate> delegate);

    std::shared_ptr<LORequest> requestWithParams(ValueDictionary params, std::weak_ptr<LinliDelegate> delegate);
    std::shared_ptr<LORequest> requestWithParam(std::shared_ptr<LORequestParam> param, std::weak_ptr<LORequestDelegate> delegate);
    std::shared_ptr<LORequest> openUrl(const std::string& url, ValueDictionary params, const std::string& httpMethod,
                                       std::weak_ptr<LORequestDelegate> delegate);
    std::shared_ptr<LORequest> sendRequestWithUrl(const std::string& url, std::shared_ptr<LORequestParam> param,
                                                  const std::string& httpMethod, std::weak_ptr<LORequestDelegate> delegate);
    void getLoggedInUserId();

    void createAlbum(std::shared_ptr<LOCreateAlbumRequestParam> p, std::weak_ptr<LinliDelegate> d);
    void getAlbums(std::shared_ptr<LOAlbumsInfoRequestParam> p, std::weak_ptr<LinliDelegate> d);
    void getUsersInfo(std::shared_ptr<LOUserInfoRequestParam> p, std::weak_ptr<LinliDelegate> d);
    void publishPhoto(std::shared_ptr<LOPublishPhotoRequestParam> p, std::weak_ptr<LinliDelegate> d);
    void getFriends(std::shared_ptr<LOGetFriendsRequestParam> p, std::weak_ptr<LinliDelegate> d);
    void getFriendsInfo(std::shared_ptr<LOGetFriendsInfoRequestParam> p, std::weak_ptr<LinliDelegate> d);

    void dialog(const std::string& action, ValueDictionary params, std::weak_ptr<LinliDelegate> delegate);
    void dialogInNavigation(const std::string& action, ValueDictionary params, std::weak_ptr<LinliDelegate> delegate);
    void publishPhotoSimplyWithImage(const std::shared_ptr<UIImage>& image, const std::string& caption);
    std::shared_ptr<LinliPay> getLinliPayWithSecret(const std::string& secret, bool localMem);

    // The session-key exchange: one asynchronous request for the token's key and secret, both
    // or nothing, within 20 s. `done` runs on the main run loop with the pair or an error.
    using ExchangeDone = std::function<void(std::optional<std::pair<std::string, std::string>> keyAndSecret,
                                            std::shared_ptr<LOError> error)>;
    static void exchangeSessionKey(const std::string& token, ExchangeDone done);
    static constexpr double kSessionKeyTimeout = 20;

    // Stores a new sign-in: token and date, then the exchanged key and secret, then the user id.
    // Nothing is stored when the exchange fails. `done` gets nullptr on success.
    void completeLogin(const std::string& token, double expirationDate, std::function<void(std::shared_ptr<LOError>)> done);
    void saveUserSessionInfo();
    void delUserSessionInfo();
    static void deleteLinliCookies();

    // LORequestDelegate
    void request_didLoad(const std::shared_ptr<LORequest>& r, const Value& result) override;
    void request_didFailWithLOError(const std::shared_ptr<LORequest>& r, const std::shared_ptr<LOError>& e) override;
    void request_didFailWithError(const std::shared_ptr<LORequest>&, const std::shared_ptr<NSError>&) override;
    // LODialogDelegate
    void authDialog_withOperateType(const std::shared_ptr<UIViewController>& dialog, int type) override;
    void widgetDialog_withOperateType(const std::shared_ptr<UIViewController>& dialog, int type) override;

private:
    void setUp();
    std::shared_ptr<LOWebDialogViewController> showAuthorizeDialog(bool inNavigation);
    void loginFailed(const std::shared_ptr<LOError>& error);
    template <class P>
    void typedCall(const std::shared_ptr<P>& param, const char* method, std::weak_ptr<LinliDelegate> d);
    std::shared_ptr<LinliDelegate> delegate() const { return linliDelegate.lock(); }
    std::shared_ptr<UIActivityIndicatorView> spinner_;
};

// The response of a web dialog (either presentation); nullptr for other screens.
std::shared_ptr<LOResponse> LODialogResponse(const std::shared_ptr<UIViewController>& dialog);
