// The colour chooser windows: the popup grid of the 64 palette colours
// (class "Kestro_color") and the colour button that opens it (class
// "Kestro_colorbutton"). The geometry and the answers are in
// colours_code_pages.h.
#pragma once

#include <stdint.h>

#include "winapi/winapi.h"

// Colour-button messages: 1280 sets the flags (wparam, when non-zero) and
// the colour (lparam); 1281 answers the colour.
constexpr UINT COLOURBUTTON_SET = 1280, COLOURBUTTON_GET = 1281;
constexpr int COLOURBUTTON_PRESSED = 1;
// A colour button's colour when "none" is chosen or none was set.
constexpr int32_t COLOUR_BUTTON_NONE = -1;

// The palette: 48 basic colours, then the 16 custom colours.
const uint32_t *colour_palette();
void set_custom_colour(int index, uint32_t colour);

// Opens the popup beside the rectangle at (x, y) of the given height (below
// it unless above is set or there is no room) and lets the user pick. The
// colour; 0 for the "none" swatch (options bit 4); -2 when the popup was
// closed without a choice.
int32_t get_color(HWND owner, int x, int y, int height, int above, int options, int32_t current);

// The pressed swatch when the popup opens for a current colour: index + 1,
// 0 none.
int colour_pressed_for(int32_t current, int options);

LRESULT coloring_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT colorbutton_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Registers both classes (once).
void register_colour_classes();

