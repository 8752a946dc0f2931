// The image group: pages' images decoded off the main thread, kept in the resource table within each
// page's pixel budget, and handed back as raw bytes.
#include "shell/core/image_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "shell/command_table.hpp"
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

// The pixels each page's images hold, against one budget per page. Any thread: images are decoded on
// the runtime's workers.
class PixelBudget : public std::enable_shared_from_this<PixelBudget> {
public:
    // Pixels taken from a page's budget, given back when dropped. Move-only.
    class Charge {
    public:
        Charge(Charge&& other) noexcept
            : budget_(std::move(other.budget_)), page_(other.page_), pixels_(other.pixels_) {}
        Charge& operator=(Charge&&) = delete;
        ~Charge() {
            if (budget_) budget_->give_back(page_, pixels_);
        }

    private:
        friend class PixelBudget;
        Charge(std::shared_ptr<PixelBudget> budget, std::uint64_t page, std::uint64_t pixels)
            : budget_(std::move(budget)), page_(page), pixels_(pixels) {}
        std::shared_ptr<PixelBudget> budget_;
        std::uint64_t page_;
        std::uint64_t pixels_;
    };

    support::Expected<Charge, std::string> take(std::uint64_t page, std::uint64_t pixels) {
        std::lock_guard lock(mutex_);
        const auto it = held_.find(page);
        const std::uint64_t held = it == held_.end() ? 0 : it->second;
        if (held + pixels > max_page_image_pixels)
            return unexpected("the images of this page would hold " + std::to_string(held + pixels) +
                              " pixels, more than the " + std::to_string(max_page_image_pixels) +
                              " one page may keep; close the images it no longer uses");
        held_[page] = held + pixels;
        return Charge(shared_from_this(), page, pixels);
    }

private:
    void give_back(std::uint64_t page, std::uint64_t pixels) {
        std::lock_guard lock(mutex_);
        auto it = held_.find(page);
        if ((it->second -= pixels) == 0) held_.erase(it);
    }

    std::mutex mutex_;
    std::map<std::uint64_t, std::uint64_t> held_;  // by page id; pages that hold none are left out
};

// An image in the table with the pixels it takes from its page's budget: they are given back when the
// last holder of the image (the table, or a reply being copied) lets go of it.
struct KeptImage : Image {
    KeptImage(Image image, PixelBudget::Charge charge) : Image(std::move(image)), charge(std::move(charge)) {}
    PixelBudget::Charge charge;
};

ResourceId keep(ResourceTable& table, PageScope& page, Image image, PixelBudget::Charge charge) {
    std::shared_ptr<Image> kept = std::make_shared<KeptImage>(std::move(image), std::move(charge));
    return table.add(std::move(kept), page);
}

// Decoding runs on the runtime, off the main thread; the answer goes to the page from there. The job
// keeps the table, the budget, the page and the responder, not the call. The page's budget is charged
// once the file's header is read, before the pixels are allocated.
template <class Load>
void decode_in_background(Invoke& call, Load load) {
    auto table = resource_table(call.app());
    auto budget = call.app().state_ptr<PixelBudget>();
    auto page = call.page();
    auto responder = call.responder();
    boost::asio::post(call.app().runtime().executor(), [table, budget, page, responder, load = std::move(load)]() mutable {
        auto bytes = load();
        if (!bytes) return responder->reject(bytes.error());
        std::optional<PixelBudget::Charge> charge;
        auto image = decode_image(*bytes, [&](std::uint32_t width, std::uint32_t height) {
            auto taken = budget->take(page->id(), std::uint64_t{width} * height);
            if (!taken) return std::move(taken).error();
            charge.emplace(std::move(*taken));
            return std::string();
        });
        if (!image) return responder->reject(image.error());
        responder->resolve(keep(*table, *page, std::move(*image), std::move(*charge)));
    });
}

void new_image(Invoke& call) {
    auto args = call.args(arg("rgba", support::read_bytes), arg("width", support::read_int<std::uint32_t>),
                          arg("height", support::read_int<std::uint32_t>));
    if (!args) return call.reject(args.error());
    auto& [rgba, width, height] = *args;
    if (auto error = image_size_error(width, height); !error.empty()) return call.reject(error);
    const std::uint64_t needed = std::uint64_t{width} * height * 4;
    if (rgba.size() != needed)
        return call.reject("rgba holds " + std::to_string(rgba.size()) + " bytes, a " + std::to_string(width) + "x" +
                           std::to_string(height) + " image needs " + std::to_string(needed));
    auto charge = call.app().state<PixelBudget>().take(call.page()->id(), std::uint64_t{width} * height);
    if (!charge) return call.reject(charge.error());
    call.resolve(keep(*resource_table(call.app()), *call.page(), Image{width, height, std::move(rgba)},
                      std::move(*charge)));
}

void from_bytes(Invoke& call) {
    auto bytes = call.arg("bytes", support::read_bytes);
    if (!bytes) return call.reject(bytes.error());
    decode_in_background(call, [bytes = std::move(*bytes)]() mutable {
        return support::Expected<std::vector<std::uint8_t>, std::string>(std::move(bytes));
    });
}

void from_path(Invoke& call) {
    auto path = call.arg("path", support::read_string);
    if (!path) return call.reject(path.error());
    decode_in_background(call, [path = std::move(*path)] { return read_image_file(path); });
}

// The pixels leave as raw bytes, which the page receives as an ArrayBuffer. They are copied for the
// reply on the runtime (the largest image is 128 MiB); the copy keeps the image, and its charge, until
// it is made.
void rgba_reply(const Invoke& call, std::shared_ptr<Image> image) {
    boost::asio::post(call.app().runtime().executor(), [image = std::move(image), responder = call.responder()] {
        responder->resolve_bytes(std::string(reinterpret_cast<const char*>(image->rgba.data()), image->rgba.size()));
    });
}

void size_reply(const Invoke& call, std::shared_ptr<Image> image) {
    call.resolve(Json{{"width", image->width}, {"height", image->height}});
}

// A command on an image of the table that the page holds.
template <void (*Reply)(const Invoke&, std::shared_ptr<Image>)>
void on_image(Invoke& call) {
    auto rid = call.arg("rid", support::read_int<ResourceId>);
    if (!rid) return call.reject(rid.error());
    auto image = resource_table(call.app())->get<Image>(*rid, *call.page());
    if (!image) return call.reject(image.error());
    Reply(call, std::move(*image));
}

constexpr Command<CommandHandler> commands[] = {
    {"new", new_image},
    {"from_bytes", from_bytes},
    {"from_path", from_path},
    {"rgba", on_image<rgba_reply>},
    {"size", on_image<size_reply>},
};

}  // namespace

Plugin image_group() { return command_group<PixelBudget>("image", commands); }

}  // namespace zorbel::shell
