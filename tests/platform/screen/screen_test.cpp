// The X11 desktop on its own: monitors and pixels on servers with and without shared memory or RandR
// and at two depths, and X failures that come back as texts instead of ending the process.
#include <unistd.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "platform/screen/screen.hpp"
#include "xserver.hpp"

namespace zorbel::platform::screen {
namespace {

using appfunc::test::coordinate_colour;
using appfunc::test::Painter;
using appfunc::test::PrivateXServer;

// Largest difference between a captured colour byte and the painted one; alpha must be 255.
int largest_difference(const Image& image, const Rect& rect) {
    int worst = 0;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint8_t* p = &image.rgba[(std::size_t{y} * image.width + x) * 4];
            const auto want = coordinate_colour(rect.x + static_cast<int>(x), rect.y + static_cast<int>(y));
            worst = std::max({worst, std::abs(p[0] - want.r), std::abs(p[1] - want.g), std::abs(p[2] - want.b)});
            if (p[3] != 255) return 256;
        }
    }
    return worst;
}

TEST(X11Desktop, CapturesWhatIsPaintedOnEveryKindOfServer) {
    struct Case {
        const char* what;
        unsigned depth;
        std::vector<std::string> options;
        int tolerance;  // 16-bit colour keeps 5 or 6 bits a channel
        bool randr;
    };
    const Case cases[] = {
        {"shared memory, 24 bits", 24, {}, 0, true},
        {"no shared memory", 24, {"-extension", "MIT-SHM"}, 0, true},
        {"16 bits", 16, {}, 8, true},
        {"no RandR", 24, {"-extension", "RANDR"}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PrivateXServer server(300, 200, c.depth, c.options);
        Painter painter(server.display());
        if (c.randr) painter.add_monitor("right", 100, 40, 200, 160, true);
        painter.paint(coordinate_colour);
        auto desktop = open_desktop(server.display());
        ASSERT_TRUE(desktop) << desktop.error();
        auto monitors = (*desktop)->monitors();
        ASSERT_TRUE(monitors) << monitors.error();
        ASSERT_FALSE(monitors->empty());
        const Monitor& first = monitors->front();
        const Rect expected = c.randr ? Rect{100, 40, 200, 160} : Rect{0, 0, 300, 200};
        EXPECT_EQ(first.name, c.randr ? "right" : "screen");
        EXPECT_TRUE(first.primary);
        EXPECT_EQ(std::tie(first.rect.x, first.rect.y, first.rect.width, first.rect.height),
                  std::tie(expected.x, expected.y, expected.width, expected.height));
        auto image = (*desktop)->capture(first.rect);
        ASSERT_TRUE(image) << image.error();
        ASSERT_EQ(image->width, expected.width);
        ASSERT_EQ(image->height, expected.height);
        EXPECT_LE(largest_difference(*image, first.rect), c.tolerance);
    }
}

// Stand-ins for the handlers a toolkit installs: both end the process, as GDK's do.
int exiting_error_handler(Display*, XErrorEvent*) { _exit(71); }
int exiting_io_handler(Display*) { _exit(72); }

class HandlersOfAToolkit : public ::testing::Test {
protected:
    void SetUp() override {
        previous_error_ = XSetErrorHandler(exiting_error_handler);
        previous_io_ = XSetIOErrorHandler(exiting_io_handler);
    }
    void TearDown() override {
        // The capture's handlers stay in once put in, handing other connections' errors to these (a
        // test that reaches this point was not ended by them); Xlib's own come back for what follows.
        XSetErrorHandler(previous_error_);
        XSetIOErrorHandler(previous_io_);
    }
    XErrorHandler previous_error_ = nullptr;
    XIOErrorHandler previous_io_ = nullptr;
};

TEST_F(HandlersOfAToolkit, AnXErrorIsATextAndTheConnectionGoesOn) {
    for (const auto& options : {std::vector<std::string>{}, std::vector<std::string>{"-extension", "MIT-SHM"}}) {
        PrivateXServer server(100, 80, 24, options);
        auto desktop = open_desktop(server.display());
        ASSERT_TRUE(desktop) << desktop.error();
        auto outside = (*desktop)->capture(Rect{50, 50, 100, 100});
        ASSERT_FALSE(outside);
        EXPECT_EQ(outside.error(), "BadMatch (invalid parameter attributes)");
        auto inside = (*desktop)->capture(Rect{0, 0, 100, 80});
        EXPECT_TRUE(inside) << inside.error();
    }
}

TEST_F(HandlersOfAToolkit, ALostServerIsATextNotAnExit) {
    PrivateXServer server(64, 48);
    auto desktop = open_desktop(server.display());
    ASSERT_TRUE(desktop) << desktop.error();
    server.kill();
    auto monitors = (*desktop)->monitors();
    ASSERT_FALSE(monitors);
    EXPECT_EQ(monitors.error(), "the connection to the X server was lost");
    auto image = (*desktop)->capture(Rect{0, 0, 64, 48});
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error(), "the connection to the X server was lost");
    desktop->reset();
    auto reopened = open_desktop(server.display());
    ASSERT_FALSE(reopened);
    EXPECT_EQ(reopened.error(), "cannot open X display \"" + server.display() + "\"");
}

}  // namespace
}  // namespace zorbel::platform::screen
