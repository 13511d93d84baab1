// SPDX-License-Identifier: MIT
// The store's folder and its files: where the folder lies, files read only when they are regular
// files of the folder's own, and files written whole or not at all. Paths are bytes, as the
// system gives them, whatever their encoding.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QIODevice;

namespace zorvani {

// The name by which Qt's files reach `path`: the path itself when Qt reads its bytes back as
// they are, else the file's name in a descriptor of its folder (/proc/self/fd/N/NAME), open for
// as long as this lives: Qt reads a folder's name that is not UTF-8 into another name.
class QtName {
public:
    explicit QtName(const std::string& path);
    ~QtName();
    QtName(const QtName&) = delete;
    QtName& operator=(const QtName&) = delete;
    const QString& name() const { return name_; }

private:
    int folder_ = -1;
    QString name_;
};

// Why `path` is left alone: something other than a regular file has its name (a link too).
// Empty when a regular file or nothing has it.
std::string notRegular(const std::string& path);

// The game's folder in the base folder that the environment variable `variable` names when it is
// absolute; else in `underHome` of $HOME when HOME is absolute; else the same under the home that
// the password database gives. Empty when there is no such home, or it is "/": nothing is ever
// made in the root or the working folder.
std::string xdgFolder(const char* variable, const char* underHome);

// $XDG_DATA_HOME/zorvani, or .local/share/zorvani in the home, as xdgFolder finds it.
std::string defaultStoreFolder();

// Opens a file of the store to read, only when it is a regular file: never through a symbolic
// link, and without waiting on a FIFO or a device. -1 and why otherwise; errno is ENOENT when
// there is no such file.
int openRegular(const std::string& path, std::string& why);
// The first `most` bytes of a regular file (and one more, when it has more); nothing and why
// when it cannot be read.
std::optional<std::string> readRegular(const std::string& path, std::size_t most, std::string& why);

// Writes `path` whole through a QSaveFile: `fill` writes the file's bytes into it (returning
// why it failed, or nothing), and the new file takes path's place only when every write, the
// flush and the commit succeeded. Anything else cancels the writing, leaves path as it was and
// returns false with why. A path that holds anything but a regular file is left alone.
bool writeWhole(const std::string& path, const std::function<std::string(QIODevice& file)>& fill,
                std::string& why);

// Writes `size` bytes into a file; why, when a write fails.
std::string putBytes(QIODevice& file, const char* data, std::int64_t size);
// Copies `size` bytes, or all of them, from a descriptor into a file; why, when it cannot.
inline constexpr std::int64_t AllBytes = -1;
std::string copyBytes(int from, QIODevice& to, std::int64_t size);

// The folder and its parents; false and why when they cannot be made.
bool createFolder(const std::string& path, std::string& why);
// The names in a folder, as bytes; none when it cannot be read.
std::vector<std::string> folderNames(const std::string& path);
// Whether anything, a link too, has that name.
bool named(const std::string& path);
// The size of the regular file that has that name; 0 when there is none.
std::int64_t sizeOf(const std::string& path);
// The last modification of whatever has that name, in ms since 1970; 0 when nothing has it.
std::int64_t modifiedMs(const std::string& path);

}  // namespace zorvani
