// The objects behind handles: the common header every object starts with,
// the handle table's calls, and the window record. Device contexts, drawing
// objects and menus are built on these; no wx header is needed here.
#pragma once

#include "winapi/winapi.h"

class wxWindow;
class wxOverlay;
class wxCaret;

constexpr uint32_t OBJECT_MAGIC = 0xF3E7AD1Fu;

enum GdiObjectKind : uint32_t {
    KIND_ICON = 1, KIND_FONT = 2, KIND_DC = 3, KIND_METAFILE = 5, KIND_MENU = 6, KIND_WINDOW = 7, KIND_CURSOR = 8,
    KIND_BITMAP = 10, KIND_BRUSH = 11, KIND_PEN = 12, KIND_FIND = 13, KIND_GLOBAL = 14, KIND_REGION = 15,
};

struct ObjectHeader {
    uint32_t kind;
    uint32_t size;
    uint32_t magic;
};

// A new handle over a zeroed object of size bytes (object NULL), or over
// object, which must come from malloc; NULL when memory runs out.
HANDLE v_handle_alloc(uint32_t size, void *object, uint32_t kind);
// Frees the object and empties the slot; the handle and any copy of it are
// refused from then on. Stale, foreign or permanent handles are ignored.
void v_handle_release(HANDLE handle);
// A permanent handle over an object the caller owns (stock objects).
HANDLE v_handle_permanent(ObjectHeader *object);
// The object of a live handle whose header has the kind (0 = any kind), else NULL.
void *v_handle_object(HANDLE handle, uint32_t kind);
// Puts a reallocated object behind its handle.
void v_handle_set_object(HANDLE handle, void *object);
// Slot number of a handle (for tests and diagnostics); -1 when it decodes to no slot.
long v_handle_slot(HANDLE handle);
// Number of slot blocks in the table.
int v_handle_block_count();
constexpr int HANDLE_BLOCK_SLOTS = 1000;

template <class T>
inline T *handle_as(HANDLE handle, uint32_t kind) {
    return (T *)v_handle_object(handle, kind);
}

// The window record: what Win32 keeps of a window, plus the wx window that
// shows it. Lives from creation to KestroDestroyWindow.
struct tag_window {
    ObjectHeader header;
    wxWindow *wx_window;
    wxOverlay *overlay;
    void *caret;  // the wxCaret; for a tooltip on display, the DC WM_PAINT draws into
    HDC client_dc;
    HWND parent;
    HWND first_child;
    HWND next_sibling;
    uint32_t style;
    uint32_t ex_style;
    HCURSOR cursor;
    intptr_t id;
    WNDPROC wndproc;
    HDC paint_dc;
    HFONT font;
    uint32_t class_kind;
    uint32_t background;
    int32_t width, height;
    int32_t client_width, client_height;
    // A client size asked for before the window manager's frame was known:
    // the size events put it right once the frame is there (a few tries).
    int32_t wanted_client_width, wanted_client_height;
    uint8_t client_fixes_left;
    // What the window manager's frame adds round a top-level window's
    // client area, as last seen while it showed (see frame_size.cpp).
    int16_t frame_width, frame_height;
    int16_t scroll_min_horz, scroll_min_vert;
    // Window words: word 0 holds the owning module's per-window record and
    // is pointer-sized on its own; bytes 1..19 are the 32-bit words at
    // those byte offsets (the program uses 4 and 5).
    uintptr_t window_word0;
    unsigned char window_words[20];
    uint8_t visible;  // 0 hidden, 1 shown, 2 hidden with the main frame
    int8_t dialog_mode;  // 0 plain, -1 page, 1 modeless, 2 modal
    uint8_t menu_holder;
    HMENU own_menu;  // a bar of the window's own (the program's main bar never moves onto it)
    uint8_t no_activate;
    uint8_t main_frame;
    uint8_t client_dc_refs;
    uint8_t overlay_active;
    uint8_t destroyed;
    uint8_t paint_redirect;
};

inline tag_window *window_record(HWND window) { return handle_as<tag_window>(window, KIND_WINDOW); }

// Child-list helpers used by creation, activation and the dialog calls.
void window_link_front(HWND parent, HWND child);
void window_unlink(HWND parent, HWND child);
void window_move_front(HWND window);
// Moves the window just behind its sibling after (same parent only).
void window_move_after(HWND window, HWND after);

// Window geometry the layer shares with device contexts: the screen's
// available top-left for top-level windows.
void positioning_bounds(int *left, int *top);
// A window going away gives up its caret and any device context it shares.
void window_drawing_release(HWND window);
