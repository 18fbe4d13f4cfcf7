// The settings file: found in the home directory or copied there from the
// program's folder on first use, read into key=value pairs, looked up and
// changed without regard to case, and written back through a temporary
// file and a rename that never harms the old file when writing fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/blocks.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/settings.h"
#include "runtime/text_stream.h"
#include "runtime/threads.h"
#include "runtime/vfile.h"
#include "tests/support/file_helpers.h"
#include "tests/support/message_capture.h"
#include "tests/support/program_folder.h"

namespace {

namespace fs = std::filesystem;

std::string line() { return GV.line_buf; }

class Settings : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setup_mutex(); }
    void SetUp() override { cap.reset_counts(); }

    Program_folder folder;
    std::string root = folder.root, home = folder.home, program = folder.program, ini = home + "/.kesread";
    Message_capture cap;
};

TEST_F(Settings, CopiedFromTheProgramFolderOnFirstUse) {
    spit(program + "kestro.ini", "[kestro]\nModel=default.kmf\n");
    char path[512];
    EXPECT_EQ(std::string(get_ini_filename(path)), ini);
    EXPECT_EQ(slurp(ini), "[kestro]\nModel=default.kmf\n");

    ASSERT_EQ(_read_ini_file(nullptr, nullptr, 0), 1);
    EXPECT_EQ(_get_profile_string("model", ""), 1);
    EXPECT_EQ(line(), "default.kmf");
    _close_ini_file(0);

    // Once there, the user's file is used and the default left alone.
    spit(ini, "[kestro]\nModel=mine.kmf\n");
    spit(program + "kestro.ini", "[kestro]\nModel=changed.kmf\n");
    ASSERT_EQ(_read_ini_file(nullptr, nullptr, 0), 1);
    EXPECT_EQ(_get_profile_string("Model", ""), 1);
    EXPECT_EQ(line(), "mine.kmf");
}

TEST_F(Settings, ReadLookUpChangeAndWriteBack) {
    spit(ini,
         "[kestro]\n"
         "Model=first.kmf\n"
         "model=second.kmf\n"
         "a=b=c\n"
         "=x\n"
         "; comment line\n"
         "! bang=line\n"
         "no equals here\n"
         "\n"
         "[other]\n"
         "Empty=\n");
    chmod(ini.c_str(), 0600);
    struct stat before, after;
    ASSERT_EQ(stat(ini.c_str(), &before), 0);
    ASSERT_EQ(_read_ini_file(nullptr, nullptr, 0), 1);

    struct Lookup {
        const char *key;
        const char *def;
        int result;
        const char *text;
    } lookups[] = {
        {"MODEL", "", 1, "first.kmf"},  // without case; the first pair counts
        {"a", "", 1, "b=c"},
        {"missing", "dflt", 1, "dflt"},
        {"missing", "", 0, ""},
        {"Empty", "instead", 1, "instead"},  // an empty value gives the default
        {"", "", 0, ""},
    };
    for (const Lookup &l : lookups) {
        EXPECT_EQ(_get_profile_string(l.key, l.def), l.result) << l.key;
        EXPECT_EQ(line(), l.text) << l.key;
    }

    EXPECT_EQ(_write_profile_string("MODEL", "new.kmf"), 1);
    EXPECT_EQ(_write_profile_string("A", nullptr), 0);  // deleted
    EXPECT_EQ(_write_profile_string("gone", nullptr), 0);
    EXPECT_EQ(_write_profile_string("NewKey", "v"), 1);
    EXPECT_EQ(_write_profile_string("Blank", ""), 0);
    EXPECT_EQ(_get_profile_string("a", "none"), 1);
    EXPECT_EQ(line(), "none");

    ASSERT_EQ(_close_ini_file(2), 1);
    EXPECT_EQ(slurp(ini),
              "[kestro]\n"
              "Model=new.kmf\n"
              "model=second.kmf\n"
              "x\n"
              "; comment line\n"
              "! bang=line\n"
              "no equals here\n"
              "Empty=\n"
              "NewKey=v\n"
              "Blank=\n");
    // Replaced through a new file renamed over the old one, with its mode.
    ASSERT_EQ(stat(ini.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(home), fs::directory_iterator()), 1);

    // Mode 2 kept the set; mode 1 writes and drops it.
    EXPECT_EQ(_get_profile_string("newkey", ""), 1);
    EXPECT_EQ(_write_profile_string("Model", nullptr), 0);
    ASSERT_EQ(_close_ini_file(1), 1);
    EXPECT_EQ(slurp(ini).find("new.kmf"), std::string::npos);
    EXPECT_EQ(_get_profile_string("newkey", "x"), 0);
}

TEST_F(Settings, SectionAloneRoundTrips) {
    spit(ini, "[kestro]\n");
    ASSERT_EQ(_read_ini_file(nullptr, nullptr, 0), 1);
    EXPECT_EQ(SS.ini_count, 0);
    ASSERT_EQ(_close_ini_file(1), 1);
    EXPECT_EQ(slurp(ini), "[kestro]\n");
}

// A write that fails part way leaves the old file whole and no temporary
// file behind.
TEST_F(Settings, FailedWriteLeavesTheOldFileIntact) {
    const std::string old = "[kestro]\nModel=precious.kmf\nColours=1,2,3\n";
    spit(ini, old);
    ASSERT_EQ(_read_ini_file(nullptr, nullptr, 0), 1);
    _write_profile_string("Model", "a much longer value than the file size limit allows");

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 16;
    sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int result = _close_ini_file(2);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{8, 1942}}));
    EXPECT_EQ(slurp(ini), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(home), fs::directory_iterator()), 1);
    EXPECT_EQ(_get_profile_string("model", ""), 1);  // mode 2 keeps the set
    EXPECT_EQ(line(), "a much longer value than the file size limit allows");

    // A folder that does not exist: the same message, nothing written.
    cap.clear();
    SS.ini_path = (char *)_handle_alloc(64);
    strcpy(SS.ini_path, "/nonexistent/folder/x.ini");
    EXPECT_EQ(_close_ini_file(1), 0);
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{8, 1942}}));
}

TEST_F(Settings, LongValuesStayWholeAndAreCutToTheLineBuffer) {
    std::string value;
    for (int i = 0; i < 1500; i++) value += "\xC3\xA9";  // é: 3000 bytes
    spit(ini, "[kestro]\nLong=" + value + "\nAfter=1\n");
    ASSERT_EQ(_read_ini_file(nullptr, nullptr, 0), 1);
    EXPECT_EQ(SS.ini_count, 2);
    EXPECT_EQ(_get_profile_string("long", ""), 1);
    EXPECT_EQ(strlen(GV.line_buf), 510u);  // 511 bytes would split a character
    EXPECT_EQ(line(), value.substr(0, 510));
    EXPECT_EQ(_get_profile_string("after", ""), 1);
    EXPECT_EQ(line(), "1");

    // A line end inside a value cannot start a line of its own.
    EXPECT_EQ(_write_profile_string("Injected", "x\nModel=evil.kmf"), 1);
    ASSERT_EQ(_close_ini_file(1), 1);
    EXPECT_EQ(slurp(ini), "[kestro]\nLong=" + value + "\nAfter=1\nInjected=x Model=evil.kmf\n");
}

TEST_F(Settings, PathAtTheStartOfTheCommandLine) {
    fs::create_directories(root + "/my dir");
    std::string quoted = root + "/my dir/alt.ini";
    spit(quoted, "[kestro]\nWhich=quoted\n");
    std::string cmd = "  \"" + quoted + "\"  model.kmf -x";
    const char *rest = cmd.c_str();
    ASSERT_EQ(_read_ini_file(nullptr, &rest, 0), 1);
    EXPECT_STREQ(rest, "model.kmf -x");
    EXPECT_STREQ(SS.ini_path, quoted.c_str());
    EXPECT_EQ(_get_profile_string("which", ""), 1);
    EXPECT_EQ(line(), "quoted");
    char path[512];
    EXPECT_EQ(std::string(get_ini_filename(path)), quoted);
    _close_ini_file(0);

    // A relative path is made full against the current directory.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(root.c_str()), 0);
    spit(root + "/rel.INI", "[kestro]\nWhich=relative\n");
    const char *rel = "rel.INI\tnext";
    int r = _read_ini_file(nullptr, &rel, 0);
    EXPECT_EQ(chdir(cwd), 0);
    ASSERT_EQ(r, 1);
    EXPECT_STREQ(rel, "next");
    EXPECT_EQ(std::string(SS.ini_path), root + "/rel.INI");
    _close_ini_file(0);

    // No settings path: the command line is left as it is.
    const char *plain = "model.kmf";
    EXPECT_EQ(_read_ini_file(nullptr, &plain, -1), 1);
    EXPECT_STREQ(plain, "model.kmf");
    _close_ini_file(0);
    // Only the first word names settings: a quoted model name that holds
    // ".ini " is the model's.
    const char *model = "\"/a/old.ini files/model.kmf\"";
    EXPECT_EQ(_read_ini_file(nullptr, &model, -1), 1);
    EXPECT_STREQ(model, "\"/a/old.ini files/model.kmf\"");
}

TEST_F(Settings, MisuseAndMissingFilesAreReported) {
    // No file at home and no default to copy.
    EXPECT_EQ(_read_ini_file(nullptr, nullptr, 1), -1);
    EXPECT_TRUE(cap.numbers().empty());
    EXPECT_EQ(_read_ini_file(nullptr, nullptr, 0), -1);
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{8, 1941}}));
    EXPECT_EQ(SS.ini_file, nullptr);

    cap.clear();
    EXPECT_EQ(_get_profile_string("Model", "x"), 0);
    EXPECT_EQ(_write_profile_string("Model", "x"), 0);
    spit(ini, "[kestro]\n");
    ASSERT_EQ(_read_ini_file(nullptr, nullptr, 0), 1);
    EXPECT_EQ(_read_ini_file(nullptr, nullptr, -1), -1);  // silent
    EXPECT_EQ(_read_ini_file(nullptr, nullptr, 0), -1);
    auto m = cap.messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].level, 10);
    EXPECT_NE(m[0].text.find("WPPS"), std::string::npos);
    EXPECT_EQ(m[1].level, 10);
    EXPECT_NE(m[1].text.find("read_ini_file"), std::string::npos);
}

// Closing with nothing loaded has nothing to write: an existing file stays
// as it is; a missing one is made with the section line alone.
TEST_F(Settings, ClosingWithNothingLoadedKeepsTheUsersFile) {
    spit(ini, "[kestro]\nModel=keep.kmf\n");
    EXPECT_EQ(_close_ini_file(1), 1);
    EXPECT_EQ(slurp(ini), "[kestro]\nModel=keep.kmf\n");
    fs::remove(ini);
    EXPECT_EQ(_close_ini_file(1), 1);
    EXPECT_EQ(slurp(ini), "[kestro]\n");
}

// A settings file kept as a link elsewhere stays a link.
TEST_F(Settings, LinkedSettingsFileIsWrittenThroughTheLink) {
    std::string real = root + "/dotfiles.ini";
    spit(real, "[kestro]\nModel=a.kmf\n");
    ASSERT_EQ(symlink(real.c_str(), ini.c_str()), 0);
    ASSERT_EQ(_read_ini_file(nullptr, nullptr, 0), 1);
    _write_profile_string("Model", "b.kmf");
    ASSERT_EQ(_close_ini_file(1), 1);
    EXPECT_TRUE(fs::is_symlink(ini));
    EXPECT_EQ(slurp(real), "[kestro]\nModel=b.kmf\n");
}

// Settings read while another file is being parsed: that file's logical
// line and its place are kept.
TEST_F(Settings, ReadingInsideAnotherStreamLeavesItsLineAlone) {
    std::string longline(1200, 'L');
    std::string outer = root + "/script.cmd";
    spit(outer, longline + "\nnext\n");
    spit(ini, "[kestro]\nModel=m.kmf\n");
    ASSERT_EQ(_vopen(outer.c_str(), 0, 0, -1), 1);
    ASSERT_EQ(_wide_vgets(0, 0), -1);
    const char *held = GV.line_start;
    ASSERT_EQ(_read_ini_file(nullptr, nullptr, 0), 1);
    EXPECT_EQ(_close_ini_file(0), 1);
    EXPECT_EQ(std::string(held), longline);
    EXPECT_EQ(SS.input_depth, 1);
    EXPECT_EQ(_vgets(0), 1);
    EXPECT_STREQ(GV.line_buf, "next\n");
    EXPECT_EQ(_vclose(), 0);
}

TEST_F(Settings, HomeFromTheEnvironmentElseHome) {
    char path[512];
    EXPECT_EQ(std::string(get_ini_filename(path)), home + "/.kesread");
    unsetenv("HOME");
    EXPECT_STREQ(get_ini_filename(path), "/home/.kesread");
}

}  // namespace
