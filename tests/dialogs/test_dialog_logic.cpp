// The logic of the entry, file-name, colour and code-page dialogs, without
// windows: sizes, layouts, filter lists, endings and answers.
#include <gtest/gtest.h>

#include <iterator>

#include "dialogs/common/colours_code_pages.h"
#include "dialogs/common/dialog_hooks.h"
#include "dialogs/common/dialog_layout.h"
#include "dialogs/variable_pick.h"
#include "dialogs/common/file_dialog.h"
#include "runtime/errors.h"
#include "runtime/text_stream.h"
#include "tests/support/message_capture.h"

namespace {


TEST(DialogLayout, ScaledSizeAndTheScreenLimit) {
    int w, h;
    scaled_dialog_size(300, 200, 6, 13, 8, 16, 10, 30, &w, &h);
    EXPECT_EQ(w, 8 * 300 / 6 + 10 + 1);
    EXPECT_EQ(h, 16 * 200 / 13 + 30 + 1);
    scaled_dialog_size(300, 200, 0, 13, 8, 16, 10, 30, &w, &h);  // no metrics: as it is
    EXPECT_EQ(w, 310);
    // Five pixels over the screen still fits; six do not.
    EXPECT_TRUE(dialog_fits(100, 50, 1025, 700, 1120, 750));
    EXPECT_FALSE(dialog_fits(100, 50, 1026, 700, 1120, 750));
    EXPECT_TRUE(dialog_fits(100, 50, 500, 705, 1120, 750));
    EXPECT_FALSE(dialog_fits(100, 50, 500, 706, 1120, 750));
}

TEST(DialogLayout, ChildrenRescaled) {
    EXPECT_EQ(rescaled_child(Box{110, 220, 60, 20}, 100, 200, 6, 13, 9, 26), (Box{15, 40, 91, 41}));
}

TEST(DialogLayout, ListDialog) {
    List_dialog_layout l = list_dialog_layout(200, 150, 50, 20, 60, 22, 14);
    EXPECT_EQ(l.ok, (Box{25, 129, 50, 20}));
    EXPECT_EQ(l.cancel, (Box{120, 127, 60, 22}));
    EXPECT_EQ(l.prompt, (Box{0, 0, 200, 14}));
    EXPECT_EQ(l.list, (Box{0, 15, 200, 111}));
}

TEST(DialogLayout, HiddenRowsAreClosedUp) {
    // The slider settings without their element list: label, list and the
    // button beside it hidden; OK and Cancel move up under the last field.
    std::vector<Laid_child> slider = {
        {{6, 84, 150, 12}, true},   {{6, 100, 60, 10}, false}, {{6, 112, 150, 40}, false},
        {{160, 112, 64, 14}, false}, {{60, 154, 50, 14}, true}, {{120, 154, 50, 14}, true},
    };
    EXPECT_EQ(close_up_hidden(&slider, 170), 116);
    EXPECT_EQ(slider[0].box.y, 84);
    EXPECT_EQ(slider[4].box.y, 100);
    EXPECT_EQ(slider[5].box.y, 100);
    const struct {
        std::vector<Laid_child> children;
        int height, new_height, last_y;
    } cases[] = {
        {{{{0, 0, 10, 10}, true}, {{0, 20, 10, 10}, true}}, 40, 40, 20},                   // nothing hidden
        {{{{0, 0, 10, 10}, true}, {{0, 20, 10, 10}, false}}, 40, 20, 20},                  // hidden last: the band goes
        {{{{0, 20, 10, 10}, false}, {{20, 22, 10, 10}, true}, {{0, 40, 10, 10}, true}}, 60, 60, 40},  // a shown one beside
        {{{{0, 10, 10, 10}, false}, {{0, 30, 10, 10}, true}}, 50, 30, 10},                 // gap before the next row goes too
    };
    for (const auto &c : cases) {
        std::vector<Laid_child> children = c.children;
        EXPECT_EQ(close_up_hidden(&children, c.height), c.new_height);
        EXPECT_EQ(children.back().box.y, c.last_y);
    }
}

// Two boxes overlap when they share any pixel.
bool overlap(const Box &a, const Box &b) {
    return a.width > 0 && b.width > 0 && a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

TEST(DialogLayout, TheVariablePageLaysOutItsRowsOrWaitsForRoom) {
    // The page's controls as the dialog font makes them.
    const Var_page_sizes page{0, 0, 75, 21, 0, 0, 75, 21, 0, 105, 24, 60, 15, 21, 60, 15};
    Var_page_layout l = var_page_layout(375, 260, page);
    ASSERT_TRUE(l.fits);
    EXPECT_EQ(l.accept.y + l.accept.height, 260 - 1);
    EXPECT_EQ(l.list.x, 0);
    EXPECT_EQ(l.list.width, 375);
    EXPECT_GE(l.list.height, VAR_LIST_MIN_HEIGHT);
    const Box boxes[] = {l.accept, l.typed, l.types, l.type_label, l.subscripts, l.name_label, l.name, l.list};
    for (const Box &b : boxes) {
        EXPECT_GE(b.x, 0);
        EXPECT_LE(b.x + b.width, 375);
        EXPECT_GE(b.y, 0);
        EXPECT_LE(b.y + b.height, 260);
    }
    for (size_t i = 0; i < std::size(boxes); i++)
        for (size_t j = i + 1; j < std::size(boxes); j++)
            EXPECT_FALSE(overlap(boxes[i], boxes[j])) << i << " and " << j;
    // The modal pick: cancel before the grip, and the description row.
    const Var_page_sizes pick{16, 16, 75, 21, 75, 21, 75, 21, 36, 105, 24, 60, 15, 21, 60, 15};
    l = var_page_layout(375, 300, pick);
    ASSERT_TRUE(l.fits);
    EXPECT_EQ(l.cancel.x + l.cancel.width, 375 - 16 - 4);
    EXPECT_EQ(l.description.y + l.description.height + 1, l.accept.y);
    EXPECT_FALSE(overlap(l.typed, l.cancel));
    EXPECT_FALSE(overlap(l.typed, l.accept));
    // A page not yet given its size is left alone rather than squeezed.
    for (auto size : {std::pair<int, int>{10, 10}, {375, 90}, {100, 260}})
        EXPECT_FALSE(var_page_layout(size.first, size.second, page).fits) << size.first << "x" << size.second;
}

// A window's frame centred over a point stays within its bounds: moved back
// by what passes the right or bottom edge, and never left of or above them.
TEST(DialogLayout, AFrameCentredOverAPointStaysInsideItsBounds) {
    const Box main{0, 0, 900, 617};
    struct {
        int w, h, at_x, at_y;
        Box bounds, placed;
    } cases[] = {
        {200, 100, 450, 300, main, {350, 250, 200, 100}},           // centred, inside
        {782, 571, 515, 352, main, {118, 46, 782, 571}},            // past the right and the bottom
        {200, 100, 10, 10, main, {0, 0, 200, 100}},                 // past the left and the top
        {1202, 740, 330, 255, main, {0, 0, 1202, 740}},             // larger: its corner stays in
        {100, 100, 490, 340, {100, 50, 400, 300}, {400, 250, 100, 100}},  // bounds away from the corner
        {100, 100, 90, 40, {100, 50, 400, 300}, {100, 50, 100, 100}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(frame_centred_inside(c.w, c.h, c.at_x, c.at_y, c.bounds), c.placed) << c.w << "x" << c.h << " at "
                                                                                       << c.at_x << "," << c.at_y;
}

// A modeless window opens in the top-right corner of the area below the
// toolbar, on the screen: never over the toolbar while the screen has room
// for half of it below; shortened to the room it has.
TEST(DialogLayout, AModelessWindowOpensBelowTheToolbarOnTheScreen) {
    const Box screen{0, 0, 1280, 800};
    const Box work{41, 120, 898, 520};  // the main window's area below its toolbar
    struct {
        const char *what;
        int w, h;
        Box work, placed;
    } cases[] = {
        {"fits", 420, 400, work, {519, 120, 420, 400}},
        {"taller than the work area", 420, 600, work, {519, 120, 420, 600}},
        {"taller than the screen below: shortened", 420, 700, work, {519, 120, 420, 680}},
        {"wider than the work area", 1000, 300, work, {0, 120, 1000, 300}},
        {"work area past the right edge", 420, 400, {1000, 120, 898, 520}, {860, 120, 420, 400}},
        {"work area above the screen", 420, 400, {41, -60, 898, 520}, {519, 0, 420, 400}},
        {"too little room below: rises onto the screen", 420, 400, {41, 700, 898, 520}, {519, 400, 420, 400}},
        {"larger than the screen", 1400, 900, work, {0, 120, 1400, 680}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Box placed = frame_below_toolbar(c.w, c.h, c.work, screen);
        EXPECT_EQ(placed, c.placed) << placed.x << "," << placed.y << " " << placed.width << "x" << placed.height;
    }
}

// Text is broken between words where a line would pass the width (10
// pixels a character here), at its own line ends, and a word wider than the
// limit keeps a line of its own.
TEST(DialogLayout, TextWrapsBetweenWordsWithinTheWidth) {
    const auto width = [](const std::string &t) { return (int)t.size() * 10; };
    const struct {
        const char *text;
        int max_width;
        std::vector<std::string> lines;
    } cases[] = {
        {"The units check found no problems", 400, {"The units check found no problems"}},
        {"The units check found no problems", 200, {"The units check", "found no problems"}},
        {"first line\nsecond", 400, {"first line", "second"}},
        {"a verylongwordindeed b", 100, {"a", "verylongwordindeed", "b"}},
        {"", 100, {""}},
    };
    for (const auto &c : cases) EXPECT_EQ(wrapped_lines(c.text, c.max_width, width), c.lines) << c.text;
}

// A message box takes its text's size: the template (client 420 x 144, icon
// at 14,16 35 x 40, text at 63,16 343 x 80, buttons 88 x 28 in a row at
// y 104) shrinks round a short line and grows for many lines; the buttons
// stay centred below the text with the template's gap and bottom margin,
// and the box stays wide enough for them.
TEST(DialogLayout, AMessageBoxFitsItsText) {
    const Box text{63, 16, 343, 80}, icon{14, 16, 35, 40}, none{0, 0, 0, 0};
    const std::vector<Box> one{{166, 104, 88, 28}}, two{{112, 104, 88, 28}, {220, 104, 88, 28}};
    struct {
        Box icon;
        std::vector<Box> buttons;
        int text_w, text_h;
        int client_w, client_h;
        Box text;
        std::vector<Box> placed;
    } cases[] = {
        // One short line beside the icon: as tall as the icon, as wide as the line.
        {icon, one, 230, 17, 307, 104, {63, 16, 230, 40}, {{109, 64, 88, 28}}},
        // Ten lines of the full width: taller than the template.
        {icon, one, 343, 170, 420, 234, {63, 16, 343, 170}, {{166, 194, 88, 28}}},
        // A word of text: the two buttons keep the box wide enough.
        {none, two, 20, 17, 224, 81, {63, 16, 20, 17}, {{14, 41, 88, 28}, {122, 41, 88, 28}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text_w);
        const Message_box_layout l = message_box_layout(420, 144, text, c.icon, c.buttons, c.text_w, c.text_h);
        EXPECT_EQ(l.client_w, c.client_w);
        EXPECT_EQ(l.client_h, c.client_h);
        EXPECT_EQ(l.text, c.text);
        EXPECT_EQ(l.buttons, c.placed);
    }
}

// A template placed from its units leaves more room at the right of its
// controls than at their left (widths scale less than positions): a box
// fitted to its text keeps the left margin on both sides, the short line's
// box and the three answers' box alike.
TEST(DialogLayout, AMessageBoxKeepsTheLeftMarginAtItsRight) {
    const Box text{94, 15, 441, 50}, icon{28, 15, 33, 40};
    const std::vector<Box> three{{150, 85, 120, 30}, {290, 85, 120, 30}, {430, 85, 120, 30}};
    const std::vector<Box> one{{290, 85, 120, 30}};
    const struct {
        std::vector<Box> buttons;
        int text_w, client_w;
    } cases[] = {
        {one, 160, 94 + 160 + 28},   // as wide as the line and its margins
        {three, 300, 400 + 2 * 28},  // as wide as the buttons and the margins
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text_w);
        const Message_box_layout l = message_box_layout(600, 120, text, icon, c.buttons, c.text_w, 17);
        EXPECT_EQ(l.client_w, c.client_w);
        // the buttons centred
        const int row = c.buttons.back().x + c.buttons.back().width - c.buttons.front().x;
        EXPECT_EQ(l.buttons.front().x, (c.client_w - row) / 2);
    }
}

TEST(DialogLayout, SizeMessage) { EXPECT_EQ(size_message_lparam(300, 200), 200 * 65536 + 300); }

TEST(FileDialog, FiltersByMaskWithTheirInitialChoice) {
    Message_capture texts({{86, "Runs|*.kdf"}, {90, "Changes|*.cin"}, {91, "Data|*.dat;*.vdf"}, {120, "Reports|*.rep"},
                           {1930, "Files ("}});
    const struct {
        uint32_t a, b, def_a, def_b;
        const char *extra;
        std::vector<int> texts;  // the filters' text numbers, extra as 0
        int initial;
    } cases[] = {
        {8, 0, 8, 0, nullptr, {90}, 1},
        {1 | 8 | 16, 0, 16, 0, nullptr, {86, 90, 91}, 3},
        {1 | 8, 1, 0, 1, nullptr, {86, 90, 120}, 3},
        {1, 0, 4, 0, "*.xyz", {86, 0}, 2},
        {1 | 8, 0, 2, 0, nullptr, {86, 90}, 1},
        {0, 0, 0, 0, nullptr, {}, 1},
    };
    for (auto &c : cases) {
        int initial = -1;
        auto filters = file_filters(c.a, c.b, c.def_a, c.def_b, c.extra, &initial);
        ASSERT_EQ(filters.size(), c.texts.size());
        for (size_t i = 0; i < filters.size(); i++) {
            if (c.texts[i] == 0) {
                EXPECT_EQ(filters[i].description, "Files (*.xyz)");
                EXPECT_EQ(filters[i].patterns, "*.xyz");
            } else {
                std::string t = fsid2str(c.texts[i]);
                EXPECT_EQ(filters[i].description + "|" + filters[i].patterns, t);
            }
        }
        EXPECT_EQ(initial, c.initial);
    }
}

TEST(FileDialog, TheFilterTable) {
    EXPECT_EQ(file_filter_text(0), 86);
    EXPECT_EQ(file_filter_text(1), 88);
    EXPECT_EQ(file_filter_text(31), 118);
    EXPECT_EQ(file_filter_text(32), 120);
    EXPECT_EQ(file_filter_text(36), 124);
    EXPECT_EQ(file_filter_text(37), 0);
}

TEST(FileDialog, StartingNames) {
    const struct {
        const char *initial, *folder, *name, *ending;
    } cases[] = {
        {"dir/model.kmf", "dir/", "model", "kmf"},
        {"model.xlsx", "", "model", "xlsx"},
        {"a/b/archive.backup", "a/b/", "archive.backup", ""},
        {"README", "", "README", ""},
        {"/abs/.hidden", "/abs/", ".hidden", ""},
        {"dir/", "dir/", "", ""},
    };
    for (auto &c : cases) {
        std::string folder, name, ending;
        split_initial_name(c.initial, &folder, &name, &ending);
        EXPECT_EQ(folder, c.folder) << c.initial;
        EXPECT_EQ(name, c.name) << c.initial;
        EXPECT_EQ(ending, c.ending) << c.initial;
    }
}

TEST(FileDialog, EndingsAddedToTypedNames) {
    File_filter tab{"Tab data", "*.tab;*.txt", 1, 0}, all{"All", "*", 2, 0}, any{"Any", "*.*", 4, 0};
    const struct {
        const char *name;
        const File_filter *filter;
        const char *default_ending, *result;
    } cases[] = {
        {"results", &tab, "", "results.tab"},
        {"results.old", &tab, "", "results.old"},
        {"my.long_name", &tab, "", "my.long_name.tab"},
        {"dir.d/results", &tab, "", "dir.d/results.tab"},
        {"results", nullptr, "kdf", "results.kdf"},
        {"results", nullptr, "", "results"},
        {"results", &all, "kdf", "results"},
        {"results", &any, "kdf", "results"},
    };
    for (auto &c : cases) EXPECT_EQ(name_with_ending(c.name, c.filter, c.default_ending), c.result) << c.name;
}

TEST(FileDialog, SeveralFilesAsOneText) {
    EXPECT_EQ(file_name_list({"dir/a.dat", "dir/b.dat", "dir/c.dat"}), "dir/a.dat,dir/b.dat,dir/c.dat");
    EXPECT_EQ(file_name_list({"one.dat"}), "one.dat");
}

TEST(ColourChooser, SwatchesAndTheirHits) {
    EXPECT_EQ(colour_swatch(0), (Box{2, 2, 18, 12}));
    EXPECT_EQ(colour_swatch(63), (Box{142, 100, 18, 12}));
    const struct {
        int x, y, swatch;
    } cases[] = {{2, 3, 0},  {19, 13, 0},  {20, 5, -1}, {22, 5, 1},   {159, 111, 63},
                 {160, 111, -1}, {5, 17, 8}, {5, 16, -1}, {1, 5, -1}, {5, 117, -1}};
    for (auto &c : cases) EXPECT_EQ(colour_swatch_at(c.x, c.y), c.swatch) << c.x << "," << c.y;
}

TEST(ColourChooser, PopupPlacementAndAnswers) {
    int x, y;
    colour_popup_origin(100, 200, 20, false, 1024, 768, &x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 216);
    colour_popup_origin(100, 700, 20, false, 1024, 768, &x, &y);  // near the bottom: above
    EXPECT_EQ(y, 700 - 114 - 4);
    colour_popup_origin(100, 200, 20, true, 1024, 768, &x, &y);
    EXPECT_EQ(y, 200 - 114 - 4);
    colour_popup_origin(1000, 200, 20, false, 1024, 768, &x, &y);
    EXPECT_EQ(x, 1024 - 162);

    uint32_t palette[64];
    for (int i = 0; i < 64; i++) palette[i] = 0x010101u * (uint32_t)i;
    EXPECT_EQ(colour_choice(0, 0, palette), -2);
    EXPECT_EQ(colour_choice(1, COLOUR_OPTION_NONE, palette), 0);
    EXPECT_EQ(colour_choice(1, 0, palette), 0);
    EXPECT_EQ(colour_choice(6, COLOUR_OPTION_NONE, palette), 0x050505);
    EXPECT_EQ(colour_choice(65, 0, palette), -2);
}

int chosen_line;
std::vector<std::string> offered;
int pick(const char *, const char *const *strings, int count, int initial) {
    offered.assign(strings, strings + count);
    EXPECT_EQ(initial, 0);
    return chosen_line;
}

TEST(CodePage, TheChosenLineIsItsPositionInTheTable) {
    Dialog_hooks h{};
    h.choose_from_list = pick;
    Dialog_hooks old = set_dialog_hooks(h);
    const struct {
        int line, skip, position;
    } cases[] = {{0, 1, 2}, {0, 0, 1}, {17, 1, 19}, {18, 0, 19}, {-1, 0, -1}, {18, 1, -1}};
    for (auto &c : cases) {
        chosen_line = c.line;
        EXPECT_EQ(ask_code_page("Code page", c.skip), c.position) << c.line;
        ASSERT_EQ(offered.size(), c.skip ? 18u : 19u);
        EXPECT_EQ(offered[0], c.skip ? "ANSI Standard (ASCII + Latin)" : "Unicode UTF-8 (Kestro Standard)");
    }
    set_dialog_hooks(old);
    EXPECT_EQ(get_codepage_from_index(10), 20866);
}

TEST(AboutBox, VersionLine) {
    Message_capture texts({{1933, "%s is at %s"}});
    char line[64];
    fill_version_info(line, sizeof line);
    EXPECT_STREQ(line, "Kestro is at 5.10a");
    using Texts = std::vector<std::pair<int, std::string>>;
    EXPECT_EQ(about_box_texts(true, "About translation information", "wx 3.2"),
              (Texts{{304, "Kestro is at 5.10a"}, {1736, ""}, {1766, "wx 3.2"}}));
    EXPECT_EQ(about_box_texts(true, "Translated by someone", "wx 3.2"), (Texts{{304, "Kestro is at 5.10a"}, {1766, "wx 3.2"}}));
    EXPECT_TRUE(about_box_texts(false, "About translation information", "wx").empty());
}

}  // namespace

TEST(ReorderList, WithoutWindowsTheOrderDialogCountsAsCancelled) {
    // Without windows the order dialog counts as cancelled.
    Dialog_hooks old = set_dialog_hooks(Dialog_hooks{});
    EXPECT_TRUE(_user_reorder_list("Order", {"a", "b"}).empty());
    set_dialog_hooks(old);
}
