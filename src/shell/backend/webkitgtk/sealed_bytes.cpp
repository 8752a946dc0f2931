#include "shell/backend/webkitgtk/sealed_bytes.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace zorbel::shell::webkit {

namespace {

bool write_all(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<SealedBytes> seal(std::string& bytes) {
    if (bytes.size() < sealed_bytes_threshold) return std::nullopt;
    const int fd = memfd_create("zorbel-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return std::nullopt;
    // Sealed, so that what the page reads is what was written, whoever else holds the file.
    if (!write_all(fd, bytes) || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    SealedBytes out{GObjectPtr<GUnixFDList>(g_unix_fd_list_new_from_array(&fd, 1)), bytes.size()};
    std::string().swap(bytes);
    return out;
}

}  // namespace zorbel::shell::webkit
