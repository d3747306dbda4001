#pragma once
// A demo portal on a free port, and plain HTTP calls to it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "platform/foundation/Value.h"
#include "tools/demoportal/DemoPortal.h"
#include "tools/demoportal/Service.h"
#include "tools/fakeportal/FakePortal.h"

class PortalTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(portal.start(&error)) << error;
    }

    httplib::Result get(const std::string& path) {
        httplib::Client client(portal.baseURL());
        // a sample movie is encoded on its first request, which takes seconds on a busy machine
        client.set_read_timeout(60, 0);
        return client.Get(path.c_str());
    }
    // The whole JSON reply of a JSON-RPC call ({"result": ..., "id": 1}).
    Value call(const std::string& path, const std::string& method, const Value& params) {
        httplib::Client client(portal.baseURL());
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
