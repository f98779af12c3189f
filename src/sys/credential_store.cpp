/*
 * Keeps one secret per service and account, either in the Secret Service through libsecret's
 * blocking calls or in a mutex-guarded map. The free functions at the end ask current() for the
 * store on each call: an installed one wins, otherwise the default, which is created the first
 * time it is needed. Failures of the Secret Service leave as Error, while a missing entry is an
 * ordinary result.
 */
#include "sys/credential_store.hpp"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace quorin::sys::credential_store {

namespace {

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
// libsecret wipes a password before it frees it, so the text must go back through its own function
// and not g_free.
struct SecretFree {
    void operator()(gchar* p) const { secret_password_free(p); }
};
using SecretText = std::unique_ptr<gchar, SecretFree>;

// With no flags set, libsecret matches the schema name as well as the two attributes, so a changed
// name would no longer find entries stored under this one.
const SecretSchema SCHEMA = {
    "dev.quorin.desktop.Credential",
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// The Secret Service over D-Bus. Without a running service every call fails, so a
// sign-in then lasts only until the program ends.
class SecretServiceStore : public Store {
public:
    std::optional<std::string> read(const std::string& service, const std::string& account) override {
        GError* raw = nullptr;
        // The attributes are a variadic list of name and value pairs that the last nullptr ends. A
        // null result has two meanings, failure or no entry, and only the error tells them apart,
        // so it is checked first.
        SecretText secret{secret_password_lookup_sync(&SCHEMA, nullptr, &raw, "service", service.c_str(), "account",
                                                      account.c_str(), nullptr)};
        GErrorPtr error{raw};
        if (error) throw Error{fmt::format("the credential store could not be read: {}", error->message)};
        if (!secret) return std::nullopt;
        return std::string{secret.get()};
    }

    void set(const std::string& service, const std::string& account, const std::string& secret) override {
        GError* raw = nullptr;
        // The label is what keyring tools show, such as "mail (ann)" for service "mail" and
        // account "ann"; lookups go by the attributes.
        const auto label = fmt::format("{} ({})", service, account);
        const gboolean stored = secret_password_store_sync(&SCHEMA, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                           secret.c_str(), nullptr, &raw, "service", service.c_str(),
                                                           "account", account.c_str(), nullptr);
        GErrorPtr error{raw};
        if (error) throw Error{fmt::format("the credential store refused the entry: {}", error->message)};
        if (!stored) throw Error{"the credential store refused the entry"};
    }

    void remove(const std::string& service, const std::string& account) override {
        GError* raw = nullptr;
        // The result is ignored on purpose: FALSE without an error means that nothing matched,
        // which counts as removed.
        secret_password_clear_sync(&SCHEMA, nullptr, &raw, "service", service.c_str(), "account", account.c_str(),
                                   nullptr);
        GErrorPtr error{raw};
        if (error) throw Error{fmt::format("the credential store could not remove the entry: {}", error->message)};
    }
};

std::atomic<Store*> g_installed{nullptr};
std::once_flag g_default_once;
std::unique_ptr<Store> g_default;  // set once under g_default_once

// The environment is read once, so a later change to the variable has no effect. The match is
// exact: "Memory" selects the Secret Service. The default stays alive while another store is
// installed and is used again, entries included, after install(nullptr).
Store& current() {
    if (auto* s = g_installed.load()) return *s;
    std::call_once(g_default_once, [] {
        const char* kind = std::getenv("QUORIN_CREDENTIAL_STORE");
        if (kind && std::string_view{kind} == "memory")
            g_default = std::make_unique<MemoryStore>();
        else
            g_default = std::make_unique<SecretServiceStore>();
    });
    return *g_default;
}

}  // namespace

std::optional<std::string> MemoryStore::read(const std::string& service, const std::string& account) {
    std::lock_guard lock{m_mutex};
    const auto it = m_entries.find({service, account});
    if (it == m_entries.end()) return std::nullopt;
    return it->second;
}

void MemoryStore::set(const std::string& service, const std::string& account, const std::string& secret) {
    std::lock_guard lock{m_mutex};
    m_entries[{service, account}] = secret;
}

void MemoryStore::remove(const std::string& service, const std::string& account) {
    std::lock_guard lock{m_mutex};
    m_entries.erase({service, account});
}

// Only the pointer is kept: the caller owns the store and must keep it alive until it is replaced
// and no call is still using it.
void install(Store* store) { g_installed.store(store); }

std::optional<std::string> read(const std::string& service, const std::string& account) {
    return current().read(service, account);
}

void set(const std::string& service, const std::string& account, const std::string& secret) {
    current().set(service, account, secret);
}

void remove(const std::string& service, const std::string& account) { current().remove(service, account); }

}  // namespace quorin::sys::credential_store
