// quorin-embed-assets: turns the interface's build output into the read-only asset
// table compiled into the program. Every file is Brotli-compressed; every script's
// SHA-256 goes into the script hashes that the index page's policy allows.
//
//   quorin-embed-assets <dist folder> <output folder> [<table>]
//
// Writes <output>/assets.bin (the compressed streams) and <output>/assets_table.cpp,
// which defines `quorin::assets::<table>()` ("embedded" unless named), each only when
// its content changed, so that an unchanged interface relinks nothing. A missing dist
// folder gives an empty table. <output>/compressed.index names the streams of the last
// assets.bin by their file's content, so a file that did not change is not compressed
// again.
#include "core/asset_index.hpp"
#include "sys/digest.hpp"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace stdfs = std::filesystem;

namespace {

struct File {
    std::string path;  // "/index.html", "/assets/<file>"
    std::string bytes;
    std::string digest;  // SHA-256 of `bytes`, in hex: its streams' name in compressed.index
    std::string compressed;
    std::vector<std::string> inline_hashes;  // pages only
};

std::string read_all(const stdfs::path& p) {
    std::ifstream in{p, std::ios::binary};
    if (!in) throw std::runtime_error{"cannot read " + p.string()};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string compress(const std::string& bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        throw std::runtime_error{"brotli compression failed"};
    out.resize(size);
    return out;
}

std::string base64(const std::array<std::uint8_t, 32>& digest) {
    std::string out(4 * ((digest.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest.data(), static_cast<int>(digest.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string script_hash(std::string_view bytes) {
    return "'sha256-" + base64(quorin::sys::digest::sha256(bytes)) + "'";
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Hashes of a page's inline scripts: <script> elements without a src attribute.
std::vector<std::string> inline_script_hashes(const std::string& page) {
    std::string lower = page;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::vector<std::string> out;
    for (auto at = lower.find("<script"); at != std::string::npos; at = lower.find("<script", at + 1)) {
        const auto tag_end = lower.find('>', at);
        if (tag_end == std::string::npos) break;
        const auto tag = std::string_view{lower}.substr(at, tag_end - at);
        const auto close = lower.find("</script", tag_end);
        if (close == std::string::npos) break;
        if (tag.find(" src=") != std::string_view::npos || tag.find("\tsrc=") != std::string_view::npos) continue;
        const auto body = std::string_view{page}.substr(tag_end + 1, close - tag_end - 1);
        if (!body.empty()) out.push_back(script_hash(body));
    }
    return out;
}

std::string literal(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::vector<File> collect(const stdfs::path& dist) {
    std::vector<File> files;
    if (!stdfs::is_directory(dist)) return files;
    for (const auto& e : stdfs::recursive_directory_iterator{dist}) {
        if (!e.is_regular_file()) continue;
        File f;
        f.path = "/" + stdfs::relative(e.path(), dist).generic_string();
        f.bytes = read_all(e.path());
        files.push_back(std::move(f));
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });
    return files;
}

// Bumped whenever compress() changes, so streams made otherwise are never reused.
constexpr std::string_view INDEX_HEADER = "quorin-embed-assets brotli quality 11 window 22";

// The last run's streams by the SHA-256 of their file, kept only when the blob they point
// into is the very blob the index was written with.
std::map<std::string, std::string> previous_streams(const stdfs::path& out) {
    std::map<std::string, std::string> streams;
    std::error_code ec;
    if (!stdfs::is_regular_file(out / "compressed.index", ec) || !stdfs::is_regular_file(out / "assets.bin", ec))
        return streams;
    std::istringstream index{read_all(out / "compressed.index")};
    const auto blob = read_all(out / "assets.bin");
    std::string header, blob_digest;
    if (!std::getline(index, header) || header != INDEX_HEADER) return streams;
    if (!std::getline(index, blob_digest) || blob_digest != quorin::sys::digest::sha256_hex(blob)) return streams;
    std::string digest;
    std::size_t offset = 0, size = 0;
    while (index >> digest >> offset >> size) {
        if (offset > blob.size() || size > blob.size() - offset) return {};
        streams.emplace(digest, blob.substr(offset, size));
    }
    return streams;
}

void compress_all(std::vector<File>& files, const std::map<std::string, std::string>& previous) {
    std::atomic<std::size_t> next{0};
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    std::exception_ptr failure;
    std::mutex failure_mutex;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (auto i = next++; i < files.size(); i = next++) {
                try {
                    files[i].digest = quorin::sys::digest::sha256_hex(files[i].bytes);
                    const auto known = previous.find(files[i].digest);
                    files[i].compressed = known != previous.end() ? known->second : compress(files[i].bytes);
                } catch (...) {
                    std::lock_guard lock{failure_mutex};
                    failure = std::current_exception();
                }
            }
        });
    for (auto& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

void write_if_changed(const stdfs::path& target, const std::string& bytes) {
    if (stdfs::exists(target) && read_all(target) == bytes) return;
    std::ofstream out{target, std::ios::binary | std::ios::trunc};
    out << bytes;
    if (!out) throw std::runtime_error{"cannot write " + target.string()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::cerr << "usage: quorin-embed-assets <dist folder> <output folder> [<table>]\n";
        return 2;
    }
    try {
        const stdfs::path dist = argv[1];
        const stdfs::path out = argv[2];
        const std::string table = argc == 4 ? argv[3] : "embedded";
        if (table.empty() || table.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") != std::string::npos)
            throw std::runtime_error{"the table's name must be lower-case letters and _"};
        // One blob symbol per table, so that a program may link several.
        const auto blob_symbol = "quorin_assets_blob_" + table;
        stdfs::create_directories(out);

        auto files = collect(dist);
        compress_all(files, previous_streams(out));
        std::vector<std::string> script_hashes;
        for (auto& f : files) {
            if (ends_with(f.path, ".js")) script_hashes.push_back(script_hash(f.bytes));
            if (ends_with(f.path, ".html")) f.inline_hashes = inline_script_hashes(f.bytes);
        }
        std::sort(script_hashes.begin(), script_hashes.end());

        std::vector<std::string_view> keys;
        for (const auto& f : files) keys.push_back(f.path);
        const auto index = quorin::asset_index::build(keys);

        std::string blob;
        std::ostringstream entries;
        std::ostringstream streams;
        for (auto slot : index.slots) {
            const auto& f = files[slot];
            entries << "    {" << literal(f.path) << ", " << blob.size() << ", " << f.compressed.size() << ", "
                    << f.bytes.size() << "},\n";
            streams << f.digest << ' ' << blob.size() << ' ' << f.compressed.size() << '\n';
            blob += f.compressed;
        }
        const auto blob_path = stdfs::absolute(out / "assets.bin");
        write_if_changed(blob_path, blob);
        write_if_changed(out / "compressed.index",
                         std::string{INDEX_HEADER} + "\n" + quorin::sys::digest::sha256_hex(blob) + "\n" + streams.str());

        std::ostringstream src;
        src << "// Generated by quorin-embed-assets from the interface's build output. Do not edit.\n"
            << "#include \"core/assets.hpp\"\n\n"
            << "#include <array>\n\n"
            << "__asm__(\".section .rodata\\n\"\n"
            << "        \".balign 16\\n\"\n"
            << "        \".global " << blob_symbol << "\\n\"\n"
            << "        \".hidden " << blob_symbol << "\\n\"\n"
            << "        \"" << blob_symbol << ":\\n\"\n"
            << "        \".incbin \\\"" << blob_path.string() << "\\\"\\n\"\n"
            << "        \".byte 0\\n\"\n"
            << "        \".previous\\n\");\n\n"
            << "extern \"C\" const unsigned char " << blob_symbol << "[];\n\n"
            << "namespace quorin::assets {\n\nnamespace {\n\n"
            << "using namespace std::string_view_literals;\n\n";
        src << "constexpr Entry ENTRIES[] = {\n" << entries.str() << "    {\"\", 0, 0, 0}};\n\n";
        src << "constexpr asset_index::Displacement DISPLACEMENTS[] = {\n";
        for (const auto& d : index.displacements) src << "    {" << d.d1 << "u, " << d.d2 << "u},\n";
        src << "    {0u, 0u}};\n\n";
        src << "constexpr std::string_view SCRIPT_HASHES[] = {\n";
        for (const auto& h : script_hashes) src << "    " << literal(h) << "sv,\n";
        src << "    \"\"sv};\n\n";
        std::ostringstream pages;
        std::size_t page_count = 0;
        for (const auto& f : files) {
            if (!ends_with(f.path, ".html")) continue;
            const auto name = "PAGE_" + std::to_string(page_count++);
            src << "constexpr std::string_view " << name << "[] = {";
            for (const auto& h : f.inline_hashes) src << literal(h) << "sv, ";
            src << "\"\"sv};\n";
            pages << "    PageHashes{" << literal(f.path) << ", std::span<const std::string_view>{" << name << ", "
                  << f.inline_hashes.size() << "}},\n";
        }
        src << "\nconst PageHashes PAGES[] = {\n" << pages.str() << "    PageHashes{}};\n\n";
        src << "const Table TABLE{\n"
            << "    " << blob_symbol << ",\n"
            << "    std::span<const Entry>{ENTRIES, " << files.size() << "},\n"
            << "    asset_index::View{" << index.key << "ull, std::span<const asset_index::Displacement>{DISPLACEMENTS, "
            << index.displacements.size() << "}},\n"
            << "    std::span<const std::string_view>{SCRIPT_HASHES, " << script_hashes.size() << "},\n"
            << "    {},\n"
            << "    std::span<const PageHashes>{PAGES, " << page_count << "},\n"
            << "};\n\n"
            << "}  // namespace\n\n"
            << "const Table& " << table << "() { return TABLE; }\n\n"
            << "}  // namespace quorin::assets\n";
        write_if_changed(out / "assets_table.cpp", src.str());
        std::size_t total = 0;
        for (const auto& f : files) total += f.compressed.size();
        std::cout << table << ": " << files.size() << " assets, " << total << " compressed bytes, "
                  << script_hashes.size() << " script hashes\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "quorin-embed-assets: " << e.what() << "\n";
        return 1;
    }
}
