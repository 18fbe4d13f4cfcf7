// What tool commands of screens and command strings need beyond showing a
// tool by name: the custom graph a CUSTOM keyword names ("?" lets the user
// choose one from the model's list, the text after it titling the list)
// and the error list an ERROR command shows.
//
// Message 1862: the default title of the list of custom graphs.
#pragma once

#include <string>

constexpr int MSG_CUSTOM_CHOOSE_TITLE = 1862;

// The custom graph a CUSTOM keyword names: itself, or for "?" (and
// "?title") the one choose returns; "" for none.
std::string custom_graph_to_show(const char *keyword, std::string (*choose)(const char *title));
// Any thread: the custom graph of the current model the user picks from
// the list titled title; "" when cancelled.
std::string choose_custom_graph(const char *title);
// Any thread: shows the error list.
void show_error_list();
