#pragma once

#include <filesystem>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorin::test {

// Makes the entries of `folder` impossible to delete while it lives: the folder is made
// immutable when running as root (permissions do not stop root), read-only otherwise.
// `active()` is false where the file system offers neither.
class Undeletable {
public:
    explicit Undeletable(std::filesystem::path folder) : m_folder{std::move(folder)} {
        if (::geteuid() == 0) {
            m_immutable = set_immutable(true);
            m_active = m_immutable;
        } else {
            m_active = ::chmod(m_folder.c_str(), 0500) == 0;
        }
    }
    ~Undeletable() {
        if (m_immutable) set_immutable(false);
        else if (m_active) ::chmod(m_folder.c_str(), 0700);
    }
    Undeletable(const Undeletable&) = delete;
    Undeletable& operator=(const Undeletable&) = delete;

    bool active() const { return m_active; }

private:
    bool set_immutable(bool on) {
        const int fd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    std::filesystem::path m_folder;
    bool m_active = false;
    bool m_immutable = false;
};

}  // namespace quorin::test
