// The install wizard as a user goes through it under a window manager:
// each of the eight pages shown with the product's name (in its side
// picture too), its fields filled from the script, sizes as the desktop
// writes them (a no-break space before the unit; the components' own in
// their boxes), a component unticked, the install running with its bars
// (held on a pipe so the page can be seen), and the program in place
// after, started by the finish page in the models folder.
// With KESTRO_SHOT_DIR set, each page is kept as a picture.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <thread>

#include <wx/uiaction.h>

#include "installer/wizard/install_messages.h"
#include "installer/wizard/payload.h"
#include "installer/wizard/payload_maker.h"
#include "installer/wizard/wizard_flow.h"
#include "installer/wizard/wizard_pages.h"
#include "installer/wizard/wizard_templates.h"
#include "tests/installer_gui/installer_app.h"
#include "tests/support/bare_app.h"
#include "tests/support/file_helpers.h"
#include "tests/support/screenshot.h"
#include "tests/support/slow_build.h"
#include "tests/support/window_manager.h"

namespace {

const auto *Env = ::testing::AddGlobalTestEnvironment(new Installer_app("kestro-install"));

std::vector<std::string> Boxes;

TEST(WizardPages, EveryPageAsAUserGoesThrough) {
    const Scratch_folder root_folder("kes_wizard");
    const std::string &root = root_folder.path, home = root + "/home";
    mkdir(home.c_str(), 0755);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    const std::string program = home + "/share/Kestro/";
    std::string problem;
    const std::string licence = "LICENCE\n\nYou may use\r\nthis program.\n";
    ASSERT_EQ(make_zip_of({{"INSTALL.SRC",
                            ":USERINSTALL\n:APP=PRO\n:EXE=kestro\n:APPDESC=Kestro Demo\n:GROUP=Kestro\n"
                            ":SUPPORT=Questions: support@example.org\\nWeb: example.org\n"
                            ":CHECKID=117\n:SIZE=2048\n:WANTED=2\n:FILES\n1|kestro\n1|big.dat\n"
                            ":NEWCOMPON\n:CHECKID=119\n:PATHID=130\n:PATHADD=help\n:SIZE=8000\n:FILES\n1|readme.txt\n"},
                           {"LICENSE.TXT", licence + "\n\n  \n"},
                           {"kestro", "#!/bin/sh\necho started > started.txt\n"},
                           {"big.dat", std::string(300000, 'b')},
                           {"readme.txt", "read me"}},
                          root + "/p.zip", &problem),
              0);
    spit(root + "/installer", "installer program");
    ASSERT_EQ(write_payload(root + "/p.zip", root + "/installer", root + "/setup", &problem), 0);

    Boxes.clear();
    Install_box_fn saved = set_install_box([](const char *text, const char *, unsigned) {
        Boxes.push_back(text);
        return 6;
    });
    std::vector<int> seen;
    Install_released = false;
    Worker_start_fn saved_start = set_worker_start_hook(hold_install_until_released);
    drive_windows(wizard_current_page, [&](int index, HWND page) {
        seen.push_back(index);
        screenshot(("installer_page_" + std::to_string(index)).c_str(), 0);
        expect_client_size(page, PAGE_WIDTH, PAGE_HEIGHT);
        if (index != PAGE_PROGRESS) {
            char cls[64] = {};
            get_class_name(KestroGetDlgItem(page, 180), cls, sizeof cls);
            EXPECT_STREQ(cls, "Kestro_install_picture");
            EXPECT_EQ(control_text(page, 180), "Kestro Demo");
        }
        // Return goes on from every page: the keyboard starts on the page's
        // default button, or in the field a page asks to have typed.
        const int focus_id = index == PAGE_PROGRAM_DIR || index == PAGE_SUPPORT_DIR ? 1003
                             : index == PAGE_GROUP                                  ? 1005
                                                                                    : RESULT_NEXT;
        if (index != PAGE_PROGRESS) {
            EXPECT_EQ(KestroGetFocus(), KestroGetDlgItem(page, focus_id)) << "page " << index;
        }
        switch (index) {
        case PAGE_WELCOME: {
            char caption[256];
            get_window_text(page, caption, sizeof caption);
            EXPECT_STREQ(caption, "Kestro Demo Setup");
            break;
        }
        case PAGE_AGREEMENT: EXPECT_EQ(control_text(page, 1002), "LICENCE\n\nYou may use this program."); break;
        case PAGE_PROGRAM_DIR:
            EXPECT_EQ(control_text(page, 1003), program);
            EXPECT_EQ(control_text(page, 1036), "10.3\xC2\xA0MB");  // 2048 and 8000 kilobytes
            EXPECT_TRUE(std::regex_match(control_text(page, 1025), std::regex("[0-9.]+\xC2\xA0(kB|MB|GB|TB)"))) << control_text(page, 1025);
            break;
        case PAGE_SUPPORT_DIR: EXPECT_EQ(control_text(page, 1003), home + "/Kestro/"); break;
        case PAGE_COMPONENTS:
            EXPECT_TRUE(KestroIsDlgButtonChecked(page, 117));
            EXPECT_TRUE(KestroIsDlgButtonChecked(page, 119));
            EXPECT_EQ(control_text(page, 117), "Kestro Program (2.1\xC2\xA0MB)");
            EXPECT_EQ(control_text(page, 119), "Help files (8.2\xC2\xA0MB)");
            EXPECT_FALSE(KestroIsWindowVisible(KestroGetDlgItem(page, 129)));  // no component of this product
            KestroCheckDlgButton(page, 119, 0);
            KestroCheckDlgButton(page, 117, 0);  // :WANTED 2 keeps it whatever the box says
            break;
        case PAGE_GROUP:
            EXPECT_EQ(control_text(page, 1005), "Kestro");
            EXPECT_TRUE(KestroIsDlgButtonChecked(page, 1038));
            KestroCheckDlgButton(page, 1038, 0);
            break;
        case PAGE_PROGRESS:
            // the install waits for the page to be seen: let it go on
            Install_released = true;
            return;
        case PAGE_FINISH:
            EXPECT_EQ(control_text(page, 1033), "Halcorn");
            EXPECT_EQ(control_text(page, 1034), "Questions: support@example.org\nWeb: example.org");
            EXPECT_TRUE(KestroIsWindowVisible(KestroGetDlgItem(page, 5)));
            break;  // "Start Kestro Demo"
        default: break;
        }
        KestroSendMessage(page, WM_COMMAND, RESULT_NEXT, 0);
    });
    CInstallApp app;
    EXPECT_EQ(InitInstance(app, (root + "/setup").c_str()), 0);
    idle_step() = nullptr;
    set_worker_start_hook(saved_start);
    set_install_box(saved);
    set_message_app(nullptr);
    EXPECT_TRUE(Install_released);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(Boxes.empty()) << Boxes[0];
    // Start ran the installed program in the models folder
    bool started = false;
    for (int i = 0; i < 100 * Slow_build_factor && !started; i++) {
        started = slurp(home + "/Kestro/started.txt") == "started\n";
        if (!started) usleep(50000);
    }
    EXPECT_TRUE(started);
    EXPECT_NE(access((program + "help/readme.txt").c_str(), F_OK), 0);  // unticked
    EXPECT_NE(access((home + "/Desktop").c_str(), F_OK), 0);            // no desktop shortcut asked for
    EXPECT_EQ(access((home + "/share/applications/Kestro/kestro-kestro-demo.desktop").c_str(), F_OK), 0);
}

TEST(WizardPages, APayloadWithoutLicenceStopsAtTheAgreement) {
    const Scratch_folder root_folder("kes_wizard");
    const std::string &root = root_folder.path;
    std::string problem;
    ASSERT_EQ(make_zip_of({{"INSTALL.SRC", ":USERINSTALL\n:APPDESC=K\n"}}, root + "/p.zip", &problem), 0);
    spit(root + "/installer", "x");
    ASSERT_EQ(write_payload(root + "/p.zip", root + "/installer", root + "/setup", &problem), 0);
    Boxes.clear();
    Install_box_fn saved = set_install_box([](const char *text, const char *, unsigned) {
        Boxes.push_back(text);
        return 1;
    });
    std::vector<int> seen;
    idle_step() = [&] {
        int index = -1;
        HWND page = wizard_current_page(&index);
        if (!page || (!seen.empty() && seen.back() == index)) return;
        KestroSetTimer(page, 77, 100, nullptr);
        seen.push_back(index);
        if (index == PAGE_WELCOME) KestroSendMessage(page, WM_COMMAND, RESULT_NEXT, 0);
    };
    CInstallApp app;
    EXPECT_EQ(InitInstance(app, (root + "/setup").c_str()), 1);  // stopped by a failure
    idle_step() = nullptr;
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], install_string(MSG_NOT_CONFIGURED));
    // an installer with no payload at all says it is damaged
    Boxes.clear();
    CInstallApp bare;
    EXPECT_EQ(InitInstance(bare, (root + "/installer").c_str()), 1);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], install_string(MSG_CORRUPTED));
    set_install_box(saved);
    set_message_app(nullptr);
}

// The wizard tells a failure from a cancel: an install stopped because a
// file cannot be installed or a disk file cannot be opened ends, once its
// box is answered, with the status of a failure (and the empty folders it
// made gone, as after Cancel); the user's own Cancel ends with that of a
// wizard that ran to its end.
TEST(WizardPages, AFailedInstallEndsAsAFailureAndACancelAsAnEnd) {
    const struct {
        const char *what;
        const char *files;       // the script's file lines
        const char *disk2;       // the bytes of disk2.kip beside the installer, or null for none
        int cancel_on;           // the page the user cancels on, or -1
        int status;
        const char *box;         // the start of the one box shown
    } cases[] = {
        {"a member the payload lacks", "1|kestro\n1|missing.dat\n", nullptr, -1, 1,
         "Failed to extract file missing.dat"},
        {"a disk file that cannot be opened", "1|kestro\n2|extra.dat\n", "not a disk file", -1, 1, "Error opening "},
        {"cancelled on the menu-group page", "1|kestro\n", nullptr, PAGE_GROUP, 0,
         "Do you want to cancel without installing Demo?"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Scratch_folder root_folder("kes_wizard_fail");
        const std::string &root = root_folder.path, home = root + "/home";
        mkdir(home.c_str(), 0755);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        std::string problem;
        ASSERT_EQ(make_zip_of({{"INSTALL.SRC", std::string(":USERINSTALL\n:EXE=kestro\n:APPDESC=Demo\n:FILES\n") + c.files},
                               {"LICENSE.TXT", "Licence"},
                               {"kestro", "#!/bin/sh\n"}},
                              root + "/p.zip", &problem),
                  0);
        spit(root + "/installer", "installer program");
        ASSERT_EQ(write_payload(root + "/p.zip", root + "/installer", root + "/setup", &problem), 0);
        if (c.disk2) spit(root + "/disk2.kip", c.disk2);
        Boxes.clear();
        Install_box_fn saved = set_install_box([](const char *text, const char *, unsigned) {
            Boxes.push_back(text);
            return 6;  // OK, or Yes to cancelling
        });
        std::vector<int> seen;
        drive_windows(wizard_current_page, [&](int index, HWND page) {
            seen.push_back(index);
            if (index == PAGE_PROGRESS) return;  // ends by itself
            KestroSendMessage(page, WM_COMMAND, index == c.cancel_on ? RESULT_CANCEL : RESULT_NEXT, 0);
        });
        CInstallApp app;
        EXPECT_EQ(InitInstance(app, (root + "/setup").c_str()), c.status);
        idle_step() = nullptr;
        set_install_box(saved);
        set_message_app(nullptr);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), (int)PAGE_FINISH), 0);
        ASSERT_EQ(Boxes.size(), 1u) << ::testing::PrintToString(Boxes);
        EXPECT_EQ(Boxes[0].rfind(c.box, 0), 0u) << Boxes[0];
        // the models folder the folder page made, empty, is gone
        EXPECT_NE(access((home + "/Kestro").c_str(), F_OK), 0);
    }
}

// Escape on a page is its way out, as a user closes a dialog: Cancel on
// the first page, Close on the last, which leaves the installed program
// unstarted (the page loop ends without Start). The last page names what
// each of its lines is.
TEST(WizardPages, EscapeLeavesTheLastPageWithoutStartingTheProgram) {
    const struct {
        int page;
        int result;
    } cases[] = {{PAGE_WELCOME, RESULT_CANCEL}, {PAGE_FINISH, RESULT_CLOSE}};
    for (const auto &c : cases) {
        CInstallApp app;
        app.display_name = "Kestro Demo";
        app.producer = "Halcorn";
        app.support_text = "Start it from the Education menu.";
        drive_windows(wizard_current_page, [&](int index, HWND page) {
            if (index == PAGE_FINISH) {
                EXPECT_EQ(control_text(page, FINISH_MAKER_LABEL), "Made by:");
                EXPECT_TRUE(KestroIsWindowVisible(KestroGetDlgItem(page, FINISH_MAKER_LABEL)));
                EXPECT_EQ(control_text(page, 1033), "Halcorn");
                screenshot("installer_finish_before_escape", 0);
            }
            wxUIActionSimulator().Char(WXK_ESCAPE);
        }, 500, true);
        EXPECT_EQ(run_page(app, c.page), c.result) << "page " << c.page;
        idle_step() = nullptr;
        int step = 1;
        bool leave = false;
        EXPECT_LT(next_page(app, c.page, c.result, &step, &leave), 0) << "page " << c.page;
    }
}

}  // namespace
