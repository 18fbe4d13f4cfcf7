// Where a user clicks a tool's button in the tools window: the middle of
// the first cell that holds the tool type, in the window's client
// coordinates, in the first row holding it (its row in *row, when asked;
// without it only row 0 counts). False when the built-in tool set has no
// such tool.
#pragma once

#include "shell/toolset_file.h"
#include "tools/graphic/tools_window.h"
#include "winapi/winapi.h"

inline bool tool_button_point(int tool_type, POINT *client, int *row = nullptr) {
    Tool_set set;
    if (_read_toolset(&set, nullptr, 0) <= 0) return false;
    for (int r = 0; r < (row ? set.rows : 1); r++)
        for (int cell = 0; cell < set.columns; cell++) {
            const Tool_entry *e = tools_entry(set, r, cell + 3);
            if (e && e->type == tool_type) {
                int height = tools_cell_height(TOOL_BUTTON_HEIGHT);
                *client = POINT{2 + TOOL_BUTTON_WIDTH / 2, 2 + cell * height + height};
                if (row) *row = r;
                return true;
            }
        }
    return false;
}

// Where a user clicks to step the tools window on to its next row: the
// right half of the end area below the last cell.
inline POINT tools_next_row_point() {
    Tool_set set;
    _read_toolset(&set, nullptr, 0);
    return POINT{2 + 3 * TOOL_BUTTON_WIDTH / 4, 2 + set.columns * tools_cell_height(TOOL_BUTTON_HEIGHT) + 7};
}
