// System metrics: the sizes of the screen and of the parts the toolkit and
// the window manager draw, measured on the display. Without a display each
// has the size a window could have (a screen of 640 by 480).
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/scrolbar.h>
#include <wx/settings.h>
#include <wx/toplevel.h>

#include "winapi/wx_internal.h"

namespace {

// A shown window that the window manager frames with a title bar: the
// frame parts are measured on it.
wxTopLevelWindow *framed_window() {
    for (wxWindow *w : wxTopLevelWindows) {
        auto *top = dynamic_cast<wxTopLevelWindow *>(w);
        if (top && top->IsShown() && top->HasFlag(wxCAPTION)) return top;
    }
    return nullptr;
}

// A frame part as the window manager draws it round a framed window; -1
// when no window is framed yet.
int frame_part(wxSystemMetric metric) {
    wxTopLevelWindow *top = framed_window();
    return top ? wxSystemSettings::GetMetric(metric, top) : -1;
}

// The height of a shown menu bar; -1 when no frame shows one.
int menu_bar_height() {
    for (wxWindow *w : wxTopLevelWindows) {
        auto *frame = dynamic_cast<wxFrame *>(w);
        wxMenuBar *bar = frame && frame->IsShown() ? frame->GetMenuBar() : nullptr;
        if (bar && bar->IsShown() && bar->GetSize().GetHeight() > 0) return bar->GetSize().GetHeight();
    }
    return -1;
}

// The thickness of the toolkit's scroll bar, from one made on a frame of
// its own that is never shown and let go at once (a window of the program
// would be laid out anew around it). The theme's, so measured once.
int scroll_bar_thickness() {
    static int thickness = -1;
    if (thickness > 0) return thickness;
    auto *probe = new wxFrame(nullptr, wxID_ANY, wxString());
    auto *bar = new wxScrollBar(probe, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL);
    thickness = bar->GetBestSize().GetWidth();
    delete probe;
    return thickness;
}

wxRect primary_screen() { return wxDisplay().GetGeometry(); }
wxRect primary_work_area() { return wxDisplay().GetClientArea(); }

int caption_height() { return frame_part(wxSYS_CAPTION_Y); }

// The client area a window filling the work area would have under its title bar.
int full_screen_height() {
    const int caption = caption_height();
    return primary_work_area().GetHeight() - (caption >= 0 ? caption : 20);
}

// The thin border round a bordered child window: one pixel, as the
// toolkit draws it.
int thin_border() { return 1; }
// The toolkit has no least width of a window.
int no_size() { return -1; }

const struct {
    int index;
    int (*on_display)();  // negative: the display has no answer
    int fallback;
} Metrics[] = {
    {SM_CXSCREEN, [] { return primary_screen().GetWidth(); }, 640},
    {SM_CYSCREEN, [] { return primary_screen().GetHeight(); }, 480},
    {SM_CXVSCROLL, scroll_bar_thickness, 12},
    {SM_CYHSCROLL, scroll_bar_thickness, 12},
    {SM_CYCAPTION, caption_height, 20},
    {SM_CXBORDER, thin_border, 1},
    {SM_CYBORDER, thin_border, 1},
    {SM_CYMENU, menu_bar_height, 20},
    {SM_CXFULLSCREEN, [] { return primary_work_area().GetWidth(); }, 640},
    {SM_CYFULLSCREEN, full_screen_height, 480},
    {SM_CXMIN, no_size, 100},
    {SM_CXFRAME, [] { return frame_part(wxSYS_FRAMESIZE_X); }, 1},
    {SM_CYFRAME, [] { return frame_part(wxSYS_FRAMESIZE_Y); }, 1},
};

}  // namespace

int KestroGetSystemMetrics(int index) {
    ON_UI_THREAD(KestroGetSystemMetrics, index);
    for (const auto &m : Metrics) {
        if (m.index != index) continue;
        const int v = kestro_app_running() && wxDisplay::GetCount() > 0 ? m.on_display() : -1;
        return v < 0 ? m.fallback : v;
    }
    return 0;
}
