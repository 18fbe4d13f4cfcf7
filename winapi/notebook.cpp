// The tab control. It keeps its own list of pages (the C code's logical
// indexes) and shows only as many tabs as fit: a "<" tab in front and a ">"
// tab behind page through the rest. Selection changes reach the parent as
// WM_NOTIFY once the C code has first set a selection.
#include "winapi/pure_helpers.h"
#include "winapi/wx_internal.h"

KestroNotebookWindow::KestroNotebookWindow(HWND handle, wxWindow *parent, int id, const wxPoint &pos,
                                           const wxSize &size, long style)
    : wxNotebook(parent, id, pos, size, style) {
    window = handle;
    pages.reserve(10);
    Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, &KestroNotebookWindow::OnSelChanging, this, 0, 9999);
    Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &KestroNotebookWindow::OnSelChanged, this, 0, 9999);
    Bind(wxEVT_SIZE, &KestroNotebookWindow::OnSizeEvent, this);
}

bool KestroNotebookWindow::Destroy() {
    pages.clear();
    Repage(0, 0);
    if (!wxPendingDelete.Member(this)) wxPendingDelete.Append(this);
    window = nullptr;
    Show(false);
    return true;
}

bool KestroNotebookWindow::AllFitOK(int first, int end) {
    wxClientDC dc(this);
    std::vector<int> widths;
    for (const Page &p : pages) widths.push_back(dc.GetTextExtent(p.label).GetWidth());
    int width = tabs_width(widths, dc.GetTextExtent("<").GetWidth(), dc.GetTextExtent(">").GetWidth(), first, end);
    return width <= GetClientSize().GetWidth() - 20;
}

int KestroNotebookWindow::logical_selection() const {
    int tab = wxNotebook::GetSelection();
    if (tab < 0) return -1;
    return first_page ? tab + first_page - 1 : tab;
}

int KestroNotebookWindow::change_logical_selection(int index) {
    int previous = logical_selection();
    // wx gives a newly selected page the focus: not before the frame is on
    // the screen.
    if (frame_waiting_for_screen(this)) {
        when_on_screen(this, [this, index] { change_logical_selection(index); });
        return previous;
    }
    bool paging = first_page || end_page;
    if (paging && (index < first_page || (end_page && index >= end_page))) {
        Repage(3, index);
    } else {
        int tab = first_page ? index - first_page + 1 : index;
        if (tab >= 0 && tab < (int)GetPageCount()) wxNotebook::ChangeSelection(tab);
    }
    return previous;
}

bool KestroNotebookWindow::insert_logical_page(int index, wxWindow *page, const wxString &label) {
    if (index < 0) index = 0;
    if (index > (int)pages.size()) index = (int)pages.size();
    pages.insert(pages.begin() + index, Page{page, label});
    Repage(1, index);
    return true;
}

bool KestroNotebookWindow::set_logical_label(int index, const wxString &label) {
    if (index < 0 || index >= (int)pages.size()) return false;
    pages[index].label = label;
    // Only a page with its own tab shows the label now; "<" and ">" stay.
    int tab = first_page ? index - first_page + 1 : index;
    bool own_tab = index >= first_page && (!end_page || index < end_page);
    if (own_tab && tab >= 0 && tab < (int)GetPageCount()) SetPageText(tab, label);
    return true;
}

void KestroNotebookWindow::rebuild(int selection) {
    if (selection < 0) selection = 0;
    // Selecting tabs gives their pages the focus: once the frame is on the
    // screen (the newest wish wins).
    if (frame_waiting_for_screen(this)) {
        const bool asked = pending_rebuild >= 0;
        pending_rebuild = selection;
        if (!asked)
            when_on_screen(this, [this] {
                const int wanted = pending_rebuild;
                pending_rebuild = -1;
                if (wanted >= 0) rebuild(wanted);
            });
        return;
    }
    first_page = end_page = 0;
    repaging = true;
    for (int tab = (int)GetPageCount() - 1; tab >= 0; tab--) {
        wxNotebook::ChangeSelection(tab);
        RemovePage(tab);
    }
    if (pages.empty()) {
        repaging = false;
        return;
    }
    wxClientDC dc(this);
    std::vector<int> widths;
    for (const Page &p : pages) widths.push_back(dc.GetTextExtent(p.label).GetWidth());
    Tab_window tabs = tab_window_for(widths, dc.GetTextExtent("<").GetWidth(), dc.GetTextExtent(">").GetWidth(),
                                     GetClientSize().GetWidth(), selection);
    first_page = tabs.first;
    end_page = tabs.end;
    int stop = end_page ? end_page : (int)pages.size();
    if (first_page) AddPage(pages[first_page - 1].window, "<", false);
    for (int i = first_page; i < stop; i++) AddPage(pages[i].window, pages[i].label, false);
    if (end_page) AddPage(pages[end_page].window, ">", false);
    int tab = first_page ? selection - first_page + 1 : selection;
    if (tab >= 0 && tab < (int)GetPageCount()) wxNotebook::ChangeSelection(tab);
    repaging = false;
}

void KestroNotebookWindow::Repage(int mode, int index) {
    bool paging = first_page || end_page;
    if (mode == 1) {
        if (end_page) {
            if (index >= end_page) return;
            rebuild(logical_selection());
        } else if (first_page) {
            if (index <= first_page) return;
            rebuild(logical_selection());
        } else {
            InsertPage(index, pages[index].window, pages[index].label, false);
            if (!AllFitOK(0, 0)) rebuild(logical_selection());
        }
        return;
    }
    if (mode != 0 && !paging && AllFitOK(0, 0)) return;
    rebuild(mode == 3 ? index : logical_selection());
}

void KestroNotebookWindow::OnSelChanging(wxBookCtrlEvent &event) {
    if (!notifications || repaging) return;
    tag_window *w = window_record(window);
    if (!w) return;
    NMHDR header{nullptr, (uintptr_t)w->id, TCN_SELCHANGING};
    if (KestroSendMessage(w->parent, WM_NOTIFY, 0, (LPARAM)&header)) event.Veto();
}

void KestroNotebookWindow::OnSelChanged(wxBookCtrlEvent &event) {
    if (!notifications || repaging) return;
    int tab = event.GetSelection();
    change_logical_selection(first_page ? tab + first_page - 1 : tab);
    tag_window *w = window_record(window);
    if (!w) return;
    NMHDR header{nullptr, (uintptr_t)w->id, TCN_SELCHANGE};
    KestroSendMessage(w->parent, WM_NOTIFY, 0, (LPARAM)&header);
}

void KestroNotebookWindow::OnSizeEvent(wxSizeEvent &event) {
    wxKestroSize(window, event);
    if (!repaging) Repage(2, 0);
    event.Skip();
}

// The tab-control messages of the default window procedure.
LRESULT tab_control_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto *book = dynamic_cast<KestroNotebookWindow *>(wx_of(window));
    if (!book) return 0;
    switch (message) {
    case TCM_INSERTITEM: {
        const TCITEM *item = (const TCITEM *)lparam;
        auto *page = new KestroPanelWindow(nullptr, book, -1, wxDefaultPosition, wxDefaultSize,
                                           wxTAB_TRAVERSAL | wxBORDER_NONE);
        // The page dialog inside fills the page whenever the page is sized:
        // the page only gets its real size once the notebook shows, after
        // its dialog was laid out for the size it had then.
        page->Bind(wxEVT_SIZE, [page](wxSizeEvent &e) {
            e.Skip();
            const wxSize size = page->GetClientSize();
            for (wxWindow *child : page->GetChildren())
                if (HWND h = handle_of(child))
                    if (child->GetSize() != size) KestroSetWindowPos(h, nullptr, 0, 0, size.x, size.y, SWP_NOZORDER);
        });
        book->insert_logical_page((int)wparam, page, from_utf8(item ? item->pszText : ""));
        return 0;
    }
    case TCM_SETITEM: {
        const TCITEM *item = (const TCITEM *)lparam;
        return book->set_logical_label((int)wparam, from_utf8(item && item->pszText ? item->pszText : "")) ? 1 : 0;
    }
    case TCM_GETCURSEL:
        return book->logical_selection();
    case TCM_SETCURSEL: {
        book->notifications = true;
        book->change_logical_selection((int)wparam);
        tag_window *w = window_record(window);
        if (wxWindow *parent = wx_of(w->parent)) {
            wxSize s = parent->GetSize();
            KestroSendMessage(w->parent, WM_SIZE, 0, ((LPARAM)(s.GetHeight() & 0xFFFF) << 16) | (s.GetWidth() & 0xFFFF));
        }
        return 1;
    }
    case TCM_ADJUSTRECT: {
        RECT *r = (RECT *)lparam;
        if (!r) return 0;
        if (wparam) {
            // The strip's size for a page of the given size, known before
            // the toolkit has laid the strip out.
            const wxSize full = book->CalcSizeFromPage(wxSize(r->right - r->left, r->bottom - r->top));
            r->right = r->left + full.GetWidth();
            r->bottom = r->top + full.GetHeight();
            return 1;
        }
        wxWindow *page = book->GetCurrentPage();
        if (!page) return 0;
        *r = RECT{0, 0, page->GetSize().GetWidth(), page->GetSize().GetHeight()};
        return 1;
    }
    }
    return 0;
}
