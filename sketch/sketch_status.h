// What the bottom bar of a sketch frame shows of the sketch: the shown
// view's name, its font (face, detail level, point size, style letters,
// text colour) and its line and arrow colours, and, after a live re-run hit
// a floating-point failure, where it happened.
//
// Messages: 1660 detail level 0, 1661 all detail, 1662 a level ("%d").
#pragma once

#include <string>

#include "sketch/sketch.h"

struct Bottom_bar;

// Fills a bottom bar's record from a window's working view: the view's
// name, its font's face, the level text, the point size ("%2d", at most 99),
// the style byte and its four letters ("B", "I", "U", "S": upper case when
// on), the text, line and arrow colours, and an empty message field. A view
// without a face of its own shows the options' font; a colour the view
// leaves open shows the options' colour.
void fill_sketch_bar(Bottom_bar &bar, const Sketch_window &w, const Sketch_options &options);

// The floating-point failure mark of the last live re-run ("" when none).
std::string sketch_failure_mark();
// Puts the failure marks' hooks into the engine: the mark's text reaches
// the bars of the live sketches, and a variable to show becomes the
// workbench variable, on the UI thread.
void install_sketch_failure_marks();
// The UI thread's part of a mark posted to a live drawing window.
void sketch_take_failure_mark();
// On the UI thread, once live re-runs are over (live mode left or entered
// afresh): the mark goes from the engine's state and from every bar.
void sketch_clear_failure_mark();
