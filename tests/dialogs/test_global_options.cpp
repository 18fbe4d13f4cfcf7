// The global options in the settings file: values read into their fields
// (partial, quoted, missing-value, low-byte and skipped positions), the
// written text of each kind, the read-only key, and a whole round trip
// through the file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>

#include "dialogs/base_settings.h"
#include "dialogs/global_options.h"
#include "runtime/globals.h"
#include "runtime/settings.h"
#include "shell/resource_file.h"
#include "shell/resource_format.h"
#include "shell/startup.h"
#include "tests/support/file_helpers.h"
#include "tests/support/settings_file.h"

namespace {

const Global_key &row_of(const char *key) {
    for (const Global_key *r = Global_keys;; r++) {
        if (!r->key) {
            r++;
            if (!r->key) break;
        }
        if (strcmp(r->key, key) == 0) return *r;
    }
    static Global_key none{};
    ADD_FAILURE() << "no row " << key;
    return none;
}

std::string written(const char *key) {
    char text[512];
    global_option_text(row_of(key), text, sizeof text);
    return text;
}

bool is_na(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return bits == NA_BITS;
}

class Global_options_test : public ::testing::Test {
protected:
    std::string dir, cmd;
    void SetUp() override {
        dir = make_temp_dir("kes_options");
        set_option_defaults();
    }
    void TearDown() override {
        _close_ini_file(0);
        std::filesystem::remove_all(dir);
    }
    void load(const std::string &lines) { cmd = load_settings_file(dir, lines); }
};

TEST_F(Global_options_test, ValuesGoIntoTheirFieldsAndMissingOnesLeaveThemAlone) {
    EV.graph_div[0] = 7;
    EV.graph_div[1] = 9;
    read_global_option(row_of("GraphDiv"), "5");
    EXPECT_EQ(EV.graph_div[0], 5);
    EXPECT_EQ(EV.graph_div[1], 9);
    read_global_option(row_of("GraphDiv"), "5,4,,");
    EXPECT_EQ(EV.graph_div[1], 4);
    read_global_option(row_of("GraphDiv"), "x, 3");
    EXPECT_EQ(EV.graph_div[0], 5);  // no number: unchanged
    EXPECT_EQ(EV.graph_div[1], 3);
    // Divisions below 1, which the scaling page refuses, are not taken either.
    const struct {
        const char *text;
        int first, second;
    } divisions[] = {{"0,0,,,", 5, 3}, {"-2,1", 5, 1}, {"1,0", 1, 1}, {"2,-7", 2, 1}};
    for (const auto &d : divisions) {
        read_global_option(row_of("GraphDiv"), d.text);
        EXPECT_EQ(EV.graph_div[0], d.first) << d.text;
        EXPECT_EQ(EV.graph_div[1], d.second) << d.text;
    }

    // A byte keeps the low byte; a skipped position is parsed and dropped.
    read_global_option(row_of("size_options"), "300,1,2,3");
    EXPECT_EQ(EV.size_options[0], 44);
    EXPECT_EQ(written("size_options"), "44,1,2,3,");
    EV.type_shape[0] = EV.type_shape[1] = 0;
    read_global_option(row_of("TypeShape"), "9,2,3");
    EXPECT_EQ(EV.type_shape[0], 2);
    EXPECT_EQ(EV.type_shape[1], 3);
    EXPECT_EQ(written("TypeShape"), ",2,3,,");

    // Missing values and floats.
    read_global_option(row_of("TimeSlop"), "NA, 0.5 ,NA");
    EXPECT_TRUE(is_na(EV.time_slop[0]));
    EXPECT_FLOAT_EQ(EV.time_slop[1], 0.5f);
    EXPECT_TRUE(is_na(EV.time_slop[2]));
    EXPECT_EQ(written("TimeSlop"), "NA,0.5,NA,,");

    // A quoted value keeps its commas; a face is cut to 31 bytes.
    read_global_option(row_of("print_text_hndl"), "\"Page, with a comma\" ignored,next");
    ASSERT_NE(EV.print_text, nullptr);
    EXPECT_STREQ(EV.print_text, "Page, with a comma");
    read_global_option(row_of("DefaultVariableFace"), std::string(40, 'F').c_str());
    EXPECT_EQ(strlen(EV.default_variable_face), 31u);
    EXPECT_EQ(written("DefaultVariableFace"), std::string(31, 'F') + ",,,");
}

TEST_F(Global_options_test, FontsAreReadOnlyWhenTheyParse) {
    _setup_globals();
    Font_desc before = Option_fonts[13];
    EXPECT_EQ(before.point_size, 48);
    read_global_option(row_of("GraphFonts"), "|12|");  // no face: left alone
    EXPECT_EQ(Option_fonts[13].point_size, 48);
    read_global_option(row_of("GraphFonts"), "Serif|20|BI|0-0-255");
    EXPECT_STREQ(Option_fonts[13].face, "Serif");
    EXPECT_EQ(Option_fonts[13].point_size, 20);
    EXPECT_EQ(Option_fonts[13].style, 3);
    // The written text reads back into the same font.
    Font_desc saved = Option_fonts[13];
    std::string text = written("GraphFonts");
    Option_fonts[13] = before;
    read_global_option(row_of("GraphFonts"), text.c_str());
    EXPECT_EQ(memcmp(&Option_fonts[13], &saved, sizeof saved), 0) << text;
}

TEST_F(Global_options_test, DefaultsSetSizesFacesAndColours) {
    load("CustomColor 3=10-20-30\nCustomColor15=bad\n");
    snprintf(EV.default_variable_face, sizeof EV.default_variable_face, "%s", "Sans");
    _setup_globals();
    EXPECT_EQ(Custom_colours[3], 10 | 20 << 8 | 30 << 16);
    EXPECT_EQ(Custom_colours[15], 0xC0C0C0);
    EXPECT_EQ(Custom_colours[0], 0xC0C0C0);
    const struct {
        int slot, size;
        const char *face;
    } cases[] = {{0, 18, "Sans"}, {2, 10, "Courier"}, {5, 9, "Helvetica"}, {13, 48, "Sans"},
                 {15, 7, "Times New Roman"}, {16, 12, "Courier"}};
    for (const auto &c : cases) {
        EXPECT_EQ(Option_fonts[c.slot].point_size, c.size) << c.slot;
        EXPECT_STREQ(Option_fonts[c.slot].face, c.face) << c.slot;
    }
    EXPECT_EQ(EV.arrowhead_size[0], 14);
    EXPECT_EQ(EV.polarity_offset[0], 14);
}

TEST_F(Global_options_test, TheFileRoundTripsAndTheReadOnlyKeyIsNeverWritten) {
    load("PlexonAddIn=addin.kts\nMacroWarningNewOver=1,7,0,1\nhistory_comment=0,0,3,2\n");
    _read_global_opts();
    ASSERT_NE(EV.plexon_addin, nullptr);
    EXPECT_STREQ(EV.plexon_addin, "addin.kts");
    EXPECT_EQ(EV.quiet_level, 1);  // a quiet level of 7 becomes 1
    EXPECT_EQ(EV.control_page_index, 3);
    EXPECT_EQ(EV.subscript_choice, 2);

    EV.graph_div[0] = 3;
    EV.graph_div[1] = 12;
    EV.raw_scaling_flag[0] = 1;
    EV.fs_settings[1] = 2;
    EV.fs_settings2 = 2.5f;
    EV.control_page_index = 2;
    EV.plt_clr[11] = 0x123456;
    free(EV.plexon_addin);
    EV.plexon_addin = strdup("changed.kts");
    ASSERT_EQ(write_global_opts(1), 1);
    std::string file = slurp(dir + "/s.ini");
    EXPECT_NE(file.find("PlexonAddIn=addin.kts"), std::string::npos) << file;
    EXPECT_EQ(file.find("changed.kts"), std::string::npos) << file;
    EXPECT_NE(file.find("GraphDiv=3,12,,,"), std::string::npos) << file;

    set_option_defaults();
    EV.graph_div[0] = EV.graph_div[1] = 0;
    EV.raw_scaling_flag[0] = EV.fs_settings[1] = EV.control_page_index = 0;
    EV.fs_settings2 = 0;
    EV.plt_clr[11] = 0;
    const char *p = cmd.c_str();
    ASSERT_EQ(_read_ini_file(nullptr, &p, 0), 1);
    _read_global_opts();
    EXPECT_EQ(EV.graph_div[0], 3);
    EXPECT_EQ(EV.graph_div[1], 12);
    EXPECT_EQ(EV.raw_scaling_flag[0], 1);
    EXPECT_EQ(EV.fs_settings[1], 2);
    EXPECT_FLOAT_EQ(EV.fs_settings2, 2.5f);
    EXPECT_EQ(EV.control_page_index, 2);
    EXPECT_EQ(EV.plt_clr[11], 0x123456);
}

// Before a model is read the options go back to the defaults with the
// settings file over them: a choice the file holds comes from the file, one
// it does not hold from the defaults, but for the open panels' pages; the
// file is read, not written, and the workbench's tool set is read again.
TEST_F(Global_options_test, ReloadingTheBaseSettingsGivesTheDefaultsWithTheFileOverThem) {
    load("GraphDiv=3,12\nprinter_name=Office\nTimeSlop=0.25\nMacroWarningNewOver=2,,,\n");
    _close_ini_file(0);
    const std::string before = slurp(dir + "/s.ini");
    EV.graph_div[0] = 7;
    EV.time_slop[0] = 9.0f;
    free(EV.printer_name);
    EV.printer_name = strdup("Other");
    free(EV.print_text);
    EV.print_text = strdup("Page %d");
    EV.print_opts[0] = 0;
    EV.xls_options[2] = 1;
    EV.plt_clr[0] = 0x123456;
    EV.control_page_index = 3;
    EV.macro_warning_new_over[3] = 0;
    memset(EV.graph_mark, 0, sizeof EV.graph_mark);
    _clear_workbench(workbench_toolset());
    // The default tool set is the language file's.
    ASSERT_EQ(res_load_default_file(std::string(KES_BUILD_DIR) + "/" + res_default_file_name()), 1);

    EXPECT_GT(reload_base_settings(), 0);
    EXPECT_EQ(EV.graph_div[0], 3);
    EXPECT_EQ(EV.graph_div[1], 12);
    EXPECT_FLOAT_EQ(EV.time_slop[0], 0.25f);
    ASSERT_NE(EV.printer_name, nullptr);
    EXPECT_STREQ(EV.printer_name, "Office");
    EXPECT_EQ(EV.print_text, nullptr);
    EXPECT_EQ(EV.macro_warning_new_over[0], 2);
    const struct {
        const char *what;
        long got, expected;
    } defaults[] = {
        {"frame on prints", EV.print_opts[0], 1},          {"decimal comma", EV.xls_options[2], 0},
        {"first run colour", EV.plt_clr[0], 0xFF0000},     {"control page kept", EV.control_page_index, 3},
        {"ask before replacing runs", EV.macro_warning_new_over[3], 1},
        {"tenth marker", EV.graph_mark[9], ':'},           {"time slop", (long)EV.time_slop[1], 0},
    };
    for (const auto &d : defaults) EXPECT_EQ(d.got, d.expected) << d.what;
    EXPECT_EQ(SS.ini_file, nullptr);
    EXPECT_EQ(slurp(dir + "/s.ini"), before);
    EXPECT_FALSE(workbench_toolset()->entries.empty());
}

// Settings a caller has loaded already are used and stay loaded.
TEST_F(Global_options_test, ReloadingUsesSettingsLoadedAlready) {
    load("GraphDiv=2,6\n");
    EV.graph_div[0] = 9;
    reload_base_settings();
    EXPECT_EQ(EV.graph_div[0], 2);
    EXPECT_NE(SS.ini_file, nullptr);
}

// Without them in the file, the graph divisions are 4 and 4 and the second
// scaling value 2.
TEST_F(Global_options_test, DivisionsAndTheSecondScalingValueHaveTheirDefaults) {
    load("printer_name=Office\n");
    EV.graph_div[0] = EV.graph_div[1] = 9;
    EV.fs_settings2 = 9.0f;
    reload_base_settings();
    EXPECT_EQ(EV.graph_div[0], 4);
    EXPECT_EQ(EV.graph_div[1], 4);
    EXPECT_FLOAT_EQ(EV.fs_settings2, 2.0f);
}

TEST_F(Global_options_test, ALongTextIsCutToTheSettingsLine) {
    std::string long_text(2000, 'x');
    read_global_option(row_of("printer_name"), long_text.c_str());
    char text[512];
    global_option_text(row_of("printer_name"), text, sizeof text);
    EXPECT_EQ(strlen(text), 511u);
}

}  // namespace
