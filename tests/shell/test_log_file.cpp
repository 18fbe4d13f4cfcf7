// The log and error file: where it lives, how it is made at start-up, how
// its users open and close it, and backups before a file is overwritten.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "dialogs/common/dialog_hooks.h"
#include "dialogs/common/questions.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "shell/file_names.h"
#include "shell/log_file.h"
#include "tests/support/message_capture.h"

namespace {

std::string read_text(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets a new folder with XDG_STATE_HOME pointing into it, so the logs written stay out
// of the real home. The state folder itself is left to the test or the code under test.
class LogFile : public ::testing::Test {
protected:
    std::string dir;
    std::string saved_state, saved_home;
    Message_capture capture;
    void SetUp() override {
        // mkdtemp writes the unique name over the six X's, so this has to be a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/kes_logXXXXXX";
        dir = mkdtemp(tmpl);
        if (getenv("XDG_STATE_HOME")) saved_state = getenv("XDG_STATE_HOME");
        if (getenv("HOME")) saved_home = getenv("HOME");
        setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
        GV.no_err_file = 0;
        capture.reset_counts();
    }
    // A test that stopped at a failed ASSERT may leave the log open. Each close gives back one
    // use, so the loop runs until the stream is null, before the folder is removed.
    void TearDown() override {
        while (GV.err_file) _open_errfile(0);
        set_errfile_path("");
        if (saved_state.empty()) unsetenv("XDG_STATE_HOME");
        else setenv("XDG_STATE_HOME", saved_state.c_str(), 1);
        setenv("HOME", saved_home.c_str(), 1);
        set_backup_folder("");
        system(("rm -rf " + dir).c_str());
    }
    std::string log_name() { return dir + "/state/kestro/kesread.err"; }
};

TEST_F(LogFile, TheFolderIsTheUsersStateFolder) {
    char name[512];
    EXPECT_EQ(std::string(_get_errfilename(name)), log_name());
    setenv("XDG_STATE_HOME", "relative/path", 1);  // not absolute: ignored
    setenv("HOME", "/home/someone", 1);
    EXPECT_STREQ(_get_errfilename(name), "/home/someone/.local/state/kestro/kesread.err");
    unsetenv("XDG_STATE_HOME");
    EXPECT_STREQ(_get_errfilename(name), "/home/someone/.local/state/kestro/kesread.err");
}

TEST_F(LogFile, StartUpMakesTheFileAfreshAndMessagesAreAppended) {
    mkdir((dir + "/state").c_str(), 0700);
    mkdir((dir + "/state/kestro").c_str(), 0700);
    // A new log is the user's own.
    _open_errfile(2);
    ASSERT_NE(GV.err_file, nullptr);
    _open_errfile(0);
    struct stat st;
    ASSERT_EQ(stat(log_name().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // An old one is replaced and keeps its permissions.
    std::ofstream(log_name()) << "the previous session\n";
    // 0640 differs from the 0600 a new log gets, so finding it after the start shows the old mode
    // was kept.
    chmod(log_name().c_str(), 0640);
    _open_errfile(2);
    ASSERT_NE(GV.err_file, nullptr);
    _open_errfile(0);
    EXPECT_EQ(GV.err_file, nullptr);
    std::string banner = read_text(log_name());
    EXPECT_EQ(banner.find("previous"), std::string::npos);
    // rfind with position 0 can match only at the very start, so this form, used for each banner
    // check, tests a beginning.
    EXPECT_EQ(banner.rfind("#2169", 0), 0u);  // the banner is text 2169
    ASSERT_EQ(stat(log_name().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // No open call comes first: v_error opens the log for its own message and closes it again. The
    // second message does not wipe the first.
    v_error(3, "first note %d", 1);
    v_error(6, "%s", "second");
    std::string text = read_text(log_name());
    EXPECT_NE(text.find("first note 1"), std::string::npos);
    EXPECT_NE(text.find("second"), std::string::npos);
    EXPECT_EQ(GV.err_file, nullptr);  // closed again after each message
}

TEST_F(LogFile, ALinkOutOfTheLogsFolderIsNeverWrittenThrough) {
    std::string victim = dir + "/victim";
    std::ofstream(victim) << "keep me\n";
    mkdir((dir + "/state").c_str(), 0700);
    mkdir((dir + "/state/kestro").c_str(), 0700);
    ASSERT_EQ(symlink(victim.c_str(), log_name().c_str()), 0);
    // Appending refuses the link (a warning, once) ...
    set_errfile_path(log_name().c_str());
    // The path was named without a start-up, so these messages go straight to appending. Two are
    // sent because the warning must come for the first and not again for the second.
    v_error(3, "%s", "not through the link");
    v_error(3, "%s", "nor this");
    EXPECT_EQ(read_text(victim), "keep me\n");
    int warnings = 0;
    for (auto &m : capture.numbers()) warnings += m == std::make_pair(7, 2170);
    EXPECT_EQ(warnings, 1);
    // ... and start-up replaces neither the link nor its file: it says so.
    capture.clear();
    _open_errfile(2);
    EXPECT_EQ(GV.err_file, nullptr);
    EXPECT_EQ(capture.numbers(), (std::vector<std::pair<int, int>>{{8, 2170}}));
    EXPECT_EQ(read_text(victim), "keep me\n");
    struct stat st;
    ASSERT_EQ(lstat(log_name().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A link to a file in the log's own folder is written through.
    unlink(log_name().c_str());
    std::ofstream(dir + "/state/kestro/kept.err") << "old\n";
    // A relative target is resolved from the folder holding the link, so this leads to
    // state/kestro/kept.err beside it.
    ASSERT_EQ(symlink("kept.err", log_name().c_str()), 0);
    _open_errfile(2);
    ASSERT_NE(GV.err_file, nullptr);
    _open_errfile(0);
    v_error(3, "%s", "through the link");
    EXPECT_EQ(read_text(dir + "/state/kestro/kept.err").rfind("#2169", 0), 0u);
    EXPECT_NE(read_text(dir + "/state/kestro/kept.err").find("through the link"), std::string::npos);
    ASSERT_EQ(lstat(log_name().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_text(victim), "keep me\n");
}

// Programs running at once: each keeps a log of its own, and a start never
// touches a log another running program holds. A log whose program has
// ended is made afresh by the next start.
TEST_F(LogFile, EachRunningProgramKeepsItsOwnLog) {
    // The pipes fix the order of events. The child starts its log, writes a message and sends s;
    // the parent then starts its own, writes and sends g; the child writes again and ends. The
    // first log is thus still in use when the parent starts.
    int to_child[2], to_parent[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(to_parent), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child ends by _exit on each path, so it never gets to TearDown, which would delete the
    // folder both processes use. Its gtest failures would not reach the parent, so the exit status
    // carries the outcome: 1 for a failed pipe exchange, 2 for the wrong log name.
    if (child == 0) {
        char c = 0;
        _open_errfile(2);
        _open_errfile(0);
        v_error(3, "%s", "first program before");
        if (write(to_parent[1], "s", 1) != 1 || read(to_child[0], &c, 1) != 1) _exit(1);
        v_error(3, "%s", "first program after");
        _exit(log_file_in_use() == log_name() ? 0 : 2);
    }
    char c = 0;
    // Blocks until the child has its log. The child then waits for g, so it still holds
    // kesread.err when the next line starts a log here.
    ASSERT_EQ(read(to_parent[0], &c, 1), 1);
    _open_errfile(2);
    ASSERT_NE(GV.err_file, nullptr);
    _open_errfile(0);
    const std::string second = dir + "/state/kestro/kesread-2.err";
    EXPECT_EQ(log_file_in_use(), second);
    v_error(3, "%s", "second program");
    ASSERT_EQ(write(to_child[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string first_text = read_text(log_name()), second_text = read_text(second);
    EXPECT_NE(first_text.find("first program before"), std::string::npos) << first_text;
    EXPECT_NE(first_text.find("first program after"), std::string::npos) << first_text;
    EXPECT_EQ(first_text.find("second program"), std::string::npos);
    EXPECT_EQ(second_text.rfind("#2169", 0), 0u);
    EXPECT_NE(second_text.find("second program"), std::string::npos);
    EXPECT_EQ(second_text.find("first program"), std::string::npos);

    // The first program has ended: its log is free for the next start.
    _open_errfile(2);
    _open_errfile(0);
    EXPECT_EQ(log_file_in_use(), log_name());
    EXPECT_EQ(read_text(log_name()).find("first program"), std::string::npos);
    for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) close(fd);
}

TEST_F(LogFile, AFolderThatCannotBeMadeIsReportedAtStartUp) {
    // A plain file with the folder's name makes the creation fail for every user, root included,
    // which taking away permissions would not do.
    std::ofstream(dir + "/state") << "a file where the folder should be\n";
    _open_errfile(2);
    EXPECT_EQ(GV.err_file, nullptr);
    ASSERT_FALSE(capture.numbers().empty());
    EXPECT_EQ(capture.numbers().back(), std::make_pair(8, 2170));
}

TEST_F(LogFile, MisuseOfTheUseCountIsAnInternalErrorThatChangesNothing) {
    // The three refused calls each report a code of their own, in this order: closing with no user
    // gives OE2132B, starting while open OE2132, and reading while open for writing OE2132R.
    _open_errfile(0);  // no user
    _open_errfile(2);
    ASSERT_NE(GV.err_file, nullptr);
    _open_errfile(2);   // already open
    _open_errfile(-1);  // open for writing
    // One close is enough to end at null, so the two refused calls before it did not raise the use
    // count.
    _open_errfile(0);
    EXPECT_EQ(GV.err_file, nullptr);
    std::vector<std::string> codes;
    for (auto &m : capture.messages())
        if (m.level == 10) codes.push_back(m.text);
    EXPECT_EQ(codes, (std::vector<std::string>{"OE2132B", "OE2132", "OE2132R"}));
    // Reading it back.
    _open_errfile(-1);
    ASSERT_NE(GV.err_file, nullptr);
    char line[64] = {};
    EXPECT_NE(fgets(line, sizeof line, GV.err_file), nullptr);
    EXPECT_EQ(std::string(line).rfind("#2169", 0), 0u);
    _open_errfile(0);
}

// ---------------------------------------------------------------- backups

class Backup : public LogFile {
protected:
    std::string make(const std::string &name, const std::string &text) {
        std::ofstream(dir + "/" + name) << text;
        return dir + "/" + name;
    }
};

TEST_F(Backup, TheFileMovesAsideBeforeItIsWritten) {
    // The digit 2 goes behind the dot, in front of the ending: model.kmf becomes model.2kmf. A
    // name with no dot gets .2 at its end, as in README.2.
    const struct {
        const char *name;
        const char *backup;
    } cases[] = {{"model.kmf", "model.2kmf"}, {"README", "README.2"}, {"data.x", "data.2x"}};
    for (auto &c : cases) {
        std::string path = make(c.name, "new");
        make(c.backup, "old backup");
        char out[512];
        EXPECT_EQ(_backup_st(path.c_str(), out), 1);
        EXPECT_EQ(std::string(out), dir + "/" + c.backup);
        EXPECT_EQ(read_text(out), "new");
        EXPECT_NE(access(path.c_str(), F_OK), 0);
    }
    // With no file there is nothing to save, which counts as success. The x shows that the name is
    // actively emptied.
    char out[512] = "x";
    EXPECT_EQ(_backup_st((dir + "/absent.kmf").c_str(), out), 1);
    EXPECT_STREQ(out, "");
    EXPECT_TRUE(capture.numbers().empty());
}

TEST_F(Backup, TheBackupFolderAndItsFallback) {
    mkdir((dir + "/backups").c_str(), 0700);
    set_backup_folder(dir + "/backups");
    std::string path = make("model.kmf", "one");
    char out[512];
    EXPECT_EQ(_backup_st(path.c_str(), out), 1);
    EXPECT_EQ(std::string(out), dir + "/backups/model.kmf");
    EXPECT_EQ(read_text(out), "one");

    // A missing backup folder is no failure: message 2167 is given and the backup goes beside the
    // file, with the 2.
    set_backup_folder(dir + "/missing");
    path = make("model.kmf", "two");
    EXPECT_EQ(_backup_st(path.c_str(), out), 1);
    EXPECT_EQ(std::string(out), dir + "/model.2kmf");
    EXPECT_EQ(capture.numbers(), (std::vector<std::pair<int, int>>{{8, 2167}}));

    // Nothing can take the backup's name: the file stays and 0 comes back.
    capture.clear();
    set_backup_folder("");
    path = make("model.kmf", "three");
    unlink((dir + "/model.2kmf").c_str());
    mkdir((dir + "/model.2kmf").c_str(), 0700);
    // A folder with something in it can be neither overwritten by a rename nor removed as an empty
    // one, so the name stays taken.
    make("model.2kmf/inside", "x");
    EXPECT_EQ(_backup_st(path.c_str(), out), 0);
    EXPECT_EQ(std::string(out), dir + "/model.2kmf");
    EXPECT_EQ(read_text(path), "three");
    EXPECT_EQ(capture.numbers(), (std::vector<std::pair<int, int>>{{8, 2168}}));
}

TEST_F(Backup, ReplacingAnExistingFileIsAsked) {
    std::string path = make("out.tab", "x");
    EXPECT_EQ(_check_filename((dir + "/new.tab").c_str()), 1);
    Dialog_hooks hooks{};
    // Static, so the lambda can count in it without a capture; set to 0 separately because a
    // repeated run would not initialise it again.
    static int asked;
    asked = 0;
    hooks.message_box = [](const char *, const char *, unsigned) { return asked++, 7; };  // No
    Dialog_hooks old = set_dialog_hooks(hooks);
    EXPECT_EQ(_check_filename(path.c_str()), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(_check_filename((dir + "/new.tab").c_str()), 1);
    EXPECT_EQ(asked, 1);
    set_dialog_hooks(old);
    EXPECT_EQ(_check_filename(path.c_str()), 1);  // no window: the automatic Yes
}

}  // namespace
