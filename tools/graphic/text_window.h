// Text windows (class Kestro_text): a scrolling, read-only text pane in a
// tool wrapper, filled line by line from any thread. It follows the end
// when asked, scrolls, selects the variable name under a click (making it
// the workbench variable), and copies, saves and prints its text. Also the
// tab text of a sheet put on the clipboard, which the spreadsheet window
// shares.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>

#include "tools/graphic/tool_instance.h"
#include "tools/text/text_lines.h"

enum : int { TOOL_TEXT_WINDOW = 0, TOOL_SHEET_WINDOW = 44 };
// 1780 (text) title of a text's save dialog; 1781 (8, "%s") the file cannot
// be written. 1707 and 1708 the same for a table.
constexpr int MSG_TEXT_SAVE_TITLE = 1780;
constexpr int MSG_TEXT_SAVE_FAILED = 1781;
constexpr int MSG_TABLE_SAVE_TITLE = 1707;
constexpr int MSG_TABLE_SAVE_FAILED = 1708;

// What a window's text is saved as: the save dialog's title, the filters it
// offers (the first one named chosen first, whose ending a name typed
// without one takes) and the message when the file cannot be written.
struct Text_file_kind {
    int title, failed;
    uint32_t filters, first;
    const char *ending;
};
// A text window's text: text files (".txt"). A table's tab-separated text:
// tab-separated data (".tab"), text files offered too.
extern const Text_file_kind TEXT_FILE_KIND, TABLE_FILE_KIND;

// Opens a text window titled title (width or height 0: two thirds of the
// container's width and half its height); the instance, or null.
Tool_instance *_text_window(const char *title, int x, int y, int width, int height);
// The client size a text window needs to show text's lines whole, lines
// lines high.
void text_window_size_for(const std::string &text, int lines, int *width, int *height);
// Appends text (several lines when it holds newlines) to a text or
// spreadsheet window; from any thread. With follow the window scrolls to
// show the end. The number of lines afterwards (0 for no window).
size_t disp_text(Tool_instance *instance, int follow, const std::string &text);
// The lines of a text window (null for others).
Shown_lines *text_window_lines(HWND window);
// The first line shown and the number of lines that fit.
void text_window_view(HWND window, size_t *top, size_t *visible);
// Installs disp_text as the document output's window sink.
void register_text_sinks();

// Puts text on the clipboard for window; false when it could not.
bool copy_text_to_clipboard(HWND window, const std::string &text);
// Asks for a file name of the kind (before a file is replaced, whether it
// may be) and writes text into it; false when cancelled or not written (a
// message given).
bool save_text_as(const std::string &text, const Text_file_kind &kind);
// Scrolling text and spreadsheet windows from the keyboard and the wheel:
// the bar and scroll code a key stands for (Up, Down, Page Up, Page Down,
// Home and End the vertical bar; Left and Right the horizontal one), false
// for other keys; the notches a wheel message turns (down and right
// positive) and the bar it moves (a sideways wheel, or the wheel with
// Shift, the horizontal one).
bool scroll_key(WPARAM key, int *bar, int *code);
int wheel_steps(UINT message, WPARAM wparam, int *bar);
// The copy, save and print commands of text and spreadsheet windows: the
// text a command takes (text_of(command)) copied to the clipboard, saved
// to a file of the kind the user names, or printed on pages through the
// print job; 1 done, 0 not (cancelled, or a message given), -1 another
// command.
int text_output_command(HWND window, Tool_instance *t, int command,
                        const std::function<std::string(int command)> &text_of, const Text_file_kind &kind);

LRESULT text_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// True when the text window holds a selection.
bool text_window_has_selection(HWND window);
