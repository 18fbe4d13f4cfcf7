// The screen window ("Kestro_application"): one top-level window that
// shows the current custom screen. Showing a screen prepares its objects
// (hidden stretches of CONDITIONAL objects, COMMAND objects run, values
// resolved) on the calling thread and makes its controls on the UI thread;
// the window paints texts, values, lines, rectangles and small graphs,
// turns clicks, characters and keys into activations run on the command
// thread, reads typed values back into the model's constants, and is taken
// down when the screens end.
//
// Messages: 276 to 281 a slider tie that does not fit; 290 (8) "%s %s %s"
// a date outside its bounds; 291 (8) "%s" no date; 282 (8) "%s" an
// alias names no screen; 283 to 286 (8) "%s" a screen shown again or
// missing; 287 a game variable outside a game; 288 (8) a slider's value is
// NA; 289 (8) "%g %g %g" a slider's value outside its bounds; 292 (8)
// "%s %g %g" a value outside its bounds; 293 (8) "%s" no number; 294 (8)
// "%s" a screen file that cannot be read.
#pragma once

#include <stdint.h>

#include <string>

#include "screens/custom_screen.h"
#include "winapi/winapi.h"

// Shows a screen (see the command language's setup_screen): 1 shown, 0
// not, -1 when a COMMAND object left the screen.
int setup_screen_execute(int application, int index, const char *name, int mode);
// Removes the current screen's controls; with release the screens end and
// the main window comes back.
void takedown_screen(int release, int mutex_held);
// Reads typed values back into the model: 1 when every entry was good.
// With an object only that one is checked and nothing is stored.
int read_screen(uint32_t object, int quiet);
// Shows the working values of the constants in the input controls again.
void reset_modvar();
// Recomputes the shown values and repaints.
void refresh_custom_screen();
// Prints the screen (to a PDF file the user names) or copies it.
int print_export_cur_screen(int print, int whole);
// Paints an object of the current screen again (a timer's time left).
void invalidate_custom_control(uint32_t object);
// Moves the text menu's highlight to the object run (none for a button);
// the object.
uint32_t change_tmenu_highlight(HWND window, CustomScreen *screen, Block_slot objects, uint32_t object);
// The screen window's title (SPECIAL>SETTITLE).
void set_screen_window_title(const char *title);
// The name of the view the current screen's first diagram box shows, ""
// when none.
std::string screen_box_view_name();

// The screen window, null while none is shown.
HWND custom_screen_window();
// The idle work that opens the current model's diagram, keeping a shown
// screen above the diagram it opens; none opens while an application
// shows its screens in place of the main window.
void follow_model_under_screen();
// The control of an object, null when it has none.
HWND object_control(const ScreenObject *object);
// Connects the screens to the command language and the main menu (the
// program with windows calls it at start-up).
void install_custom_screens();
// Reads a screen file and shows its first screen as an application: the
// number of screens, 0 when the file could not be read (message 294).
int open_screen_file(const char *path);
