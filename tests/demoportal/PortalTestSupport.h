#pragma once
// A demo portal on a free port, and plain HTTP calls to it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "platform/foundation/Value.h"
#include "tools/demoportal/DemoPortal.h"
#include "tools/demoportal/Service.h"
#include "tools/fakeportal/FakePortal.h"

// A plain client that waits as long as a busy machine may need: the library's own read timeout
// is 5 s, and a portal answer (a sample movie encoded on its first request, a large log decoded
// and recorded) takes seconds under a sanitizer build on a loaded machine.
inline httplib::Client portalClient(const std::string& base) {
    httplib::Client client(base);
    client.set_read_timeout(60, 0);
    return client;
}

class PortalTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(portal.start(&error)) << error;
    }

    httplib::Result get(const std::string& path) {
        return portalClient(portal.baseURL()).Get(path.c_str());
    }
    // The whole JSON reply of a JSON-RPC call ({"result": ..., "id": 1}).
    Value call(const std::string& path, const std::string& method, const Value& params) {
        auto client = portalClient(portal.baseURL());
        std::string body = fakeportal::writeJSON(
            Value::dictionary({{"method", method}, {"params", Value::array({params})}, {"id", 1}}));
        auto res = client.Post(path.c_str(), body, "application/json");
        if (!res) return Value("transport failure");
        auto parsed = fakeportal::parseJSON(res->body);
        return parsed ? *parsed : Value("not JSON: " + res->body);
    }
    Value result(const std::string& path, const std::string& method, const Value& params) {
        return call(path, method, params)["result"];
    }
    std::string resizePath(int w, int h, const std::string& address) {
        return "/news/service/photo/resize/" + std::to_string(w) + "x" + std::to_string(h) + "/" +
               demoportal::base64Encode(address);
    }

    static constexpr const char* kNews = "/news/service/iphone/jsonrpc";
    static constexpr const char* kComment = "/comment/service/jsonrpc";
    static constexpr const char* kVote = "/vote/service/jsonrpc";
    static constexpr const char* kPush = "/push/apns/service/jsonrpc";
    static constexpr const char* kBlog = "/api/Service_for_Cms.php";

    demoportal::DemoPortal portal{demoportal::DemoPortal::Options{0, ""}};
};
