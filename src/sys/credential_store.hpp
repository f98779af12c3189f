#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

// One secret per service and account in the operating system's credential store
// (the Secret Service on Linux). Tests and the dev bridge use the in-memory store,
// chosen by installing one or by QUORIN_CREDENTIAL_STORE=memory. Secrets never go to
// a plain file.
namespace quorin::sys::credential_store {

// The store refused or could not be reached. The text never holds the secret.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Store {
public:
    virtual ~Store() = default;
    // None when there is no entry; throws Error when the store cannot be read.
    virtual std::optional<std::string> read(const std::string& service, const std::string& account) = 0;
    // Creates or replaces the entry; throws Error.
    virtual void set(const std::string& service, const std::string& account, const std::string& secret) = 0;
    // A missing entry is not an error; throws Error.
    virtual void remove(const std::string& service, const std::string& account) = 0;
};

// Secrets kept in memory for the life of the process.
class MemoryStore : public Store {
public:
    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    void set(const std::string& service, const std::string& account, const std::string& secret) override;
    void remove(const std::string& service, const std::string& account) override;

private:
    std::mutex m_mutex;
    std::map<std::pair<std::string, std::string>, std::string> m_entries;  // guarded by m_mutex
};

// Installs the store every call uses (tests); nullptr goes back to the default one,
// which QUORIN_CREDENTIAL_STORE picks at first use: "memory", else the Secret Service.
void install(Store* store);

std::optional<std::string> read(const std::string& service, const std::string& account);
void set(const std::string& service, const std::string& account, const std::string& secret);
void remove(const std::string& service, const std::string& account);

}  // namespace quorin::sys::credential_store
