// The main window: the "Kestro_workbench" frame with the main menu bar and
// the container that holds every other window, its window procedure, the
// title that names the current model, and the program's start and stop on
// the window layer's application object.
#pragma once

#include <string>
#include <vector>

#include "winapi/winapi.h"

// The window classes of the main window and the container; <0 the
// negative number of the first class that could not be registered.
int init_window_class();
// Builds the main window, the container and the menu bar (menu 79) and
// shows them; 0 when the window cannot be made.
int _winstartup();
LRESULT parent_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT container_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

HWND main_window();
HWND container_window();
// The right edge of the shown tools window in the container's client
// coordinates; 0 when none shows.
int tools_window_right();
// Hands a menu command from a job on the worker to the main window. It is
// marked as the worker's, so the work under way (the posting job itself may
// still count when it arrives) does not keep it out.
void post_job_command(int command);
// The window class of a sketch's frame in the container (the sketch
// windows register it); the shell tells diagrams from other windows by it.
constexpr const char *SKETCH_FRAME_CLASS = "Kestro_sketch";
// The main window's title for the current model: text 2233 with the model
// part (text 2231 without a model file) and the workbench variable.
std::string main_title();
// The workbench variable the title names: none while no model is open (the
// empty model's time controls are no variable of the user's).
std::string title_variable();
// Puts main_title() on the main window.
void _show_current_settings();
// The windows kept open from one start to the next (the control panel, the
// subscript control, the console and the Selection window) come to the
// front, those that are open: a diagram opened for the model by itself goes
// under them.
void raise_kept_open_windows();

// The application object's start: the whole start-up with command_line
// (as the program's arguments give it: a quoted model name or "-N").
// >0 the program runs.
int kestro_win_main(const char *command_line);
// The program's application hooks (start-up with command_line, idle
// work), for a caller that adds its own.
Kestro_app_hooks kestro_app_hooks(const char *command_line);
// The application hooks of the program (start-up with command_line, idle
// work) installed on the window layer.
void kestro_install_app(const char *command_line);
// The command line for the program's arguments: the first one quoted as a
// model name, or an option ("-N") as it stands.
std::string command_line_of(int argc, char **argv);
// The program's arguments as its usage gives them: a settings file (a
// first argument ending in ".ini"), then one MODEL or "-N", and
// "--commands FILE" anywhere. The arguments the command line is made of
// (the program's name first) go into *kept and the script into *script;
// false for any other form (a usage error).
bool program_arguments(int argc, char **argv, std::vector<char *> *kept, std::string *script);
// The user quits: the orderly stop and, when it agrees, the windows go and
// the application ends. 1 when stopped.
int shell_quit();
