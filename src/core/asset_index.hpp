#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The perfect-hash index of the embedded asset table: a lookup hashes the path once
// and compares the path of one entry. Built at build time by the asset generator (and
// by tests), read at run time.
namespace quorin::asset_index {

struct Displacement {
    std::uint32_t d1 = 0;
    std::uint32_t d2 = 0;
};

// One displacement pair per bucket; `slots[i]` is the position, in the caller's list of
// keys, of the key that lands on slot i.
struct Index {
    std::uint64_t key = 0;
    std::vector<Displacement> displacements;
    std::vector<std::uint32_t> slots;
};

// A read-only view of an index, as the generated table holds it.
struct View {
    std::uint64_t key = 0;
    std::span<const Displacement> displacements;
};

// The slot `path` lands on, for an index over `count` keys (count > 0).
std::size_t slot(const View& index, std::size_t count, std::string_view path);

// Builds an index over distinct keys; throws std::invalid_argument when a key repeats.
Index build(const std::vector<std::string_view>& keys);

}  // namespace quorin::asset_index
