#include "Class/Share/CommenShare.h"

#include "Class/App/AppSettings.h"

void CommenShare::init() { initJJ(); }

void CommenShare::initJJ() { JJApi::registerApp(AppSettings::chirpAppId()); }

// Chirp's requests and answers are ignored.
void CommenShare::onReq(const std::shared_ptr<BaseReq>& req) { (void)req; }
void CommenShare::onResp(const std::shared_ptr<BaseResp>& resp) { (void)resp; }
