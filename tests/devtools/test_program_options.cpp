// The programs' command lines as a user meets them: --help prints the usage
// on standard output and exits 0, a wrong option prints it on standard
// error and exits 2, and each program's manual page names every option its
// usage lists. Run with no display: none of this may need one. The
// headless programs load no window or drawing library; kesrun hands the
// pictures and command scripts to kesrun-full beside it, and works alone
// for the rest.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>

#include "tests/support/file_helpers.h"
#include "tests/support/program_statuses.h"
#include "tests/support/run_program.h"

namespace {

const char *const Programs[] = {"kestro", "kesrun", "kmt2kmf", "kesdata", "kespack", "kesdump"};

// The options a usage text names: words starting with '-' after a blank,
// a bracket, a bar or the start of a line.
std::set<std::string> options_named(const std::string &usage) {
    std::set<std::string> names;
    static const std::regex option(R"((?:^|[\s\[|(,])(--?[A-Za-z][A-Za-z0-9-]*))");
    for (std::sregex_iterator it(usage.begin(), usage.end(), option), end; it != end; ++it) names.insert((*it)[1]);
    return names;
}

// The program's manual page lists the statuses its usage lists, is its own
// and names every option the usage names.
void expect_page_follows_usage(const std::string &program, const std::string &usage) {
    const std::string man = man_text(program);
    ASSERT_FALSE(man.empty()) << "no manual page";
    EXPECT_EQ(exit_statuses_of_usage(usage), exit_statuses_of_page(man));
    EXPECT_NE(man.find(".SH NAME\n" + program + " -"), std::string::npos) << "the page is another's";
    const std::set<std::string> named = options_named(usage);
    EXPECT_FALSE(named.empty());
    for (const std::string &option : named)
        EXPECT_NE(man.find(option), std::string::npos) << option << " is not in the manual page";
}

class ProgramOptions : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        dir_ = make_temp_dir("kes_options");
    }
    void TearDown() override { system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string dir_;
};

TEST_F(ProgramOptions, HelpAndWrongOptionsAnswerAsTheManualPageSays) {
    for (const char *program : Programs) {
        SCOPED_TRACE(program);
        std::string out, err;
        ASSERT_EQ(run_program(program, {"--help"}, dir_, &out, false, false, &err), 0);
        EXPECT_EQ(out.rfind("usage: ", 0), 0u) << out;
        EXPECT_EQ(err, "");
        const std::string usage = out;

        for (const std::vector<std::string> &wrong :
             std::vector<std::vector<std::string>>{{"--no-such-option"}, {"model.kmf", "--no-such-option"}}) {
            EXPECT_EQ(run_program(program, wrong, dir_, &out, false, false, &err), 2) << wrong.back();
            EXPECT_EQ(out, "");
            EXPECT_NE(err.find("usage: "), std::string::npos) << err;
        }

        expect_page_follows_usage(program, usage);
    }
}

// The installers answer the same way before they open a window or touch a
// file: run with no display and a home of their own, they leave both as
// they were (as root, the wizard would otherwise install for every user).
// Each has its manual page, but for the helper kesinst, which only the
// bundle installer runs.
TEST_F(ProgramOptions, TheInstallersAnswerHelpAndWrongOptionsWithoutStarting) {
    const std::string home = dir_ + "/home";
    ASSERT_EQ(system(("mkdir -p '" + home + "'").c_str()), 0);
    const char *saved = getenv("HOME");
    const std::string saved_home = saved ? saved : "";
    setenv("HOME", home.c_str(), 1);
    for (const char *program : {"kestro-setup", "kestro-uninstall", "kesfront", "kesinst", "kestro-mkpayload"}) {
        SCOPED_TRACE(program);
        std::string out, err;
        EXPECT_EQ(run_program(program, {"--help"}, dir_, &out, false, true, &err), 0);
        EXPECT_EQ(out.rfind("usage: ", 0), 0u) << out;
        EXPECT_EQ(err, "");
        EXPECT_FALSE(exit_statuses_of_usage(out).empty()) << out;
        if (std::string(program) != "kesinst") expect_page_follows_usage(program, out);
        EXPECT_EQ(run_program(program, {"--no-such-option"}, dir_, &out, false, true, &err), 2);
        EXPECT_NE(err.find("usage: "), std::string::npos) << err;
        EXPECT_EQ(err.find("GTK"), std::string::npos) << err;
        EXPECT_EQ(folder_listing(home), (std::map<std::string, std::string>{}));
    }
    setenv("HOME", saved_home.c_str(), 1);
}

// kestro takes a settings file before the model, and nothing else there.
TEST_F(ProgramOptions, KestroTakesASettingsFileBeforeTheModel) {
    std::string out, err;
    EXPECT_EQ(run_program("kestro", {"a.kmf", "b.kmf"}, dir_, &out, false, true, &err), 2);
    EXPECT_NE(err.find("usage: "), std::string::npos) << err;
    // Taken: with no display it goes on until the window layer finds none.
    EXPECT_NE(run_program("kestro", {"my.ini", "model.kmf"}, dir_, &out, false, true, &err), 2);
    EXPECT_EQ(err.find("usage: "), std::string::npos) << err;
}

// kestro refuses model text and says to convert it (the model reading
// tests show it): its usage says so, as its manual page does, and
// promises no conversion.
TEST_F(ProgramOptions, KestroSaysModelTextIsNotOpened) {
    std::string usage;
    ASSERT_EQ(run_program("kestro", {"--help"}, dir_, &usage), 0);
    EXPECT_NE(usage.find("Model text (kmt) is not opened: convert it with\nkmt2kmf"), std::string::npos) << usage;
    EXPECT_EQ(usage.find("converted"), std::string::npos) << usage;
    const std::string man = man_text("kestro");
    EXPECT_NE(man.find("is not opened: the program says to convert it"), std::string::npos);
}

// The headless programs start without the toolkit: the dynamic loader,
// asked to list what it would load, names no window or drawing library.
TEST_F(ProgramOptions, HeadlessProgramsLoadNoWindowLibrary) {
    for (const char *program : {"kesrun", "kmt2kmf", "kesdata", "kespack", "kesdump"}) {
        SCOPED_TRACE(program);
        std::string loaded;
        setenv("LD_TRACE_LOADED_OBJECTS", "1", 1);
        const int status = run_program(program, {"--version"}, dir_, &loaded);
        unsetenv("LD_TRACE_LOADED_OBJECTS");
        EXPECT_EQ(status, 0);
        EXPECT_NE(loaded.find("libc.so"), std::string::npos) << loaded;
        // The sanitizer builds link every program against the one shared
        // library of all subsystems, the window layer's included.
        if (loaded.find("libkes_core.so") != std::string::npos) GTEST_SKIP() << "programs linked to the shared core";
        for (const char *library : {"libwx_", "libgtk", "libgdk", "libcairo", "libX11"})
            EXPECT_EQ(loaded.find(library), std::string::npos) << library << " in\n" << loaded;
    }
}

// kesrun alone (its language file beside it) simulates; a picture or a
// command script goes to kesrun-full, and without a kesrun-full it may
// start, kesrun says so and fails.
TEST_F(ProgramOptions, KesrunHandsPicturesAndScriptsToKesrunFull) {
    const std::string build = KES_BUILD_DIR;
    const std::string alone = dir_ + "/kesrun";
    ASSERT_EQ(system(("cp '" + build + "/kesrun' '" + build + "/en05100201.krf' '" + build + "/kesread.kmf' '" + dir_ +
                      "/'").c_str()),
              0);
    std::string out, err;
    EXPECT_EQ(run_program(alone, {"kesread.kmf", "--tab", "kesread.tab"}, dir_, &out, false, true, &err), 0) << err;
    EXPECT_NE(slurp(dir_ + "/kesread.tab").find("Time\t"), std::string::npos);

    const std::string script = dir_ + "/script.txt";
    spit(script, "SIMULATE>RUNNAME|scripted\n");
    const std::vector<std::vector<std::string>> handed = {
        {"kesread.kmf", "--graph", "Time", "--png", "graph.png"},
        {"kesread.kmf", "--sketch", "1", "--pdf", "view.pdf"},
        {"kesread.kmf", "--commands", script},
    };
    for (const auto &args : handed) {
        SCOPED_TRACE(args[1]);
        EXPECT_EQ(run_program(alone, args, dir_, &out, false, true, &err), 1);
        EXPECT_NE(err.find("kesrun-full cannot be started: it does not exist"), std::string::npos) << err;
    }
    // A kesrun-full that others may change is not started.
    ASSERT_EQ(system(("cp '" + build + "/kesrun-full' '" + dir_ + "/'").c_str()), 0);
    ASSERT_EQ(chmod((dir_ + "/kesrun-full").c_str(), 0775), 0);
    EXPECT_EQ(run_program(alone, handed[0], dir_, &out, false, true, &err), 1);
    EXPECT_NE(err.find("another user owns it or may change it"), std::string::npos) << err;
    EXPECT_NE(access((dir_ + "/graph.png").c_str(), F_OK), 0);
    // Kept as a program is kept, it draws.
    ASSERT_EQ(chmod((dir_ + "/kesrun-full").c_str(), 0755), 0);
    EXPECT_EQ(run_program(alone, handed[0], dir_, &out, false, true, &err), 0) << err;
    EXPECT_EQ(access((dir_ + "/graph.png").c_str(), F_OK), 0);
}

}  // namespace
