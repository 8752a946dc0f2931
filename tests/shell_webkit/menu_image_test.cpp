// The image, resources and menu groups driven from a page in a real window: images made from pixels and
// decoded from PNG, JPEG and WebP, from_path's refusals, resource ids that are gone, of another kind or
// of another page, each page's pixel budget against decompression bombs, and the bounds of a menu.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "image_files.hpp"
#include "web_app.hpp"

namespace zorbel::webtest {
namespace {

using namespace std::chrono_literals;
using shell::WebviewUrl;

// A 3x2 image whose every byte differs, alpha included.
Bytes test_pixels() {
    // Byte i is 10 + 9i, so the 24 bytes run from 10 to 217. None wraps past 255 and no two are
    // equal, so any swap of channels or rows shows up in a comparison.
    Bytes px(3 * 2 * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(10 + i * 9);
    return px;
}

// The JSON text is spliced into page source as a JavaScript literal; a byte vector becomes an
// array of numbers.
std::string js(const Json& value) { return value.dump(); }

// Runs `body` (an async function's statements) in a window's page; it reports its result as "result".
// The limit leaves room for decoding 128 MiB images and long call sequences in a loaded sanitizer run.
Json run_in_page(const std::string& body) {
    // `call` rejects on an error, while `attempt` turns each outcome into {ok} or {error}, so one
    // page can record a refusal and go on. A throw anywhere in `body` is still reported, as
    // {thrown}.
    const std::string page = std::string("<script>") + page_prelude +
                             "const call = (cmd, args) => ipc.invoke(cmd, args);\n"
                             "const attempt = (cmd, args) => call(cmd, args).then(ok => ({ok}), error => ({error}));\n"
                             "(async () => {\n" + body + "\n})().catch(e => report('result', {thrown: String(e)}));\n"
                             "</script>";
    WebApp app({test_window("main", {WebviewUrl::Kind::App, "page.html"})},
               std::make_shared<StaticOrigin>(std::map<std::string, std::string>{{"/page.html", page}}));
    // run returns once the page has reported "result" or the 240 seconds are up. A nonzero code
    // fails the calling test, and the report is then read without waiting.
    EXPECT_EQ(app.run({"result"}, {}, std::chrono::seconds(240)), 0);
    auto got = app.probe().report("result", 0ms);
    // With no report, the result is null JSON, and the caller's expectations on its keys fail.
    return got ? *got : Json();
}

// One set of pixels goes in four ways: directly through image|new, and through from_bytes on each
// of the three encoded files. Each result is compared by bytes and by size.
TEST(ImageGroupInAWindow, PixelsAndDecodedFilesComeBackAsTheyWentIn) {
    const Bytes px = test_pixels();
    // The same 3x2 pixels feed all three encoders; each Bytes becomes a JSON array of numbers in
    // the page.
    const Json files{{"png", encode_png(px, 3, 2)}, {"jpeg", encode_jpeg(px, 3, 2)}, {"webp", encode_webp(px, 3, 2)}};
    // The pixels come as an ArrayBuffer, which the page reads as bytes.
    const Json got = run_in_page("const files = " + js(files) + ";\n"
                                 "const out = {buffers: []};\n"
                                 "const rgba = async (rid) => {\n"
                                 "  const buffer = await call('plugin:image|rgba', {rid});\n"
                                 "  out.buffers.push(buffer instanceof ArrayBuffer);\n"
                                 "  return Array.from(new Uint8Array(buffer));\n"
                                 "};\n"
                                 "const rid = await call('plugin:image|new', {rgba: " + js(px) + ", width: 3, height: 2});\n"
                                 "out.new = {rgba: await rgba(rid), size: await call('plugin:image|size', {rid})};\n"
                                 "for (const [name, bytes] of Object.entries(files)) {\n"
                                 "  const r = await call('plugin:image|from_bytes', {bytes});\n"
                                 "  out[name] = {rgba: await rgba(r), size: await call('plugin:image|size', {rid: r})};\n"
                                 "}\n"
                                 "report('result', out);");
    // There are four rgba calls: one for the image made from pixels and one for each decoded file.
    EXPECT_EQ(got["buffers"], Json::array({true, true, true, true}));
    const Json size{{"width", 3}, {"height", 2}};
    EXPECT_EQ(got["new"]["rgba"], Json(px));
    EXPECT_EQ(got["new"]["size"], size);
    // PNG and lossless WebP keep every byte; JPEG is lossy and drops alpha, so only its size is exact.
    EXPECT_EQ(got["png"]["rgba"], Json(px));
    EXPECT_EQ(got["webp"]["rgba"], Json(px));
    for (const char* name : {"png", "jpeg", "webp"}) EXPECT_EQ(got[name]["size"], size) << name;
    // Only the alpha bytes, at offsets 3, 7, ..., 23, are checked. JPEG carries no alpha channel,
    // so each of these decodes as 255 whatever was encoded.
    ASSERT_EQ(got["jpeg"]["rgba"].size(), px.size());
    for (std::size_t i = 3; i < px.size(); i += 4) EXPECT_EQ(got["jpeg"]["rgba"][i], 255);
}

// Each refusal is matched by its exact error text, and the temporary files cover each kind of path
// that from_path must turn away.
TEST(ImageGroupInAWindow, BadInputAndGoneResourcesAreErrorTexts) {
    // The directory name includes the process id, so concurrent runs of the test use separate
    // files.
    const auto dir = std::filesystem::temp_directory_path() / ("zorbel-image-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const Bytes png = encode_png(test_pixels(), 3, 2);
    auto write = [&](const char* name, const Bytes& bytes) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return (dir / name).string();
    };
    const std::string good = write("good.png", png);
    // This is the first half of a valid PNG. The signature is intact, so the failure must come
    // from decoding the rest.
    const std::string cut = write("cut.png", Bytes(png.begin(), png.begin() + png.size() / 2));
    const std::string text = write("text.png", Bytes{'h', 'e', 'l', 'l', 'o'});
    const std::string big = (dir / "big.png").string();
    std::filesystem::copy_file(good, big);
    // The file is one byte over 64 MiB, the limit named in from_path's refusal; the added bytes
    // are zeros.
    std::filesystem::resize_file(big, 64 * 1024 * 1024 + 1);
    const std::string fifo = (dir / "fifo").string();
    // A named pipe, expected to be refused as not a regular file, like the directory and the
    // device link.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string to_device = (dir / "zero.png").string();
    // A link with a .png name that resolves to a character device; it is expected to get the same
    // not-a-regular-file refusal.
    std::filesystem::create_symlink("/dev/zero", to_device);
    const std::string missing = (dir / "missing.png").string();
    // A whole PNG whose header claims 100000 x 100000 pixels, with the header's checksum made right.
    Bytes huge = png;
    // Width and height are the big-endian words at offsets 16 and 20, after 8 signature bytes and
    // the IHDR chunk's 4-byte length and 4-byte type. The bytes 00 01 86 A0 are 100000.
    for (int i : {16, 20}) { huge[i] = 0; huge[i + 1] = 0x01; huge[i + 2] = 0x86; huge[i + 3] = 0xa0; }
    // Computes a CRC-32 with the reflected polynomial 0xedb88320, starting and ending with all
    // ones, over bytes 12 to 28: the chunk type and its 13 data bytes, the span a PNG chunk's
    // checksum covers. With a valid checksum, the expected error is about the image size rather
    // than a broken chunk.
    const std::uint32_t crc = [&] {
        std::uint32_t c = 0xffffffff;
        for (int i = 12; i < 29; ++i) {
            c ^= huge[i];
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320 & (0 - (c & 1)));
        }
        return ~c;
    }();
    // The checksum follows the 13 data bytes and is stored big-endian at bytes 29 to 32.
    for (int k = 0; k < 4; ++k) huge[29 + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));

    // Each case is a [name, command, args] triple. The page destructures the triples, runs them in
    // order and stores each outcome under its name.
    const Json cases = Json::array({
        {"from_path good", "plugin:image|from_path", {{"path", good}}},
        {"from_path directory", "plugin:image|from_path", {{"path", dir.string()}}},
        {"from_path fifo", "plugin:image|from_path", {{"path", fifo}}},
        {"from_path device", "plugin:image|from_path", {{"path", to_device}}},
        {"from_path missing", "plugin:image|from_path", {{"path", missing}}},
        {"from_path too big", "plugin:image|from_path", {{"path", big}}},
        {"from_path not an image", "plugin:image|from_path", {{"path", text}}},
        {"from_bytes huge", "plugin:image|from_bytes", {{"bytes", huge}}},
        {"new short", "plugin:image|new", {{"rgba", Bytes(5)}, {"width", 3}, {"height", 2}}},
        {"new empty", "plugin:image|new", {{"rgba", Bytes()}, {"width", 0}, {"height", 2}}},
        {"new byte out of range", "plugin:image|new", {{"rgba", {256, 0, 0, 0}}, {"width", 1}, {"height", 1}}},
        {"size unknown", "plugin:image|size", {{"rid", 4000000}}},
        {"close unknown", "plugin:resources|close", {{"rid", 4000000}}},
    });
    // After the table, the page tests resource lifetime: it makes an image, closes it, then reads
    // it and closes it again, and it hands a menu id to an image command.
    const Json got = run_in_page(
        "const out = {};\n"
        "for (const [name, cmd, args] of " + js(cases) + ") out[name] = await attempt(cmd, args);\n"
        "const gone = await call('plugin:image|new', {rgba: [1, 2, 3, 4], width: 1, height: 1});\n"
        "out.gone = gone;\n"
        "out['close'] = await attempt('plugin:resources|close', {rid: gone});\n"
        "out['rgba of closed'] = await attempt('plugin:image|rgba', {rid: gone});\n"
        "out['close again'] = await attempt('plugin:resources|close', {rid: gone});\n"
        "const [menu] = await call('plugin:menu|new', {kind: 'Menu', options: {}, handler: new ipc.Channel()});\n"
        "out.menu = menu;\n"
        "out['size of a menu'] = await attempt('plugin:image|size', {rid: menu});\n"
        "out['cut'] = await attempt('plugin:image|from_path', {path: " + js(cut) + "});\n"
        "report('result', out);");
    // The page has finished by this point, so removing the files cannot race its reads.
    std::filesystem::remove_all(dir);

    // A good file yields a resource id, which appears in the JSON as an unsigned number.
    EXPECT_EQ(got["from_path good"]["ok"].type(), Json::value_t::number_unsigned) << got["from_path good"];
    // For `new empty`, the rgba length of 0 already matches a 0x2 image, so only the size limit
    // can refuse it. For `new byte out of range`, argument parsing fails because 256 does not fit
    // a u8.
    const std::map<std::string, std::string> errors{
        {"from_path directory", dir.string() + " is not a regular file"},
        {"from_path fifo", fifo + " is not a regular file"},
        {"from_path device", to_device + " is not a regular file"},
        {"from_path missing", "failed to open " + missing + ": No such file or directory"},
        {"from_path too big", big + " is larger than 64 MiB"},
        {"from_path not an image", "unsupported image format: expected PNG, JPEG or WebP"},
        {"from_bytes huge", "image size 100000x100000 is outside the limits (1 to 16384 pixels a side, at most 33554432 pixels)"},
        {"new short", "rgba holds 5 bytes, a 3x2 image needs 24"},
        {"new empty", "image size 0x2 is outside the limits (1 to 16384 pixels a side, at most 33554432 pixels)"},
        {"new byte out of range", "invalid args `rgba` for command `new`: invalid value: integer `256`, expected u8"},
        {"size unknown", "resource id 4000000 not found"},
        {"close unknown", "resource id 4000000 not found"},
    };
    for (const auto& [name, text] : errors) EXPECT_EQ(got[name], (Json{{"error", text}})) << name;
    // A successful close yields null.
    EXPECT_EQ(got["close"], (Json{{"ok", nullptr}}));
    // A closed id stays unknown, and an id of another kind of resource is unknown to the image group.
    const Json gone{{"error", "resource id " + got["gone"].dump() + " not found"}};
    EXPECT_EQ(got["rgba of closed"], gone);
    EXPECT_EQ(got["close again"], gone);
    EXPECT_EQ(got["size of a menu"], (Json{{"error", "resource id " + got["menu"].dump() + " not found"}}));
    // Only the prefix of this error is fixed; the rest of the text comes from the PNG decoder.
    EXPECT_TRUE(got["cut"]["error"].get<std::string>().starts_with("invalid PNG image: ")) << got["cut"];
}

// Ten tiny files that each claim 16384 x 2048 pixels (128 MiB decoded): the page keeps two, the
// budget refuses the rest before decoding them, and closing an image gives its pixels back.
TEST(ImageGroupInAWindow, APageKeepsDecodedPixelsWithinItsBudget) {
    // Tries alternate between JPEG at even i and WebP at odd i, so the two kept images are one of
    // each and both decoders count against the budget.
    const Json got = run_in_page("const jpeg = " + js(jpeg_bomb()) + ", webp = " + js(webp_bomb()) + ";\n" + R"(
const out = {tries: []};
const kept = [];
for (let i = 0; i < 10; ++i) {
  const r = await attempt('plugin:image|from_bytes', {bytes: i % 2 ? webp : jpeg});
  out.tries.push(r.error ?? 'kept');
  if (r.error === undefined) kept.push(r.ok);
}
out.sizes = [];
for (const rid of kept) out.sizes.push(await call('plugin:image|size', {rid}));
out.onePixelMore = await attempt('plugin:image|new', {rgba: [1, 2, 3, 4], width: 1, height: 1});
await call('plugin:resources|close', {rid: kept[0]});
const again = await call('plugin:image|from_bytes', {bytes: webp});
out.again = await call('plugin:image|size', {rid: again});
report('result', out);
)");
    // Each bomb is 16384 x 2048 = 2^25 = 33554432 pixels, exactly the per-image maximum. The page
    // budget of 67108864 is 2^26, which is two bombs.
    const auto refusal = [](std::uint64_t pixels) {
        return "the images of this page would hold " + std::to_string(pixels) +
               " pixels, more than the 67108864 one page may keep; close the images it no longer uses";
    };
    Json tries = Json::array({"kept", "kept"});
    // With two images kept (2^26 pixels), each further bomb would bring the page to 3 * 2^25
    // pixels. Refusals leave the total unchanged, so every later try reports the same number.
    for (int i = 2; i < 10; ++i) tries.push_back(refusal(3 * (std::uint64_t{1} << 25)));
    EXPECT_EQ(got["tries"], tries) << got;
    const Json bomb{{"width", 16384}, {"height", 2048}};
    EXPECT_EQ(got["sizes"], Json::array({bomb, bomb}));
    // Even one pixel past a full budget is refused: 2^26 + 1.
    EXPECT_EQ(got["onePixelMore"], (Json{{"error", refusal((std::uint64_t{1} << 26) + 1)}}));
    // Closing kept[0] frees 2^25 pixels, so one more bomb fits.
    EXPECT_EQ(got["again"], bomb);
}

// What a page makes is its own: another window's page finds none of it, not even to close it.
TEST(ResourcesInAWindow, APagesImagesAndMenusAreUnknownToOtherPages) {
    // The main page makes an image and a menu, then opens a second window whose URL hash carries
    // their ids as JSON.
    const std::string main = std::string("<script>") + page_prelude + R"(
const call = (cmd, args) => ipc.invoke(cmd, args);
(async () => {
  const img = await call('plugin:image|new', {rgba: [1, 2, 3, 4], width: 1, height: 1});
  const [menu] = await call('plugin:menu|new', {kind: 'Menu', handler: new ipc.Channel(), options: {items: [{text: 'A'}]}});
  await call('plugin:webview|create_webview_window', {options: {label: 'other', url: 'other.html#' + JSON.stringify({img, menu})}});
  await report('main', {img, menu, size: await call('plugin:image|size', {rid: img}),
                        items: (await call('plugin:menu|items', {rid: menu, kind: 'Menu'})).length});
})().catch(e => report('main', {thrown: String(e)}));
</script>)";
    // The other page makes a menu of its own so that append has a valid target. It then tries each
    // command on the main page's ids: reading the image, using it as an icon, nesting the menu,
    // attaching the menu to its window, and closing both.
    const std::string other = std::string("<script>") + page_prelude + R"(
const attempt = (cmd, args) => ipc.invoke(cmd, args).then(ok => ({ok}), error => ({error}));
(async () => {
  const {img, menu} = JSON.parse(decodeURIComponent(location.hash.slice(1)));
  const [mine] = await ipc.invoke('plugin:menu|new', {kind: 'Menu', handler: new ipc.Channel()});
  await report('other', {
    size: await attempt('plugin:image|size', {rid: img}),
    rgba: await attempt('plugin:image|rgba', {rid: img}),
    icon: await attempt('plugin:menu|new', {kind: 'Icon', handler: new ipc.Channel(), options: {icon: img}}),
    items: await attempt('plugin:menu|items', {rid: menu, kind: 'Menu'}),
    append: await attempt('plugin:menu|append', {rid: mine, kind: 'Menu', items: [[menu, 'Menu']]}),
    windowMenu: await attempt('plugin:menu|set_as_window_menu', {rid: menu}),
    closeImage: await attempt('plugin:resources|close', {rid: img}),
    closeMenu: await attempt('plugin:resources|close', {rid: menu}),
  });
})().catch(e => report('other', {thrown: String(e)}));
</script>)";
    // Only the main window is declared here; the main page creates the other one.
    WebApp app({test_window("main", {WebviewUrl::Kind::App, "page.html"})},
               std::make_shared<StaticOrigin>(std::map<std::string, std::string>{{"/page.html", main}, {"/other.html", other}}));
    // run waits for both reports, one from each page.
    ASSERT_EQ(app.run({"main", "other"}), 0);
    const Json mine = *app.probe().report("main", 0ms);
    const Json theirs = *app.probe().report("other", 0ms);
    EXPECT_EQ(mine["size"], (Json{{"width", 1}, {"height", 1}})) << mine;
    EXPECT_EQ(mine["items"], 1);
    const auto unknown = [](const Json& rid) { return Json{{"error", "resource id " + rid.dump() + " not found"}}; };
    // Each try is answered as if the id had never existed, with the same text a closed id gets.
    for (const char* name : {"size", "rgba", "icon", "closeImage"}) EXPECT_EQ(theirs[name], unknown(mine["img"])) << name;
    for (const char* name : {"items", "append", "windowMenu", "closeMenu"}) EXPECT_EQ(theirs[name], unknown(mine["menu"])) << name;
}

// Covers the success of each menu command and its refusals, all on one page.
TEST(MenuGroupInAWindow, CommandsBuildChangeAndTakeApartMenus) {
    const Json got = run_in_page(R"(
const h = new ipc.Channel();
const M = (c, a) => attempt('plugin:menu|' + c, a);
const out = {};
const [menu, menuId] = await call('plugin:menu|new', {kind: 'Menu', options: {id: 'top'}, handler: h});
const [item, itemId] = await call('plugin:menu|new', {kind: 'MenuItem', options: {text: 'One', accelerator: 'CmdOrCtrl+Shift+O'}, handler: h});
const [check] = await call('plugin:menu|new', {kind: 'Check', options: {id: 'c', text: 'Flag', checked: true}, handler: h});
const [icon] = await call('plugin:menu|new', {kind: 'Icon', options: {text: 'Pic'}, handler: h});
const [sub] = await call('plugin:menu|new', {kind: 'Submenu', options: {id: 's', text: 'More', items: [{id: 'deep', text: 'Deep'}, {item: 'Separator'}]}, handler: h});
const img = await call('plugin:image|new', {rgba: [1, 2, 3, 4], width: 1, height: 1});
Object.assign(out, {menu, menuId, item, itemId, check, icon, sub});
out.append = await M('append', {rid: menu, kind: 'Menu', items: [[item, 'MenuItem'], [check, 'Check']]});
out.prepend = await M('prepend', {rid: menu, kind: 'Menu', items: [[sub, 'Submenu']]});
out.insert = await M('insert', {rid: menu, kind: 'Menu', items: [{id: 'ins', text: 'Inserted'}], position: 1});
out.items = await M('items', {rid: menu, kind: 'Menu'});
out.getDeep = await M('get', {rid: menu, kind: 'Menu', id: 'deep'});
out.getNone = await M('get', {rid: menu, kind: 'Menu', id: 'nope'});
out.text = await M('text', {rid: item, kind: 'MenuItem'});
out.setText = await M('set_text', {rid: item, kind: 'MenuItem', text: 'Uno'});
out.textAfter = await M('text', {rid: item, kind: 'MenuItem'});
out.enabled = await M('is_enabled', {rid: item, kind: 'MenuItem'});
out.setEnabled = await M('set_enabled', {rid: item, kind: 'MenuItem', enabled: false});
out.enabledAfter = await M('is_enabled', {rid: item, kind: 'MenuItem'});
out.checked = await M('is_checked', {rid: check});
out.setChecked = await M('set_checked', {rid: check, checked: false});
out.checkedAfter = await M('is_checked', {rid: check});
out.accelerator = await M('set_accelerator', {rid: item, kind: 'MenuItem', accelerator: 'Ctrl+F5'});
out.badAccelerator = await M('set_accelerator', {rid: item, kind: 'MenuItem', accelerator: 'Ctrl+Nope'});
out.setIcon = await M('set_icon', {rid: icon, kind: 'Icon', icon: img});
out.iconOnItem = await M('set_icon', {rid: item, kind: 'MenuItem', icon: img});
out.wrongKind = await M('text', {rid: item, kind: 'Check'});
out.unknownKind = await M('text', {rid: item, kind: 'Button'});
out.menuText = await M('text', {rid: menu, kind: 'Menu'});
out.selfNest = await M('append', {rid: sub, kind: 'Submenu', items: [[sub, 'Submenu']]});
out.menuAsItem = await M('append', {rid: sub, kind: 'Submenu', items: [[menu, 'Menu']]});
out.insertPast = await M('insert', {rid: menu, kind: 'Menu', items: [[icon, 'Icon']], position: 99});
out.removeAt = await M('remove_at', {rid: menu, kind: 'Menu', position: 1});
out.removeAtPast = await M('remove_at', {rid: menu, kind: 'Menu', position: 50});
out.remove = await M('remove', {rid: menu, kind: 'Menu', item: [check, 'Check']});
out.removeAgain = await M('remove', {rid: menu, kind: 'Menu', item: [check, 'Check']});
out.itemsAfter = await M('items', {rid: menu, kind: 'Menu'});
out.nsapp = [await M('set_as_windows_menu_for_nsapp', {rid: sub, kind: 'Submenu'}),
             await M('set_as_help_menu_for_nsapp', {rid: sub, kind: 'Submenu'})];
const [def, defId] = await call('plugin:menu|create_default', {});
Object.assign(out, {def, defId});
out.defaultItems = await M('items', {rid: def, kind: 'Menu'});
out.appMenu = await M('set_as_app_menu', {rid: def});
out.appMenuAgain = await M('set_as_app_menu', {rid: menu});
out.windowMenuElsewhere = await M('set_as_window_menu', {rid: menu, window: 'nowhere'});
out.popup = await M('popup', {rid: menu, kind: 'Menu', at: {x: 10, y: 10}});
out.popupElsewhere = await M('popup', {rid: menu, kind: 'Menu', window: 'nowhere'});
await call('plugin:resources|close', {rid: item});
out.closedItem = await M('text', {rid: item, kind: 'MenuItem'});
report('result', out);
)");
    // `ok` and `error` mirror the page's attempt helper. `ref` builds the [rid, kind] pair that
    // items, get and remove_at return.
    auto ok = [](const Json& v) { return Json{{"ok", v}}; };
    auto error = [](const std::string& text) { return Json{{"error", text}}; };
    auto ref = [&](const char* rid, const char* kind) { return Json::array({got[rid], kind}); };
    // A closed item and an item asked for under the wrong kind both give this text.
    const std::string item_gone = "resource id " + got["item"].dump() + " not found";
    EXPECT_EQ(got["menuId"], "top");
    // An item whose options carry no id gets a generated, nonempty one.
    EXPECT_TRUE(got["itemId"].is_string() && !got["itemId"].get<std::string>().empty()) << got["itemId"];
    for (const char* name : {"append", "prepend", "insert", "setText", "setEnabled", "setChecked", "accelerator", "setIcon",
                             "remove", "appMenu", "popup"})
        EXPECT_EQ(got[name], ok(nullptr)) << name;
    // append adds item and check; prepend puts sub first; insert at 1 places the new item after
    // sub. The order is sub, inserted, item, check.
    ASSERT_EQ(got["items"]["ok"].size(), 4u) << got["items"];
    EXPECT_EQ(got["items"]["ok"][0], ref("sub", "Submenu"));
    // The inserted item was built from options, so the page holds no rid for it; only its kind is
    // checked.
    EXPECT_EQ(got["items"]["ok"][1][1], "MenuItem");
    EXPECT_EQ(got["items"]["ok"][2], ref("item", "MenuItem"));
    EXPECT_EQ(got["items"]["ok"][3], ref("check", "Check"));
    // get finds 'deep' inside the submenu, not only among the menu's own items.
    EXPECT_EQ(got["getDeep"]["ok"][1], "MenuItem");
    EXPECT_EQ(got["getNone"], ok(nullptr));
    EXPECT_EQ(got["text"], ok("One"));
    EXPECT_EQ(got["textAfter"], ok("Uno"));
    EXPECT_EQ(got["enabled"], ok(true));
    EXPECT_EQ(got["enabledAfter"], ok(false));
    EXPECT_EQ(got["checked"], ok(true));
    EXPECT_EQ(got["checkedAfter"], ok(false));
    EXPECT_EQ(got["badAccelerator"], error("invalid accelerator `Ctrl+Nope`"));
    EXPECT_EQ(got["iconOnItem"], error("a MenuItem has no icon"));
    // Asking for a MenuItem under the kind Check finds nothing; no kind mismatch is reported.
    EXPECT_EQ(got["wrongKind"], error(item_gone));
    EXPECT_EQ(got["unknownKind"], error("invalid args `kind` for command `text`: unknown variant `Button`, expected one of "
                                        "`Menu`, `MenuItem`, `Submenu`, `Predefined`, `Check`, `Icon`"));
    EXPECT_EQ(got["menuText"], error("a Menu has no text or state"));
    EXPECT_EQ(got["selfNest"], error("a menu cannot contain itself"));
    EXPECT_EQ(got["menuAsItem"], error("a Menu cannot be an item of another menu"));
    // The failed insert leaves the menu at 4 items, and that count appears in the text.
    EXPECT_EQ(got["insertPast"], error("position 99 is past the end of the menu's 4 items"));
    // remove_at returns the removed pair; position 1 holds the inserted item.
    EXPECT_EQ(got["removeAt"], ok(got["items"]["ok"][1]));
    // Unlike insert, remove_at past the end is not an error; it yields null.
    EXPECT_EQ(got["removeAtPast"], ok(nullptr));
    EXPECT_EQ(got["removeAgain"], error("the item is not in this menu"));
    // After the inserted item and check are removed, sub and item remain.
    EXPECT_EQ(got["itemsAfter"], ok(Json::array({ref("sub", "Submenu"), ref("item", "MenuItem")})));
    EXPECT_EQ(got["nsapp"], Json::array({ok(nullptr), ok(nullptr)}));
    // create_default builds five entries, and all five are submenus.
    ASSERT_EQ(got["defaultItems"]["ok"].size(), 5u) << got["defaultItems"];
    for (const auto& entry : got["defaultItems"]["ok"]) EXPECT_EQ(entry[1], "Submenu");
    // set_as_app_menu returns the previous app menu as [rid, id]. The first call found none, so it
    // returned null.
    EXPECT_EQ(got["appMenuAgain"], ok(Json::array({got["def"], got["defId"]})));
    EXPECT_EQ(got["windowMenuElsewhere"], error("window not found"));
    EXPECT_EQ(got["popupElsewhere"], error("window not found"));
    // Once closed, the item's id is unknown, with the same text as the kind mismatch.
    EXPECT_EQ(got["closedItem"], error(item_gone));
}

// A submenu appended twice into the next, 24 times over, would make 2^24 entries: the menu stops at its
// entry bound with a refusal, and so does a later change deep inside that would pass it; nesting has a
// bound too. What honest menus share stays allowed: one separator twice in a menu, one submenu in two.
TEST(MenuGroupInAWindow, DoublingSubmenusStopAtTheMenusBounds) {
    const Json got = run_in_page(R"(
const h = new ipc.Channel();
const make = async (kind, options) => (await call('plugin:menu|new', {kind, options, handler: h}))[0];
const out = {doubling: []};
const leaf = await make('MenuItem', {id: 'leaf', text: 'Leaf'});
const first = await make('Submenu', {text: 'S1', items: [[leaf, 'MenuItem']]});
let sub = first;
for (let i = 2; i <= 24; ++i) {
  const next = await make('Submenu', {text: 'S' + i});
  const r = await attempt('plugin:menu|append', {rid: next, kind: 'Submenu', items: [[sub, 'Submenu'], [sub, 'Submenu']]});
  out.doubling.push(r.error ?? (await call('plugin:menu|items', {rid: next, kind: 'Submenu'})).length);
  if (r.error === undefined) sub = next;
}
const bar = await make('Menu', {});
out.toBar = await attempt('plugin:menu|append', {rid: bar, kind: 'Menu', items: [[sub, 'Submenu']]});
out.appMenu = await attempt('plugin:menu|set_as_app_menu', {rid: bar});
out.getLeaf = await attempt('plugin:menu|get', {rid: bar, kind: 'Menu', id: 'leaf'});
out.getNone = await attempt('plugin:menu|get', {rid: bar, kind: 'Menu', id: 'none'});
out.growDeep = await attempt('plugin:menu|append', {rid: first, kind: 'Submenu', items: [{text: 'x'}, {text: 'y'}]});
out.firstItems = (await call('plugin:menu|items', {rid: first, kind: 'Submenu'})).length;
out.growByOne = await attempt('plugin:menu|append', {rid: first, kind: 'Submenu', items: [{text: 'x'}]});
out.shrink = await attempt('plugin:menu|remove_at', {rid: first, kind: 'Submenu', position: 1});
out.growAgain = await attempt('plugin:menu|append', {rid: first, kind: 'Submenu', items: [{text: 'x'}]});
out.nesting = [];
let chain = await make('Submenu', {text: 'C1'});
for (let i = 2; i <= 34; ++i) {
  const next = await make('Submenu', {text: 'C' + i});
  const r = await attempt('plugin:menu|append', {rid: next, kind: 'Submenu', items: [[chain, 'Submenu']]});
  if (r.error) { out.nesting.push(i, r.error); break; }
  chain = next;
}
const sep = await make('Predefined', {item: 'Separator'});
const shared = await make('Submenu', {text: 'Shared', items: [{text: 'In both'}]});
const other = await make('Menu', {}), third = await make('Menu', {});
out.sharing = [
  await attempt('plugin:menu|append', {rid: other, kind: 'Menu', items: [[shared, 'Submenu'], [sep, 'Predefined'], [sep, 'Predefined']]}),
  await attempt('plugin:menu|append', {rid: third, kind: 'Menu', items: [[shared, 'Submenu'], [sep, 'Predefined']]}),
  await attempt('plugin:menu|set_as_app_menu', {rid: other}),
];
out.bar = bar;
report('result', out);
)");
    auto ok = [](const Json& v) { return Json{{"ok", v}}; };
    auto error = [](const std::string& text) { return Json{{"error", text}}; };
    // Entries below submenu k: 2 (1 + those below k-1), from the one leaf of S1: S9 holds 766; S10
    // would hold 1534.
    Json doubling = Json::array();
    // S2 to S9 each accept both copies of the previous submenu, so each holds 2 items.
    for (int i = 2; i <= 9; ++i) doubling.push_back(2);
    // From S10 on, every try is refused. `sub` stays S9, so each new submenu would hold 2 * (1 +
    // 766) = 1534 entries.
    for (int i = 10; i <= 24; ++i)
        doubling.push_back("a menu would hold 1534 entries with these items, submenus included; the limit is 1024");
    EXPECT_EQ(got["doubling"], doubling);
    // The bar holds S9 plus the 766 entries below it, 767 in all, which is within 1024.
    EXPECT_EQ(got["toBar"], ok(nullptr));
    EXPECT_EQ(got["appMenu"], ok(nullptr));
    EXPECT_EQ(got["getLeaf"]["ok"][1], "MenuItem") << got["getLeaf"];
    EXPECT_EQ(got["getNone"], ok(nullptr));
    // Two items more in S1 are 512 more entries in S9, which already holds 766; one more fits.
    EXPECT_EQ(got["growDeep"], error("a menu would hold 1278 entries with these items, submenus included; the limit is 1024"));
    // The refused append left S1 with only its leaf.
    EXPECT_EQ(got["firstItems"], 1);
    // One more item in S1 adds 256 entries to S9, bringing it to 1022.
    EXPECT_EQ(got["growByOne"], ok(nullptr));
    // Position 1 of S1 is the item just added, after the leaf.
    EXPECT_EQ(got["shrink"]["ok"][1], "MenuItem") << got["shrink"];
    // After the removal, S9 is back at 766, so the same growth fits again.
    EXPECT_EQ(got["growAgain"], ok(nullptr));
    // Each C_i holds C_(i-1), so C_i is i levels deep. The appends for C2 to C32 succeed, and the
    // append into C33 is the first one refused.
    EXPECT_EQ(got["nesting"], Json::array({33, "a menu would nest 33 levels deep with these items; the limit is 32"}));
    // The same separator twice in one menu, and the same submenu in two menus, are both accepted.
    EXPECT_EQ(got["sharing"][0], ok(nullptr));
    EXPECT_EQ(got["sharing"][1], ok(nullptr));
    // Setting `other` as the app menu returns the previous one, which is the bar set earlier.
    EXPECT_EQ(got["sharing"][2]["ok"][0], got["bar"]) << got["sharing"];
}

}  // namespace
}  // namespace zorbel::webtest
