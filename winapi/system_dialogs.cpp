// The system's file dialogs (GTK's) and message boxes (a dialog of ours),
// run modally.
// Without an application object they show nothing: the request goes to the
// log and the automatic answer comes back (cancel for file dialogs, the
// first button for message boxes).
#include "winapi/wx_internal.h"

#include <dlfcn.h>
#include <errno.h>
#include <string.h>

#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "runtime/errors.h"
#include "winapi/drawing_helpers.h"
#include "winapi/pure_helpers.h"

wxFileDialog *Running_file_dialog;

namespace {

// The toolkit's file dialog takes no place or size from wx, and gives
// itself its own size (most of the screen) as it maps: the place is asked
// of the toolkit once the dialog is mapped.
using Gtk_set = void (*)(void *, int, int);
Screen_box File_dialog_place;

int place_mapped_file_dialog(void *widget, void *, void *) {
    static const auto resize = (Gtk_set)dlsym(RTLD_DEFAULT, "gtk_window_resize");
    static const auto move = (Gtk_set)dlsym(RTLD_DEFAULT, "gtk_window_move");
    if (resize && move) {
        resize(widget, File_dialog_place.width, File_dialog_place.height);
        move(widget, File_dialog_place.x, File_dialog_place.y);
    }
    return 0;  // the toolkit goes on with the event
}

void place_file_dialog(wxFileDialog *dialog, const Screen_box &place) {
    using Connect = unsigned long (*)(void *, const char *, void *, void *, void *, int);
    static const auto connect = (Connect)dlsym(RTLD_DEFAULT, "g_signal_connect_data");
    constexpr int CONNECT_AFTER = 1;
    File_dialog_place = place;
    if (dialog->GetHandle() && connect)
        connect(dialog->GetHandle(), "map-event", (void *)place_mapped_file_dialog, nullptr, nullptr, CONNECT_AFTER);
}

// The filter list keeps its order: the dialog opens on the asked filter and
// the index returned is the position in the same list the caller gave.
int run_file_dialog(OPENFILENAME *request, bool save) {
    if (!request || !request->lpstrFile || request->nMaxFile == 0) return 0;
    if (!kestro_app_running()) {
        v_error(2, "%s \"%s\": no file chosen (the program runs without its windows)",
                save ? "Save dialog" : "Open dialog", request->lpstrTitle ? request->lpstrTitle : "");
        return 0;
    }
    int pairs = 0;
    std::string wildcard = wildcard_from_filter_list(request->lpstrFilter, &pairs);
    tag_window *owner = window_record(request->hwndOwner);
    wxWindow *focus = wxWindow::FindFocus();
    long style = save ? wxFD_SAVE : (wxFD_OPEN | wxFD_MULTIPLE);
    // The dialog stands over the frame of its owner (the screen's middle
    // without one), at a size that lets it. A window of the main window (the
    // diagram, an output window, a panel) is a part of it to the user: the
    // dialog stands over the main window then, not over a small window near
    // its top, which would put it over the menu bar.
    HWND placed_by = request->hwndOwner;
    if (is_container_frame(placed_by) || is_container_panel(placed_by)) placed_by = KestroGetContainerWindow();
    tag_window *by = window_record(placed_by);
    wxWindow *over = by && by->wx_window ? wxGetTopLevelParent(by->wx_window) : nullptr;
    const wxRect area = wxDisplay(over ? std::max(0, wxDisplay::GetFromWindow(over)) : 0).GetClientArea();
    const wxRect under = over && over->IsShown() ? over->GetScreenRect() : area;
    const Screen_box place = file_dialog_place(Screen_box{under.x, under.y, under.width, under.height},
                                               Screen_box{area.x, area.y, area.width, area.height});
    wxFileDialog dialog(owner ? owner->wx_window : nullptr, from_utf8(request->lpstrTitle),
                        from_utf8(request->lpstrInitialDir), from_utf8(request->lpstrFile),
                        wildcard.empty() ? wxString(wxFileSelectorDefaultWildcardStr) : from_utf8(wildcard.c_str()),
                        style, wxDefaultPosition, wxDefaultSize, "filedlg");
    place_file_dialog(&dialog, place);
    if (request->nFilterIndex >= 1 && (int)request->nFilterIndex <= pairs)
        dialog.SetFilterIndex((int)request->nFilterIndex - 1);
    HWND saved_top = KestroTopDialog;
    KestroTopDialog = nullptr;
    Running_file_dialog = &dialog;
    int result = run_modal(&dialog);
    Running_file_dialog = nullptr;
    KestroTopDialog = saved_top;
    if (focus) focus->SetFocus();
    if (result != wxID_OK) return 0;
    wxArrayString paths;
    if (save) paths.Add(dialog.GetPath());
    else dialog.GetPaths(paths);
    if (paths.empty()) return 0;
    wxScopedCharBuffer path = paths[0].utf8_str();
    if (pairs) request->nFilterIndex = (uint32_t)dialog.GetFilterIndex() + 1;
    if (path.length() >= request->nMaxFile) return 0;
    memcpy(request->lpstrFile, path.data(), path.length() + 1);
    return 1;
}

}  // namespace

int KestroGetOpenFileName(OPENFILENAME *request) {
    ON_UI_THREAD(KestroGetOpenFileName, request);
    return run_file_dialog(request, false);
}

int KestroGetSaveFileName(OPENFILENAME *request) {
    ON_UI_THREAD(KestroGetSaveFileName, request);
    return run_file_dialog(request, true);
}

namespace {

constexpr int MESSAGE_BOX_WRAP = 420;  // pixels of text on a line

// A message box of our own rather than the toolkit's: its parts are placed
// by message_box_layout and its client area is set to hold them, as its
// least size too, before it is shown, so the window manager can never map
// it smaller (the toolkit's box was at times mapped 2 by 5 pixels and
// looked like a frozen program). It is the client area that is set, not
// the outer size: a box that is a program's first window is sized before
// the toolkit knows the window manager's frame, and given an outer size
// the toolkit would keep it and take the title bar from the text. The box
// stands centred over its owner's frame, or the screen's work area without
// one, and keeps that place as the window manager maps it (the toolkit
// gives such a first window no place of its own). Escape and the close box
// give the safe answer: Cancel's, else No's, else OK's in a box with only OK.
class Message_box_dialog : public wxDialog {
public:
    Message_box_dialog(wxWindow *owner, const wxString &text, const wxString &caption, UINT type)
        : wxDialog(owner, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
          over_(owner) {
        std::vector<Message_box_button> buttons = system_box_buttons(type);
        wxArtID art = message_box_art(type);
        wxStaticBitmap *icon = art.empty() ? nullptr
                                           : new wxStaticBitmap(this, wxID_ANY,
                                                                wxArtProvider::GetBitmap(art, wxART_MESSAGE_BOX));
        wxStaticText *message = new wxStaticText(this, wxID_ANY, text);
        message->Wrap(MESSAGE_BOX_WRAP);
        std::vector<wxButton *> row;
        bool has_cancel = false;
        for (size_t i = 0; i < buttons.size(); i++) {
            wxButton *b = new wxButton(this, buttons[i].wx_id, wxString("&") + buttons[i].label);
            row.push_back(b);
            if (i == 0) b->SetDefault();
            has_cancel = has_cancel || buttons[i].wx_id == wxID_CANCEL;
            Bind(wxEVT_BUTTON, [this, id = buttons[i].wx_id](wxCommandEvent &) { EndModal(id); }, buttons[i].wx_id);
        }
        lay_out(icon, message, row);
        bool ok_only = buttons.size() == 1 && buttons[0].wx_id == wxID_OK;
        bool has_no = false;
        for (const Message_box_button &b : buttons) has_no = has_no || b.wx_id == wxID_NO;
        SetEscapeId(has_cancel ? wxID_CANCEL : has_no ? wxID_NO : ok_only ? wxID_OK : wxID_NONE);
        SetAffirmativeId(buttons[0].wx_id);
        place();
        hold_place_when_shown(this);
        FindWindow(buttons[0].wx_id)->SetFocus();
    }

    // The client area its parts need.
    wxSize client_size() const { return client_; }

private:
    static Box_part part_of(wxWindow *w) {
        const wxSize s = w ? w->GetBestSize() : wxSize(0, 0);
        return Box_part{0, 0, s.x, s.y};
    }
    static void put(wxWindow *w, const Box_part &at) {
        if (w) w->SetSize(at.x, at.y, at.width, at.height);
    }

    void lay_out(wxStaticBitmap *icon, wxStaticText *message, const std::vector<wxButton *> &row) {
        std::vector<Box_part> sizes;
        for (wxButton *b : row) sizes.push_back(part_of(b));
        const Message_box_layout layout = message_box_layout(part_of(icon), part_of(message), sizes);
        put(icon, layout.icon);
        put(message, layout.text);
        for (size_t i = 0; i < row.size(); i++) put(row[i], layout.buttons[i]);
        client_ = wxSize(layout.width, layout.height);
    }

    // The client area it needs, as its least size too (the window manager
    // reads it from the size hints), centred over its owner's frame or the
    // work area and kept inside the work area.
    void place() {
        SetMinClientSize(client_);
        SetClientSize(client_);
        const int display = over_ ? wxDisplay::GetFromWindow(over_) : wxNOT_FOUND;
        const wxRect a = wxDisplay((unsigned)(display == wxNOT_FOUND ? 0 : display)).GetClientArea();
        const Screen_box area{a.x, a.y, a.width, a.height};
        const wxRect o = over_ ? over_->GetScreenRect() : a;
        const wxSize outer = GetSize();
        const Screen_box at = centred_over(outer.x, outer.y, Screen_box{o.x, o.y, o.width, o.height}, area);
        Move(at.x, at.y);
    }

    static wxArtID message_box_art(UINT type) {
        long style = message_box_wx_style(type);
        if (style & wxICON_ERROR) return wxART_ERROR;
        if (style & wxICON_QUESTION) return wxART_QUESTION;
        if (style & wxICON_EXCLAMATION) return wxART_WARNING;
        if (style & wxICON_INFORMATION) return wxART_INFORMATION;
        return wxArtID();
    }

    wxWindow *over_;
    wxSize client_;
};

wxString box_title(const char *caption) {
    return from_utf8(message_box_title(caption, program_invocation_short_name).c_str());
}

}  // namespace

wxSize message_box_client_size(const char *text, const char *caption, UINT type) {
    Message_box_dialog box(nullptr, from_utf8(text), box_title(caption), type);
    return box.client_size();
}

wxDialog *Running_message_box;

int KestroMessageBox(HWND owner, const char *text, const char *caption, UINT type) {
    ON_UI_THREAD(KestroMessageBox, owner, text, caption, type);
    std::vector<Message_box_button> buttons = system_box_buttons(type);
    if (!kestro_app_running()) {
        v_error(2, "%s: %s (answered %s automatically)", caption ? caption : "", text ? text : "", buttons[0].label);
        return buttons[0].answer;
    }
    tag_window *w = window_record(owner);
    wxWindow *focus = wxWindow::FindFocus();
    // The box stands over its owner's frame when that is on the screen, else
    // in the middle of the screen.
    wxWindow *over = w && w->wx_window ? wxGetTopLevelParent(w->wx_window) : nullptr;
    if (over && (!over->IsShown() || !placed_on_screen(over))) over = nullptr;
    Message_box_dialog dialog(over, from_utf8(text), box_title(caption), type);
    HWND saved_top = KestroTopDialog;
    wxDialog *saved_box = Running_message_box;
    KestroTopDialog = owner;
    Running_message_box = &dialog;
    int result = run_modal(&dialog);
    Running_message_box = saved_box;
    KestroTopDialog = saved_top;
    if (focus) focus->SetFocus();
    return message_box_answer(type, result);
}
