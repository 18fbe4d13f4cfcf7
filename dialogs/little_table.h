// The quick graph drawn on a device, and the little table control (class
// "Kestro_liltable"): a control of application screens that shows one of
// the model's lookups, as the working values hold it, as a quick graph and
// opens the lookup editor on it when clicked or typed at. The control's
// title names the lookup; it is made with its LilGraph as the creation
// parameter.
#pragma once

#include "shell/quick_graph.h"
#include "winapi/winapi.h"

// Draws the graph's points (x null: none drawn) in the context's pen, with
// the labels the graph asks for in its font.
void quickgraph(HDC dc, const LilGraph &graph, const float *x, const float *y, int count);

LRESULT liltable_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Registers the class once; 1 when it is there.
int register_little_table_class();
// The points a little table shows for a lookup name (an element's full
// name too), from the working values; false when there is no such lookup
// or no working copy of the lookups.
bool little_table_points(const char *name, std::vector<float> *x, std::vector<float> *y);
