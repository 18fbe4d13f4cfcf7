// The lookup editor (template 176): one lookup element's points in an
// eleven-row table and in the lookup graph, typed, added, dragged and
// deleted, rescaled, copied, pasted and printed. On acceptance the points
// go into the modification level; during live simulation every change goes
// there at once and re-runs the model.
#pragma once

#include "dialogs/lookup_points.h"
#include "winapi/winapi.h"

// Edits the lookup element name (a lookup name with its subscripts); 1
// when the user accepted, else 0.
int _get_1tab_change(const char *name);

// The editor's state while it is open (null otherwise).
Lookup_edit_state *lookup_editor_state();
// The editor's window while it is open (null otherwise).
HWND lookup_editor_window();

// Scrolls the table to its top and refills it, repaints the graph and,
// during live simulation, re-runs with the points.
void redo_ed_numbers(HWND dialog);

// During live simulation: the points into the level and a re-run asked
// for (with fewer than two points nothing happens).
void do_lookup_livetune();

// The comment cut into up to three parts at each backslash followed by
// an exclamation mark (blanks squeezed with compress).
void _breakup_tdesc(const char *text, std::string parts[3], int compress);

// Copy, paste and print of the open editor: the clipboard gets the graph
// as a picture and the points as text; paste replaces the points from
// clipboard text; print puts the labelled graph on one page through the
// print job. print_file names the PDF the page goes to (null: the user
// names it).
int lookup_copy(HWND dialog);
int lookup_paste(HWND dialog);
int lookup_print(HWND dialog, const char *print_file);
