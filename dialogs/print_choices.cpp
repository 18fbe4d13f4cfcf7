// The print options' choices of what to print, by their target window.
#include "dialogs/print_choices.h"

#include <math.h>
#include <stdio.h>

#include "runtime/errors.h"

// Turns the description of a window to be printed into the wording, enabled state and initial
// check of the print choices. The pointer, null until it is set elsewhere, yields such a
// description for a target window; print_choices works from a finished description and does not
// call it. A sketch gets its sizes and view count, a graph or text window only what its kind can
// offer.
Print_target_info (*print_target_info)(void *target) = nullptr;

namespace {

// A size as the choice shows it: in inches or centimetres, to two places.
double shown_size(double inches, bool cm) { return round((cm ? inches * 2.54 : inches) * 100) / 100; }

// The message is itself the format, so it must take two numbers and a string in that order. With
// cm, 8.5 inches is worded as 21.59; a text past 199 characters is cut.
std::string sized_text(int message, double width, double height, bool cm) {
    char text[200];
    snprintf(text, sizeof text, fsid2str(message), shown_size(width, cm), shown_size(height, cm), cm ? "cm" : "in");
    return text;
}

std::string counted_text(int message, int count) {
    char text[200];
    snprintf(text, sizeof text, fsid2str(message), count);
    return text;
}

}  // namespace

Print_choices print_choices(const Print_target_info &t, bool cm) {
    Print_choices c;
    switch (t.kind) {
    // Nothing is enabled and checked stays -1, so the choice made last stands.
    case PRINT_TARGET_NONE: break;
    case PRINT_TARGET_SKETCH:
        c.page = {true, sized_text(MSG_PRINT_PAGE_SIZE, t.width, t.height, cm)};
        if (t.selection) {
            c.selection = {true, sized_text(MSG_PRINT_SELECTION_SIZE, t.selection_width, t.selection_height, cm)};
            c.checked = 1;
        } else {
            c.checked = 0;
        }
        if (t.views > 0) c.all = {true, counted_text(MSG_PRINT_ALL_VIEWS, t.views)};
        c.header = true;
        c.footer_place = false;
        if (t.percent != 100) c.print_percent = t.percent;
        break;
    default:
        // Another window prints itself.
        c.page.enabled = false;
        // The page choice is checked even while it is disabled; a selection in a text window moves
        // the check to 1 below.
        c.checked = 0;
        if (t.kind == PRINT_TARGET_GRAPHICS) {
            c.percent = true;
            c.page.text = fsid2str(MSG_PRINT_THIS_GRAPH);
            if (t.graph_windows >= 2) {
                c.all = {true, counted_text(MSG_PRINT_ALL_GRAPHS, t.graph_windows)};
                c.page.enabled = true;
            }
        } else if (t.kind == PRINT_TARGET_TEXT && t.selection) {
            c.page.enabled = true;
            c.selection.enabled = true;
            c.checked = 1;
        }
        break;
    }
    return c;
}
