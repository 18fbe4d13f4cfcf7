// kestro-install: the install wizard. Its payload is appended to the
// program itself (see kestro-mkpayload); disk files "disk<N>.kip" lie beside it.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include "installer/program_usage.h"
#include "installer/wizard/wizard_pages.h"
#include "winapi/winapi.h"

namespace {

const char USAGE[] =
    "usage: kestro-setup\n"
    "Opens the install wizard, which installs Kestro from the payload the program carries (as root:\n"
    "for every user of the machine; else for you). It takes no arguments.\n"
    "  -h, --help  print this text and exit\n"
    "Exit status: 0 when the wizard has ended (installed, or cancelled by you), 1 when it could not start\n"
    "or a failure stopped the install, 2 a usage error.\n";

CInstallApp App;
char Own_file[PATH_MAX];
int Result = -1;

int run(intptr_t, int, const char *) {
    use_window_boxes();
    Result = InitInstance(App, Own_file);
    return 0;  // the wizard ran to its end: the program ends
}

}  // namespace

int main(int argc, char **argv) {
    const int answer = installer_usage_answer(argc, argv, USAGE);
    if (answer >= 0) return answer;
    if (argc > 1) {
        fputs(USAGE, stderr);
        return 2;
    }
    if (!realpath("/proc/self/exe", Own_file)) return 1;
    if (!kestro_display_ready("kestro-setup")) return 1;
    Kestro_app_hooks hooks{};
    hooks.win_main = run;
    kestro_set_app_hooks(&hooks);
    kestro_app_main(argc, argv);
    return Result == 0 ? 0 : 1;  // the wizard did not start, or a failure stopped the install
}
