// The demo's windows on a display: creation, class names, input turned into
// messages, timers, work from another thread, closing and clean-up.
#include "demo_app.h"
#include "tests/support/pointer_seen.h"
#include "tests/support/window_manager.h"
#include "winapi/winapi_internal.h"

#include <thread>

namespace {

// GoogleTest takes ownership of the environment, which is registered during static initialisation,
// before main runs. The tests share one set of windows and one message log through `demo`: they
// make input or send a message, let events run with pump_until, then read the log with
// demo_messages. Input from wxUIActionSimulator travels through the display, so its effect shows
// after pumping, while ProcessEvent and KestroSendMessage do their work before they return.
const auto *App = ::testing::AddGlobalTestEnvironment(new Demo_app);

class DemoWindows : public ::testing::Test {
protected:
    // Tests such as AWindowScrollBarReportsWithItsMinimum expect exactly one logged message
    // without clearing the log first, and the tests after the closing one use demo.frame again.
    // They depend on the state this call leaves before each test.
    void SetUp() override { demo_ready(); }
};

TEST_F(DemoWindows, WindowsAreCreatedAndFoundByTheirClassNames) {
    const struct {
        HWND window;
        const char *cls;
    } cases[] = {
        {demo.main_frame, "Kestro_demo_main"}, {demo.frame, "Kestro_demo_frame"}, {demo.child, "Kestro_demo_child"},
        {demo.run_button, "Button"},           {demo.status, "Edit"},             {demo.tabs, "vtab_control"},
        {demo.scroll, "Scrollbar"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(KestroIsWindow(c.window), 1) << c.cls;
        EXPECT_EQ(class_of(c.window), c.cls);
        EXPECT_EQ(handle_of(wx_of(c.window)), c.window) << c.cls;  // the wx window maps back
    }
    // The main frame is never shown; the frame and the controls are.
    EXPECT_FALSE(wx_of(demo.main_frame)->IsShown());
    EXPECT_TRUE(wx_of(demo.frame)->IsShown());
    EXPECT_EQ(KestroGetParent(demo.run_button), demo.frame);
    EXPECT_EQ(KestroGetDlgItem(demo.frame, ID_RUN_JOB), demo.run_button);
    // A push button is made 6 pixels wider and 3 to the left.
    RECT r;
    ASSERT_EQ(KestroGetWindowRect(demo.run_button, &r), 1);
    // With that adjustment taken off, the numbers belong to a button asked for at x 10 with a
    // width of 100: 100 + 6 = 106 here and 10 - 3 = 7 below.
    EXPECT_EQ(r.right - r.left, 106);
    EXPECT_EQ(wx_of(demo.run_button)->GetPosition().x, 7);
    // The notebook holds its three pages; the menu bar its Window menu.
    EXPECT_EQ(dynamic_cast<KestroNotebookWindow *>(wx_of(demo.tabs))->page_count(), 3);
    wxMenuBar *bar = static_cast<wxFrame *>(wx_of(demo.frame))->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetMenuLabelText(2), "Window");
    wxMenuItem *open = bar->GetMenu(0)->FindItemByPosition(0);
    // GetItemLabelText leaves out the mnemonic and the shortcut, so the shortcut is checked by
    // itself through GetAccel.
    EXPECT_EQ(open->GetItemLabelText(), "Open...");
    // GetAccel returns a new object that the caller must delete.
    std::unique_ptr<wxAcceleratorEntry> accel(open->GetAccel());
    ASSERT_NE(accel, nullptr);
    EXPECT_EQ(accel->ToString(), "Ctrl+O");
    EXPECT_FALSE(bar->GetMenu(1)->FindItemByPosition(0)->IsEnabled());  // inserted grayed
    EXPECT_TRUE(bar->GetMenu(1)->FindItemByPosition(1)->IsChecked());
}

TEST_F(DemoWindows, AClickedButtonSendsItsCommand) {
    wxUIActionSimulator sim;
    sim.MouseMove(centre_of(wx_of(demo.run_button)));
    sim.MouseClick();
    // The button's command; the control that had the focus may report
    // losing it first.
    auto from_button = [] {
        // The low 16 bits of wparam hold the control's id and the high 16 bits its notification
        // code. Until the button's message is logged, the empty Demo_message returned at the end
        // keeps the wait below going.
        for (const Demo_message &m : demo_messages(demo.frame, WM_COMMAND))
            if ((m.wparam & 0xFFFF) == ID_RUN_JOB) return m;
        return Demo_message{};
    };
    ASSERT_TRUE(pump_until([&] { return from_button().message == WM_COMMAND; }));
    Demo_message m = from_button();
    EXPECT_EQ(m.wparam, (WPARAM)(BN_CLICKED << 16 | ID_RUN_JOB));
    EXPECT_EQ(m.lparam, 0);
    // The click also starts the job. Waiting for its end keeps the worker from running on into the
    // next test.
    pump_until([] { return !demo.job_running; });
}

TEST_F(DemoWindows, AChosenMenuItemSendsItsCommandToTheContainer) {
    wxFrame *frame = static_cast<wxFrame *>(wx_of(demo.frame));
    wxMenuBar *bar = frame->GetMenuBar();
    wxUIActionSimulator sim;
    // Open the File menu by a click on its title (again if the click came
    // before the bar could take it), then choose its first item by keys the
    // open menu takes.
    const wxPoint title = bar->GetScreenPosition() + wxPoint(18, bar->GetSize().GetHeight() / 2);
    ASSERT_TRUE(send_until(
        [&] {
            // No click is made while the pointer is still off the title or once the menu is open,
            // because a second click on the title would close the menu again.
            if (!pointer_moved_to(title) || menu_shown(getpid())) return;
            sim.MouseClick();
        },
        [] { return menu_shown(getpid()); }, 15000))
        << "the File menu did not open";
    sim.Char(WXK_DOWN);
    sim.Char(WXK_RETURN);
    ASSERT_TRUE(pump_until([] { return !demo_messages(demo.frame, WM_COMMAND).empty(); }));
    // The whole wparam is compared, so a menu choice must leave the high word empty.
    EXPECT_EQ(demo_messages(demo.frame, WM_COMMAND)[0].wparam, (WPARAM)ID_OPEN);
}

TEST_F(DemoWindows, KeysGiveKeyDownAndCharacterMessages) {
    ASSERT_EQ(KestroSetFocus(demo.child), demo.child);
    // Keyboard focus is granted by the display some time after it is asked for, and keys sent
    // earlier would go to another window.
    ASSERT_TRUE(pump_until([] { return has_keyboard(demo.child); })) << "the child has no keyboard";
    wxUIActionSimulator sim;
    sim.Char('a');
    sim.Char(WXK_F5);
    sim.Char(WXK_RETURN);
    ASSERT_TRUE(pump_until([] { return demo_messages(demo.child, WM_KEYDOWN).size() >= 3; }));
    std::vector<WPARAM> down, chars;
    for (const Demo_message &m : demo_messages(demo.child, WM_KEYDOWN)) down.push_back(m.wparam);
    // Characters may be logged after the key-down messages. The result of this wait is ignored
    // because the comparison below shows what is missing.
    pump_until([] { return demo_messages(demo.child, WM_CHAR).size() >= 2; }, 1000);
    for (const Demo_message &m : demo_messages(demo.child, WM_CHAR)) chars.push_back(m.wparam);
    // The values stand in the order of the keys sent. The letter a reports key code 65, that of
    // the capital, though its character is 97; Return reports 269 as a key and 13 as a character.
    EXPECT_EQ(down, (std::vector<WPARAM>{65, 372, 269}));
    EXPECT_EQ(chars, (std::vector<WPARAM>{97, 13}));  // F5 gives no character
}

TEST_F(DemoWindows, AScrollBarControlReportsItsPositionInTheCallersRange) {
    // A click below the thumb moves the bar.
    wxWindow *bar = wx_of(demo.scroll);
    wxUIActionSimulator sim;
    sim.MouseMove(bar->GetScreenPosition() + wxPoint(bar->GetSize().GetWidth() / 2, bar->GetSize().GetHeight() - 6));
    sim.MouseClick();
    ASSERT_TRUE(pump_until([] { return !demo_messages(demo.frame, WM_VSCROLL).empty(); }));
    Demo_message m = demo_messages(demo.frame, WM_VSCROLL)[0];
    // The scroll code is in the low word and the position in the high word. Any code up to
    // SB_THUMBTRACK is accepted for the click.
    EXPECT_LE(m.wparam & 0xFFFF, (WPARAM)SB_THUMBTRACK);
    // The cast restores the sign: 0xFFFB becomes -5, where a plain shift would give 65531.
    int position = (int16_t)(m.wparam >> 16);
    EXPECT_GE(position, -5);
    EXPECT_LE(position, 45);

    // wx position 0 of a bar whose minimum is -5 reads as -5.
    demo_clear_log();
    // This event is handed straight to the handler, so the position is exact and the message is
    // logged without pumping. The wx position counts from 0, and the minimum is added: 0 + -5 =
    // -5, which is 0xFFFB in 16 bits.
    wxScrollEvent moved(wxEVT_SCROLL_THUMBRELEASE, ID_SCROLL, 0, wxVERTICAL);
    moved.SetEventObject(bar);
    bar->GetEventHandler()->ProcessEvent(moved);
    ASSERT_EQ(demo_messages(demo.frame, WM_VSCROLL).size(), 1u);
    EXPECT_EQ(demo_messages(demo.frame, WM_VSCROLL)[0].wparam, (WPARAM)(SB_THUMBPOSITION | (0xFFFB << 16)));
    int lo, hi;
    ASSERT_EQ(KestroGetScrollRange(demo.scroll, SB_CTL, &lo, &hi), 1);
    EXPECT_EQ(lo, -5);
    EXPECT_EQ(hi, 45);
}

TEST_F(DemoWindows, AWindowScrollBarReportsWithItsMinimum) {
    // Read back below, 30 is the position and 10 the low end of the range, while the high end
    // comes back as 90, not 100.
    vwx_set_scrollbar(demo.child, SB_VERT, 30, 20, 10, 100, 1);
    int lo, hi;
    ASSERT_EQ(KestroGetScrollRange(demo.child, SB_VERT, &lo, &hi), 1);
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 90);
    EXPECT_EQ(KestroGetScrollPos(demo.child, SB_VERT), 30);
    // wx counts from 0 here too, so its position 25 is reported as 25 + 10 = 35.
    wxScrollWinEvent line(wxEVT_SCROLLWIN_LINEDOWN, 25, wxVERTICAL);
    line.SetEventObject(wx_of(demo.child));
    wx_of(demo.child)->GetEventHandler()->ProcessEvent(line);
    ASSERT_EQ(demo_messages(demo.child, WM_VSCROLL).size(), 1u);
    EXPECT_EQ(demo_messages(demo.child, WM_VSCROLL)[0].wparam, (WPARAM)(SB_LINEDOWN | (35 << 16)));
}

TEST_F(DemoWindows, ATimersTicksArrive) {
    // Two ticks are awaited because a single one would not show that the timer repeats.
    ASSERT_TRUE(pump_until([] { return demo_messages(demo.frame, WM_TIMER).size() >= 2; }));
    for (const Demo_message &m : demo_messages(demo.frame, WM_TIMER)) EXPECT_EQ(m.wparam, 1u);
    EXPECT_EQ(KestroKillTimer(demo.frame, 1), 1);
    ASSERT_TRUE(pump_until([] { return posted_message_count() == 0; }));  // ticks posted before it went
    // The log is cleared only once the queue is empty. A tick posted before the timer was killed
    // could otherwise be logged after the clearing and be taken for a late one.
    demo_clear_log();
    EXPECT_TRUE(holds_for([] { return demo_messages(demo.frame, WM_TIMER).empty(); }, 500)) << "a tick came after";
}

TEST_F(DemoWindows, TextSetFromAWorkerShowsOnTheUiThread) {
    pthread_t ui = pthread_self();
    KestroSendMessage(demo.frame, WM_COMMAND, ID_RUN_JOB, 0);
    ASSERT_TRUE(pump_until([] { return !demo.job_running; }));
    char text[32];
    // The result is the length without the closing zero: "step 15" has 7 characters. The job runs
    // 15 steps, so this is the text of the last one.
    EXPECT_EQ(get_window_text(demo.status, text, sizeof text), 7);
    EXPECT_STREQ(text, "step 15");
    // The wx control is asked as well, which shows that the text reached the screen's own control
    // and not just Kestro's answer.
    EXPECT_EQ(static_cast<wxTextCtrl *>(wx_of(demo.status))->GetValue(), "step 15");
    // From a thread of its own, a call is served on this thread.
    HWND answered_on = nullptr;
    std::thread worker([&] { answered_on = KestroGetParent(demo.status); });
    ASSERT_TRUE(pump_until([&] { return answered_on != nullptr; }));
    // The worker is joined after its answer has come. Joining earlier would block this thread
    // while the worker waits for this same thread to serve its call.
    worker.join();
    EXPECT_EQ(answered_on, demo.frame);
    EXPECT_TRUE(pthread_equal(ui, pthread_self()));
}

TEST_F(DemoWindows, ClosingTheFrameWhileAJobRunsWaitsForItAndFreesEveryRecord) {
    std::vector<HWND> windows = {demo.main_frame, demo.frame, demo.child, demo.run_button,
                                 demo.status,     demo.tabs,  demo.scroll};
    KestroSendMessage(demo.frame, WM_COMMAND, ID_RUN_JOB, 0);
    // Without a job still running at this point, the close would have nothing to wait for and the
    // test would prove nothing.
    ASSERT_TRUE(demo.job_running);
    wx_of(demo.frame)->Close();  // as the user closes it
    // Nothing is pumped between Close and these checks, so the wait for the job and the
    // destruction of the windows must happen inside that call.
    EXPECT_TRUE(demo.closed);
    EXPECT_TRUE(demo.job_done_before_close);
    EXPECT_EQ(demo.job_steps, 15);
    for (HWND w : windows) EXPECT_EQ(KestroIsWindow(w), 0);
    EXPECT_EQ(KestroGetContainerWindow(), nullptr);
    // wx deletes a closed top-level window later, from its event loop, so the map from wx windows
    // to handles empties after the records are already gone.
    EXPECT_TRUE(pump_until([] { return reverse_map_count() == 0; })) << reverse_map_count();  // wx deletes them
    EXPECT_EQ(demo_messages(demo.frame, WM_DESTROY).size(), 1u);
}

TEST_F(DemoWindows, DestroyingAParentSendsDestroyToItThenToItsChildren) {
    demo_clear_log();
    HWND parent = KestroCreateWindowEx(0, "Kestro_demo_child", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, demo.frame, 0,
                                       nullptr, nullptr);
    HWND first = KestroCreateWindowEx(0, "Kestro_demo_child", "", WS_CHILD, 0, 0, 5, 5, parent, 0, nullptr, nullptr);
    HWND second = KestroCreateWindowEx(0, "Kestro_demo_child", "", WS_CHILD, 0, 0, 5, 5, parent, 0, nullptr, nullptr);
    ASSERT_EQ(KestroDestroyWindow(parent), 1);
    std::vector<HWND> order;
    // A null window asks for the messages of all windows, in the order they were logged.
    for (const Demo_message &m : demo_messages(nullptr, WM_DESTROY)) order.push_back(m.window);
    EXPECT_EQ(order, (std::vector<HWND>{parent, second, first}));  // front child first
    EXPECT_EQ(KestroDestroyWindow(parent), 0);
    EXPECT_EQ(KestroIsWindow(first), 0);
}

TEST_F(DemoWindows, AMessageForADestroyedWindowIsDropped) {
    HWND gone = KestroCreateWindowEx(0, "Kestro_demo_child", "", WS_CHILD, 0, 0, 5, 5, demo.frame, 0, nullptr, nullptr);
    ASSERT_EQ(KestroPostMessage(gone, WM_COMMAND, 77, 0), 1);
    KestroDestroyWindow(gone);
    // The new window is made while the message is still queued. Should it receive the old handle
    // value, the message must still not reach it, so the check below looks at all windows.
    HWND next = KestroCreateWindowEx(0, "Kestro_demo_child", "", WS_CHILD, 0, 0, 5, 5, demo.frame, 0, nullptr, nullptr);
    ASSERT_TRUE(pump_until([] { return posted_message_count() == 0; }));  // the message was taken out
    for (const Demo_message &m : demo_messages(nullptr, WM_COMMAND)) EXPECT_NE(m.wparam, 77u);
    KestroDestroyWindow(next);
}

}  // namespace

namespace {

TEST_F(DemoWindows, ADocumentTheProgramCannotOpenYetStaysPendingAndASecondIsDropped) {
    demo.documents.clear();
    demo.accept_documents = 0;  // busy
    kestro_system_open_file("/models/first.kmf");
    kestro_system_open_file("/models/second.kmf");
    ASSERT_TRUE(pump_until([] { return demo.documents.size() >= 3; }));
    // The requests run first, second, then first again and again, so from index 2 on there are
    // only retries of the pending document.
    for (size_t i = 2; i < demo.documents.size(); i++) EXPECT_EQ(demo.documents[i], "/models/first.kmf");
    EXPECT_EQ(demo.documents[1], "/models/second.kmf");  // asked once, refused, not kept
    demo.accept_documents = 1;
    // No events run between accepting and taking this count, so the next request is the first one
    // that can succeed.
    size_t asked = demo.documents.size();
    ASSERT_TRUE(pump_until([&] { return demo.documents.size() > asked; }));
    EXPECT_EQ(demo.documents.back(), "/models/first.kmf");
    asked = demo.documents.size();
    EXPECT_TRUE(holds_for([&] { return demo.documents.size() == asked; }, 500));  // opened: no longer pending
}

}  // namespace
