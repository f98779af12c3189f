/*
 * Creates a uniquely named temporary folder and points the process environment at it. The
 * environment is shared by the whole process, so the most recently constructed home is the one in
 * effect.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace quorin::test {

// A fresh folder used as HOME with its XDG folders, removed at the end of the test.
class TempHome {
public:
    TempHome() {
        std::string templ = (std::filesystem::temp_directory_path() / "quorin-test-XXXXXX").string();
        // `mkdtemp` replaces the X characters in place, so the string must be writable and is read
        // only afterwards.
        if (!::mkdtemp(templ.data())) throw std::runtime_error{"mkdtemp failed"};
        m_root = templ;
        ::setenv("HOME", m_root.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_root / ".local/share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_root / ".config").c_str(), 1);
        ::unsetenv("XDG_DOCUMENTS_DIR");
        ::setenv("QUORIN_CREDENTIAL_STORE", "memory", 1);
    }
    ~TempHome() {
        // With an error code, a failed removal is ignored instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    // A copy would remove the same folder a second time, possibly while the other still uses it.
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return m_root; }

private:
    std::filesystem::path m_root;
};

}  // namespace quorin::test
