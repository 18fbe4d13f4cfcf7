// kestro-install: the install wizard. Its payload is appended to the
// program itself (see kestro-mkpayload); disk files "disk<N>.kip" lie beside it.
#include <limits.h>
#include <stdlib.h>

#include "installer/wizard/wizard_pages.h"
#include "winapi/winapi.h"

namespace {

CInstallApp App;
char Own_file[PATH_MAX];

int run(intptr_t, int, const char *) {
    use_window_boxes();
    InitInstance(App, Own_file);
    return 0;  // the wizard ran to its end: the program ends
}

}  // namespace

int main(int argc, char **argv) {
    if (!realpath("/proc/self/exe", Own_file)) return 1;
    Kestro_app_hooks hooks{};
    hooks.win_main = run;
    kestro_set_app_hooks(&hooks);
    kestro_app_main(argc, argv);
    return 0;
}
