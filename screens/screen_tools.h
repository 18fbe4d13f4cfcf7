// Diagram views and output tools on a screen: the windows of SKETCH, TOOL
// and WIPTOOL objects, made as children of the screen window in the
// objects' boxes, shown again after runs, and the CUSTOM and WORKBENCH
// commands that put a tool into such a box.
#pragma once

#include <stdint.h>

#include <string>

#include "screens/custom_screen.h"
#include "screens/dispatcher.h"

// A tool command taken apart: its family (CUSTOM, WORKBENCH or ERROR), keyword
// (the tool's title or the custom graph's name) and first option (the text
// of the object whose box the tool takes, "!" forms for no box).
struct Screen_tool_command {
    std::string family, keyword, target;
};
// The first command of text as a tool command; an empty family when it is
// none.
Screen_tool_command screen_tool_command(const char *text);

// The view a SKETCH object shows (counted from 0) from its command text
// (counted from 1; empty: the first); -1 when it is outside the views.
int sketch_object_view(const char *command, int view_count);

// UI thread: opens the windows of the screen's SKETCH, TOOL and WIPTOOL
// objects in their boxes.
void open_object_windows(CustomScreen *screen);

// Any thread: CUSTOM, WORKBENCH and ERROR commands of a screen or a
// command script (screen null; object: the one whose command it is;
// activate: the user's activation, 0 when the object shows its own tool).
// A first option naming a TOOL, WIPTOOL or SKETCH object puts the tool in
// its box; "!" puts it in place of the window the graph or tools-window
// entry shows already (keeping its place, size and keep mark), and for
// CUSTOM "!!" in place of the first window the screens opened outside
// their boxes. 1 when a tool was shown or nothing was to be.
int do_tool_activation(CustomScreen *screen, Block_slot objects, CommandItem *item, uint32_t object, int activate);
// UI thread: closes the windows the screens opened outside their boxes
// (the screens are taken down).
void close_extra_windows();

// Connects the screens' tool windows to the runs: tools are shown again
// after a run, WIPTOOL objects follow a run under way. Called whenever a
// screen is shown (the run hooks are filled after start-up).
void follow_runs_on_screen();
// Closes the SKETCH windows of the current screen (the model is changing).
void invalidate_screen_sketch(CustomScreen *screen);
