// The text tools opened on the current model from the tools window: Table
// and Stats in a spreadsheet window, Tree Diagram, Outline, Document, Loops
// and Units Check in a text window, each for the workbench variable over
// the loaded runs.
#pragma once

#include <stdint.h>

#include <vector>

#include "model/model.h"
#include "tools/graphic/model_times.h"
#include "tools/text/text_tools.h"
#include "winapi/winapi.h"

// Tool type ids of the text tools.
enum : int {
    TOOL_TREE_DIAGRAM = 1, TOOL_DOCUMENT = 2, TOOL_TABLE = 6, TOOL_UNITS_CHECK = 7, TOOL_STATS = 10,
    TOOL_OUTLINE = 12, TOOL_LOOPS = 13,
};

// What the tools work on now: the workbench variable, the loaded runs and
// the time axis of the model (no run loaded: message 2068 unless quiet).
Tool_input current_tool_input(Block_slot model, bool quiet = false);
// Opens the text tool of the type with the options of its record (null or
// a record of another size: its defaults); its window, or null after a
// message.
HWND open_text_tool(Block_slot model, int type, const char *title, const std::vector<uint8_t> *options = nullptr);
