// kestro: the program. Starts on the model named as its first argument,
// with no model for "-N", else on the model the settings name or the
// bundled kesread.kmf.
#include "shell/main_window.h"
#include "sketch/sketch_window.h"

namespace {

// The shell's idle work, followed by the sketch of the current model.
void (*Shell_idle)() = nullptr;
void idle_work() {
    if (Shell_idle) Shell_idle();
    sketch_follow_current_model();
}

}  // namespace

int main(int argc, char **argv) {
    std::string command_line = command_line_of(argc, argv);
    Kestro_app_hooks hooks = kestro_app_hooks(command_line.c_str());
    Shell_idle = hooks.maintain;
    hooks.maintain = idle_work;
    kestro_set_app_hooks(&hooks);
    return kestro_app_main(1, argv);
}
