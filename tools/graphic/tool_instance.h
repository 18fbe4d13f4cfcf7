// Tool instances and tool windows: the record every output tool keeps of
// what it shows (its title, call-backs, drawing context, lock), the
// wrapper window with its strip of buttons (close, keep, print, copy,
// export) around the tool's own window, and the cascade of new windows in
// the container.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/blocks.h"
#include "tools/graphic/display_list.h"
#include "tools/graphic/draw_context.h"
#include "tools/graphic/graph_picture.h"
#include "winapi/winapi.h"

// Commands of the strip and the keys (WM_COMMAND to the tool window).
enum : int {
    TOOL_CMD_KEEP = 122, TOOL_CMD_RELEASE = 123, TOOL_CMD_EXPORT = 487, TOOL_CMD_PRINT = 488,
    TOOL_CMD_COPY = 489, TOOL_CMD_CLOSE = 492, TOOL_CMD_TOGGLE_KEEP = 493, TOOL_CMD_EXPORT_AS = 494,
};
// Height of the wrapper's button strip, and the side of its square
// buttons: large enough to hit and to read their letters.
constexpr int TOOL_STRIP = 20;
// 1787..1792 (texts) tooltips of the strip: release, close, keep, print, copy, export
constexpr int MSG_STRIP_RELEASE = 1787;
constexpr int MSG_STRIP_CLOSE = 1788;
constexpr int MSG_STRIP_KEEP = 1789;
constexpr int MSG_STRIP_PRINT = 1790;
constexpr int MSG_STRIP_COPY = 1791;
constexpr int MSG_STRIP_EXPORT = 1792;

struct Graph_look;
struct Tool_instance;

// The title of an output window: "variable: tool" ("Population: Table"),
// the tool alone when no variable is named.
std::string output_window_title(const std::string &variable, const std::string &tool);
using Tool_fn = int (*)(Tool_instance *instance);

struct Tool_instance {
    Tool_instance *self = nullptr;
    std::string title;
    int client_size[2] = {0, 0};
    Tool_fn close_fn = nullptr;     // frees what the tool holds
    Draw_fn draw;                   // lays out and draws the tool's picture at a size
    Draw_context *dcc = nullptr;
    HWND window = nullptr;          // the tool's own window
    int no_paint = 0;
    std::recursive_timed_mutex mutex;
    uint8_t keep = 0, type = 0, tool_byte = 0, lock_on = 0, closing = 0, selected = 0;
    // Escape closes it, as it closes a panel: the Selection window and a
    // job's message list, which the program opens for the user to glance at.
    bool escape_closes = false;
    Display_list drawn;             // the last drawing, with its clickable texts and axes
    void *part = nullptr;           // the tool's own part (freed by close_fn)
    const Graph_look *look = nullptr;  // colours and fonts of the drawing; null: the graphs' own
    std::shared_ptr<const Graph_look> own_look;  // the look of the tool's own options, when it has one
    // While it follows a run: its update with the values saved so far
    // (final at the run's end, with the finished run's handle or -1); 1
    // when it changed.
    int (*wip)(Tool_instance *instance, int final, int final_run) = nullptr;
    // While it follows live re-runs: reads its runs again after one; 1
    // when it changed.
    Tool_fn refresh = nullptr;
    // The model current when it was made, whose windows close with it
    // (null: it belongs to no model, as the error list and the selection
    // window).
    Block_slot model = nullptr;
};

// A new instance of the tool type; freed with _free_tool_inst.
Tool_instance *_add_tool_inst(int type);
void _free_tool_inst(Tool_instance *instance);
// The drawing of the instance takes this look (its copy, kept with it).
void give_look(Tool_instance *instance, const Graph_look &look);
// Takes the instance's lock within timeout_ms; 0 (not locked) when the
// lock is switched off and force is 0, or on time-out.
int _lock_tool_mutex_raw(Tool_instance *instance, int timeout_ms, int force);
void _unlock_tool_mutex(Tool_instance *instance);
// The instance whose window this is (word 0), or null.
Tool_instance *tool_of_window(HWND window);

// The client size a wrapped tool window can take in the container: its
// client area less the wrapper's frame and strip (0 x 0 without one).
void tool_room(int *width, int *height);
// Registers the wrapper and the graphics window classes (once).
int register_tool_classes();
// Makes the wrapper (titled) in the container with the tool window of the
// class below its strip, client size width x height; x or y below 0
// cascade. The tool window, or null.
HWND create_tool_window(Tool_instance *instance, const char *class_name, const char *title, int x, int y, int width,
                        int height, uint32_t style);
// The host of the next tool window: a windowed word's box on a diagram.
// While one is set, create_tool_window makes the tool window there as a
// bordered child of parent, without a wrapper, and hands the place out
// once; the window made is kept for hosted_tool_window.
void set_tool_host(HWND parent, int x, int y, int width, int height);
// Drops a host that was not used; the window made under the last host
// (null when none was made).
HWND end_tool_host();
// True while a host is set: tools then leave out the messages of graphs
// that have nothing to show (the word keeps its place empty).
bool tool_host_pending();
// The next tool window made in a wrapper of its own takes the place of the
// tool window old (the place and size of its wrapper, on the same parent,
// and its keep mark); old closes even when kept. Null, or a window that is
// gone or not in a wrapper by then: the new window opens as usual. Used
// once.
void set_tool_replacement(HWND old);
// The next tool window made in a wrapper of its own (not replacing
// another) opens with its wrapper's corner at x, y and the tool's size
// width x height (a width or height below 1 keeps the size the tool asks
// for); x or y below 0 gives no place. Used once; the next call replaces it.
void set_next_tool_place(int x, int y, int width, int height);
// True when that place gives the next window its size too.
bool next_tool_place_sized();
// Told where a tool window in a wrapper of its own was (as
// tool_window_place gives it) as it closes; null: nobody is told.
extern void (*tool_window_closing)(HWND window, int x, int y, int width, int height);
// The window the next one is to replace (set above), or null.
HWND tool_replacement();
// The window the next wrappers are made on while set (an application's
// screen, whose work area is hidden); null: the container.
void set_tool_wrapper_parent(HWND parent);
// The last tool window made in a wrapper of its own, or null.
HWND last_wrapped_tool_window();
// Called after the loaded runs changed (a run ended), so that tools shown
// in windowed words show the new runs; null: none.
extern void (*tools_runs_changed)();
// True when the tool window sits in a wrapper of its own (not over a word).
bool tool_window_wrapped(HWND window);
// Where a tool window in a wrapper of its own opens again as it is now:
// its wrapper's corner in the wrapper's parent and the tool's own size.
// False for a window not in a wrapper.
bool tool_window_place(HWND window, int *x, int *y, int *width, int *height);
// The same for a tool window and its wrapper given (a tool window being
// destroyed has no parent any more).
bool wrapped_tool_place(HWND wrapper, HWND window, int *x, int *y, int *width, int *height);
// Destroys the tool window with its wrapper.
void destroy_tool_window(HWND window);
// Closes the tool windows in wrappers of their own that are not kept (with
// force every one); how many closed.
int _clear_screen(int force);
// Closes the tool windows in the main window made for the model, kept ones
// too: another model has taken its place. The number closed.
int close_tools_of_model(Block_slot model);
// What every tool window does alike: keep, release and toggle keeping;
// close (the command or the system close) unless kept; on destruction
// the window forgets the instance and frees it. True when the message
// was one of these, its result in *result.
bool tool_window_common(HWND window, Tool_instance *instance, UINT message, WPARAM wparam, LRESULT *result);

// Where new windows cascade: 20 pixels right of and below the last new
// window, for a window of width x height in a container of client size
// cw x ch, right of left (the tools window's right edge, so that its
// buttons stay in reach); each direction starts again inside the room.
void cascade_position(int *x, int *y, int width, int height, int cw, int ch, int left);
// The strip item under (x, y) of a wrapper width pixels wide: 0 none,
// 2 + i button i (0..4), 7 the maximise box, 8 the close box.
int get_toolwrap_i(int width, int x, int y);
// The command of strip button i (0..4) while the tool is kept or not.
int toolwrap_command(int button, bool kept);
// The number of the text that tips strip button i (0..4), 0 for an empty
// button.
int toolwrap_tip(int button, bool kept);
// Where the strip of a wrapper width pixels wide puts its parts: the five
// buttons from 0 to buttons_right, the title from title_left to
// title_right (clear of the maximise and close boxes at the right end).
struct Toolwrap_layout {
    int buttons_right = 0, title_left = 0, title_right = 0;
};
Toolwrap_layout toolwrap_layout(int width);
// The title as the strip shows it in room pixels: whole when it fits,
// else cut at a character with "..." after it (nothing when not even that
// fits); width_of measures a text.
std::string toolwrap_title_fit(const std::string &title, int room,
                               const std::function<int(const std::string &)> &width_of);
// The title the wrapper's strip shows now.
std::string toolwrap_shown_title(HWND wrapper);
// The client width a wrapper needs for its strip to show the whole title.
int toolwrap_width_for_title(const std::string &title);
// Widens a wrapped tool window so that its own window is width pixels
// wide (never narrows it), kept inside its container: moved left as far
// as it must, and no wider than the container.
void widen_tool_window(HWND window, int width);

LRESULT toolwrapper_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
