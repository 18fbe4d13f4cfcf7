// What the window manager's frame adds round a top-level window. The
// program places and sizes a top-level window by its outer rectangle, frame
// included, as wx does once the manager has told it the frame's size. A
// frame hidden and shown again loses that for a while: the manager takes
// the frame away with the window, and until it tells wx again wx reports
// the client size as the window's size and gives a size meant for the
// whole window to its client area alone (a panel grew by its frame each
// time it was opened again). wx then also forgets the frame of that kind of
// window, so that a new one comes up a frame taller than asked once the
// manager frames it (the Selection window shrank by its frame each time it
// was opened again). The frame seen while a window of that kind last showed
// stands in for what wx has forgotten.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "winapi/wx_internal.h"

namespace {

// The sizes windows had as the program last gave them another.
struct Size_request {
    wxSize before;
    std::chrono::steady_clock::time_point at;
};
std::map<HWND, Size_request> Size_requests;
// The manager's late note comes this soon after the request.
constexpr auto LATE_NOTE_TIME = std::chrono::seconds(2);

// The frames seen, by the window styles that decide a frame.
std::map<long, wxSize> Frames_seen;

long frame_kind(const wxWindow *frame) {
    constexpr long DECIDING = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX |
                              wxCLOSE_BOX | wxFRAME_TOOL_WINDOW | wxBORDER_MASK;
    return (frame->GetWindowStyleFlag() & DECIDING) | (dynamic_cast<const wxFrame *>(frame) ? 0 : 1L << 40);
}

// True while wx counts no frame round a window that has one.
bool frame_forgotten(const tag_window *w) {
    if (!w || !w->wx_window || !w->wx_window->IsTopLevel() || (!w->frame_width && !w->frame_height)) return false;
    return w->wx_window->GetSize() == w->wx_window->GetClientSize();
}

}  // namespace

void note_frame_size(HWND window) {
    tag_window *w = window_record(window);
    if (!w || !w->wx_window || !w->wx_window->IsTopLevel() || is_undecorated_frame(window)) return;
    wxWindow *wx = w->wx_window;
    const wxSize outer = wx->GetSize(), client = wx->GetClientSize();
    if (outer == client) {
        // Forgotten, or not known yet: the frame of its kind seen last.
        auto seen = Frames_seen.find(frame_kind(wx));
        if (!w->frame_width && !w->frame_height && seen != Frames_seen.end()) {
            w->frame_width = (int16_t)seen->second.GetWidth();
            w->frame_height = (int16_t)seen->second.GetHeight();
        }
        return;
    }
    // A window being mapped reports a client area of a pixel or two.
    if (client.GetWidth() <= 2 || client.GetHeight() <= 2) return;
    w->frame_width = (int16_t)(outer.GetWidth() - client.GetWidth());
    w->frame_height = (int16_t)(outer.GetHeight() - client.GetHeight());
    // A menu bar on the frame is no part of a frame of its kind.
    auto *with_bar = dynamic_cast<wxFrame *>(wx);
    if (!(with_bar && with_bar->GetMenuBar())) Frames_seen[frame_kind(wx)] = outer - client;
}

void fit_new_frame(HWND window) {
    tag_window *w = window_record(window);
    note_frame_size(window);
    if (!frame_forgotten(w)) return;
    const wxSize outer = w->wx_window->GetSize();
    w->wx_window->SetClientSize(std::max(0, outer.GetWidth() - w->frame_width),
                                std::max(0, outer.GetHeight() - w->frame_height));
}

wxSize outer_size(HWND window, wxSize reported) {
    const tag_window *w = window_record(window);
    if (!frame_forgotten(w)) return reported;
    return w->wx_window->GetClientSize() + wxSize(w->frame_width, w->frame_height);
}

void set_outer_rect(HWND window, int x, int y, int width, int height) {
    tag_window *w = window_record(window);
    if (!w || !w->wx_window) return;
    if (width < 0 || !frame_forgotten(w)) {
        w->wx_window->SetSize(x, y, width, height, wxSIZE_USE_EXISTING);
        return;
    }
    w->wx_window->SetClientSize(std::max(0, width - w->frame_width), std::max(0, height - w->frame_height));
    w->wx_window->Move(x, y, wxSIZE_USE_EXISTING);
}

void note_size_request(HWND window, wxSize before) {
    Size_requests[window] = Size_request{before, std::chrono::steady_clock::now()};
}

bool size_before_request(HWND window, wxSize reported) {
    auto it = Size_requests.find(window);
    if (it == Size_requests.end()) return false;
    if (std::chrono::steady_clock::now() - it->second.at > LATE_NOTE_TIME) {
        Size_requests.erase(it);
        return false;
    }
    if (reported != it->second.before) return false;
    // A manager that kept the size before has it looked at once more when
    // the time for a late note is over.
    if (wxTheApp) {
        auto *again = new wxTimer();
        again->Bind(wxEVT_TIMER, [again, window](wxTimerEvent &) {
            wxTheApp->CallAfter([again] { delete again; });
            tag_window *w = window_record(window);
            if (w && w->wx_window && outer_size(window, w->wx_window->GetSize()) != wxSize(w->width, w->height))
                w->wx_window->SendSizeEvent();
        });
        again->StartOnce((int)std::chrono::duration_cast<std::chrono::milliseconds>(LATE_NOTE_TIME).count() + 50);
    }
    return true;
}
