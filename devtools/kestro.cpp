// kestro: the program. Starts on the model named as its first argument,
// with no model for "-N", else on the model the settings name or the
// bundled kesread.kmf.
#include "shell/main_window.h"

int main(int argc, char **argv) {
    std::string command_line = command_line_of(argc, argv);
    kestro_install_app(command_line.c_str());
    return kestro_app_main(1, argv);
}
