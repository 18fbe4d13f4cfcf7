// The command language's single entry: _do_screen_command runs a command
// string, walking its commands in order and handing each to its family's
// handler. Handlers return 1 to go on, 0 (or below) to stop the string;
// -2 means BRANCH found its label. Every handler has a syntax-check mode
// (check 1) that changes nothing and reports unknown keywords at level 5
// with the line of the file being read.
//
// Messages: 232 (8) "%s %s" a file not copied; 234 (8) "%s" game changes
// not read; 235 (8) "%s" a run of another model; 236 IFTHENELSE inside a
// conditional; 237 IFTHENELSE with fewer than three commands; 238 "%s" a
// bare word; 239 "%s" an unknown MENU keyword; 240 (8) "%d" BRANCH labels
// that lead round in a loop; 241 "%s" an unknown TIMEAXIS keyword; 242
// "%s" an unknown family; 243 (8) "%s" a file a command would use lies
// outside the model's folder; 244 (8) "%s" an address that is not opened;
// 245 (8) "%s" a library not loaded; 246 "%s" an unknown SPECIAL keyword;
// 247 (8) "%s" a base run not loaded; 248 (8) a zoom out of range; 249 the
// view list's title; 689 (8) "%s %s" a library refused, with the reason.
#pragma once

#include <stdint.h>

#include <string>

#include "screens/command_parse.h"
#include "screens/custom_screen.h"
#include "runtime/utf8.h"
#include "winapi/winapi.h"

enum : int {
    MSG_FILE_NOT_COPIED = 232, MSG_GAME_CHANGES_NOT_READ = 234, MSG_RUN_OF_OTHER_MODEL = 235,
    MSG_NESTED_CONDITIONAL = 236, MSG_SHORT_CONDITIONAL = 237, MSG_BARE_WORD = 238, MSG_UNKNOWN_MENU = 239,
    MSG_UNKNOWN_TIMEAXIS = 241, MSG_UNKNOWN_FAMILY = 242, MSG_LIBRARY_NOT_LOADED = 245,
    MSG_UNKNOWN_HOUSEKEEPING = 246, MSG_BASE_RUN_NOT_LOADED = 247, MSG_ZOOM_OUT_OF_RANGE = 248,
    MSG_CHOOSE_VIEW_TITLE = 249, MSG_OUTSIDE_FOLDER = 243, MSG_BRANCH_LOOP = 240, MSG_ADDRESS_REFUSED = 244,
    MSG_LIBRARY_REFUSED = 689, MSG_DOCUMENT_NOT_SHOWN = 4804,
};
constexpr int BRANCH_FOUND = -2;

// Runs text for the screen (null only in syntax-check mode); object is the
// activated object's word index (0 for timers and call-backs). label_out
// receives the BRANCH label object when the result is -2.
int _do_screen_command(CustomScreen *screen, Block_slot objects, const char *text, uint32_t object, int check,
                       uint32_t *label_out);

// Why the last command string run on this thread stopped. A command stops
// its string without a message of its own where a screen expects that (a
// condition that does not hold, a log that cannot be written); it notes
// the reason here for whoever runs the string and must tell it (a script).
// The command is "FAMILY>KEYWORD"; both are empty when nothing stopped.
struct Command_stop {
    std::string command, reason;
};
// Gives the stop noted so far and clears it.
Command_stop take_command_stop();
// The reason of the command that is stopping its string.
void note_command_stop(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A MENU keyword's main-menu command, 0 when the table has none.
int menu_command_number(const char *keyword);

// The family handlers.
int do_simulate_command(CustomScreen *screen, Block_slot objects, char *command, CommandOption *options, int check);
int do_housekeeping_command(CustomScreen *screen, Block_slot objects, char *command, CommandOption *options, int check);
int _do_sketch_command(CustomScreen *screen, Block_slot objects, char *command, CommandOption *options, int check);
int do_test_command(char *condition, int check);
int _do_log_command(char *command, CommandOption *options, int check);
int _do_timer_command(char *command, CommandOption *options, int check);
int do_game_command(char *command, CommandOption *options, int check);
int do_timeaxis_command(char *command, CommandOption *options, int check);
int do_file_command(char *command, CommandOption *options, int check);
// Whether a command word is name, in any case (false for none).
inline bool is_command_word(const char *word, const char *name) { return word && str_nc_cmp(word, name) == 0; }

int do_setting_command(char *command, CommandOption *options, int check);
int do_livetune_command(char *command, CommandOption *options, int check);

// SETTITLE's title: format (only "%s" conversions, at most three, are
// filled; anything else stays as written) with the substitutes chosen by
// the characters of select after its first: M the model's file name, V
// the view, W the workbench variable.
#include <string>
std::string screen_title_text(const char *select, const char *format, const std::string &model,
                              const std::string &view, const std::string &workbench);
// WINHELP's document: a name without a folder lies beside the model; an
// address (a scheme before any '/') stays as written.
std::string help_document(const char *name, const std::string &model_dir);
// A LOADDLL library name made a path: a bare name is looked for beside
// the model (never on the library search path).
std::string user_library_path(const char *name, const std::string &model_dir);

// Leaves live simulation when one is under way (loading something new or
// closing the screens).
void kesapp_stop_livetune();

// Live simulation set to wait for LIVETUNE>GO instead of re-running after
// each SIMULATE change, and the change that is waiting.
extern int livetune_manual;
extern int livetune_pending;

// What the screens themselves provide (showing, reading, refreshing and
// taking them down, tool windows on them). A null entry does nothing; the
// comment says what is done then.
struct Screen_runtime_hooks {
    int (*read_screen)(uint32_t object, int mode);                 // null: 1 (nothing to read)
    void (*takedown_screen)(int release, int mode);
    int (*setup_screen)(int a, int number, const char *name, int mode);  // null: 0
    int (*do_tool_activation)(CustomScreen *screen, Block_slot objects, CommandItem *item, uint32_t object,
                              int mode);                           // null: 1
    int (*print_export_cur_screen)(int print, int whole);          // null: 1
    void (*reset_modvar)();
    void (*refresh_custom_screen)();
    int (*alias_screen)(CommandOption *options);                   // null: 1
    void (*set_focus_object)(int n);
    int (*read_custom_file)(const char *name);                     // null: 0
    void (*invalidate_custom_control)(uint32_t object);
    uint32_t (*change_tmenu_highlight)(HWND window, CustomScreen *screen, Block_slot objects, uint32_t object);
    void (*invalidate_screen_sketch)(CustomScreen *screen);
    void (*set_screen_title)(const char *title);
    std::string (*screen_view_name)();                             // null: ""
};
extern Screen_runtime_hooks screen_runtime_hooks;
