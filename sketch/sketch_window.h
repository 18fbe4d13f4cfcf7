// Sketch windows: a frame ("Kestro_sketch") in the main window's container
// holding the drawing area ("Kestro_sketch_area") with its scroll bars,
// showing one view of a model. The frame carries out the sketch commands
// (keys and menus); the drawing area paints, scrolls, zooms and selects
// with the mouse.
//
// Messages: 1356, 1357 and 1359 the sketch menus' titles; 1664 the view
// list's prompt, 1690 its last entry (a new view); 1691 the note on the
// page of a model without a diagram; 1671 the prompt for a variable to find, 1672 a variable
// on no view ("%s"); 1360 nothing to print or copy; 1361 the printed size is too
// small; 1654 the title of a window without a file name; 1655 and 1659 the
// title patterns ("%s", "%s": name, view name); 1676 and 1677 the typed
// zoom's prompt ("%d") and its refusal; 1686 nothing selected to copy;
// 1687 and 1688 no more or less detail; 1697, 1699 ("%d") and 1698 the
// detail levels in their list; 1332 a typed value that is no number ("%s").
#pragma once

#include <string>
#include <vector>

#include "engine/live_overrides.h"
#include "sketch/sketch.h"
#include "sketch/sketch_select.h"
#include "sketch/sliders.h"
#include "sketch/word_graph.h"
#include "winapi/winapi.h"

// A slider under a constant's word during live simulation.
struct Sketch_slider {
    int x = 0, y = 0;              // its place in the drawing window
    int slot = 0;                  // the word's slot
    uint32_t symbol = 0, offset = 0;  // the variable and the value it drives
    Slider_scale scale{};
    float saved = 0;               // the value when a drag started
    float original = 0;            // the value before the live changes
    bool dragging = false, active = false;
};

struct Sketch_frame {
    Sketch_window w;
    Sketch_options opt;
    HWND frame = nullptr, area = nullptr;
    // The bottom bar under the drawing area (null when hidden): the view and
    // level buttons, the font, style and colours, and a message line.
    HWND bottom = nullptr;
    std::string path;             // the model's file
    std::string folder;           // and its folder, as it was read
    bool owns_model = false;      // the model was current when the window opened: it keeps it
    bool hosted = false;          // a box of another window (an application screen): no title, menus or bars
    int selection = SEL_NONE;
    Sketch_rect box;              // selection rectangle (diagram units)
    int drag = 0;                 // 0 none, 1 left button, 2 right button, 8 zoom drag, 9 pan drag, 11 slider
    bool band = false;            // a rubber band is being drawn
    bool drag_started = false;
    bool start_shift = false;     // shift was down at the press
    int press_x = 0, press_y = 0;     // diagram units
    int press_wx = 0, press_wy = 0;   // window pixels
    int start_zoom = 100, start_ox = 0, start_oy = 0;
    int current_slot = 0;
    bool locked = true;           // painting waits until the view is loaded
    bool printing = false;
    bool page_outlines = false;   // the printed pages' edges are drawn over the diagram
    int scroll_step = 16;
    // In-place entry of a constant's value: the edit box over the word (a
    // child of the frame standing over the drawing area).
    HWND edit = nullptr;
    HFONT edit_font = nullptr;
    int edit_slot = 0;
    // The behaviour display: after ordinary runs the graphs in the words
    // follow the model's newest run (runs_seen: the runs list last looked
    // at; graph_run: the run shown). tip_text: a hover tip's answer.
    bool behaviour = false;
    std::vector<std::pair<int, int>> runs_seen;
    std::string graph_run;
    std::string tip_text;
    // Live simulation: the sliders under the constants, the watched
    // variables (symbol, value offset) and the graphs drawn in their words.
    bool live = false;
    std::vector<Sketch_slider> sliders;
    std::vector<std::pair<uint32_t, uint32_t>> watched;
    Word_graphs graphs;
    // The curves of the kept runs by symbol, drawn under the current run's
    // (the newest run's after ordinary runs, the live run's in live mode).
    std::map<uint32_t, Word_curves> kept;
    // In live simulation, the comparison the kept curves were read for
    // (a reset of the comparison reads them again).
    unsigned compare_generation = 0;
    Sketch_scale placed;           // the scale the sliders were placed at
    int slider_drag = -1;          // the slider being dragged
    int slider_clicked = -1;       // the slider pressed outside its value box
    bool move_posted = false;      // a slider move waits to be handed over
    bool visible_only = false;     // only what the view defines is computed
    // Windowed words' controls (word slot, child of the drawing window).
    std::vector<std::pair<int, HWND>> controls;
    bool windowed_created = false;
};

// Posted to a drawing window when live results are ready, and by a slider
// drag to hand over the newest value.
enum : UINT {
    SKETCH_LIVE_RESULTS = WM_USER + 0x2A0, SKETCH_SLIDER_MOVED = WM_USER + 0x2A1, SKETCH_FAILURE_MARK = WM_USER + 0x2A8
};
// Any thread: posts message to the drawing window of every live sketch.
void post_to_live_areas(UINT message);

// Windowed words' controls, on the UI thread. create_windowed_words makes
// them for the current model's window when its view has windowed words
// (with keep, controls already made stay); delete_windowed_words takes
// them away. Neither does anything when the results lock cannot be had
// within half a second.
void create_windowed_words(Sketch_frame *s, bool keep);
void delete_windowed_words(Sketch_frame *s);
HWND windowed_word_control(const Sketch_frame *s, int slot);
// After the loaded runs changed: the windowed words of every sketch showing
// the current model are made again, so that their graphs show the new runs.
void redo_graphs_onscreen();
// The slider control's window procedure and private messages (lparam
// points to a float unless said otherwise; each returns 1, or 0 for a
// window that is no slider): set the value (null lparam: from the bound
// constant), read it, minimum and maximum (each also the display range's
// end), increment, show the ends' labels (wparam), the labels' font
// (wparam, owned by the slider), the link group (wparam, from
// vslider_link_group), the display range's ends alone, the plain "%g"
// number format (wparam), the low and high end's label texts (lparam a
// text), bind to the constant at value offset lparam (-1 none), the
// background colour (lparam). Style bit 1 makes it vertical.
enum : UINT {
    VSLIDER_SET_VALUE = 0x432, VSLIDER_GET_VALUE = 0x433, VSLIDER_MINIMUM = 0x434, VSLIDER_MAXIMUM = 0x435,
    VSLIDER_INCREMENT = 0x436, VSLIDER_SHOW_LABELS = 0x437, VSLIDER_FONT = 0x438, VSLIDER_GROUP = 0x439,
    VSLIDER_DISPLAY_MIN = 0x43a, VSLIDER_DISPLAY_MAX = 0x43b, VSLIDER_NUMBER_FORMAT = 0x43c,
    VSLIDER_LOW_LABEL = 0x43d, VSLIDER_HIGH_LABEL = 0x43e, VSLIDER_BIND = 0x43f, VSLIDER_BACKGROUND = 0x440
};
LRESULT vslider_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Links sliders so that their values keep total: orders[i] is member i's
// adjustment list (member indexes, a negative entry ending a tier). The
// group's id, 0 when a window is no slider; a slider leaves the group
// when it is destroyed.
int vslider_link_group(const std::vector<HWND> &members, double total, const std::vector<std::vector<int>> &orders);

// Registers the two window classes; false when one cannot be.
bool init_sketch_classes();
// Opens a sketch window on view 0 of model (path: its file, for the
// title). When the model is the current one the window takes it over: it
// stays alive when another model becomes current and goes with the
// window. x, y, width, height: the frame's place; width or height 0 gives
// five sixths of the container. Returns the frame, or null.
HWND _do_sketch(Block_slot model, const char *path, int x, int y, int width, int height);
// A view of the current model in a box of another window (an application
// screen): the frame is a child of parent at (x, y), width by height, with
// no title, menus or bars; the model stays the current one's (the window
// does not own it). view counts from 0; zoom 5 fits the view to the box,
// 10 to 500 is a percentage, anything else 100; scroll_bars gives the
// drawing area its scroll bars; hidden keeps the frame hidden (the parent
// paints the sketch itself, see sketch_foreign_paint). The frame, or null.
HWND sketch_in_box(HWND parent, int view, int x, int y, int width, int height, int zoom, bool scroll_bars,
                   bool hidden);
// Paints the sketch of frame into dc with its top left corner at (x, y),
// at the size of its drawing area.
void sketch_foreign_paint(HWND frame, HDC dc, int x, int y);
// The sketch of a frame or drawing area, or null.
Sketch_frame *sketch_of(HWND window);
// Every open sketch frame, first opened first.
int sketch_frame_count();
HWND sketch_frame_at(int index);

// Carries out a sketch command on the frame; 0 after the window closed,
// and 0 (nothing done) while background jobs run unless lparam is -1.
int do_sketch_menu(HWND frame, int command, LPARAM lparam);
// The detail level shown: direction above 0 shows more, below 0 less,
// 0 shows level (0..17). 1, or 0 for a window that is no sketch.
int sketch_show_hidden(HWND frame, int level, int direction);
// A visible simulation of the sketch: accepted and nothing further (the
// run itself is the toolbar's). 1, or 0 for a window that is no sketch.
int sketch_visible_sim(HWND frame);
// The frame of the sketch last used, null when none is open.
HWND active_sketch_frame();
// Closes the window; a model it owns stops being current and is freed.
int close_a_sketch(Sketch_frame *s);
// The user's Close: for the current model's diagram, values typed in the
// set-up and live slider changes go only as the user agrees (as on Exit);
// then close_a_sketch. 0 when the window stays.
int close_sketch_asking(Sketch_frame *s);

// Scale and view.
void fit_sketch_to_screen(Sketch_frame *s);
void sketch_zoom(Sketch_frame *s, int percent, const int *anchor);  // anchor: x, y, dx, dy or null
int _update_scroll_bars(Sketch_frame *s, bool clamp);
void _rebound_sketch(Sketch_frame *s);
// Loads view slot view (model2view) and repaints.
void sketch_load_view(Sketch_frame *s, int view, int step);
void set_sketch_title(Sketch_frame *s);
// What the empty page of a model without a diagram says (where its
// variables are found instead); empty for a model with views, and in a box
// of an application screen.
std::string sketch_no_diagram_note(const Sketch_frame &s);
// The bottom bar shows the view's name, the detail level shown and the
// view's font, style and colours.
void show_bottom_fields(Sketch_frame *s);
// The name of a detail level (0 to 17) as lists and the bar show it.
std::string sketch_level_label(int level);

// Printing and copying: kind 0 prints to the PDF file (null: the print
// settings' file), 1 copies the selected rectangle and 2 the whole sketch
// to the clipboard as a picture. 1 when done.
int print_export_sketch(Sketch_frame *s, int kind, const char *pdf_path);
// What the print options offer for the sketch: its view's size and its
// selection's, in inches at the screen's resolution, and the model's views.
struct Print_target_info;
Print_target_info sketch_print_target(const Sketch_frame *s);
// The factor a printed sketch is scaled by, from the scaling bits of the
// print options (4 and 8 fit the page less an inch, only 8 enlarging; 16
// a percentage, taken from 6 on; 1 and 2 a width and height in inches),
// the page and dpi of the printer and the export size (the sketch at the
// printer's resolution): the smaller positive factor of the two
// directions, 1.0 when neither is positive.
double sketch_print_scale(unsigned bits, int percent, const float inches[2], int page_width, int page_height,
                          int dpi, int export_width, int export_height);

// In-place value entry. A click during the simulation set-up or live
// simulation (on the current model's sketch) handled here: a constant of
// one element gets the edit box over its word with its working value, other
// variables become the workbench variable; false when the click is not
// the set-up's.
bool sketch_setup_click(Sketch_frame *s, int slot);
// Opens the edit box over word slot showing value; false when the word is
// no variable's.
bool setup_worded_window(Sketch_frame *s, int slot, float value);
// Ends the edit: how 0 takes the typed value (a text that is no number
// gives message 1332 and keeps the box: the result is 0), above 1 cancels.
// 1 when the box is closed or none was open.
int stop_sked(Sketch_frame *s, int how);
// Where a typed value goes: the working values of the set-up and of live
// simulation, else (a run under way) the run's own values.
float *typed_value_store();
// A closing window's edit box stops seeing keys first.
void sketch_edit_forget(Sketch_frame *s);

// The behaviour display (on 0 off): the words of simulated variables show
// graphs of the model's newest run. 1, or 0 for a window that is no sketch.
int sketch_show_behavior(HWND frame, int on);
// Idle work: sketches showing behaviour take up runs that came.
void sketch_follow_runs();
// Reads the curves of the model's listed runs for the sketch's words into
// its kept curves, all but the run at place skip (-1 none), the last run
// first so that the earlier ones are drawn over the later ones.
void sketch_load_kept_runs(Sketch_frame *s, int skip);
// The value slot of TIME in the model (0 when it has none).
uint32_t sketch_time_slot(Block_slot st);
// Hover tips: the pointer at (x, y) of the drawing window arms the tip of
// the word under it; the answer to the tip's request (a constant's value, or
// the word's graph); the tip's graph painter is installed once.
struct Tooltip_request;
void sketch_hover(Sketch_frame *s, int x, int y);
LRESULT sketch_tip_request(Sketch_frame *s, Tooltip_request *request);
void install_sketch_tips();

// Live simulation on a sketch. op 1 makes a slider under every constant's
// word of the shown levels, -1 destroys them, 0 moves them under their words
// again (after zoom or scroll). 1 when done.
int manage_sliders(Sketch_frame *s, int op);
// Every slider takes its value from the working values again.
void sync_all_sliders(Sketch_frame *s);
// Draws a slider into dc at (x, y): mode 0 track and value box, 1 the value
// box only, -1 erases the box and draws the track. background: the view's.
void draw_qslide(HDC dc, const Sketch_slider &slider, int x, int y, int mode, uint32_t background);
void draw_sliders(Sketch_frame *s, HDC dc);
// The mouse on the sliders (drawing-window pixels): the slider at a point
// (-1 none); a press (true when it starts a drag on the value box); a move
// while dragging hands the new value to the live thread; the release asks
// for the final run.
int slider_at(const Sketch_frame *s, int x, int y);
bool slider_press(Sketch_frame *s, int index, int x);
void slider_motion(Sketch_frame *s, int x);
void slider_moved(Sketch_frame *s);
void slider_release(Sketch_frame *s);
// The keyboard on the sliders during live simulation: SLIDER_NEXT makes
// the next slider the active one (the one before with backwards, both
// wrapping); SLIDER_UP and SLIDER_DOWN step the active one by its
// increment (1/80 of its range without one) inside its range, and
// SLIDER_BACK puts back its value from before the live changes (not for an
// element an override row drives); a changed value goes to the live thread.
// slider_key: Tab, Right, Left and Home do these; 1 when the key was used.
// SLIDER_ALL puts every constant back to the model's value (with overrides
// in force it asks, then restarts live simulation without them).
enum : int { SLIDER_NEXT = -2, SLIDER_ALL = -1, SLIDER_BACK = 0, SLIDER_UP = 1, SLIDER_DOWN = 2 };
int move_active_slider(Sketch_frame *s, int op, bool backwards);
int slider_key(Sketch_frame *s, int key, bool shift);
// The settings dialog of slider index (value, range, increment): 0
// cancelled, 1 taken, 2 taken with a new value (a live run is asked for).
int slider_settings(Sketch_frame *s, int index);
// Posted to a drawing window to run move_active_slider(wparam) there (the
// toolbar's slider commands come from a worker thread).
enum : UINT { SKETCH_SLIDER_COMMAND = WM_USER + 0x2A2 };
// The sketch window's answer to live mode changing (phase 3 live, else
// not): sliders, watched variables and graphs come and go.
void sketch_live_mode(int phase);
// The newest live results reach the sketch: its graphs and sliders follow.
void sketch_live_results(Sketch_frame *s);
// A closing window leaves live mode.
void sketch_live_forget(Sketch_frame *s);
// Makes the sketch windows follow live mode and the live results.
void install_sketch_live_hooks();

// Visible-only live simulation. The value spans the view computes: the time
// controls' and those of every variable whose defining word shows at or
// below the shown level. prepare_override_mode: op 1 sets the mode up for
// the view (and asks for a re-run), op 2 switches all overrides off; 1 when
// done. live_visible_command: during a live simulation, option "0" switches
// the mode off, any other on for the sketch's view; both re-run. A sketch
// in the mode sets it up again for a newly shown view.
std::vector<Override_span> visible_spans(const Sketch_window &w);
int prepare_override_mode(const Sketch_window *w, int op);
int live_visible_command(Sketch_frame *s, const char *option);
void live_visible_view_changed(Sketch_frame *s);

// Idle work of the program: once a model read has finished and the current
// model has no sketch window yet, one opens on its first view.
void sketch_follow_current_model();

// Where that first sketch window goes in the container (client size given):
// beside the tools window (tools_width wide at the left edge), filling the
// rest of the container. Not usable while the container is too small to
// show a diagram (the main window is still being laid out).
struct Sketch_place {
    bool usable = false;
    int x = 0, y = 0, width = 0, height = 0;
};
Sketch_place first_sketch_place(int container_width, int container_height, int tools_width);
