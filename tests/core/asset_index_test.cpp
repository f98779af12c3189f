/*
 * Checks that an index built from n distinct keys gives them n distinct slots below n, and that a
 * lookup leads from each key back to its own position.
 */
#include "core/asset_index.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace quorin;

TEST(AssetIndex, EveryKeyLandsOnItsOwnSlot) {
    for (std::size_t n : {1u, 2u, 7u, 98u, 500u}) {
        SCOPED_TRACE(n);
        std::vector<std::string> names;
        for (std::size_t i = 0; i < n; ++i) names.push_back("/assets/file-" + std::to_string(i * 7919) + ".js");
        // These are views into names, so names must be complete first: growing it later could
        // leave them dangling.
        const std::vector<std::string_view> keys{names.begin(), names.end()};
        const auto index = asset_index::build(keys);
        ASSERT_EQ(index.slots.size(), n);
        const asset_index::View view{index.key, index.displacements};
        std::set<std::size_t> seen;
        for (std::size_t i = 0; i < n; ++i) {
            const auto s = asset_index::slot(view, n, keys[i]);
            // Stops on a slot out of range before it is used as a subscript.
            ASSERT_LT(s, n);
            EXPECT_EQ(index.slots[s], i);
            seen.insert(s);
        }
        EXPECT_EQ(seen.size(), n);
    }
}

TEST(AssetIndex, RefusesARepeatedKey) {
    EXPECT_THROW(asset_index::build({"/index.html", "/a.js", "/index.html"}), std::invalid_argument);
    // An empty key list is valid and gives an empty index.
    EXPECT_TRUE(asset_index::build({}).slots.empty());
}
