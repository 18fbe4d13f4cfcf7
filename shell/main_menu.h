// The main menu's commands (500 to 599, from menu items, accelerators,
// commands other threads post and MENU commands): one table row per
// command or run of commands, with the routine that carries it out; a
// number no row carries out goes to the tool set's menu (message 2325,
// level 8). Help and the maker's web pages open
// with the system's opener through an argument vector.
#pragma once

#include <functional>
#include <string>

#include "dialogs/common/dialog_hooks.h"

struct Main_command {
    int first, last;   // the commands the row serves
    int item_text;     // the menu item's text; 0 none
    int (*run)(int command);
};

// Reads a custom screen file and shows it (set by the screens): the
// number of screens, 0 when none were shown. Null: screens are not part of
// the program.
extern int (*screen_file_opener)(const char *path);

// The application screen, set by the screens: its window while one is up
// (null otherwise) and its take-down. Null: screens are not part of the
// program. Exit with a screen up ends the screen, not the program.
extern void *(*app_screen_window)();
extern void (*app_screen_takedown)(int release, int mode);

// The start turns the window-group option on: the tool windows, then the
// panels, come forward, and Group windows is checked and greyed with Show
// model windows.
void window_groups_at_start();

// The table, ended by a row of zeros.
extern const Main_command MAIN_COMMANDS[];

// 1 as a rule; 526 and 593 give 0 / -1 as the exit allows.
int _do_main_menu(int command);
// A window's own command (below 500) with no window focused to take it:
// message 2285 naming its menu item. 0 for a command no item shows.
int report_unfocused_command(int command);
// The menu item text of a window's own command, or 0.
int focused_command_item_text(int command);
// The row that serves a command, or null.
const Main_command *main_command_row(int command);
// code -1 closes the help viewer (nothing to do here); 0 and 1 open the
// help document: the result of the opener (0 opened).
int kestro_launch_help(int code);
// The help document's path.
std::string help_document_path();
// The custom screen file the Custom screen command reads: the one a read
// left pending, else the model's file with the screen file type's ending
// (text unless the type is the binary one); "" without either.
std::string custom_screen_path(const std::string &pending, const std::string &model, int type);
// The forum page and the version-check page.
std::string forum_page_url();
std::string version_check_url();
// A menu item's text as a name: menu_item_name (dialogs/common/dialog_hooks.h).

// How documents and web pages are opened (the system's opener by
// default); 0 when started.
extern std::function<int(const std::string &target)> g_open_document;
// The file an open command reads (set by a system open request; the
// file dialog otherwise), and its package password.
struct Open_request {
    std::string name, password;
    bool has_password = false;
};
void set_open_request(const Open_request *request);
