#pragma once
// The share hub's Linli side: posts a text ("status.set") or a picture ("photos.upload"), signs
// in first when there is no session (keeping the share for after the sign-in), and tells the
// reader the outcome in an alert titled "邻里分享".
#include <memory>
#include <string>
#include <vector>

#include "Class/Linli/Linli.h"

class UIImage;
class CommenShare;

class LinliShare : public NSObject, public LinliDelegate {
public:
    static std::shared_ptr<LinliShare> shared();
    // The scopes asked for at every sign-in, in order.
    static const std::vector<std::string>& permissions();

    // `hub` keeps the share that waits for the sign-in.
    void sendLinLiWithImage(CommenShare& hub, const std::shared_ptr<UIImage>& image, const std::string& content);
    void initLinLi();
    bool isLoginLinLi();
    void logoutLinLi();

    void linliDidLogin(const std::shared_ptr<Linli>&) override;
    void linli_requestDidReturnResponse(const std::shared_ptr<Linli>&, const std::shared_ptr<LOResponse>&) override;
    void linli_requestFailWithError(const std::shared_ptr<Linli>&, const std::shared_ptr<LOError>&) override;
    void linli_loginFailWithError(const std::shared_ptr<Linli>&, const std::shared_ptr<LOError>&) override;

private:
    void send(const std::shared_ptr<UIImage>& image, const std::string& content);
};
