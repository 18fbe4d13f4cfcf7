// What the print options offer to print, by the window whose printing they
// prepare: the window, its selection, or every view or graph window, each
// choice worded with its size or count and enabled only where it can be
// printed.
#pragma once

#include <string>

// What the print options are told of that window.
enum Print_target_kind { PRINT_TARGET_NONE, PRINT_TARGET_SKETCH, PRINT_TARGET_GRAPHICS, PRINT_TARGET_TEXT, PRINT_TARGET_OTHER };
struct Print_target_info {
    int kind = PRINT_TARGET_NONE;
    double width = 0, height = 0;                      // a sketch: its view, in inches
    bool selection = false;                            // a sketch or a text window holds a selection
    double selection_width = 0, selection_height = 0;  // a sketch's selection, in inches
    int views = 0;                                     // a sketch: the model's views
    int percent = 100;                                 // a sketch: its own print percentage
    int graph_windows = 0;                             // a graph: the graph windows of the main window
};

// Tells what a target window is, for the windows of the layers above the
// dialogs (set as they start); null, or a window it does not know: another
// window (PRINT_TARGET_OTHER).
extern Print_target_info (*print_target_info)(void *target);

// 665 (%g, %g, %s) the page with the view's size and unit; 666 (%g, %g, %s)
// the selection with its size; 667 (%d) every view of the model; 671
// (text) this graph; 672 (%d) every graph window
constexpr int MSG_PRINT_PAGE_SIZE = 665, MSG_PRINT_SELECTION_SIZE = 666, MSG_PRINT_ALL_VIEWS = 667,
              MSG_PRINT_THIS_GRAPH = 671, MSG_PRINT_ALL_GRAPHS = 672;

struct Print_choice {
    bool enabled = false;
    std::string text;  // empty: the template's own
};
struct Print_choices {
    Print_choice page, selection, all;  // what is printed
    int checked = -1;                   // the choice to check (0 page, 1 selection, 2 all); -1 as last chosen
    bool percent = false;               // the percentage may be typed
    bool header = false;                // the sketch's header may be edited
    bool footer_place = true;           // where the footer goes may be chosen
    int print_percent = 100;            // the percentage shown
};
// The choices for a target; sizes shown in centimetres when cm.
Print_choices print_choices(const Print_target_info &target, bool cm);
