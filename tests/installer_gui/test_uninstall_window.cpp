// The uninstaller's window under a window manager: it says what went and
// names every file and folder it left with the reason; with nothing left
// it says so and lists nothing. With KESTRO_SHOT_DIR set, the window is
// kept as a picture.
#include <gtest/gtest.h>

#include "installer/wizard/uninstall_window.h"
#include "tests/installer_gui/installer_app.h"
#include "tests/support/screenshot.h"

namespace {

// Each test fills an Uninstall_report by hand, passes it to show and compares the texts that come
// back with exact strings. show sets up a callback first and then opens the window; the callback
// reads the controls and closes the window, which lets show carry on and return what was seen.
const auto *Env = ::testing::AddGlobalTestEnvironment(new Installer_app("kestro-uninstall"));

struct Seen {
    std::string heading, counts, details;
    // Tells a details control that does not exist from one whose text is empty; the details string
    // alone could not.
    bool has_details = false;
};

Seen show(const Uninstall_report &report, const char *picture) {
    Seen seen;
    // The comma expression sets the step to 0 and then returns the window: there is a single page
    // here, so the callback ignores its index.
    drive_windows([](int *step) { return *step = 0, uninstall_window_shown(); },
                  [&](int, HWND w) {
                      screenshot(picture, 0);
                      expect_client_size(w, 560, 360);
                      seen.heading = control_text(w, UNINSTALL_HEADING);
                      seen.counts = control_text(w, UNINSTALL_COUNTS);
                      seen.has_details = KestroGetDlgItem(w, UNINSTALL_DETAILS) != nullptr;
                      seen.details = control_text(w, UNINSTALL_DETAILS);
                      // Comes last, since the controls have to be read while the window is still
                      // up.
                      KestroSendMessage(w, WM_COMMAND, IDOK, 0);  // Close
                  });
    show_uninstall_window(report);
    // The callback refers to seen and picture, which end with this call, so no idle step may
    // outlive it.
    idle_step() = nullptr;
    return seen;
}

TEST(UninstallWindow, NamesEveryFolderAndFileItLeftWithTheReason) {
    Uninstall_report r;
    r.display_name = "Kestro";
    r.removed = {"/home/u/.local/share/Kestro/kestro", "/home/u/.local/share/Kestro/kestro.ilg"};
    r.removed_folders = {"/home/u/.local/share/Kestro/"};
    r.kept_folders = {"/home/u/Kestro/"};
    r.changed = {"/home/u/Kestro/kesread.kmf"};
    r.outside = {"/etc/passwd"};
    r.problems = {"/home/u/.local/bin/kestro: Permission denied"};
    const Seen seen = show(r, "uninstall_window_left");
    EXPECT_EQ(seen.heading, "Kestro has been removed, except what is listed below.");
    // Two entries in removed and one in removed_folders: each noun takes its plural from its own
    // count.
    EXPECT_EQ(seen.counts, "The uninstall took away 2 files and 1 folder.");
    // Sections follow a fixed order, with entries indented by four spaces, a blank line between
    // sections and no newline at the end. Removed paths are counted but not listed.
    EXPECT_EQ(seen.details,
              "Folders left, because they still hold files:\n    /home/u/Kestro/\n\n"
              "Left as they are, because they changed since the install:\n    /home/u/Kestro/kesread.kmf\n\n"
              "Left alone, because they lie outside the install's folders:\n    /etc/passwd\n\n"
              "Could not be removed:\n    /home/u/.local/bin/kestro: Permission denied");
}

TEST(UninstallWindow, WithNothingLeftItSaysSoAndListsNothing) {
    Uninstall_report r;
    r.display_name = "Kestro";
    r.removed = {"/home/u/.local/share/Kestro/kestro"};
    r.removed_folders = {"/home/u/.local/share/Kestro/", "/home/u/Kestro/"};
    const Seen seen = show(r, "uninstall_window_all_gone");
    EXPECT_EQ(seen.heading, "Kestro has been removed.");
    // The reverse of the case above: one file in the singular, two folders in the plural.
    EXPECT_EQ(seen.counts, "The uninstall took away 1 file and 2 folders.");
    EXPECT_FALSE(seen.has_details);
}

// A log it could not use: it says that nothing went, and why.
TEST(UninstallWindow, ALogNotUsedSaysNothingWasRemovedAndWhy) {
    Uninstall_report r;
    // display_name stays unset, as the heading for this case names no product.
    r.log_not_used = true;
    r.problems = {"cannot read the install log /home/u/.local/share/Kestro/kestro.ilg: No such file or directory"};
    const Seen seen = show(r, "uninstall_window_log_not_used");
    EXPECT_EQ(seen.heading, "Nothing has been removed: the install log was not used.");
    EXPECT_EQ(seen.counts, "The uninstall took away 0 files and 0 folders.");
    // The problem stands alone here, without the "Could not be removed:" heading or the indent.
    EXPECT_EQ(seen.details, r.problems[0]);
}

}  // namespace
