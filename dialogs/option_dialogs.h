// The font chooser, the print options and the appearance dialog.
#pragma once

#include <string>
#include <vector>

#include "shell/text_forms.h"
#include "winapi/winapi.h"

// Runs the font chooser on font: 0 cancelled, 2 changed, 1 accepted as it
// was (or with entries that make no font).
int _get_font(Font_desc *font, int colour_mode);
// The print options; 1 accepted, 0 cancelled. target: the window whose
// printing they prepare (null: none), described by info, or when that is
// null by print_target_info (dialogs/print_choices.h).
struct Print_target_info;
int _print_options(void *target, const Print_target_info *info = nullptr);
// The print options while they are open (tests answer them), else null.
HWND print_options_window();
// The printers the print options list: the default one (a PDF file on the
// paper of the user's locale), then a PDF file on each paper.
std::vector<std::string> printer_names();
// What printing a diagram prints, as last chosen in the print options.
enum { PRINT_MODE_VIEW = 0, PRINT_MODE_SELECTION = 1, PRINT_MODE_ALL_VIEWS = 2 };
extern int g_print_mode;
// The scale of printing by percentage, as last typed in the print options.
extern int g_print_percent;
// The header of printed sketch pages (a heap text that may name the view
// with "View:"; null: no header), and the one the print options offer
// for a sketch while none is set (the sketch sets it before it asks).
extern char *g_print_header;
extern std::string g_print_header_offer;
// The appearance dialog; on OK the options are written to the settings
// file (its result), on Cancel nothing is written (0); the settings file's
// failure (-1) shows nothing.
int _global_options_options();
// The font chooser's sample control.
void register_font_sample_class();
