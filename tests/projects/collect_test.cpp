#include "projects/collect.hpp"

#include "core/error.hpp"
#include "projects/projects.hpp"
#include "session/session.hpp"

#include <gtest/gtest.h>

using namespace quorin;

TEST(Collect, DisplayPathDecodesAndDropsVerbatimPrefixes) {
    const struct {
        std::string path;
        std::string shown;
    } cases[] = {
        {"/home/me/project", "/home/me/project"},
        {"/home/me/\xff.txt", "/home/me/\xef\xbf\xbd.txt"},
        {"\\\\?\\C:\\work", "C:\\work"},
        {"\\\\?\\UNC\\server\\share", "\\\\server\\share"},
        {"\\\\?\\", ""},
        {"\\\\server\\share", "\\\\server\\share"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(collect::display_path(c.path), c.shown);
    }
}

TEST(Projects, CollectionsLiveInTheDataFolder) {
    EXPECT_THROW(projects::collections_dir(), error::AppError);
    session::init("/tmp/quorin-data");
    EXPECT_EQ(projects::collections_dir(), std::filesystem::path{"/tmp/quorin-data/collections"});
}
