#pragma once

#include "fake_platform/fake_platform.hpp"
#include "support/signed_in.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorin::test {

// A fresh home, the fake platform with its default routes, the program pointed at it
// and signed in as the demo candidate; the request log starts empty.
class SignedInTest : public ::testing::Test {
protected:
    SignedInTest() {
        fake::install_defaults(platform);
        point_at(platform);
        sign_in();
        platform.clear_log();
    }

    // The requests with this method and path, oldest first.
    std::vector<fake::RecordedRequest> sent(const std::string& method, const std::string& path) const {
        std::vector<fake::RecordedRequest> out;
        for (const auto& r : platform.requests())
            if (r.method == method && r.path == path) out.push_back(r);
        return out;
    }

    TempHome home;
    fake::FakePlatform platform;
};

}  // namespace quorin::test
