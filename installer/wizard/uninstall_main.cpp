// kestro-uninstall [--window] LOG: removes what the install named in LOG
// made (as long as it is as the install left it), brings the desktop's
// MIME and menu databases up to date again and says what it did: on its
// standard output, and with --window (the uninstall menu entry) in a window.
#include <stdio.h>
#include <string.h>

#include <string>

#include "installer/wizard/desktop_entries.h"
#include "installer/wizard/uninstall.h"
#include "installer/wizard/uninstall_window.h"
#include "winapi/winapi.h"

namespace {

Uninstall_report Report;

int show_report(intptr_t, int, const char *) {
    show_uninstall_window(Report);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const bool window = argc == 3 && strcmp(argv[1], UNINSTALL_WINDOW_OPTION) == 0;
    const char *log = window ? argv[2] : argc == 2 ? argv[1] : nullptr;
    if (!log || log[0] != '/') {
        fprintf(stderr, "usage: kestro-uninstall [%s] /path/to/install-log.ilg\n", UNINSTALL_WINDOW_OPTION);
        return 2;
    }
    const Uninstall_report report = uninstall_from_log(log);
    refresh_after_uninstall(report);
    printf("%s\n", uninstall_summary(report).c_str());
    fflush(stdout);
    if (window) {
        Report = report;
        Kestro_app_hooks hooks{};
        hooks.win_main = show_report;
        kestro_set_app_hooks(&hooks);
        kestro_app_main(1, argv);
    }
    return report.problems.empty() ? 0 : 1;
}
