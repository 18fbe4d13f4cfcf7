// kesfront: the bundle installer's front end. Shows readme.txt and
// license.txt from its own folder, asks for the target folder and runs the
// helper kesinst beside it (through pkexec when the folder needs rights).
#include "installer/bundle/bundle_files.h"
#include "installer/bundle/bundle_front.h"
#include "installer/bundle/front_windows.h"
#include "installer/program_usage.h"
#include "winapi/winapi.h"

namespace {

const char USAGE[] =
    "usage: kesfront\n"
    "The bundle installer: shows readme.txt and license.txt from its own folder, asks for the folder to\n"
    "install Kestro.app into and puts it there through the helper kesinst beside it (through pkexec when\n"
    "the folder needs rights). It takes no arguments.\n"
    "  -h, --help  print this text and exit\n"
    "Exit status: 0 installed, 1 not installed (failed or cancelled), 2 a usage error.\n";

int Result = -1;

int run(intptr_t, int, const char *) {
    char folder[4096];
    if (get_exe_path(folder, sizeof folder) == 0) Result = run_front_end(folder, ELEVATOR);
    else report_front_failure("the folder it runs from cannot be found");
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const int answer = installer_usage_answer(argc, argv, USAGE);
    if (answer >= 0) return answer;
    if (argc > 1) {
        fputs(USAGE, stderr);
        return 2;
    }
    if (!kestro_display_ready("kesfront")) return 1;
    Kestro_app_hooks hooks{};
    hooks.win_main = run;
    kestro_set_app_hooks(&hooks);
    kestro_app_main(argc, argv);
    return Result == 0 ? 0 : 1;  // not run to its end: not installed
}
