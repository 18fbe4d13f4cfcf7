// Window procedures of the standard controls: edit, list and combo boxes
// (plain and owner-drawn) and check boxes turn their Win32 control messages
// into wx calls. Every index from the caller is checked against the item
// count, and every copy into a caller's buffer is bounded by its size: list
// texts are copied with LB_GETTEXTLEN + 1 bytes as the room Win32 callers
// provide (at most 4096 bytes).
#include <string.h>

#include <string>
#include <vector>

#include "winapi/pure_helpers.h"
#include "winapi/wx_internal.h"

namespace {

// The room includes the terminating zero, so the longest item text accepted is 4095 bytes. The
// check on the way in and the copy on the way out both use this number and must stay in step.
constexpr int Item_text_room = 4096;  // the longest list text a caller's buffer takes

// Gives null both for an unknown window and for a control of another wx class; the window
// procedures then pass the message to KestroDefWindowProc. An owner-drawn list, for instance, is a
// wxVListBox and is not found as a wxListBox.
template <class T>
T *control_of(HWND window) {
    tag_window *w = window_record(window);
    return w ? dynamic_cast<T *>(w->wx_window) : nullptr;
}

// WPARAM is unsigned, so a caller's -1 turns into the largest value and fails this one comparison.
// An empty control has no valid index.
bool valid_index(WPARAM index, unsigned count) { return index < (WPARAM)count; }

// An item text's length in UTF-8 bytes: the room a caller's buffer needs
// less its terminating zero.
LRESULT item_text_length(const wxString &text) { return (LRESULT)wxstr2utf8(text, 0, nullptr); }

// Copies an item text into a caller's buffer, bounded; result its length in bytes.
LRESULT copy_item_text(const wxString &text, char *buffer) {
    // The combo box procedure returns this error too; LB_ERR and CB_ERR are both -1.
    if (!buffer) return LB_ERR;
    wxstr2utf8(text, Item_text_room, buffer);
    return item_text_length(text);
}

// Finds where a new text belongs among the present items, which must already be in order. It
// copies the texts of all items on each call, so filling a long sorted list costs time that grows
// with the square of its length.
int sorted_position(const wxItemContainerImmutable &items, const wxString &text) {
    std::vector<std::string> all;
    for (unsigned i = 0; i < items.GetCount(); i++) all.push_back(std::string(items.GetString(i).utf8_str()));
    return sorted_insert_position(all, std::string(text.utf8_str()));
}

// The search begins with the item at from itself and does not wrap round: with 5 items and from =
// 2 it looks at 2, 3 and 4. A negative from, such as -1, starts at item 0, and one past the end
// finds nothing. Case matters here, unlike in find_exact.
LRESULT find_prefix(const wxItemContainerImmutable &items, WPARAM from, const char *text) {
    wxString prefix = from_utf8(text);
    long start = (long)(intptr_t)from < 0 ? 0 : (long)from;
    for (unsigned i = (unsigned)start; i < items.GetCount(); i++)
        if (items.GetString(i).StartsWith(prefix)) return i;
    return LB_ERR;
}

// Compares whole texts without regard to case, so "Steel" finds "STEEL". It always searches from
// the first item; the start index a caller sends in wparam is not passed on.
LRESULT find_exact(const wxItemContainerImmutable &items, const char *text) {
    wxString whole = from_utf8(text);
    for (unsigned i = 0; i < items.GetCount(); i++)
        if (items.GetString(i).IsSameAs(whole, false)) return i;
    return LB_ERR;
}

// Item texts longer than a caller's item buffer are refused, so that every
// item can be read back whole.
bool text_fits(const char *text) { return text && strnlen(text, Item_text_room) < (size_t)Item_text_room; }

// Text insertion shared by list and combo boxes; -1 for a bad index or text.
LRESULT insert_text(wxItemContainer &items, WPARAM index, const char *text) {
    // An index equal to the count is valid and adds at the end: with 5 items, 0 to 5 are accepted.
    // An index of -1 is refused, as it becomes a huge unsigned value.
    if (index > (WPARAM)items.GetCount() || !text_fits(text)) return LB_ERR;
    items.Insert(from_utf8(text), (unsigned)index);
    return (LRESULT)index;
}

// The result is the index at which the text ended up. In a sorted box that may be in the middle,
// which moves the later items up by one, so indexes a caller kept from before may no longer fit.
LRESULT add_text(wxItemContainer &items, bool sorted, const char *text) {
    if (!text_fits(text)) return LB_ERR;
    wxString t = from_utf8(text);
    if (!sorted) return items.Append(t);
    int at = sorted_position(items, t);
    items.Insert(t, at);
    return at;
}

}  // namespace

// Keeps one data word for each item of an owner-drawn box. The array grows to the next multiple of
// 100 above the index: index 0 makes 100 slots, index 100 makes 200, index 250 makes 300. New
// slots hold 0.
bool Item_data::store(size_t index, uintptr_t value) {
    if (index >= data.size()) {
        size_t grown = (index / 100 + 1) * 100;
        try {
            data.resize(grown, 0);
        } catch (...) {
            // A failed resize leaves the old words intact. Callers test this result before they
            // add the item, so no item exists without a slot for its word.
            return false;
        }
    }
    data[index] = value;
    return true;
}

// Callers work in UTF-8 bytes while wx counts characters, so the selection messages convert
// between the two. In the text "Aé1" the é is character 1 but takes bytes 1 and 2.
LRESULT KestroTextCtrlProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto *t = control_of<wxTextCtrl>(window);
    if (!t) return KestroDefWindowProc(window, message, wparam, lparam);
    switch (message) {
    case WM_SETTEXT:
        // ChangeValue, unlike SetValue, sends no text-changed event, so setting the text from the
        // program does not look like typing.
        t->ChangeValue(from_utf8((const char *)lparam));
        return 1;
    case WM_GETTEXT:
        return wxstr2utf8(t->GetValue(), (int)wparam, (char *)lparam);
    case WM_GETTEXTLENGTH:
        // With size 0 and no buffer the conversion only counts the bytes.
        return wxstr2utf8(t->GetValue(), 0, nullptr);
    case EM_GETSEL: {
        long from, to;
        t->GetSelection(&from, &to);
        wxString v = t->GetValue();
        // The byte offset of a position is the UTF-8 length of the text before it. With the é of
        // "Aé1" selected, characters 1 to 2 become bytes 1 to 3 and the result is 0x00030001: the
        // start in the low 16 bits, the end in the high 16.
        int a = wxstr2utf8(v.Left(from), 0, nullptr), b = wxstr2utf8(v.Left(to), 0, nullptr);
        return (a & 0xFFFF) | ((b & 0xFFFF) << 16);
    }
    case EM_SETSEL: {
        std::string utf8(t->GetValue().utf8_str());
        size_t n = utf8.size();
        // Both offsets are cut to the text's length, and a negative end means the end of the text,
        // so 0 and -1 select everything.
        size_t from = wparam > n ? n : wparam;
        size_t to = lparam < 0 || (size_t)lparam > n ? n : (size_t)lparam;
        // The way back from bytes to characters: the bytes before the offset are decoded and their
        // characters counted. For "Aé1", byte 3 gives character 2.
        long a = (long)from_utf8(utf8.c_str(), (int)from).length();
        long b = (long)from_utf8(utf8.c_str(), (int)to).length();
        t->SetSelection(a, b);
        return 1;
    }
    case EM_SCROLLCARET:
        t->ShowPosition(t->GetInsertionPoint());
        return 1;
    case EM_GETMODIFY:
        return t->IsModified() ? 1 : 0;
    case EM_SETMODIFY:
        // DiscardEdits only clears the modified flag; the text stays as it is.
        if (wparam)
            t->MarkDirty();
        else
            t->DiscardEdits();
        return 0;
    case EM_REPLACESEL: {
        long from, to;
        t->GetSelection(&from, &to);
        // With nothing selected, from equals to and the text is inserted at the insertion point.
        t->Replace(from, to, from_utf8((const char *)lparam));
        return 1;
    }
    case EM_LIMITTEXT:
        // wx counts this limit in characters, not in the UTF-8 bytes that the length messages
        // report. 0 lifts the limit.
        t->SetMaxLength((unsigned long)wparam);
        return 1;
    case EM_SETMARGINS:
        return 0;
    case EM_GETMARGINS:
        return 1;
    // The character goes to the end of the text, not to the insertion point. Zero, the surrogate
    // halves and values above the Unicode range are dropped, yet the message still counts as
    // handled.
    case WM_CHAR:
        // The character whole (a code point, not its low byte).
        if (wparam > 0 && wparam <= 0x10FFFF && (wparam < 0xD800 || wparam > 0xDFFF))
            t->AppendText(wxString(wxUniChar((unsigned)wparam)));
        return 1;
    default:
        return KestroDefWindowProc(window, message, wparam, lparam);
    }
}

LRESULT KestroListBoxProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto *l = control_of<wxListBox>(window);
    // Once l is known not to be null, w cannot be null either, since control_of found the control
    // through the same record. The style tests below rely on that.
    tag_window *w = window_record(window);
    if (!l) return KestroDefWindowProc(window, message, wparam, lparam);
    unsigned count = l->GetCount();
    switch (message) {
    case LB_ADDSTRING:
        return add_text(*l, w->style & LBS_SORT, (const char *)lparam);
    case LB_INSERTSTRING:
        return insert_text(*l, wparam, (const char *)lparam);
    case LB_DELETESTRING:
        if (!valid_index(wparam, count)) return LB_ERR;
        l->Delete((unsigned)wparam);
        return 1;
    case LB_RESETCONTENT:
        l->Clear();
        return 1;
    // Here wparam is the switch, select or deselect, and lparam holds the index, the reverse of
    // most list messages. An index of -1 means all items.
    case LB_SETSEL:
        if (lparam == -1) {
            for (int i = (int)count - 1; i >= 0; i--) wparam ? l->SetSelection(i) : l->Deselect(i);
            return 1;
        }
        if (!valid_index((WPARAM)lparam, count)) return LB_ERR;
        wparam ? l->SetSelection((int)lparam) : l->Deselect((int)lparam);
        return 1;
    case LB_SETCURSEL:
        // -1 is a request to clear the selection, so it has to be handled before the index check,
        // which would refuse it.
        if (wparam == (WPARAM)-1) {
            l->SetSelection(wxNOT_FOUND);
            return 1;
        }
        if (!valid_index(wparam, count)) return LB_ERR;
        l->SetSelection((int)wparam);
        return 1;
    case LB_GETSEL:
        // A bad index is reported as not selected, not as an error.
        return valid_index(wparam, count) && l->IsSelected((int)wparam) ? 1 : 0;
    case LB_GETCURSEL:
        return l->GetSelection();
    case LB_GETTEXT:
        if (!valid_index(wparam, count)) return LB_ERR;
        return copy_item_text(l->GetString((unsigned)wparam), (char *)lparam);
    case LB_GETTEXTLEN:
        if (!valid_index(wparam, count)) return LB_ERR;
        return item_text_length(l->GetString((unsigned)wparam));
    case LB_GETCOUNT:
        return count;
    case LB_GETTOPINDEX:
        // The top item is the one found at a point just inside the upper left corner. An empty
        // list gives wxNOT_FOUND, which is -1 like LB_ERR.
        return l->HitTest(wxPoint(2, 2));
    case LB_FINDSTRING:
        return find_prefix(*l, wparam, (const char *)lparam);
    case LB_GETSELCOUNT: {
        wxArrayInt selected;
        return l->GetSelections(selected);
    }
    case LB_GETSELITEMS: {
        wxArrayInt selected;
        // wparam is the number of ints the caller's array holds. With 5 items selected and room
        // for 3, the first 3 indexes are copied and 3 is returned.
        size_t n = std::min((size_t)l->GetSelections(selected), (size_t)wparam);
        int *out = (int *)lparam;
        if (!out) return LB_ERR;
        for (size_t i = 0; i < n; i++) out[i] = selected[i];
        return (LRESULT)n;
    }
    case LB_SETTOPINDEX:
        if (valid_index(wparam, count)) l->SetFirstItem((int)wparam);
        return 1;
    case LB_SELITEMRANGE: {
        // The range is packed into lparam, the first item in the low 16 bits and the last,
        // included, in the high 16. 0x00050002 means items 2 to 5; in a list of 4 items the loop
        // stops after item 3.
        unsigned first = lparam & 0xFFFF, last = (lparam >> 16) & 0xFFFF;
        for (unsigned i = first; i <= last && i < count; i++) wparam ? l->SetSelection(i) : l->Deselect(i);
        return 1;
    }
    case LB_FINDSTRINGEXACT:
        return find_exact(*l, (const char *)lparam);
    default:
        return KestroDefWindowProc(window, message, wparam, lparam);
    }
}

LRESULT KestroComboBoxProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto *c = control_of<wxComboBox>(window);
    tag_window *w = window_record(window);
    if (!c) return KestroDefWindowProc(window, message, wparam, lparam);
    unsigned count = c->GetCount();
    switch (message) {
    case WM_SETTEXT:
        // On an editable combo box SetValue sends a text-changed event, unlike the ChangeValue
        // used for edit controls, so handlers of that event run during this call.
        c->SetValue(from_utf8((const char *)lparam));
        return 1;
    case WM_GETTEXT:
        return wxstr2utf8(c->GetValue(), (int)wparam, (char *)lparam);
    case WM_GETTEXTLENGTH:
        return wxstr2utf8(c->GetValue(), 0, nullptr);
    case CB_SETEDITSEL:
        c->SetSelection((long)lparam, (long)wparam);
        return 1;
    case CB_ADDSTRING: {
        const char *text = (const char *)lparam;
        // A missing or empty text becomes a single blank. It is added at the end even when the box
        // is sorted, because this path bypasses add_text.
        if (!text || !*text) return c->Append(" ");
        return add_text(*c, w->style & CBS_SORT, text);
    }
    case CB_DELETESTRING:
        if (!valid_index(wparam, count)) return CB_ERR;
        c->Delete((unsigned)wparam);
        return 1;
    case CB_GETCOUNT:
        return count;
    case CB_GETCURSEL:
        return c->GetSelection();
    // The item of the list at the index, whatever the edit field shows.
    case CB_GETLBTEXT:
        if (!valid_index(wparam, count)) return CB_ERR;
        return copy_item_text(c->GetString((unsigned)wparam), (char *)lparam);
    case CB_GETLBTEXTLEN:
        if (!valid_index(wparam, count)) return CB_ERR;
        return item_text_length(c->GetString((unsigned)wparam));
    case CB_INSERTSTRING:
        return insert_text(*c, wparam, (const char *)lparam);
    case CB_RESETCONTENT:
        c->Clear();
        return 1;
    case CB_FINDSTRING:
        return find_prefix(*c, wparam, (const char *)lparam);
    case CB_SETCURSEL:
        if (wparam == (WPARAM)-1) {
            c->SetSelection(wxNOT_FOUND);
            return 1;
        }
        if (!valid_index(wparam, count)) return CB_ERR;
        c->SetSelection((int)wparam);
        return 1;
    case CB_SHOWDROPDOWN:
    case CB_GETDROPPEDCONTROLRECT:
        return 0;
    case CB_FINDSTRINGEXACT:
        return find_exact(*c, (const char *)lparam);
    default:
        return KestroDefWindowProc(window, message, wparam, lparam);
    }
}

KestroUDListBox::KestroUDListBox(HWND handle, wxWindow *parent, int id, const wxPoint &pos, const wxSize &size,
                                 long style)
    : wxVListBox(parent, id, pos, size, style, "wxVListBox") {
    // The drawing and measuring callbacks get no handle from wx; they find the window record, and
    // through it the parent, by this one.
    window = handle;
}

namespace {
// Asks the parent to draw or measure an owner-drawn item; the drawing goes
// through the draw-item DC, which points at wx's DC for the call.
void send_draw_item(HWND control, wxDC &dc, size_t n, uintptr_t data, const wxRect &rect) {
    // Without a record there is no parent to ask, and the item stays undrawn.
    tag_window *w = window_record(control);
    if (!w) return;
    // The structure starts zeroed and itemState is not set, so the parent is not told here whether
    // the item is selected. It lives on the stack, so the parent must not keep its address after
    // the message.
    DRAWITEMSTRUCT d{};
    d.CtlID = (UINT)w->id;
    d.itemID = (UINT)n;
    d.itemAction = ODA_DRAWENTIRE;
    // RECT holds edges, not sizes: x = 10 with width 50 gives right = 60.
    d.rcItem = RECT{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    d.itemData = data;
    d.hDC = draw_item_dc(&dc);
    KestroSendMessage(w->parent, WM_DRAWITEM, n, (LPARAM)&d);
}
MEASUREITEMSTRUCT measure_item(HWND control, size_t n, uintptr_t data) {
    MEASUREITEMSTRUCT m{};
    // The height kept when the window is unknown or the parent leaves the field alone, so that a
    // row is not 0 pixels high. The width stays 0 in that case.
    m.itemHeight = 1;
    tag_window *w = window_record(control);
    if (!w) return m;
    m.CtlID = (UINT)w->id;
    m.itemID = (UINT)n;
    m.itemData = data;
    KestroSendMessage(w->parent, WM_MEASUREITEM, n, (LPARAM)&m);
    return m;
}
// Items beyond the stored words read as 0, the same value an unused slot holds.
uintptr_t data_of(const Item_data &items, size_t n) { return n < items.data.size() ? items.data[n] : 0; }
}  // namespace

void KestroUDListBox::OnDrawItem(wxDC &dc, const wxRect &rect, size_t n) const {
    // Gives the parent a known starting state for each item: black outlines and no fill, whatever
    // the previous item's drawing left set.
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    send_draw_item(window, dc, n, data_of(items, n), rect);
}

// Nothing is cached: each call sends WM_MEASUREITEM to the parent, so its handler should be quick
// and give the same answer for the same item.
wxCoord KestroUDListBox::OnMeasureItem(size_t n) const { return (wxCoord)measure_item(window, n, data_of(items, n)).itemHeight; }

KestroUDComboBox::KestroUDComboBox(HWND handle, wxWindow *parent, int id, const wxPoint &pos, const wxSize &size,
                                   long style)
    : wxOwnerDrawnComboBox(parent, id, wxString(), pos, size, 0, nullptr, style, wxDefaultValidator, "comboBox") {
    window = handle;
}

void KestroUDComboBox::OnDrawItem(wxDC &dc, const wxRect &rect, int item, int) const {
    // wx can ask for the field of the closed box to be painted when nothing is selected. The item
    // is then negative, and no message is sent for it.
    if (item >= 0) send_draw_item(window, dc, (size_t)item, data_of(items, item), rect);
}

wxCoord KestroUDComboBox::OnMeasureItem(size_t n) const {
    return (wxCoord)measure_item(window, n, data_of(items, n)).itemHeight;
}

// A separate WM_MEASUREITEM from the one for the height, so the parent fills in the same structure
// twice and only one field of it is used each time.
wxCoord KestroUDComboBox::OnMeasureItemWidth(size_t n) const {
    return (wxCoord)measure_item(window, n, data_of(items, n)).itemWidth;
}

LRESULT KestroUDListBoxProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto *l = control_of<KestroUDListBox>(window);
    if (!l) return KestroDefWindowProc(window, message, wparam, lparam);
    size_t count = l->GetItemCount();
    switch (message) {
    case LB_ADDSTRING:
        // lparam is the item's data word, kept as it is and not read as a text. It is stored
        // before the count grows, so that a callback for the new row already finds it.
        if (!l->items.store(count, (uintptr_t)lparam)) return 0;
        l->SetItemCount(count + 1);
        return (LRESULT)count;
    case LB_INSERTSTRING:
        // The data word goes to its index; the new item is added at the end.
        if (wparam > count || !l->items.store(wparam, (uintptr_t)lparam)) return LB_ERR;
        l->SetItemCount(count + 1);
        return (LRESULT)wparam;
    case LB_RESETCONTENT:
        // Only the count is reset. The old words stay in the array, and items added later
        // overwrite them from index 0 on.
        l->SetItemCount(0);
        return 1;
    case LB_SETSEL:
        // Select is meant for multiple-selection lists only, so a single-selection list goes
        // through SetSelection. There wparam is not looked at: a valid index is selected and gives
        // 1, another gives 0.
        if (!l->HasMultipleSelection()) return valid_index((WPARAM)lparam, count) ? (l->SetSelection((int)lparam), 1) : 0;
        if (lparam == -1) {
            for (int i = (int)count - 1; i >= 0; i--) l->Select(i, wparam != 0);
            return 1;
        }
        if (!valid_index((WPARAM)lparam, count)) return LB_ERR;
        l->Select((size_t)lparam, wparam != 0);
        return 1;
    case LB_SETCURSEL:
        // -1 passes on purpose: it reaches SetSelection as wxNOT_FOUND, which clears the
        // selection.
        if (wparam != (WPARAM)-1 && !valid_index(wparam, count)) return LB_ERR;
        l->SetSelection((int)(intptr_t)wparam);
        return 1;
    case LB_GETSEL:
        return valid_index(wparam, count) && l->IsSelected(wparam) ? 1 : 0;
    case LB_GETCURSEL:
        // With multiple selection there is no single selected item, and GetSelection must not be
        // called. The current item, the one the keyboard acts on, is returned instead, or LB_ERR
        // when there is none.
        if (!l->HasMultipleSelection()) return l->GetSelection();
        for (size_t i = 0; i < count; i++)
            if (l->IsCurrent(i)) return (LRESULT)i;
        return LB_ERR;
    case LB_GETCOUNT:
        return (LRESULT)count;
    default:
        return KestroDefWindowProc(window, message, wparam, lparam);
    }
}

LRESULT KestroUDComboBoxProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto *c = control_of<KestroUDComboBox>(window);
    if (!c) return KestroDefWindowProc(window, message, wparam, lparam);
    unsigned count = c->GetCount();
    switch (message) {
    case CB_ADDSTRING:
        if (!c->items.store(count, (uintptr_t)lparam)) return 0;
        // wx needs a text for each item, so a dash stands in; what the user sees is drawn by the
        // parent from the data word. As count was read before the append, it is the new item's
        // index: 3 when there were 3 items.
        c->Append("-");
        return count;
    case CB_INSERTSTRING:
        if (wparam > count || !c->items.store(wparam, (uintptr_t)lparam)) return CB_ERR;
        c->Append("-");
        return (LRESULT)wparam;
    case CB_GETCOUNT:
        return count;
    case CB_GETCURSEL:
        return c->GetSelection();
    case CB_RESETCONTENT:
        c->Clear();
        return 1;
    case CB_SETCURSEL:
        if (wparam != (WPARAM)-1 && !valid_index(wparam, count)) return CB_ERR;
        c->SetSelection((int)(intptr_t)wparam);
        return 1;
    case CB_GETDROPPEDCONTROLRECT: {
        tag_window *w = window_record(window);
        RECT *r = (RECT *)lparam;
        if (!r) return 0;
        // The rectangle is that of the control itself, from its reported position and recorded
        // size; the opened list is not measured.
        wxPoint p = reported_position(window);
        *r = RECT{p.x, p.y, p.x + w->width, p.y + w->height};
        return 1;
    }
    default:
        return KestroDefWindowProc(window, message, wparam, lparam);
    }
}

// Check boxes and radio buttons answer the same check messages; checking a
// radio button unchecks the others of its group.
template <class Control>
LRESULT check_messages_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto *c = control_of<Control>(window);
    if (!c) return KestroDefWindowProc(window, message, wparam, lparam);
    switch (message) {
    case BM_GETCHECK:
        return c->GetValue() ? 1 : 0;
    case BM_SETCHECK:
        // Any value other than 0 checks the button, so a third state of 2 is set as checked and
        // BM_GETCHECK then reports it as 1.
        c->SetValue(wparam != 0);
        return 1;
    default:
        return KestroDefWindowProc(window, message, wparam, lparam);
    }
}

LRESULT KestroRadioButtonProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return check_messages_proc<wxRadioButton>(window, message, wparam, lparam);
}

LRESULT KestroCheckBoxProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return check_messages_proc<wxCheckBox>(window, message, wparam, lparam);
}
