// The system's file dialogs and message boxes, run modally as GTK dialogs.
// Without an application object they show nothing: the request goes to the
// log and the automatic answer comes back (cancel for file dialogs, the
// first button for message boxes).
#include "winapi/wx_internal.h"

#include <string.h>

#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include "runtime/errors.h"
#include "winapi/drawing_helpers.h"

wxFileDialog *Running_file_dialog;

namespace {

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
    wxFileDialog dialog(owner ? owner->wx_window : nullptr, from_utf8(request->lpstrTitle),
                        from_utf8(request->lpstrInitialDir), from_utf8(request->lpstrFile),
                        wildcard.empty() ? wxString(wxFileSelectorDefaultWildcardStr) : wxString::FromUTF8(wildcard),
                        style, wxDefaultPosition, wxDefaultSize, "filedlg");
    if (request->nFilterIndex >= 1 && (int)request->nFilterIndex <= pairs)
        dialog.SetFilterIndex((int)request->nFilterIndex - 1);
    HWND saved_top = KestroTopDialog;
    KestroTopDialog = nullptr;
    Running_file_dialog = &dialog;
    int result = dialog.ShowModal();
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

int KestroMessageBox(HWND owner, const char *text, const char *caption, UINT type) {
    ON_UI_THREAD(KestroMessageBox, owner, text, caption, type);
    std::vector<Message_box_button> buttons = system_box_buttons(type);
    if (!kestro_app_running()) {
        v_error(2, "%s: %s (answered %s automatically)", caption ? caption : "", text ? text : "", buttons[0].label);
        return buttons[0].answer;
    }
    tag_window *w = window_record(owner);
    wxWindow *focus = wxWindow::FindFocus();
    wxMessageDialog dialog(w ? w->wx_window : nullptr, from_utf8(text), from_utf8(caption),
                           message_box_wx_style(type));
    wxString labels[4];  // by wx button: OK, Cancel, Yes, No
    for (const Message_box_button &b : buttons) {
        wxString label = wxString("&") + b.label;
        if (b.wx_id == wxID_OK) labels[0] = label;
        if (b.wx_id == wxID_CANCEL) labels[1] = label;
        if (b.wx_id == wxID_YES) labels[2] = label;
        if (b.wx_id == wxID_NO) labels[3] = label;
    }
    if (!labels[2].empty() && !labels[1].empty()) dialog.SetYesNoCancelLabels(labels[2], labels[3], labels[1]);
    else if (!labels[2].empty()) dialog.SetYesNoLabels(labels[2], labels[3]);
    else if (!labels[1].empty()) dialog.SetOKCancelLabels(labels[0], labels[1]);
    else dialog.SetOKLabel(labels[0]);
    HWND saved_top = KestroTopDialog;
    KestroTopDialog = owner;
    raise_on_screen(&dialog);
    int result = dialog.ShowModal();
    KestroTopDialog = saved_top;
    if (focus) focus->SetFocus();
    return message_box_answer(type, result);
}
