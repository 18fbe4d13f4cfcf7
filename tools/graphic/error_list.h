// The error list: messages below level 6 that a job (a simulation, a
// conversion, a set of changes) reports while they are not going to the
// error file are collected in a text window, opened on the job's first
// message and then given one line per message.
#pragma once

#include "tools/graphic/tool_instance.h"

// 1782 (text) why the list was cut; 1783 (10) messages meant for the list
// go to the error file; 1784 (8) the list's window cannot be opened
constexpr int MSG_ERROR_LIST_TRUNCATED = 1782;
constexpr int MSG_ERROR_LIST_MISPLACED = 1783;
constexpr int MSG_ERROR_LIST_NO_WINDOW = 1784;
// A list that passes this many bytes while an optimisation log is open is
// cut off.
constexpr size_t ERROR_LIST_LIMIT = 120000;

// Adds prefix + text as a line of the current list, opening one when
// there is none (GV.log_only 0); drops it while GV.log_only is -1.
void _add_error_line(int level, const char *prefix, const char *text);
// The job's current list, or null.
Tool_instance *current_error_list();
// Routes the message display's low-level messages here.
void install_error_list();
