// The uninstaller's window (the uninstall menu entry's way of saying what
// it did): what went, and every file and folder it left with the reason.
#pragma once

#include <string>

#include "installer/wizard/uninstall.h"
#include "winapi/winapi.h"

// The window's two lines: that the product went (and whether anything was
// left), and how many files and folders went.
std::string uninstall_heading(const Uninstall_report &report);
std::string uninstall_counts(const Uninstall_report &report);
// Every file and folder left, under the reason it was left; empty when
// nothing was.
std::string uninstall_details(const Uninstall_report &report);

enum { UNINSTALL_HEADING = 101, UNINSTALL_COUNTS = 102, UNINSTALL_DETAILS = 103 };
// Shows the window modally until Close (or Escape, or its close box).
void show_uninstall_window(const Uninstall_report &report);
// The window shown now, or null; for tests.
HWND uninstall_window_shown();
