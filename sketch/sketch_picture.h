// A view drawn into a picture with no window: the same painter as the
// sketch window's, mapped as for printing (one diagram unit one pixel),
// on the view's background. Copying to the clipboard and the headless
// driver's pictures of views both use it.
#pragma once

#include <string>

#include "sketch/sketch.h"
#include "sketch/sketch_draw.h"
#include "winapi/winapi.h"

// The part of the diagram that is drawn (diagram units); with clip only
// the objects meeting it.
struct Sketch_area {
    int left = 0, top = 0, width = 0, height = 0;
    bool clip = false;
};

// The whole diagram of the built working copy with a margin for texts
// beside words at its edges; false for a view with nothing in it.
bool whole_sketch_area(const Sketch_window &w, const Sketch_options &opt, Sketch_area *area);

// A painter of the area as printed: its top left at the device's origin,
// one diagram unit to one pixel at the mapping's dpi ratio.
Sketch_painter sketch_area_painter(const Sketch_window &w, const Sketch_options &opt, HDC dc, const Sketch_area &area);

// The area of the working copy drawn into a new closed picture of
// area.width x area.height pixels; null when none could be made. The
// caller deletes it (KestroDeleteEnhMetaFile).
HANDLE sketch_area_picture(const Sketch_window &w, const Sketch_options &opt, const Sketch_area &area);

// The view slot that text names: a view's name (exactly), else its
// number as shown to users (1 for the first slot); -1 when none.
int find_sketch_view(Block_slot st, const std::string &text);

// The view drawn whole (as whole_sketch_area) into a PNG or, by the
// ending .pdf, a one-page PDF. False with *error set when the view is
// empty or the file cannot be written.
bool write_view_picture(const Sketch_window &w, const Sketch_options &opt, const char *path, std::string *error);

// The view named by text of the model drawn whole into a PNG (replaced
// as a whole) or, by the ending .pdf, a one-page PDF. False with *error
// set when the view is missing or empty or the file cannot be written.
bool write_sketch_picture(Block_slot st, const std::string &view, const char *path, std::string *error);
