// SPDX-License-Identifier: MIT
#include "keep/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zorvani {
namespace {

// An absolute path that is not the root itself.
bool isHome(const char* path) {
    // A path of slashes alone is the root too: for "//" both counts are 2 and it is refused, while
    // "/a" gives 1 < 2 and passes.
    return path && path[0] == '/' && std::strspn(path, "/") < std::strlen(path);
}

// Both callers test S_ISREG first, because a regular file's mode would fall through to the last
// line and be called a device.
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

QString qtPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

QtName::QtName(const std::string& path) : name_(qtPath(path)) {
    const std::size_t slash = path.rfind('/');
    // The bytes are decoded and encoded again: only when they come back unchanged can Qt open the
    // path by its plain name.
    if (QFile::encodeName(name_).toStdString() == path || slash == std::string::npos) {
        return;
    }
    // For a file directly in the root the part before the slash is empty, so "/" is named
    // outright.
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ >= 0) {
        // Only the last part of the path still goes through Qt's decoding; the descriptor stands
        // for the folder. When the folder cannot be opened, name_ stays the plain decoded path.
        name_ = QStringLiteral("/proc/self/fd/%1/").arg(folder_) + qtPath(path.substr(slash + 1));
    }
}

QtName::~QtName() {
    if (folder_ >= 0) {
        ::close(folder_);
    }
}

std::string notRegular(const std::string& path) {
    struct stat file {};
    // lstat looks at a link itself, not at its target. A path that cannot be looked up counts as
    // nothing there, and the later open reports the error.
    if (::lstat(path.c_str(), &file) != 0 || S_ISREG(file.st_mode)) {
        return {};
    }
    return kindOf(file.st_mode);
}

std::string xdgFolder(const char* variable, const char* underHome) {
    const char* base = std::getenv(variable);
    if (base && base[0] == '/') {
        // With the variable set to /data the result is /data/zorvani; underHome is used only below
        // a home folder.
        return std::string(base) + "/zorvani";
    }
    const char* home = std::getenv("HOME");
    if (!isHome(home)) {
        const passwd* entry = ::getpwuid(::getuid());
        home = entry ? entry->pw_dir : nullptr;
    }
    return isHome(home) ? std::string(home) + "/" + underHome + "/zorvani" : std::string();
}

std::string defaultStoreFolder() {
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

int openRegular(const std::string& path, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // errno is kept at once, since the calls that build the message may change it, and callers
        // are promised the one from open.
        const int error = errno;
        why = error == ELOOP ? "it is a symbolic link" : std::strerror(error);
        errno = error;
        return -1;
    }
    struct stat file {};
    // The check is made on the open descriptor, so the file that is judged is the same one that is
    // read, even if the name is given to another file meanwhile.
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
        why = S_ISREG(file.st_mode) ? std::strerror(errno) : kindOf(file.st_mode);
        ::close(fd);
        // Set after close, which may change errno itself; it also keeps this case apart from
        // ENOENT.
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
    // The extra byte tells a file of exactly `most` bytes from a longer one: a result larger than
    // `most` means that the text was cut.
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

bool writeWhole(const std::string& path, const std::function<std::string(QIODevice& file)>& fill,
                std::string& why) {
    why = notRegular(path);
    if (!why.empty()) {
        why += ", and is left alone";
        return false;
    }
    // Declared before the QSaveFile so that it is destroyed after it: the folder's descriptor must
    // stay open until the file is committed or discarded.
    const QtName name(path);
    QSaveFile file(name.name());
    if (!file.open(QIODevice::WriteOnly)) {
        why = file.errorString().toStdString();
        return false;
    }
    // From here an empty `why` means success, so the flush runs only when `fill` reported nothing.
    why = fill(file);
    // What the writes left in the file's buffer may still find no room.
    if (why.empty() && !file.flush()) {
        why = file.errorString().toStdString();
    }
    if (!why.empty()) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        why = file.errorString().toStdString();
        return false;
    }
    return true;
}

std::string putBytes(QIODevice& file, const char* data, std::int64_t size) {
    if (file.write(data, size) != size) {
        return file.errorString().toStdString();
    }
    return {};
}

std::string copyBytes(int from, QIODevice& to, std::int64_t size) {
    char chunk[1 << 16];
    // A negative size never changes `left`, so the loop then ends only at the end of the input or
    // on an error. A size of 100000 is read as at most 65536 bytes, then the remaining 34464 if
    // that read was full; size 0 reads nothing.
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
            // The end of the input is success only when all bytes were asked for; with a given
            // size it means that the source is shorter than promised.
            return left < 0 ? std::string() : "what it copies is cut short";
        }
        if (std::string why = putBytes(to, chunk, n); !why.empty()) {
            return why;
        }
        if (left > 0) {
            left -= n;
        }
    }
    return {};
}

bool createFolder(const std::string& path, std::string& why) {
    // The search starts after the first character, so the root is not a step of its own: "/a/b"
    // makes "/a", then "/a/b", where no slash is left and substr takes the whole path.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        struct stat made {};
        const bool fresh = part.empty() || ::mkdir(part.c_str(), 0777) == 0;
        // A part that exists already is accepted when stat finds a folder, also through a symbolic
        // link.
        if (!fresh &&
            (errno != EEXIST || ::stat(part.c_str(), &made) != 0 || !S_ISDIR(made.st_mode))) {
            // EEXIST left here means that something other than a folder has the name, which "not a
            // directory" explains better than "file exists".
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
    // The deleter closes the folder on every return. The names come in whatever order the system
    // lists them.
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
    // A link whose target is gone still counts as named, because lstat does not follow it.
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
    // Widened before the multiplication so that it is done in 64 bits; 12 s and 345678901 ns give
    // 12345.
    return std::int64_t{file.st_mtim.tv_sec} * 1000 + file.st_mtim.tv_nsec / 1'000'000;
}

}  // namespace zorvani
