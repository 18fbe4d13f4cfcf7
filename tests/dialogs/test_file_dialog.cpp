// The file-name dialog driven by a stand-in for the window layer that
// answers from a script, as a user clicking through it would.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "dialogs/common/dialog_hooks.h"
#include "dialogs/common/file_dialog.h"
#include "runtime/filenames.h"
#include "dialogs/window_dialogs.h"
#include "runtime/globals.h"
#include "runtime/work_inputs.h"
#include "tests/support/message_capture.h"

namespace {

struct Step {
    std::vector<std::string> paths;  // empty: cancel
    int filter;
    std::string go_to;               // the user navigates here first
};
std::vector<Step> script;
std::vector<File_dialog_request> requests;
std::vector<std::string> questions;
int replace_answer;

bool scripted(const File_dialog_request &r, File_dialog_answer *a) {
    requests.push_back(r);
    if (script.empty()) return false;
    Step s = script.front();
    script.erase(script.begin());
    if (!s.go_to.empty() && chdir(s.go_to.c_str()) != 0) return false;
    if (s.paths.empty()) return false;
    a->paths = s.paths;
    a->filter = s.filter;
    return true;
}

int asked(const char *text, const char *, unsigned) {
    questions.push_back(text);
    return replace_answer;
}

class FileDialog : public ::testing::Test {
protected:
    Message_capture texts{{{86, "Runs|*.kdf"}, {90, "Changes|*.cin"}, {92, "Tab data|*.tab;*.txt"}, {115, "Version 3|*.3km"},
                           {1315, "Replace %s?"}}};
    std::string dir, saved_cwd;
    Dialog_hooks old;
    void SetUp() override {
        char tmpl[] = "/tmp/kes_fdXXXXXX";
        dir = mkdtemp(tmpl);
        char cwd[4096];
        saved_cwd = getcwd(cwd, sizeof cwd);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        EV.work_dir[0] = 0;
        script.clear();
        requests.clear();
        questions.clear();
        replace_answer = 6;
        Dialog_hooks h{};
        h.choose_file = scripted;
        h.message_box = asked;
        old = set_dialog_hooks(h);
    }
    void TearDown() override {
        set_dialog_hooks(old);
        EV.work_dir[0] = 0;
        if (chdir(saved_cwd.c_str()) != 0) ADD_FAILURE();
        system(("rm -rf " + dir).c_str());
    }
    void touch(const std::string &name) { std::ofstream(dir + "/" + name) << "x"; }
};

TEST_F(FileDialog, DecliningToReplaceOpensTheDialogAgainWithTheSameSettings) {
    touch("results.tab");
    replace_answer = 7;  // No
    script = {{{dir + "/results"}, 1, ""}, {{dir + "/other"}, 1, ""}};
    char *name = get_file_name("Save data", "results.old", FILE_SAVE_ASK, 1 << 5, 0, 1 << 5, 0, nullptr, "dat");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "other.tab");
    EXPECT_EQ(questions, (std::vector<std::string>{"Replace " + dir + "/results.tab?"}));
    ASSERT_EQ(requests.size(), 2u);
    for (auto &r : requests) {
        EXPECT_EQ(r.title, "Save data");
        EXPECT_EQ(r.name, "results.old");  // offered as it would be written
        ASSERT_EQ(r.filters.size(), 1u);
        EXPECT_EQ(r.filters[0].patterns, "*.tab;*.txt");
        EXPECT_EQ(r.initial_filter, 1);
        EXPECT_EQ(r.mode, FILE_SAVE_ASK);
    }
}

TEST_F(FileDialog, APrintoutIsOfferedInTheDocumentsFolderAndNamedInFull) {
    const char *old_home = getenv("HOME");
    std::string saved_home = old_home ? old_home : "";
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    ASSERT_EQ(mkdir((dir + "/Documents").c_str(), 0700), 0);
    touch("Documents/Population.pdf");
    // Taken as offered: the existing file is asked about, the path is full.
    script = {{{dir + "/Documents/Population"}, 1, ""}};
    EXPECT_EQ(ask_print_file("Population"), dir + "/Documents/Population.pdf");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].folder, dir + "/Documents/");
    EXPECT_EQ(requests[0].name, "Population.pdf");
    EXPECT_EQ(requests[0].mode, FILE_SAVE_ASK);
    EXPECT_EQ(questions.size(), 1u);
    // Cancelled: nowhere.
    script = {{{}, 0, ""}};
    EXPECT_EQ(ask_print_file("Population"), "");
    setenv("HOME", saved_home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");

    const struct {
        const char *name, *stem;
    } stems[] = {{"Population", "Population"}, {"a/b", "ab"}, {"../x", "x"}, {"", "Kestro"},
                 {nullptr, "Kestro"}, {" \t ", "Kestro"}, {"m.kmf - View 1", "m.kmf - View 1"},
                 {"kesread.kmf: Population", "kesread.kmf - Population"}, {"a:b", "a-b"}};
    for (const auto &c : stems) EXPECT_EQ(print_file_stem(c.name), c.stem) << (c.name ? c.name : "null");
}

TEST_F(FileDialog, EndingsFromTheFilterOrTheDefault) {
    const struct {
        std::string typed;
        int filter;
        const char *result;
    } cases[] = {{"a", 1, "a.tab"}, {"b.old", 1, "b.old"}, {"c", 0, "c.kdf"}, {"my.long_name", 1, "my.long_name.tab"}};
    for (auto &c : cases) {
        script = {{{dir + "/" + c.typed}, c.filter, ""}};
        char *name = get_file_name("Save", "", FILE_SAVE, 1 << 5, 0, 0, 0, nullptr, "kdf");
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, c.result);
    }
    // Opening as chosen adds nothing.
    script = {{{dir + "/plain"}, 1, ""}};
    EXPECT_STREQ(get_file_name("Open", "", FILE_OPEN_AS_CHOSEN, 1 << 5, 0, 0, 0, nullptr, "kdf"), "plain");
}

TEST_F(FileDialog, AForcedTypeIsPutOnBeforeTheReplaceQuestion) {
    touch("old.3km");
    script = {{{dir + "/old"}, 1, ""}};
    char *name = get_file_name("Save as version 3", "", FILE_SAVE_TYPED, 1u << 27, 0, 1u << 27, 0, nullptr, "kmf");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "old.160");
    // Nothing of that name exists: no question about old.3km.
    EXPECT_TRUE(questions.empty());
}

TEST_F(FileDialog, TheNameAskedAboutIsTheNameWritten) {
    // A run is written as name.kdf whatever was typed: the file asked about
    // is that one, and the model the work reads is never asked about.
    touch("setrun.kdf");
    touch("kesread.kmf");
    set_work_inputs(WORK_MODEL, {dir + "/kesread.kmf"});
    const struct {
        const char *typed, *written, *asked;
    } cases[] = {{"setrun.xyz", "setrun.kdf", "setrun.kdf"},
                 {"kesread.kmf", "kesread.kdf", nullptr},
                 {"setrun", "setrun.kdf", "setrun.kdf"},
                 {"my.long_name", "my.long_name.kdf", nullptr}};
    for (const auto &c : cases) {
        questions.clear();
        script = {{{dir + "/" + c.typed}, 1, ""}};
        char *name = get_file_name("Save run", "kesread.kdf", FILE_SAVE_ASK, 1, 0, 1, 0, nullptr, "kdf");
        ASSERT_NE(name, nullptr) << c.typed;
        EXPECT_STREQ(name, c.written) << c.typed;
        std::vector<std::string> expected;
        if (c.asked) expected.push_back("Replace " + dir + "/" + c.asked + "?");
        EXPECT_EQ(questions, expected) << c.typed;
    }
    // A filter that forces nothing: the model itself is refused, not offered
    // for replacing, and nothing is chosen.
    questions.clear();
    script = {{{dir + "/kesread.kmf"}, 1, ""}};
    EXPECT_EQ(get_file_name("Save text", "", FILE_SAVE_ASK, 0, 0, 0, 0, "*.kmf", "kmf"), nullptr);
    EXPECT_TRUE(questions.empty());
    ASSERT_FALSE(texts.messages().empty());
    EXPECT_EQ(texts.messages().back().level, 8);
    set_work_inputs(WORK_MODEL, {});
}

TEST_F(FileDialog, TheFirstFileChosenFixesTheWorkingFolder) {
    ASSERT_EQ(mkdir((dir + "/models").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/elsewhere").c_str(), 0700), 0);
    // The program moves there: the name it gives, relative to the current
    // folder, is the same relative to the working folder, which the file
    // layer takes relative names from (it was "models/a.kmf", read there as
    // models/models/a.kmf).
    script = {{{dir + "/models/a.kmf"}, 0, ""}};
    EXPECT_STREQ(get_file_name("Open", "", FILE_OPEN, 1 << 1, 0, 0, 0, nullptr, "kmf"), "a.kmf");
    EXPECT_EQ(std::string(EV.work_dir), dir + "/models/");
    char cwd[4096];
    EXPECT_EQ(std::string(getcwd(cwd, sizeof cwd)) + "/", dir + "/models/");
    EXPECT_EQ(_full_path(nullptr, "a.kmf"), dir + "/models/a.kmf");
    // A later dialog where the user goes elsewhere leaves the current folder there.
    script = {{{dir + "/elsewhere/b.kmf"}, 0, dir + "/elsewhere"}};
    char *name = get_file_name("Open", "", FILE_OPEN, 1 << 1, 0, 0, 0, nullptr, "kmf");
    EXPECT_STREQ(name, (dir + "/elsewhere/b.kmf").c_str());
    EXPECT_EQ(std::string(getcwd(cwd, sizeof cwd)) + "/", dir + "/models/");
    EXPECT_EQ(requests.back().folder, dir + "/models/");
    // Cancelling also comes back to it.
    script = {{{}, 0, dir}};
    EXPECT_EQ(get_file_name("Open", "", FILE_OPEN, 1, 0, 0, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(std::string(getcwd(cwd, sizeof cwd)) + "/", dir + "/models/");
}

TEST_F(FileDialog, SeveralFiles) {
    script = {{{dir + "/data/a.dat", dir + "/data/b.dat", dir + "/data/c.dat"}, 0, ""}};
    char *list = get_file_name_list("Data", 0, 0, 1 << 4, 0, 0, 0, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list, "data/a.dat,data/b.dat,data/c.dat");
    EXPECT_EQ(requests.back().mode, FILE_OPEN_SEVERAL);
    script = {{{dir + "/one.dat"}, 0, ""}};
    EXPECT_STREQ(get_file_name_list("Data", 0, 0, 1 << 4, 0, 0, 0, nullptr, nullptr), "one.dat");
    char **paths;
    script = {};
    EXPECT_EQ(get_multi_file_name("Data", 1, 0, 0, 0, nullptr, nullptr, &paths), 0);
}

TEST_F(FileDialog, WithoutWindowsNothingIsChosen) {
    set_dialog_hooks(Dialog_hooks{});
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_file_name("Open a model", "", FILE_OPEN, 2, 0, 0, 0, nullptr, "kmf"), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Open a model"), std::string::npos);
}

// Text and password entry.
// The system dialog's filter list: each text NUL-ended, one more NUL at the
// end; a filter without patterns shows every file rather than ending the
// list early.
TEST(SystemFilterList, PairsEndedByNuls) {
    using namespace std::string_literals;
    const struct {
        std::vector<File_filter> filters;
        std::string expected;
    } cases[] = {
        {{}, "\0"s},
        {{{"Tab data", "*.tab;*.txt", 32, 0}}, "Tab data\0*.tab;*.txt\0\0"s},
        {{{"Models", "*.kmf", 2, 0}, {"Other", "", 0, 0}, {"All", "*", 1, 0}},
         "Models\0*.kmf\0Other\0*\0All\0*\0\0"s},
    };
    for (const auto &c : cases) EXPECT_EQ(file_filter_list(c.filters), c.expected);
}

TEST(EntryDialogs, TextsAndPasswords) {
    Dialog_hooks h{};
    h.enter_text = [](const char *, const char *, bool password, std::string *text) {
        if (password) return false;
        *text += "!";
        return true;
    };
    Dialog_hooks old = set_dialog_hooks(h);
    EXPECT_STREQ(_get_user_text(nullptr, "Name", "ab", "cd"), "abcd!");
    EXPECT_EQ(_get_user_password("Password", ""), nullptr);
    set_dialog_hooks(Dialog_hooks{});
    testing::internal::CaptureStderr();
    EXPECT_STREQ(_get_user_text(nullptr, "Name", "kept", nullptr), "kept");
    EXPECT_EQ(_get_user_password("Password", "x"), nullptr);
    testing::internal::GetCapturedStderr();
    set_dialog_hooks(old);
}

}  // namespace
