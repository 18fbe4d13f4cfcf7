// Where a user clicks a tool's button in the tools window: the middle of
// the first cell of row 0 that holds the tool type, in the window's client
// coordinates. False when the built-in tool set has no such tool.
#pragma once

#include "shell/toolset_file.h"
#include "tools/graphic/tools_window.h"
#include "winapi/winapi.h"

inline bool tool_button_point(int tool_type, POINT *client) {
    Tool_set set;
    if (_read_toolset(&set, nullptr, 0) <= 0) return false;
    for (int cell = 0; cell < set.columns; cell++) {
        const Tool_entry *e = tools_entry(set, 0, cell + 3);
        if (e && e->type == tool_type) {
            int height = tools_cell_height(TOOL_BUTTON_HEIGHT);
            *client = POINT{2 + TOOL_BUTTON_WIDTH / 2, 2 + cell * height + height};
            return true;
        }
    }
    return false;
}
