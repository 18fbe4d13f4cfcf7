// What the programs say when their work fails, as a script meets them: the
// exit status tells the failure, the message names the file and the
// reason, and no line or file claims a result that did not come. Each row
// is one failure; the programs run as a user runs them, some with a small
// limit on the size of files they write standing in for a full disk.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/environment_set.h"
#include "tests/support/file_helpers.h"
#include "tests/support/program_statuses.h"
#include "tests/support/run_program.h"

namespace {

// One model entry with empty units and comment.
std::string entry(const std::string &equation) { return equation + "\n\t~\t\n\t~\t\n\t|\n\n"; }
std::string model_text(const std::string &equations) {
    return "{UTF-8}\n" + equations + entry("INITIAL TIME = 0") + entry("FINAL TIME = 10") + entry("TIME STEP = 1") +
           entry("SAVEPER = 1");
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs a program of the build folder (or the one a full path names) in
// dir; with file_limit, files it writes may not grow past that many bytes
// (a full disk: writes fail rather than end the program).
Outcome run_in(const std::string &dir, const std::string &program, const std::vector<std::string> &args,
               long file_limit = 0) {
    const std::string path = program[0] == '/' ? program : std::string(KES_BUILD_DIR) + "/" + program;
    const std::string out_path = dir + "/.out", err_path = dir + "/.err";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
        if (file_limit > 0) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{(rlim_t)file_limit, (rlim_t)file_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        }
        std::vector<std::string> all = {path};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &a : all) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    Outcome o;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) o.status = WEXITSTATUS(status);
    o.out = slurp(out_path);
    o.err = slurp(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return o;
}

// A child process that is killed and waited for when the object goes,
// however the test leaves: a run left going would go on working (and
// writing) after the test.
class Child_process {
public:
    explicit Child_process(pid_t pid) : pid_(pid) {}
    ~Child_process() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Child_process(const Child_process &) = delete;
    Child_process &operator=(const Child_process &) = delete;
    pid_t pid() const { return pid_; }
    // Waits for the child's end: its pid (nothing is left to kill then),
    // or -1.
    pid_t wait(int *status) {
        const pid_t ended = waitpid(pid_, status, 0);
        if (ended == pid_) pid_ = 0;
        return ended;
    }

private:
    pid_t pid_;
};

// The files of the folder whose names end in ".tmp": writes left half done.
std::vector<std::filesystem::path> leftover_paths(const std::string &dir) {
    std::vector<std::filesystem::path> found;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) found.push_back(e.path());
    }
    return found;
}

// Their names.
std::vector<std::string> leftovers(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &p : leftover_paths(dir)) names.push_back(p.filename().string());
    return names;
}

class ProgramOutcomes : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        dir_ = make_temp_dir("kes_outcomes");
        std::filesystem::copy_file(std::string(KES_BUILD_DIR) + "/kesread.kmf", dir_ + "/m.kmf");
        std::filesystem::create_directory(dir_ + "/blocked.kdf");
        spit(dir_ + "/notdir", "a file, not a folder\n");
        spit(dir_ + "/garbage.kpd", "garbage\n");
        spit(dir_ + "/p.kpd", "*P\nPopulation 1\n");
        spit(dir_ + "/bom.kpd", "\xEF\xBB\xBF*P\nPopulation 1\n");
        spit(dir_ + "/bom.cin", "\xEF\xBB\xBF" "birth rate = 0.05\n");
        spit(dir_ + "/bad.cin", "birth rate = \n");
        spit(dir_ + "/s.ksc", "200,M,3\nbirth rate = RANDOM_UNIFORM(0.02, 0.06)\n");
        spit(dir_ + "/s.lst", "Population\n");
        spit(dir_ + "/run1.txt", "SIMULATE>RUNNAME|blocked\nMENU>RUN1\n");
        spit(dir_ + "/loop.kmt", model_text(entry("x = y") + entry("y = x")));
        spit(dir_ + "/range.kmt", model_text(entry("q[r] = 1")));
        spit(dir_ + "/data.kmt", model_text(entry("a = b + 1")));
        spit(dir_ + "/nodata.kmt", model_text(entry("d := GET DIRECT DATA('missing.tab', 'Sheet1', 'A', 'B2')") +
                                               entry("x = d * 2")));
        ASSERT_EQ(run_in(dir_, "kmt2kmf", {"nodata.kmt"}).status, 0);
        spit(dir_ + "/keep.dat", "z\n0\t1\n1\t2\n");
        ASSERT_EQ(run_in(dir_, "kesrun", {"m.kmf", "--run", "keep"}).status, 0);
        // A package holding the model and a changes file that names no variable.
        std::filesystem::create_directory(dir_ + "/pack");
        std::filesystem::copy_file(dir_ + "/m.kmf", dir_ + "/pack/m.kmf");
        spit(dir_ + "/pack/m.cin", "nosuch = 1\n");
        ASSERT_EQ(run_in(dir_, "kespack", {"p.kpm", "pack/m.kmf", "pack/m.cin"}).status, 0);
        std::filesystem::remove_all(dir_ + "/pack");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

TEST_F(ProgramOutcomes, EachFailureIsToldByStatusMessageAndFiles) {
    const struct {
        const char *what;
        const char *program;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> said;  // on standard error: the file and the reason
        const char *not_claimed;        // never on standard output
        std::vector<std::string> absent;  // no such file afterwards
        long file_limit;
    } cases[] = {
        {"a folder in the run file's place", "kesrun", {"m.kmf", "--run", "blocked"}, 1,
         {"blocked.kdf", "cannot be created"}, "run written", {}, 0},
        {"--out naming no folder", "kesrun", {"m.kmf", "--out", "nodir"}, 1, {"nodir/m.kdf", "cannot be created"},
         "run written", {"nodir"}, 0},
        {"--out naming a file", "kesrun", {"m.kmf", "--out", "notdir"}, 1, {"notdir/m.kdf", "cannot be created"},
         "run written", {}, 0},
        {"a full disk", "kesrun", {"m.kmf", "--run", "full"}, 1, {"full.kdf", "could not be written completely"},
         "run written", {"full.kdf"}, 4096},
        {"a full disk, streamed", "kesrun", {"m.kmf", "--run", "full", "--stream"}, 1,
         {"full.kdf", "could not be written completely"}, "run written", {"full.kdf"}, 4096},
        {"a full disk, sensitivity", "kesrun", {"m.kmf", "--run", "full", "--sensitivity", "s.ksc", "--save", "s.lst"},
         1, {"full.kdf", "could not be written completely"}, "run written", {"full.kdf"}, 4096},
        {"a missing payoff file", "kesrun", {"m.kmf", "--run", "r", "--payoff", "missing.kpd"}, 1,
         {"missing.kpd", "cannot be used"}, "payoff", {}, 0},
        {"an unusable payoff file", "kesrun", {"m.kmf", "--run", "r", "--payoff", "garbage.kpd"}, 1,
         {"garbage.kpd", "cannot be used"}, "payoff", {}, 0},
        {"--report 3 without --kalman", "kesrun", {"m.kmf", "--payoff", "p.kpd", "--report", "3"}, 2,
         {"--report above 1 needs --kalman"}, "run written", {"m.kdf"}, 0},
        {"two picture files", "kesrun", {"m.kmf", "--graph", "Population", "--png", "a.png", "--pdf", "b.pdf"}, 2,
         {"give one of --png and --pdf"}, "run written", {"a.png", "b.pdf"}, 0},
        {"missing Kalman settings", "kesrun", {"m.kmf", "--payoff", "p.kpd", "--kalman", "missing.prm"}, 1,
         {"missing.prm cannot be read"}, "run written", {}, 0},
        {"a script whose run failed", "kesrun", {"m.kmf", "--commands", "run1.txt"}, 1,
         {"blocked.kdf", "Is a directory"}, " 0 stopped", {}, 0},
        {"an empty value", "kesrun", {"m.kmf", "--changes", "bad.cin"}, 1, {"birth rate =", "at line 1 of bad.cin"},
         "run written", {}, 0},
        {"a changes file in a package", "kesrun", {"p.kpm", "--changes", "m.cin"}, 1, {"nosuch is not a name"},
         "run written", {}, 0},
        {"data that cannot be read", "kesrun", {"nodata.kmf", "--run", "nodata"}, 1,
         {"missing.tab is missing or cannot be read", "The values of d could not be read"}, "run written",
         {"nodata.kdf"}, 0},
        {"a loop of auxiliaries", "kmt2kmf", {"loop.kmt"}, 1, {"loop.kmt:2:1: ", "loop"}, nullptr, {"loop.kmf"}, 0},
        {"a range defined nowhere", "kmt2kmf", {"range.kmt"}, 1, {"range.kmt:2:3: ", "r is neither a subscript element nor a subscript range"},
         nullptr, {"range.kmf"}, 0},
        {"a dataset over a run", "kesdata", {"convert", "keep.dat"}, 1, {"keep.kdf exists", "-o"}, nullptr, {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string keep = slurp(dir_ + "/keep.kdf");
        const Outcome o = run_in(dir_, c.program, c.args, c.file_limit);
        EXPECT_EQ(o.status, c.status) << o.err;
        for (const std::string &text : c.said) EXPECT_NE(o.err.find(text), std::string::npos) << text << "\n" << o.err;
        if (c.not_claimed) { EXPECT_EQ(o.out.find(c.not_claimed), std::string::npos) << o.out; }
        for (const std::string &file : c.absent) EXPECT_FALSE(std::filesystem::exists(dir_ + "/" + file)) << file;
        EXPECT_EQ(leftovers(dir_), std::vector<std::string>{});
        EXPECT_EQ(slurp(dir_ + "/keep.kdf"), keep) << "the run keep.kdf was replaced";
        EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/blocked.kdf"));
    }
}

// What the programs only warn about, and the control files a byte-order
// mark starts: the work is done and says so.
TEST_F(ProgramOutcomes, WarningsAndByteOrderMarksLeaveTheWorkDone) {
    const struct {
        const char *what;
        const char *program;
        std::vector<std::string> args;
        const char *said;     // on standard error, or null for nothing there
        const char *claimed;  // on standard output
        const char *written;
    } cases[] = {
        {"a name defined nowhere", "kmt2kmf", {"data.kmt"}, "data.kmt:2:5: warning: The data variable b", nullptr,
         "data.kmf"},
        {"a changes file with a mark", "kesrun", {"m.kmf", "--run", "bomc", "--changes", "bom.cin"}, nullptr,
         "run written to bomc.kdf", "bomc.kdf"},
        {"a payoff file with a mark", "kesrun", {"m.kmf", "--run", "bomp", "--payoff", "bom.kpd"}, nullptr, "payoff ",
         "bomp.kdf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = run_in(dir_, c.program, c.args);
        EXPECT_EQ(o.status, 0) << o.err;
        if (c.said) { EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err; }
        EXPECT_EQ(o.err.find("not a name"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("cannot be used"), std::string::npos) << o.err;
        if (c.claimed) { EXPECT_NE(o.out.find(c.claimed), std::string::npos) << o.out; }
        EXPECT_TRUE(std::filesystem::exists(dir_ + "/" + c.written));
    }
}

// Each program says what happened, and no more: a result asked for that
// did not come fails with a message naming the file and the reason, a
// result that came is not reported as a failure, and a message announces
// only what was done. The statuses seen are the ones each program's usage
// and manual page list.
TEST_F(ProgramOutcomes, EachProgramSaysWhatHappened) {
    namespace fs = std::filesystem;
    spit(dir_ + "/damaged.kdf", "garbage\n");
    spit(dir_ + "/notes.txt", "a text, not a model\n");
    spit(dir_ + "/data.txt", "SIMULATE>DATA|missing.kdf\nSIMULATE>RUNNAME|d3\nMENU>RUN1\n");
    spit(dir_ + "/family.txt", "SIMULATE>RUNNAME|f1\n\nNOSUCHFAMILY>X\n");
    spit(dir_ + "/log.txt", "LOG>CREATE|nodir/x.log\n");
    spit(dir_ + "/cal.kpd", "Population | Population 1\n");
    spit(dir_ + "/c.koc", ":OUT = 0\nbirth rate = 0.01, 0.1\n");
    spit(dir_ + "/div.kmt", model_text(entry("Count = INTEG(1, 0)") + entry("x = 1 / (5 - Time)")));
    spit(dir_ + "/count.kpd", "*P\nCount 1\n");
    ASSERT_EQ(run_in(dir_, "kmt2kmf", {"div.kmt"}).status, 0);
    // A compiled-model library that cannot be loaded, where kesrun looks
    // for it: in the working folder, named after the model.
    fs::create_directory(dir_ + "/lib");
    fs::copy_file(dir_ + "/m.kmf", dir_ + "/lib/m.kmf");
    spit(dir_ + "/lib/libkesread_sim.so", "not a library\n");
    // The uninstaller with no log beside it.
    fs::create_directory(dir_ + "/u");
    fs::copy_file(std::string(KES_BUILD_DIR) + "/kestro-uninstall", dir_ + "/u/kestro-uninstall");
    const std::string uninstall = dir_ + "/u/kestro-uninstall", no_log = dir_ + "/u/kestro.ilg";
    fs::create_directory(dir_ + "/empty");

    const struct {
        const char *what;
        const char *program;
        std::vector<std::string> args;
        const char *folder;  // the working folder below the test's, or ""
        int status;
        std::vector<std::string> said, unsaid;        // on standard error
        std::vector<std::string> claimed, unclaimed;  // on standard output
        std::vector<std::string> present, absent;     // files afterwards
    } cases[] = {
        {"a data file missing", "kesrun", {"m.kmf", "--run", "d1", "--data", "missing.kdf"}, "", 1,
         {"data file missing.kdf cannot be read", "missing.kdf cannot be opened: No such file"}, {"model file"},
         {}, {"run written"}, {}, {"d1.kdf"}},
        {"a data file damaged", "kesrun", {"m.kmf", "--run", "d2", "--data", "damaged.kdf"}, "", 1,
         {"data file damaged.kdf cannot be read", "damaged.kdf cannot be read"}, {}, {}, {"run written"}, {},
         {"d2.kdf"}},
        {"a script's data file missing", "kesrun", {"m.kmf", "--commands", "data.txt"}, "", 1,
         {"data file " + dir_ + "/missing.kdf cannot be read", "line 3: MENU>RUN1: stopped"}, {}, {"1 stopped"}, {},
         {}, {"d3.kdf"}},
        {"an unknown family", "kesrun", {"m.kmf", "--commands", "family.txt"}, "", 1,
         {"line 3: NOSUCHFAMILY>X: stopped: Unknown command family NOSUCHFAMILY"}, {}, {"1 stopped"}, {}, {}, {}},
        {"a log that cannot be made", "kesrun", {"m.kmf", "--commands", "log.txt"}, "", 1,
         {"line 1: LOG>CREATE|nodir/x.log: stopped: the log file nodir/x.log cannot be opened"}, {}, {"1 stopped"},
         {}, {}, {"nodir"}},
        {"an export past the run's end", "kesdata", {"export", "keep.kdf", "--as", "tab", "--from", "500", "-o", "late.tab"},
         "", 1, {"keep.kdf lies from 500 on: its times run from 0 to 200"}, {}, {}, {}, {}, {"late.tab"}},
        {"a text packed as the model", "kespack", {"notes.kpm", "notes.txt"}, "", 1,
         {"notes.txt cannot be packed as the model"}, {}, {}, {}, {}, {"notes.kpm"}},
        {"the wizard without a display", "kestro-setup", {}, "", 1, {"no display", "DISPLAY is not set"}, {"GTK"}, {},
         {}, {}, {}},
        {"the bundle installer without a display", "kesfront", {}, "", 1, {"no display", "DISPLAY is not set"},
         {"GTK"}, {}, {}, {}, {}},
        {"the program without a display", "kestro", {"-N"}, "", 1, {"no display", "DISPLAY is not set"}, {"GTK"}, {},
         {}, {}, {}},
        {"an uninstall log that cannot be read", uninstall.c_str(), {no_log}, "", 1,
         {"Nothing has been removed: cannot read the install log " + no_log}, {"0 files and 0 folders"}, {},
         {"has been removed"}, {}, {}},
        {"a payload of no files", "kestro-mkpayload", {"empty", "setup"}, "", 1,
         {"kestro-mkpayload: the folder empty/ holds no files"}, {}, {}, {}, {}, {"setup", "setup.zip-part"}},
        {"a compiled model that cannot be loaded", "kesrun", {"m.kmf", "--run", "c", "--tab", "c.tab"}, "lib", 0,
         {"compiled model not used", "libkesread_sim.so cannot be loaded"}, {"failed"},
         {"run written to c.kdf", "values written to c.tab"}, {}, {"lib/c.kdf", "lib/c.tab"}, {}},
        {"a floating-point failure, with a table and a picture", "kesrun",
         {"div.kmf", "--run", "dv", "--tab", "dv.tab", "--graph", "x", "--png", "dv.png"}, "", 1,
         {"Floating-point failure computing x at time 5"}, {},
         {"values written to dv.tab, up to time 5, where the run failed",
          "picture written to dv.png, up to time 5, where the run failed"},
         {}, {"dv.kdf", "dv.tab", "dv.png"}, {}},
        {"a floating-point failure, with a payoff", "kesrun", {"div.kmf", "--run", "dq", "--payoff", "count.kpd"}, "", 1,
         {"Floating-point failure computing x at time 5"}, {}, {"payoff NA"}, {"e+33"}, {"dq.kdf"}, {}},
        {"a floating-point failure, with a tool's PDF", "kesrun",
         {"div.kmf", "--run", "dp", "--tool", "Graph", "x", "--pdf", "dp.pdf"}, "", 1,
         {"Floating-point failure computing x at time 5"}, {},
         {"picture written to dp.pdf, up to time 5, where the run failed"}, {}, {"dp.kdf", "dp.pdf"}, {}},
        {"a changes file with an error", "kesrun", {"m.kmf", "--run", "b1", "--changes", "bad.cin"}, "", 1,
         {"at line 1 of bad.cin"}, {"is applied"}, {}, {}, {}, {"b1.kdf"}},
        {"a save list missing", "kesrun", {"m.kmf", "--run", "b2", "--save", "nofile.lst"}, "", 1,
         {"nofile.lst cannot be opened"}, {"is used"}, {}, {}, {}, {"b2.kdf"}},
        {"a calibration without its dataset", "kesrun", {"m.kmf", "--run", "b3", "--optimize", "c.koc", "--payoff", "cal.kpd"},
         "", 1, {"no data file is chosen"}, {"cal.kpd"}, {}, {}, {}, {"b3.kdf"}},
        {"a tree diagram's picture", "kesrun", {"m.kmf", "--run", "t1", "--tool", "Tree Diagram", "Population", "--png", "tree.png"},
         "", 0, {}, {}, {"picture written to tree.png"}, {"run written"}, {"tree.png"}, {"t1.kdf"}},
        {"a table tool's run", "kesrun", {"m.kmf", "--run", "t2", "--tool", "Table", "Population", "--out", "table.txt"},
         "", 0, {}, {}, {"run written to ./t2.kdf"}, {}, {"t2.kdf", "table.txt"}, {}},
    };
    std::map<std::string, std::set<int>> seen;  // by program
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = run_in(*c.folder ? dir_ + "/" + c.folder : dir_, c.program, c.args);
        seen[fs::path(c.program).filename().string()].insert(o.status);
        EXPECT_EQ(o.status, c.status) << o.err << o.out;
        for (const std::string &text : c.said) EXPECT_NE(o.err.find(text), std::string::npos) << text << "\n" << o.err;
        for (const std::string &text : c.unsaid) EXPECT_EQ(o.err.find(text), std::string::npos) << text << "\n" << o.err;
        for (const std::string &text : c.claimed) EXPECT_NE(o.out.find(text), std::string::npos) << text << "\n" << o.out;
        for (const std::string &text : c.unclaimed) EXPECT_EQ(o.out.find(text), std::string::npos) << text << "\n" << o.out;
        for (const std::string &file : c.present) EXPECT_TRUE(fs::exists(dir_ + "/" + file)) << file;
        for (const std::string &file : c.absent) EXPECT_FALSE(fs::exists(dir_ + "/" + file)) << file;
        EXPECT_EQ(leftovers(dir_), std::vector<std::string>{});
    }

    // The statuses: what each program gave above, with its usage (0) and a
    // usage error (2), and a failure of the programs not met above, are the
    // ones its usage and its manual page list. Every program run has a
    // manual page, and every manual page's program was run.
    seen["kmt2kmf"].insert(run_in(dir_, "kmt2kmf", {"missing.kmt"}).status);
    seen["kesdump"].insert(run_in(dir_, "kesdump", {"notes.txt"}).status);
    for (auto &[program, statuses] : seen) {
        SCOPED_TRACE(program);
        const std::string path = program == "kestro-uninstall" ? uninstall : program;
        const Outcome help = run_in(dir_, path, {"--help"});
        statuses.insert(help.status);
        statuses.insert(run_in(dir_, path, {"--no-such-option"}).status);
        EXPECT_EQ(exit_statuses_of_usage(help.out), statuses) << help.out;
        const std::string man = man_text(program);
        EXPECT_FALSE(man.empty()) << "no manual page";
        EXPECT_EQ(exit_statuses_of_page(man), statuses);
    }
    for (const std::string &program : manual_pages()) EXPECT_EQ(seen.count(program), 1u) << program << " was not run";
}

// The payload maker touches no file but its output: a file beside OUT,
// whatever its name (the one its scratch archive once took among them),
// stays as it was; OUT is replaced whole when the payload is made and
// kept when it is not; no scratch file is left either way.
TEST_F(ProgramOutcomes, ThePayloadMakerLeavesTheFilesBesideItsOutputAlone) {
    namespace fs = std::filesystem;
    fs::create_directories(dir_ + "/out");
    fs::create_directories(dir_ + "/pay/help");
    spit(dir_ + "/pay/INSTALL.SRC", ":EXE=kestro\n:FILES\n1|help/readme.txt\n");
    spit(dir_ + "/pay/help/readme.txt", "read me\n");
    spit(dir_ + "/installer", "the wizard program");
    fs::create_directory(dir_ + "/empty");
    const struct {
        const char *what;
        std::vector<std::string> args;
        int status;
        const char *out;  // OUT below out/
    } cases[] = {
        {"a disk file", {"pay", "out/disk2.kip"}, 0, "disk2.kip"},
        {"an installer", {"pay", "out/setup", "--installer", "installer"}, 0, "setup"},
        {"a folder of no files", {"empty", "out/disk3.kip"}, 1, "disk3.kip"},
    };
    auto names = [&] {
        std::set<std::string> found;
        for (const auto &e : fs::directory_iterator(dir_ + "/out")) found.insert(e.path().filename().string());
        return found;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dir_ + "/out/" + c.out;
        spit(out, "old");
        spit(out + ".zip-part", "the user's own file");
        spit(dir_ + "/out/other", "another file");
        const std::set<std::string> before = names();
        const Outcome o = run_in(dir_, "kestro-mkpayload", c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_EQ(slurp(out + ".zip-part"), "the user's own file");
        EXPECT_EQ(slurp(dir_ + "/out/other"), "another file");
        EXPECT_EQ(names(), before) << "a file left beside OUT";
        const std::string made = slurp(out);
        if (c.status == 0) {
            EXPECT_GT(made.size(), 100u);
            if (c.args.size() > 2) { EXPECT_EQ(made.rfind("the wizard program", 0), 0u); }
        } else {
            EXPECT_EQ(made, "old");
        }
    }
}

// A long sensitivity run ended by a signal leaves no file written beside
// the run file it would have replaced, whichever signal whose default
// action ends the program it is (a file-size limit's SIGXFSZ among them),
// and the signal still ends it.
// Starts kesrun in folder on model's long sensitivity run (long.ksc,
// s.lst), its output thrown away, as a shell starts it: sig's default
// action in force, no core file, and files written limited to file_limit
// bytes when that is not 0. The child's pid.
pid_t start_long_run(const std::string &folder, const char *model, int sig, long file_limit = 0) {
    const std::string path = std::string(KES_BUILD_DIR) + "/kesrun";
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(folder.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    signal(sig, SIG_DFL);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (file_limit) {
        const rlimit limit{(rlim_t)file_limit, (rlim_t)file_limit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    execl(path.c_str(), path.c_str(), model, "--run", "long", "--sensitivity", "long.ksc", "--save", "s.lst",
          (char *)nullptr);
    _exit(127);
}

// lib.kpm in dir, a package of dir/m.kmf whose library member (no library)
// cannot go beside it: the name there is a link to outside, out of the
// folder, so a run uses the member from a private copy. long.ksc asks for
// a long sensitivity run, and dir/tmp is made for private folders.
bool package_with_private_library(const std::string &dir, const std::string &outside) {
    namespace fs = std::filesystem;
    fs::create_directories(dir + "/src");
    fs::create_directories(dir + "/tmp");
    fs::copy_file(dir + "/m.kmf", dir + "/src/m.kmf");
    spit(dir + "/src/ext.so", "not a library\n");
    if (run_in(dir, "kespack", {"lib.kpm", "src/m.kmf", "src/ext.so"}).status != 0) return false;
    fs::create_symlink(outside + "/ext.so", dir + "/ext.so");
    spit(dir + "/long.ksc", "200000,M,3\nbirth rate = RANDOM_UNIFORM(0.02, 0.06)\n");
    return true;
}

TEST_F(ProgramOutcomes, ASignalLeavesNoHalfWrittenRun) {
    spit(dir_ + "/long.ksc", "200000,M,3\nbirth rate = RANDOM_UNIFORM(0.02, 0.06)\n");
    const struct {
        int sig;
        long file_limit;  // a limit on the size of files written that sends it, 0: sent by kill
    } cases[] = {
        {SIGTERM, 0}, {SIGINT, 0},  {SIGHUP, 0},  {SIGQUIT, 0},   {SIGPIPE, 0},   {SIGALRM, 0},
        {SIGUSR1, 0}, {SIGUSR2, 0}, {SIGXCPU, 0}, {SIGXFSZ, 0},   {SIGVTALRM, 0}, {SIGPROF, 0},
        {SIGSEGV, 0}, {SIGABRT, 0}, {SIGRTMIN, 0}, {SIGXFSZ, 200000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.sig) + (c.file_limit ? " at a file-size limit" : ""));
        // Each row starts on a clean folder: what a row before it left
        // would be taken for this row's run starting, and fail it too.
        for (const auto &p : leftover_paths(dir_)) std::filesystem::remove(p);
        std::filesystem::remove(dir_ + "/long.kdf");
        ASSERT_EQ(leftovers(dir_), std::vector<std::string>{});
        Child_process run(start_long_run(dir_, "m.kmf", c.sig, c.file_limit));
        const pid_t pid = run.pid();
        ASSERT_GT(pid, 0);
        if (!c.file_limit) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (leftovers(dir_).empty() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_FALSE(leftovers(dir_).empty()) << "the run did not start writing";
            kill(pid, c.sig);
        }
        int status = 0;
        ASSERT_EQ(run.wait(&status), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
        EXPECT_EQ(leftovers(dir_), std::vector<std::string>{});
        EXPECT_FALSE(std::filesystem::exists(dir_ + "/long.kdf"));
    }
}

}  // namespace

// What differs between two listings of a folder (name to bytes, or "-> "
// and a link's target), one file a line: a file new or gone with its size,
// or changed with both sizes and the first byte that differs. Run files are
// megabytes: the bytes themselves are never printed.
static std::string listing_differences(const std::map<std::string, std::string> &before,
                                       const std::map<std::string, std::string> &after) {
    std::string said;
    const auto size = [](const std::string &bytes) { return std::to_string(bytes.size()) + " bytes"; };
    for (const std::string &name : listing_changes(before, after)) {
        const auto was = before.find(name), now = after.find(name);
        if (now == after.end()) {
            said += "\n  " + name + ": gone (was " + size(was->second) + ")";
        } else if (was == before.end()) {
            said += "\n  " + name + ": new, " + size(now->second);
        } else {
            const std::string &is = now->second, &had = was->second;
            size_t at = 0;
            while (at < is.size() && at < had.size() && is[at] == had[at]) at++;
            const auto byte = [at](const std::string &bytes) {
                char text[8] = "end";
                if (at < bytes.size()) snprintf(text, sizeof text, "0x%02x", (unsigned char)bytes[at]);
                return std::string(text);
            };
            said += "\n  " + name + ": " + size(is) + ", was " + size(had) + ", first differing byte at " +
                    std::to_string(at) + ": " + byte(is) + ", was " + byte(had);
        }
    }
    return said;
}

// No output of a program takes the place of a file the same work reads:
// a file the call names, the model and its package, the script being run,
// or a file the model's equations name (direct data, a run it reads, a
// data-defined subscript file). Named as the input, as a link to it or as
// a hard link to it, the output is refused before anything is written,
// with a message naming both, exit status 1, the input and the folder as
// they were.
TEST_F(ProgramOutcomes, AnOutputThatIsAnInputIsRefusedAndTheInputKept) {
    namespace fs = std::filesystem;
    // A model whose equations read a data file, a run and the elements of
    // a range; it is packed with them.
    spit(dir_ + "/dat.tab", "0\t10\n1\t11\n2\t12\n");
    spit(dir_ + "/plants.tab", "1\n2\n3\n");
    ASSERT_EQ(run_in(dir_, "kesrun", {"m.kmf", "--run", "base"}).status, 0);
    spit(dir_ + "/dd.kmt", model_text("plant : GET DIRECT SUBSCRIPT('plants.tab', '\\t', 'A1', 'A', 'p')\n\t~\t\n\t~\t\n\t|\n\n" +
                                      entry("dd := GET DIRECT DATA('dat.tab', '', 'A', 'B1')") +
                                      entry("rd := GET RUN DATA('base.kdf', 'Population', 0, 0)") +
                                      entry("cap[plant] = dd + rd") + entry("total = SUM(cap[plant!])")));
    const Outcome compiled = run_in(dir_, "kmt2kmf", {"dd.kmt"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    ASSERT_EQ(run_in(dir_, "kespack", {"dd.kpm", "dd.kmf", "dat.tab", "plants.tab", "base.kdf"}).status, 0);
    fs::create_symlink("dat.tab", dir_ + "/dat-link.tab");
    fs::create_hard_link(dir_ + "/dat.tab", dir_ + "/dat-hard.tab");
    fs::create_symlink("keep.kdf", dir_ + "/keep-link.kdf");
    spit(dir_ + "/notes.txt", "notes packed beside the model\n");
    spit(dir_ + "/ch.cin", "birth rate = 0.05\n");
    spit(dir_ + "/vars.txt", "Population\n");
    for (const char *payoff : {"pay.rep", "pay_1step.err"}) spit(dir_ + "/" + payoff, "*P\nPopulation 1\n");
    spit(dir_ + "/x.tab", "Time\t0\t1\nx\t1\t2\n");
    spit(dir_ + "/t.kmt", model_text(entry("x = 1")));
    ASSERT_EQ(run_in(dir_, "kesrun", {"m.kmf", "--run", "sens", "--sensitivity", "s.ksc", "--save", "s.lst"}).status, 0);
    fs::create_symlink("m.kmf", dir_ + "/model-link.kmf");
    fs::create_hard_link(dir_ + "/keep.kdf", dir_ + "/keep-hard.kdf");
    struct Case {
        const char *what;
        const char *program;
        std::vector<std::string> args;
        std::string output, input;  // as named in the message
    };
    std::vector<Case> cases = {
        {"a package over its model", "kespack", {"m.kmf", "m.kmf"}, "m.kmf", "m.kmf"},
        {"a package over a file it packs", "kespack", {"notes.txt", "m.kmf", "notes.txt"}, "notes.txt", "notes.txt"},
        {"a package over its model through a link", "kespack", {"model-link.kmf", "m.kmf"}, "model-link.kmf", "m.kmf"},
        {"a model file over its text", "kmt2kmf", {"t.kmt", "t.kmt"}, "t.kmt", "t.kmt"},
        {"model text over its model", "kesdump", {"--text", "m.kmf", "-o", "m.kmf"}, "m.kmf", "m.kmf"},
        {"a table over the model", "kesrun", {"m.kmf", "--tab", "m.kmf"}, "m.kmf", "m.kmf"},
        {"a picture over the model", "kesrun", {"m.kmf", "--graph", "Population", "--png", "m.kmf"}, "m.kmf", "m.kmf"},
        {"a tool picture over a run it shows", "kesrun", {"m.kmf", "--tool", "Graph", "Population", "--load", "keep.kdf",
                                                          "--pdf", "keep.kdf"}, "keep.kdf", "keep.kdf"},
        {"a tool's text over the model", "kesrun", {"m.kmf", "--tool", "Outline", "Population", "--out", "m.kmf"},
         "m.kmf", "m.kmf"},
        {"the payoff report over its payoff file", "kesrun", {"m.kmf", "--payoff", "pay.rep", "--report", "1", "--run",
                                                               "pay"}, "pay.rep", "pay.rep"},
        {"the prediction errors over the payoff file", "kesrun", {"m.kmf", "--payoff", "pay_1step.err", "--report", "1",
                                                                  "--run", "pay"}, "pay_1step.err", "pay_1step.err"},
        {"the run over its data file", "kesrun", {"m.kmf", "--data", "keep.kdf", "--run", "keep"}, "keep.kdf", "keep.kdf"},
        {"the run over the run it resumes, by a hard link", "kesrun", {"m.kmf", "--resume", "keep", "--run", "keep-hard"},
         "keep-hard.kdf", "keep.kdf"},
        {"an export over its run", "kesdata", {"export", "keep.kdf", "--as", "tab", "-o", "keep.kdf"}, "keep.kdf",
         "keep.kdf"},
        {"an export over its variable list", "kesdata", {"export", "keep.kdf", "--as", "dat", "--vars", "vars.txt", "-o",
                                                         "vars.txt"}, "vars.txt", "vars.txt"},
        {"a sensitivity table over its run", "kesdata", {"export", "sens.kdf", "--as", "sens", "-o", "sens.kdf"},
         "sens.kdf", "sens.kdf"},
        {"a dataset over its source", "kesdata", {"convert", "x.tab", "-o", "x.kdf"}, "x.kdf", "x.tab"},
        // The command strings of scripts and screens, and the window's menus
        // they stand for, name their files in full.
        {"a script's run over its data file", "kesrun", {"m.kmf", "--commands", "run-data.txt"}, dir_ + "/keep.kdf",
         dir_ + "/keep.kdf"},
        {"a script's export over its run", "kesrun", {"m.kmf", "--commands", "export.txt"}, dir_ + "/keep.kdf",
         dir_ + "/keep.kdf"},
        {"a script's sensitivity table over its run", "kesrun", {"m.kmf", "--commands", "sens.txt"},
         dir_ + "/sens.kdf", dir_ + "/sens.kdf"},
        {"a script's changes over the model", "kesrun", {"m.kmf", "--commands", "changes.txt"}, dir_ + "/m.kmf",
         dir_ + "/m.kmf"},
        // The files the model's equations name: a data file (also by a
        // link and by a hard link), a run, the elements of a range.
        {"the run over a run the model reads", "kesrun", {"dd.kmf", "--run", "base"}, "base.kdf", dir_ + "/base.kdf"},
        {"a table over the model's data file", "kesrun", {"dd.kmf", "--tab", "dat.tab"}, "dat.tab", dir_ + "/dat.tab"},
        {"a table over the model's data file through a link", "kesrun", {"dd.kmf", "--tab", "dat-link.tab"},
         "dat-link.tab", dir_ + "/dat.tab"},
        {"a table over the model's data file by a hard link", "kesrun", {"dd.kmf", "--tab", "dat-hard.tab"},
         "dat-hard.tab", dir_ + "/dat.tab"},
        {"a table over a run the model reads", "kesrun", {"dd.kmf", "--tab", "base.kdf"}, "base.kdf",
         dir_ + "/base.kdf"},
        {"a table over a file the packaged model reads", "kesrun", {"dd.kpm", "--tab", "plants.tab"}, "plants.tab",
         dir_ + "/plants.tab"},
        {"a picture over the model's range file", "kesrun", {"dd.kmf", "--graph", "total", "--png", "plants.tab"},
         "plants.tab", dir_ + "/plants.tab"},
        {"a tool's text over the model's data file by a hard link", "kesrun",
         {"dd.kmf", "--tool", "Outline", "total", "--out", "dat-hard.tab"}, "dat-hard.tab", dir_ + "/dat.tab"},
        {"a model file over its range file", "kmt2kmf", {"dd.kmt", "plants.tab"}, "plants.tab", dir_ + "/plants.tab"},
        {"a model file over its data file through a link", "kmt2kmf", {"dd.kmt", "dat-link.tab"}, "dat-link.tab",
         dir_ + "/dat.tab"},
        {"a model file over a run it reads", "kmt2kmf", {"dd.kmt", "base.kdf"}, "base.kdf", dir_ + "/base.kdf"},
        {"a package over its model's data file", "kespack", {"dat.tab", "dd.kmf"}, "dat.tab", dir_ + "/dat.tab"},
        {"a package over its model's data file by a hard link", "kespack", {"dat-hard.tab", "dd.kmf"}, "dat-hard.tab",
         dir_ + "/dat.tab"},
        {"a package over its model's range file", "kespack", {"plants.tab", "dd.kmf"}, "plants.tab",
         dir_ + "/plants.tab"},
        {"a package over a run its model reads", "kespack", {"base.kdf", "dd.kmf"}, "base.kdf", dir_ + "/base.kdf"},
        {"model text over its model's range file", "kesdump", {"--text", "dd.kmf", "-o", "plants.tab"}, "plants.tab",
         dir_ + "/plants.tab"},
        {"an export over its run through a link", "kesdata", {"export", "keep.kdf", "--as", "tab", "-o", "keep-link.kdf"},
         "keep-link.kdf", "keep.kdf"},
        {"an export over its run by a hard link", "kesdata", {"export", "keep.kdf", "--as", "tab", "-o", "keep-hard.kdf"},
         "keep-hard.kdf", "keep.kdf"},
    };
    // Every command string that writes, over the script being run (SCRIPT
    // here), the open model, its package and the files the model reads;
    // each line is a script of its own, which names its files in full.
    const struct {
        const char *what, *model, *line;
        std::string output, input;  // in the model's folder
    } commands[] = {
        {"a script's log over the script", "dd.kmf", "LOG>CREATE|SCRIPT", "SCRIPT", "SCRIPT"},
        {"a script's log line added to the script", "dd.kmf", "LOG>MESSAGE|SCRIPT|a line", "SCRIPT", "SCRIPT"},
        {"a script's table over the script", "dd.kmf", "MENU>KDF2TAB|keep.kdf|SCRIPT", "SCRIPT", "SCRIPT"},
        {"a script's values over the script", "dd.kmf", "MENU>KDF2DAT|keep.kdf|SCRIPT", "SCRIPT", "SCRIPT"},
        {"a script's copy over the script", "dd.kmf", "FILE>COPY|dd.kmf|SCRIPT", "SCRIPT", "SCRIPT"},
        {"a script's new file over the script", "dd.kmf", "FILE>CREATE|SCRIPT", "SCRIPT", "SCRIPT"},
        {"a script's renamed file over the script", "dd.kmf", "FILE>RENAME|notes.txt|SCRIPT", "SCRIPT", "SCRIPT"},
        {"a script's table over the model", "dd.kmf", "MENU>KDF2TAB|keep.kdf|dd.kmf", "dd.kmf", "dd.kmf"},
        {"a script's log over the model", "dd.kmf", "LOG>CREATE|dd.kmf", "dd.kmf", "dd.kmf"},
        {"a script's log over the package", "dd.kpm", "LOG>CREATE|dd.kpm", "dd.kpm", "dd.kpm"},
        {"a script's run over a run the model reads", "dd.kmf", "SIMULATE>RUNNAME|base\nMENU>RUN1", "base.kdf",
         "base.kdf"},
        {"a script's table over the model's range file", "dd.kmf", "MENU>KDF2TAB|keep.kdf|plants.tab", "plants.tab",
         "plants.tab"},
        {"a script's log over the model's data file through a link", "dd.kmf", "LOG>CREATE|dat-link.tab", "dat.tab",
         "dat.tab"},
        {"a script's copy over the model's data file by a hard link", "dd.kmf", "FILE>COPY|dd.kmf|dat-hard.tab",
         "dat-hard.tab", "dat.tab"},
        {"a script's changes over the model's data file", "dd.kmf", "SIMULATE>WRITECIN|dat.tab", "dat.tab", "dat.tab"},
        {"a script's game variables over the model's range file", "dd.kmf", "GAME>WRITEGIN|plants.tab", "plants.tab",
         "plants.tab"},
    };
    for (size_t k = 0; k < sizeof commands / sizeof commands[0]; k++) {
        const std::string script = "script" + std::to_string(k) + ".txt";
        auto named = [&](std::string text) {
            for (size_t at; (at = text.find("SCRIPT")) != std::string::npos;) text.replace(at, 6, script);
            return text;
        };
        spit(dir_ + "/" + script, named(commands[k].line) + "\n");
        cases.push_back({commands[k].what, "kesrun", {commands[k].model, "--commands", script},
                         dir_ + "/" + named(commands[k].output), dir_ + "/" + named(commands[k].input)});
    }
    spit(dir_ + "/run-data.txt", "SIMULATE>DATA|keep.kdf\nSIMULATE>RUNNAME|keep\nMENU>RUN1\n");
    spit(dir_ + "/export.txt", "MENU>KDF2TAB|keep.kdf|keep.kdf\n");
    spit(dir_ + "/sens.txt", "MENU>SENS2TAB|sens.kdf|sens.kdf\n");
    spit(dir_ + "/changes.txt", "SIMULATE>WRITECIN|m.kmf\n");
    // The dataset's name leads to the table it is made from.
    fs::create_symlink("x.tab", dir_ + "/x.kdf");
    auto listing = [&] {
        std::map<std::string, std::string> files;
        for (const auto &e : fs::directory_iterator(dir_))
            files[e.path().filename().string()] = e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string()
                                                                 : slurp(e.path().string());
        return files;
    };
    const std::map<std::string, std::string> before = listing();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = run_in(dir_, c.program, c.args);
        EXPECT_EQ(o.status, 1) << o.err << o.out;
        EXPECT_NE(o.err.find(c.output + " is the same file as " + c.input), std::string::npos) << o.err;
        // The next row starts from the same files, whatever this one did.
        const std::map<std::string, std::string> after = listing();
        EXPECT_TRUE(after == before) << "a file was written or changed:" << listing_differences(before, after);
        for (const auto &[name, bytes] : after) {
            const auto was = before.find(name);
            if (was == before.end() || was->second != bytes) fs::remove_all(dir_ + "/" + name);
        }
        for (const auto &[name, bytes] : before) {
            const auto now = after.find(name);
            if (now != after.end() && now->second == bytes) continue;
            if (bytes.rfind("-> ", 0) == 0) fs::create_symlink(bytes.substr(3), dir_ + "/" + name);
            else spit(dir_ + "/" + name, bytes);
        }
    }
}

// A run named with another ending goes to the run file of that name with
// the ending .kdf: the file the name gives (the model, its text, a changes
// file, a file beside them) is left as it was, on a plain run, a game and
// one into another folder.
TEST_F(ProgramOutcomes, ARunNamedWithAnotherEndingGoesToItsRunFile) {
    namespace fs = std::filesystem;
    spit(dir_ + "/ch.kmt", "the model's text\n");
    spit(dir_ + "/notes.cin", "birth rate = 0.05\n");
    spit(dir_ + "/g.gin", "a game's decisions\n");
    spit(dir_ + "/keep.txt", "notes\n");
    fs::create_directory(dir_ + "/out");
    spit(dir_ + "/out/o.tab", "a table\n");
    const struct {
        const char *what;
        std::vector<std::string> args;
        const char *kept, *run;
    } cases[] = {
        {"the model's text", {"m.kmf", "--run", "ch.kmt"}, "ch.kmt", "ch.kdf"},
        {"the changes file it reads", {"m.kmf", "--changes", "notes.cin", "--run", "notes.cin"}, "notes.cin",
         "notes.kdf"},
        {"the model", {"m.kmf", "--run", "m.kmf"}, "m.kmf", "m.kdf"},
        {"a text beside it", {"m.kmf", "--run", "keep.txt"}, "keep.txt", "keep.kdf"},
        {"a game", {"m.kmf", "--game", "--run", "g.gin"}, "g.gin", "g.kdf"},
        {"a file in the output folder", {"m.kmf", "--out", "out", "--run", "o.tab"}, "out/o.tab", "out/o.kdf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string kept = slurp(dir_ + "/" + c.kept);
        fs::remove(dir_ + "/" + c.run);
        const Outcome o = run_in(dir_, "kesrun", c.args);
        EXPECT_EQ(o.status, 0) << o.err << o.out;
        EXPECT_EQ(slurp(dir_ + "/" + c.kept), kept);
        EXPECT_TRUE(fs::is_regular_file(dir_ + "/" + c.run)) << c.run;
    }
}

// The private folder of package members goes on every ending: a run ended
// by SIGTERM or SIGHUP removes it with the members in it as the signal ends
// the program; one left by SIGKILL is removed by the next program that
// makes its own. A folder of a process still running, and one of another
// name, stay.
TEST_F(ProgramOutcomes, ThePrivateFolderGoesOnEveryEnding) {
    namespace fs = std::filesystem;
    // A package whose library member is used from a private copy.
    const Scratch_folder outside_folder("kes_outcomes_outside");
    const std::string &outside = outside_folder.path;
    ASSERT_TRUE(package_with_private_library(dir_, outside));
    const std::string tmp = dir_ + "/tmp";
    const std::string running = tmp + "/kestro-" + std::to_string(getpid()) + "-Abc123", other = tmp + "/kestro-notes";
    fs::create_directory(running);
    fs::create_directory(other);
    const Environment_set tmpdir("TMPDIR", tmp);
    auto private_folders = [&] {
        std::vector<std::string> found;
        for (const auto &e : fs::directory_iterator(tmp))
            if (e.path() != running && e.path() != other) found.push_back(e.path().filename().string());
        return found;
    };
    for (int sig : {SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(sig);
        Child_process run(start_long_run(dir_, "lib.kpm", sig));
        ASSERT_GT(run.pid(), 0);
        // The member's copy is in the private folder while the run goes on.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto member_copied = [&] {
            for (const std::string &folder : private_folders())
                if (fs::exists(tmp + "/" + folder + "/1/ext.so")) return true;
            return false;
        };
        while (!member_copied() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(member_copied()) << "the run did not start";
        const pid_t pid = run.pid();
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(run.wait(&status), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        if (sig == SIGKILL) {
            EXPECT_EQ(private_folders().size(), 1u);
            // The next program that makes a private folder removes it, and
            // its own goes at its exit (the member that is no library is
            // named, and the model, which calls none, runs).
            EXPECT_EQ(run_in(dir_, "kesrun", {"lib.kpm", "--run", "short"}).status, 0);
        }
        EXPECT_EQ(private_folders(), std::vector<std::string>{});
        EXPECT_TRUE(fs::is_directory(running));
        EXPECT_TRUE(fs::is_directory(other));
    }
    EXPECT_TRUE(fs::is_empty(outside));
}

// A live run of the user's in another process namespace that shares the
// temporary folder (a sandbox, a container), whose process number is none
// here, keeps its private folder while another program of the user's
// starts and sweeps; once that run is killed outright, its folder goes at
// the next sweep.
TEST_F(ProgramOutcomes, ALiveRunInAnotherProcessNamespaceKeepsItsPrivateFolder) {
    namespace fs = std::filesystem;
    if (system("unshare --pid --kill-child --map-root-user --mount --mount-proc true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no process namespace can be made here";
    // A package whose library member is used from a private copy.
    const Scratch_folder outside_folder("kes_outcomes_sandbox");
    const std::string &outside = outside_folder.path;
    ASSERT_TRUE(package_with_private_library(dir_, outside));
    const std::string tmp = dir_ + "/tmp";
    const Environment_set tmpdir("TMPDIR", tmp);
    auto private_folders = [&] {
        std::vector<std::string> found;
        for (const auto &e : fs::directory_iterator(tmp)) found.push_back(e.path().filename().string());
        return found;
    };
    // The sandbox's run gets a number that no process has here.
    pid_t number = 0;
    for (pid_t pid = 30000; pid > 1000 && !number; pid -= 7)
        if (kill(pid, 0) != 0 && errno == ESRCH) number = pid;
    ASSERT_GT(number, 0);
    const std::string kesrun = std::string(KES_BUILD_DIR) + "/kesrun";
    const std::string script = "echo " + std::to_string(number - 1) +
                               " > /proc/sys/kernel/ns_last_pid || exit 9; \"$0\" lib.kpm --run long --sensitivity long.ksc "
                               "--save s.lst & wait $!";
    Child_process sandbox_run(fork());
    const pid_t sandbox = sandbox_run.pid();
    if (sandbox == 0) {
        if (chdir(dir_.c_str()) != 0) _exit(127);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("unshare", "unshare", "--pid", "--kill-child", "--map-root-user", "--mount", "--mount-proc", "sh", "-c",
               script.c_str(), kesrun.c_str(), (char *)nullptr);
        _exit(127);
    }
    ASSERT_GT(sandbox, 0);
    const std::string folder = tmp + "/kestro-" + std::to_string(number) + "-";
    std::string live;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (live.empty() && std::chrono::steady_clock::now() < until) {
        for (const std::string &name : private_folders())
            if (fs::exists(tmp + "/" + name + "/1/ext.so")) live = tmp + "/" + name;
        if (live.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(live.empty()) << "the sandbox's run did not start";
    EXPECT_EQ(live.compare(0, folder.size(), folder), 0) << live;
    // Another program of the user's sweeps as it starts, and again as it
    // makes its own private folder.
    EXPECT_EQ(run_in(dir_, "kesrun", {"lib.kpm", "--run", "short"}).status, 0);
    EXPECT_EQ(waitpid(sandbox, nullptr, WNOHANG), 0) << "the sandbox's run ended";
    EXPECT_TRUE(fs::exists(live + "/1/ext.so"));
    EXPECT_EQ(private_folders().size(), 1u);
    // Killed outright, the run leaves its folder; its lock is free once the
    // sandbox is gone, and the next program removes the folder.
    kill(sandbox, SIGKILL);
    ASSERT_EQ(sandbox_run.wait(nullptr), sandbox);
    const auto freed_by = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto lock_free = [&] {
        const int fd = open((live + "/.lock").c_str(), O_RDONLY | O_CLOEXEC);
        const bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0) close(fd);
        return free;
    };
    while (!lock_free() && std::chrono::steady_clock::now() < freed_by)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(lock_free()) << "the sandbox's run did not end";
    EXPECT_TRUE(fs::exists(live));
    EXPECT_EQ(run_in(dir_, "kesrun", {"lib.kpm", "--run", "short"}).status, 0);
    EXPECT_EQ(private_folders(), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(outside));
}

// A package's document that cannot go beside the package reaches its
// viewer: the viewer, which reads it only after kesrun has ended, is given
// a copy in the user's cache folder that outlasts kesrun, where copies
// older than a day are removed and newer ones kept. The cache folder may
// be a link (the user's, to another disk say); the program's own folders
// in it may not, nor be another's or open to others. With no cache folder
// to hold it, the command says the document cannot be shown and fails.
TEST_F(ProgramOutcomes, APackagesDocumentReachesItsViewer) {
    namespace fs = std::filesystem;
    fs::create_directories(dir_ + "/src");
    fs::create_directories(dir_ + "/bin");
    fs::copy_file(dir_ + "/m.kmf", dir_ + "/src/m.kmf");
    const std::string manual = "%PDF the package's manual\n";
    spit(dir_ + "/src/manual.pdf", manual);
    ASSERT_EQ(run_in(dir_, "kespack", {"doc.kpm", "src/m.kmf", "src/manual.pdf"}).status, 0);
    // A manual of the user's own beside the package: the member cannot take
    // its place (there is no one to ask), so it is used from a private copy.
    spit(dir_ + "/manual.pdf", "the user's own manual\n");
    spit(dir_ + "/help.txt", "SPECIAL>WINHELP|manual.pdf\n");
    // The viewer reads the file once the test says kesrun has ended.
    const std::string seen = dir_ + "/seen", ended = dir_ + "/ended";
    spit(dir_ + "/bin/xdg-open", "#!/bin/sh\nfor i in $(seq 1 400); do [ -e '" + ended + "' ] && break; sleep 0.05; done\n"
                                 "cat \"$1\" > '" + seen + ".part' 2>/dev/null; mv '" + seen + ".part' '" + seen + "'\n");
    fs::permissions(dir_ + "/bin/xdg-open", fs::perms::owner_all);
    const std::string cache = dir_ + "/cache", shown = cache + "/kestro/shown";
    fs::create_directories(shown + "/old");
    fs::create_directories(shown + "/recent");
    // The program's own folders as it makes them.
    chmod((cache + "/kestro").c_str(), 0700);
    chmod(shown.c_str(), 0700);
    const time_t two_days_ago = time(nullptr) - 2 * 24 * 60 * 60;
    const struct timespec times[2] = {{two_days_ago, 0}, {two_days_ago, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (shown + "/old").c_str(), times, 0), 0);
    spit(dir_ + "/not-a-folder", "a file where the cache folder would be\n");
    // The user's cache folder a link to a folder on another disk.
    fs::create_directories(dir_ + "/disk/cache");
    fs::create_directory_symlink(dir_ + "/disk/cache", dir_ + "/linked-cache");
    // The program's own folders there a link, or open to others.
    fs::create_directories(dir_ + "/elsewhere/shown");
    fs::create_directories(dir_ + "/kestro-link");
    fs::create_directory_symlink(dir_ + "/elsewhere", dir_ + "/kestro-link/kestro");
    fs::create_directories(dir_ + "/shown-link/kestro");
    chmod((dir_ + "/shown-link/kestro").c_str(), 0700);
    fs::create_directory_symlink(dir_ + "/elsewhere/shown", dir_ + "/shown-link/kestro/shown");
    fs::create_directories(dir_ + "/open-kestro/kestro");
    chmod((dir_ + "/open-kestro/kestro").c_str(), 0777);
    const std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    const Environment_set viewer_first("PATH", dir_ + "/bin:" + path);
    const Environment_set cache_home("XDG_CACHE_HOME");
    const struct {
        const char *what;
        std::string cache;
        int status;
    } cases[] = {
        {"a cache folder", cache, 0},
        {"a cache folder that is a link", dir_ + "/linked-cache", 0},
        {"no cache folder to be had", dir_ + "/not-a-folder", 1},
        {"the program's folder in it a link", dir_ + "/kestro-link", 1},
        {"the folder of shown copies a link", dir_ + "/shown-link", 1},
        {"the program's folder open to others", dir_ + "/open-kestro", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(seen);
        fs::remove(ended);
        setenv("XDG_CACHE_HOME", c.cache.c_str(), 1);
        const Outcome o = run_in(dir_, "kesrun", {"doc.kpm", "--commands", "help.txt"});
        spit(ended, "");
        EXPECT_EQ(o.status, c.status) << o.err << o.out;
        EXPECT_EQ(slurp(dir_ + "/manual.pdf"), "the user's own manual\n");
        if (c.status != 0) {
            EXPECT_NE(o.err.find("manual.pdf cannot be shown"), std::string::npos) << o.err;
            continue;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(seen) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(slurp(seen), manual) << "the viewer found no document";
        if (c.cache == cache) {
            EXPECT_FALSE(fs::exists(shown + "/old"));
            EXPECT_TRUE(fs::exists(shown + "/recent"));
        }
    }
    // The copy went to the folder the link leads to; nothing to the folders
    // that the program's own links led to.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "/disk/cache/kestro/shown"), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_empty(dir_ + "/elsewhere/shown"));
    EXPECT_TRUE(fs::is_empty(dir_ + "/open-kestro/kestro"));
}

// A run file cut short is refused by every reader: cut to each whole
// percent of its bytes, a run (held, and one with a delay section at its
// end) or a dataset is not exported but named as cut short, exit status 1,
// no output written; compared, used as data, resumed or drawn, the cut run
// is named so too. The whole file is read.
TEST_F(ProgramOutcomes, ACutShortRunIsRefusedByEveryReader) {
    namespace fs = std::filesystem;
    spit(dir_ + "/delay.kmt", model_text(entry("Stock = INTEG(1, 0)") + entry("smooth = SMOOTH(Stock, 3)")));
    ASSERT_EQ(run_in(dir_, "kmt2kmf", {"delay.kmt"}).status, 0);
    ASSERT_EQ(run_in(dir_, "kesrun", {"delay.kmf", "--run", "delayed"}).status, 0);
    spit(dir_ + "/series.tab", "Time\t0\t1\t2\t3\t4\t5\nx\t1\t2\t3\t4\t5\t6\ny\t6\t5\t4\t3\t2\t1\n");
    ASSERT_EQ(run_in(dir_, "kesdata", {"convert", "series.tab", "-o", "dataset.kdf"}).status, 0);
    for (const char *run : {"keep.kdf", "delayed.kdf", "dataset.kdf"}) {
        SCOPED_TRACE(run);
        const std::string whole = slurp(dir_ + "/" + run);
        for (int percent = 1; percent <= 100; percent++) {
            SCOPED_TRACE(percent);
            spit(dir_ + "/cut.kdf", whole.substr(0, whole.size() * percent / 100));
            const Outcome o = run_in(dir_, "kesdata", {"export", "cut.kdf", "--as", "tab", "-o", "cut.tab"});
            if (percent == 100) {
                EXPECT_EQ(o.status, 0) << o.err;
                EXPECT_TRUE(fs::exists(dir_ + "/cut.tab"));
                fs::remove(dir_ + "/cut.tab");
                continue;
            }
            EXPECT_EQ(o.status, 1);
            EXPECT_NE(o.err.find("cut.kdf is cut short"), std::string::npos) << o.err;
            EXPECT_FALSE(fs::exists(dir_ + "/cut.tab"));
        }
    }
    const std::string whole = slurp(dir_ + "/keep.kdf");
    spit(dir_ + "/cut.kdf", whole.substr(0, whole.size() * 77 / 100));
    const struct {
        const char *what;
        const char *program;
        std::vector<std::string> args;
        const char *not_written;
    } cases[] = {
        {"compared", "kesdata", {"compare", "keep.kdf", "cut.kdf"}, nullptr},
        {"data of a run", "kesrun", {"m.kmf", "--data", "cut.kdf", "--run", "fed"}, "fed.kdf"},
        {"resumed", "kesrun", {"m.kmf", "--resume", "cut", "--run", "resumed"}, "resumed.kdf"},
        {"drawn", "kesrun", {"m.kmf", "--tool", "Graph", "Population", "--load", "cut.kdf", "--png", "cut.png"},
         "cut.png"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = run_in(dir_, c.program, c.args);
        EXPECT_EQ(o.status, 1) << o.out;
        EXPECT_NE(o.err.find("cut.kdf is cut short"), std::string::npos) << o.err;
        if (c.not_written) { EXPECT_FALSE(fs::exists(dir_ + "/" + c.not_written)); }
    }
}
