// The accelerator grammar of menu items, case by case: modifiers, keys and the refusals.
#include <gtest/gtest.h>

#include "shell/core/accelerator.hpp"

using zorbel::shell::MenuAccelerator;
using zorbel::shell::parse_accelerator;

namespace {

// One row of the grammar table. The four modifier flags default to false, so a row lists them only
// up to the last one that is set.
struct Case {
    const char* text;
    const char* key;  // nullptr: refused with "invalid accelerator `text`"
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
};

}  // namespace

// Modifier names ignore case, and their aliases, repeats included, collapse into four flags. The
// last token is the key, normalised to names such as Return, Page_Down or space. A '+' with
// nothing after it reads as the '+' key. Rows are refused for an unknown or trailing modifier, a
// modifier alone, a space or non-ASCII key, F0 or F25, or a malformed KeyX or DigitN.
TEST(AcceleratorGrammar, ModifiersThenOneKey) {
    const Case cases[] = {
        {"CmdOrCtrl+Shift+O", "o", true, true},
        {"Ctrl+F5", "F5", true},
        {"Ctrl+Nope", nullptr},
        {"Q", "q"},
        {"control+ALT+super+Delete", "Delete", true, false, true, true},
        {"CommandOrControl+Option+Meta+Esc", "Escape", true, false, true, true},
        {"cmdorcontrol+commandorctrl+Cmd+Command+Enter", "Return", true, false, false, true},
        {"Shift+ArrowUp", "Up", false, true},
        {"Alt+PageDown", "Page_Down", false, false, true},
        {"Ctrl+Space", "space", true},
        {"Ctrl+KeyA", "a", true},
        {"Ctrl+Digit7", "7", true},
        {"F1", "F1"},
        {"Shift+f24", "F24", false, true},
        {"F25", nullptr},
        {"F0", nullptr},
        {"Ctrl+KeyAB", nullptr},
        {"Ctrl+Digit", nullptr},
        {"Ctrl++", "+", true},
        {"Ctrl+", "+", true},
        {"Ctrl+Plus", "plus", true},
        {"Ctrl+-", "-", true},
        {"Hyper+A", nullptr},
        {"A+Ctrl", nullptr},
        {"Ctrl+ ", nullptr},
        {"Ctrl+\u00e9", nullptr},
        {"Ctrl+Shift", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto acc = parse_accelerator(c.text);
        if (!c.key) {
            // acc->key is streamed only when the assertion fails, that is, when a value came back,
            // so it is never read from an error.
            ASSERT_FALSE(acc.has_value()) << acc->key;
            EXPECT_EQ(acc.error(), std::string("invalid accelerator `") + c.text + "`");
            continue;
        }
        ASSERT_TRUE(acc.has_value()) << acc.error();
        EXPECT_EQ(acc->key, c.key);
        EXPECT_EQ(acc->control, c.control);
        EXPECT_EQ(acc->shift, c.shift);
        EXPECT_EQ(acc->alt, c.alt);
        EXPECT_EQ(acc->super, c.super);
    }
}
