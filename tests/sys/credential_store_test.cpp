/*
 * Checks the credential store's contract against the in-memory store, a real keyring and an
 * unreachable bus. In each test that goes through the `store` functions, the temporary home and
 * the environment are set up first, since they decide which backend answers. Secrets are keyed by
 * service and account together.
 */
#include "sys/credential_store.hpp"

#include "support/keyring_session.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace quorin;
namespace store = quorin::sys::credential_store;

// A second `set` for the same pair replaces the first, and another account of the same service is
// unaffected. Removing twice shows that an absent secret is no error.
TEST(CredentialStore, MemoryStoreKeepsOneSecretPerServiceAndAccount) {
    store::MemoryStore memory;
    EXPECT_EQ(memory.read("svc", "acct"), std::nullopt);
    memory.set("svc", "acct", "one");
    memory.set("svc", "other", "two");
    memory.set("svc", "acct", "three");
    EXPECT_EQ(memory.read("svc", "acct"), std::optional<std::string>{"three"});
    EXPECT_EQ(memory.read("svc", "other"), std::optional<std::string>{"two"});
    memory.remove("svc", "acct");
    memory.remove("svc", "acct");
    EXPECT_EQ(memory.read("svc", "acct"), std::nullopt);
}

TEST(CredentialStore, EnvironmentChoosesTheMemoryStore) {
    test::TempHome home;
    store::set("svc", "acct", "secret");
    EXPECT_EQ(store::read("svc", "acct"), std::optional<std::string>{"secret"});
    store::remove("svc", "acct");
    EXPECT_EQ(store::read("svc", "acct"), std::nullopt);
}

// Needs a D-Bus session with a keyring, and is skipped where none can be started. The keyring is
// declared after the home it uses, so it is destroyed before it.
TEST(CredentialStore, SecretServiceRoundTrip) {
    test::TempHome home;
    ::unsetenv("QUORIN_CREDENTIAL_STORE");
    test::KeyringSession keyring{home.path()};
    if (!keyring.running()) GTEST_SKIP() << "no D-Bus session with gnome-keyring could be started";

    EXPECT_EQ(store::read("dev.quorin.test", "supabase-session"), std::nullopt);
    store::set("dev.quorin.test", "supabase-session", R"({"refresh_token":"r1"})");
    // This secret stays in the store to the end, which makes it the one to look for in the files
    // below.
    store::set("dev.quorin.test", "other", "kept");
    store::set("dev.quorin.test", "supabase-session", R"({"refresh_token":"r2"})");
    EXPECT_EQ(store::read("dev.quorin.test", "supabase-session"), std::optional<std::string>{R"({"refresh_token":"r2"})"});
    store::remove("dev.quorin.test", "supabase-session");
    store::remove("dev.quorin.test", "supabase-session");
    EXPECT_EQ(store::read("dev.quorin.test", "supabase-session"), std::nullopt);
    EXPECT_EQ(store::read("dev.quorin.test", "other"), std::optional<std::string>{"kept"});
    // Nothing of the secret lands in a plain file under HOME.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
        // Sockets and other special entries are passed over, as reading them could fail or block.
        if (!entry.is_regular_file()) continue;
        std::FILE* f = std::fopen(entry.path().c_str(), "rb");
        if (!f) continue;
        std::string content;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
        std::fclose(f);
        EXPECT_EQ(content.find("kept"), std::string::npos) << entry.path();
    }
}

// The bus address names a socket that was not created, so connecting fails.
TEST(CredentialStore, NoSecretServiceFailsLikeARefusedWrite) {
    test::TempHome home;
    ::unsetenv("QUORIN_CREDENTIAL_STORE");
    ::unsetenv("DISPLAY");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home.path() / "no-bus").string()).c_str(), 1);
    EXPECT_THROW(store::set("svc", "acct", "secret"), store::Error);
    // Reading must throw too: an empty answer would look like a secret that was not set.
    EXPECT_THROW(store::read("svc", "acct"), store::Error);
}
