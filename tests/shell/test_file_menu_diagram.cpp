// The File menu's model commands on the whole program with its diagram, as
// a user gives them: New model (Control+N), after Close sketch too, opens
// an empty diagram of the new model; in the simulation set-up Exit
// (Control+Q) and Close sketch ask whether to leave the set-up and go on to
// exit or close, and No keeps the program, the diagram and the set-up.
#include <gtest/gtest.h>

#include <wx/uiaction.h>

#include <string>
#include <vector>

#include "dialogs/common/dialog_hooks.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "shell/live_sim.h"
#include "shell/main_window.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/sim_dispatch.h"
#include "shell/toolbar.h"
#include "sketch/sketch_window.h"
#include "tests/support/program_in_process.h"
#include "tests/support/screenshot.h"
#include "tests/support/slow_build.h"
#include "winapi/winapi_internal.h"

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Bundled_program_with_sketch("file-menu-diagram"));
const int WAIT_MS = (int)(20000 * Slow_build_factor);

std::string title_of(HWND window) {
    char text[512] = "";
    get_window_text(window, text, sizeof text);
    return text;
}

bool idle() { return !sim_dispatch_busy() && EV.work_count == 0 && wait_for_model_reads(0); }

// The diagrams open (not boxes of other windows).
std::vector<Sketch_frame *> diagrams() {
    std::vector<Sketch_frame *> found;
    for (int i = 0; i < sketch_frame_count(); i++)
        if (Sketch_frame *s = sketch_of(sketch_frame_at(i)); s && !s->hosted) found.push_back(s);
    return found;
}

bool one_diagram_shown() {
    const std::vector<Sketch_frame *> d = diagrams();
    return idle() && d.size() == 1 && KestroIsWindowVisible(d[0]->frame);
}

void menu(int command) { KestroPostMessage(main_window(), WM_COMMAND, (WPARAM)command, 0); }

// A key with Control, typed with the pointer and the keyboard focus in the
// diagram, or in the main window's empty container when none is open.
void control_key(char key) {
    const std::vector<Sketch_frame *> d = diagrams();
    const HWND target = d.empty() ? container_window() : d[0]->area;
    wxWindow *wx = wx_of(target);
    ASSERT_NE(wx, nullptr);
    const wxPoint at = wx->GetScreenPosition() + wxPoint(wx->GetSize().x / 2, 8);
    wxUIActionSimulator sim;
    sim.MouseMove(at);
    ASSERT_TRUE(pump_until([at] { return wxGetMousePosition() == at; }, 5000));
    KestroSetFocus(d.empty() ? main_window() : target);
    ASSERT_TRUE(pump_until([wx, &d] { return d.empty() || wxWindow::FindFocus() == wx; }, 5000));
    sim.Char(key, wxMOD_CONTROL);
}

// Questions are answered with Answer; their texts are kept.
std::vector<std::string> Asked;
int Answer = IDNO;
int answer_box(const char *text, const char *, unsigned) {
    Asked.push_back(text ? text : "");
    return Answer;
}

class File_menu_diagram : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = dialog_hooks();
        Dialog_hooks hooks = saved_;
        hooks.message_box = answer_box;
        set_dialog_hooks(hooks);
        Asked.clear();
        ASSERT_TRUE(pump_until(one_diagram_shown, WAIT_MS));
        if (Model.empty()) Model = current_model_path();
    }
    void TearDown() override {
        // The bundled model again, in its diagram, for the next case.
        if (GV.sim_phase) stop_simprep(LEAVE_SILENT);
        if (current_model_path() != Model) {
            Answer = IDYES;
            _close_model(1);
            _read_model(1, 0, Model.c_str(), nullptr);
        }
        EXPECT_TRUE(pump_until([] { return one_diagram_shown() && current_model_path() == Model; }, WAIT_MS));
        set_dialog_hooks(saved_);
    }
    static std::string Model;
    Dialog_hooks saved_{};
};
std::string File_menu_diagram::Model;

TEST_F(File_menu_diagram, NewModelOpensAnEmptyDiagramAlsoAfterCloseSketch) {
    const std::string untitled = fsid2str(1654);
    // With the bundled model's diagram open: it closes, the new one opens.
    control_key('n');
    ASSERT_TRUE(pump_until([] { return one_diagram_shown() && current_model_path().empty(); }, WAIT_MS));
    EXPECT_EQ(title_of(diagrams()[0]->frame).rfind(untitled, 0), 0u) << title_of(diagrams()[0]->frame);
    EXPECT_EQ(diagrams()[0]->w.model, (Block_slot)GV.model);

    // Close sketch leaves no model; New model then opens a diagram again.
    menu(503);
    ASSERT_TRUE(pump_until([] { return idle() && diagrams().empty(); }, WAIT_MS));
    EXPECT_EQ(model_origin((Block_slot)GV.model), ORIGIN_EMPTY);
    control_key('n');
    ASSERT_TRUE(pump_until([] { return one_diagram_shown() && posted_message_count() == 0; }, WAIT_MS));
    EXPECT_EQ(title_of(diagrams()[0]->frame).rfind(untitled, 0), 0u) << title_of(diagrams()[0]->frame);
    EXPECT_EQ(model_origin((Block_slot)GV.model), ORIGIN_SKETCH);
    // The main window's title follows at its idle time.
    EXPECT_TRUE(pump_until([] { return title_of(main_window()).find(fsid2str(2230)) != std::string::npos; }, WAIT_MS))
        << title_of(main_window());
    screenshot("new-model-after-close-sketch");
    EXPECT_TRUE(Asked.empty());
}

TEST_F(File_menu_diagram, InTheSetUpExitAndCloseSketchAskAboutWhatFollows) {
    KestroPostMessage(active_toolbar(), WM_COMMAND, (WPARAM)TBC_SETUP, 0);
    ASSERT_TRUE(pump_until([] { return GV.sim_phase == 2 && toolbar_mode() == TB_SETUP && idle(); }, WAIT_MS));

    // Exit: No keeps the program and the set-up.
    Answer = IDNO;
    control_key('q');
    ASSERT_TRUE(pump_until([] { return !Asked.empty(); }, WAIT_MS));
    EXPECT_EQ(Asked.back(), fsid2str(4764));
    // No keeps them: looked at for a while after the answer.
    EXPECT_TRUE(holds_for([] { return main_window() && KestroIsWindowVisible(main_window()) && GV.sim_phase == 2; }, 300));

    // Close sketch: No keeps the diagram; Yes leaves the set-up and closes it.
    menu(503);
    ASSERT_TRUE(pump_until([] { return Asked.size() == 2; }, WAIT_MS));
    EXPECT_EQ(Asked.back(), fsid2str(4766));
    EXPECT_TRUE(holds_for([] { return diagrams().size() == 1u && GV.sim_phase == 2; }, 300));
    Answer = IDYES;
    menu(503);
    ASSERT_TRUE(pump_until([] { return idle() && diagrams().empty(); }, WAIT_MS));
    EXPECT_EQ(Asked.size(), 3u);
    EXPECT_EQ(GV.sim_phase, 0);
}

}  // namespace
