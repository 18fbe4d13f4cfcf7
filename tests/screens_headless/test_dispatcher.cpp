// The command dispatcher: the walk (CANCEL, bare words, unknown families,
// IFTHENELSE with both branches, the MENU gate), BRANCH labels and their
// continuation, FILE and LOG commands on real files, and the syntax-check
// mode's reports for every family's keywords.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/globals.h"
#include "runtime/threads.h"
#include "screens/command_thread.h"
#include "screens/dispatcher.h"
#include "tests/screens_headless/screen_fixture.h"
#include "tests/support/file_helpers.h"
#include "tests/support/message_capture.h"

namespace {

bool has_number(const Message_capture &cap, int number) {
    for (auto &m : cap.numbers())
        if (m.second == number) return true;
    return false;
}

class Dispatcher_test : public ::testing::Test {
protected:
    void SetUp() override {
        setup_mutex();
        dir_ = make_temp_dir("kes_commands");
        log_ = dir_ + "/app.log";
        EV.app_mode = 0;
        GV.model = nullptr;
        // Without a model, commands change files of the working folder only.
        before_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(before_);
        std::filesystem::remove_all(dir_);
    }
    int run(const std::string &text, CustomScreen *screen = nullptr, Block_slot block = nullptr,
            uint32_t *label = nullptr) {
        return _do_screen_command(screen, block, text.c_str(), 0, 0, label);
    }
    int check(const std::string &text) { return _do_screen_command(nullptr, nullptr, text.c_str(), 0, 1, nullptr); }
    // A command writing word into the log.
    std::string note(const std::string &word) { return "LOG>MESSAGE|" + log_ + "|" + word; }
    std::string logged() { return std::filesystem::exists(log_) ? slurp(log_) : std::string(); }
    std::string dir_, log_;
    std::filesystem::path before_;
};

TEST_F(Dispatcher_test, TheWalkRunsCommandsInOrderAndStopsWhereACommandSays) {
    Message_capture cap;
    EXPECT_EQ(run(""), 1);
    EXPECT_EQ(run("   "), 1);
    EXPECT_EQ(run(note("a") + "&" + note("b")), 1);
    EXPECT_EQ(logged(), "a\nb\n");
    // CANCEL ends the string with success; a bare word and an unknown
    // family stop it.
    EXPECT_EQ(run("CANCEL&" + note("never")), 1);
    EXPECT_EQ(run(note("c") + "&NOSUCH&" + note("never")), 0);
    EXPECT_EQ(run(note("d") + "&NOSUCH>THING&" + note("never")), 0);
    // A command that fails stops the rest.
    EXPECT_EQ(run("FILE>SHELL|prog&" + note("never")), 0);
    EXPECT_EQ(logged(), "a\nb\nc\nd\n");
}

TEST_F(Dispatcher_test, IfThenElseRunsExactlyOneBranchAndWhatFollows) {
    const std::string there = dir_ + "/there";
    std::ofstream(there) << "x";
    Message_capture cap;
    const std::string branches = "&" + note("yes") + "&" + note("no") + "&" + note("after");
    EXPECT_EQ(run("IFTHENELSE&FILE>EXISTS|" + there + branches), 1);
    EXPECT_EQ(logged(), "yes\nafter\n");
    std::filesystem::remove(log_);
    EXPECT_EQ(run("IFTHENELSE&FILE>EXISTS|" + dir_ + "/missing" + branches), 1);
    EXPECT_EQ(logged(), "no\nafter\n");
}

TEST_F(Dispatcher_test, WhileAMenuCommandRunsOnlyAStopGetsThrough) {
    Message_capture cap;
    EV.menu_command_depth = 1;
    GV.stop_request = 0;
    EXPECT_EQ(run(note("never")), 0);
    EXPECT_EQ(run("SPECIAL>STOPSIM|SAVE"), 1);
    EXPECT_EQ(GV.stop_request.load(), 2);
    EXPECT_EQ(run("special>stopsim|nosave"), 1);
    EXPECT_EQ(GV.stop_request.load(), 3);
    EV.menu_command_depth = 0;
    GV.stop_request = 0;
    // Nothing runs: the stop changes nothing.
    EXPECT_EQ(run("SPECIAL>STOPSIM"), 1);
    EXPECT_EQ(GV.stop_request.load(), 0);
    EXPECT_EQ(logged(), "");
}

TEST_F(Dispatcher_test, BranchFindsItsLabelAndTheRunContinuesThere) {
    Screen_fixture s;
    s.add(SO_BUTTON, "Go", note("button"));
    const uint32_t label = s.add(SO_BRANCH, "Later", note("label") + "&BRANCH>End");
    const uint32_t end = s.add(SO_BRANCH, "END", note("end"), "NextScreen");
    uint32_t found = 0;
    EXPECT_EQ(run(note("first") + "&BRANCH>later&" + note("never"), s.screen(), s.block(), &found), BRANCH_FOUND);
    EXPECT_EQ(found, label);
    EXPECT_EQ(logged(), "first\n");
    EXPECT_EQ(run("BRANCH>Nowhere", s.screen(), s.block()), 0);
    // Continued: the label's command, its own branch, and the last label is
    // the one whose target would be shown.
    std::filesystem::remove(log_);
    uint32_t last = 0;
    EXPECT_EQ(run_with_branches(s.screen(), s.block(), "BRANCH>LATER", 0, &last), 1);
    EXPECT_EQ(last, end);
    EXPECT_EQ(logged(), "label\nend\n");
}

// BRANCH labels that lead round for ever stop with message 240, from an
// object's command and from a timer's alike; a label without a command
// ends the string as done.
TEST_F(Dispatcher_test, BranchLoopsStopWithTheirMessage) {
    Screen_fixture s;
    s.add(SO_BRANCH, "round", note("round") + "&BRANCH>again");
    s.add(SO_BRANCH, "again", "BRANCH>round");
    const uint32_t end = s.add(SO_BRANCH, "end", "", "Next");
    const uint32_t limit = block_header(s.block())->capacity;
    CV.current_screen = 0;
    Message_capture cap;
    EXPECT_EQ(run_with_branches(s.screen(), s.block(), "BRANCH>round", 0, nullptr), 0);
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{8, MSG_BRANCH_LOOP}}));
    // Each pass through the labels ran its command once.
    EXPECT_EQ(logged().size(), (limit + 1) / 2 * std::string("round\n").size());
    cap.clear();
    DispatchRequest *timer = new DispatchRequest;
    timer->kind = DISPATCH_TIMER;
    timer->command = "BRANCH>again";
    CV.dispatch_count++;
    EXPECT_EQ(command_dispatch_execute(timer), 0);
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{8, MSG_BRANCH_LOOP}}));
    EXPECT_EQ(CV.dispatch_count.load(), 0);
    uint32_t last = 0;
    EXPECT_EQ(run_with_branches(s.screen(), s.block(), "BRANCH>end", 0, &last), 1);
    EXPECT_EQ(last, end);
}

TEST_F(Dispatcher_test, FileCommandsWorkOnTheNamedFiles) {
    Message_capture cap;
    const std::string a = dir_ + "/a.txt", b = dir_ + "/b.txt", c = dir_ + "/c.txt";
    EXPECT_EQ(run("FILE>CREATE|" + a), 1);
    EXPECT_TRUE(std::filesystem::exists(a));
    EXPECT_EQ(run("FILE>COPY|" + a + "|" + b), 1);
    EXPECT_EQ(run("FILE>RENAME|" + b + "|" + c), 1);
    EXPECT_FALSE(std::filesystem::exists(b));
    EXPECT_TRUE(std::filesystem::exists(c));
    EXPECT_EQ(run("FILE>DELETE|" + c), 1);
    EXPECT_FALSE(std::filesystem::exists(c));
    cap.clear();
    // A missing file is not deleted; outside an application the failure is
    // reported with the option as written.
    EXPECT_EQ(run("FILE>DELETE|" + c), 0);
    ASSERT_FALSE(cap.messages().empty());
    EXPECT_EQ(cap.messages().back().text.find("FILE>DELETE|" + c + " failed"), 0u) << cap.messages().back().text;
    EV.app_mode = 1;
    cap.clear();
    EXPECT_EQ(run("FILE>DELETE|" + c), 0);
    EXPECT_TRUE(cap.messages().empty());
    EV.app_mode = 0;
    // Programs are never started; without a name the command does nothing.
    EXPECT_EQ(run("FILE>SHELL|" + a), 0);
    EXPECT_EQ(run("FILE>SHELL"), 1);
    EXPECT_EQ(run("FILE>NOSUCH|" + a), 1);
}

TEST_F(Dispatcher_test, CommandsUseNoFileOutsideTheApplicationsFolder) {
    const std::string outside = make_temp_dir("kes_outside");
    const std::string kept = outside + "/kept.txt";
    std::ofstream(kept) << "mine";
    std::filesystem::create_directory(dir_ + "/sub");
    Message_capture cap;
    const struct {
        std::string text;
        int result;
    } cases[] = {
        {"FILE>DELETE|" + kept, 0},
        {"FILE>DELETE|@" + kept, 0},
        {"FILE>DELETE|../" + std::filesystem::path(outside).filename().string() + "/kept.txt", 0},
        {"FILE>RENAME|" + kept + "|mine.txt", 0},
        {"FILE>COPY|" + kept + "|" + outside + "/copy.txt", 0},
        {"FILE>CREATE|" + outside + "/new.txt", 0},
        {"LOG>CREATE|" + kept, 0},
        {"LOG>MESSAGE|sub/../../x.log|text", 0},
        // Reading counts too: a file outside is not copied in.
        {"FILE>COPY|" + kept + "|copy.txt", 0},
        {"FILE>EXISTS|" + kept, 0},
        // Inside the folder, by a relative or a full name: allowed.
        {"FILE>CREATE|inside.txt", 1},
        {"FILE>COPY|inside.txt|copy.txt", 1},
        {"LOG>CREATE|sub/app.log", 1},
        {"FILE>DELETE|" + dir_ + "/copy.txt", 1},
    };
    for (const auto &c : cases) {
        cap.clear();
        EXPECT_EQ(run(c.text), c.result) << c.text;
        if (!c.result) {
            EXPECT_TRUE(has_number(cap, MSG_OUTSIDE_FOLDER)) << c.text;
        }
    }
    EXPECT_EQ(slurp(kept), "mine");
    EXPECT_FALSE(std::filesystem::exists(outside + "/copy.txt"));
    EXPECT_FALSE(std::filesystem::exists(outside + "/new.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/sub/app.log"));
    std::filesystem::remove_all(outside);
}

// READINI sets the options from the named settings file over the defaults;
// the panels' page choices (the last values of history_comment) stay.
TEST_F(Dispatcher_test, ReadIniTakesTheOptionsOfTheFileAndKeepsThePanelPages) {
    const std::string ini = dir_ + "/other.ini";
    spit(ini, "[kestro]\nGraphDiv=3,12\nhistory_comment=0,1,5,6\n");
    EV.graph_div[0] = 9;
    EV.xls_options[2] = 1;
    EV.control_page_index = 2;
    EV.subscript_choice = 1;
    EXPECT_EQ(run("SPECIAL>READINI|" + ini), 1);
    EXPECT_EQ(EV.graph_div[0], 3);
    EXPECT_EQ(EV.graph_div[1], 12);
    EXPECT_EQ(EV.xls_options[2], 0);  // not in the file: the default
    EXPECT_EQ(EV.history_comment[0], 0);
    EXPECT_EQ(EV.history_comment[1], 1);
    EXPECT_EQ(EV.control_page_index, 2);
    EXPECT_EQ(EV.subscript_choice, 1);
    EXPECT_EQ(SS.ini_file, nullptr);
}

TEST_F(Dispatcher_test, LogCommandsStartAndAppendTheLog) {
    EXPECT_EQ(run(note("old")), 1);
    EXPECT_EQ(run("LOG>CREATE|" + log_), 1);
    const std::string started = logged();
    EXPECT_EQ(started.rfind("Log file started ", 0), 0u) << started;
    EXPECT_EQ(started.find("old"), std::string::npos);
    EXPECT_EQ(run("LOG>TIMESTAMP|" + log_ + "&" + note("line")), 1);
    EXPECT_EQ(logged().substr(logged().size() - 5), "line\n");
    EXPECT_EQ(run("LOG>TIMESTAMP"), 0);
    EXPECT_EQ(run("LOG>MESSAGE|" + dir_ + "/no/such/folder/x.log|text"), 0);
    EXPECT_EQ(run("LOG>MESSAGE|" + log_), 1);  // nothing to write
}

TEST_F(Dispatcher_test, SyntaxCheckReportsUnknownWordsAndChangesNothing) {
    // Every known keyword of every family passes without a report.
    const char *known[] = {
        "MENU>RUN", "MENU>exit", "MENU>KDF2DLIST|a", "SIMULATE>RUNNAME|x", "SIMULATE>SETVAL|a=1", "SIMULATE>1TABCHG",
        "SIMULATE>INTEGTYPE|3", "GAME>GAMEON", "GAME>READKDF|x", "SPECIAL>MESSAGE|hi", "SPECIAL>LOADDLL|x",
        "SPECIAL>STOPSIM", "SPECIAL>WINHELP|doc.pdf", "PRINT>!", "EXPORT>graph", "CUSTOM>x", "WORKBENCH>x",
        "TIMEAXIS>RESET", "TIMEAXIS>STARTTIME|3", "BRANCH>anything", "TEST>a>1", "FILE>DELETE|x",
        "SKETCH>ZOOM|main|50", "SETTING>EURONUMBER|1", "TIMER>CREATE|t", "TIMER>EXECUTE|t", "LOG>CREATE|x",
        "LIVETUNE>GO", "LIVETUNE>AUTO|0", "IFTHENELSE&TEST>a=1&LOG>CREATE|x&LOG>CREATE|y",
    };
    for (const char *text : known) {
        Message_capture cap;
        EXPECT_EQ(check(text), 1) << text;
        EXPECT_TRUE(cap.messages().empty()) << text << ": " << cap.messages()[0].text;
    }
    // Unknown words: the numbered or named report at level 5, and the
    // family's own result.
    const struct {
        const char *text;
        int number;          // -1: the report names the command instead
        const char *shown;   // what a named report says
        int result;
    } unknown[] = {
        {"NOSUCH>X", 242, nullptr, 1},
        {"MENU>NOSUCH", 239, nullptr, 1},
        {"TIMEAXIS>NOSUCH", 241, nullptr, 1},
        {"SPECIAL>NOSUCH", 246, nullptr, 1},
        {"HELLO", 238, nullptr, 0},
        {"SIMULATE>NOSUCH", -1, "Unknown SIMULATE>NOSUCH", 0},
        {"GAME>NOSUCH", -1, "Unknown GAME>NOSUCH", 1},
        {"FILE>NOSUCH", -1, "Unknown FILE>NOSUCH", 1},
        {"SKETCH>NOSUCH", -1, "Unknown SKETCH>NOSUCH", 0},
        {"SETTING>NOSUCH", -1, "Unknown SETTING>NOSUCH", 1},
        {"TIMER>NOSUCH", -1, "Unknown TIMER>NOSUCH", 0},
        {"LOG>NOSUCH", -1, "Unknown LOG>NOSUCH", 1},
        {"LIVETUNE>NOSUCH", -1, "Unknown LIVETUNE>NOSUCH", 1},
        {"SPECIAL>WINHELP", -1, "WINHELP must name help file", 1},
        {"IFTHENELSE&IFTHENELSE&TEST>a=1&LOG>CREATE|x&LOG>CREATE|y", 236, nullptr, 1},
        {"IFTHENELSE&TEST>a=1", 237, nullptr, 1},
    };
    for (const auto &u : unknown) {
        Message_capture cap;
        EXPECT_EQ(check(u.text), u.result) << u.text;
        const auto messages = cap.messages();
        ASSERT_FALSE(messages.empty()) << u.text;
        EXPECT_EQ(messages[0].level, 5) << u.text;
        if (u.number > 0) EXPECT_EQ(messages[0].number, u.number) << u.text;
        else EXPECT_NE(messages[0].text.find(u.shown), std::string::npos) << u.text << ": " << messages[0].text;
    }
    // Nothing was done: no file was made by the checked commands.
    EXPECT_FALSE(std::filesystem::exists("x"));
    EXPECT_FALSE(std::filesystem::exists(log_));
}

TEST_F(Dispatcher_test, TheMenuTableHasEveryKeyword) {
    const struct {
        const char *keyword;
        int command;
    } rows[] = {{"EXIT", 593},    {"LOAD_RUN", 537}, {"REDO_GRAPHS", 510}, {"RUN", 501},      {"RUN1", 500},
                {"GAME", 539},    {"RUN_OPTIMIZE", 534}, {"RUN_SENSITIVITY", 538}, {"LIVETUNE", 542},
                {"DAT2KDF", 533}, {"TAB2KDF", 540},  {"SS2KDF", 540},     {"WK12KDF", 549},  {"XLS2KDF", 550},
                {"SENS2TAB", 584}, {"KDF2TAB", 544}, {"KDF2WK1", 545},    {"KDF2DAT", 543},  {"KDF2XLS", 546},
                {"KDF2DLIST", 586}, {"ABOUT", 518},  {"run", 501},        {"NOSUCH", 0},     {"RUN ", 0}};
    for (const auto &r : rows) EXPECT_EQ(menu_command_number(r.keyword), r.command) << r.keyword;
}

}  // namespace
