// The font chooser and the print options on the display, answered with
// the mouse: a face chosen from the list changes the font, the same font
// again does not, Cancel keeps it; the print options keep a page size typed
// in centimetres in inches.
#include "tests/winapi/demo_app.h"

#include <stdlib.h>

#include <filesystem>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/global_options.h"
#include "dialogs/common/colour_chooser.h"
#include "dialogs/common/colours_code_pages.h"
#include "dialogs/control_panel.h"
#include "dialogs/font_options.h"
#include "dialogs/option_dialogs.h"
#include "dialogs/print_choices.h"
#include "dialogs/print_job.h"
#include "dialogs/window_dialogs.h"
#include "runtime/globals.h"
#include "tests/support/environment_set.h"
#include "tests/support/file_helpers.h"
#include "tests/support/placed_template.h"
#include "tests/support/pointer_seen.h"
#include "tests/support/screenshot.h"
#include "shell/resource_file.h"
#include "winapi/winapi_internal.h"

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Demo_app);

struct Driver {
    int list_pick = -1;     // a face chosen in the font list first
    std::string width;      // a page width typed first
    std::string percent;    // a percentage typed first, after choosing printing by percentage
    int percent_enabled = -1;  // whether the percentage field took typing then
    int button = IDOK;
    std::vector<std::pair<int, wxRect>> controls;  // the shown controls' ids and rectangles in the dialog
    std::map<int, std::string> texts;              // the shown controls' texts as the dialog opened
    std::map<int, bool> enabled, checked;          // the controls' states as the dialog opened
    std::string shot;                              // a picture of the screen before the click, by this name
    wxSize client;
    int step = 0;
    long long at = 0;
    Stillness placed;  // the dialog, clicked once it stands where it opened
} D;

// A click once the display has the pointer at the point (a click sent at
// once may land before the move).
void click(const wxPoint &p) {
    if (pointer_moved_to(p)) wxUIActionSimulator().MouseClick();
}

void drive_step() {
    HWND d = KestroTopDialog;
    if (!d || !KestroIsWindow(d)) return;
    long long now = wxGetLocalTimeMillis().GetValue();
    if (D.step == 0) {
        D.step = 1;
        D.at = now;
        wxWindow *dialog = wx_of(d);
        D.client = dialog->GetClientSize();
        for (wxWindow *c : dialog->GetChildren())
            if (c->IsShown()) D.controls.push_back({c->GetId(), c->GetRect()});
        for (HWND c = KestroGetWindow(d, GW_CHILD); c; c = KestroGetWindow(c, GW_HWNDNEXT)) {
            char text[256] = "";
            get_window_text(c, text, sizeof text);
            D.texts[KestroGetDlgCtrlID(c)] = text;
            D.enabled[KestroGetDlgCtrlID(c)] = wx_of(c)->IsEnabled();
            D.checked[KestroGetDlgCtrlID(c)] = KestroIsDlgButtonChecked(d, KestroGetDlgCtrlID(c)) != 0;
        }
        if (D.list_pick >= 0) {
            KestroSendDlgItemMessage(d, 607, LB_SETCURSEL, (WPARAM)D.list_pick, 0);
            KestroSendMessage(d, WM_COMMAND, 607 | (LBN_SELCHANGE << 16), 0);
        }
        if (!D.width.empty()) vwx_set_dlg_item_text(d, 974, D.width.c_str());
        if (!D.percent.empty()) {
            for (int radio : {969, 956, 955}) KestroCheckDlgButton(d, radio, 0);
            KestroCheckDlgButton(d, 972, 1);
            KestroSendMessage(d, WM_COMMAND, 972, 0);
            D.percent_enabled = wx_of(KestroGetDlgItem(d, 964))->IsEnabled() ? 1 : 0;
            vwx_set_dlg_item_text(d, 964, D.percent.c_str());
        }
    } else if (D.step == 1 && D.placed.still_for(d, now, 300)) {
        D.step = 2;
        if (!D.shot.empty()) screenshot(D.shot.c_str(), 0);
        click(centre_of(wx_of(KestroGetDlgItem(d, D.button))));
    } else if (now - D.at > 8000) {
        KestroEndDialog(d, 99);
    }
}

void drive() {
    static bool busy = false;
    if (busy) return;
    busy = true;
    drive_step();
    busy = false;
}

class Option_dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vr_get_resource_file(0, nullptr), 1);
        demo_ready();
        set_dialog_units(Dialog_units{8, 16});
        demo.idle_step = drive;
        _enum_fonts();
        ASSERT_GE(Font_list.size(), 2u);
    }
    void TearDown() override { demo.idle_step = nullptr; }
};

// Every edit field of the print options and the appearance dialogs is
// named by the text nearest to its left on its row (a label, or the radio
// button or check box it belongs to), not by another field.
TEST(Option_templates, EveryFieldHasATextToItsLeft) {
    ASSERT_EQ(res_load_default_file(std::string(KES_BUILD_DIR) + "/" + res_default_file_name()), 1);
    for (int number : {186, 182}) {
        Placed_dialog d;
        ASSERT_TRUE(placed_template(number, Dialog_units{7, 16}, &d)) << number;
        for (const Placed_control &field : d.controls) {
            if (field.control_class != 2) continue;
            const int middle = field.y + field.height / 2;
            const Placed_control *left = nullptr;
            for (const Placed_control &c : d.controls) {
                const bool group_box = c.control_class == 1 && (c.style & 0xF) == 7;
                if (&c == &field || group_box || c.x + c.width > field.x) continue;
                if (middle < c.y || middle > c.y + c.height) continue;
                if (!left || c.x > left->x) left = &c;
            }
            ASSERT_NE(left, nullptr) << "template " << number << " field " << field.id;
            EXPECT_TRUE((left->control_class == 1 || left->control_class == 3) && left->text != 0)
                << "template " << number << " field " << field.id << " follows control " << left->id;
        }
    }
}

TEST_F(Option_dialogs, TheFontChooserTellsAChangedFontFromTheSame) {
    const Font_desc start{0, 12, 0, ""};
    Font_desc font = start;
    snprintf(font.face, sizeof font.face, "%s", Font_list[0].face.c_str());
    const struct {
        int pick, button, result;
        int face_index;  // the face afterwards
    } cases[] = {{-1, IDOK, 1, 0}, {1, IDOK, 2, 1}, {0, IDCANCEL, 0, 1}};
    for (const auto &c : cases) {
        D = Driver{};
        D.list_pick = c.pick;
        D.button = c.button;
        EXPECT_EQ(_get_font(&font, 0), c.result);
        EXPECT_EQ(D.step, 2);
        EXPECT_EQ(std::string(font.face), Font_list[(size_t)c.face_index].face.substr(0, 31));
        EXPECT_EQ(font.point_size, 12);
    }
}

// The chooser's controls lie inside it and none covers another: the Size
// box stands one line high above the style check boxes.
TEST_F(Option_dialogs, TheFontChoosersControlsDoNotOverlap) {
    Font_desc font{0, 12, 0, ""};
    D = Driver{};
    D.button = IDCANCEL;
    EXPECT_EQ(_get_font(&font, 0), 0);
    ASSERT_GE(D.controls.size(), 10u);
    const wxRect inside(wxPoint(0, 0), D.client);
    for (size_t i = 0; i < D.controls.size(); i++) {
        const auto &[id, r] = D.controls[i];
        EXPECT_TRUE(inside.Contains(r)) << "control " << id << " leaves the dialog";
        for (size_t j = i + 1; j < D.controls.size(); j++)
            EXPECT_FALSE(r.Intersects(D.controls[j].second)) << "controls " << id << " and " << D.controls[j].first;
    }
}

TEST_F(Option_dialogs, APageWidthTypedInCentimetresIsKeptInInches) {
    EV.size_centimeter[0] = 1;
    EV.print_dimensions[0] = 8.5f;
    EV.size_options[2] = 1;  // a size kept at its width
    D = Driver{};
    D.width = "25.4";
    EXPECT_EQ(_print_options(nullptr), 1);
    EXPECT_FLOAT_EQ(EV.print_dimensions[0], 10.0f);
    EXPECT_EQ(EV.size_options[2], 1);
    D = Driver{};
    D.width = "50";
    D.button = IDCANCEL;
    EXPECT_EQ(_print_options(nullptr), 0);
    EXPECT_FLOAT_EQ(EV.print_dimensions[0], 10.0f);
    EV.size_centimeter[0] = 0;
}

// A locale of the user's whose paper is width by height millimetres, made
// into folder (glibc reads the locales of LOCPATH): its name, or "" when
// it could not be made.
std::string paper_locale(const std::string &folder, int width, int height) {
    // A name of its own for each paper: the C library keeps a locale it has
    // read by its name.
    const std::string source = folder + "/paper.src",
                      name = "kes_paper_" + std::to_string(width) + "x" + std::to_string(height);
    spit(source, "LC_PAPER\nheight " + std::to_string(height) + "\nwidth " + std::to_string(width) +
                     "\nEND LC_PAPER\n");
    // -c: the other categories are left undefined, which it only warns of.
    const std::string made = "localedef -c -i '" + source + "' '" + folder + "/" + name + "' >/dev/null 2>&1";
    if (system(made.c_str()) == -1 || !std::filesystem::exists(folder + "/" + name + "/LC_PAPER")) return "";
    return name;
}

// The page the print options offer at first is the default printer's paper,
// the one of the user's locale, which the printer list names: a locale of
// A4 paper shows 8.27 x 11.69 in, one of US letter paper 8.5 x 11 in.
TEST_F(Option_dialogs, ThePageStartsAsTheDefaultPrintersPaper) {
    const Scratch_folder scratch("kes_paper_locale");
    const std::string &folder = scratch.path;
    const struct {
        int width_mm, height_mm;
        const char *width, *height, *printer;
    } cases[] = {
        {210, 297, "8.27", "11.69", "PDF, A4 (8.27 x 11.69 in), the default"},
        {216, 279, "8.5", "11", "PDF, US Letter (8.5 x 11 in), the default"},
    };
    // The environment is given back however the test leaves, and with it
    // the options of the user's own paper.
    struct Defaults_again {
        ~Defaults_again() { set_option_defaults(); }
    } defaults_again;
    const Environment_set no_overall_locale("LC_ALL");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.printer);
        const std::string locale = paper_locale(folder, c.width_mm, c.height_mm);
        ASSERT_NE(locale, "") << "localedef made no locale";
        const Environment_set locale_path("LOCPATH", folder), paper("LC_PAPER", locale);
        set_option_defaults();
        D = Driver{};
        D.button = IDCANCEL;
        D.shot = "print-options";
        EXPECT_EQ(_print_options(nullptr), 0);
        EXPECT_EQ(D.texts[974], c.width);
        EXPECT_EQ(D.texts[959], c.height);
        EXPECT_NE(D.texts[966].find(c.printer), std::string::npos) << D.texts[966];
        std::filesystem::remove_all(folder + "/" + locale);
    }
}

// The appearance's face buttons each name what they set and show the face
// after "- ": the variables' face and the fixed-width face (the last one
// read "Other fonts - " with nothing after it).
TEST_F(Option_dialogs, TheAppearancesFaceButtonsNameTheirFaces) {
    const Scratch_folder folder("kes_appearance_home");
    const std::string &home = folder.path;
    const Environment_set own_home("HOME", home);
    spit(home + "/.kesread", "[kestro]\n");
    snprintf(EV.default_variable_face, sizeof EV.default_variable_face, "%s", "Helvetica");
    snprintf(EV.default_fixed_face, sizeof EV.default_fixed_face, "%s", "Courier");
    D = Driver{};
    D.button = IDCANCEL;
    D.shot = "appearance";
    EXPECT_EQ(_global_options_options(), 0);
    EXPECT_EQ(D.texts[630], "Variables - Helvetica");
    EXPECT_EQ(D.texts[619], "Fixed-width face - Courier");
}

TEST(Print_paper, SidesInInchesToTheHundredth) {
    const std::pair<double, double> cases[] = {{210, 8.27}, {297, 11.69}, {215.9, 8.5}, {279.4, 11}, {148, 5.83}};
    for (auto [mm, inches] : cases) EXPECT_DOUBLE_EQ(paper_inches(mm), inches) << mm;
}

// The percentage field is open while printing by percentage is chosen, and
// the percentage typed there is the one printing uses.
TEST_F(Option_dialogs, APercentageTypedIsKeptWhenPrintingByPercentage) {
    // A graph prints by a percentage.
    Print_target_info graph;
    graph.kind = PRINT_TARGET_GRAPHICS;
    EV.size_options[2] = 8;  // fit to the page: the field is closed at first
    D = Driver{};
    D.percent = "50";
    EXPECT_EQ(_print_options(nullptr, &graph), 1);
    EXPECT_EQ(D.percent_enabled, 1);
    EXPECT_EQ(EV.size_options[2], 16);
    EXPECT_EQ(g_print_percent, 50);
    D = Driver{};
    D.percent = "abc";  // not a number: the whole size again
    EXPECT_EQ(_print_options(nullptr, &graph), 1);
    EXPECT_EQ(g_print_percent, 100);
}

// What the print options offer to print follows the window they print: a
// diagram its page and selection with their sizes and every view, a graph
// itself and every graph window, a text window its selection; a table or
// the main menu nothing but the window (every choice was open whatever
// the window, and none said a size or a count).
TEST_F(Option_dialogs, WhatCanBePrintedFollowsTheWindowPrinted) {
    EV.size_options[2] = 16;  // by percentage: the field opens where the target allows it
    EV.size_centimeter[0] = 0;
    Print_target_info none, table, graph, graphs, text, sketch;
    table.kind = PRINT_TARGET_OTHER;
    graph.kind = graphs.kind = PRINT_TARGET_GRAPHICS;
    graphs.graph_windows = 3;
    text.kind = PRINT_TARGET_TEXT;
    text.selection = true;
    sketch.kind = PRINT_TARGET_SKETCH;
    sketch.width = 8.5;
    sketch.height = 4.25;
    sketch.selection = true;
    sketch.selection_width = 2;
    sketch.selection_height = 1.5;
    sketch.views = 2;
    const struct {
        const char *name;
        const Print_target_info *info;
        bool page, selection, all, percent, footer;
        int checked;  // 973, 951 or 950; 0: as last chosen
        const char *page_text, *selection_text, *all_text;
    } cases[] = {
        {"main menu", &none, false, false, false, false, true, 0, nullptr, nullptr, nullptr},
        {"table", &table, false, false, false, false, true, 973, nullptr, nullptr, nullptr},
        {"one graph", &graph, false, false, false, true, true, 973, "This &graph", nullptr, nullptr},
        {"three graphs", &graphs, true, false, true, true, true, 973, "This &graph", nullptr, "&All 3 graph windows"},
        {"text with a selection", &text, true, true, false, false, true, 951, nullptr, nullptr, nullptr},
        {"diagram with a selection", &sketch, true, true, true, false, false, 951, "The &page (8.5 x 4.25 in)",
         "The &selection (2 x 1.5 in)", "&All 2 views"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        D = Driver{};
        D.button = IDCANCEL;
        if (c.info == &graphs) D.shot = "print-options-graphs";
        EXPECT_EQ(_print_options(nullptr, c.info == &none ? nullptr : c.info), 0);
        EXPECT_EQ(D.enabled[973], c.page);
        EXPECT_EQ(D.enabled[951], c.selection);
        EXPECT_EQ(D.enabled[950], c.all);
        EXPECT_EQ(D.enabled[964], c.percent);
        EXPECT_EQ(D.enabled[958], c.footer);
        if (c.checked) {
            EXPECT_TRUE(D.checked[c.checked]);
            for (int radio : {973, 951, 950}) {
                if (radio != c.checked) { EXPECT_FALSE(D.checked[radio]) << radio; }
            }
        }
        if (c.page_text) { EXPECT_EQ(D.texts[973], c.page_text); }
        if (c.selection_text) { EXPECT_EQ(D.texts[951], c.selection_text); }
        if (c.all_text) { EXPECT_EQ(D.texts[950], c.all_text); }
    }
    // Sizes in centimetres when the options say so.
    EV.size_centimeter[0] = 1;
    D = Driver{};
    D.button = IDCANCEL;
    EXPECT_EQ(_print_options(nullptr, &sketch), 0);
    EXPECT_EQ(D.texts[973], "The &page (21.59 x 10.8 cm)");
    EV.size_centimeter[0] = 0;
}

// The colour button of the font chooser opens the palette; a swatch picked
// there (or the popup closed) and then OK.
struct Colour_driver {
    int swatch = -1;      // -1 closes the popup without a choice
    int step = 0;
    long long at = 0;
    HWND font_dialog = nullptr;
    int pressed_when_open = -1;  // the swatch shown pressed when the popup opened
    Stillness placed;            // the dialog clicked next stands where it opened
} C;

void drive_colour() {
    static bool busy = false;
    HWND d = KestroTopDialog;
    if (busy || !d || !KestroIsWindow(d)) return;
    busy = true;
    long long now = wxGetLocalTimeMillis().GetValue();
    if (C.step == 0) {
        C.step = 1;
        C.at = now;
        C.font_dialog = d;
    } else if (C.step == 1 && C.placed.still_for(d, now, 300)) {
        C.step = 2;
        C.at = now;
        click(centre_of(wx_of(KestroGetDlgItem(d, 605))));
    } else if (C.step == 2 && d != C.font_dialog && C.placed.still_for(d, now, 300)) {
        C.step = 3;
        C.at = now;
        HWND grid = KestroGetDlgItem(d, 100);
        C.pressed_when_open = colour_pressed_for(
            (int32_t)KestroSendDlgItemMessage(C.font_dialog, 605, COLOURBUTTON_GET, 0, 0), 0);
        screenshot("colour-chooser", 0);
        if (C.swatch < 0) {
            KestroSendMessage(d, WM_COMMAND, IDCANCEL, 0);
        } else {
            Box b = colour_swatch(C.swatch);
            click(wx_of(grid)->ClientToScreen(wxPoint(b.x + b.width / 2, b.y + b.height / 2)));
        }
    } else if (C.step == 3 && d == C.font_dialog && C.placed.still_for(d, now, 300)) {
        C.step = 4;
        click(centre_of(wx_of(KestroGetDlgItem(d, IDOK))));
    } else if (now - C.at > 8000) {
        KestroEndDialog(d, 99);
    }
    busy = false;
}

TEST_F(Option_dialogs, TheColourButtonPicksAPaletteColourAndClosingThePopupKeepsTheColour) {
    demo.idle_step = drive_colour;
    const uint32_t *palette = colour_palette();
    Font_desc font{0, 12, 0, ""};
    snprintf(font.face, sizeof font.face, "%s", Font_list[0].face.c_str());
    font.colour = (int32_t)palette[13];
    const struct {
        int swatch, result;
        int32_t colour;
    } cases[] = {{42, 2, (int32_t)palette[42]}, {-1, 1, (int32_t)palette[42]}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.swatch);
        C = Colour_driver{};
        C.swatch = c.swatch;
        const int32_t before = font.colour;
        EXPECT_EQ(_get_font(&font, 0), c.result);
        EXPECT_EQ(C.step, 4);
        EXPECT_EQ(C.pressed_when_open, colour_pressed_for(before, 0));
        EXPECT_GT(C.pressed_when_open, 0);
        EXPECT_EQ(font.colour, c.colour);
    }
}

TEST(Colour_chooser, ThePopupOpensOnTheCurrentColourOrTheNoneSwatch) {
    const uint32_t *palette = colour_palette();
    const struct {
        int32_t current;
        int options, pressed;
    } cases[] = {
        {(int32_t)palette[5], 0, 6},
        {(int32_t)palette[0], COLOUR_OPTION_NONE, 0},  // swatch 0 is "none" then: the colour is not offered
        {-1, COLOUR_OPTION_NONE, 1},
        {-1, 0, 0},
        {0x123456, 0, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(colour_pressed_for(c.current, c.options), c.pressed) << c.current;
    // The custom colours follow the 48 basic ones.
    set_custom_colour(3, 0x010203);
    EXPECT_EQ(colour_palette()[51], 0x010203u);
    EXPECT_EQ(colour_pressed_for(0x010203, 0), 52);
}

int Print_radio = 0;  // the radio the print options get before OK

void drive_print() {
    HWND d = KestroTopDialog;
    if (D.step == 0 && d && KestroIsWindow(d) && wx_of(KestroGetDlgItem(d, 950))->IsEnabled())
        for (int id : {973, 951, 950}) KestroCheckDlgButton(d, id, id == Print_radio);
    drive();
}

// What a print prints is chosen for a window that offers the choice (a
// diagram, several graph windows) and kept; the main menu's print options,
// which have no window, keep the last choice.
TEST_F(Option_dialogs, ThePrintOptionsChooseWhatIsPrintedAndKeepTheAnswer) {
    const int saved = g_print_mode;
    int window = 0;  // stands for the window to print
    Print_target_info sketch, graphs;
    sketch.kind = PRINT_TARGET_SKETCH;
    sketch.selection = true;
    sketch.views = 3;
    graphs.kind = PRINT_TARGET_GRAPHICS;
    graphs.graph_windows = 2;
    const struct {
        void *target;
        const Print_target_info *info;
        int radio, mode;
    } cases[] = {{&window, &sketch, 950, PRINT_MODE_ALL_VIEWS}, {&window, &sketch, 951, PRINT_MODE_SELECTION},
                 {nullptr, nullptr, 950, PRINT_MODE_SELECTION},  {&window, &graphs, 950, PRINT_MODE_ALL_VIEWS},
                 {&window, &sketch, 973, PRINT_MODE_VIEW}};
    demo.idle_step = drive_print;
    for (const auto &c : cases) {
        D = Driver{};
        Print_radio = c.radio;
        EXPECT_EQ(_print_options(c.target, c.info), 1);
        EXPECT_EQ(g_print_mode, c.mode) << c.radio;
    }
    g_print_mode = saved;
}

}  // namespace
