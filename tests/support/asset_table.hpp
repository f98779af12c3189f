/*
 * Compresses given files into one Brotli blob and describes them in an `assets::Table`, so tests
 * can read assets without generated ones. The constructor does all the building: it computes the
 * index, lays out entries and blob in index order, then points the table at the finished members.
 * The object must therefore outlive whatever uses its table, and it cannot be copied, since a
 * copy's blob pointer would still lead into the original.
 */
#pragma once

#include "core/asset_index.hpp"
#include "core/assets.hpp"

#include <brotli/encode.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace quorin::test {

// An asset table built in memory from (path, content) pairs, as the generator builds one.
class AssetTable {
public:
    AssetTable(const std::vector<std::pair<std::string, std::string>>& files,
               std::vector<std::string> script_hashes = {}) {
        for (const auto& [path, content] : files) m_paths.push_back(path);
        // These views point into `m_paths`, which is already complete; a deque also leaves its
        // elements in place when it grows at the end.
        std::vector<std::string_view> keys{m_paths.begin(), m_paths.end()};
        const auto index = asset_index::build(keys);
        m_displacements = index.displacements;
        // Each slot is a position in `files`, so slots {1, 0} store files[1] first, at offset 0,
        // and files[0] right after its compressed bytes.
        for (auto slot : index.slots) {
            const auto& content = files[slot].second;
            const auto compressed = compress(content);
            m_entries.push_back(assets::Entry{m_paths[slot], m_blob.size(), compressed.size(), content.size()});
            m_blob += compressed;
        }
        m_hashes = std::move(script_hashes);
        for (const auto& h : m_hashes) m_hash_views.push_back(h);
        // Taken only after the last append, because a growing string may move its bytes.
        m_table.blob = reinterpret_cast<const unsigned char*>(m_blob.data());
        m_table.entries = m_entries;
        m_table.index = asset_index::View{index.key, m_displacements};
        m_table.script_hashes = m_hash_views;
    }
    AssetTable(const AssetTable&) = delete;
    AssetTable& operator=(const AssetTable&) = delete;

    const assets::Table& table() const { return m_table; }
    // The stored entry, for tests that damage it.
    assets::Entry& entry(std::string_view path) {
        for (auto& e : m_entries)
            if (e.path == path) return e;
        throw std::out_of_range{"no such entry"};
    }
    // Bytes changed in place show through `table()`; growing the string may move it and leave the
    // table's pointer behind.
    std::string& blob() { return m_blob; }

    static std::string compress(const std::string& bytes) {
        std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
        // Goes in as the room available and comes back as the compressed length, to which `out` is
        // then cut.
        std::size_t size = out.size();
        BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                              reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                              reinterpret_cast<std::uint8_t*>(out.data()));
        out.resize(size);
        return out;
    }

private:
    std::deque<std::string> m_paths;
    std::vector<assets::Entry> m_entries;
    std::vector<asset_index::Displacement> m_displacements;
    std::string m_blob;
    std::vector<std::string> m_hashes;
    std::vector<std::string_view> m_hash_views;
    assets::Table m_table;
};

}  // namespace quorin::test
