// The logic of the entry, file-name, colour and code-page dialogs, without
// windows: sizes, layouts, filter lists, endings and answers.
#include <gtest/gtest.h>

#include "dialogs/colours_code_pages.h"
#include "dialogs/dialog_hooks.h"
#include "dialogs/dialog_layout.h"
#include "dialogs/file_dialog.h"
#include "runtime/errors.h"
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
    EXPECT_EQ(Cp_pair[9].number, 20866);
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
