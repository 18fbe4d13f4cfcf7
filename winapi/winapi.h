// The Win32-style window interface on which every window of Kestro is
// written: handles, messages, timers, window classes and windows, dialogs,
// controls, notebooks, scroll bars, menus and system services. Callers never
// see wx; every call here may be made from any thread (calls off the UI
// thread are handed to it and waited for), and every call returns 0, NULL
// or -1 on failure rather than throwing.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

// ---------------------------------------------------------------- handles
// A handle names one object of the layer. Callers only store, compare and
// pass handles: the value carries a slot number and a generation, so a
// handle of a destroyed object is refused even after its slot is reused.
struct tag_handle;
typedef tag_handle *HANDLE;
typedef HANDLE HWND, HMENU, HDC, HFONT, HPEN, HBRUSH, HBITMAP, HICON, HCURSOR, HRGN, HGLOBAL, HGDIOBJ;
typedef HANDLE HINSTANCE;

// Message parameters and results are pointer-sized.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef unsigned int UINT;
typedef uint32_t DWORD;
typedef uint32_t COLORREF;  // 0x00BBGGRR

typedef LRESULT (*WNDPROC)(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
typedef void (*TIMERPROC)(HWND window, UINT message, WPARAM id, LPARAM proc);

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define CW_USEDEFAULT ((int)0x80000000)

struct RECT {
    int32_t left, top, right, bottom;
};
struct POINT {
    int32_t x, y;
};

// The record handed to process_message and the dispatch calls; the wx event
// that produced it rides along as an opaque pointer (NULL when synthesised).
struct WinMessage {
    HWND window;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    void *wx_event;
};

struct CREATESTRUCT {
    void *lpCreateParams;
    HINSTANCE hInstance;
    intptr_t hMenu;
    HWND hwndParent;
    int cy, cx, y, x;
    uint32_t style;
    const char *lpszName;
    const char *lpszClass;
    uint32_t dwExStyle;
};

struct tagKestroWNDCLASS {
    uint32_t style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    intptr_t hbrBackground;  // system colour index + 1
    const char *lpszMenuName;
    const char *lpszClassName;
    uint32_t class_kind;
};

struct TCITEM {
    uint32_t mask;
    uint32_t dwState;
    uint32_t dwStateMask;
    const char *pszText;  // the fourth word: the tab label (UTF-8)
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};

struct NMHDR {
    HWND hwndFrom;
    uintptr_t idFrom;
    int code;
};

struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    uintptr_t itemData;
};

struct MEASUREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemWidth;
    UINT itemHeight;
    uintptr_t itemData;
};

struct WIN32_FIND_DATA {
    uint32_t dwFileAttributes;
    uint64_t ftCreationTime, ftLastAccessTime, ftLastWriteTime;
    uint32_t nFileSizeHigh, nFileSizeLow;
    uint32_t dwReserved0, dwReserved1;
    char cFileName[260];
    char cAlternateFileName[14];
};

// ---------------------------------------------------------------- numbers
enum {
    WM_CREATE = 1, WM_DESTROY = 2, WM_SIZE = 5, WM_ACTIVATE = 6, WM_SETFOCUS = 7, WM_KILLFOCUS = 8,
    WM_SETTEXT = 12, WM_GETTEXT = 13, WM_GETTEXTLENGTH = 14, WM_PAINT = 15, WM_ERASEBKGND = 20,
    WM_DRAWITEM = 43, WM_MEASUREITEM = 44, WM_SETFONT = 48, WM_GETFONT = 49, WM_NOTIFY = 78,
    WM_KEYDOWN = 256, WM_KEYUP = 257, WM_CHAR = 258, WM_SYSKEYDOWN = 260, WM_SYSKEYUP = 261, WM_INITDIALOG = 272,
    WM_COMMAND = 273,
    WM_SYSCOMMAND = 274, WM_TIMER = 275, WM_HSCROLL = 276, WM_VSCROLL = 277, WM_INITMENUPOPUP = 279,
    WM_MOUSEMOVE = 512, WM_LBUTTONDOWN = 513, WM_LBUTTONUP = 514, WM_LBUTTONDBLCLK = 515,
    WM_RBUTTONDOWN = 516, WM_RBUTTONUP = 517, WM_MBUTTONDOWN = 519, WM_MBUTTONUP = 520,
    WM_MBUTTONDBLCLK = 521, WM_MOUSEWHEEL = 522, WM_MOUSEHWHEEL = 526, WM_USER = 1024,
    // The layer's own posted messages: 1025 a window-call request (served
    // before everything queued), 1026 a wake-up (a non-zero wParam is
    // dropped while anything is queued), 1027 a deferred invalidate.
    KM_REQUEST = 1025, KM_WAKE = 1026, KM_INVALIDATE = 1027,
};
enum { SC_CLOSE = 61536 };
enum { MK_LBUTTON = 1, MK_RBUTTON = 2, MK_SHIFT = 4, MK_CONTROL = 8, MK_MBUTTON = 16 };
enum {
    WS_POPUP = (int)0x80000000u, WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000,
    WS_CLIPSIBLINGS = 0x04000000, WS_CLIPCHILDREN = 0x02000000, WS_MAXIMIZE = 0x01000000,
    WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000, WS_DLGFRAME = 0x00400000, WS_VSCROLL = 0x00200000,
    WS_HSCROLL = 0x00100000, WS_SYSMENU = 0x00080000, WS_THICKFRAME = 0x00040000, WS_GROUP = 0x00020000,
    WS_MINIMIZEBOX = 0x00020000, WS_MAXIMIZEBOX = 0x00010000, WS_TABSTOP = 0x00010000,
};
// The program's own style bits, in the low word that Win32 leaves to classes.
enum { KS_MAIN_FRAME = 0x8000, KS_TOP_FRAME = 0x4000, KS_TOOL_FRAME = 0x2000 };
enum {
    BS_PUSHBUTTON = 0, BS_DEFPUSHBUTTON = 1, BS_AUTOCHECKBOX = 3, BS_GROUPBOX = 7, BS_AUTORADIOBUTTON = 9,
    ES_MULTILINE = 4, ES_READONLY = 0x800, SS_LEFT = 0, SS_CENTER = 1, SS_RIGHT = 2, SS_BLACKFRAME = 7, SS_BITMAP = 14,
    LBS_SORT = 2, LBS_MULTIPLESEL = 8, LBS_OWNERDRAWFIXED = 0x10, LBS_EXTENDEDSEL = 0x800,
    CBS_DROPDOWN = 2, CBS_DROPDOWNLIST = 3, CBS_OWNERDRAWVARIABLE = 0x20, CBS_SORT = 0x100, SBS_VERT = 1,
};
enum { SW_HIDE = 0, SW_SHOW = 5, SW_SHOWNA = 8 };
enum { SWP_NOSIZE = 1, SWP_NOMOVE = 2, SWP_NOZORDER = 4 };
enum { GW_HWNDNEXT = 2, GW_CHILD = 5 };
enum { GWL_WNDPROC = -4, GWL_ID = -12, GWL_STYLE = -16 };
enum { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };
enum {
    BN_CLICKED = 0, LBN_SELCHANGE = 1, CBN_SELCHANGE = 1, LBN_DBLCLK = 2, CBN_SETFOCUS = 3, CBN_KILLFOCUS = 4,
    LBN_SETFOCUS = 4, LBN_KILLFOCUS = 5, CBN_EDITCHANGE = 5, EN_SETFOCUS = 0x100, EN_KILLFOCUS = 0x200,
    EN_CHANGE = 0x300,
};
enum {
    BM_GETCHECK = 240, BM_SETCHECK = 241, BM_SETSTYLE = 244,
    EM_GETSEL = 176, EM_SETSEL = 177, EM_SCROLLCARET = 183, EM_GETMODIFY = 184, EM_SETMODIFY = 185,
    EM_REPLACESEL = 194, EM_LIMITTEXT = 197, EM_SETMARGINS = 211, EM_GETMARGINS = 212,
    LB_ADDSTRING = 384, LB_INSERTSTRING = 385, LB_DELETESTRING = 386, LB_RESETCONTENT = 388, LB_SETSEL = 389,
    LB_SETCURSEL = 390, LB_GETSEL = 391, LB_GETCURSEL = 392, LB_GETTEXT = 393, LB_GETTEXTLEN = 394,
    LB_GETCOUNT = 395, LB_GETTOPINDEX = 398, LB_FINDSTRING = 399, LB_GETSELCOUNT = 400, LB_GETSELITEMS = 401,
    LB_SETTOPINDEX = 407, LB_SELITEMRANGE = 411, LB_FINDSTRINGEXACT = 418,
    CB_SETEDITSEL = 322, CB_ADDSTRING = 323, CB_DELETESTRING = 324, CB_GETCOUNT = 326, CB_GETCURSEL = 327,
    CB_GETLBTEXT = 328, CB_GETLBTEXTLEN = 329, CB_INSERTSTRING = 330, CB_RESETCONTENT = 331,
    CB_FINDSTRING = 332, CB_SETCURSEL = 334, CB_SHOWDROPDOWN = 335, CB_GETDROPPEDCONTROLRECT = 338,
    CB_FINDSTRINGEXACT = 344,
    TCM_SETITEM = 4870, TCM_INSERTITEM = 4871, TCM_GETCURSEL = 4875, TCM_SETCURSEL = 4876, TCM_ADJUSTRECT = 4904,
};
enum { LB_ERR = -1, CB_ERR = -1 };
enum { TCN_SELCHANGE = -551, TCN_SELCHANGING = -552 };
enum { SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2 };
enum { SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_TOP = 6,
       SB_BOTTOM = 7 };
enum {
    MF_BYCOMMAND = 0, MF_GRAYED = 0x1, MF_DISABLED = 0x2, MF_CHECKED = 0x8, MF_POPUP = 0x10, MF_BYPOSITION = 0x400,
    MF_SEPARATOR = 0x800,
};
enum { ODA_DRAWENTIRE = 1 };
enum {
    SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4, SM_CXBORDER = 5,
    SM_CYBORDER = 6, SM_CYMENU = 15, SM_CXFULLSCREEN = 16, SM_CYFULLSCREEN = 17, SM_CXMIN = 28, SM_CXFRAME = 32,
    SM_CYFRAME = 33,
};
// Special keys reach window procedures as 256 + the Win32 virtual-key code.
enum {
    VK_BACK = 264, VK_TAB = 265, VK_RETURN = 269, VK_SHIFT = 272, VK_CONTROL = 273, VK_MENU = 274,
    VK_ESCAPE = 283, VK_SPACE = 288, VK_LEFT = 293, VK_UP = 294, VK_RIGHT = 295, VK_DOWN = 296, VK_DELETE = 302,
    VK_PRIOR = 289, VK_NEXT = 290, VK_END = 291, VK_HOME = 292, VK_F1 = 368, VK_NUMLOCK = 400, VK_LBUTTON = 257,
};

// ---------------------------------------------------------------- start-up
// What the application gives the layer: its start-up, its idle work and its
// message handling. Unset entries do nothing (process_message dispatches).
struct Kestro_app_hooks {
    int (*win_main)(intptr_t instance, int zero, const char *command_line);  // > 0: the program runs
    void (*maintain)();
    LRESULT (*process_message)(WinMessage *message);
    int (*open_model_file)(const char *path);  // 0: busy, try again later
    void (*activate_app)();
    HWND (*visual_container)(HWND window);
    // A key down with Control held, offered as an accelerator before any
    // control sees it (list boxes, buttons and the like do not hand their
    // keys on); true when it was taken.
    bool (*take_accelerator)(WinMessage *message);
};
void kestro_set_app_hooks(const Kestro_app_hooks *hooks);
// Runs the wx application (the program's main calls it); returns the exit code.
int kestro_app_main(int argc, char **argv);
// Whether there is a display for the windows: the X display DISPLAY names
// opens (or a Wayland display is named). When there is none, program says
// so in one line on standard error, naming DISPLAY, and the answer is
// false: the window layer is not started, and prints nothing of its own.
bool kestro_display_ready(const char *program);
// The same application driven step by step by tests and tools: start runs
// the start-up hook; pump handles events and idle work for ms
// milliseconds (or until done(arg)); stop ends it.
int kestro_app_start(int argc, char **argv);
void kestro_app_pump(int ms);
int kestro_app_pump_until(int (*done)(void *), void *arg, int timeout_ms);
void kestro_app_stop();
// For tests driving the application: a modal window (dialog, message box,
// file chooser) still open after limit_ms is closed as its Cancel would,
// after expired is told its title and texts; a test that left a question
// unanswered then fails at once instead of waiting for the run's time-out.
// 0 takes the limit away.
void kestro_set_modal_limit(int limit_ms, void (*expired)(const char *title, const char *texts));
// A document the system asks the program to open: opened at once when the
// application accepts it, else kept (one at most) and retried at idle time.
void kestro_system_open_file(const char *path);
// True while the wx application object exists (windows can be made).
bool kestro_app_running();
void vwin_startup();
void vwin_cleanup();
void KestroSetContainerWindow(HWND window);
// UI thread: waits until done(arg) is non-zero while serving the calls other
// threads hand over and the posted messages (closing while a job runs).
// 1 when done, 0 after timeout_ms.
int kestro_wait_serving(int (*done)(void *), void *arg, int timeout_ms);
HWND KestroGetContainerWindow();
// The screen point from which the container's frames are placed: its client
// area's corner as it stands while its own frame holds the main menu bar (the
// bar moves to the active window; the frames stay where they are).
int KestroGetContainerOrigin(POINT *point);
// Calls call on the UI thread once the window manager has framed the frame
// the window stands in (at once with no window manager running; after ten
// seconds at the latest): a window shown before that is made while the
// toolkit knows no frame size, and its place and size are read in another
// form until the manager has answered.
void KestroWhenFramed(HWND window, void (*call)());
// 1 once the window manager has framed the frame the window stands in, or
// when none runs.
int KestroIsFramed(HWND window);

// ---------------------------------------------------------------- messages
LRESULT KestroSendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
int KestroPostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT KestroDispatchMessage(const WinMessage *message);
int KestroTranslateMessage(const WinMessage *message);
int KestroPeekMessage();
LRESULT KestroDefWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void DispatchPostedMessages();
void PurgeTimerMessages(HWND window, WPARAM id);

// ---------------------------------------------------------------- timers
uintptr_t KestroSetTimer(HWND window, uintptr_t id, UINT elapse_ms, TIMERPROC proc);
int KestroKillTimer(HWND window, uintptr_t id);

// ---------------------------------------------------------------- classes
tagKestroWNDCLASS *mw_find_class(const char *name, const tagKestroWNDCLASS *record);
int KestroRegisterClass(const tagKestroWNDCLASS *record);
int KestroUnregisterClass(const char *name, HINSTANCE instance);
int KestroGetClassInfo(HINSTANCE instance, const char *name, tagKestroWNDCLASS *out);
int get_class_name(HWND window, char *buffer, int size);

// ---------------------------------------------------------------- windows
HWND KestroCreateWindowEx(uint32_t ex_style, const char *class_name, const char *window_name, uint32_t style, int x,
                          int y, int width, int height, HWND parent, intptr_t menu_or_id, HINSTANCE instance,
                          void *create_param);
int KestroDestroyWindow(HWND window);
int KestroIsWindow(HWND window);
HWND KestroGetParent(HWND window);
HWND KestroGetWindow(HWND window, UINT relation);
LRESULT KestroGetWindowLong(HWND window, int index);
LRESULT KestroSetWindowLong(HWND window, int index, LRESULT value);
int KestroGetWindowWord(HWND window, int index);
int KestroSetWindowWord(HWND window, int index, int value);
int KestroIsWindowVisible(HWND window);
int KestroGetClientRect(HWND window, RECT *rect);
int KestroGetWindowRect(HWND window, RECT *rect);
// The rectangle a top-level window covers on the screen with the frame the
// window manager puts around it (title bar and borders); other windows
// give their window rectangle.
int KestroGetFrameRect(HWND window, RECT *rect);
// The same as the X server has the window manager's frame once the manager
// has framed the window (the toolkit's answer lags behind it for a while
// after a window of its kind is framed again); KestroGetFrameRect's before.
int KestroGetManagedFrameRect(HWND window, RECT *rect);
int KestroSetWindowPos(HWND window, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
int KestroClientToScreen(HWND window, POINT *point);
int KestroScreenToClient(HWND window, POINT *point);
int KestroInvalidateRect(HWND window, const RECT *rect, int erase);
int KestroUpdateWindow(HWND window);
int KestroShowWindow(HWND window, int command);
int KestroSetForegroundWindow(HWND window);
int KestroSetActiveWindow(HWND window);
HWND KestroGetActiveWindow();
// 1 when the desktop's top window that holds window is the active one
// (a dialog opened over it, or another program's window, takes that away).
int kestro_window_activated(HWND window);
// 1 when one of the program's own frames other than a dialog or message box
// is the active window (no box stands in front, nor another program).
int kestro_frame_active_without_dialog();
int KestroEnableWindow(HWND window, int enable);
HWND KestroSetFocus(HWND window);
HWND KestroGetFocus();
HWND KestroSetCapture(HWND window);
int KestroReleaseCapture();
HWND KestroGetCapture();
int KestroIsZoomed(HWND window);
int vwin_single_window_popup(HWND window);
int get_window_text(HWND window, char *buffer, int size);
int get_window_text_length(HWND window);
int vwx_set_window_text(HWND window, const char *text);

// ---------------------------------------------------------------- dialogs
HWND vwin_create_empty_dialog(int page_index, HWND parent, WNDPROC proc, uint32_t style, const char *title, int x,
                              int y, int width, int height, int mode);
HWND vwin_add_dialog_element(HWND dialog, const char *class_name, uint32_t style, const char *text, int id, int x,
                             int y, int width, int height);
int vwin_dialog_box(HWND dialog);
// Sizes a top-level window so that its client area is cx by cy, and keeps
// it so when the window manager's frame becomes known as the window shows.
int vwin_set_client_size(HWND window, int cx, int cy);
// Puts a top-level window not yet shown in the middle of its display's work
// area, by the client size it was given (a program's first window: the
// window manager's frame around it is not known yet).
int vwin_centre_on_screen(HWND window);
int KestroEndDialog(HWND dialog, int result);
HWND KestroGetDlgItem(HWND dialog, int id);
int KestroGetDlgCtrlID(HWND window);
LRESULT KestroSendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam);
int KestroIsDlgButtonChecked(HWND dialog, int id);
int KestroCheckDlgButton(HWND dialog, int id, int state);
int get_dlg_item_text(HWND dialog, int id, char *buffer, int size);
int vwx_set_dlg_item_text(HWND dialog, int id, const char *text);
int KestroSetDlgItemInt(HWND dialog, int id, unsigned value, int is_signed);
int KestroIsDialogMessage(const WinMessage *message);

// ---------------------------------------------------------------- scroll bars
int vwx_set_scrollbar(HWND window, int bar, int position, int thumb, int minimum, int range, int redraw);
// The window's scroll bars stand beside its client area, as Win32 ones do,
// instead of fading in over it as the pointer moves: once the pointer has
// moved over it, the toolkit's fading bars have the whole window painted at
// every screen frame from then on. 0 when the window has no bars to fix.
int vwx_fixed_scroll_bars(HWND window);
int KestroSetScrollPos(HWND window, int bar, int position, int redraw);
int KestroGetScrollPos(HWND window, int bar);
int KestroGetScrollRange(HWND window, int bar, int *minimum, int *maximum);
int KestroScrollWindow(HWND window, int dx, int dy, const RECT *rect);

// ---------------------------------------------------------------- menus
HMENU KestroCreateMenu(int is_bar);
HMENU KestroCreatePopupMenu();
int KestroDestroyMenu(HMENU menu);
HMENU KestroGetMenu(HWND window);
HMENU KestroGetSubMenu(HMENU menu, int position);
int vwx_set_menu(HWND window, HMENU bar);
void vwx_set_menu_raw(HWND window);
// Gives a frame a menu bar of its own (null: none): the main bar no longer
// moves onto it, and its commands go to the frame as WM_COMMAND. The
// caller keeps and destroys the bar after taking it off.
int vwx_set_own_menu(HWND frame, HMENU bar);
int vwx_insert_menu(HMENU menu, UINT place, UINT flags, uintptr_t id_or_submenu, const char *text);
int vwx_append_menu(HMENU menu, UINT flags, uintptr_t id_or_submenu, const char *text);
int vwx_modify_menu(HMENU menu, UINT command, UINT flags, uintptr_t new_id, const char *text);
int vwx_remove_menu(HMENU menu, UINT place, UINT flags);
int KestroEnableMenuItem(HMENU menu, UINT place, UINT flags);
int KestroCheckMenuItem(HMENU menu, UINT place, UINT flags);
int KestroTrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND window, void *params);
int KestroDrawMenuBar(HWND window);
// Opens the main menu bar's menu whose key letter is letter, as Alt and the
// letter do in the window that holds the bar; for the keys of the
// program's other frames. 1 when a menu opened.
int KestroOpenMenuByLetter(int letter);

// ---------------------------------------------------------------- system services
int KestroMultiByteToWideChar(UINT code_page, DWORD flags, const char *source, int source_length, wchar_t *buffer,
                              int buffer_length);
int KestroWideCharToMultiByte(UINT code_page, DWORD flags, const wchar_t *source, int source_length, char *buffer,
                              int buffer_length, const char *default_char, int *used_default);
HANDLE KestroFindFirstFile(const char *path, WIN32_FIND_DATA *data);
int KestroFindNextFile(HANDLE find, WIN32_FIND_DATA *data);
int KestroFindClose(HANDLE find);
int w_get_profile_string(const char *section, const char *key, const char *def, char *buffer, int size);
int KestroGetSystemMetrics(int index);
int KestroGetKeyState(int code);
int KestroGetCursorPos(POINT *point);
DWORD KestroGetTickCount();
void KestroSleep(DWORD ms);
int KestroGetModuleFileName(HINSTANCE module, char *buffer, int size);
// Starts a program without a shell: the operation (a program name, or
// "open" for the desktop's document opener) gets the file and the
// parameters as separate arguments. 0 when started, -1 when it could not be.
int shell_execute(HWND window, const char *operation, const char *file, const char *parameters);
uintptr_t KestroGetCurrentThreadId();
int KestroGetWindowThreadProcessId(HWND window, DWORD *process_id);
void KestroOutputDebugString(const char *text);
// Calls kept so that callers link and get the results they rely on.
int KestroGetKeyboardState(unsigned char *keys);
int KestroSetCursorPos(int x, int y);

#include "winapi/winapi_gdi.h"
