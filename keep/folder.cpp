// SPDX-License-Identifier: MIT
#include "keep/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "replay/write_all.h"

namespace zorvani {
namespace {

// An absolute path that is not the root itself.
bool isHome(const char* path) {
    return path && path[0] == '/' && std::strspn(path, "/") < std::strlen(path);
}

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "it is a folder";
    }
    if (S_ISFIFO(mode)) {
        return "it is a FIFO";
    }
    if (S_ISLNK(mode)) {
        return "it is a symbolic link";
    }
    if (S_ISSOCK(mode)) {
        return "it is a socket";
    }
    return "it is a device";
}

// A hidden name beside `path`: "folder/.NAME" + suffix.
std::string besideName(const std::string& path, const char* suffix) {
    const std::size_t start = path.rfind('/') + 1;
    return path.substr(0, start) + '.' + path.substr(start) + suffix;
}

}  // namespace

std::string defaultStoreFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') {
        return std::string(dataHome) + "/zorvani";
    }
    const char* home = std::getenv("HOME");
    if (!isHome(home)) {
        const passwd* entry = ::getpwuid(::getuid());
        home = entry ? entry->pw_dir : nullptr;
    }
    return isHome(home) ? std::string(home) + "/.local/share/zorvani" : std::string();
}

int openRegular(const std::string& path, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        why = error == ELOOP ? "it is a symbolic link" : std::strerror(error);
        errno = error;
        return -1;
    }
    struct stat file {};
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
        why = S_ISREG(file.st_mode) ? std::strerror(errno) : kindOf(file.st_mode);
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // Reading a regular file never waits; its descriptor goes back to the ordinary kind.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::optional<std::string> readRegular(const std::string& path, std::size_t most,
                                       std::string& why) {
    const int fd = openRegular(path, why);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text(most + 1, '\0');
    std::size_t size = 0;
    while (size < text.size()) {
        const ssize_t n = ::read(fd, text.data() + size, text.size() - size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            why = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(size);
    return text;
}

bool writeWhole(const std::string& path, const std::function<std::string(int fd)>& fill,
                std::string& why) {
    struct stat old {};
    if (::lstat(path.c_str(), &old) == 0 && !S_ISREG(old.st_mode)) {
        why = kindOf(old.st_mode) + ", and is left alone";
        return false;
    }
    // Only a game holding the store's lock writes, so the name is its own: one left by a write
    // cut short goes first.
    const std::string newFile = besideName(path, ".new");
    ::unlink(newFile.c_str());
    const int fd =
        ::open(newFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    why = fill(fd);
    // A write that the disk took only into its cache may still fail at the flush.
    if (why.empty() && ::fsync(fd) != 0) {
        why = std::strerror(errno);
    }
    if (::close(fd) != 0 && why.empty()) {
        why = std::strerror(errno);
    }
    if (why.empty() && ::rename(newFile.c_str(), path.c_str()) != 0) {
        why = std::strerror(errno);
    }
    if (!why.empty()) {
        ::unlink(newFile.c_str());
        return false;
    }
    return true;
}

std::string copyBytes(int from, int to, std::int64_t size) {
    char chunk[1 << 16];
    for (std::int64_t left = size; left != 0;) {
        const std::size_t want =
            left < 0 ? sizeof chunk
                     : static_cast<std::size_t>(std::min<std::int64_t>(left, sizeof chunk));
        const ssize_t n = ::read(from, chunk, want);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::strerror(errno);
        }
        if (n == 0) {
            return left < 0 ? std::string() : "what it copies is cut short";
        }
        if (int error = replay::writeAll(to, chunk, static_cast<std::size_t>(n))) {
            return std::strerror(error);
        }
        if (left > 0) {
            left -= n;
        }
    }
    return {};
}

bool createFolder(const std::string& path, std::string& why) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        struct stat made {};
        const bool fresh = part.empty() || ::mkdir(part.c_str(), 0777) == 0;
        if (!fresh &&
            (errno != EEXIST || ::stat(part.c_str(), &made) != 0 || !S_ISDIR(made.st_mode))) {
            why = "cannot create the folder: " +
                  std::string(std::strerror(errno == EEXIST ? ENOTDIR : errno));
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

std::vector<std::string> folderNames(const std::string& path) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(path.c_str()), ::closedir);
    if (!folder) {
        return names;
    }
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    return names;
}

bool named(const std::string& path) {
    struct stat file {};
    return ::lstat(path.c_str(), &file) == 0;
}

std::int64_t sizeOf(const std::string& path) {
    struct stat file {};
    return ::lstat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode) ? file.st_size : 0;
}

std::int64_t modifiedMs(const std::string& path) {
    struct stat file {};
    if (::lstat(path.c_str(), &file) != 0) {
        return 0;
    }
    return std::int64_t{file.st_mtim.tv_sec} * 1000 + file.st_mtim.tv_nsec / 1'000'000;
}

}  // namespace zorvani
