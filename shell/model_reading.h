// Reading a model: _read_model hands the request to the worker thread (or
// runs it inline off the UI thread), read_model_caller serialises reads and
// decides what follows, execute_read_model recognises the file by its
// ending, reads it and makes it current. Nothing changes the process's
// directory: the model's folder is kept as text.
//
// Messages: 801 (work display), 2069 (8) a folder that cannot be entered;
// 2073 (8) a file that is not a model, MSG_MODEL_TEXT (8) model text,
// which kmt2kmf converts; 2078 (8) a model whose settings need
// an analysed model with a view; 2082 (7) an unreadable model and why (the
// texts below); 2630 (8) external functions of another version.
#pragma once

#include <functional>
#include <string>

#include "model/model.h"

constexpr int MSG_MODEL_TEXT = 2074;

// Why a model is being opened (GGV.model_open_flag).
extern int g_model_open_flag;
// g_model_open_flag once the model the program was started with is read and
// a screen file of the start waits to be shown: the screens are the program.
constexpr int OPEN_FLAG_SCREENS = 16;
// Set by a read that opened a custom-screen file; its file type.
extern int g_screen_file_pending;
extern int g_screen_file_type;
// The full path of the custom screen file that read left pending.
#include <string>
extern std::string g_screen_file_path;

// Commands the reader posts to the main window after a read (527 read the
// pending screen, 526 exit); without windows nobody listens.
extern std::function<void(int command)> g_post_main_command;

// 1 when handed over (UI thread) or, off the UI thread, the read's result.
int _read_model(int read, int verbosity, const char *name, const char *password);
// 1 when a model was read, 0 otherwise (an empty model follows a failed
// start-up read).
int read_model_caller(void *request);
// The model made current, or 0.
Block_slot execute_read_model(int read, int verbosity, const char *name, const char *password);
// 1 when the folder can be entered; records it as the working folder
// unless test_only. Never changes the process's directory.
int _change_working_directory(const char *directory, int test_only);
// Makes a model file current without windows (commands): mode -1, 0
// origin 1, modes 1 and 2 origin 3. Messages 2084 (8) no such file, 2086
// (8) unreadable while an application screen is up (an empty model takes
// its place), 2087 (8) not analysed (an empty model takes its place). The
// model made current, or 0.
Block_slot _activate_offline_model(int mode, const char *file_name, const char *password);
// Why a model file cannot be read, as the text number that ends message
// 2082: no such file, not a model file (no container magic, a folder),
// damaged (a model file the reader refused), or it cannot be opened.
enum : int { MSG_NO_SUCH_FILE = 2093, MSG_NOT_A_MODEL_FILE = 2094, MSG_DAMAGED_FILE = 2096, MSG_CANNOT_OPEN = 2097 };
int model_read_failure(const char *path);
// Whether the named file reads as a model: a model file (by its ending) is
// read and dropped again, and when it does not read, message 2082 says why
// and the result is false. Other files (packages, screens, runs) are left
// to the read itself.
bool model_file_reads(const char *name);
// A model out of a package keeps the package's access level (0, 1, 3 or
// 5), by which the sketch limits what it shows of it; freeing the model
// closes the package.
// (The headless kesrun marks its models too.)
inline void mark_from_package(Block_slot st, int access) {
    Model_extension *ext = st_extension(st);
    if (!ext) return;
    ext->from_package = 1;
    ext->package_level = (uint8_t)access;
}
// Waits (up to ms) until no read runs; false on time-out.
bool wait_for_model_reads(int ms);

// Makes the readers of protected models and packages ask the user for the
// password in the password dialog (on the UI thread, whichever thread
// reads).
void install_password_prompt();
// Run before a model is read, unless it comes out of a file package (the
// package reader does it): the program's base settings are read again.
// Null (no program windows): the options stay as they are.
extern void (*base_settings_reload)();
