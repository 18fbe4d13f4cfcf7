// The system's message boxes and file dialogs on the display, answered
// through the keyboard as a user would: the button pressed comes back as
// its answer; a file dialog returns the file and the filter picked, its
// index counted in the caller's own list.
#include <wx/filedlg.h>
#include <wx/timer.h>

#include <functional>

#include "demo_app.h"
#include "tests/support/screenshot.h"
#include "tests/support/window_manager.h"

#include <unistd.h>

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Demo_app);

// Runs step every 100 ms while a modal dialog runs (wx timers fire inside
// GTK's own dialog loops too).
class Dialog_driver : public wxTimer {
public:
    explicit Dialog_driver(std::function<void(int tick)> f) : step(std::move(f)) { Start(100); }
    void Notify() override {
        // A dialog that never answers ends as cancelled: the test fails, no hang.
        if (++ticks > 150 && Running_file_dialog) Running_file_dialog->EndModal(wxID_CANCEL);
        if (ticks > 150 && Running_message_box) Running_message_box->EndModal(wxID_CANCEL);
        step(ticks);
    }
    std::function<void(int)> step;
    int ticks = 0;
};

wxFileDialog *shown_file_dialog() { return Running_file_dialog && Running_file_dialog->IsShown() ? Running_file_dialog : nullptr; }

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
        {MB_OK | MB_ICONHAND, WXK_ESCAPE, wxMOD_NONE, IDOK},
        {MB_OK, WXK_ESCAPE, wxMOD_NONE, IDOK},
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

// The box the window manager maps is as large as its text and buttons
// need, every time: it is sized before it is shown. A long text is wrapped
// rather than stretching the box past the screen.
TEST(MessageBoxes, TheBoxTheWindowManagerShowsHoldsItsTextAndButtons) {
    demo_ready();
    std::string long_text;
    for (int i = 0; i < 120; i++) long_text += "word ";
    const struct {
        const char *text;
        UINT type;
    } cases[] = {
        {"There is only one language file", MB_OK | MB_ICONHAND},
        {"Keep the changes to the model?", MB_YESNOCANCEL | MB_ICONQUESTION},
        {long_text.c_str(), MB_OK},
    };
    for (int round = 0; round < 4; round++)
        for (const auto &c : cases) {
            const wxSize need = message_box_client_size(c.text, "Box size", c.type);
            wxSize mapped;
            bool seen = false;
            Dialog_driver driver([&](int) {
                if (!Running_message_box || seen) return;
                for (const Managed_window &m : managed_windows(getpid()))
                    if (m.viewable && m.title == "Box size") {
                        mapped = wxSize(m.width, m.height);
                        seen = true;
                        Running_message_box->EndModal(wxID_OK);
                    }
            });
            KestroMessageBox(demo.frame, c.text, "Box size", c.type);
            driver.Stop();
            ASSERT_TRUE(seen) << "the box never reached the screen";
            EXPECT_GE(mapped.x, need.x) << c.text;
            EXPECT_GE(mapped.y, need.y) << c.text;
            EXPECT_GT(need.y, 40);
            EXPECT_LE(mapped.x, 640) << "a long text is wrapped";
        }
}

struct Save_case {
    const char *name;
    uint32_t filter_index;
    int picked;        // the filter the user picks in the dialog (0-based as shown)
    int room;          // bytes of lpstrFile beyond the path's length
    int expected;
    uint32_t expected_index;
};

TEST(FileDialogs, SaveReturnsTheFileAndTheFilterAsListed) {
    demo_ready();
    std::string folder = std::string(KES_BUILD_DIR);
    std::string expected_path = folder + "/chosen.txt";
    const Save_case cases[] = {
        {"opens on the asked filter", 2, -1, 1, 1, 2},
        {"another filter picked", 2, 2, 1, 1, 3},
        {"path just fits", 1, 0, 1, 1, 1},
        {"path one byte too long", 1, 0, 0, 0, 1},
    };
    for (const Save_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> file(expected_path.size() + (size_t)c.room, 0);
        strcpy(file.data(), "x");
        OPENFILENAME request{};
        request.hwndOwner = demo.frame;
        request.lpstrFilter = "Models\0*.kmf\0Runs\0*.kdf\0Text\0*.txt\0";
        request.nFilterIndex = c.filter_index;
        request.lpstrFile = file.data();
        request.nMaxFile = (uint32_t)file.size();
        request.lpstrInitialDir = folder.c_str();
        request.lpstrTitle = "Save as";
        wxString wildcard;
        int index_shown = -1;
        Dialog_driver driver([&](int tick) {
            wxFileDialog *d = shown_file_dialog();
            if (!d || tick % 10 != 5) return;
            wildcard = d->GetWildcard();
            index_shown = d->GetFilterIndex();
            if (c.picked >= 0) d->SetFilterIndex(c.picked);
            d->SetFilename("chosen.txt");
            press(WXK_RETURN, wxMOD_NONE);
        });
        int result = KestroGetSaveFileName(&request);
        driver.Stop();
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(wildcard, "Models|*.kmf|Runs|*.kdf|Text|*.txt");
        EXPECT_EQ(index_shown, (int)c.filter_index - 1);
        EXPECT_EQ(request.nFilterIndex, c.expected_index);
        EXPECT_STREQ(file.data(), c.expected ? expected_path.c_str() : "x");
    }
}

// A file dialog opens over its owner, however small the owner (an
// installer page): the toolkit's own size filled the screen and the window
// manager kept it in the screen's top-left corner.
TEST(FileDialogs, TheDialogStandsOverItsOwner) {
    demo_ready();
    HWND owner = vwin_create_empty_dialog(-1, nullptr, [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; },
                                          WS_CAPTION | WS_SYSMENU | KS_TOP_FRAME, "small owner", 640, 420, 320, 200, 1);
    ASSERT_NE(owner, nullptr);
    KestroShowWindow(owner, SW_SHOW);
    ASSERT_TRUE(pump_until([&] { return wx_of(owner)->IsShownOnScreen(); }));
    ASSERT_TRUE(wait_until_placed(owner)) << "the owner did not stand still";
    const wxRect under = wx_of(owner)->GetScreenRect();
    char file[4096] = "placed.txt";
    OPENFILENAME request{};
    request.hwndOwner = owner;
    request.lpstrFilter = "Text\0*.txt\0";
    request.nFilterIndex = 1;
    request.lpstrFile = file;
    request.nMaxFile = sizeof file;
    request.lpstrTitle = "Save where";
    // The toolkit's dialog as the window manager has it (wx does not know
    // its place).
    wxRect shown;
    int stood = 0;
    Dialog_driver driver([&](int) {
        wxFileDialog *d = shown_file_dialog();
        if (!d) return;
        wxRect now;
        for (const Managed_window &m : managed_windows(getpid()))
            if (m.viewable && m.title == "Save where") now = wxRect(m.x, m.y, m.width, m.height);
        stood = !now.IsEmpty() && now == shown ? stood + 1 : 0;
        shown = now;
        if (stood < 5) return;  // placed and still for half a second
        screenshot("file-dialog-over-owner", 0);
        d->EndModal(wxID_CANCEL);
    });
    EXPECT_EQ(KestroGetSaveFileName(&request), 0);
    driver.Stop();
    EXPECT_EQ(stood, 5);
    EXPECT_LE(shown.width, 860 + 20);
    EXPECT_LE(shown.height, 640 + 40);
    const wxPoint middle(under.x + under.width / 2, under.y + under.height / 2);
    EXPECT_TRUE(shown.Contains(middle)) << shown.x << "," << shown.y << " " << shown.width << "x" << shown.height;
    EXPECT_NEAR(shown.x + shown.width / 2, middle.x, 30);
    KestroDestroyWindow(owner);
}

TEST(FileDialogs, OpenReturnsTheChosenFile) {
    demo_ready();
    std::string path = std::string(KES_BUILD_DIR) + "/CMakeCache.txt";
    char file[4096] = "";
    OPENFILENAME request{};
    request.hwndOwner = demo.frame;
    request.lpstrFilter = "All files\0*\0";
    request.lpstrFile = file;
    request.nMaxFile = sizeof file;
    request.lpstrTitle = "Open";
    Dialog_driver driver([&](int tick) {
        wxFileDialog *d = shown_file_dialog();
        if (!d || tick % 10 != 5) return;
        d->SetPath(path);
        press(WXK_RETURN, wxMOD_NONE);
    });
    int result = KestroGetOpenFileName(&request);
    driver.Stop();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(std::string(file), path);
    // Cancelled: nothing changes.
    strcpy(file, "kept");
    Dialog_driver canceller([](int tick) {
        if (shown_file_dialog() && tick % 10 == 5) press(WXK_ESCAPE, wxMOD_NONE);
    });
    EXPECT_EQ(KestroGetOpenFileName(&request), 0);
    canceller.Stop();
    EXPECT_STREQ(file, "kept");
}

}  // namespace
