// SPDX-License-Identifier: MIT
// Writing a whole block of bytes to a file descriptor, as the replay tool's outputs and the
// window's recordings need.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace zorvani::replay {

// Writes all `size` bytes to `fd`; returns 0, or the errno of the write that failed.
inline int writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write that takes nothing would be tried for ever.
            return written < 0 ? errno : EIO;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

}  // namespace zorvani::replay
