// Window calls from worker threads. See window_calls.h.
#include "shell/window_calls.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "dialogs/common/colours_code_pages.h"
#include "dialogs/common/deferred_shows.h"
#include "dialogs/common/dialog_hooks.h"
#include "dialogs/control_panel.h"
#include "dialogs/window_dialogs.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/text_stream.h"
#include "runtime/threads.h"
#include "shell/live_sim.h"
#include "shell/main_window.h"
#include "shell/message_filter.h"
#include "shell/runs_list.h"

namespace {

// Limits the wait for the mutex under which slots are handed out; a requester that can't get it
// gives up with 0.
constexpr int SLOT_MUTEX_MS = 250;

// The control panel's run lists shown again for the model's runs list.
void show_run_lists(Block_slot model, bool files_changed) {
    if (!kestro_app_running()) return;
    // The lists are windows, so a worker hands the refresh over and returns once it has run or
    // could not be handed over.
    if (!on_ui_thread()) {
        window_call(CW_RUN_LISTS, {(intptr_t)model, files_changed ? 1 : 0});
        return;
    }
    const Model_runs &runs = *model_runs(model);
    std::vector<std::string> names;
    for (const Run_entry &e : runs.entries) names.push_back(e.name);
    _set_run_list(names, (int)names.size(), runs.selected);
    if (files_changed) _reset_avail_runlist();
}

// Exists for its side effect: initialising it puts show_run_lists into run_list_views as the
// program starts.
const bool run_lists_shown = (run_list_views.show = show_run_lists, true);

// One handed-over call. Shared between the requester and the slot, so a
// requester that leaves (time-out, shutdown) never leaves the server
// writing into a frame that is gone.
struct Slot_call {
    WindowCallRequest request;
    intptr_t result = 0;
    int state = 0;  // 0 waiting, 1 running, 2 done
};

// Guards the slots, the flags and time-out below, and the state and result of each Slot_call. It
// is not held while a request runs.
std::mutex Calls_mutex;
std::condition_variable Calls_done;
std::shared_ptr<Slot_call> Slots[WINDOW_CALL_SLOTS];
// True from the moment a requester claims a slot, which is before Slots holds its call.
bool Slot_busy[WINDOW_CALL_SLOTS];
bool Calls_pending;
bool Calls_open = true;
int Take_up_ms = 30000;

// A task handed to the UI thread; done once it has run there.
struct Handed_task {
    // Refers to the caller's own function object, and the whole struct lives in the caller's
    // frame, so run_on_window_thread must not return while the UI thread can still use it.
    const std::function<void()> &task;
    std::exception_ptr error;
    // Atomic because run_on_window_thread polls it without holding Calls_mutex.
    std::atomic<bool> done{false};
};

// The hook that was in place before route_message_boxes_through_window_calls; null until that has
// found one.
int (*Original_message_box)(const char *, const char *, unsigned);

const char *text_word(intptr_t w) { return (const char *)w; }
HWND window_word(intptr_t w) { return (HWND)w; }

// Carries out a request on the UI thread. Each case must read the words in the order its sender
// packed them. Pointers among them refer to the requester's memory, which stays in place while it
// waits.
intptr_t run_op(const WindowCallRequest &r) {
    const intptr_t *w = r.words;
    switch (r.op) {
    case CW_CREATE_WINDOW:
        return (intptr_t)create_window_ex((uint32_t)w[0], text_word(w[1]), text_word(w[2]), (uint32_t)w[3], (int)w[4],
                                          (int)w[5], (int)w[6], (int)w[7], window_word(w[8]), w[9],
                                          (HINSTANCE)w[10], (void *)w[11]);
    case CW_DIALOG_BOX:
        return dialog_box((int)w[0], window_word(w[2]), (WNDPROC)w[1], (int)w[3]) + 1;
    case CW_MESSAGE_BOX:
        return cw_message_box(text_word(w[0]), text_word(w[1]), (unsigned)w[2]);
    case CW_DESTROY_WINDOW:
        return KestroDestroyWindow(window_word(w[0]));
    case CW_INVALIDATE: {
        RECT rect{(int32_t)w[1], (int32_t)w[2], (int32_t)w[3], (int32_t)w[4]};
        // Word 5 packs two flags: the low byte says whether the rectangle counts, the next byte is
        // the erase value. 0x0101 means the rectangle with erase 1, and 0x0200 the whole window
        // with erase 2.
        return invalidate_rect(window_word(w[0]), (w[5] & 0xFF) ? &rect : nullptr, (int8_t)((w[5] >> 8) & 0xFF));
    }
    case CW_SET_TIMER:
        return (intptr_t)KestroSetTimer(window_word(w[0]), (uintptr_t)w[1], (UINT)w[2], (TIMERPROC)w[3]);
    case CW_KILL_TIMER:
        return KestroKillTimer(window_word(w[0]), (uintptr_t)w[1]);
    case CW_SET_FOCUS:
        return (intptr_t)KestroSetFocus(window_word(w[0]));
    case CW_UPDATE_WINDOW:
        return KestroUpdateWindow(window_word(w[0]));
    case CW_SHOW_WINDOW:
        return show_window((void *)w[0], (int)w[1]);
    case CW_APPEND_MENU:
        return vwx_append_menu((HMENU)w[0], (UINT)w[1], (uintptr_t)w[2], text_word(w[3]));
    case CW_INSERT_MENU:
        return vwx_insert_menu((HMENU)w[0], (UINT)w[1], (UINT)w[2], (uintptr_t)w[3], text_word(w[4]));
    case CW_MODIFY_MENU:
        return vwx_modify_menu((HMENU)w[0], (UINT)w[1], (UINT)w[2], (uintptr_t)w[3], text_word(w[4]));
    case CW_REMOVE_MENU:
        return vwx_remove_menu((HMENU)w[0], (UINT)w[1], (UINT)w[2]);
    case CW_SET_MENU:
        return vwx_set_menu(window_word(w[0]), (HMENU)w[1]);
    case CW_SET_DLG_ITEM_TEXT:
        return vwx_set_dlg_item_text(window_word(w[0]), (int)w[1], text_word(w[2]));
    case CW_SET_WINDOW_FOCUS:
        set_window_focus(window_word(w[0]), (int)w[1], (int)w[2]);
        return 0;
    case CW_ENABLE_MENU_ITEM:
        return KestroEnableMenuItem((HMENU)w[0], (UINT)w[1], (UINT)w[2]);
    case CW_DESTROY_MENU:
        return KestroDestroyMenu((HMENU)w[0]);
    case CW_RUN_LISTS:
        refresh_run_lists((Block_slot)w[0], w[1] != 0);
        return 1;
    case CW_SIM_PHASE:
        show_sim_phase((int)w[0], (int)w[1]);
        return 1;
    case CW_RUN_TASK: {
        // What the task throws goes back to the thread that handed it over.
        Handed_task *t = (Handed_task *)w[0];
        try {
            t->task();
        } catch (...) {
            // Caught here, since serve_window_calls would turn the exception into a plain 0 and
            // lose it.
            t->error = std::current_exception();
        }
        // Must come last: once done is true, the waiting thread may return and take the struct
        // with it, so the error has to be stored before.
        t->done = true;
        return 1;
    }
    case CW_DLG_ITEM_MESSAGE:
        return KestroSendDlgItemMessage(window_word(w[0]), (int)w[1], (UINT)w[2], (WPARAM)w[3], (LPARAM)w[4]);
    case CW_CALL:
        return w[0] ? ((Ui_function)w[0])(w[1]) : 0;
    default:
        v_error(10, "%s", "Bad indirect CWP1322");
        return 0;
    }
}

int wake_message(uint32_t op) { return op == CW_DIALOG_BOX || op == CW_MESSAGE_BOX ? KM_WAKE : KM_REQUEST; }

// Gives the slot back (Calls_mutex held); the pending mark stays only
// while another request waits.
void free_slot(int slot) {
    Slots[slot].reset();
    Slot_busy[slot] = false;
    // Recomputed from the slots, because the freed call may have been the last one waiting.
    Calls_pending = false;
    for (const auto &call : Slots)
        if (call && call->state == 0) Calls_pending = true;
}

int message_box_off_ui(const char *text, const char *caption, unsigned style) {
    // Before the program runs there is no UI thread to serve a request, so the box is shown
    // directly.
    if (on_ui_thread() || !kestro_app_running()) return Original_message_box(text, caption, style);
    return (int)window_call(CW_MESSAGE_BOX, {(intptr_t)text, (intptr_t)caption, (intptr_t)style});
}

}  // namespace

// Puts a request into a slot, wakes the UI thread and waits for the result. 0 can mean a refusal
// or a genuine result of 0; taken_up tells whether the UI thread had started it. It must be called
// from another thread, as the UI thread would be waiting for itself.
intptr_t _cw_indirect(WindowCallRequest *request, bool *taken_up) {
    if (taken_up) *taken_up = false;
    int slot = -1;
    {
        Mutex_hold hold(&GV.request_slot_mutex, SLOT_MUTEX_MS);
        if (!hold.held()) return 0;
        std::lock_guard<std::mutex> lock(Calls_mutex);
        if (!Calls_open) return 0;
        for (int i = 0; i < WINDOW_CALL_SLOTS && slot < 0; i++)
            if (!Slot_busy[i]) slot = i;
        if (slot < 0) return 0;
        // Claims the slot under the lock, so other requesters pass over it while its call is being
        // prepared.
        Slot_busy[slot] = true;
    }
    Busy_hold busy;
    auto call = std::make_shared<Slot_call>();
    call->request = *request;
    {
        std::lock_guard<std::mutex> lock(Calls_mutex);
        // The call must be in its slot before the message is posted, or the UI thread could look
        // and find nothing.
        Slots[slot] = call;
        Calls_pending = true;
    }
    HWND main = main_window();
    if (!main || !KestroPostMessage(main, (UINT)wake_message(request->op), 0, 0)) {
        std::lock_guard<std::mutex> lock(Calls_mutex);
        free_slot(slot);
        return 0;
    }
    std::unique_lock<std::mutex> lock(Calls_mutex);
    // One fixed point in time: wake-ups meant for other requesters do not lengthen the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Take_up_ms);
    // Until the UI thread takes it up the request may be withdrawn; once it
    // runs there, it ends there (a dialog lasts as long as the user wants)
    // unless the program closes.
    while (call->state != 2 && Calls_open) {
        if (call->state == 0) {
            // The state is tested again after a time-out, since the UI thread may have taken the
            // call up just before the lock was regained.
            if (Calls_done.wait_until(lock, deadline) == std::cv_status::timeout && call->state == 0) break;
        } else {
            Calls_done.wait(lock);
        }
    }
    intptr_t result = call->state == 2 ? call->result : 0;
    // Also true for a call still running when the hand-over closes, which run_on_window_thread has
    // to know.
    if (taken_up) *taken_up = call->state != 0;
    // Drops the slot's reference only; a server still running the call holds one of its own.
    free_slot(slot);
    return result;
}

intptr_t window_call(int op, std::initializer_list<intptr_t> words) {
    WindowCallRequest r{};
    r.op = (uint32_t)op;
    int i = 0;
    // Words beyond WINDOW_CALL_WORDS are dropped, and those not given stay 0.
    for (intptr_t w : words)
        if (i < WINDOW_CALL_WORDS) r.words[i++] = w;
    if (on_ui_thread()) return run_op(r);
    intptr_t result = _cw_indirect(&r);
    // A dialog's result travels plus one, so that 0 means no hand-over.
    return op == CW_DIALOG_BOX ? (result ? result - 1 : 0) : result;
}

// Runs the task on the UI thread and returns when it has finished. If the request is never taken
// up, for want of a main window, a free slot or time, the task runs on the calling thread instead.
void run_on_window_thread(const std::function<void()> &task) {
    if (on_ui_thread()) return task();
    Handed_task handed{task, nullptr};
    WindowCallRequest r{};
    r.op = CW_RUN_TASK;
    r.words[0] = (intptr_t)&handed;
    bool taken_up = false;
    // CW_RUN_TASK answers 1 whenever it has run, so 0 means it was refused, timed out or cut off
    // by the close.
    if (!_cw_indirect(&r, &taken_up)) {
        if (!taken_up) return task();
        // Taken up as the hand-over closed (shutdown): the UI thread ends it.
        while (!handed.done) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // What the task threw comes out here, on the thread that asked for it.
    if (handed.error) std::rethrow_exception(handed.error);
}

// Applies to requests that start waiting after this; a wait under way keeps the deadline it
// computed.
void set_window_call_timeout(int ms) {
    std::lock_guard<std::mutex> lock(Calls_mutex);
    Take_up_ms = ms;
}

bool window_calls_pending() {
    std::lock_guard<std::mutex> lock(Calls_mutex);
    return Calls_pending;
}

int window_call_slots_taken() {
    std::lock_guard<std::mutex> lock(Calls_mutex);
    int taken = 0;
    for (bool busy : Slot_busy) taken += busy;
    return taken;
}

int serve_window_calls() {
    std::unique_lock<std::mutex> lock(Calls_mutex);
    if (!Calls_pending) return 0;
    // Cleared before the slots are scanned: a request that arrives while one runs sets it again
    // and is not lost.
    Calls_pending = false;
    for (int slot = 0; slot < WINDOW_CALL_SLOTS; slot++) {
        // A reference of the server's own keeps the call alive if the requester leaves and frees
        // the slot.
        std::shared_ptr<Slot_call> call = Slots[slot];
        if (!call || call->state != 0) continue;
        call->state = 1;
        // Released while the request runs, since a dialog may last long and other threads need the
        // slots meanwhile. A nested call of this function skips the running request, whose state
        // is already 1.
        lock.unlock();
        intptr_t result = 0;
        try {
            result = run_op(call->request);
        } catch (...) {
            // The call must still reach state 2 after an exception, or its requester would wait
            // until the close.
            result = 0;
        }
        lock.lock();
        call->result = result;
        call->state = 2;
        // The waiting threads share one condition variable, so all are woken and each checks its
        // own call.
        Calls_done.notify_all();
    }
    return 0;
}

void window_calls_open() {
    std::lock_guard<std::mutex> lock(Calls_mutex);
    Calls_open = true;
}

// Refuses new requests and wakes the waiting ones, which return 0 unless their call has finished.
// window_calls_open allows requests again.
void window_calls_close() {
    std::lock_guard<std::mutex> lock(Calls_mutex);
    Calls_open = false;
    Calls_done.notify_all();
}

HWND create_window_ex(uint32_t ex_style, const char *class_name, const char *window_name, uint32_t style, int x,
                      int y, int width, int height, HWND parent, intptr_t menu, HINSTANCE instance, void *param) {
    // A null class name creates nothing; on the UI thread it serves the waiting requests instead.
    if (!class_name) {
        if (on_ui_thread()) serve_window_calls();
        return nullptr;
    }
    if (!on_ui_thread())
        return (HWND)window_call(CW_CREATE_WINDOW, {(intptr_t)ex_style, (intptr_t)class_name, (intptr_t)window_name,
                                                    (intptr_t)style, x, y, width, height, (intptr_t)parent, menu,
                                                    (intptr_t)instance, (intptr_t)param});
    return KestroCreateWindowEx(ex_style, class_name, window_name, style, x, y, width, height, parent, menu, instance,
                                param);
}

int cw_message_box(const char *text, const char *caption, unsigned style) {
    if (!on_ui_thread())
        return (int)window_call(CW_MESSAGE_BOX, {(intptr_t)text, (intptr_t)caption, (intptr_t)style});
    // Uses the saved hook where there is one, because the installed hook is by then
    // message_box_off_ui.
    return Original_message_box ? Original_message_box(text, caption, style) : message_box(text, caption, style);
}

int cw_dialog_box(int template_number, HWND owner, WNDPROC procedure, int subdialogs) {
    // The procedure goes before the owner, as run_op reads them.
    return (int)window_call(CW_DIALOG_BOX, {template_number, (intptr_t)procedure, (intptr_t)owner, subdialogs});
}

// Posted rather than handed over through a slot, so a worker does not wait for it. The 1 returned
// off the UI thread says nothing about whether the window was invalidated. Erase 2 is posted even
// from the UI thread.
int invalidate_rect(HWND window, const RECT *rect, int erase) {
    if (on_ui_thread() && erase != 2) return KestroInvalidateRect(window, rect, erase);
    auto *r = new InvalidateRequest{};
    r->op = CW_INVALIDATE;
    r->window = window;
    if (rect) {
        // Copied, since the caller's rectangle may be gone by the time the message is handled.
        r->rect = *rect;
        r->has_rect = 1;
    }
    r->erase = (int8_t)erase;
    HWND main = main_window();
    // Once posted, the request belongs to run_invalidate_request, which deletes it; if the post
    // fails, it is deleted here.
    if (!main || !KestroPostMessage(main, KM_INVALIDATE, 1, (LPARAM)r)) delete r;
    return 1;
}

LRESULT run_invalidate_request(WPARAM wparam, LPARAM lparam) {
    auto *r = (InvalidateRequest *)lparam;
    if (!r) return 0;
    // With wparam 0 the request is freed without invalidating.
    if (wparam) KestroInvalidateRect(r->window, r->has_rect ? &r->rect : nullptr, r->erase);
    delete r;
    return 0;
}

void route_message_boxes_through_window_calls() {
    Dialog_hooks hooks = dialog_hooks();
    // A second call must stop here: saving message_box_off_ui as the original would make it call
    // itself without end.
    if (hooks.message_box == message_box_off_ui) return;
    Original_message_box = hooks.message_box;
    if (!Original_message_box) return;
    hooks.message_box = message_box_off_ui;
    set_dialog_hooks(hooks);
}

namespace {

struct Code_page_question {
    int prompt, skip, answer;
};

intptr_t ask_code_page_on_ui(intptr_t argument) {
    auto *q = (Code_page_question *)argument;
    // The answer goes back through the struct, so that -1 can stand for a question that was never
    // asked.
    q->answer = ask_code_page(fsid2str(q->prompt), q->skip);
    return 0;
}

int ask_code_page_anywhere(int prompt, int skip) {
    Code_page_question q{prompt, skip, -1};
    ui_call(ask_code_page_on_ui, (intptr_t)&q);
    return q.answer;
}

}  // namespace

void install_code_page_question() { ask_code_page_hook = ask_code_page_anywhere; }

// Calls the function directly on the UI thread, else hands it over and waits. Off the UI thread, 0
// may also mean that the call was not taken up.
intptr_t ui_call(Ui_function function, intptr_t argument) {
    if (on_ui_thread()) return function(argument);
    return window_call(CW_CALL, {(intptr_t)function, argument});
}
