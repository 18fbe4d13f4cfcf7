// The installer the build makes (kestro-setup), as a new user meets it:
// its pages gone through into a scratch home with scratch XDG folders;
// every place the user guide names for a user install is there, the
// models in the models folder; the installed program started from
// ~/.local/bin on the bundled model, and as its menu entry starts it (in
// the models folder, which it finds the bundled model in and writes its run
// to); the desktop entries checked by the desktop's own tools; and the
// uninstaller started as its menu entry says, leaving the home as it was
// but for the models folder with the run in it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "installer/run_program.h"
#include "installer/wizard/desktop_entries.h"
#include "installer/wizard/install_log.h"
#include "installer/wizard/install_messages.h"
#include "installer/wizard/wizard_flow.h"
#include "installer/wizard/wizard_pages.h"
#include "tests/installer/installer_test_support.h"
#include "tests/installer_gui/installer_app.h"
#include "tests/support/file_helpers.h"
#include "tests/support/screenshot.h"
#include "tests/support/slow_build.h"
#include "tests/support/window_manager.h"

extern char **environ;

namespace {

const auto *Env = ::testing::AddGlobalTestEnvironment(new Installer_app("kestro-install"));

// The arguments of a desktop entry's Exec value: the entry's string
// escapes undone, then split at blanks outside double quotes, with the
// quoting's backslashes undone.
std::vector<std::string> exec_arguments(const std::string &value) {
    std::string line;
    for (size_t i = 0; i < value.size(); i++) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char c = value[++i];
            line += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
        } else {
            line += value[i];
        }
    }
    std::vector<std::string> args;
    std::string arg;
    bool quoted = false, any = false;
    for (size_t i = 0; i < line.size(); i++) {
        const char c = line[i];
        if (quoted && c == '\\' && i + 1 < line.size()) {
            arg += line[++i];
        } else if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any || !arg.empty()) args.push_back(arg);
            arg.clear();
            any = false;
        } else {
            arg += c;
        }
    }
    if (any || !arg.empty()) args.push_back(arg);
    return args;
}

std::string entry_value(const std::string &entry, const std::string &key) {
    const std::string text = slurp(entry);
    size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return "";
    at += key.size() + 2;
    return text.substr(at, text.find('\n', at) - at);
}

// Starts argv with HOME and the XDG folders of home (in folder, when one is
// given; its standard error into the file err, when one is given); the
// process id or -1.
pid_t start_in(const std::vector<std::string> &argv, const std::string &home, const std::string &folder = "",
               const std::string &err = "") {
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) {
        const std::string v = *e;
        if (v.rfind("HOME=", 0) != 0 && v.rfind("XDG_", 0) != 0) env.push_back(v);
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_CONFIG_HOME=" + home + "/.config");
    env.push_back("XDG_DATA_HOME=" + home + "/.local/share");
    std::vector<char *> args, envp;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (std::string &e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    if (!err.empty()) posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    const bool started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started ? pid : -1;
}

// The places the user guide's table of a user install names (its `~/...`
// spans), as paths below home.
std::vector<std::string> documented_places(const std::string &home) {
    const std::string guide = slurp(std::string(KES_TEST_DATA) + "/../../docs/user-guide/installers.md");
    const size_t start = guide.find("### What a user install puts where");
    const size_t end = guide.find("\n- ", start);
    std::vector<std::string> places;
    if (start == std::string::npos || end == std::string::npos) return places;
    const std::string table = guide.substr(start, end - start);
    for (size_t at = 0; (at = table.find("`~/", at)) != std::string::npos;) {
        const size_t close = table.find('`', at + 1);
        places.push_back(home + table.substr(at + 2, close - at - 2));
        at = close + 1;
    }
    return places;
}

// Waits up to limit_ms for done(); its last answer.
bool wait_for(const std::function<bool()> &done, int limit_ms) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds((int)(limit_ms * Slow_build_factor));
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The exit status of pid once it ends within limit_ms; -1 (and the process
// ended) when it does not.
int wait_exit(pid_t pid, int limit_ms) {
    int status = -1;
    if (wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit_ms))
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// The window pid shows, once the window manager has placed it (viewable
// and still for a moment); an empty one when none is placed within
// limit_ms or pid ends first (*ended then holds its exit status, else -1).
Managed_window placed_window(pid_t pid, int *ended, int limit_ms = 20000) {
    Managed_window box;
    int still = 0, status = 0;
    *ended = -1;
    wait_for(
        [&] {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                *ended = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
                return true;
            }
            Managed_window now;
            for (const Managed_window &w : managed_windows(pid))
                if (w.viewable) now = w;
            const bool same = now.id && now.id == box.id && now.x == box.x && now.y == box.y &&
                              now.width == box.width && now.height == box.height;
            still = same ? still + 1 : 0;
            box = now;
            return still >= 6;
        },
        limit_ms);
    return still >= 6 ? box : Managed_window{};
}

void xdotool(const std::string &args) { EXPECT_EQ(system(("timeout 10 xdotool " + args + " >/dev/null 2>&1").c_str()), 0) << args; }

// Answers the box with Return as a user does and gives the exit status
// that follows (that of a process that ended before, when it did).
int answer_and_wait(pid_t pid, const Managed_window &box, int ended) {
    if (!box.id) return ended >= 0 ? ended : wait_exit(pid, 1000);
    xdotool("windowactivate --sync " + std::to_string(box.id) + " key --clearmodifiers Return");
    return wait_exit(pid, 20000);
}

TEST(SetupEndToEnd, InstallsStartsTheModelAndUninstallsToTheHomeAsItWas) {
    const Scratch_folder root_folder("kes_setup_e2e");
    const std::string &root = root_folder.path, home = root + "/home";
    ASSERT_EQ(system(("mkdir -p '" + home + "/.local/bin' '" + home + "/.config'").c_str()), 0);
    spit(home + "/.profile", "PATH=$HOME/.local/bin:$PATH\n");
    spit(home + "/.local/bin/other-tool", "#!/bin/sh\n");
    chmod((home + "/.local/bin/other-tool").c_str(), 0755);
    std::map<std::string, std::string> before;
    snapshot_tree(home, &before);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);

    // per user, also when the tests run as root
    Machine_wide_fn machine_wide = set_machine_wide_check([] { return false; });
    Box_collector boxes;
    std::vector<int> seen;
    Install_released = false;
    Worker_start_fn saved_start = set_worker_start_hook(hold_install_until_released);
    drive_windows(wizard_current_page, [&](int index, HWND page) {
        seen.push_back(index);
        screenshot(("setup_page_" + std::to_string(index)).c_str(), 0);
        if (index == PAGE_PROGRESS) {  // ends by itself when the install is done
            Install_released = true;
            return;
        }
        KestroSendMessage(page, WM_COMMAND, index == PAGE_FINISH ? RESULT_CLOSE : RESULT_NEXT, 0);
    });
    CInstallApp app;
    EXPECT_EQ(InitInstance(app, KES_BUILD_DIR "/kestro-setup"), 0);
    idle_step() = nullptr;
    set_message_app(nullptr);
    set_machine_wide_check(machine_wide);
    set_worker_start_hook(saved_start);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.boxes()[0];
    const std::string program = home + "/.local/share/Kestro/", models = home + "/Kestro/";
    ASSERT_EQ(app.program_folder, program);

    // Every place the guide names is there; the models are in the models
    // folder, the screen and its picture beside the model.
    const std::vector<std::string> places = documented_places(home);
    EXPECT_GE(places.size(), 9u);
    for (const std::string &place : places) EXPECT_EQ(access(place.c_str(), F_OK), 0) << place;
    for (const char *file : {"kesread.kmf", "kesread.kmt", "kesread.kcd", "kesread.bmp"}) {
        EXPECT_EQ(access((models + file).c_str(), R_OK), 0) << file;
        EXPECT_NE(access((program + file).c_str(), F_OK), 0) << file << " went into the program folder";
    }

    // The manual pages go where man finds them beside ~/.local/bin, logged
    // so that the uninstaller takes them (checked with the home below).
    const std::string install_log = slurp(program + "kestro.ilg");
    for (const char *page : {"kestro", "kesrun", "kmt2kmf", "kesdata", "kespack", "kesdump", "kestro-uninstall"}) {
        const std::string path = home + "/.local/share/man/man1/" + page + ".1";
        EXPECT_EQ(access(path.c_str(), R_OK), 0) << path;
        EXPECT_NE(install_log.find(path + "\t"), std::string::npos) << path;
    }

    // The program on the PATH starts and simulates the bundled model.
    const std::string bin = home + "/.local/bin/kestro", run = root + "/run";
    ASSERT_EQ(access(bin.c_str(), X_OK), 0) << "the installed program cannot be started";
    ASSERT_EQ(system(("mkdir -p '" + run + "/home' && cp '" + models + "kesread.kmf' '" + run + "/'").c_str()), 0);
    spit(run + "/script.txt", "SIMULATE>RUNNAME|first\nMENU>RUN\nLOG>MESSAGE|" + run + "/done.txt|ran\n");
    const pid_t kestro = start_in({bin, run + "/kesread.kmf", "--commands", run + "/script.txt"}, run + "/home");
    ASSERT_GT(kestro, 0);
    const bool ran = wait_for([&] { return slurp(run + "/done.txt") == "ran\n"; }, 60000);
    screenshot("setup_installed_program", 0);
    kill(kestro, SIGTERM);
    wait_exit(kestro, 10000);
    EXPECT_TRUE(ran) << "the installed program did not run the bundled model";
    EXPECT_EQ(access((run + "/first.kdf").c_str(), F_OK), 0);

    // Every desktop entry the install wrote passes the desktop's check, and
    // the desktop opens models with the program.
    const std::string log = slurp(program + "kestro.ilg");
    std::vector<std::string> entries;
    for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string path = log.substr(at, log.find_first_of("\t\n", at) - at);
        if (path[0] == '/' && path.size() > 8 && path.compare(path.size() - 8, 8, ".desktop") == 0)
            entries.push_back(path);
    }
    ASSERT_EQ(entries.size(), 3u) << log;  // menu, uninstall, desktop
    for (const std::string &entry : entries) {
        std::string out;
        EXPECT_EQ(run_program({"desktop-file-validate", entry}, &out), 0) << entry;
        EXPECT_EQ(out, "") << entry;
    }
    const std::string menu_entry = home + "/.local/share/applications/Kestro/kestro-kestro.desktop";
    const std::string uninstall_entry = home + "/.local/share/applications/Kestro/kestro-kestro-uninstall.desktop";
    EXPECT_EQ(exec_arguments(entry_value(menu_entry, "Exec")), (std::vector<std::string>{program + "kestro", "%f"}));
    EXPECT_EQ(entry_value(menu_entry, "Path"), models);

    // Started as the menu entry starts it, with no file: in the models folder,
    // on the bundled model there, its run written beside it.
    spit(models + "script.txt", "MENU>RUN1\nLOG>MESSAGE|" + models + "done.txt|ran\n");
    const pid_t from_menu = start_in({program + "kestro", "--commands", models + "script.txt"}, run + "/home", models);
    ASSERT_GT(from_menu, 0);
    const bool menu_ran = wait_for([&] { return slurp(models + "done.txt") == "ran\n"; }, 60000);
    kill(from_menu, SIGTERM);
    wait_exit(from_menu, 10000);
    EXPECT_TRUE(menu_ran) << "the program started from the menu did not run the bundled model";
    EXPECT_EQ(access((models + "Current.kdf").c_str(), F_OK), 0);
    unlink((models + "script.txt").c_str());
    unlink((models + "done.txt").c_str());
    std::string opener;
    run_program({"gio", "mime", "application/x-kestro-kmfmodel"}, &opener);
    EXPECT_NE(opener.find("Kestro-kestro-kestro.desktop"), std::string::npos) << opener;
    const std::string list = slurp(home + "/.config/mimeapps.list");
    EXPECT_EQ(list.substr(0, 1), "[") << list;

    // The uninstaller, as the menu entry starts it, says what it removed in
    // a window and leaves the home as it was before the install, but for the
    // models folder, which holds the run.
    std::vector<std::string> uninstall = exec_arguments(entry_value(uninstall_entry, "Exec"));
    ASSERT_GE(uninstall.size(), 2u);
    const pid_t remover = start_in(uninstall, home);
    ASSERT_GT(remover, 0);
    unsigned long window = 0;
    EXPECT_TRUE(wait_for(
        [&] {
            for (const Managed_window &w : managed_windows(remover))
                if (w.viewable) window = w.id;
            return window != 0;
        },
        20000));
    screenshot("setup_uninstall_window", 300);
    if (window) xdotool("windowactivate --sync " + std::to_string(window) + " key --clearmodifiers Return");
    EXPECT_EQ(wait_exit(remover, 20000), 0);
    std::map<std::string, std::string> after;
    snapshot_tree(home, &after);
    EXPECT_EQ(after.count("Kestro/Current.kdf"), 1u);
    after.erase("Kestro/Current.kdf");
    after.erase("Kestro/");
    EXPECT_EQ(after, before);
}

// The wizard that carries no payload (the build's bare kestro-install), as
// a user starts it: a box says the installation program is damaged, and
// once answered the wizard ends with the status of one that could not
// start, having installed nothing. The box, the program's first and only
// window, is titled with the program's name, holds its whole text (its
// client area as large as its parts need) and stands in the middle of the
// screen.
TEST(SetupEndToEnd, AWizardWithoutItsPayloadSaysSoAndFails) {
    const Scratch_folder root_folder("kes_setup_bare");
    const std::string &root = root_folder.path, home = root + "/home";
    ASSERT_EQ(system(("mkdir -p '" + home + "'").c_str()), 0);
    const wxSize need = message_box_client_size(install_string(MSG_CORRUPTED), "", MB_OK_STYLE);
    const pid_t wizard = start_in({KES_BUILD_DIR "/kestro-install"}, home);
    ASSERT_GT(wizard, 0);
    int ended = -1;
    const Managed_window box = placed_window(wizard, &ended);
    EXPECT_NE(box.id, 0u) << "no box; ended with " << ended;
    screenshot("setup_without_payload", 0);
    EXPECT_EQ(box.title, "kestro-install");
    EXPECT_GT(need.y, 2 * 12 + 20) << "a text and a button row";
    EXPECT_GE(box.width, need.x);
    EXPECT_GE(box.height, need.y);
    // centred as placed before the window manager's frame was known
    const Frame_rect frame = outer_frame(box), area = work_area();
    EXPECT_NEAR((frame.left + frame.right) / 2, (area.left + area.right) / 2, box.frame_left + box.frame_right + 2);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, (area.top + area.bottom) / 2, box.frame_top + box.frame_bottom + 2);
    EXPECT_EQ(answer_and_wait(wizard, box, ended), 1);
    std::map<std::string, std::string> after;
    snapshot_tree(home, &after);
    EXPECT_EQ(after, (std::map<std::string, std::string>{}));
}

// The wizard and the bundle installer, as a user starts them, open their
// first window in the middle of the screen (it stood in its upper left
// quarter), as the bare wizard's box does.
TEST(SetupEndToEnd, TheWizardAndTheBundleInstallerOpenInTheMiddleOfTheScreen) {
    const Scratch_folder root_folder("kes_first_windows");
    const std::string &root = root_folder.path, home = root + "/home", medium = root + "/medium/";
    ASSERT_EQ(system(("mkdir -p '" + home + "' && cp -R '" KES_BUILD_DIR "/bundle-medium' '" + medium + "'").c_str()), 0);
    const struct {
        const char *what, *program;
    } cases[] = {{"the wizard", KES_BUILD_DIR "/kestro-setup"}, {"the bundle installer", "kesfront"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string program = c.program[0] == '/' ? std::string(c.program) : medium + c.program;
        const pid_t pid = start_in({program}, home);
        ASSERT_GT(pid, 0);
        int ended = -1;
        const Managed_window first = placed_window(pid, &ended);
        screenshot((std::string("first-window-of-") + c.what).c_str(), 0);
        kill(pid, SIGTERM);
        wait_exit(pid, 10000);
        ASSERT_NE(first.id, 0u) << "no window; ended with " << ended;
        const Frame_rect frame = outer_frame(first), area = work_area();
        EXPECT_NEAR((frame.left + frame.right) / 2, (area.left + area.right) / 2,
                    first.frame_left + first.frame_right + 2)
            << first.title;
        EXPECT_NEAR((frame.top + frame.bottom) / 2, (area.top + area.bottom) / 2,
                    first.frame_top + first.frame_bottom + 2)
            << first.title;
    }
}

// The bundle installer without its readme, as a user starts it: it says
// which file it cannot read and why, in a line on standard error and in a
// stop box, and once that is answered ends as not installed.
TEST(SetupEndToEnd, TheBundleInstallerWithoutItsReadmeSaysWhichFileAndWhy) {
    const Scratch_folder root_folder("kes_front_texts");
    const std::string &root = root_folder.path, home = root + "/home", medium = root + "/medium/";
    ASSERT_EQ(system(("mkdir -p '" + home + "' '" + medium + "' && cp '" KES_BUILD_DIR "/bundle-medium/kesfront' '" +
                      KES_BUILD_DIR "/bundle-medium/license.txt' '" + medium + "'")
                         .c_str()),
              0);
    const pid_t front = start_in({medium + "kesfront"}, home, "", root + "/err.txt");
    ASSERT_GT(front, 0);
    int ended = -1;
    const Managed_window box = placed_window(front, &ended);
    screenshot("bundle_without_readme", 0);
    EXPECT_EQ(box.title, "Stop from Kestro Install") << "ended with " << ended;
    EXPECT_EQ(answer_and_wait(front, box, ended), 1);
    const std::string err = slurp(root + "/err.txt");
    EXPECT_EQ(err.rfind("kesfront: ", 0), 0u) << err;
    EXPECT_NE(err.find("/medium/readme.txt cannot be read: No such file or directory\n"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// The bundle's program started in its folder after the wizard's install
// was taken away: the settings still name the model of the removed models
// folder for the next start. It starts on the model beside it, with no box
// to answer.
TEST(SetupEndToEnd, TheBundleStartsOnItsOwnModelWhenTheLastModelsFolderIsGone) {
    // A copy of the bundle in a scratch folder, as a user has it: what the
    // program writes beside its model stays out of the build's bundle.
    const Scratch_folder root_folder("kes_bundle_start");
    const std::string &root = root_folder.path, home = root + "/home", bundle = root + "/Kestro.app/";
    ASSERT_EQ(system(("mkdir -p '" + home + "' && cp -R '" KES_BUILD_DIR "/bundle-medium/Kestro.app' '" + root + "'")
                         .c_str()),
              0);
    spit(home + "/.kesread", "[kestro]\nModel=" + home + "/Kestro/kesread.kmf\nModelsOld0=" + home +
                                 "/Kestro/kesread.kmf\n");
    const pid_t kestro = start_in({bundle + "kestro"}, home, bundle);
    ASSERT_GT(kestro, 0);
    const std::string wanted = "Kestro - " + bundle + "kesread.kmf";
    std::vector<std::string> titles;
    const bool opened = wait_for(
        [&] {
            titles.clear();
            for (const Managed_window &w : managed_windows(kestro))
                if (w.viewable) titles.push_back(w.title);
            return std::find_if(titles.begin(), titles.end(),
                                [&](const std::string &t) { return t.rfind(wanted, 0) == 0; }) != titles.end();
        },
        10000);
    screenshot("bundle_start_after_uninstall", 300);
    kill(kestro, SIGTERM);
    wait_exit(kestro, 10000);
    EXPECT_TRUE(opened) << "not on the bundled model; windows: " << (titles.empty() ? "" : titles[0]);
    for (const std::string &t : titles) EXPECT_NE(t, "Error") << "a box to answer at start";
}

}  // namespace
