// Which screen object a key runs: characters named in the value texts of
// buttons and text-menu entries, ANYKEY only where any key counts, and the
// keys an edit box passes on to the screen.
#include <gtest/gtest.h>

#include "runtime/threads.h"
#include "screens/screen_keys.h"
#include "tests/screens_headless/screen_fixture.h"
#include "winapi/winapi.h"

namespace {

void set_value(Screen_fixture &fx, uint32_t index, const char *value) {
    fx.object(index)->value = _hblk_alloc_strcpy(fx.block(), value);
}

TEST(Screen_keys, TheFirstObjectNamingTheCharacterRunsAndAnyKeyOnlyWhenAsked) {
    setup_mutex();
    Screen_fixture fx;
    const uint32_t hidden = fx.add(SO_BUTTON, "Hidden");
    set_value(fx, hidden, "x");
    fx.object(hidden)->hidden = 1;
    const uint32_t entry = fx.add(SO_TEXTMENU, "Simulate");
    set_value(fx, entry, "sx");
    const uint32_t ok = fx.add(SO_BUTTON, "OK");
    set_value(fx, ok, "\r");
    const uint32_t any = fx.add(SO_ANYKEY, "");
    const uint32_t cancel = fx.add(SO_BUTTON, "Cancel");
    set_value(fx, cancel, "\x1b");
    const uint32_t named_text = fx.add(SO_TEXTONLY, "Text");
    set_value(fx, named_text, "t");
    const struct {
        int c;
        bool any_key;
        uint32_t expected;
    } cases[] = {
        {'x', false, entry},      // the hidden button is passed over
        {'s', true, entry},       // named before the ANYKEY object
        {'\r', false, ok},        {'\r', true, ok},
        {27, false, cancel},      {27, true, any},  // the ANYKEY object comes first
        {'t', false, 0},          // a text names no key
        {'q', false, 0},          {'q', true, any},
        {0, true, 0},             {300, true, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(object_for_char(fx.screen(), c.c, c.any_key), c.expected) << c.c << " any " << c.any_key;
}

TEST(Screen_keys, AnEditBoxPassesReturnEscapeAndAltLettersOnly) {
    const struct {
        uintptr_t key;
        bool alt, shift;
        int expected;
    } cases[] = {
        {VK_RETURN, false, false, '\r'}, {VK_ESCAPE, false, false, 27}, {VK_RETURN, true, false, '\r'},
        {'S', true, false, 's'},         {'S', true, true, 'S'},        {'7', true, false, '7'},
        {'S', false, false, 0},          {VK_TAB, false, false, 0},     {VK_LEFT, true, false, 0},
        {VK_SPACE, true, false, 0},      {'-', true, false, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(edit_box_key_char(c.key, c.alt, c.shift), c.expected) << c.key << " alt " << c.alt;
}

}  // namespace
