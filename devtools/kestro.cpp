// kestro: the program. Starts on the model named as its argument (after a
// settings file ending in ".ini", when one comes first), with no model for
// "-N", else on the model the settings name or the kesread.kmf of the
// working folder.
// "--commands FILE" runs the command strings of FILE,
// one a line, once the start-up model is read. "--help" prints the usage;
// any other option is refused with the usage and exit status 2.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "screens/command_script.h"
#include "screens/command_thread.h"
#include "runtime/errors.h"
#include "screens/screen_window.h"
#include "shell/main_window.h"
#include "sketch/sketch_window.h"

namespace {

const char USAGE[] =
    "usage: kestro [SETTINGS.ini] [MODEL] [--commands FILE]\n"
    "       kestro [SETTINGS.ini] -N [--commands FILE]\n"
    "Starts Kestro on MODEL (a model file, kmf, a package, kpm or kpa, a run data file, kdf, or a custom\n"
    "screen file, kcd or kcf); with no MODEL, on the model the settings name for the next start, else on\n"
    "the kesread.kmf of the working folder, if there is one. Model text (kmt) is not opened: convert it with\n"
    "kmt2kmf first.\n"
    "A first argument ending in .ini names the settings file to use instead of ~/.kesread.\n"
    "  -N               start with no model open\n"
    "  --commands FILE  run the command strings of FILE, one a line, once the model is read\n"
    "  -h, --help       print this text and exit\n"
    "Exit status: 0 when the program ends normally, 1 when it could not start (with no display to open\n"
    "its windows on, for one), 2 a usage error.\n";

// The shell's idle work, followed by the sketch of the current model and
// a command script waiting to run.
void (*Shell_idle)() = nullptr;
void idle_work() {
    if (Shell_idle) Shell_idle();
    follow_model_under_screen();
    start_pending_command_script();
}

}  // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; i++)
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            fputs(USAGE, stdout);
            return EXIT_DONE;
        }
    std::vector<char *> args;
    std::string script;
    if (!program_arguments(argc, argv, &args, &script)) {
        fputs(USAGE, stderr);
        return EXIT_USAGE;
    }
    if (!kestro_display_ready("kestro")) return EXIT_FAILED;
    if (!script.empty()) set_pending_command_script(script);
    args.push_back(nullptr);
    install_command_language();
    install_custom_screens();
    std::string command_line = command_line_of((int)args.size() - 1, args.data());
    Kestro_app_hooks hooks = kestro_app_hooks(command_line.c_str());
    Shell_idle = hooks.maintain;
    hooks.maintain = idle_work;
    kestro_set_app_hooks(&hooks);
    // The toolkit ends with -1 when the program could not start.
    return kestro_app_main(1, args.data()) == 0 ? EXIT_DONE : EXIT_FAILED;
}
