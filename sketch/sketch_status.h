// The status bar along the bottom of a sketch frame: the shown view's name,
// its font (face, detail level, point size, text colour, style letters) and
// its line and arrow colours, and, after a live re-run hit a floating-point
// failure, where it happened.
//
// Messages: 1660 detail level 0, 1661 all detail, 1662 a level ("%d").
#pragma once

#include <string>
#include <vector>

#include "sketch/sketch.h"
#include "winapi/winapi.h"

constexpr int SKETCH_STATUS_HEIGHT = 16;

// The fields of the bar for a window's working view, in order: view name,
// font face, level text, point size ("%2d", at most 99), text colour,
// style letters ("B"/"b", "I"/"i", "U"/"u", "S"/"s": upper case when set),
// line colour and arrow colour (colours as "red-green-blue"). A view
// without a face of its own shows the options' font.
std::vector<std::string> sketch_status_fields(const Sketch_window &w, const Sketch_options &options);

// The floating-point failure mark of the last live re-run ("" when none).
std::string sketch_failure_mark();
// Puts the failure marks' hooks into the engine: the mark's text reaches
// the bars of the live sketches, and a variable to show becomes the
// workbench variable, on the UI thread.
void install_sketch_failure_marks();
// The UI thread's part of a mark posted to a live drawing window.
void sketch_take_failure_mark();

// The bar's window procedure (class "Kestro_sketch_status"); the window
// word 0 holds nothing: the bar finds its sketch through its parent.
LRESULT sketch_status_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
