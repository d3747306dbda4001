#pragma once
// A temporary application home for storage tests; the real home is never touched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/foundation/NSPathUtilities.h"

class TempHomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / "lanyu-storage-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        root_ = templ;
        previous_ = setApplicationHomeDirectory(root_ + "/home");
    }
    void TearDown() override {
        setApplicationHomeDirectory(previous_);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    // A scratch folder beside the home.
    std::string scratch(const std::string& name) const {
        std::string p = root_ + "/" + name;
        std::filesystem::create_directories(p);
        return p;
    }
    std::string root_;
    std::string previous_;
};
