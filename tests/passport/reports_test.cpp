#include "passport/reports.hpp"

#include "support/errors.hpp"

#include <gtest/gtest.h>

using namespace quorin;

TEST(Reports, ValidUuidLowersAndTrimsNothing) {
    const struct {
        const char* input;
        const char* result;  // the id answered, or the error text
    } cases[] = {
        {"5f1c2a9e-7b3d-4e8f-a6c1-0d2e4f6a8b9c", "5f1c2a9e-7b3d-4e8f-a6c1-0d2e4f6a8b9c"},
        {"5F1C2A9E-7B3D-4E8F-A6C1-0D2E4F6A8B9C", "5f1c2a9e-7b3d-4e8f-a6c1-0d2e4f6a8b9c"},
        {" 5f1c2a9e-7b3d-4e8f-a6c1-0d2e4f6a8b9c", "file not found: that report"},
        {"5f1c2a9e-7b3d-4e8f-a6c1-0d2e4f6a8b9c ", "file not found: that report"},
        {"5f1c2a9e-7b3d-4e8f-a6c1-0d2e4f6a8b9", "file not found: that report"},
        {"5f1c2a9e-7b3d-4e8f-a6c1-0d2e4f6a8b9cc", "file not found: that report"},
        {"5f1c2a9e7b3d-4e8f-a6c1-0d2e4f6a8b9c-", "file not found: that report"},
        {"5f1c2a9g-7b3d-4e8f-a6c1-0d2e4f6a8b9c", "file not found: that report"},
        {"5f1c2a9e-7b3d-4e8f-a6c1-0d2e4f6a8b\xc3\xa9", "file not found: that report"},
        {"", "file not found: that report"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::string result;
        try {
            result = reports::valid_uuid(c.input);
        } catch (const error::AppError& e) {
            result = e.to_string();
        }
        EXPECT_EQ(result, c.result);
    }
}
