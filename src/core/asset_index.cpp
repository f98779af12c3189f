/*
 * Maps n distinct paths to n slots without a collision, so a lookup needs no probing. build()
 * tries hash keys in turn; for each, try_build() groups the paths into buckets and searches a
 * displacement pair per bucket that sends its paths to free slots. slot() repeats the same hashing
 * and arithmetic, so a change to hashes(), bucket_count() or place() makes indexes built earlier
 * unusable.
 */
#include "core/asset_index.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace quorin::asset_index {

namespace {

// Keys per bucket, on average; small buckets keep the displacement search short.
constexpr std::size_t BUCKET_LOAD = 5;

// g picks the bucket; f1 and f2, together with the bucket's displacement pair, pick the slot.
struct Hashes {
    std::uint32_t g;
    std::uint32_t f1;
    std::uint32_t f2;
};

std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

Hashes hashes(std::uint64_t key, std::string_view path) {
    std::uint64_t h = 0xcbf29ce484222325ULL ^ mix(key);
    // Reading bytes as unsigned gives the same hash where char is signed, so generator and program
    // agree on non-ASCII paths.
    for (unsigned char c : path) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    const std::uint64_t a = mix(h);
    const std::uint64_t b = mix(a ^ key);
    return Hashes{static_cast<std::uint32_t>(a >> 32), static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)};
}

// Rounds up: 11 keys give 15 / 5 = 3 buckets.
std::size_t bucket_count(std::size_t keys) { return (keys + BUCKET_LOAD - 1) / BUCKET_LOAD; }

std::size_t place(const Hashes& h, const Displacement& d, std::size_t count) {
    // The sum cannot overflow: the largest 32-bit product plus two 32-bit values is exactly the
    // 64-bit maximum. With f1 = 7, f2 = 3, d = {1, 2} and 5 slots, 2 + 7 + 3 = 12 lands on slot 2.
    const std::uint64_t v = static_cast<std::uint64_t>(d.d2) + static_cast<std::uint64_t>(h.f1) * d.d1 + h.f2;
    return static_cast<std::size_t>(v % count);
}

// One attempt with one hash key; none when some bucket finds no free displacement.
std::optional<Index> try_build(std::uint64_t key, const std::vector<std::string_view>& keys) {
    const std::size_t n = keys.size();
    const std::size_t buckets = bucket_count(n);
    std::vector<Hashes> hs;
    hs.reserve(n);
    for (auto k : keys) hs.push_back(hashes(key, k));

    std::vector<std::vector<std::uint32_t>> members(buckets);
    for (std::uint32_t i = 0; i < n; ++i) members[hs[i].g % buckets].push_back(i);
    std::vector<std::size_t> order(buckets);
    std::iota(order.begin(), order.end(), 0);
    // The fullest buckets go first, while many slots are still free; the stable order keeps the
    // result repeatable.
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return members[a].size() > members[b].size(); });

    constexpr std::uint32_t EMPTY = UINT32_MAX;
    Index index{key, std::vector<Displacement>(buckets), std::vector<std::uint32_t>(n, EMPTY)};
    std::vector<std::size_t> tried;
    for (auto b : order) {
        if (members[b].empty()) continue;
        bool placed = false;
        for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
            for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                const Displacement d{d1, d2};
                tried.clear();
                bool fits = true;
                for (auto m : members[b]) {
                    const auto s = place(hs[m], d, n);
                    // A slot may be held by an earlier bucket or by another key of this one; slots
                    // are written once the whole bucket fits.
                    if (index.slots[s] != EMPTY || std::find(tried.begin(), tried.end(), s) != tried.end()) {
                        fits = false;
                        break;
                    }
                    tried.push_back(s);
                }
                if (!fits) continue;
                for (std::size_t i = 0; i < members[b].size(); ++i) index.slots[tried[i]] = members[b][i];
                index.displacements[b] = d;
                placed = true;
            }
        }
        // Keys of one bucket with equal f1 and f2 collide under any pair, so a new hash key is
        // needed.
        if (!placed) return std::nullopt;
    }
    return index;
}

}  // namespace

std::size_t slot(const View& index, std::size_t count, std::string_view path) {
    const auto h = hashes(index.key, path);
    return place(h, index.displacements[h.g % index.displacements.size()], count);
}

Index build(const std::vector<std::string_view>& keys) {
    std::unordered_set<std::string_view> seen;
    // Equal paths hash alike under any key, so the endless loop below would never finish with a
    // duplicate.
    for (auto k : keys)
        if (!seen.insert(k).second) throw std::invalid_argument{"asset path listed twice: " + std::string{k}};
    if (keys.empty()) return Index{};
    for (std::uint64_t key = 1;; ++key)
        if (auto index = try_build(mix(key), keys)) return std::move(*index);
}

}  // namespace quorin::asset_index
