#include "shell/core/image_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <cerrno>
#include <algorithm>
#include <cstring>

#include "shell/core/image.hpp"
#include "shell/core/resource_table.hpp"
#include "support/json_read.hpp"

namespace zorbel::shell {

namespace {

using support::unexpected;

// What from_path reads at most.
constexpr std::size_t max_image_file = 64 * 1024 * 1024;

// Reads a whole regular file of at most max_image_file bytes. The file is opened without blocking (a
// FIFO would otherwise hold the worker) and checked on the open descriptor, so a swapped path cannot
// slip a device or a directory in between.
support::Expected<std::vector<std::uint8_t>, std::string> read_image_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return unexpected("failed to open " + path + ": " + std::strerror(errno));
    std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) { ::close(*f); delete f; });
    struct stat st {};
    if (::fstat(fd, &st) != 0) return unexpected("failed to read " + path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return unexpected(path + " is not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > max_image_file) return unexpected(path + " is larger than 64 MiB");
    // Read one byte past the limit, so a file that grew since fstat is caught too.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return unexpected("failed to read " + path + ": " + std::strerror(errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        if (got > max_image_file) return unexpected(path + " is larger than 64 MiB");
        if (got == bytes.size()) bytes.resize(std::min(bytes.size() * 2, max_image_file + 1));
    }
    bytes.resize(got);
    return bytes;
}

// Decoding runs on the runtime, off the main thread; the answer goes to the page from there. The job
// keeps the table and the responder, not the call.
template <class Load>
void decode_in_background(Invoke& call, Load load) {
    auto table = resource_table(call.app());
    auto responder = call.responder();
    boost::asio::post(call.app().runtime().executor(), [table, responder, load = std::move(load)]() mutable {
        auto bytes = load();
        if (!bytes) return responder->reject(bytes.error());
        auto image = decode_image(*bytes);
        if (!image) return responder->reject(image.error());
        responder->resolve(table->add(std::make_shared<Image>(std::move(*image))));
    });
}

void new_image(Invoke& call) {
    auto rgba = call.arg("rgba", support::read_bytes);
    if (!rgba) return call.reject(rgba.error());
    auto width = call.arg("width", support::read_int<std::uint32_t>);
    if (!width) return call.reject(width.error());
    auto height = call.arg("height", support::read_int<std::uint32_t>);
    if (!height) return call.reject(height.error());
    if (auto error = image_size_error(*width, *height); !error.empty()) return call.reject(error);
    const std::uint64_t needed = std::uint64_t{*width} * *height * 4;
    if (rgba->size() != needed)
        return call.reject("rgba holds " + std::to_string(rgba->size()) + " bytes, a " + std::to_string(*width) + "x" +
                           std::to_string(*height) + " image needs " + std::to_string(needed));
    call.resolve(resource_table(call.app())->add(std::make_shared<Image>(Image{*width, *height, std::move(*rgba)})));
}

}  // namespace

bool image_commands(Invoke& call) {
    const auto& cmd = call.command();
    if (cmd == "new") {
        new_image(call);
    } else if (cmd == "from_bytes") {
        auto bytes = call.arg("bytes", support::read_bytes);
        if (!bytes) call.reject(bytes.error());
        else decode_in_background(call, [bytes = std::move(*bytes)]() mutable {
            return support::Expected<std::vector<std::uint8_t>, std::string>(std::move(bytes));
        });
    } else if (cmd == "from_path") {
        auto path = call.arg("path", support::read_string);
        if (!path) call.reject(path.error());
        else decode_in_background(call, [path = std::move(*path)] { return read_image_file(path); });
    } else if (cmd == "rgba" || cmd == "size") {
        auto rid = call.arg("rid", support::read_int<ResourceId>);
        if (!rid) return call.reject(rid.error()), true;
        auto image = resource_table(call.app())->get<Image>(*rid);
        if (!image) call.reject(image.error());
        else if (cmd == "size") call.resolve(Json{{"width", (*image)->width}, {"height", (*image)->height}});
        else call.resolve((*image)->rgba);
    } else {
        return false;
    }
    return true;
}

}  // namespace zorbel::shell
