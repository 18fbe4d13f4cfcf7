// The graphics window every graphical tool shows its drawing in: painting
// through the tool's drawing, clickable texts that choose the workbench
// variable, and the strip's commands: keep, release, close, print, copy
// to the clipboard and export to a file (PNG, PDF or graphics transfer
// text).
#pragma once

#include <vector>

#include "tools/graphic/tool_instance.h"

// 733 (text) title of the export dialog
constexpr int MSG_EXPORT_TITLE = 733;

// Opens the instance's graphics window of client size width x height at
// (x, y) (below 0: cascaded), titled with the instance's title; 0 when no
// window could be made.
int _graphics_window(Tool_instance *instance, int x, int y, int width, int height);
LRESULT graphics_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The window's drawing at its client size: into the file (format by its
// ending), onto the clipboard as a picture. False after a message.
bool export_tool_window(HWND window, const char *path);
bool copy_tool_window(HWND window);
// Prints the window as the print options say (asked for first when they
// ask to be): its drawing, or with "all windows" chosen every graph
// window's, a page each, into the PDF pdf_path (null: the user names it).
// False when cancelled or not printed (a message given).
bool print_tool_window(HWND window, const char *pdf_path);
// The windows' drawings, a page each, in one printout (options_asked: the
// print options were shown already).
bool print_tool_windows(const std::vector<HWND> &windows, const char *pdf_path, bool options_asked);
// The graph windows (class Kestro_graphics) in the container's wrappers.
std::vector<HWND> graphics_windows();
