// The display-free decisions of the window layer and the system services.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "winapi/pure_helpers.h"
#include "winapi/winapi_internal.h"

namespace {

TEST(KeyTranslation, SpecialOrdinaryAndSkippedKeys) {
    const struct {
        int wx_key;
        bool control;
        int kind;
        Key_kind expected;
        uintptr_t wparam;
    } cases[] = {
        {'A', false, 0, KEY_ORDINARY, 65},   // letters: the virtual-key code
        {'S', true, 0, KEY_SPECIAL, 83},     // Command+S: special, so no WM_CHAR
        {344, false, 0, KEY_SPECIAL, 372},   // F5
        {13, false, 0, KEY_ORDINARY, 269},   // Return counts as a character
        {8, false, 0, KEY_ORDINARY, 264},
        {27, false, 0, KEY_SPECIAL, 283},    // Escape
        {127, false, 0, KEY_SPECIAL, 302},   // Delete
        {314, false, 1, KEY_SPECIAL, 293},   // Left
        {317, false, 0, KEY_SPECIAL, 296},   // Down
        {309, false, 0, KEY_SPECIAL, 274},   // Menu, like Alt
        {333, false, 0, KEY_SPECIAL, 361},   // Numpad 9
        {363, false, 0, KEY_SPECIAL, 391},   // F24
        {366, false, 0, KEY_SPECIAL, 289},   // Page up
        {233, false, 0, KEY_SKIP, 233},      // above 127 on key down: left to wx
        {233, false, 2, KEY_ORDINARY, 233},  // ... but its character arrives
    };
    for (const auto &c : cases) {
        uintptr_t wparam = 0;
        EXPECT_EQ(translate_key(c.wx_key, c.control, c.kind, &wparam), c.expected) << c.wx_key;
        EXPECT_EQ(wparam, c.wparam) << c.wx_key;
    }
}

TEST(StyleMapping, TopLevelAndListStyles) {
    // A caption gives a title bar, never the simple border that leaves a
    // frame undecorated under a window manager.
    EXPECT_EQ(get_wx_toplevel_style(WS_CAPTION), 0x20001000L);
    EXPECT_EQ(get_wx_toplevel_style(WS_BORDER), 0x2000000L);
    EXPECT_EQ(get_wx_toplevel_style(WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX),
              0x40L | 0x800L | 0x400L | 0x200L);
    EXPECT_EQ(get_wx_toplevel_style(WS_VSCROLL | WS_HSCROLL), (long)0x80000000u | 0x40000000L);
    EXPECT_EQ(get_wx_toplevel_style(WS_CHILD | WS_VISIBLE | 0xFFFF), 0L);
    EXPECT_EQ(list_box_wx_style(0), 0x200L);
    EXPECT_EQ(list_box_wx_style(LBS_MULTIPLESEL | WS_VSCROLL), 0x40L | 0x400L);
    EXPECT_EQ(list_box_wx_style(LBS_EXTENDEDSEL), 0x80L | 0x200L);
}

TEST(MenuLabels, AmpersandsAndTabs) {
    EXPECT_EQ(menu_label("&Open\tCtrl+O"), "&Open\tCtrl+O");
    EXPECT_EQ(menu_label("Save && Run"), "Save && Run");
    EXPECT_EQ(menu_label(nullptr), "");
    EXPECT_EQ(menu_label("&Next window\tCtrl+Tab"), "&Next window");
    EXPECT_EQ(menu_label("&Back\tShift+Ctrl+TAB"), "&Back");
    EXPECT_EQ(menu_label("&Table\tCtrl+T"), "&Table\tCtrl+T");
}

TEST(SortedInsert, EqualItemsGoAfterTheirEquals) {
    std::vector<std::string> items;
    for (const char *t : {"b", "a", "b"}) items.insert(items.begin() + sorted_insert_position(items, t), t);
    EXPECT_EQ(items, (std::vector<std::string>{"a", "b", "b"}));
    EXPECT_EQ(sorted_insert_position(items, "b"), 3);
    EXPECT_EQ(sorted_insert_position(items, "B"), 0);  // case-sensitive
}

TEST(FilePatterns, TheWholePatternMustMatch) {
    const struct {
        const char *pattern, *name;
        bool match;
    } cases[] = {
        {"*.kdf", "Run.KDF", true},  {"*.kdf", ".kdf", false},  {"*.kdf", "run.kdfx", false},
        {"x*.kdf", "xrun.kdf", true}, {"x*.kdf", "x.kdf", true}, {"x*.kdf", "run.kdf", false},
        {"*", "anything", true},     {"*", ".", true},          {"r?n.*", "run.kdf", true},
        {"run.kdf", "RUN.KDF", true}, {"", "a", false},
    };
    for (const auto &c : cases) EXPECT_EQ(file_pattern_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(FileSearch, FindsMatchingNamesAndLeavesTheCallersPathAlone) {
    char folder[] = "/tmp/kestro_find_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    for (const char *name : {"Run.KDF", ".kdf", "notes.txt", "xbase.kdf"}) {
        std::string path = std::string(folder) + "/" + name;
        FILE *f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    const std::string pattern = std::string(folder) + "/*.kdf";
    const std::string copy = pattern;
    WIN32_FIND_DATA data{};
    HANDLE find = KestroFindFirstFile(pattern.c_str(), &data);  // a read-only string
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::vector<std::string> found{data.cFileName};
    while (KestroFindNextFile(find, &data)) found.push_back(data.cFileName);
    EXPECT_EQ(KestroFindClose(find), 1);
    EXPECT_EQ(pattern, copy);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"Run.KDF", "xbase.kdf"}));

    EXPECT_EQ(KestroFindFirstFile("no-separator.kdf", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(KestroFindFirstFile((std::string(folder) + "/*.none").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(KestroFindClose(nullptr), 0);
    EXPECT_EQ(KestroFindClose(INVALID_HANDLE_VALUE), 0);
    EXPECT_EQ(KestroFindNextFile(find, &data), 0);  // closed: refused
    std::string command = std::string("rm -rf ") + folder;
    ASSERT_EQ(system(command.c_str()), 0);
}

TEST(CodePages, ConversionsFollowTheTable) {
    wchar_t wide[16] = {};
    // Thai KO KAI (0xA1 in CP874) is U+0E01.
    EXPECT_EQ(KestroMultiByteToWideChar(874, 0, "\xA1", 1, wide, 16), 1);
    EXPECT_EQ(wide[0], (wchar_t)0x0E01);
    // 1258 falls back to ISO-8859-1: 0xA1 is U+00A1.
    EXPECT_EQ(KestroMultiByteToWideChar(1258, 0, "\xA1", 1, wide, 16), 1);
    EXPECT_EQ(wide[0], (wchar_t)0x00A1);
    // 28592 converts as Windows-1250: 0x8A is S with caron.
    EXPECT_EQ(KestroMultiByteToWideChar(28592, 0, "\x8A", 1, wide, 16), 1);
    EXPECT_EQ(wide[0], (wchar_t)0x0160);
    // A one-byte NUL source gives one NUL; an empty source nothing.
    wide[0] = L'x';
    EXPECT_EQ(KestroMultiByteToWideChar(1252, 0, "", 1, wide, 16), 1);
    EXPECT_EQ(wide[0], L'\0');
    EXPECT_EQ(KestroMultiByteToWideChar(1252, 0, "abc", 0, wide, 16), 0);
    // Round trip through UTF-8, and a buffer too small is refused.
    char bytes[16] = {};
    EXPECT_EQ(KestroWideCharToMultiByte(65001, 0, L"\u00e9t\u00e9", 3, bytes, 16, nullptr, nullptr), 5);
    EXPECT_EQ(std::string(bytes, 5), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(KestroWideCharToMultiByte(65001, 0, L"\u00e9t\u00e9", 3, bytes, 2, nullptr, nullptr), 0);
}

TEST(TextCopies, BoundedToTheBuffer) {
    char buffer[16];
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(copy_text_out("twelve bytes", 12, 10, buffer), 10);
    EXPECT_STREQ(buffer, "twelve by");
    EXPECT_EQ(copy_text_out("twelve bytes", 12, 13, buffer), 12);
    EXPECT_STREQ(buffer, "twelve bytes");
    EXPECT_EQ(copy_text_out("twelve bytes", 12, 0, nullptr), 12);
    EXPECT_EQ(copy_text_out("Hello", 5, 4, buffer), 4);
    EXPECT_STREQ(buffer, "Hel");
    // A character of two or three bytes that does not fit is left out whole.
    EXPECT_EQ(copy_text_out("Gr\xC3\xBC\xC3\x9F" "e", 7, 4, buffer), 4);
    EXPECT_STREQ(buffer, "Gr");
    EXPECT_EQ(copy_text_out("a\xE2\x82\xAC", 4, 4, buffer), 4);
    EXPECT_STREQ(buffer, "a");
    EXPECT_EQ(copy_text_out("\xC3\xBC" "b", 3, 3, buffer), 3);
    EXPECT_STREQ(buffer, "\xC3\xBC");
}

// Text from UTF-8 for the toolkit: whole characters, and a replacement mark
// for each byte that starts none, so that nothing the toolkit cannot encode
// (no value above U+10FFFF, no surrogate) ever reaches it.
TEST(TextCopies, UTF8BecomesWholeCharactersOrReplacementMarks) {
    const wchar_t R = 0xFFFD;
    const struct {
        const char *what;
        std::string utf8;
        int bytes;
        std::wstring wide;
    } cases[] = {
        {"ASCII", "Kestro", -1, L"Kestro"},
        {"two, three and four bytes", "\xC3\xB6\xE2\x82\xAC\xF0\x9D\x84\x9E", -1, {0xF6, 0x20AC, 0x1D11E}},
        {"German", "Gr\xC3\xBC\xC3\x9F" "e", -1, L"Gr\u00FC\u00DFe"},
        {"a stray continuation byte", "a\x80" "b", -1, {L'a', R, L'b'}},
        {"a lead byte cut short", "a\xC3", -1, {L'a', R}},
        {"a lead byte before ASCII", "\xE2\x82" "x", -1, {R, R, L'x'}},
        {"an over-long form", "\xC0\xAF", -1, {R, R}},
        {"a surrogate", "\xED\xA0\x80", -1, {R, R, R}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", -1, {R, R, R, R}},
        {"a five-byte lead", "\xF8\x88\x80\x80\x80", -1, {R, R, R, R, R}},
        {"a length that cuts a character", "\xC3\xB6\xC3\xA4", 3, {0xF6, R}},
        {"a length inside the text", "abc", 2, L"ab"},
        {"nothing", "", -1, L""},
    };
    for (const auto &c : cases) EXPECT_TRUE(wide_text(c.utf8.c_str(), c.bytes) == c.wide) << c.what;
    EXPECT_TRUE(wide_text(nullptr).empty());
    // Every byte, alone and before each other byte.
    for (int a = 1; a < 256; a++)
        for (int b = 0; b < 256; b++) {
            const char text[3] = {(char)a, (char)b, 0};
            for (wchar_t c : wide_text(text)) {
                ASSERT_LE((uint32_t)c, 0x10FFFFu) << a << " " << b;
                ASSERT_FALSE((uint32_t)c >= 0xD800 && (uint32_t)c <= 0xDFFF) << a << " " << b;
            }
        }
}

TEST(DialogResults, WxIdsBecomeWin32Results) {
    EXPECT_EQ(dialog_result(5100), IDOK);
    EXPECT_EQ(dialog_result(5101), IDCANCEL);
    EXPECT_EQ(dialog_result(5103), IDYES);
    EXPECT_EQ(dialog_result(5104), IDNO);
    EXPECT_EQ(dialog_result(5), 5);
}

TEST(TabPaging, TheWindowOfTabsFollowsTheSelection) {
    std::vector<int> ten(10, 60);  // ten labels of 60 pixels: 800 in all
    // All fit: no paging.
    Tab_window all = tab_window_for(std::vector<int>(3, 60), 8, 8, 400, 0);
    EXPECT_EQ(all.first, 0);
    EXPECT_EQ(all.end, 0);
    // Selection 0: shrinks from the back; no "<", ">" last.
    Tab_window front = tab_window_for(ten, 8, 8, 400, 0);
    EXPECT_EQ(front.first, 0);
    EXPECT_GT(front.end, 0);
    EXPECT_LE(tabs_width(ten, 8, 8, front.first, front.end), 380);
    // Selection 9: shrinks from the front; "<" shown and no ">".
    Tab_window back = tab_window_for(ten, 8, 8, 400, 9);
    EXPECT_GT(back.first, 0);
    EXPECT_EQ(back.end, 0);
    EXPECT_LE(back.first, 9);
}

// The frame should stand at 138,164; its decoration is 2 wide and 21 high.
TEST(FramePlacement, AMissedPlaceIsAskedForAgainShiftedByAMissOfTheDecoration) {
    const Screen_point wanted{138, 164};
    struct {
        const char *what;
        Screen_point asked, actual, next;
    } cases[] = {
        {"the client area put at the place", {138, 164}, {137, 144}, {139, 184}},
        {"then the frame put at the shifted place", {139, 184}, {139, 184}, {138, 164}},
        {"placed by the manager's own rule", {138, 164}, {0, 0}, {138, 164}},
        {"a miss just past the decoration", {138, 164}, {138, 142}, {138, 164}},
        {"already there", {138, 164}, {138, 164}, {138, 164}},
    };
    for (const auto &c : cases) {
        Screen_point next = place_request_after_miss(wanted, c.asked, c.actual, 2, 21);
        EXPECT_EQ(next.x, c.next.x) << c.what;
        EXPECT_EQ(next.y, c.next.y) << c.what;
    }
}

TEST(FrameStacking, AFramePutBehindOthersIsRaisedFirstThenTheyAreRaisedInTheOrderTheyStand) {
    // ahead: the places of the frames listed in front of it (larger higher,
    // -1 off the screen); raises: indices into ahead, 9 the frame itself.
    constexpr size_t SELF = 9;
    struct {
        const char *what;
        std::vector<int> ahead;
        int own;
        std::vector<size_t> raises;
    } cases[] = {
        {"over both: raised, then both over it, lower first", {5, 3}, 7, {SELF, 1, 0}},
        {"between them", {2, 6}, 4, {SELF, 0, 1}},
        {"below both still raised, a pending raise of it would lift it", {5, 6}, 1, {SELF, 0, 1}},
        {"one off the screen is left out", {-1, 2}, 4, {SELF, 1}},
        {"the frame off the screen: nothing", {2, 3}, -1, {}},
        {"none in front on the screen: nothing", {-1, -1}, 4, {}},
        {"nothing in front", {}, 4, {}},
    };
    for (const auto &c : cases) {
        std::vector<int> ahead = c.ahead;
        std::vector<size_t> expected;
        for (size_t i : c.raises) expected.push_back(i == SELF ? ahead.size() : i);
        EXPECT_EQ(raises_to_stand_behind(ahead, c.own), expected) << c.what;
    }
}

TEST(FramePlacement, AFrameIsMovedInsideTheWorkAreaAndCentredOverItsOwner) {
    const Screen_box screen{0, 0, 1280, 800}, panel_below{0, 0, 1280, 770};
    struct {
        Screen_box frame, area, kept;
    } kept_cases[] = {
        {{115, 72, 562, 441}, screen, {115, 72, 562, 441}},       // inside: stays
        {{640, 400, 562, 441}, screen, {640, 359, 562, 441}},     // past the bottom
        {{900, 100, 562, 441}, screen, {718, 100, 562, 441}},     // past the right
        {{-40, -20, 300, 200}, screen, {0, 0, 300, 200}},         // left of and above
        {{500, 700, 300, 200}, panel_below, {500, 570, 300, 200}},  // a panel takes the bottom
        {{200, 100, 1400, 900}, screen, {0, 0, 1400, 900}},       // larger: its corner at the area's
    };
    for (const auto &c : kept_cases) {
        Screen_box k = kept_inside(c.frame, c.area);
        EXPECT_EQ(k.x, c.kept.x) << c.frame.x << "," << c.frame.y;
        EXPECT_EQ(k.y, c.kept.y) << c.frame.x << "," << c.frame.y;
        EXPECT_EQ(k.width, c.frame.width);
        EXPECT_EQ(k.height, c.frame.height);
    }
    // Fitted: a frame larger than the area is shrunk to it, in the
    // direction it is larger only, and kept inside.
    const Screen_box container{1, 73, 898, 522};
    struct {
        Screen_box frame, fitted;
    } fitted_cases[] = {
        {{101, 173, 400, 300}, {101, 173, 400, 300}},   // inside: stays
        {{200, 100, 1400, 900}, {1, 73, 898, 522}},     // larger both ways: the area
        {{300, 200, 400, 700}, {300, 73, 400, 522}},    // taller only: as tall, at the top
        {{600, 100, 1000, 200}, {1, 100, 898, 200}},    // wider only: as wide, at the left
    };
    for (const auto &c : fitted_cases) {
        Screen_box f = fitted_inside(c.frame, container);
        EXPECT_EQ(f.x, c.fitted.x) << c.frame.width << "x" << c.frame.height;
        EXPECT_EQ(f.y, c.fitted.y) << c.frame.width << "x" << c.frame.height;
        EXPECT_EQ(f.width, c.fitted.width) << c.frame.width << "x" << c.frame.height;
        EXPECT_EQ(f.height, c.fitted.height) << c.frame.width << "x" << c.frame.height;
    }
    struct {
        int width, height;
        Screen_box owner, at;
    } centred_cases[] = {
        {300, 120, {100, 50, 900, 600}, {400, 290, 300, 120}},    // over the owner's middle
        {300, 120, {1000, 600, 400, 300}, {980, 680, 300, 120}},  // an owner at the corner: kept on the screen
        {300, 120, {0, 0, 1280, 800}, {490, 340, 300, 120}},      // no owner: the screen's middle
    };
    for (const auto &c : centred_cases) {
        Screen_box at = centred_over(c.width, c.height, c.owner, screen);
        EXPECT_EQ(at.x, c.at.x) << c.owner.x << "," << c.owner.y;
        EXPECT_EQ(at.y, c.at.y) << c.owner.x << "," << c.owner.y;
    }
    // A file dialog: at most 860 by 640 and three quarters of the screen,
    // over its owner.
    struct {
        Screen_box owner, area, at;
    } file_cases[] = {
        {{200, 150, 520, 350}, {0, 0, 1280, 1024}, {30, 5, 860, 640}},     // a small owner: over it, on the screen
        {{0, 0, 1280, 1024}, {0, 0, 1280, 1024}, {210, 192, 860, 640}},    // the main window: its middle
        {{100, 100, 600, 400}, {0, 0, 800, 600}, {100, 75, 600, 450}},     // a small screen: three quarters of it
    };
    for (const auto &c : file_cases) {
        const Screen_box at = file_dialog_place(c.owner, c.area);
        EXPECT_EQ(at.x, c.at.x) << c.owner.x << "," << c.owner.y;
        EXPECT_EQ(at.y, c.at.y) << c.owner.x << "," << c.owner.y;
        EXPECT_EQ(at.width, c.at.width) << c.owner.x << "," << c.owner.y;
        EXPECT_EQ(at.height, c.at.height) << c.owner.x << "," << c.owner.y;
    }
}

// A window of the container as the container shrinks: cut at the far
// edges where it keeps its corner, moved in where too little of it would
// show, never over the tools along the container's left edge (124 pixels
// wide here) unless the user put it there.
TEST(FramePlacement, AWindowOfTheContainerIsKeptInsideWithoutCoveringTheTools) {
    constexpr int TOOLS = 124;
    struct {
        const char *what;
        Screen_box home;
        int width, height;
        Screen_box kept;
    } cases[] = {
        {"inside: at home", {130, 0, 500, 400}, 1000, 600, {130, 0, 500, 400}},
        {"beside the tools in a small container: cut", {130, 0, 1150, 946}, 500, 331, {130, 0, 370, 331}},
        {"small, past the right edge: moved in", {900, 100, 150, 100}, 1000, 600, {850, 100, 150, 100}},
        {"large, far past both edges: the least shown", {950, 500, 800, 400}, 1000, 600, {840, 500, 160, 100}},
        {"put over the tools by the user: stays there", {20, 10, 300, 200}, 1000, 600, {20, 10, 300, 200}},
        {"over the tools in a narrow container: cut", {20, 10, 300, 200}, 200, 600, {20, 10, 180, 200}},
        {"no room beside the tools: the whole width", {130, 0, 400, 300}, 200, 600, {40, 0, 160, 300}},
        {"above the top: moved down", {200, -30, 300, 200}, 1000, 600, {200, 0, 300, 200}},
    };
    for (const auto &c : cases) {
        const Screen_box k = kept_in_container(c.home, c.width, c.height, TOOLS);
        EXPECT_EQ(k.x, c.kept.x) << c.what;
        EXPECT_EQ(k.y, c.kept.y) << c.what;
        EXPECT_EQ(k.width, c.kept.width) << c.what;
        EXPECT_EQ(k.height, c.kept.height) << c.what;
    }
}

TEST(SystemServices, MetricsAndStubsWithoutADisplay) {
    // Without a display every metric has a size a window could have: a
    // screen of 640 by 480 and the usual frame parts.
    const struct {
        int index, value;
    } metrics[] = {
        {SM_CXSCREEN, 640},     {SM_CYSCREEN, 480},     {SM_CXFULLSCREEN, 640}, {SM_CYFULLSCREEN, 480},
        {SM_CXVSCROLL, 12},     {SM_CYHSCROLL, 12},     {SM_CYCAPTION, 20},     {SM_CXBORDER, 1},
        {SM_CYBORDER, 1},       {SM_CYMENU, 20},        {SM_CXMIN, 100},        {SM_CXFRAME, 1},
        {SM_CYFRAME, 1},
    };
    for (const auto &m : metrics) EXPECT_EQ(KestroGetSystemMetrics(m.index), m.value) << m.index;
    EXPECT_EQ(KestroGetSystemMetrics(99), 0);  // a metric the program never asks for
    EXPECT_EQ(KestroGetKeyState(VK_SHIFT), 0);
    EXPECT_EQ(KestroGetWindowThreadProcessId(nullptr, nullptr), 0);
    char path[4096];
    EXPECT_EQ(KestroGetModuleFileName(nullptr, path, sizeof path), (int)sizeof path);
    EXPECT_NE(strstr(path, "test_pure_helpers"), nullptr);
    EXPECT_EQ(KestroGetModuleFileName(nullptr, path, 3), 0);
    EXPECT_STREQ(path, "");
}

TEST(SystemServices, ProgramsStartWithoutAShell) {
    char folder[] = "/tmp/kestro_exec_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Text that a shell would turn into a second command is one argument.
    std::string name = std::string(folder) + "/a;touch injected$(touch injected2)";
    ASSERT_EQ(chdir(folder), 0);
    ASSERT_EQ(shell_execute(nullptr, "touch", name.c_str(), nullptr), 0);
    struct stat st;
    bool made = false;
    for (int i = 0; i < 500 && !made; i++) {
        made = stat(name.c_str(), &st) == 0;
        if (!made) usleep(10000);
    }
    EXPECT_TRUE(made);
    EXPECT_NE(stat("injected", &st), 0);
    EXPECT_NE(stat("injected2", &st), 0);
    EXPECT_EQ(shell_execute(nullptr, "/no/such/program", "x", nullptr), -1);
    ASSERT_EQ(chdir("/"), 0);
    std::string command = std::string("rm -rf ") + folder;
    ASSERT_EQ(system(command.c_str()), 0);
}

}  // namespace
