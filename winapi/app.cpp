// The wx application object: start-up through the application's own
// start-up hook, the idle pump (handed-over calls, the application's
// background work, posted messages), documents handed over by the system,
// and the container window on which posting depends.
#include <locale.h>
#include <string.h>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>

#include <string>

#include "winapi/app_quit.h"
#include "winapi/wx_internal.h"

Kestro_app_hooks App_hooks;

// Outside the unnamed namespace: wx's start-up macro below defines the
// accessor wxGetApp for it, which nothing calls (the program keeps
// KestroApp); file-local, that would be an unused function.
class KestroWrappingApp : public wxApp {
public:
    bool OnInit() override;
    int OnExit() override;
    void MacOpenFile(const wxString &path);
    void OnIdle(wxIdleEvent &event);
    void OnActivateApp(wxActivateEvent &event);
    wxStopWatch clock;
    bool idle_mode_set = false;
};

namespace {

KestroWrappingApp *KestroApp;
char *File_to_open;
int Vertical_resolution = 72;

// Timers on wx timers once the application runs.
class KestroTimer : public wxTimer {
public:
    explicit KestroTimer(Layer_timer *t) : timer(t) {}
    void Notify() override { timer_expired(timer); }
    Layer_timer *timer;
};
void wx_timer_start(Layer_timer *t) {
    auto *wx_timer = new KestroTimer(t);
    t->wx_timer = wx_timer;
    wx_timer->Start(t->period_ms ? (int)t->period_ms : 1, wxTIMER_CONTINUOUS);
}
void wx_timer_stop(Layer_timer *t) {
    delete (KestroTimer *)t->wx_timer;
    t->wx_timer = nullptr;
}
const Timer_clock Wx_clock = {wx_timer_start, wx_timer_stop};

void try_open_pending() {
    if (!File_to_open || !KestroGetContainerWindow() || !App_hooks.open_model_file) return;
    if (App_hooks.open_model_file(File_to_open)) {
        free(File_to_open);
        File_to_open = nullptr;
    }
}

}  // namespace

bool KestroWrappingApp::OnInit() {
    KestroApp = this;
    Bind(wxEVT_IDLE, &KestroWrappingApp::OnIdle, this);
    Bind(wxEVT_ACTIVATE_APP, &KestroWrappingApp::OnActivateApp, this);
    setlocale(LC_ALL, "C");
    {
        wxScreenDC screen;
        Vertical_resolution = screen.GetPPI().GetHeight();
    }
    set_timer_clock(&Wx_clock);
    ui_calls_open();
    int started = App_hooks.win_main ? App_hooks.win_main(-1, 0, "") : 0;
    return started > 0;
}

int KestroWrappingApp::OnExit() {
    ui_calls_close();
    KestroKillTimer(INVALID_HANDLE_VALUE, (uintptr_t)-1);
    set_timer_clock(nullptr);
    stock_objects_release();
    KestroApp = nullptr;
    return wxApp::OnExit();
}

void KestroWrappingApp::OnIdle(wxIdleEvent &event) {
    if (!idle_mode_set) {
        wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
        idle_mode_set = true;
    }
    ui_serve_requests();
    try_open_pending();
    if (App_hooks.maintain) App_hooks.maintain();
    DispatchPostedMessages();
    event.Skip();
}

void KestroWrappingApp::MacOpenFile(const wxString &path) {
    wxScopedCharBuffer utf8 = path.utf8_str();
    if (KestroGetContainerWindow() && App_hooks.open_model_file && App_hooks.open_model_file(utf8.data())) return;
    if (!File_to_open) File_to_open = strdup(utf8.data());
}

void KestroWrappingApp::OnActivateApp(wxActivateEvent &event) {
    if (event.GetActive() && KestroGetContainerWindow() && App_hooks.activate_app) App_hooks.activate_app();
    event.Skip();
}

wxIMPLEMENT_APP_NO_MAIN(KestroWrappingApp);

void kestro_set_app_hooks(const Kestro_app_hooks *hooks) { App_hooks = hooks ? *hooks : Kestro_app_hooks{}; }

int kestro_app_main(int argc, char **argv) { return wxEntry(argc, argv); }

bool kestro_app_running() { return KestroApp != nullptr; }

int kestro_app_start(int argc, char **argv) {
    if (!wxEntryStart(argc, argv)) return 0;
    if (!wxTheApp || !wxTheApp->CallOnInit()) {
        wxEntryCleanup();
        return 0;
    }
    return 1;
}

void kestro_app_pump(int ms) {
    wxStopWatch watch;
    do {
        if (!wxTheApp) return;
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
        wxMilliSleep(1);
    } while (watch.Time() < ms);
}

int kestro_app_pump_until(int (*done)(void *), void *arg, int timeout_ms) {
    wxStopWatch watch;
    while (!done(arg)) {
        if (watch.Time() >= timeout_ms) return 0;
        kestro_app_pump(0);
    }
    return 1;
}

void kestro_app_stop() {
    if (!wxTheApp) return;
    kestro_app_pump(50);
    wxTheApp->OnExit();
    wxEntryCleanup();
}

void kestro_app_quit() {
    if (!wxTheApp) return;
    wxTheApp->ExitMainLoop();
    wxWakeUpIdle();
}

void wake_ui_thread() {
    if (KestroApp) wxWakeUpIdle();
}

LRESULT process_message(WinMessage *message) {
    if (App_hooks.process_message) return App_hooks.process_message(message);
    return KestroDispatchMessage(message);
}

void KestroSetContainerWindow(HWND window) {
    ON_UI_THREAD(KestroSetContainerWindow, window);
    set_container_window_value(window);
    if (window) {
        follow_container_window(window);
        try_open_pending();
        return;
    }
    KestroKillTimer(INVALID_HANDLE_VALUE, (uintptr_t)-1);
    DispatchPostedMessages();
    printer_settings_release();
}

DWORD KestroGetTickCount() { return KestroApp ? (DWORD)KestroApp->clock.Time() : (DWORD)(wxGetLocalTimeMillis().GetValue()); }

// A document the system asks the program to open.
void kestro_system_open_file(const char *path) {
    if (KestroApp) KestroApp->MacOpenFile(from_utf8(path));
}

int vertical_screen_resolution() { return Vertical_resolution; }

namespace {

int Modal_limit_ms = 0;
void (*Modal_expired)(const char *title, const char *texts) = nullptr;

// The texts a dialog shows, its static texts and buttons, for the report of
// a dialog nobody answered.
void collect_texts(wxWindow *window, std::string *out) {
    for (wxWindow *child : window->GetChildren()) {
        if (dynamic_cast<wxStaticText *>(child) || dynamic_cast<wxButton *>(child)) {
            std::string label(child->GetLabel().utf8_str());
            if (!label.empty()) *out += (out->empty() ? "" : " | ") + label;
        }
        collect_texts(child, out);
    }
}

}  // namespace

void kestro_set_modal_limit(int limit_ms, void (*expired)(const char *title, const char *texts)) {
    Modal_limit_ms = limit_ms > 0 ? limit_ms : 0;
    Modal_expired = expired;
}

int run_modal(wxDialog *dialog) {
    wxTimer limit;
    if (Modal_limit_ms > 0) {
        limit.Bind(wxEVT_TIMER, [dialog](wxTimerEvent &) {
            if (!dialog->IsModal()) return;
            std::string texts;
            collect_texts(dialog, &texts);
            if (Modal_expired) Modal_expired(dialog->GetTitle().utf8_str(), texts.c_str());
            dialog->EndModal(wxID_CANCEL);
        });
        limit.StartOnce(Modal_limit_ms);
    }
    return dialog->ShowModal();
}

// Waits on the UI thread until done(arg) holds, serving the calls other
// threads hand over and the posted messages meanwhile, so that a worker that
// needs the UI thread can finish. 1 when done, 0 on time-out.
int kestro_wait_serving(int (*done)(void *), void *arg, int timeout_ms) {
    wxStopWatch watch;
    while (!done(arg)) {
        if (watch.Time() >= timeout_ms) return 0;
        ui_serve_requests();
        if (KestroApp) KestroApp->Yield(true);
        wxMilliSleep(2);
    }
    return 1;
}
