#pragma once
// A fresh application home, preferences, bundle, clock, screen and network for each test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "HXHTTPRequest/Reachability.h"
#include "platform/network/SCNetworkReachability.h"

enum class Network { None, Mobile, WiFi };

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
