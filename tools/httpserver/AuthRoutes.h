#pragma once
// Routes of the test server that ask for a password. Each answers 200 with "ok <user>" once the
// right credentials arrive and a challenge otherwise:
//   /auth/basic          401 Basic, realm "Basic Realm"
//   /auth/basic-other    401 Basic, realm "Other Realm"
//   /auth/digest         401 Digest MD5, qop=auth, realm "Digest Realm" (nonce counts must grow)
//   /auth/digest-sess    401 Digest MD5-sess, qop=auth, realm "Digest Realm"
//   /auth/digest-stale   like /auth/digest, but the first right answer to each new nonce is told
//                        that the nonce went stale (a fresh one comes with stale=true)
//   /auth/digest-moved   like /auth/digest, then 302 to /auth/digest
//   /auth/refuse         401 Basic, realm "Refusing Realm", whatever is sent
//   /auth/unknown        401 with a scheme that takes no password ("Bearer")
//   /auth/ntlm           NTLM version 2 on one kept-alive connection: negotiate, challenge,
//                        authenticate; the account's domain and user name, any case
// A forward-proxy stand-in: a request in absolute form for `proxiedURL` gets 407 Basic (realm
// "Proxy Realm") until its "Proxy-Authorization" is right, then "proxied <target>".
#include <memory>
#include <string>

#include "tools/httpserver/TestHTTPServer.h"

namespace testhttp {

struct AuthAccount {
    std::string user = "jo";
    std::string password = "s3cret";
    std::string domain = "CORP";
};

void addAuthenticationRoutes(TestHTTPServer& server, AuthAccount account = {});
void addProxyAuthenticationRoute(TestHTTPServer& server, const std::string& proxiedURL, AuthAccount account = {});

}  // namespace testhttp
