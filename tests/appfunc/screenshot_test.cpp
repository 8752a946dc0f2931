// "screen_shot" through the page's entry, on a private X server whose root window the test paints:
// what is captured, how it is encoded, the reply's forms, and the failures' texts.
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include "jpeg_inspect.hpp"
#include "plugins/app-func/lib.hpp"
#include "testing/test_app.hpp"
#include "xserver.hpp"

namespace zorbel::appfunc {
namespace {

using shell::Json;
using test::coordinate_colour;
using test::Rgb;

using Bytes = std::vector<std::uint8_t>;

// Flat 8x8 blocks: what JPEG keeps closely at any sound quality, so decoded pixels can be compared.
Rgb block_colour(int x, int y) {
    // Every pixel of an 8x8 block gets the same colour; the block index is mixed with a different
    // factor per channel and wraps into a byte, so neighbouring blocks differ.
    const unsigned block = static_cast<unsigned>((x / 8) * 31 + (y / 8) * 17);
    return Rgb{static_cast<std::uint8_t>(block * 53), static_cast<std::uint8_t>(block * 97 + 40),
               static_cast<std::uint8_t>(block * 29 + 90)};
}

Bytes base64_decode(const std::string& text) {
    // EVP_DecodeBlock writes three bytes per four characters, padding included, so the buffer is
    // sized for that, and the bytes it yields for '=' padding are cut afterwards: "QQ==" decodes
    // to 3 bytes, fill is 2, and one byte stays.
    Bytes out(text.size() / 4 * 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    EXPECT_GE(n, 0) << "not Base64";
    std::size_t fill = 0;
    for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++fill;
    out.resize(static_cast<std::size_t>(std::max(n, 0)) - fill);
    return out;
}

struct Shot {
    std::string text;          // the reply string: JSON text
    std::string media_type;    // for a data URL; empty for a byte array
    Bytes file;
};

// Unwraps a successful reply: a JSON string holding {"data": <data URL or byte array>}.
Shot unwrap(const shell::testing::Reply& reply) {
    Shot shot;
    EXPECT_TRUE(reply.ok) << reply.value.dump();
    if (!reply.ok || !reply.value.is_string()) return shot;
    shot.text = reply.value.get<std::string>();
    const Json object = Json::parse(shot.text);
    // The reply must be one compact object: dumping the parsed JSON again has to give back the
    // exact text, so any extra spacing fails.
    EXPECT_EQ(object.size(), 1u);
    EXPECT_EQ(object.dump(), shot.text) << "not compact JSON";
    const Json& data = object.at("data");
    if (data.is_string()) {
        const std::string url = data.get<std::string>();
        const auto comma = url.find(";base64,");
        EXPECT_EQ(url.rfind("data:", 0), 0u);
        EXPECT_NE(comma, std::string::npos);
        if (comma == std::string::npos) return shot;
        // The media type sits after "data:" (5 characters) and before ";base64," (8 characters):
        // "data:image/jpeg;base64,..." gives image/jpeg, and the rest is decoded.
        shot.media_type = url.substr(5, comma - 5);
        shot.file = base64_decode(url.substr(comma + 8));
    } else {
        // The other form is a JSON array holding the file one byte per element; media_type stays
        // empty, which the tests use to tell the two forms apart.
        for (const auto& byte : data) shot.file.push_back(byte.get<std::uint8_t>());
    }
    return shot;
}

struct Decoded {
    int width = 0, height = 0;
    Bytes rgba;
};

Decoded decode_webp(const Bytes& file) {
    Decoded d;
    WebPBitstreamFeatures features;
    EXPECT_EQ(WebPGetFeatures(file.data(), file.size(), &features), VP8_STATUS_OK);
    // A format of 2 in WebPBitstreamFeatures marks a lossless bitstream, which the exact pixel
    // comparisons rely on.
    EXPECT_EQ(features.format, 2) << "not lossless";
    std::uint8_t* pixels = WebPDecodeRGBA(file.data(), file.size(), &d.width, &d.height);
    if (pixels == nullptr) {
        ADD_FAILURE() << "not a WebP file";
        return d;
    }
    // WebPDecodeRGBA returns width*height*4 bytes that must be handed back through WebPFree, so
    // they are copied first.
    d.rgba.assign(pixels, pixels + std::size_t{4} * d.width * d.height);
    WebPFree(pixels);
    return d;
}

Decoded decode_jpeg(const Bytes& file) {
    Decoded d;
    tjhandle handle = tjInitDecompress();
    int subsampling = 0, colourspace = 0;
    // The header gives the size, so the RGBA buffer can be allocated before decompressing; a pitch
    // of 0 packs rows width*4 bytes apart.
    if (tjDecompressHeader3(handle, file.data(), file.size(), &d.width, &d.height, &subsampling, &colourspace) == 0) {
        d.rgba.resize(std::size_t{4} * d.width * d.height);
        EXPECT_EQ(tjDecompress2(handle, file.data(), file.size(), d.rgba.data(), d.width, 0, d.height, TJPF_RGBA, 0), 0);
    } else {
        ADD_FAILURE() << "not a JPEG file";
    }
    tjDestroy(handle);
    return d;
}

// Compares a decoded image with what was painted at (left, top) onwards; returns the largest
// difference of a colour byte, and fails on any alpha other than 255.
int largest_difference(const Decoded& d, int left, int top, Rgb (*colour)(int, int)) {
    int worst = 0;
    for (int y = 0; y < d.height; ++y) {
        for (int x = 0; x < d.width; ++x) {
            const std::uint8_t* p = &d.rgba[(std::size_t{static_cast<std::size_t>(y)} * d.width + x) * 4];
            // left and top shift into screen coordinates, so a capture of a monitor at (600,100)
            // is checked against the colours painted there.
            const Rgb want = colour(left + x, top + y);
            worst = std::max({worst, std::abs(p[0] - want.r), std::abs(p[1] - want.g), std::abs(p[2] - want.b)});
            if (p[3] != 255) {
                ADD_FAILURE() << "alpha " << int(p[3]) << " at " << x << "," << y;
                // 256 exceeds any colour difference, so a caller comparing against a tolerance
                // below 256 fails as well.
                return 256;
            }
        }
    }
    return worst;
}

class ScreenShotTest : public ::testing::Test {
public:
    // A private server of that size, painted, with DISPLAY pointing at it for the command.
    void start(unsigned width, unsigned height) {
        server_ = std::make_unique<test::PrivateXServer>(width, height);
        painter_ = std::make_unique<test::Painter>(server_->display());
        // The command finds its server through DISPLAY, so DISPLAY is set before the TestApp is
        // built; the earlier value is kept for TearDown.
        const char* old = std::getenv("DISPLAY");
        saved_display_ = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("DISPLAY", server_->display().c_str(), 1);
        app_ = std::make_unique<shell::testing::TestApp>(std::vector<shell::Plugin>{plugin_init()});
    }
    void TearDown() override {
        // Resets in reverse order of creation, so the server outlives its clients; it is also
        // called explicitly between cases, and a second call only restores DISPLAY again.
        app_.reset();
        painter_.reset();
        server_.reset();
        if (saved_display_) setenv("DISPLAY", saved_display_->c_str(), 1);
        else unsetenv("DISPLAY");
    }

    // The reply and what the command wrote to standard output.
    std::pair<shell::testing::Reply, std::string> shoot(const Json& args) {
        ::testing::internal::CaptureStdout();
        // Standard output is captured around the call alone, so the returned text is exactly what
        // the command printed.
        auto reply = app_->invoke("plugin:app-func|screen_shot", args);
        return {reply, ::testing::internal::GetCapturedStdout()};
    }

    std::unique_ptr<test::PrivateXServer> server_;
    std::unique_ptr<test::Painter> painter_;
    std::unique_ptr<shell::testing::TestApp> app_;
    std::optional<std::string> saved_display_;
};

TEST_F(ScreenShotTest, LosslessWebpIsExactlyWhatIsOnScreenAtEachCall) {
    start(640, 480);
    painter_->mark_output_primary();
    painter_->paint(coordinate_colour);
    auto [reply, logged] = shoot(Json::object());
    Shot shot = unwrap(reply);
    EXPECT_EQ(shot.media_type, "");
    // With neither argument, the command prints None for both, encodes lossless WebP as a byte
    // array, and then prints the file's size in bytes.
    EXPECT_EQ(logged, "quality: None, format: None\nWebP图片体积: " + std::to_string(shot.file.size()) + " bytes\n");
    Decoded image = decode_webp(shot.file);
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 480);
    EXPECT_EQ(largest_difference(image, 0, 0, coordinate_colour), 0);

    // A second call captures afresh; "quality" null counts as absent.
    Rgb (*inverted)(int, int) = [](int x, int y) {
        const Rgb c = coordinate_colour(x, y);
        return Rgb{static_cast<std::uint8_t>(255 - c.r), static_cast<std::uint8_t>(255 - c.g), c.b};
    };
    painter_->paint(inverted);
    auto [again, logged_again] = shoot({{"quality", nullptr}});
    EXPECT_EQ(largest_difference(decode_webp(unwrap(again).file), 0, 0, inverted), 0);
    EXPECT_EQ(logged_again.rfind("quality: None, format: None\nWebP", 0), 0u);
}

TEST_F(ScreenShotTest, JpegTablesFollowTheQualityAndPixelsStayClose) {
    start(320, 240);
    painter_->mark_output_primary();
    painter_->paint(block_colour);
    // Quality is clamped into 1..100 before the tables are scaled: 0 works as 1, and 150 and 255
    // as 100. The log still shows the value that was sent.
    struct Case {
        int quality, effective, tolerance;
    };
    // Tolerance for flat blocks; at quality 1 every table entry is 255 and colours go far.
    for (const Case c : {Case{0, 1, 256}, Case{1, 1, 256}, Case{30, 30, 12}, Case{50, 50, 8}, Case{80, 80, 6},
                         Case{100, 100, 3}, Case{150, 100, 3}, Case{255, 100, 3}}) {
        SCOPED_TRACE("quality " + std::to_string(c.quality));
        auto [reply, logged] = shoot({{"quality", static_cast<unsigned>(c.quality)}, {"format", "base64"}});
        Shot shot = unwrap(reply);
        EXPECT_EQ(shot.media_type, "image/jpeg");
        EXPECT_EQ(logged, "quality: Some(" + std::to_string(c.quality) + "), format: Some(\"base64\")\nJPEG图片体积: " +
                              std::to_string(shot.file.size()) + " bytes\n");
        // Checks a baseline frame of 320x240 with three 1x1 components, carrying the standard
        // tables scaled for the clamped quality.
        EXPECT_TRUE(test::is_standard_baseline_jpeg(shot.file, c.effective, 320, 240));
        Decoded image = decode_jpeg(shot.file);
        ASSERT_EQ(image.width, 320);
        // Flat blocks keep JPEG's error small, so the tolerance shrinks as quality grows; at
        // quality 1 a tolerance of 256 leaves only the alpha check.
        EXPECT_LE(largest_difference(image, 0, 0, block_colour), c.tolerance);
    }
}

TEST_F(ScreenShotTest, FormatPicksDataUrlOnlyForExactlyBase64) {
    start(64, 48);
    const Bytes jpeg_start = {0xFF, 0xD8};
    const Bytes webp_start = {'R', 'I', 'F', 'F'};
    struct Case {
        Json args;
        const char* media_type;  // "" for a byte array
        const Bytes* start;
    };
    // A quality, even on its own, chooses JPEG. Format switches to a data URL only when it is
    // exactly "base64", matched case-sensitively and without trimming. Null for both counts as
    // absent.
    const Case cases[] = {
        {{{"quality", 80u}}, "", &jpeg_start},
        {{{"format", "base64"}}, "image/webp", &webp_start},
        {{{"quality", 80u}, {"format", "base64"}}, "image/jpeg", &jpeg_start},
        {{{"format", "BASE64"}}, "", &webp_start},
        {{{"format", "Base64"}}, "", &webp_start},
        {{{"format", "base64 "}}, "", &webp_start},
        {{{"format", ""}}, "", &webp_start},
        {{{"quality", nullptr}, {"format", nullptr}}, "", &webp_start},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        auto [reply, logged] = shoot(c.args);
        Shot shot = unwrap(reply);
        EXPECT_EQ(shot.media_type, c.media_type);
        ASSERT_GE(shot.file.size(), 2u);
        EXPECT_TRUE(std::equal(c.start->begin(), c.start->end(), shot.file.begin()));
        // The reply text must begin with its form's own opening: either a byte array or a data URL
        // string.
        const std::string opening = *c.media_type == '\0' ? std::string("{\"data\":[")
                                                             : std::string("{\"data\":\"data:") + c.media_type + ";base64,";
        EXPECT_EQ(shot.text.rfind(opening, 0), 0u);
    }
}

TEST_F(ScreenShotTest, OnlyThePrimaryMonitorIsCapturedWhereverItLies) {
    start(1600, 900);
    // The primary monitor sits at (600,100) and measures 1000x700, so the image must match the
    // painted colours from that offset.
    painter_->add_monitor("left", 0, 0, 600, 900, false);
    painter_->add_monitor("right", 600, 100, 1000, 700, true);
    painter_->paint(coordinate_colour);
    Decoded image = decode_webp(unwrap(shoot(Json::object()).first).file);
    ASSERT_EQ(image.width, 1000);
    ASSERT_EQ(image.height, 700);
    EXPECT_EQ(largest_difference(image, 600, 100, coordinate_colour), 0);
}

// X servers often mark no monitor primary; the monitor at the origin stands in, even when another is
// listed before it.
TEST_F(ScreenShotTest, WithoutAPrimaryTheMonitorAtTheOriginIsCaptured) {
    start(800, 600);
    painter_->add_monitor("side", 300, 200, 500, 400, false);
    painter_->paint(coordinate_colour);
    // The side monitor is 500x400 at (300,200), so a full 800x600 image shows that the monitor at
    // the origin was taken.
    Decoded image = decode_webp(unwrap(shoot(Json::object()).first).file);
    EXPECT_EQ(image.width, 800);
    EXPECT_EQ(image.height, 600);
}

TEST_F(ScreenShotTest, FailuresReachThePageWithTheirPrefixes) {
    struct Case {
        const char* what;
        unsigned width, height;
        std::function<void(ScreenShotTest&)> arrange;
        Json args;
        std::string expected_prefix;
    };
    // Each case builds a fresh server, spoils it in its own way, and expects the page to receive
    // the error text with that stage's prefix.
    const Case cases[] = {
        {"no DISPLAY", 32, 32, [](ScreenShotTest&) { unsetenv("DISPLAY"); }, Json::object(),
         "Custom error: 获取显示器列表失败: no X display is set"},
        {"server gone", 32, 32,
         [](ScreenShotTest& t) {
             // The painter's connection goes first and then the server is killed, so opening the
             // display fails.
             t.painter_.reset();
             t.server_->kill();
         },
         Json::object(), "Custom error: 获取显示器列表失败: cannot open X display \":"},
        {"no monitor", 32, 32, [](ScreenShotTest& t) { t.painter_->disable_outputs(); }, {{"quality", 80u}},
         "Custom error: 未找到主显示器"},
        {"too wide for WebP", 16400, 4, [](ScreenShotTest&) {}, Json::object(),
         "Custom error: WebP压缩失败: invalid picture width or height"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.width, c.height);
        c.arrange(*this);
        auto [reply, logged] = shoot(c.args);
        EXPECT_FALSE(reply.ok);
        ASSERT_TRUE(reply.value.is_string());
        EXPECT_EQ(reply.value.get<std::string>().rfind(c.expected_prefix, 0), 0u) << reply.value.get<std::string>();
        // The argument line comes first; no size line follows a failure.
        EXPECT_EQ(logged.find('\n'), logged.size() - 1) << logged;
        // Drops each case's server and restores DISPLAY, so the next start saves the original
        // value again; the fixture's own TearDown afterwards only restores it once more.
        TearDown();
    }
}

TEST_F(ScreenShotTest, TooWideForWebpStillEncodesAsJpeg) {
    start(16400, 4);
    auto [reply, logged] = shoot({{"quality", 80u}});
    Shot shot = unwrap(reply);
    // JPEG is not held to WebP's width limit, so the same capture encodes once a quality is given.
    EXPECT_TRUE(test::is_standard_baseline_jpeg(shot.file, 80, 16400, 4));
}

}  // namespace
}  // namespace zorbel::appfunc
