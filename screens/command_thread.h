// The command thread: screen actions (a clicked object, a timer that ran
// out, a screen to show) are packed into a DispatchRequest on the UI thread
// and run one at a time on a worker, so that long commands leave the
// windows responsive. BRANCH labels continue a command string with the
// label object's command. Also the model's call-back: the message built-in
// runs the commands of the current screen's CALLBACK object of that name.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "screens/command_script.h"
#include "screens/custom_screen.h"
#include "winapi/winapi.h"

enum Dispatch_kind { DISPATCH_OBJECT = 0, DISPATCH_TIMER = 1, DISPATCH_SHOW = 2, DISPATCH_SCRIPT = 3 };

struct DispatchRequest {
    int kind = DISPATCH_OBJECT;
    // an activated object
    HWND window = nullptr;
    CustomScreen *screen = nullptr;
    Block_slot objects = nullptr;
    uint32_t object = 0;
    int focus_flag = 0;
    // a timer's command
    std::string command, target;
    int read_first = 0, show_mode = 0;
    // a screen to show
    int show_args[3] = {0, 0, 0};
    std::string show_name;
    // a command script's lines and its file
    std::vector<Script_line> script;
    std::string script_path;
};

// Hands the request over (it is freed by the worker). On the UI thread a
// request is dropped (0) while another is pending or running; elsewhere it
// runs at once and its result comes back.
int command_dispatch(DispatchRequest *request);
int do_screen_menu(HWND window, CustomScreen *screen, Block_slot objects, uint32_t object, int focus_flag);
int execute_timer_callback(const char *command, const char *target, int read_first, int show_mode);
// Shows a screen on the command thread (at once when called there).
int setup_screen(int application, int index, const char *name, int mode);
// The worker body.
int command_dispatch_execute(void *request);
// 1 when the current screen has a CALLBACK object of that name (its
// commands have run), else 0.
int _custom_callback(const char *name);
// Runs a command string with its BRANCH continuations from object (0 for
// a timer or a script); *last gets the last object run. The last result.
int run_with_branches(CustomScreen *screen, Block_slot objects, const char *command, uint32_t object,
                      uint32_t *last);

// The input object whose entry last failed to read (a click then only
// validates it again); set by the screen window.
extern uint32_t bad_input_object;

// Connects the command language to the model's message built-in, and
// installs the expansion of formed texts ("\name/") for the built-in,
// commands and screen texts.
void install_command_language();
