// Tool activation from screens and command strings: CUSTOM shows a custom
// graph of the current model ("?" lets the user choose one, the text after
// it titling the list), WORKBENCH runs the tools window's entry of that
// title, ERROR shows the error list. The object given (without activate)
// is the screen's pending object while the tool is built; a first option
// naming a TOOL, WIPTOOL or SKETCH object with a window closes that window
// and makes the object the pending one.
//
// Message 1862: the default title of the list of custom graphs.
#pragma once

#include <string>

#include "screens/command_parse.h"
#include "screens/custom_screen.h"

constexpr int MSG_CUSTOM_CHOOSE_TITLE = 1862;

// The custom graph a CUSTOM keyword names: itself, or for "?" (and
// "?title") the one choose returns; "" for none.
std::string custom_graph_to_show(const char *keyword, std::string (*choose)(const char *title));
// 1 when a tool was shown (or, for WORKBENCH, looked for), 0 otherwise:
// no command, an empty name or a cancelled choice.
int do_tool_activation(CustomScreen *screen, Block_slot objects, CommandItem *item, uint32_t object, int activate);
// Hands the screens' dispatcher this activation.
void install_tool_activation();
