// The layer's own wx classes and the translators between wx events and
// window messages. Only files of the window layer include this.
#pragma once

#include <wx/wx.h>
#include <wx/notebook.h>
#include <wx/caret.h>
#include <wx/odcombo.h>
#include <wx/overlay.h>
#include <wx/vlbox.h>

#include <functional>
#include <vector>

#include "winapi/winapi_internal.h"

// Every own wx class carries the handle of its window record.
struct Window_link {
    HWND window = nullptr;
};

// Shared answers of the own classes' overridden virtuals.
bool link_accepts_focus(const Window_link *link);
bool link_destroy(wxWindow *self, Window_link *link);

// Binds the event handlers of a frame-type, dialog-type or control window.
void bind_frame_events(wxWindow *self, Window_link *link);
void bind_dialog_events(wxWindow *self, Window_link *link);
void bind_control_focus(wxWindow *self, Window_link *link, int gained_code, int lost_code);
void bind_scroll_control(wxWindow *self, Window_link *link);

#define KESTRO_WINDOW_CLASS(Name, Base)                                                         \
    class Name : public Base, public Window_link {                                              \
    public:                                                                                     \
        template <class... A>                                                                   \
        explicit Name(HWND handle, A &&...args) : Base(std::forward<A>(args)...) {              \
            window = handle;                                                                    \
        }                                                                                       \
        bool Destroy() override { return link_destroy(this, this); }                            \
        bool AcceptsFocus() const override { return link_accepts_focus(this) && Base::AcceptsFocus(); } \
    }

KESTRO_WINDOW_CLASS(KestroFrameWindow, wxFrame);
KESTRO_WINDOW_CLASS(KestroChildWindow, wxWindow);
KESTRO_WINDOW_CLASS(KestroPanelWindow, wxPanel);
KESTRO_WINDOW_CLASS(KestroDialogWindow, wxDialog);
KESTRO_WINDOW_CLASS(KestroModelessDialogWindow, wxFrame);
KESTRO_WINDOW_CLASS(KestroTextCtrl, wxTextCtrl);
KESTRO_WINDOW_CLASS(KestroListBox, wxListBox);
KESTRO_WINDOW_CLASS(KestroComboBox, wxComboBox);
KESTRO_WINDOW_CLASS(KestroScrollBar, wxScrollBar);

// Item data of the owner-drawn lists, grown by 100 entries at a time.
struct Item_data {
    std::vector<uintptr_t> data;
    bool store(size_t index, uintptr_t value);
};

class KestroUDListBox : public wxVListBox, public Window_link {
public:
    KestroUDListBox(HWND handle, wxWindow *parent, int id, const wxPoint &pos, const wxSize &size, long style);
    bool Destroy() override { return link_destroy(this, this); }
    bool AcceptsFocus() const override { return link_accepts_focus(this) && wxVListBox::AcceptsFocus(); }
    void OnDrawItem(wxDC &dc, const wxRect &rect, size_t n) const override;
    wxCoord OnMeasureItem(size_t n) const override;
    Item_data items;
};

class KestroUDComboBox : public wxOwnerDrawnComboBox, public Window_link {
public:
    KestroUDComboBox(HWND handle, wxWindow *parent, int id, const wxPoint &pos, const wxSize &size, long style);
    bool Destroy() override { return link_destroy(this, this); }
    bool AcceptsFocus() const override { return link_accepts_focus(this) && wxOwnerDrawnComboBox::AcceptsFocus(); }
    void OnDrawItem(wxDC &dc, const wxRect &rect, int item, int flags) const override;
    wxCoord OnMeasureItem(size_t item) const override;
    wxCoord OnMeasureItemWidth(size_t item) const override;
    Item_data items;
};

// The tab control: keeps its own page list and shows as many tabs as fit,
// with "<" and ">" tabs to page through the rest.
class KestroNotebookWindow : public wxNotebook, public Window_link {
public:
    KestroNotebookWindow(HWND handle, wxWindow *parent, int id, const wxPoint &pos, const wxSize &size, long style);
    bool Destroy() override;
    bool AcceptsFocus() const override { return link_accepts_focus(this) && wxNotebook::AcceptsFocus(); }
    // Logical page indexes (the C code's), not wx tab positions.
    int change_logical_selection(int index);
    bool insert_logical_page(int index, wxWindow *page, const wxString &label);
    bool set_logical_label(int index, const wxString &label);
    int logical_selection() const;
    int page_count() const { return (int)pages.size(); }
    wxWindow *page_window(int index) const { return pages[index].window; }

    bool notifications = false;
    int first_page = 0;
    int end_page = 0;
    bool repaging = false;

private:
    int pending_rebuild = -1;  // a rebuild waiting for the frame to be on the screen
    struct Page {
        wxWindow *window;
        wxString label;
    };
    std::vector<Page> pages;
    bool AllFitOK(int first, int end);
    void Repage(int mode, int index);
    void rebuild(int selection);
    void OnSelChanging(wxBookCtrlEvent &event);
    void OnSelChanged(wxBookCtrlEvent &event);
    void OnSizeEvent(wxSizeEvent &event);
};

// A decorated frame is marked shown before the window manager has framed
// it and GTK has it on the screen; presenting it then (a raise, or the
// focus given to one of its windows, which wx turns into a raise) makes GTK
// abort. True while the window's frame is in that state.
bool frame_waiting_for_screen(wxWindow *window);
// Runs action now, or once the window's frame is on the screen (dropped if
// the window goes first).
void when_on_screen(wxWindow *window, std::function<void()> action);
// Raises a frame that is on the screen (a hidden frame is not raised; one
// waiting for the screen is raised once it is there).
void raise_on_screen(wxWindow *window);
// A frame the program put behind a sibling stands behind the siblings in
// front of it on the screen too (see frame_stacking.cpp); none of them is
// activated.
void stack_behind_on_screen(HWND window);
// A window the program shows or raises while a modal dialog waits for the
// user (a file dialog, a message box, a dialog of the program) goes under
// that dialog once it is on the screen, whichever road showed it: the
// dialog stays over the windows it belongs to.
void keep_modal_in_front(wxWindow *shown);
// The modal dialog the user must answer now, or null: the innermost of a
// message box, a file dialog and the program's own dialogs.
wxWindow *modal_in_front();
// Points between a window's client area and the screen. Until the toolkit
// has the window on the screen (no drawing surface yet) the point comes
// back as it was given, as the toolkit's own answer then is, without the
// toolkit's complaint on the terminal.
bool placed_on_screen(wxWindow *window);
wxPoint client_to_screen(wxWindow *window, wxPoint point);
wxPoint screen_to_client(wxWindow *window, wxPoint point);
// Gives the window the focus, once its frame is on the screen.
void focus_on_screen(wxWindow *window);

// Translators (wx event to window message).
extern wxKeyEvent *Last_wxkey;
extern wxMouseEvent *Last_wxmouse;
void wxKestroKeyEvent(HWND window, wxKeyEvent &event, int kind);
void KestroMouseEvent(HWND window, UINT message, wxMouseEvent &event);
void wxKestroActivate(HWND window, wxActivateEvent &event);
void wxKestroSize(HWND window, wxSizeEvent &event);
void wxKestroSetFocus(HWND window, wxFocusEvent &event);
void wxKestroKillFocus(HWND window, wxFocusEvent &event);
void wxKestroSetFocusBack(wxWindow *window);
void wxKestroSendParentCommand(HWND control, int code);
void KestroSendEditChangeMessage(HWND window, int id);
void wxKestroDialogKeyEvent(HWND dialog, wxKeyEvent &event);
// Escape anywhere in a dialog that has a Cancel button (id 2) is a click on it.
void wxKestroDialogEscape(HWND dialog, wxKeyEvent &event);
void wxKestroScrollEvent(HWND control, wxScrollEvent &event, int code);
void wxKestroScrollWinEvent(HWND window, wxScrollWinEvent &event, int code);
void menu_command(HWND window, int id);
void special_command(int id);

// Window procedures of the standard controls.
LRESULT KestroTextCtrlProc(HWND, UINT, WPARAM, LPARAM);
LRESULT KestroListBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT KestroUDListBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT KestroComboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT KestroUDComboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT KestroCheckBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT KestroRadioButtonProc(HWND, UINT, WPARAM, LPARAM);

// UTF-8 in and out of wx strings: the program's text as the toolkit's
// (see wide_text), and back.
inline wxString from_utf8(const char *text, int bytes = -1) { return text ? wxString(wide_text(text, bytes)) : wxString(); }
int wxstr2utf8(const wxString &text, int size, char *buffer);

wxWindow *wx_of(HWND window);
// Where a window's rectangle starts as the layer reports it: top-level
// windows (frames, dialogs) stand in screen coordinates already; other
// windows are turned from their parent's client coordinates to the screen's,
// except the main frame's own children.
wxPoint reported_position(HWND window);
// A top-level frame the container owns: callers move it in the container's
// client coordinates, wx places it in the screen's.
bool is_container_frame(HWND window);
// A modeless dialog the container owns (a panel): the program places it in
// screen coordinates, measured from the container's corner, and it keeps
// that place from the corner while the main window is placed and moved.
bool is_container_panel(HWND window);
// A top-level window with no title bar (a splash, a tip, a popup): its
// window rectangle is its client area, as a window manager may still draw
// a border around it that the program does not count.
bool is_undecorated_frame(HWND window);
// The draw-item DC (never freed), pointed at wx's DC of an owner draw.
HDC draw_item_dc(wxDC *dc);
// The picture of a bitmap handle (an empty bitmap for anything else) and
// the sizes of an icon handle (NULL for anything else).
wxBitmap bitmap_of_handle(HANDLE bitmap);
const wxIconBundle *icons_of_handle(HANDLE icon);
// The file dialog being shown, if any (tests drive it).
class wxFileDialog;
extern wxFileDialog *Running_file_dialog;
// The message box being shown, if any (tests check its size and keys).
class wxDialog;
extern wxDialog *Running_message_box;
// The client area a message box of this text, caption and type is given
// (its parts laid out, none shown); tests hold the mapped box to it.
wxSize message_box_client_size(const char *text, const char *caption, UINT type);
// Runs a dialog modally, closed as its Cancel would be once the modal limit
// (kestro_set_modal_limit) has passed; its modal result.
int run_modal(wxDialog *dialog);
// Paints begun so far (the paint handler meets a paint WM_PAINT left alone).
extern int Paint_dcs_made;
HWND handle_of(wxWindow *window);

// A top-level window's frame as the window manager draws it round the
// client area (see frame_size.cpp): noted while the window shows; a new
// window made as large as asked, frame included; the window's outer size
// from the size wx reports; and a move and size of its outer rectangle (a
// size of -1 keeps the size).
void note_frame_size(HWND window);
void fit_new_frame(HWND window);
wxSize outer_size(HWND window, wxSize reported);
void set_outer_rect(HWND window, int x, int y, int width, int height);
// The program gives a top-level window a new size; the size it had until
// then (outer) is kept for a moment. A window manager that answers a
// request with two configure notes may send the second after the program
// asked for the next size, and the toolkit takes that late note for the
// answer: the size before is reported once more, and the answer follows.
void note_size_request(HWND window, wxSize before);
// Whether a reported (outer) size is that late note.
bool size_before_request(HWND window, wxSize reported);

// Where the window manager has a top-level window's frame on the screen now:
// its outer corner and size, read from the X server (see frame_on_screen.cpp),
// and the size of the client area it holds when asked; false while the window
// is hidden or no window manager has framed it yet.
bool frame_on_screen(wxWindow *top, wxRect *out, wxSize *client = nullptr);
// Whether a window manager runs on the display.
bool window_manager_running();
// The places of top-level windows in the window manager's stacking order,
// read from the X server: larger is higher, -1 for a window not on the
// screen; false when the order cannot be read (no X display).
bool stacking_on_screen(const std::vector<wxWindow *> &tops, std::vector<int> *places);
// Raises a shown top-level window without asking the window manager to
// activate it, so that the focus stays where it is (the toolkit's Raise of
// a frame activates it); without an X display, the toolkit's Raise.
void raise_without_activating(wxWindow *top);

// Called as the program shows a top-level window: its place, kept inside the
// screen's work area (a window of the container at its home, from the
// container's corner as it is now), is put back if the window manager's
// first placement differs (see frame_placement.cpp).
void hold_place_when_shown(wxWindow *frame);
// The windows of the container follow the main window's moves and stay
// inside the container (see frame_placement.cpp); set up for a new container.
void follow_container_window(HWND container);
// A move by the program while that hold lasts becomes the place kept; with
// hold_if_shown, a move of a frame on the screen starts a hold of its own.
void update_held_place(wxWindow *frame, bool hold_if_shown = false);
// The program placed a window of the container (its outer corner on the
// screen, or its size; null for what it left): that is the window's home,
// where it stands from the container's corner from now on.
void note_program_place(HWND window, const POINT *corner, const SIZE *size);
// The program sized a window of the container by its client area: its
// home's size is that with the frame the window manager draws round it,
// known once the manager has framed the window.
void note_client_size_asked(HWND window, int width, int height);
// A window of the container at its home, on the screen as the container
// stands now (its place while it is hidden); false when it has none.
bool home_rect(HWND window, RECT *out);
// While the layer still puts a frame back where the program placed it, that
// place (the frame's outer corner on the screen): the program is told the
// place it gave, not one the window manager is about to correct.
bool held_place(wxWindow *frame, wxPoint *on_screen);
// The place the program is told for a top-level window (its frame's outer
// corner on the screen): the place held while the layer still puts it back;
// for a window of the container, where the layer keeps it from its home,
// which is made only of places known in one form (while the window manager
// is still answering, the toolkit's reading may be in another). False for
// other windows, whose place the toolkit gives.
bool kept_place(wxWindow *frame, wxPoint *on_screen);
