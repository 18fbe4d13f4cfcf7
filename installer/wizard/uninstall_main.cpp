// kestro-uninstall [--window] LOG: removes what the install named in LOG
// made (as long as it is as the install left it), brings the desktop's
// MIME and menu databases up to date again and says what it did: on its
// standard output, and with --window (the uninstall menu entry) in a window.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "installer/program_usage.h"
#include "installer/wizard/desktop_entries.h"
#include "installer/wizard/uninstall.h"
#include "installer/wizard/uninstall_window.h"
#include "winapi/winapi.h"

namespace {

const char USAGE[] =
    "usage: kestro-uninstall [--window] /path/to/install-log.ilg\n"
    "Removes what the install recorded in the log made (each file only while it is as the install left\n"
    "it), brings the desktop's MIME and menu databases up to date and says what it did on standard\n"
    "output; with --window (the uninstall menu entry) in a window as well.\n"
    "  -h, --help  print this text and exit\n"
    "Exit status: 0 done (what it left, changed files and folders still holding files, is listed),\n"
    "1 the log was not used or a file could not be removed, 2 a usage error.\n";

Uninstall_report Report;

// Whether the file lies in the folder this program was started from.
bool beside_this_program(const char *file) {
    char self[PATH_MAX], folder[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return false;
    self[n] = 0;
    std::string given = file;
    given.resize(given.rfind('/') + 1);
    if (!realpath(given.c_str(), folder)) return false;
    std::string own = self;
    own.resize(own.rfind('/'));
    return own == folder;
}

int show_report(intptr_t, int, const char *) {
    show_uninstall_window(Report);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const char *const known[] = {UNINSTALL_WINDOW_OPTION, nullptr};
    const int answer = installer_usage_answer(argc, argv, USAGE, known);
    if (answer >= 0) return answer;
    const bool window = argc == 3 && strcmp(argv[1], UNINSTALL_WINDOW_OPTION) == 0;
    const char *log = window ? argv[2] : argc == 2 ? argv[1] : nullptr;
    if (!log || log[0] != '/') {
        fputs(USAGE, stderr);
        return 2;
    }
    // The uninstaller lies in the program folder with the log it was
    // installed with: a log from elsewhere is not this install's.
    if (!beside_this_program(log)) {
        fprintf(stderr, "kestro-uninstall: %s does not lie in the folder of this uninstaller: it is not used\n", log);
        return 1;
    }
    const Uninstall_report report = uninstall_from_log(log);
    refresh_after_uninstall(report);
    // A log not used is a failure, told where failures are told.
    fprintf(report.log_not_used ? stderr : stdout, "%s\n", uninstall_summary(report).c_str());
    fflush(stdout);
    if (window && kestro_display_ready("kestro-uninstall")) {
        Report = report;
        Kestro_app_hooks hooks{};
        hooks.win_main = show_report;
        kestro_set_app_hooks(&hooks);
        kestro_app_main(1, argv);
    }
    return report.problems.empty() ? 0 : 1;
}
