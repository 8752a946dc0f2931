/*
 * Moves large runs of bytes into a memory file sealed against writing, growing and shrinking,
 * handed over as the single descriptor of a GUnixFDList. The receiving side first checks the
 * seals, the regular-file type and the exact size, then reads the whole file with pread. The write
 * and read loops retry when a signal interrupts them and count a zero-byte result as failure.
 */
#include "shell/backend/webkitgtk/sealed_bytes.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorbel::shell::webkit {

namespace {

bool write_all(int fd, const char* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<SealedBytes> seal(const char* data, std::size_t size) {
    if (size < sealed_bytes_threshold) return std::nullopt;
    // MFD_CLOEXEC keeps the descriptor out of processes this one starts.
    const int fd = memfd_create("zorbel-message", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return std::nullopt;
    // Sealed, so that what the other side reads is what was written, whoever else holds the file.
    if (!write_all(fd, data, size) || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // The list takes ownership of `fd`, so it is not closed here.
    return SealedBytes{GObjectPtr<GUnixFDList>(g_unix_fd_list_new_from_array(&fd, 1)), size};
}

std::optional<SealedBytes> seal(std::string& bytes) {
    auto sealed = seal(bytes.data(), bytes.size());
    // Swapping with an empty string releases the buffer as well as the bytes.
    if (sealed) std::string().swap(bytes);
    return sealed;
}

bool sealed_file_holds(GUnixFDList* files, std::uint64_t size, std::uint64_t limit) {
    if (!files || g_unix_fd_list_get_length(files) != 1 || size > limit) return false;
    // Peeking borrows the list's descriptor without duplicating it, so nothing is closed here.
    const int fd = g_unix_fd_list_peek_fds(files, nullptr)[0];
    constexpr int fixed = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK;
    const int seals = fcntl(fd, F_GET_SEALS);
    struct stat file {};
    return seals >= 0 && (seals & fixed) == fixed && fstat(fd, &file) == 0 && S_ISREG(file.st_mode) &&
           static_cast<std::uint64_t>(file.st_size) == size;
}

bool read_sealed(GUnixFDList* files, std::uint64_t size, char* into) {
    if (!files || g_unix_fd_list_get_length(files) != 1) return false;
    // This gives back a duplicate, which is why it is closed below.
    const int fd = g_unix_fd_list_get(files, 0, nullptr);
    if (fd < 0) return false;
    bool whole = true;
    for (std::uint64_t done = 0; done < size;) {
        // pread names its own offset, so the file position, which the duplicate shares with the
        // list's descriptor, is never moved.
        const ssize_t n = pread(fd, into + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            whole = false;
            break;
        }
        done += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    return whole;
}

}  // namespace zorbel::shell::webkit
