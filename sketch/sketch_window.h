// Sketch windows: a frame ("Kestro_sketch") in the main window's container
// holding the drawing area ("Kestro_sketch_area") with its scroll bars,
// showing one view of a model. The frame carries out the sketch commands
// (keys and menus); the drawing area paints, scrolls, zooms and selects
// with the mouse.
//
// Messages: 1356, 1357 and 1359 the sketch menus' titles; 1664 the view
// list's prompt; 1671 the prompt for a variable to find, 1672 a variable
// on no view ("%s"); 1360 nothing to print or copy; 1361 the printed size is too
// small; 1654 the title of a window without a file name; 1655 and 1659 the
// title patterns ("%s", "%s": name, view name); 1676 and 1677 the typed
// zoom's prompt ("%d") and its refusal; 1686 nothing selected to copy;
// 1687 and 1688 no more or less detail.
#pragma once

#include <string>

#include "sketch/sketch.h"
#include "sketch/sketch_select.h"
#include "winapi/winapi.h"

struct Sketch_frame {
    Sketch_window w;
    Sketch_options opt;
    HWND frame = nullptr, area = nullptr;
    std::string path;             // the model's file
    bool owns_model = false;      // the model was current when the window opened: it keeps it
    int selection = SEL_NONE;
    Sketch_rect box;              // selection rectangle (diagram units)
    int drag = 0;                 // 0 none, 1 left button, 2 right button, 8 zoom drag, 9 pan drag
    bool band = false;            // a rubber band is being drawn
    bool drag_started = false;
    bool start_shift = false;     // shift was down at the press
    int press_x = 0, press_y = 0;     // diagram units
    int press_wx = 0, press_wy = 0;   // window pixels
    int start_zoom = 100, start_ox = 0, start_oy = 0;
    int current_slot = 0;
    bool locked = true;           // painting waits until the view is loaded
    bool printing = false;
    int scroll_step = 16;
};

// Registers the two window classes; false when one cannot be.
bool init_sketch_classes();
// Opens a sketch window on view 0 of model (path: its file, for the
// title). When the model is the current one the window takes it over: it
// stays alive when another model becomes current and goes with the
// window. x, y, width, height: the frame's place; width or height 0 gives
// five sixths of the container. Returns the frame, or null.
HWND _do_sketch(Block_slot model, const char *path, int x, int y, int width, int height);
// The sketch of a frame or drawing area, or null.
Sketch_frame *sketch_of(HWND window);
// Every open sketch frame, first opened first.
int sketch_frame_count();
HWND sketch_frame_at(int index);

// Carries out a sketch command on the frame; 0 after the window closed.
int do_sketch_menu(HWND frame, int command, LPARAM lparam);
// Closes the window; a model it owns stops being current and is freed.
int close_a_sketch(Sketch_frame *s);

// Scale and view.
void fit_sketch_to_screen(Sketch_frame *s);
void sketch_zoom(Sketch_frame *s, int percent, const int *anchor);  // anchor: x, y, dx, dy or null
int _update_scroll_bars(Sketch_frame *s, bool clamp);
void _rebound_sketch(Sketch_frame *s);
// Loads view slot view (model2view) and repaints.
void sketch_load_view(Sketch_frame *s, int view, int step);
void set_sketch_title(Sketch_frame *s);

// Printing and copying: kind 0 prints to the PDF file (null: the print
// settings' file), 1 copies the selected rectangle and 2 the whole sketch
// to the clipboard as a picture. 1 when done.
int print_export_sketch(Sketch_frame *s, int kind, const char *pdf_path);

// Idle work of the program: once a model read has finished and the current
// model has no sketch window yet, one opens on its first view.
void sketch_follow_current_model();
