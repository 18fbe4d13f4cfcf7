// The system's message boxes on the display, answered through the keyboard
// as a user would: the button pressed comes back as its answer.
#include <wx/timer.h>

#include <functional>

#include "demo_app.h"

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Demo_app);

// Runs step every 100 ms while a modal dialog runs (wx timers fire inside
// GTK's own dialog loops too).
class Dialog_driver : public wxTimer {
public:
    explicit Dialog_driver(std::function<void(int tick)> f) : step(std::move(f)) { Start(100); }
    void Notify() override { step(++ticks); }
    std::function<void(int)> step;
    int ticks = 0;
};

// Keys reach the window under the pointer: the dialog is centred on the
// demo frame.
void press(int key, int modifiers) {
    wxUIActionSimulator sim;
    sim.MouseMove(centre_of(wx_of(demo.frame)));
    sim.Char(key, modifiers);
}

TEST(MessageBoxes, APressedButtonGivesItsAnswer) {
    demo_ready();
    const struct {
        UINT type;
        int key, modifiers;
        int expected;
    } cases[] = {
        {MB_YESNO | MB_ICONQUESTION, 'n', wxMOD_ALT, IDNO},
        {MB_YESNO, WXK_RETURN, wxMOD_NONE, IDYES},
        {MB_OKCANCEL | MB_ICONEXCLAMATION, WXK_ESCAPE, wxMOD_NONE, IDCANCEL},
        {MB_RETRYCANCEL, 'r', wxMOD_ALT, IDRETRY},
        {MB_ABORTRETRYIGNORE | MB_ICONHAND, 'i', wxMOD_ALT, IDIGNORE},
        {MB_YESNOCANCEL, 'n', wxMOD_ALT, IDNO},
        {MB_OK | MB_ICONASTERISK, WXK_RETURN, wxMOD_NONE, IDOK},
    };
    for (const auto &c : cases) {
        Dialog_driver driver([&c](int tick) {
            if (tick % 10 == 5) press(c.key, c.modifiers);  // half a second in, again every second
        });
        int answer = KestroMessageBox(demo.frame, "Keep the changes to the model?", "Kestro", c.type);
        driver.Stop();
        EXPECT_EQ(answer, c.expected) << c.type;
        EXPECT_LT(driver.ticks, 100) << "the dialog did not answer the keys";
    }
    EXPECT_EQ(Wx_asserts, 0);
}

}  // namespace
