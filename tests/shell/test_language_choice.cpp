// Choosing the language: the language files of the program's folder, the
// choice stored in the settings, and the setting read at start-up.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "devtools/krf/krf_image.h"
#include "dialogs/common/dialog_hooks.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/settings.h"
#include "runtime/threads.h"
#include "shell/resource_file.h"
#include "shell/resource_format.h"
#include "tests/support/message_capture.h"
#include "tests/support/program_folder.h"

namespace {

// Reads the built default language file whole, as raw bytes. A file that cannot be opened gives an
// empty vector here, with no error.
std::vector<uint8_t> english_file() {
    std::ifstream in(std::string(KES_BUILD_DIR) + "/" + res_default_file_name(), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The names in the last list shown. It sits outside the fixture because the hook is a plain
// function with no access to the test object; SetUp clears it, so empty means no list was shown.
std::vector<std::string> offered;
// Answers the list in the user's place: it returns the index of "Deutsch", or -1 if that is not
// offered. For {"Deutsch", "English"} it returns 0.
int pick_german(const char *, const char *const *names, int count, int) {
    offered.assign(names, names + count);
    for (int i = 0; i < count; i++)
        if (offered[(size_t)i] == "Deutsch") return i;
    return -1;
}

class LanguageChoice : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setup_mutex(); }
    Program_folder folder;
    // Initialised from folder, so it must stay declared after it.
    std::string program = folder.program;
    Dialog_hooks old_hooks;

    void SetUp() override {
        // The settings start as a bare section, so no LangFile choice exists until a test makes
        // one.
        std::ofstream(folder.home + "/.kesread") << "[kestro]\n";
        offered.clear();
        Dialog_hooks h{};
        h.choose_from_list = pick_german;
        old_hooks = set_dialog_hooks(h);
    }
    void TearDown() override {
        set_dialog_hooks(old_hooks);
        vr_get_resource_file(1, nullptr);
    }
    // Builds de.krf from the English file, changing only the language name and text 2360, so that
    // reading this one text tells which file is loaded.
    void add_german() {
        Krf_image image;
        std::string why;
        ASSERT_TRUE(krf_read(english_file(), &image, &why));
        image.language = "Deutsch";
        // The escape \xA4 ends at the h only because h is no hex digit; a letter from a to f there
        // would be taken into it.
        image.texts[2360] = "Sprache w\xC3\xA4hlen";
        std::vector<std::string> errors;
        std::vector<uint8_t> bytes = krf_write(image, &errors);
        std::ofstream(program + "de.krf", std::ios::binary).write((const char *)bytes.data(), (std::streamsize)bytes.size());
    }
    void add_english() {
        std::vector<uint8_t> bytes = english_file();
        std::ofstream(program + res_default_file_name(), std::ios::binary)
            .write((const char *)bytes.data(), (std::streamsize)bytes.size());
    }
    // Takes the expected text from the built file, so a rewording there does not break the tests.
    std::string english_2360() {
        Krf_image image;
        std::string why;
        krf_read(english_file(), &image, &why);
        return image.texts[2360];
    }
};

TEST_F(LanguageChoice, WithOneLanguageFileThereIsNothingToChoose) {
    Message_capture capture;
    add_english();
    EXPECT_EQ(vr_select_language_file(1), 1);
    EXPECT_EQ(vr_select_language_file(0), 0);
    // Both calls together give just one message, 2362 at level 8.
    EXPECT_EQ(capture.numbers(), (std::vector<std::pair<int, int>>{{8, 2362}}));
    EXPECT_TRUE(offered.empty());
}

TEST_F(LanguageChoice, TheChosenLanguageIsLoadedAndKeptInTheSettings) {
    add_english();
    add_german();
    ASSERT_EQ(vr_get_resource_file(0, nullptr), 1);
    EXPECT_EQ(vr_select_language_file(1), 2);
    EXPECT_EQ(vr_select_language_file(0), 1);
    EXPECT_EQ(offered, (std::vector<std::string>{"Deutsch", "English"}));
    EXPECT_STREQ(fsid2str(2360), "Sprache w\xC3\xA4hlen");
    // The settings are written and let go: the next reader loads them afresh.
    EXPECT_EQ(SS.ini_file, nullptr);
    Message_capture capture;
    ASSERT_EQ(_read_ini_file(nullptr, nullptr, 1), 1);
    // The value is left in GV.line_buf, so compare it before anything else uses that buffer.
    ASSERT_NE(_get_profile_string("LangFile", ""), 0);
    EXPECT_STREQ(GV.line_buf, "de.krf");
    EXPECT_TRUE(capture.numbers().empty());
}

TEST_F(LanguageChoice, TheSettingIsReadAtStartUp) {
    add_english();
    add_german();
    ASSERT_EQ(_read_ini_file(nullptr, nullptr, 1), 1);
    // Only a plain name of an existing, non-default file loads; the other settings return 0 and
    // leave text 2360 English.
    const struct {
        const char *setting;
        int loaded;
        bool german;
    } cases[] = {
        {"", 0, false},
        {"EN05100201.KRF", 0, false},  // the default file, in other letters
        {"../program/de.krf", 0, false},
        {"missing.krf", 0, false},
        {"de.krf", 1, true},
    };
    for (auto &c : cases) {
        // Back to the default language first, or German from an earlier case could hide a failed
        // load.
        vr_get_resource_file(1, nullptr);
        ASSERT_EQ(vr_get_resource_file(0, nullptr), 1);
        _write_profile_string("LangFile", *c.setting ? c.setting : nullptr);
        EXPECT_EQ(vr_get_resource_file(-1, nullptr), c.loaded) << c.setting;
        EXPECT_EQ(std::string(fsid2str(2360)), c.german ? "Sprache w\xC3\xA4hlen" : english_2360()) << c.setting;
    }
}

}  // namespace
