/*
 * Keeps the list of local folders connected to projects in links.json under the app data folder,
 * and answers the commands that show, change, open and read those folders. A command turns the id
 * it gets into a link through `link`, which hides links of another base or account, and the
 * reading commands then resolve the folder afresh with `link_root` before the collector touches
 * it. Changes pass through `with_store`, which loads, changes and saves under one lock; plain
 * reads load the file without that lock. That is why a command that has looked a link up looks for
 * it again by id inside its change: it may have gone in between.
 */
#include "projects/projects.hpp"

#include "core/config.hpp"
#include "core/durable_file.hpp"
#include "core/error.hpp"
#include "core/text.hpp"
#include "eng/eng.hpp"
#include "projects/collect.hpp"
#include "projects/collect_git.hpp"
#include "service/auth.hpp"
#include "session/session.hpp"
#include "sys/folder_picker.hpp"
#include "sys/fs.hpp"
#include "sys/opener.hpp"
#include "sys/process.hpp"
#include "sys/random.hpp"
#include "sys/time.hpp"
#include "sys/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

namespace quorin::projects {

namespace stdfs = std::filesystem;

namespace {

using error::AppError;
using error::Kind;

// Serialises every change of links.json: one load, change and save at a time.
std::mutex g_store_lock;

// Units differ: NAME_CHARS counts decoded characters, EXCLUSION_BYTES counts bytes, and SLUG_CHARS
// may count either, since a slug is plain ASCII.
constexpr std::size_t NAME_CHARS = 80;
constexpr std::size_t SLUG_CHARS = 80;
constexpr std::size_t EXCLUSION_BYTES = 240;
constexpr std::size_t MAX_EXCLUSIONS = 2000;
constexpr const char* NAME_REFUSED = "give the project a name of at least two letters or numbers";

// Malformed ids, unknown ids and links hidden from the current account all get this one answer, so
// a caller cannot tell them apart.
AppError not_found_link() { return AppError{Kind::NotFound, "connected project"}; }

AppError io_error(const std::error_code& code) { return AppError{Kind::Io, code.message()}; }

// --- reading the records -------------------------------------------------------------

UploadRecord read_upload(const json::Object& o) {
    UploadRecord r;
    r.digest = o.text("digest");
    r.content_hash = o.text("contentHash");
    r.project_id = o.text("projectId");
    r.receipt_id = o.opt_text("receiptId");
    r.reused_existing_version = o.boolean("reusedExistingVersion");
    r.at = o.text("at");
    r.file_count = o.u64("fileCount");
    // Carried as a JSON value that nothing here interprets; to_json puts it back under the same
    // key.
    r.git = o.any("git");
    return r;
}

PendingUpload read_pending(const json::Object& o) {
    PendingUpload p;
    p.digest = o.text("digest");
    p.started_at = o.text("startedAt");
    p.stage = o.text("stage");
    p.error = o.opt_text("error");
    return p;
}

CheckRecord read_check_object(const json::Object& o) {
    CheckRecord c;
    c.at = o.text("at");
    c.digest = o.text("digest");
    c.added = o.u64("added");
    c.changed = o.u64("changed");
    c.removed = o.u64("removed");
    return c;
}

// A list member that may be absent (an empty list) but never null.
const json::Value* list_member(const json::Object& o, std::string_view key) {
    const auto* v = o.find(key);
    return v ? &o.array(key) : nullptr;
}

// One link that does not read fails the whole of read_store, as no single record is skipped. A
// link without "exclusions" or "history" still loads, with empty lists.
ProjectLink read_link(const json::Object& o) {
    ProjectLink l;
    l.id = o.text("id");
    l.base = o.text("base");
    l.account = o.opt_text("account");
    l.folder = o.text("folder");
    l.name = o.text("name");
    l.linked_at = o.text("linkedAt");
    l.project_key = o.opt_text("projectKey");
    if (o.find("exclusions")) l.exclusions = o.texts("exclusions");
    if (const auto last = o.opt_object("lastUpload")) l.last_upload = read_upload(*last);
    if (const auto* history = list_member(o, "history"))
        for (const auto& element : *history) l.history.push_back(read_upload(o.nested(element, "struct UploadRecord")));
    if (const auto pending = o.opt_object("pending")) l.pending = read_pending(*pending);
    if (const auto check = o.opt_object("lastCheck")) l.last_check = read_check_object(*check);
    return l;
}

// --- the store on disk ---------------------------------------------------------------

// The store for a change. A file that does not read as a store goes aside first under a
// name not yet taken, so that saving the change cannot overwrite the links it holds.
LinkStore load_for_change() {
    const auto path = store_path();
    std::string text;
    try {
        text = sys::fs::read_file(path);
    } catch (const stdfs::filesystem_error& e) {
        // No file yet is the ordinary first use. Any other read failure has to stop the change:
        // going on with an empty store would save over links that are still there.
        if (e.code() == std::errc::no_such_file_or_directory) return LinkStore{};
        throw io_error(e.code());
    }
    try {
        return read_store(text);
    } catch (const json::ReadError&) {
    }
    // A blank file holds no links to lose, so it is simply written over.
    if (text::trim(text).empty()) return LinkStore{};
    // The names tried are links.json.damaged, then links.json.damaged-2, links.json.damaged-3 and
    // so on. The rename itself finds out whether a name is taken, which leaves no gap between a
    // check and the move.
    for (unsigned n = 1;; ++n) {
        auto aside = path;
        aside += n == 1 ? std::string{".damaged"} : fmt::format(".damaged-{}", n);
        try {
            sys::fs::rename_no_replace(path, aside);
            return LinkStore{};
        } catch (const stdfs::filesystem_error& e) {
            // Only a taken name is worth another round; any other failure would repeat for each
            // number, so it ends the change with the file unmoved.
            if (e.code() != std::errc::file_exists) throw io_error(e.code());
        }
    }
}

// The first link with that id, by id alone.
ProjectLink* find_by_id(LinkStore& store, const std::string& id) {
    // The pointer leads into store.links and holds only until that vector grows or shrinks.
    // Visibility is not looked at, so callers that need it ask `link` first.
    for (auto& l : store.links)
        if (l.id == id) return &l;
    return nullptr;
}

// USERPROFILE, and HOME only when it is unset.
std::string home_variable() {
    // With neither variable set the result is empty, which canonical_or_none turns into none.
    if (const char* profile = std::getenv("USERPROFILE")) return profile;
    if (const char* home = std::getenv("HOME")) return home;
    return {};
}

// std::filesystem::canonical resolves links and dot parts and needs the path to exist, so a
// missing folder gives none and projects_connect skips the comparison it was wanted for.
std::optional<stdfs::path> canonical_or_none(const stdfs::path& path) {
    if (path.empty()) return std::nullopt;
    std::error_code ec;
    auto canonical = stdfs::canonical(path, ec);
    if (ec) return std::nullopt;
    return canonical;
}

// The slug serves only as a test and is thrown away; the name keeps its own spelling. "Ab!" passes
// because its slug is "ab", while "a!" leaves just "a" and is refused.
std::string trimmed_name(std::string_view name) {
    const auto trimmed = text::trim(name);
    if (!upload_slug(trimmed)) throw AppError{Kind::Execution, NAME_REFUSED};
    // Cut by characters, not bytes.
    std::string out;
    std::size_t count = 0;
    // `count` goes up once per decoded character while `i` moves by its bytes, so 80 four-byte
    // characters are kept whole as 320 bytes. A byte that does not decode counts as one character
    // and is copied as it is, which keeps the loop moving.
    for (std::size_t i = 0; i < trimmed.size() && count < NAME_CHARS; ++count) {
        const auto d = sys::utf8::decode(trimmed, i);
        const std::size_t length = d ? d->length : 1;
        out.append(trimmed.substr(i, length));
        i += length;
    }
    return out;
}

// Puts `failure` in front of the opener's own message, as in "could not open the folder: ...", so
// the user learns which action failed as well as why.
void open_with_handler(const std::string& target, std::string_view failure, bool is_folder) {
    try {
        if (is_folder)
            sys::opener::open_path(target);
        else
            sys::opener::open_url(target);
    } catch (const std::runtime_error& e) {
        throw AppError{Kind::Execution, fmt::format("{}: {}", failure, e.what())};
    }
}

}  // namespace

// --- records -------------------------------------------------------------------------

json::Ordered to_json(const UploadRecord& r) {
    // An absent receipt is written as null, not left out; read_upload takes it back with opt_text.
    json::Ordered o = json::Ordered::object();
    o["digest"] = r.digest;
    o["contentHash"] = r.content_hash;
    o["projectId"] = r.project_id;
    o["receiptId"] = json::or_null(r.receipt_id);
    o["reusedExistingVersion"] = r.reused_existing_version;
    o["at"] = r.at;
    o["fileCount"] = r.file_count;
    o["git"] = json::Ordered(r.git);
    return o;
}

json::Ordered to_json(const PendingUpload& p) {
    json::Ordered o = json::Ordered::object();
    o["digest"] = p.digest;
    o["startedAt"] = p.started_at;
    o["stage"] = p.stage;
    o["error"] = json::or_null(p.error);
    return o;
}

json::Ordered to_json(const CheckRecord& c) {
    json::Ordered o = json::Ordered::object();
    o["at"] = c.at;
    o["digest"] = c.digest;
    o["added"] = c.added;
    o["changed"] = c.changed;
    o["removed"] = c.removed;
    return o;
}

// The keys here pair with those in read_link. Rename one in both places together, or links already
// saved no longer read back.
json::Ordered to_json(const ProjectLink& l) {
    json::Ordered o = json::Ordered::object();
    o["id"] = l.id;
    o["base"] = l.base;
    o["account"] = json::or_null(l.account);
    o["folder"] = l.folder;
    o["name"] = l.name;
    o["linkedAt"] = l.linked_at;
    o["projectKey"] = json::or_null(l.project_key);
    o["exclusions"] = l.exclusions;
    // Spelling out json::Ordered(nullptr) gives both arms of the conditional the same type; the
    // same goes for "pending" and "lastCheck" below.
    o["lastUpload"] = l.last_upload ? to_json(*l.last_upload) : json::Ordered(nullptr);
    json::Ordered history = json::Ordered::array();
    for (const auto& r : l.history) history.push_back(to_json(r));
    o["history"] = std::move(history);
    o["pending"] = l.pending ? to_json(*l.pending) : json::Ordered(nullptr);
    o["lastCheck"] = l.last_check ? to_json(*l.last_check) : json::Ordered(nullptr);
    return o;
}

json::Ordered to_json(const LinkStore& store) {
    json::Ordered o = json::Ordered::object();
    o["version"] = store.version;
    json::Ordered links = json::Ordered::array();
    for (const auto& l : store.links) links.push_back(to_json(l));
    o["links"] = std::move(links);
    return o;
}

// Extends the stored form of the link with values worked out by `view`. They never reach
// links.json, because the store is written through the ProjectLink overload.
json::Ordered to_json(const ProjectLinkView& v) {
    auto o = to_json(v.link);
    o["folderExists"] = v.folder_exists;
    o["rootName"] = v.root_name;
    o["remote"] = json::or_null(v.remote);
    o["hasBaseline"] = v.has_baseline;
    return o;
}

CheckRecord read_check(const json::Value& value) { return read_check_object(json::Object{value, "struct CheckRecord"}); }

LinkStore read_store(std::string_view text) {
    const json::Document document{text};
    const json::Object o{document.root(), "struct LinkStore", document};
    LinkStore store;
    store.version = o.u32("version");
    for (const auto& element : o.array("links")) store.links.push_back(read_link(o.nested(element, "struct ProjectLink")));
    return store;
}

// --- the store -----------------------------------------------------------------------

stdfs::path store_path() {
    const auto app_data = session::app_data();
    // Every load and save asks for this path, so without an app data folder they all end in
    // NoSession.
    if (!app_data) throw AppError{Kind::NoSession};
    return *app_data / "projects" / "links.json";
}

// For reading only: takes no lock and leaves a damaged file where it is, answering with an empty
// store. Moving such a file aside is left to load_for_change, when something is about to be
// written.
LinkStore load_store() {
    const auto path = store_path();
    std::string text;
    try {
        text = sys::fs::read_file(path);
    } catch (const stdfs::filesystem_error& e) {
        if (e.code() == std::errc::no_such_file_or_directory) return LinkStore{};
        throw io_error(e.code());
    }
    try {
        return read_store(text);
    } catch (const json::ReadError&) {
        return LinkStore{};
    }
}

// Takes no lock itself; with_store calls it while holding g_store_lock.
void save_store(const LinkStore& store) { durable_file::write(store_path(), json::dump_pretty(to_json(store))); }

// If `change` throws, the save is not reached and nothing it did is kept; if it merely returns
// early, the store is still saved. `change` must not call with_store, or set_pending, which uses
// it: the mutex is not recursive and the thread would wait on itself. The lock covers the threads
// of this process only.
void with_store(const std::function<void(LinkStore&)>& change) {
    std::lock_guard lock{g_store_lock};
    auto store = load_for_change();
    // New and loaded stores alike are written as version 1, whatever number the file carried.
    store.version = 1;
    change(store);
    save_store(store);
}

// A link that has gone meanwhile is passed over without an error, unlike in projects_rename. None
// as `pending` clears the record.
void set_pending(const std::string& link_id, const std::optional<PendingUpload>& pending) {
    with_store([&](LinkStore& store) {
        if (auto* l = find_by_id(store, link_id)) l->pending = pending;
    });
}

// --- helpers -------------------------------------------------------------------------

std::string valid_link_id(std::string_view text) {
    // Callers go on with the returned id, not with the text they were given. Its own refusal is
    // replaced by the answer for an unknown link.
    try {
        return eng::valid_attempt_id(text);
    } catch (const AppError&) {
        throw not_found_link();
    }
}

stdfs::path collections_dir() {
    const auto app_data = session::app_data();
    if (!app_data) throw AppError{Kind::NoSession};
    return *app_data / "collections";
}

// Each link has its own folder under "collections", and projects_unlink removes that folder whole,
// baseline included. Throws NoSession through collections_dir.
stdfs::path baseline_path(const std::string& link_id) { return collections_dir() / link_id / "uploaded.json"; }

// Keeps ASCII letters, digits, dot, underscore and dash, and turns each run of other characters
// into one dash: " My App (v2)! " becomes "my-app-v2-" and, once trimmed, "my-app-v2". Dashes
// already in the name are kept one by one, so "a - b" gives "a---b". None when fewer than two
// characters remain.
std::optional<std::string> upload_slug(std::string_view name) {
    const auto lower = text::to_lower(text::trim(name));
    std::string slug;
    bool replacing = false;
    for (std::size_t i = 0; i < lower.size();) {
        const auto d = sys::utf8::decode(lower, i);
        // A multi-byte character is stepped over whole and a byte that does not decode counts as
        // one; either way it falls to the replacement branch.
        const std::size_t length = d ? d->length : 1;
        const char c = lower[i];
        const bool kept = length == 1 && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-');
        if (kept) {
            slug += c;
            replacing = false;
        } else if (!replacing) {
            slug += '-';
            replacing = true;
        }
        i += length;
    }
    // Only dashes and dots are trimmed from the ends; underscores stay, so ".env_" becomes "env_".
    const auto first = slug.find_first_not_of("-.");
    // Covers an empty slug and one made only of dashes and dots; substr would throw on npos.
    if (first == std::string::npos) return std::nullopt;
    slug = slug.substr(first, slug.find_last_not_of("-.") - first + 1);
    // Everything kept is ASCII, so cutting by bytes cannot split a character.
    if (slug.size() > SLUG_CHARS) slug.resize(SLUG_CHARS);
    if (slug.size() < 2) return std::nullopt;
    return slug;
}

std::string now() { return sys::time::rfc3339_millis_z(sys::time::now()); }

// A link without an account shows to everyone on the same base. One with an account shows only
// while that account is signed in, so with nobody signed in only the links without an account
// remain.
bool is_visible(const ProjectLink& link, const std::string& base, const std::optional<std::string>& account) {
    return link.base == base && (!link.account || (account && *link.account == *account));
}

// Returns a copy from a load made without the lock. To change the link, take its id and find it
// again inside with_store; a change to the copy is not saved.
ProjectLink link(std::string_view link_id) {
    const auto id = valid_link_id(link_id);
    const auto base = config::platform_base();
    const auto account = auth::current_user_id();
    const auto store = load_store();
    for (const auto& l : store.links)
        if (l.id == id && is_visible(l, base, account)) return l;
    throw not_found_link();
}

// Resolved on every call, since the folder may have been moved or deleted after it was connected;
// the reason goes into the NotFound message.
stdfs::path link_root(const ProjectLink& link) {
    auto checked = collect::resolve_root(link.folder);
    if (!checked.root) throw AppError{Kind::NotFound, fmt::format("the project folder ({})", checked.refusal)};
    return std::move(*checked.root);
}

// A missing folder does not make this fail: the view then says so, shows the link's own name as
// root name and has no remote. A list can therefore still show links whose folders are gone.
ProjectLinkView view(ProjectLink link) {
    ProjectLinkView v;
    const auto checked = collect::resolve_root(link.folder);
    v.folder_exists = checked.root.has_value();
    v.root_name = checked.root ? collect::root_name(*checked.root) : link.name;
    if (checked.root) v.remote = collect::origin_remote(*checked.root);
    // baseline_path throws when there is no app data folder; that counts as no baseline here. The
    // error code keeps a failed file lookup from throwing as well.
    try {
        std::error_code ec;
        v.has_baseline = stdfs::is_regular_file(baseline_path(link.id), ec);
    } catch (const AppError&) {
        v.has_baseline = false;
    }
    // Moved last, because the steps above still read the link's folder, name and id.
    v.link = std::move(link);
    return v;
}

// --- the link commands ---------------------------------------------------------------

std::vector<ProjectLinkView> projects_links() {
    const auto base = config::platform_base();
    const auto account = auth::current_user_id();
    std::vector<ProjectLinkView> out;
    // The loop's range is a member of the temporary store, which keeps the whole store alive until
    // the loop ends, so its links can be moved out.
    for (auto& l : load_store().links)
        if (is_visible(l, base, account)) out.push_back(view(std::move(l)));
    return out;
}

// Connecting a folder that already has a visible link returns that link as it stands, with its old
// name. The new name is checked all the same, so one without a usable slug is refused even then.
ProjectLinkView projects_connect(std::string_view folder_text, std::string_view name) {
    const auto folder = text::trim(folder_text);
    const auto checked = collect::resolve_root(stdfs::path{std::string{folder}});
    if (!checked.root) throw AppError{Kind::Execution, checked.refusal};
    const auto& root = *checked.root;
    // A path equals its own root path only when it is the top of a file system, such as "/" or
    // "C:\".
    if (root == root.root_path())
        throw AppError{Kind::Execution, "choose a project folder, not a whole drive"};
    // Only the home folder itself is refused; folders inside it are the usual choice.
    if (const auto home = canonical_or_none(home_variable()); home && *home == root)
        throw AppError{Kind::Execution, "choose a project folder, not your whole home folder"};
    // Tested both ways round: the project may neither lie inside the app data folder nor contain
    // it, as links.json and the collections would then count among the project's files.
    if (const auto app_data = session::app_data()) {
        if (const auto data = canonical_or_none(*app_data); data && (collect::is_under(root, *data) || collect::is_under(*data, root)))
            throw AppError{Kind::Execution, "choose a project folder outside Quorin's own app data"};
    }
    const auto stored_name = trimmed_name(name);

    const auto base = config::platform_base();
    const auto account = auth::current_user_id();
    // This one text form is both stored and compared, so the search for an existing link and the
    // new link's folder have to use the same value.
    const auto shown = collect::display_path(root);
    ProjectLink result;
    with_store([&](LinkStore& store) {
        // Folder names differ by letter case here, so only the same text is the same folder.
        for (const auto& l : store.links) {
            if (is_visible(l, base, account) && l.folder == shown) {
                result = l;
                // Leaves only the callback; with_store goes on to save the store, unchanged but
                // for its version.
                return;
            }
        }
        ProjectLink created;
        created.id = sys::random::uuid_v4();
        created.base = base;
        // None when nobody is signed in, which makes the link visible to every account on this
        // base.
        created.account = account;
        created.folder = shown;
        created.name = stored_name;
        created.linked_at = now();
        store.links.push_back(created);
        result = std::move(created);
    });
    return view(std::move(result));
}

// `link` settles whether the caller may see the link; the search under the lock then goes by id
// alone.
ProjectLinkView projects_rename(std::string_view link_id, std::string_view name) {
    const auto found = link(link_id);
    const auto stored_name = trimmed_name(name);
    ProjectLink renamed;
    with_store([&](LinkStore& store) {
        auto* l = find_by_id(store, found.id);
        if (!l) throw not_found_link();  // removed meanwhile: nothing is saved
        l->name = stored_name;
        renamed = *l;
    });
    // Built after with_store has returned, so looking at the folder and its remote does not hold
    // up other changes.
    return view(std::move(renamed));
}

// Replaces the whole list. Entries that are too long or not safe relative paths are dropped
// without an error, so the returned view may hold fewer than were sent.
ProjectLinkView projects_set_exclusions(std::string_view link_id, const std::vector<std::string>& exclusions) {
    const auto found = link(link_id);
    std::vector<std::string> kept;
    for (const auto& entry : exclusions) {
        if (entry.size() > EXCLUSION_BYTES) continue;
        // A slash at the end marks a folder: "build/" is checked as "build" but stored with its
        // slash.
        const bool folder = entry.ends_with('/');
        const std::string_view path = folder ? std::string_view{entry}.substr(0, entry.size() - 1) : std::string_view{entry};
        if (collect::is_safe_relative_path(path)) kept.push_back(entry);
    }
    // std::unique removes only neighbouring duplicates, so the sort has to come first. It also
    // decides what the limit below cuts: the entries last in byte order.
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    if (kept.size() > MAX_EXCLUSIONS) kept.resize(MAX_EXCLUSIONS);

    ProjectLink changed;
    with_store([&](LinkStore& store) {
        auto* l = find_by_id(store, found.id);
        if (!l) throw not_found_link();  // removed meanwhile: nothing is saved
        l->exclusions = std::move(kept);
        changed = *l;
    });
    return view(std::move(changed));
}

// An id no longer in the store is no error, so the call can be repeated when removing the cached
// folder has failed.
void projects_unlink(std::string_view link_id) {
    const auto id = valid_link_id(link_id);
    const auto base = config::platform_base();
    const auto account = auth::current_user_id();
    with_store([&](LinkStore& store) {
        std::erase_if(store.links, [&](const ProjectLink& l) { return l.id == id && is_visible(l, base, account); });
    });
    // The cached folder goes only when neither it nor "collections" is a link: what a
    // link points to is not ours.
    const auto collections = collections_dir();
    const auto cached = collections / id;
    std::error_code ec;
    // symlink_status looks at the entry itself and does not follow it. A missing folder is not a
    // directory either, so there is then nothing to do and the call ends quietly.
    if (!stdfs::is_directory(stdfs::symlink_status(collections, ec))) return;
    if (!stdfs::is_directory(stdfs::symlink_status(cached, ec))) return;
    stdfs::remove_all(cached, ec);
    // The link is already gone from the store by now; the error speaks only of the cached folder.
    if (ec) throw io_error(ec);
}

// Going through `link` first means a hidden or unknown link answers NotFound, where set_pending
// alone would pass it over.
void projects_clear_pending(std::string_view link_id) { set_pending(link(link_id).id, std::nullopt); }

// Null stands both for no baseline yet and for one that does not parse; other read failures are
// errors.
json::Value projects_baseline(std::string_view link_id) {
    const auto found = link(link_id);
    std::string text;
    try {
        text = sys::fs::read_file(baseline_path(found.id));
    } catch (const stdfs::filesystem_error& e) {
        if (e.code() == std::errc::no_such_file_or_directory) return nullptr;
        throw io_error(e.code());
    }
    try {
        return json::parse_free(text);
    } catch (const json::ReadError&) {
        return nullptr;
    }
}

// If the link is removed between the lookup and the change, the check is dropped without an error.
void projects_save_check(std::string_view link_id, const CheckRecord& check) {
    const auto found = link(link_id);
    with_store([&](LinkStore& store) {
        if (auto* l = find_by_id(store, found.id)) l->last_check = check;
    });
}

void projects_open_folder(std::string_view link_id, std::string_view with) {
    const auto found = link(link_id);
    // Resolved before `with` is looked at, so a missing folder is reported ahead of an unknown
    // editor.
    const auto root = link_root(found);
    if (with == "folder") {
        open_with_handler(collect::display_path(root), "could not open the folder", true);
        return;
    }
    // Only these two words get through, so the program name handed to start_editor is one of two
    // fixed commands and not the caller's text.
    if (with != "vscode" && with != "cursor") throw AppError{Kind::Execution, "unknown editor"};
    const std::string program = with == "vscode" ? "code" : "cursor";
    start_editor(program, {root.string()});
}

void projects_open_web(std::string_view target, const std::optional<std::string>& project_id) {
    // The page paths begin with a slash, so any at the end of the base are taken off first to
    // avoid "//app".
    auto base = config::platform_base();
    while (base.ends_with('/')) base.pop_back();
    static constexpr std::pair<std::string_view, std::string_view> pages[] = {
        {"share", "/app/candidate/work-record#share"},   {"profile", "/app/candidate/profile"},
        {"settings", "/app/candidate/settings"},         {"analytics", "/app/candidate/analytics"},
        {"work_record", "/app/candidate/work-record"},   {"connections", "/app/candidate/connections"},
        {"applications", "/app/candidate/applications"},
    };
    std::string url;
    if (target == "project") {
        if (!project_id) throw AppError{Kind::NotFound, "project"};
        std::string id;
        try {
            // The address is built from the id this returns, not from the caller's text; a refused
            // id reads as an unknown project.
            id = eng::valid_attempt_id(*project_id);
        } catch (const AppError&) {
            throw AppError{Kind::NotFound, "project"};
        }
        url = fmt::format("{}/app/candidate/projects/{}", base, id);
    } else {
        for (const auto& [name, page] : pages)
            if (target == name) url = base + std::string{page};
        // A matched page leaves `url` non-empty, so empty means the name is not in the table.
        if (url.empty()) throw AppError{Kind::Execution, "unknown website page"};
    }
    open_with_handler(url, "could not open Quorin on the web", false);
}

// --- the collector's commands ----------------------------------------------------------

void start_editor(const std::string& program, const std::vector<std::string>& arguments) {
    // An unset PATH is searched as an empty one, which ends in the NotFound message below and not
    // in a null pointer.
    const char* path_variable = std::getenv("PATH");
    const auto found =
        session::resolve_program_in(program, sys::utf8::replace_invalid(path_variable ? path_variable : ""));
    if (!found)
        throw AppError{Kind::NotFound,
                       fmt::format("the `{}` command (install the editor's command-line launcher)", program)};
    // Only a failure to start is reported here.
    try {
        sys::process::start_detached(*found, arguments);
    } catch (const sys::process::Error& e) {
        throw AppError{Kind::Io, fmt::format("could not open the editor: {}", e.what())};
    }
}

// None means the user closed the dialog without choosing, which is not an error; a folder that is
// not local is one, with the dialog's reason.
std::optional<stdfs::path> pick_folder(const std::string& title) {
    sys::folder_picker::Choice choice;
    try {
        choice = sys::folder_picker::pick_folder(title);
    } catch (const std::exception& e) {
        throw AppError{Kind::Execution, fmt::format("the folder dialog failed: {}", e.what())};
    }
    switch (choice.outcome) {
    case sys::folder_picker::Outcome::Cancelled:
        return std::nullopt;
    case sys::folder_picker::Outcome::NotLocal:
        throw AppError{Kind::Execution, fmt::format("that folder cannot be used: {}", choice.reason)};
    case sys::folder_picker::Outcome::Chosen:
        break;
    }
    return stdfs::path{choice.path};
}

std::optional<std::string> projects_pick_folder() {
    const auto chosen = pick_folder(PICK_FOLDER_TITLE);
    if (!chosen) return std::nullopt;
    // The same text form that projects_connect stores.
    return collect::display_path(*chosen);
}

std::string collect_list(std::string_view link_id) { return listing_view(link_root(link(link_id))); }

std::string listing_view(const stdfs::path& root) {
    collect::Listing listing;
    try {
        listing = collect::list(root, 50'000, 40, collect::git_excludes(root));
    } catch (const collect::ListError& e) {
        // The token leads the message so that a caller can tell the cases apart by its start;
        // every kind but TooManyEntries reads as "root_refused".
        const char* token = e.kind() == collect::ListError::Kind::TooManyEntries ? "too_many_entries" : "root_refused";
        throw AppError{Kind::Execution, fmt::format("{}: {}", token, e.what())};
    }
    // Written out directly: a large folder's answer holds tens of thousands of entries,
    // and building them as values first costs more than the walk itself.
    std::string out = "{\"rootName\":";
    // append_string writes the quotes as well, which is why none stand around the value here. Two
    // files "a" and "b" of 1 and 2 bytes come out as
    // [{"path":"a","size":1},{"path":"b","size":2}].
    json::append_string(out, collect::root_name(root));
    out += ",\"files\":[";
    for (std::size_t i = 0; i < listing.files.size(); ++i) {
        out += i == 0 ? "{\"path\":" : ",{\"path\":";
        json::append_string(out, listing.files[i].path);
        out += ",\"size\":";
        json::append_unsigned(out, listing.files[i].size);
        out += '}';
    }
    out += "],\"skipped\":[";
    for (std::size_t i = 0; i < listing.skipped.size(); ++i) {
        const auto& s = listing.skipped[i];
        out += i == 0 ? "{\"path\":" : ",{\"path\":";
        json::append_string(out, s.path);
        out += ",\"reason\":";
        json::append_string(out, s.reason);
        // Left out when there is none, not written as null.
        if (s.detail) {
            out += ",\"detail\":";
            json::append_string(out, *s.detail);
        }
        out += '}';
    }
    out += "],\"attributePaths\":[";
    for (std::size_t i = 0; i < listing.attribute_paths.size(); ++i) {
        if (i > 0) out += ',';
        json::append_string(out, listing.attribute_paths[i]);
    }
    out += "]}";
    return out;
}

namespace {

// The error a refused read answers with, as the single-file command rejects.
AppError read_error(const collect::ReadRefusal& refusal) {
    // Links and paths outside the folder get error kinds of their own; other refusals become Io
    // with their message. That return stands after the switch, so every path gives an error.
    switch (refusal.kind()) {
    case collect::ReadRefusal::Kind::Link: return AppError{Kind::Integrity, "link not followed"};
    case collect::ReadRefusal::Kind::Outside: return AppError{Kind::PathEscape};
    case collect::ReadRefusal::Kind::Text: break;
    }
    return AppError{Kind::Io, refusal.message()};
}

// Lowest byte first: 300 is written as 2C 01 00 00. Bits above the 32nd are dropped, so `n` has to
// fit.
void append_u32(std::string& out, std::size_t n) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((n >> shift) & 0xff));
}

}  // namespace

std::string collect_read(std::string_view link_id, std::string_view path) {
    const auto root = link_root(link(link_id));
    try {
        return collect::read(root, path);
    } catch (const collect::ReadRefusal& refusal) {
        throw read_error(refusal);
    }
}

// Answers with one record per path, in the order asked: a status byte, a four-byte length, then
// that many bytes. Records carry no path, so the reader matches them by position, and each path
// must add exactly one.
std::string collect_read_many(std::string_view link_id, const std::vector<std::string>& paths) {
    if (paths.size() > READ_MANY_PATHS)
        throw AppError{Kind::Execution, fmt::format("at most {} files are read in one call", READ_MANY_PATHS)};
    const auto root = link_root(link(link_id));
    std::string out;
    // Counts file contents only, and is tested before a read: the file that crosses the limit is
    // still sent whole, and the paths after it are marked Later with length 0.
    std::size_t bytes = 0;
    for (const auto& path : paths) {
        // Past the byte limit the rest is left for another call.
        if (bytes >= READ_MANY_BYTES) {
            out.push_back(static_cast<char>(ReadMany::Later));
            append_u32(out, 0);
            continue;
        }
        try {
            const auto file = collect::read(root, path);
            bytes += file.size();
            out.push_back(static_cast<char>(ReadMany::Bytes));
            append_u32(out, file.size());
            out += file;
        } catch (const collect::ReadRefusal& refusal) {
            // One refused file becomes a record with its code and message as JSON, so the other
            // files in the call are still delivered. Only ReadRefusal is handled so; any other
            // exception ends the call.
            const auto e = read_error(refusal);
            std::string body = "{\"code\":";
            json::append_string(body, error::kind_text(e.kind()));
            body += ",\"message\":";
            json::append_string(body, e.to_string());
            body += '}';
            out.push_back(static_cast<char>(ReadMany::Refused));
            append_u32(out, body.size());
            out += body;
        }
    }
    return out;
}

json::Value collect_git(std::string_view link_id, const std::vector<std::string>& selected,
                        const std::vector<std::string>& attribute_paths) {
    const auto root = link_root(link(link_id));
    // Only files named exactly .gitattributes pass, at the top or in a subfolder:
    // "src/.gitattributes" is kept, "x.gitattributes" is dropped without an error.
    std::vector<std::string> kept;
    for (const auto& path : attribute_paths)
        if (path == ".gitattributes" || path.ends_with("/.gitattributes")) kept.push_back(path);
    return collect::git_info(root, selected, kept);
}

}  // namespace quorin::projects
