#pragma once
// A fresh application home, preferences, bundle, clock, screen and network for each test.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Class/Main/ShowContentDelegate.h"
#include "HXHTTPRequest/Reachability.h"
#include "platform/network/SCNetworkReachability.h"

enum class Network { None, Mobile, WiFi };

// A channel screen's host that keeps every screen it was asked to show.
class HostRecorder : public ShowContentDelegate {
public:
    void showContentView(const std::shared_ptr<UIViewController>& screen) override { shown.push_back(screen); }
    void presentContentView(const std::shared_ptr<UIViewController>&) override {}
    void dismissContentView() override {}
    std::vector<std::shared_ptr<UIViewController>> shown;
};

class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The network as Reachability will report it from now on.
    static void setNetwork(Network network);
    // Forgets every screen singleton and the share hub.
    static void releaseSingletons();
    // A home folder named after the test.
    std::filesystem::path home_;
};
