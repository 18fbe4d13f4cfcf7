// What command strings may reach: every command that takes a file name
// keeps to the model's folder (no "..", no full path elsewhere, no link
// out), libraries load only when no other user could have changed them,
// help documents open only as pages, mail addresses or documents, and
// writing the changes with none pending leaves the file alone.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dialogs/common/dialog_hooks.h"
#include "dialogs/common/file_dialog.h"
#include "engine/plugin.h"
#include "rundata/exchange/data_links.h"
#include "runtime/checked_place.h"
#include "runtime/globals.h"
#include "runtime/package.h"
#include "runtime/vfile.h"
#include "screens/dispatcher.h"
#include "shell/data_commands.h"
#include "shell/main_menu.h"
#include "shell/sim_dispatch.h"
#include "tests/engine/run_inputs_fixture.h"
#include "tests/support/file_helpers.h"

namespace {

namespace fs = std::filesystem;

std::string model_text() {
    return "{UTF-8}\n" + entry("c = 2") + entry("stock = INTEG(1, c * 2)") + control_text(0, 4, 1, "1");
}

// The model runs in app/ (the working folder, as it has no file); outside/
// beside it holds a user's file that no command may reach.
class Command_rights_test : public Inputs_test {
protected:
    void SetUp() override {
        Inputs_test::SetUp();
        ASSERT_TRUE(load(model_text()));
        current_run_setup() = Model_run_setup{};
        app_ = dir_ + "/app";
        outside_ = dir_ + "/outside";
        fs::create_directories(app_ + "/sub");
        fs::create_directories(outside_);
        spit(outside_ + "/victim.txt", "user's 14 byte");
        fs::create_directory_symlink(outside_, app_ + "/out");
        fs::create_symlink(outside_ + "/new.txt", app_ + "/dangling.txt");
        // A command that opens a run file opens the name with its ending.
        fs::create_symlink(outside_ + "/new.kdf", app_ + "/dangling.kdf");
        before_ = fs::current_path();
        fs::current_path(app_);
        memcpy(saved_work_, EV.work_dir, sizeof saved_work_);
        snprintf(EV.work_dir, sizeof EV.work_dir, "%s/", app_.c_str());
    }
    void TearDown() override {
        memcpy(EV.work_dir, saved_work_, sizeof saved_work_);
        fs::current_path(before_);
        EV.work_dir[0] = 0;  // a file chosen in a dialog made its folder the working one
        current_run_setup() = Model_run_setup{};
        _reset_mod_level();
        GV.game_state = 0;
        Inputs_test::TearDown();
    }
    int run(const std::string &text) { return _do_screen_command(nullptr, nullptr, text.c_str(), 0, 0, nullptr); }
    std::string app_, outside_;
    fs::path before_;
    char saved_work_[sizeof EV.work_dir];
};

// Every command that takes a file name, with {} where the name goes; game
// commands that read run only during a game.
struct Named_command {
    const char *text;
    bool resolved;  // the name goes through the option forms ("@", quotes)
    bool in_game;
    bool itself = false;  // acts on the name itself (a link there is not followed)
};
const Named_command Commands[] = {
    {"SIMULATE>READCIN|{}", true, false},     {"SIMULATE>ADDCIN|{}", true, false},
    {"SIMULATE>WRITECIN|{}", true, false},    {"SIMULATE>READRUNCHG|{}", true, false},
    {"SIMULATE>BASED|{}", true, false},       {"SIMULATE>RUNNAME|{}", true, false},
    {"SIMULATE>DATA|{}", true, false},        {"SIMULATE>ADDDATA|{}", true, false},
    {"SIMULATE>POSTPROCESS|{}", true, false}, {"SIMULATE>PREPROCESS|{}", true, false},
    {"SIMULATE>CHGFILE|{}", false, false},    {"SIMULATE>CHGFILE|inside.cin,{}", false, false},
    {"SIMULATE>OPTPARM|{}", false, false},    {"SIMULATE>SAVELIST|{}", false, false},
    {"SIMULATE>SENSSAVELIST|{}", false, false}, {"SIMULATE>SENSITIVITY|{}", false, false},
    {"SIMULATE>PAYOFF|{}", false, false},     {"SIMULATE>SPREADALIAS|book={}", false, false},
    {"GAME>WRITEGIN|{}", false, false},       {"GAME>WRITEGIN|inside.gin|{}", false, false},
    {"GAME>WRITEGVARS|{}|out.gin", true, false}, {"GAME>WRITEGVARS|run|{}", true, false},
    {"GAME>READGIN|{}", false, true},         {"GAME>READGVARS|{}", true, true},
    {"GAME>READKDF|{}", true, true},          {"SPECIAL>LOADMODEL|{}", true, false},
    {"SPECIAL>READCUSTOM|{}", true, false},   {"SPECIAL>READINI|{}", false, false},
    {"SPECIAL>LOADRUN|{}", true, false},      {"SPECIAL>LOADTOOLSET|{}", false, false},
    {"SPECIAL>LOADAPPINT|{}", false, false},  {"SPECIAL>LOADDLL|{}", false, false},
    {"SETTING>EXTERNALFUNCTION|{}", false, false},
    {"FILE>DELETE|{}", true, false, true},    {"FILE>RENAME|{}|moved.txt", true, false, true},
    {"FILE>RENAME|inside.txt|{}", true, false}, {"FILE>COPY|{}|copied.txt", true, false},
    {"FILE>COPY|inside.txt|{}", true, false}, {"FILE>EXISTS|{}", true, false},
    {"FILE>CREATE|{}", true, false},          {"LOG>CREATE|{}", false, false},
    {"LOG>TIMESTAMP|{}", false, false},       {"LOG>MESSAGE|{}|text", false, false},
    {"MENU>KDF2DAT|run|{}", false, false},    {"MENU>KDF2WK1|run|{}", false, false},
    {"MENU>KDF2DLIST|run|{}", false, false},  {"MENU>KDF2TAB|{}|copy.tab", false, false},
    {"MENU>TAB2KDF|{}|copy", false, false},
};

TEST_F(Command_rights_test, NoCommandUsesAFileOutsideTheModelsFolder) {
    spit(app_ + "/inside.txt", "inside");
    spit(app_ + "/inside.cin", "c = 3\n");
    // Changes are pending, so that WRITECIN would write.
    ASSERT_EQ(run("SIMULATE>SETVAL|c=5"), 1);
    // A missing folder or an inside one climbed out of, then a link out.
    const std::vector<std::string> names = {
        "../outside/victim.txt", outside_ + "/victim.txt", "sub/../../outside/victim.txt",
        "out/victim.txt",        "dangling.txt",           "out/new.txt",
        "nonexist/../out/victim.txt", "sub/../out/victim.txt", app_ + "/nonexist/../out/victim.txt",
        // '\' is a separator to the file layer, and so to the check.
        "..\\outside\\victim.txt", "sub\\..\\..\\outside\\victim.txt", "out\\victim.txt",
        "nonexist\\..\\out\\new.txt", "\\..\\outside\\victim.txt",
    };
    // A link in the folder is itself what a delete or rename acts on.
    const std::string link_itself = "dangling.txt";
    const std::vector<std::string> forms = {"@../outside/victim.txt", "\"../outside/victim.txt\"",
                                            "\"" + outside_ + "/victim.txt\""};
    const auto before = folder_listing(dir_, app_);
    Message_capture cap;
    for (const Named_command &c : Commands) {
        std::vector<std::string> tried = names;
        if (c.resolved) tried.insert(tried.end(), forms.begin(), forms.end());
        for (const std::string &name : tried) {
            if (c.itself && name == link_itself) continue;
            std::string text = c.text;
            text.replace(text.find("{}"), 2, name);
            SCOPED_TRACE(text);
            GV.game_state = c.in_game ? 2 : 0;
            cap.clear();
            EXPECT_EQ(run(text), 0);
            EXPECT_TRUE(has_message(cap, MSG_OUTSIDE_FOLDER));
        }
    }
    GV.game_state = 0;
    EXPECT_EQ(listing_changes(before, folder_listing(dir_, app_)), std::vector<std::string>{});
    EXPECT_EQ(slurp(outside_ + "/victim.txt"), "user's 14 byte");
    // Nothing refused became a setting of the next run.
    const Model_run_setup &setup = current_run_setup();
    for (const std::string *kept : {&setup.run_name, &setup.data_name, &setup.changes_files, &setup.save_list,
                                    &setup.payoff, &setup.resume_run, &setup.postprocess})
        EXPECT_EQ(*kept, "");
    EXPECT_EQ(EV.ext_lib, nullptr);
}

// FILE>DELETE and FILE>RENAME of a link delete or move the link, whether
// it leads to a file inside or outside; the file it leads to stays as it
// was. A link on the way to the name is followed, and must stay inside.
TEST_F(Command_rights_test, DeleteAndRenameActOnALinkItself) {
    spit(app_ + "/inside.txt", "inside");
    fs::create_symlink("inside.txt", app_ + "/to_inside");
    fs::create_symlink("inside.txt", app_ + "/to_inside2");
    fs::create_symlink("../outside/victim.txt", app_ + "/to_victim");
    fs::create_symlink("../outside/victim.txt", app_ + "/to_victim2");
    fs::create_directory_symlink("sub", app_ + "/in");
    spit(app_ + "/sub/deep.txt", "deep");
    fs::create_symlink("deep.txt", app_ + "/sub/to_deep");
    Message_capture cap;
    const struct {
        std::string text;
        int result;
        std::string gone, made;  // names in the folder
    } cases[] = {
        {"FILE>DELETE|to_inside", 1, "to_inside", ""},
        {"FILE>DELETE|to_victim", 1, "to_victim", ""},
        {"FILE>DELETE|in\\to_deep", 1, "sub/to_deep", ""},
        {"FILE>RENAME|to_inside2|moved", 1, "to_inside2", "moved"},
        {"FILE>RENAME|to_victim2|sub\\kept", 1, "to_victim2", "sub/kept"},
        {"FILE>DELETE|out\\victim.txt", 0, "", ""},
        {"FILE>RENAME|out/victim.txt|mine.txt", 0, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        cap.clear();
        EXPECT_EQ(run(c.text), c.result);
        EXPECT_EQ(has_message(cap, MSG_OUTSIDE_FOLDER), c.result == 0);
        if (!c.gone.empty()) { EXPECT_FALSE(fs::exists(fs::symlink_status(app_ + "/" + c.gone))); }
        if (!c.made.empty()) { EXPECT_TRUE(fs::is_symlink(app_ + "/" + c.made)); }
    }
    EXPECT_EQ(slurp(app_ + "/inside.txt"), "inside");
    EXPECT_EQ(slurp(app_ + "/sub/deep.txt"), "deep");
    EXPECT_EQ(slurp(outside_ + "/victim.txt"), "user's 14 byte");
    EXPECT_EQ(fs::read_symlink(app_ + "/moved"), "inside.txt");
    EXPECT_EQ(fs::read_symlink(app_ + "/sub/kept"), "../outside/victim.txt");
}

// Every command acts on the file its check let through: a folder of the
// model's that is swapped for a link out between a command's check and its
// act (box and out trade places) is never followed.
std::function<void()> Swap_after_check;
void swap_after_check(const std::string &name) {
    if (name.find("/box/") != std::string::npos && Swap_after_check) {
        Swap_after_check();
        Swap_after_check = nullptr;
    }
}

TEST_F(Command_rights_test, AFolderSwappedForALinkBetweenCheckAndActIsNeverFollowed) {
    spit(app_ + "/inside.txt", "inside");
    spit(app_ + "/inside.cin", "c = 3\n");
    // A run for the exports to write out.
    ASSERT_EQ(run("SIMULATE>RUNNAME|run"), 1);
    ASSERT_EQ(run("MENU>RUN"), 1);
    for (int waited = 0; sim_dispatch_busy() && waited < 10000; waited += 10) usleep(10000);
    ASSERT_TRUE(fs::exists(app_ + "/run.kdf"));
    const std::vector<std::string> names = {"victim.txt", "victim.cin", "victim.gin", "victim.kdf", "victim.tab"};
    // Outside and the model's own box hold files of the same names.
    auto fill = [&](const std::string &folder, const char *whose) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const std::string &name : names) spit(folder + "/" + name, whose);
    };
    fill(outside_, "user's file");
    auto before = folder_listing(outside_);
    bool swapped = false;
    auto swap = [&] {
        ASSERT_EQ(syscall(SYS_renameat2, AT_FDCWD, (app_ + "/box").c_str(), AT_FDCWD, (app_ + "/out").c_str(),
                          RENAME_EXCHANGE),
                  0);
        swapped = !swapped;
    };
    place_checked = swap_after_check;
    Message_capture cap;
    std::vector<std::string> reached_outside;
    for (const Named_command &c : Commands) {
        fill(app_ + "/box", "inside");
        // Changes are pending, so that WRITECIN would write.
        GV.game_state = 0;
        run("SIMULATE>SETVAL|c=5");
        std::string text = c.text;
        text.replace(text.find("{}"), 2, "box/victim.txt");
        SCOPED_TRACE(text);
        GV.game_state = c.in_game ? 2 : 0;
        Swap_after_check = swap;
        run(text);
        // Exports and imports act on their own thread.
        EXPECT_TRUE(data_commands_idle(10000));
        EXPECT_TRUE(swapped);  // the command asked the rule about the name
        if (swapped) swap();
        if (!listing_changes(before, folder_listing(outside_)).empty()) {
            reached_outside.push_back(text);
            fill(outside_, "user's file");
            before = folder_listing(outside_);
        }
    }
    place_checked = nullptr;
    GV.game_state = 0;
    EXPECT_EQ(reached_outside, std::vector<std::string>{});
}

// The names a run takes from its set-up (as commands and the model's
// settings put them there) are held to the folder rule again when the run
// opens them: a folder swapped for a link out since they were named stops
// the run, and nothing is read or written outside.
TEST_F(Command_rights_test, ARunDoesNotFollowAFolderSwappedSinceItsNamesWereChecked) {
    fs::create_directories(app_ + "/box");
    for (const std::string &folder : {app_ + "/box", outside_}) spit(folder + "/c.cin", "c = 3\n");
    const struct {
        std::string set;
        const char *made;  // the file the run would write
    } cases[] = {
        {"SIMULATE>RUNNAME|box/r", "r.kdf"},
        {"SIMULATE>RUNNAME|r&SIMULATE>CHGFILE|box/c.cin", "r.kdf"},
        {"SIMULATE>RUNNAME|r&SIMULATE>SAVELIST|box/s.lst", "r.kdf"},
    };
    Message_capture cap;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.set);
        current_run_setup() = Model_run_setup{};
        ASSERT_EQ(run(c.set), 1);
        const auto before = folder_listing(outside_);
        ASSERT_EQ(syscall(SYS_renameat2, AT_FDCWD, (app_ + "/box").c_str(), AT_FDCWD, (app_ + "/out").c_str(),
                          RENAME_EXCHANGE),
                  0);
        cap.clear();
        fs::remove(app_ + "/r.kdf");
        run("MENU>RUN");
        for (int waited = 0; sim_dispatch_busy() && waited < 10000; waited += 10) usleep(10000);
        ASSERT_EQ(syscall(SYS_renameat2, AT_FDCWD, (app_ + "/box").c_str(), AT_FDCWD, (app_ + "/out").c_str(),
                          RENAME_EXCHANGE),
                  0);
        EXPECT_TRUE(has_message(cap, MSG_OUTSIDE_FOLDER));
        EXPECT_FALSE(fs::exists(app_ + "/" + c.made));
        EXPECT_EQ(listing_changes(before, folder_listing(outside_)), std::vector<std::string>{});
    }
}

TEST_F(Command_rights_test, NamesInsideTheFolderAndTheUsersOwnChoicesAreUsed) {
    Message_capture cap;
    fs::create_directories(app_ + "/runs");
    fs::create_directory_symlink("sub", app_ + "/in");
    const struct {
        std::string text;
        int result;
    } cases[] = {
        {"SIMULATE>RUNNAME|runs/../first", 1},
        {"SIMULATE>DATA|" + app_ + "/data.kdf,in/more", 1},
        {"SIMULATE>CHGFILE|a.cin,in/../sub/b.cin", 1},
        {"SIMULATE>SAVELIST|in/saved", 1},
        {"SIMULATE>SENSSAVELIST|./in//saved.lst", 1},
        {"SIMULATE>SENSITIVITY|in/varied", 1},
        {"SIMULATE>OPTPARM|in/control", 1},
        {"SIMULATE>PAYOFF|in/payoff", 1},
        {"SIMULATE>BASED|in/base", 0},  // no such run to load now; kept for the next run
        {"FILE>CREATE|sub/made.txt", 1},
        {"LOG>CREATE|sub/../app.log", 1},
    };
    for (const auto &c : cases) EXPECT_EQ(run(c.text), c.result) << c.text;
    EXPECT_FALSE(has_message(cap, MSG_OUTSIDE_FOLDER));
    // What the set-up keeps is the name checked: resolved (links followed,
    // the ending the run gives a name added), below the folder, from which
    // the run takes it again.
    const Model_run_setup &setup = current_run_setup();
    EXPECT_EQ(setup.run_name, "first");
    EXPECT_EQ(setup.data_name, "data.kdf,sub/more.kdf");
    EXPECT_EQ(setup.changes_files, "a.cin,sub/b.cin");
    EXPECT_EQ(setup.save_list, "sub/saved.lst");
    EXPECT_EQ(setup.sens_save_list, "sub/saved.lst");
    EXPECT_EQ(setup.sensitivity, "sub/varied.ksc");
    EXPECT_EQ(setup.opt_control, "sub/control.koc");
    EXPECT_EQ(setup.payoff, "sub/payoff.kpd");
    EXPECT_EQ(setup.resume_run, "sub/base.kdf");
    EXPECT_TRUE(fs::exists(app_ + "/sub/made.txt"));
    EXPECT_TRUE(fs::exists(app_ + "/app.log"));
    // A file the user picks in the dialog is the user's choice, wherever it is.
    Dialog_hooks hooks = dialog_hooks(), saved = hooks;
    hooks.choose_file = [](const File_dialog_request &, File_dialog_answer *answer) {
        answer->paths = {fs::current_path().parent_path().string() + "/outside/picked.txt"};
        return true;
    };
    set_dialog_hooks(hooks);
    EXPECT_EQ(run("FILE>CREATE|?picked"), 1);
    set_dialog_hooks(saved);
    EXPECT_TRUE(fs::exists(outside_ + "/picked.txt"));
}

// With nothing pending, writing the changes says so and leaves a file of
// that name as it was, from a command and from the menu alike; with a
// change pending the file holds it.
TEST_F(Command_rights_test, WritingChangesWithNoneDoesNotEmptyTheFile) {
    const std::string mine = app_ + "/mine.cin";
    spit(mine, "user's 14 byte");
    Dialog_hooks hooks = dialog_hooks(), saved = hooks;
    static int asked;
    asked = 0;
    hooks.choose_file = [](const File_dialog_request &, File_dialog_answer *answer) {
        asked++;
        answer->paths = {fs::current_path().string() + "/mine.cin"};
        return true;
    };
    set_dialog_hooks(hooks);
    Message_capture cap;
    // No working values at all, then working values with no change.
    for (const char *start : {"", "SIMULATE>READCIN"}) {
        SCOPED_TRACE(start);
        if (*start) { ASSERT_EQ(run(start), 1); }
        cap.clear();
        EXPECT_EQ(run("SIMULATE>WRITECIN|mine.cin&LOG>MESSAGE|after.log|went on"), 1);
        EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{6, 1014}}));
        EXPECT_EQ(slurp(mine), "user's 14 byte");
        cap.clear();
        EXPECT_EQ(write_changes_file_command(), 1);
        EXPECT_EQ(asked, 0);  // nothing to write: no file is asked for
        EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{6, 1014}}));
        EXPECT_EQ(slurp(mine), "user's 14 byte");
    }
    EXPECT_EQ(slurp(app_ + "/after.log"), "went on\nwent on\n");
    ASSERT_EQ(run("SIMULATE>SETVAL|c=5"), 1);
    EXPECT_EQ(run("SIMULATE>WRITECIN|mine.cin"), 1);
    EXPECT_EQ(slurp(mine), "c = 5\n");
    spit(mine, "old");
    EXPECT_EQ(write_changes_file_command(), 1);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(slurp(mine), "c = 5\n");
    // For the menu, the changes files named for the next run are pending
    // too while no working values exist.
    _reset_mod_level();
    spit(app_ + "/named.cin", "c = 3\n");
    ASSERT_EQ(run("SIMULATE>CHGFILE|named.cin"), 1);
    EXPECT_EQ(write_changes_file_command(), 1);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(slurp(mine), "c = 3\n");
    set_dialog_hooks(saved);
}

// Help documents: pages, mail addresses and documents open; any other
// scheme, a desktop entry or a program is refused before the opener.
TEST_F(Command_rights_test, HelpOpensOnlyPagesAddressesAndDocuments) {
    std::vector<std::string> opened;
    auto saved = g_open_document;
    g_open_document = [&](const std::string &t) {
        opened.push_back(t);
        return 0;
    };
    Message_capture cap;
    const struct {
        std::string option, opened;  // opened: empty when refused
    } cases[] = {
        {"manual.html", "manual.html"},  // beside the model: it has no file here
        {"docs/guide.pdf", "docs/guide.pdf"},
        {"https://example.org/help", "https://example.org/help"},
        {"mailto:help@example.org", "mailto:help@example.org"},
        {"anyscheme://run?x", ""},
        {"file:///usr/share/applications/x.desktop", ""},
        {"file:///home/user/manual.html", ""},
        {"launcher.desktop", ""},
        {"/usr/bin/xterm", ""},
        {"setup.sh", ""},
        {"javascript:alert(1)", ""},
        {"--help.html", ""},
    };
    for (const char *command : {"WINHELP", "HTMLHELP"})
        for (const auto &c : cases) {
            SCOPED_TRACE(c.option);
            opened.clear();
            cap.clear();
            const int result = run(std::string("SPECIAL>") + command + "|" + c.option + "|topic");
            if (c.opened.empty()) {
                EXPECT_EQ(result, 0);
                EXPECT_TRUE(opened.empty());
                EXPECT_TRUE(has_message(cap, MSG_ADDRESS_REFUSED));
            } else {
                EXPECT_EQ(result, 1);
                EXPECT_EQ(opened, std::vector<std::string>{c.opened});
            }
        }
    g_open_document = saved;
}

// A help document inside the open application package is handed to the
// opener as a file beside the package. A different file of its name stays
// as it is when nobody can be asked (the opener gets a private copy of
// the package's document), and is kept as NAME.bak when the user lets the
// package's copy replace it; an identical one is used as it is.
TEST_F(Command_rights_test, HelpDocumentsOfThePackageAreHandedOutBesideIt) {
    std::vector<std::string> opened;
    auto saved = g_open_document;
    g_open_document = [&](const std::string &t) {
        opened.push_back(t);
        return 0;
    };
    const Vfile_ui_hooks saved_ui = vfile_ui_hooks;
    static int asked;
    const std::string cwd = fs::current_path().string(), guide = cwd + "/guide.pdf";
    Package_options o;
    o.kind = 'a';
    ASSERT_EQ(write_file_package((cwd + "/h.kpa").c_str(),
                                 {{"a.txt", 0, "x"}, {"m.kmf", 0, "model"}, {"guide.pdf", 0, "%PDF the package's"}}, o),
              "");
    spit(guide, "%PDF the user's");
    const struct {
        const char *what;
        int (*answer)(const char *);  // null: nobody to ask
        bool beside;                  // the document opened is the one beside the package
        const char *left;             // guide.pdf afterwards
        const char *bak;              // guide.pdf.bak afterwards, null for none
        int questions;
    } cases[] = {
        {"nobody to ask", nullptr, false, "%PDF the user's", nullptr, 0},
        {"the user says yes", [](const char *) { return ++asked, 1; }, true, "%PDF the package's", "%PDF the user's", 1},
        {"the same bytes", [](const char *) { return ++asked, 1; }, true, "%PDF the package's", "%PDF the user's", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vfile_ui_hooks = saved_ui;
        if (c.answer) vfile_ui_hooks.ask_yes_or_no_cancel = c.answer;
        asked = 0;
        ASSERT_NE(_open_file_package((cwd + "/h.kpa").c_str(), nullptr, nullptr, nullptr), nullptr);
        opened.clear();
        EXPECT_EQ(run("SPECIAL>WINHELP|guide.pdf"), 1);
        ASSERT_EQ(opened.size(), 1u);
        if (c.beside) {
            EXPECT_EQ(opened[0], guide);
        } else {
            EXPECT_NE(opened[0], guide);
            EXPECT_EQ(fs::path(opened[0]).filename(), "guide.pdf");
            EXPECT_EQ(slurp(opened[0]), "%PDF the package's");
        }
        EXPECT_EQ(slurp(guide), c.left);
        EXPECT_EQ(fs::exists(guide + ".bak"), c.bak != nullptr);
        if (c.bak) { EXPECT_EQ(slurp(guide + ".bak"), c.bak); }
        EXPECT_EQ(asked, c.questions);
        EXPECT_EQ(_close_open_package(0), 1);
    }
    vfile_ui_hooks = saved_ui;
    g_open_document = saved;
}

// The command that message 955 names records the file that a "?name" data
// file of a model stands for.
TEST_F(Command_rights_test, TheAliasCommandOfMessage955RecordsTheDataFile) {
    // The text as the language file's source gives it.
    std::string told;
    {
        std::istringstream texts(slurp(std::string(KES_TEST_DATA) + "/../../resources/texts.krs"));
        for (std::string line; std::getline(texts, line);)
            if (line.compare(0, 9, "text 955 ") == 0) told = line;
    }
    const size_t at = told.find(">SPREADALIAS|");
    ASSERT_NE(at, std::string::npos) << told;
    const std::string family = told.substr(told.rfind(' ', at) + 1, at - told.rfind(' ', at) - 1);
    spit(app_ + "/book.tab", "0\t1\n");
    Message_capture cap;
    EXPECT_EQ(resolve_data_file("?book", 1), "");
    EXPECT_TRUE(has_message(cap, 955));
    ASSERT_EQ(run(family + ">SPREADALIAS|?book=book.tab"), 1);
    const std::string found = resolve_data_file("?book", 1);
    ASSERT_FALSE(found.empty());
    EXPECT_TRUE(fs::equivalent(found, app_ + "/book.tab")) << found;
    record_xls_redirect("?book", "");
}

// A library is loaded only when no other user could have planted or changed
// it: its code (here a constructor that leaves a mark) never runs otherwise.
TEST_F(Command_rights_test, LibrariesLoadOnlyWhenNoOtherUserCouldHaveChangedThem) {
    const std::string mark = dir_ + "/loaded.txt";
    setenv("KES_PLUGIN_LOADED", mark.c_str(), 1);
    const std::string built = std::string(KES_BUILD_DIR) + "/test_plugins/ext_good.so";
    auto place = [&](const std::string &name, mode_t mode) {
        const std::string path = app_ + "/" + name;
        fs::create_directories(fs::path(path).parent_path());
        fs::copy_file(built, path, fs::copy_options::overwrite_existing);
        chmod(path.c_str(), mode);
        return path;
    };
    auto loads = [&] { return fs::exists(mark) ? slurp(mark).size() / 7 : 0; };
    Message_capture cap;
    place("good.so", 0755);
    EXPECT_EQ(run("SPECIAL>LOADDLL|good.so"), 1);
    EXPECT_EQ(loads(), 1u);
    EXPECT_TRUE(cap.numbers().empty());
    EXPECT_EQ(run("SETTING>EXTERNALFUNCTION|good.so"), 1);
    EXPECT_NE(EV.ext_lib, nullptr);

    place("open.so", 0777);
    place("group.so", 0775);
    place("shared/lib.so", 0755);
    chmod((app_ + "/shared").c_str(), 0777);
    std::vector<std::string> refused = {"open.so", "group.so", "shared/lib.so"};
    if (geteuid() == 0) {
        place("theirs.so", 0755);
        ASSERT_EQ(chown((app_ + "/theirs.so").c_str(), 65534, 65534), 0);
        refused.push_back("theirs.so");
    }
    for (const std::string &name : refused) {
        SCOPED_TRACE(name);
        cap.clear();
        EXPECT_EQ(run("SPECIAL>LOADDLL|" + name), 1);
        EXPECT_TRUE(has_message(cap, MSG_LIBRARY_REFUSED));
        EXPECT_EQ(run("SPECIAL>EXTERNAL|version_info"), 0);  // no library
        cap.clear();
        EXPECT_EQ(run("SETTING>EXTERNALFUNCTION|" + name), 1);
        EXPECT_TRUE(has_message(cap, MSG_LIBRARY_REFUSED));
        EXPECT_EQ(EV.ext_lib, nullptr);
    }
    // The library beside a model, found by the model's name alone.
    place("shared/model.so", 0755);
    EXPECT_FALSE(setup_library_beside_model((app_ + "/shared/model.kmf").c_str()));
    chmod((app_ + "/shared").c_str(), 0755);
    EXPECT_EQ(loads(), 1u);
    EXPECT_TRUE(setup_library_beside_model((app_ + "/shared/model.kmf").c_str()));
    EXPECT_EQ(loads(), 2u);
    _setup_external_functions(nullptr);
    unsetenv("KES_PLUGIN_LOADED");
}

}  // namespace
