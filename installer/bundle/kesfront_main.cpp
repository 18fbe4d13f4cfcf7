// kesfront: the bundle installer's front end. Shows readme.txt and
// license.txt from its own folder, asks for the target folder and runs the
// helper kesinst beside it (through pkexec when the folder needs rights).
#include "installer/bundle/bundle_files.h"
#include "installer/bundle/bundle_front.h"
#include "installer/bundle/front_windows.h"
#include "winapi/winapi.h"

namespace {

int Result = -1;

int run(intptr_t, int, const char *) {
    char folder[4096];
    if (get_exe_path(folder, sizeof folder) == 0) Result = run_front_end(folder, ELEVATOR);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    Kestro_app_hooks hooks{};
    hooks.win_main = run;
    kestro_set_app_hooks(&hooks);
    kestro_app_main(argc, argv);
    return Result;
}
