/*
 * Asks a feed for a newer release, then downloads, verifies and installs it. Updater::check must
 * come first: it stores the offer in m_checked under the mutex, and download_and_install accepts
 * just the version stored there. The signature's key id, trusted comment and named version are
 * checked before the download, the file's own signature after it, and the installer runs last.
 * Problems found on the way are thrown as Failure.
 */
#include "core/updater.hpp"

#include "core/build_info.hpp"
#include "core/text.hpp"
#include "core/version.hpp"
#include "sys/fs.hpp"
#include "sys/http.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace quorin::updater {

namespace {

constexpr std::chrono::milliseconds CHECK_TIMEOUT{30'000};
// 30 minutes for the whole update, against 30 seconds for the feed's short answer.
constexpr std::chrono::milliseconds DOWNLOAD_TIMEOUT{30 * 60'000};
constexpr std::size_t MAX_UPDATE = 512u * 1024 * 1024;
constexpr std::size_t MAX_FEED_ANSWER = 1024 * 1024;
// Progress is reported in pieces of at least this size, so a large download does not
// flood the page with events.
constexpr std::size_t PROGRESS_STEP = 64 * 1024;
constexpr std::string_view UNTRUSTED = "untrusted comment: ";
constexpr std::string_view TRUSTED = "trusted comment: ";
constexpr std::string_view VERSION_FIELD = "version:";

// These deleters let unique_ptr free the OpenSSL objects on the paths that throw as well.
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// "=" gives -1 like other foreign characters; base64_decode handles padding before it asks here.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard Base64 with its padding; none for anything else.
std::optional<std::string> base64_decode(std::string_view text) {
    // Empty text passes and decodes to an empty string. A line break left at the end makes the
    // text fail, here or at the character itself.
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding counts only in the last group's third and fourth places. "QQ==" gives the
            // values 16, 16, 0, 0, so n is 0x410000 and, with pad at 2, the single byte 0x41 is
            // written. "QQ=Q" fails at the character after the padding.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad > 0) return std::nullopt;
            v[k] = base64_value(c);
            if (v[k] < 0) return std::nullopt;
        }
        const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += static_cast<char>((n >> 16) & 0xff);
        if (pad < 2) out += static_cast<char>((n >> 8) & 0xff);
        if (pad < 1) out += static_cast<char>(n & 0xff);
    }
    return out;
}

// The lines of a small text file as they stand, "\r" included, without their "\n".
std::vector<std::string_view> raw_lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        out.push_back(text.substr(0, end));
        // Without this break, npos + 1 would wrap to 0, nothing would be removed, and the last
        // line would be added again without end. Text ending in "\n" leaves the loop by its
        // condition and gets no extra empty line.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

// A line without the "\r" that end it: minisign drops every one of them.
std::string_view without_returns(std::string_view line) {
    while (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// The lines of a small text file, without their ends.
std::vector<std::string_view> lines_of(std::string_view text) {
    auto lines = raw_lines_of(text);
    for (auto& line : lines) line = without_returns(line);
    return lines;
}

// Returns the 64 raw digest bytes, not hex, because they are themselves the message that a
// prehashed signature signs.
std::string blake2b512(std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), out, &size, EVP_blake2b512(), nullptr) != 1)
        throw Failure{"the update could not be hashed"};
    return std::string{reinterpret_cast<const char*>(out), size};
}

// Returns false when the signature does not match, and throws when OpenSSL cannot set up the
// check. Callers can thus tell a bad signature from a check that did not take place.
bool ed25519_verifies(const PublicKey& key, std::string_view signature, std::string_view message) {
    const Pkey pkey{EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size())};
    const MdCtx ctx{EVP_MD_CTX_new()};
    if (!pkey || !ctx) throw Failure{"the signature could not be checked"};
    // The digest argument is null because Ed25519 hashes internally and OpenSSL accepts no
    // separate digest for it. For the same reason the message goes in as one piece below.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        throw Failure{"the signature could not be checked"};
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains the pattern
    // cannot loop forever. The pattern must not be empty.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A version that does not parse, on either side, counts as not newer, so such a release is not
// offered.
bool newer_than(const std::string& candidate, const std::string& current) {
    const auto a = version::parse_version(candidate);
    const auto b = version::parse_version(current);
    return a && b && *a > *b;
}

// A temporary file that goes away with its owner.
class TempFile {
public:
    TempFile() {
        auto pattern = (std::filesystem::temp_directory_path() / "quorin-update-XXXXXX").string();
        // mkstemp writes the chosen name over the X characters in pattern, so the path can be
        // taken only after the call. If it fails, the constructor throws and the destructor does
        // not run.
        m_fd = ::mkstemp(pattern.data());
        if (m_fd < 0) throw Failure{"could not create a file for the download"};
        m_path = pattern;
    }
    ~TempFile() {
        if (m_fd >= 0) ::close(m_fd);
        // The overload with an error code keeps remove from throwing out of a destructor, and a
        // file that is already gone does no harm.
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    // A copy would close the same descriptor and remove the same file a second time.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool write(std::string_view bytes) { return sys::fs::write_all(m_fd, bytes); }
    const std::filesystem::path& path() const { return m_path; }

private:
    int m_fd = -1;
    std::filesystem::path m_path;
};

json::Ordered progress_event(std::string_view name) {
    json::Ordered e;
    e["event"] = name;
    return e;
}

}  // namespace

// The cut is made here, so messages that quote a server's or the feed's words stay within
// MESSAGE_CHARS characters plus the ellipsis.
Failure::Failure(const std::string& what) : std::runtime_error{text::excerpt(what, text::MESSAGE_CHARS)} {}

Settings built_in(const std::string& endpoint, const std::string& pubkey) {
    return Settings{endpoint, pubkey, build_info::APP_VERSION, build_info::OS, build_info::ARCH, "bin"};
}

std::string endpoint_url(const Settings& s) {
    auto url = s.endpoint;
    replace_all(url, "{{target}}", s.target);
    replace_all(url, "{{arch}}", s.arch);
    replace_all(url, "{{current_version}}", s.current_version);
    replace_all(url, "{{bundle_type}}", s.bundle);
    return url;
}

json::Ordered to_json(const Update& u, const std::string& current_version) {
    json::Ordered o;
    o["version"] = u.version;
    o["currentVersion"] = current_version;
    o["notes"] = json::or_null(u.notes);
    o["date"] = json::or_null(u.date);
    return o;
}

// The result is the feed's unsigned claim; download_and_install checks the version against the
// signature. A read error becomes a Failure, so callers meet one error type.
Update parse_update(std::string_view body) {
    try {
        const json::Document doc{body};
        const json::Object o{doc.root(), "update", doc};
        return Update{o.text("version"), o.opt_text("notes"), o.opt_text("pub_date"), o.text("url"), o.text("signature")};
    } catch (const json::ReadError& e) {
        throw Failure{fmt::format("the update feed's answer cannot be read: {}", e.what())};
    }
}

// Base64 is undone twice: once for the key file as a whole, then for its second line. That line
// must hold 42 bytes: "Ed", an 8-byte key id and the 32-byte key.
PublicKey read_public_key(std::string_view base64_file) {
    const auto file = base64_decode(base64_file);
    const auto bad = [] { return Failure{"the update key of this build cannot be read"}; };
    if (!file) throw bad();
    const auto lines = lines_of(*file);
    if (lines.size() < 2 || !lines[0].starts_with(UNTRUSTED)) throw bad();
    const auto raw = base64_decode(lines[1]);
    if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") throw bad();
    PublicKey key;
    std::copy(raw->begin() + 2, raw->begin() + 10, key.id.begin());
    std::copy(raw->begin() + 10, raw->end(), key.key.begin());
    return key;
}

namespace {

// The parts of a signature file once its form and key id are accepted; neither signature in it has
// been verified yet. When prehashed is set, signed_bytes signs the file's BLAKE2b-512 rather than
// the file. The comment is kept without its prefix, as the global signature covers it.
struct Signature {
    bool prehashed = false;
    std::string signed_bytes;
    std::string global;
    std::string comment;
};

// Longest lines minisign reads, "\r" included; a comment with a NUL it refuses too. The
// signature line has room for its 100 Base64 characters and one "\r".
constexpr std::size_t MAX_UNTRUSTED_LINE = 1'022;
constexpr std::size_t MAX_SIGNATURE_LINE = 101;
constexpr std::size_t MAX_TRUSTED_LINE = 8'190;

bool readable_comment(std::string_view line, std::size_t longest) {
    return line.size() <= longest && line.find('\0') == std::string_view::npos;
}

Signature read_signature(std::string_view signature_file, const PublicKey& key) {
    const auto unreadable = [] { return Failure{"the update's signature cannot be read"}; };
    // Both lists split at the same "\n", so an index means the same line in each. The raw one is
    // for the length limits, which count "\r"; the other is for the content.
    const auto raw = raw_lines_of(signature_file);
    const auto lines = lines_of(signature_file);
    if (lines.size() < 4 || !lines[0].starts_with(UNTRUSTED) || !lines[2].starts_with(TRUSTED)) throw unreadable();
    // minisign cuts its trusted comment at a "\r", so one inside it is refused here.
    if (!readable_comment(raw[0], MAX_UNTRUSTED_LINE) || raw[1].size() > MAX_SIGNATURE_LINE ||
        !readable_comment(raw[2], MAX_TRUSTED_LINE) || lines[2].find('\r') != std::string_view::npos)
        throw unreadable();
    const auto signature = base64_decode(lines[1]);
    const auto global = base64_decode(lines[3]);
    // 74 bytes are a 2-byte algorithm, an 8-byte key id and a 64-byte signature; the global
    // signature is 64 bytes alone.
    if (!signature || signature->size() != 74 || !global || global->size() != 64) throw unreadable();
    const auto algorithm = signature->substr(0, 2);
    if (algorithm != "Ed" && algorithm != "ED") throw unreadable();
    // The cast matters where char is signed: a stored byte 0xff would otherwise compare as -1
    // against 255. The id merely names the key and proves nothing; it gives a clearer error than a
    // failed verification would.
    if (!std::equal(key.id.begin(), key.id.end(), signature->begin() + 2,
                    [](std::uint8_t a, char b) { return a == static_cast<unsigned char>(b); }))
        throw Failure{"the update was signed with another key"};
    return Signature{algorithm == "ED", signature->substr(10), *global, std::string{lines[2].substr(TRUSTED.size())}};
}

// The global signature covers the file's signature and the trusted comment, not the
// file: it can be checked before anything is downloaded.
void check_comment(const Signature& s, const PublicKey& key) {
    // The signed message is the 64 signature bytes followed directly by the comment. This ties the
    // comment to one signature, so a comment taken from another release fails here.
    if (!ed25519_verifies(key, s.global, s.signed_bytes + s.comment))
        throw Failure{"the update's trusted comment does not verify"};
}

// `message` is the data itself, or its BLAKE2b-512 for a prehashed signature.
std::string check(const Signature& s, const PublicKey& key, std::string_view message) {
    // Both signatures must hold before the comment is returned, since the first one says nothing
    // about the comment.
    if (!ed25519_verifies(key, s.signed_bytes, message))
        throw Failure{"the update's signature does not match its contents"};
    check_comment(s, key);
    return s.comment;
}

// BLAKE2b-512 of a file read in pieces, so a large update is never held whole.
std::string blake2b512_file(const std::filesystem::path& path) {
    const MdCtx ctx{EVP_MD_CTX_new()};
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1) throw Failure{"the update could not be hashed"};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Failure{"the downloaded update cannot be read"};
    std::vector<unsigned char> buffer(1u << 20);
    for (;;) {
        const auto n = ::read(fd, buffer.data(), buffer.size());
        // A read interrupted by a signal is repeated. A short read needs no care, as the digest
        // takes n bytes at a time until read returns 0.
        if (n < 0 && errno == EINTR) continue;
        // The descriptor is a plain int with no owner, so it is closed by hand before the throw.
        if (n < 0) {
            ::close(fd);
            throw Failure{"the downloaded update cannot be read"};
        }
        if (n == 0) break;
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx.get(), out, &size) != 1) throw Failure{"the update could not be hashed"};
    return std::string{reinterpret_cast<const char*>(out), size};
}

// The check of a file on disk; a prehashed signature's file is read in pieces.
std::string check_file(const Signature& s, const PublicKey& key, const std::filesystem::path& file) {
    // Without prehashing, Ed25519 needs the complete message at once, so the whole file is loaded
    // into memory.
    return s.prehashed ? check(s, key, blake2b512_file(file)) : check(s, key, sys::fs::read_file(file));
}

}  // namespace

// Returns the trusted comment once both signatures hold and throws a Failure otherwise, so a
// normal return means the data verified.
std::string verify(std::string_view data, std::string_view signature_file, const PublicKey& key) {
    const auto s = read_signature(signature_file, key);
    return s.prehashed ? check(s, key, blake2b512(data)) : check(s, key, data);
}

std::string verify_file(const std::filesystem::path& file, std::string_view signature_file, const PublicKey& key) {
    return check_file(read_signature(signature_file, key), key, file);
}

// Fields are parted by tabs: "timestamp:1", tab, "version:1.2.0" gives "1.2.0". Without a version
// field the result is none.
std::optional<std::string> signed_version(std::string_view trusted_comment) {
    std::optional<std::string> found;
    for (std::size_t start = 0; start <= trusted_comment.size();) {
        auto end = trusted_comment.find('\t', start);
        if (end == std::string_view::npos) end = trusted_comment.size();
        const auto field = trusted_comment.substr(start, end - start);
        if (field.starts_with(VERSION_FIELD)) {
            // Two version fields name no one version.
            if (found) return std::nullopt;
            found = std::string{field.substr(VERSION_FIELD.size())};
        }
        // Once the last field is read, end is the comment's size, so start passes it and the loop
        // ends. The condition's <= lets an empty last field be read too.
        start = end + 1;
    }
    return found;
}

void install_over(const std::filesystem::path& file, const std::filesystem::path& target) {
    // The mode is given outright because the target must be executable, while a file made by
    // mkstemp is readable and writable by its owner alone.
    sys::fs::write_durable(target, sys::fs::read_file(file), sys::fs::Flush::Yes, 0755);
}

Updater::Updater(Settings settings, Installer& installer) : m_settings{std::move(settings)}, m_installer{installer} {}

std::optional<Update> Updater::check() {
    sys::http::Request request;
    request.url = endpoint_url(m_settings);
    request.timeout = CHECK_TIMEOUT;
    request.user_agent = std::string{"quorin-desktop/"} + m_settings.current_version;
    request.max_body = MAX_FEED_ANSWER;
    sys::http::Response response;
    try {
        response = sys::http::send(request);
    } catch (const sys::http::Error& e) {
        throw Failure{fmt::format("could not reach the update server: {}", e.what())};
    }
    // 204 is the feed's answer for no update, so it is told apart from the other codes, which
    // except for 200 are failures.
    if (response.status == 204) return std::nullopt;
    if (response.status != 200)
        throw Failure{fmt::format("the update server answered {}", response.status_text())};
    auto update = parse_update(response.body);
    // An older or equal release, even one signed properly, is never offered: replaying
    // it would take the candidate back.
    if (!newer_than(update.version, m_settings.current_version)) return std::nullopt;
    // The lock is taken after the request, so a slow server does not hold up another thread that
    // needs the mutex.
    std::lock_guard lock{m_mutex};
    m_checked = update;
    return update;
}

// Runs the whole installation on the calling thread and returns after the installer does. Progress
// is called from inside the download as well as after it, without the mutex held.
void Updater::download_and_install(const std::string& version, const Progress& progress) {
    Update update;
    {
        std::lock_guard lock{m_mutex};
        // The caller names the version it means, so an offer replaced by a later check is refused
        // rather than installed unasked.
        if (!m_checked || m_checked->version != version)
            throw Failure{fmt::format("no update {} was found by the last check", text::excerpt(version))};
        if (m_installing) throw Failure{"the update is already being installed"};
        // Works on a copy, so a check running meanwhile can replace m_checked without changing
        // this installation. The flag is tested and set under one lock, so two calls cannot both
        // get past it.
        update = *m_checked;
        m_installing = true;
    }
    // Clears the flag on return and on a throw. It must stay outside the locked block above,
    // because its destructor takes the same mutex. It is declared before the temporary file, so
    // that file is removed before another installation can begin.
    struct Done {
        Updater& u;
        ~Done() {
            std::lock_guard lock{u.m_mutex};
            u.m_installing = false;
        }
    } done{*this};
    if (!newer_than(update.version, m_settings.current_version))
        throw Failure{fmt::format("{} is not newer than this build ({})", text::excerpt(update.version),
                                  m_settings.current_version)};
    const auto key = read_public_key(m_settings.pubkey);
    // The feed's signature field is a whole signature file in Base64; read_signature then decodes
    // the lines inside it.
    const auto signature_file = base64_decode(update.signature);
    if (!signature_file) throw Failure{"the update's signature cannot be read"};
    // Everything the signature says without the file is checked before the download: its
    // key, and the version its trusted comment names. The feed's own word on the version
    // is unsigned; a properly signed older release offered as a newer one must not install.
    const auto signature = read_signature(*signature_file, key);
    check_comment(signature, key);
    // A missing or doubled version field gives none, which equals no version and is refused as
    // well. The texts must match exactly: "1.2" does not stand for "1.2.0".
    if (signed_version(signature.comment) != update.version)
        throw Failure{fmt::format("the signature does not name version {}", text::excerpt(update.version))};

    TempFile file;
    // Once a write fails, this stays false and later pieces are not written. The body callback
    // returns nothing, so the failure is reported after send.
    bool written = true;
    std::size_t pending = 0;
    sys::http::Request request;
    request.url = update.url;
    request.timeout = DOWNLOAD_TIMEOUT;
    request.user_agent = std::string{"quorin-desktop/"} + m_settings.current_version;
    request.max_body = MAX_UPDATE;
    request.on_headers = [&](const sys::http::Response& head) {
        // An error status sends no Started event; it becomes a Failure once send returns.
        if (!head.ok()) return true;
        auto started = progress_event("Started");
        const auto length = head.header("Content-Length");
        char* end = nullptr;
        const auto n = length ? std::strtoull(length->c_str(), &end, 10) : 0;
        // The length is reported only when the whole header is a number. For "12ab", end stops at
        // "a" and the value is null. An empty header needs its own test, as end then points at the
        // terminator too.
        started["contentLength"] = length && end && *end == '\0' && !length->empty() ? json::Ordered(n) : json::Ordered(nullptr);
        progress(started);
        return true;
    };
    request.on_body = [&](std::string_view piece) {
        written = written && file.write(piece);
        pending += piece.size();
        // Two pieces of 40 KiB give one event: 40,960 bytes are below the step, 81,920 are over
        // it, and that sum is sent as chunkLength.
        if (pending >= PROGRESS_STEP) {
            auto e = progress_event("Progress");
            e["chunkLength"] = pending;
            progress(e);
            pending = 0;
        }
    };
    sys::http::Response response;
    try {
        response = sys::http::send(request);
    } catch (const sys::http::Error& e) {
        throw Failure{fmt::format("could not download the update: {}", e.what())};
    }
    if (!response.ok()) throw Failure{fmt::format("the update download answered {}", response.status_text())};
    if (!written) throw Failure{"could not keep the downloaded update"};
    // Sends what was left below the step, so the chunk lengths add up to the size of the body.
    if (pending > 0) {
        auto e = progress_event("Progress");
        e["chunkLength"] = pending;
        progress(e);
    }
    // This marks the end of the download alone; the signature check and the installation follow
    // and can still fail.
    progress(progress_event("Finished"));

    // What is checked is what was kept, byte for byte.
    check_file(signature, key, file.path());
    try {
        // The installer gets a path that is valid during this call; the file is removed when this
        // method ends.
        m_installer.install(file.path(), update);
    } catch (const std::exception& e) {
        throw Failure{fmt::format("could not put the update in place: {}", e.what())};
    }
}

}  // namespace quorin::updater
