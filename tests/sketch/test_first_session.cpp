// The README's first session, walked as it is written, under the window
// manager: the program on the bundled model, a variable clicked and the
// zoom and view keys, Model > Simulate (F5), Graph, Table and Stats from
// the tools window, a constant changed in the simulation set-up and the
// model run again from the green arrow, and Model > Simulate live with the
// carrying capacity's slider dragged. Each step first checks that the
// README still says what the step does (its keys, menu names and promises),
// then does it with the mouse and keys and checks each result the README
// promises. With KESTRO_SHOT_DIR set, each step is kept as a picture; with
// KESTRO_DOCS_DIR set, the main window in live simulation after the drag is
// saved there as main-window.png (the README's picture).
#include <gtest/gtest.h>

#include <wx/eventfilter.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "dialogs/change_dialogs.h"
#include "model/model.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "shell/live_sim.h"
#include "shell/main_window.h"
#include "shell/model_activation.h"
#include "shell/runs_list.h"
#include "shell/sim_dispatch.h"
#include "shell/toolbar.h"
#include "shell/workbench.h"
#include "tests/sketch/bundled_sketch.h"
#include "tests/support/constant_dialog.h"
#include "tests/support/file_helpers.h"
#include "tests/support/main_menu_item.h"
#include "tests/support/program_with_runs.h"
#include "tests/support/run_series.h"
#include "tests/support/screenshot.h"
#include "tests/support/slow_build.h"
#include "tests/support/window_manager.h"
#include "tools/graphic/sheet_window.h"
#include "tools/graphic/tool_entries.h"
#include "tools/graphic/tool_instance.h"
#include "tools/graphic/tools_window.h"
#include "winapi/winapi_internal.h"
#include "winapi/wx_internal.h"

extern char **environ;

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Bundled_program_with_sketch("first-session-home"));

constexpr int WAIT_MS = (int)(20000 * Slow_build_factor);

// ---------------------------------------------------------------- the README

// The README's numbered steps of "A first session", from 1.
std::vector<std::string> readme_steps() {
    const std::string readme = slurp(std::string(KES_TEST_DATA) + "/../../README.md");
    const size_t start = readme.find("## A first session"), end = readme.find("\n## ", start + 1);
    std::vector<std::string> steps(1);
    if (start == std::string::npos) return steps;
    std::string line;
    std::istringstream in(readme.substr(start, end - start));
    while (std::getline(in, line)) {
        if (std::regex_search(line, std::regex("^[0-9]+\\. "))) steps.push_back(line.substr(line.find(' ') + 1));
        else if (steps.size() > 1 && line.rfind("   ", 0) == 0) steps.back() += " " + line.substr(3);
    }
    return steps;
}

// The step says each of the phrases the test acts on and checks.
void expect_step_says(int step, const std::vector<std::string> &phrases) {
    if (getenv("KESTRO_TEST_TRACE")) fprintf(stderr, "step %d\n", step);
    static const std::vector<std::string> steps = readme_steps();
    ASSERT_EQ(steps.size(), 8u) << "the README's first session has seven steps";
    for (const std::string &p : phrases)
        EXPECT_NE(steps[(size_t)step].find(p), std::string::npos) << "step " << step << " no longer says: " << p;
}

// ---------------------------------------------------------------- the program

std::string Dir() { return std::filesystem::path(current_model_path()).parent_path().string(); }

std::string main_title() { return title_of(main_window()); }

wxPoint word_on_screen(const Sketch_frame *s, const char *name) {
    const Sketch_item &w = s->w.items[(size_t)slot_of(s, name)];
    const Sketch_scale &z = s->w.scale;
    return wx_of(s->area)->ClientToScreen(wxPoint(w.x * z.zoom / 100 - z.origin_x, w.y * z.zoom / 100 - z.origin_y));
}

// A click on a word of the diagram, as a user makes it the workbench variable.
bool click_word(Sketch_frame *s, const char *name) {
    for (int tries = 0; tries < 2; tries++) {
        aimed_click(s->area, word_on_screen(s, name));
        if (pump_until([&] { return _benchvar() == name; }, 3000)) return true;
    }
    return false;
}

// A key typed into the diagram.
bool type_into_diagram(Sketch_frame *s, int key) {
    if (!keys_to_area(s)) return false;
    wxUIActionSimulator().Char(key);
    return true;
}

HWND tools_window() {
    std::vector<HWND> tools = children_of_class(container_window(), "Kestro_tools");
    return tools.size() == 1 ? tools[0] : nullptr;
}

// Whether a click reached the window: the button's release came to it.
class Click_arrival : public wxEventFilter {
public:
    explicit Click_arrival(HWND window) : window_(wx_of(window)) { wxEvtHandler::AddFilter(this); }
    ~Click_arrival() override { wxEvtHandler::RemoveFilter(this); }
    Click_arrival(const Click_arrival &) = delete;
    Click_arrival &operator=(const Click_arrival &) = delete;
    int FilterEvent(wxEvent &e) override {
        if (e.GetEventType() == wxEVT_LEFT_UP && e.GetEventObject() == window_) arrived = true;
        return Event_Skip;
    }
    bool arrived = false;

private:
    const wxObject *window_;
};

// Clicks the tools window's button of that title (as the window shows it)
// and waits for one more window of the class; null when none came. A
// click the display dropped is made again; one that came is not (on a
// loaded machine the window it opens may take seconds, and a second click
// would open a second window).
HWND click_tool(const char *title, const char *window_class) {
    Tool_set set;
    if (_read_toolset(&set, nullptr, 0) <= 0 || !tools_window()) return nullptr;
    for (int cell = 0; cell < set.columns; cell++) {
        const Tool_entry *e = tools_entry(set, tools_window_row(), cell + 3);
        if (!e || e->title != title) continue;
        const int height = tools_cell_height(TOOL_BUTTON_HEIGHT);
        const std::vector<HWND> before = tool_windows_of(window_class);
        HWND opened = nullptr;
        const auto came = [&] {
            for (HWND w : tool_windows_of(window_class))
                if (std::find(before.begin(), before.end(), w) == before.end()) opened = w;
            return opened != nullptr;
        };
        for (int tries = 0; tries < 3; tries++) {
            Click_arrival click(tools_window());
            click_client(tools_window(), 2 + TOOL_BUTTON_WIDTH / 2, 2 + cell * height + height);
            if (!pump_until([&] { return click.arrived || came(); }, 3000)) continue;
            return pump_until(came, WAIT_MS) && wait_until_placed(opened, 300, WAIT_MS) ? opened : nullptr;
        }
        return nullptr;
    }
    return nullptr;
}

// The frame of the program's window whose title starts so lies below the
// main window's toolbar, as the window manager has it.
bool below_toolbar(const char *title) {
    Frame_rect frame;
    return own_frame(title, &frame) && frame.top >= wx_of(container_window())->GetScreenPosition().y;
}

// The window's frame lies inside the main window's, below its toolbar.
bool inside_main_window(HWND tool) {
    const wxRect main = wx_of(main_window())->GetScreenRect(), frame = wx_of(KestroGetParent(tool))->GetScreenRect();
    const wxPoint container = wx_of(container_window())->GetScreenPosition();
    return main.Contains(frame) && frame.GetTop() >= container.y;
}

std::vector<std::string> graph_legend(HWND graph) {
    std::vector<std::string> legend;
    Tool_instance *t = tool_of_window(graph);
    if (!t || !pump_until([&] { return t->tool_byte == 1; }, WAIT_MS)) return legend;
    for (const Draw_item &it : t->drawn.items)
        if (it.op == DRAW_TEXT && it.text.rfind("Population : ", 0) == 0) legend.push_back(it.text.substr(13));
    return legend;
}

std::vector<std::string> loaded_run_names() {
    std::vector<int> handles;
    std::vector<std::string> names;
    loaded_runs((Block_slot)GV.model, &handles, &names);
    return names;
}

bool run_over() { return !sim_dispatch_busy() && EV.work_count == 0 && !GV.running; }

// The main window as the README shows it, cut from the screen with its frame.
void docs_picture(const char *name) {
    const char *folder = getenv("KESTRO_DOCS_DIR");
    Frame_rect r;
    if (!folder || !*folder || !own_frame("Kestro - ", &r)) return;
    kestro_app_pump(500);
    const std::string crop = std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" +
                             std::to_string(r.left) + "+" + std::to_string(r.top);
    const std::string path = std::string(folder) + "/" + name;
    const char *argv[] = {"import", "-window", "root", "-crop", crop.c_str(), "+repage", path.c_str(), nullptr};
    pid_t pid;
    int status = 0;
    EXPECT_TRUE(posix_spawnp(&pid, "import", nullptr, nullptr, (char *const *)argv, environ) == 0 &&
                waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "no picture " << path;
}

// Types the run name into the toolbar's field as a user does.
void type_run_name(const char *name) {
    ASSERT_TRUE(type_into_field(toolbar_run_name_field(), name)) << "the run name was not typed";
}

std::string tooltip_of(int row) { return fsid2str((int)toolbar_rows()[row].tooltip); }

constexpr int SETUP_ROW = 8, RUN_NAME_ROW = 9, SIMULATE_ROW = 11, CHANGE_CONSTANTS_ROW = 23, LEAVE_LIVE_ROW = 36;

// ---------------------------------------------------------------- the session

TEST(First_session, TheReadmesSevenStepsDoWhatTheySay) {
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    const std::string model = current_model_path();

    // 1. The main window on the bundled model; the diagram shows the stock,
    // its flows and the constants that drive them.
    expect_step_says(1, {"`make run`", "`kesread.kmf`", "`Population`", "`births`", "`deaths`",
                         "the constants that drive them"});
    EXPECT_EQ(std::filesystem::path(model).filename(), "kesread.kmf");
    EXPECT_EQ(main_title().rfind("Kestro - ", 0), 0u) << main_title();
    Block_slot st = (Block_slot)GV.model;
    for (const char *name : {"Population", "births", "deaths"}) EXPECT_GT(slot_of(s, name), 0) << name;
    EXPECT_EQ(symbol_at(st, s->w.items[(size_t)slot_of(s, "Population")].ref)->type, SYM_LEVEL);
    for (const char *constant : {"birth rate", "average lifetime", "carrying capacity", "initial population"}) {
        ASSERT_GT(slot_of(s, constant), 0) << constant;
        EXPECT_EQ(symbol_at(st, s->w.items[(size_t)slot_of(s, constant)].ref)->type, SYM_CONSTANT) << constant;
    }
    screenshot("first_session_1", 0);

    // 2. A click makes a variable the workbench variable, named in the title
    // bar; the keys zoom and step through the views (the bundled model has
    // one).
    expect_step_says(2, {"click a variable", "*workbench variable*", "title bar", "`1`, `5`, `7`, `=`, `F` and `Z` zoom",
                         "`N` and `P` step through the views"});
    ASSERT_TRUE(click_word(s, "births"));
    EXPECT_TRUE(pump_until([] { return main_title().size() > 7 && main_title().rfind(" births") == main_title().size() - 7; }))
        << main_title();
    const struct {
        int key, zoom;
    } zooms[] = {{'5', 50}, {'7', 75}, {'=', 200}, {'1', 100}};
    for (const auto &z : zooms) {
        ASSERT_TRUE(type_into_diagram(s, z.key));
        EXPECT_TRUE(pump_until([&] { return s->w.scale.zoom == z.zoom; }, 3000)) << (char)z.key << ": " << s->w.scale.zoom;
    }
    ASSERT_TRUE(type_into_diagram(s, 'f'));
    EXPECT_TRUE(pump_until([&] { return s->w.fit; }, 3000)) << "F fits the view to the window";
    // Z asks for the percentage, in a box named as the View menu names the
    // command.
    {
        Stillness placed;
        std::string box_title;
        Dialog_steps typed(WAIT_MS, {[&] { return placed_and_active(KestroTopDialog, &placed); },
                            [&] {
                                box_title = title_of(KestroTopDialog);
                                screenshot("first_session_2_zoom_to", 0);
                                KestroSendMessage(KestroGetFocus(), EM_SETSEL, 0, -1);
                                wxUIActionSimulator sim;
                                sim.Text("150");
                                sim.Char(WXK_RETURN);
                                return true;
                            }});
        ASSERT_TRUE(type_into_diagram(s, 'z'));
        EXPECT_TRUE(pump_until([&] { return typed.done() && s->w.scale.zoom == 150; }, WAIT_MS)) << s->w.scale.zoom;
        EXPECT_EQ(box_title, "Zoom to");
    }
    // The question gone, the diagram stays below the toolbar, as the window
    // manager has it (looked at all along for a while).
    EXPECT_TRUE(holds_for([] { return below_toolbar("kesread.kmf:"); }, 500));
    for (int key : {'n', 'p'}) {
        ASSERT_TRUE(type_into_diagram(s, key));
        EXPECT_TRUE(holds_for([&] { return s->w.view_index == 0; }, 300)) << (char)key;
        EXPECT_EQ(model_header(st)->view_count, 1);
    }
    ASSERT_TRUE(type_into_diagram(s, '1'));
    ASSERT_TRUE(pump_until([&] { return s->w.scale.zoom == 100; }, 3000));
    screenshot("first_session_2", 0);

    // 3. Model > Simulate (F5): the run takes the run-name field's name,
    // Current at first, and is written beside the model.
    expect_step_says(3, {"Model > Simulate (F5)", "the green arrow of the toolbar", "run-name field", "(`Current` at first)",
                         "`Current.kdf` beside the model"});
    std::string label;
    EXPECT_GT(menu_command("Model", "Simulate", &label), 0);
    EXPECT_EQ(label.substr(label.find('\t') + 1), "F5");
    EXPECT_EQ(title_of(toolbar_run_name_field()), "Current");
    const std::string current = Dir() + "/Current.kdf";
    ASSERT_FALSE(std::filesystem::exists(current));
    ASSERT_TRUE(type_into_diagram(s, WXK_F5));
    ASSERT_TRUE(pump_until([&] { return run_over() && std::filesystem::exists(current); }, WAIT_MS));
    EXPECT_EQ(loaded_run_names(), std::vector<std::string>{"Current"});
    screenshot("first_session_3", 0);

    // 4. Population clicked, then Graph in the tools window: a graph of every
    // loaded run, inside the main window.
    expect_step_says(4, {"click `Population`", "Graph in the tools window", "every loaded run"});
    ASSERT_TRUE(click_word(s, "Population"));
    HWND graph = click_tool("Graph", "Kestro_graphics");
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(tool_of_window(graph)->title, "Population: Graph");
    EXPECT_EQ(graph_legend(graph), loaded_run_names());
    EXPECT_TRUE(inside_main_window(graph));
    screenshot("first_session_4", 0);

    // 5. Table lists the values at each saved time; Stats their statistics.
    expect_step_says(5, {"Table in the tools window lists the values at each saved time", "Stats gives their statistics"});
    HWND table = click_tool("Table", "Kestro_sheet");
    ASSERT_NE(table, nullptr);
    Sheet sheet;
    bool transposed = false;
    ASSERT_TRUE(sheet_window_content(table, &sheet, &transposed));
    ASSERT_GE(sheet.rows.size(), 3u);
    EXPECT_EQ(sheet.rows[0].label, "Time");
    const int saved_times = time_cnt(kdf_open(current.c_str()));
    EXPECT_EQ(sheet.rows[0].cell_count(), saved_times);
    EXPECT_EQ(sheet.rows[2].label, "Population");
    EXPECT_EQ(sheet.rows[2].cell_count(), saved_times);
    EXPECT_TRUE(inside_main_window(table));
    HWND stats = click_tool("Stats", "Kestro_sheet");
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(tool_of_window(stats)->title, "Population: Stats");
    Sheet figures;
    ASSERT_TRUE(sheet_window_content(stats, &figures, &transposed));
    EXPECT_TRUE(std::any_of(figures.rows.begin(), figures.rows.end(),
                            [](const Sheet_row &r) { return r.label.find("Population") != std::string::npos && r.cell_count() > 3; }));
    screenshot("first_session_5", 0);

    // 6. The pencil left of the run name shows the set-up toolbar; Change
    // constants lists every constant; a new birth rate and run name, the
    // green arrow, and Graph clicked again shows both runs.
    expect_step_says(6, {"Set up a simulation", "(the pencil left of the run name)", "Change constants",
                         "lists every constant", "`birth rate`", "a new run name", "simulate again",
                         "Graph, clicked again, shows both runs"});
    EXPECT_EQ(tooltip_of(SETUP_ROW).rfind("Set up a simulation", 0), 0u);
    EXPECT_LT(toolbar_rows()[SETUP_ROW].x, toolbar_rows()[RUN_NAME_ROW].x);
    click_toolbar_row(SETUP_ROW);
    ASSERT_TRUE(pump_until([] { return toolbar_mode() == TB_SETUP && EV.work_count == 0; }, WAIT_MS));
    const std::vector<int> setup_rows = toolbar_shown_rows();
    EXPECT_NE(std::find(setup_rows.begin(), setup_rows.end(), CHANGE_CONSTANTS_ROW), setup_rows.end());
    EXPECT_EQ(tooltip_of(CHANGE_CONSTANTS_ROW), "Change constants");
    Constant_change change;
    {
        Dialog_steps steps(WAIT_MS, change_constant_steps("birth rate", "birth rate", "0.06", &change,
                                                 [] { screenshot("first_session_6_constants", 0); }));
        click_toolbar_row(CHANGE_CONSTANTS_ROW);
        ASSERT_TRUE(pump_until([&] { return steps.done() && !constant_dialog_window() && EV.work_count == 0; }, WAIT_MS))
            << "step " << steps.next << (constant_dialog_window() ? ", the dialog still up" : "") << ", work count "
            << EV.work_count;
    }
    EXPECT_EQ(change.entry_after, "birth rate=0.06");
    EXPECT_EQ(change.listed, std::vector<std::string>({"average lifetime=60", "birth rate=0.04", "carrying capacity=10000",
                                                "FINAL TIME=200", "initial population=1000", "INITIAL TIME=0",
                                                "TIME STEP=0.25"}));
    type_run_name("faster");
    EXPECT_EQ(tooltip_of(SIMULATE_ROW), "Simulate");  // the green arrow
    click_toolbar_row(SIMULATE_ROW);
    const std::string faster = Dir() + "/faster.kdf";
    ASSERT_TRUE(pump_until([&] { return run_over() && std::filesystem::exists(faster); }, WAIT_MS));
    EXPECT_FLOAT_EQ(run_constant(faster, "birth rate"), 0.06f);
    EXPECT_FLOAT_EQ(run_constant(current, "birth rate"), 0.04f);
    HWND both = click_tool("Graph", "Kestro_graphics");
    ASSERT_NE(both, nullptr);
    std::vector<std::string> shown = graph_legend(both);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"Current", "faster"}));
    screenshot("first_session_6", 0);

    // 7. Model > Simulate live asks before replacing the run of the name,
    // puts sliders under the constants and graphs in the words; dragging the
    // carrying capacity's slider re-runs the model as it moves; the last
    // re-run is written when live mode ends.
    expect_step_says(7, {"Model > Simulate live", "sliders under the constants", "small graphs in the diagram's words",
                         "asks before replacing a run of the same name", "`carrying capacity` slider",
                         "re-run as the slider moves", "Leave live simulation", "written when live mode ends"});
    const int live = menu_command("Model", "Simulate live");
    ASSERT_GT(live, 0);
    const std::string before_live = slurp(faster);
    int questions = 0;
    {
        Stillness placed;
        Dialog_steps replace(WAIT_MS, {[&] {
                                           if (!placed_and_active(KestroTopDialog, &placed)) return false;
                                           questions++;
                                           return true;
                                       },
                                       [&] { return click_dialog_item(KestroTopDialog, IDYES); }});
        choose_menu_item(live);
        ASSERT_TRUE(pump_until([&] { return replace.done() && live_thread_running() && GV.running == 2; }, WAIT_MS));
    }
    EXPECT_EQ(questions, 1);
    ASSERT_TRUE(live_idle_with_results(s));
    for (const char *constant : {"birth rate", "average lifetime", "carrying capacity", "initial population"})
        EXPECT_NE(slider_under(s, constant), nullptr) << constant;
    EXPECT_FALSE(s->graphs.curves.empty());
    Sketch_slider *capacity = slider_under(s, "carrying capacity");
    ASSERT_NE(capacity, nullptr);
    ASSERT_TRUE(keys_to_area(s));  // the diagram in front: the output windows opened over it
    const float capacity_before = capacity->scale.value;
    live_counts_reset();
    wxUIActionSimulator sim;
    int x = slider_box_x(capacity->scale.position) + SLIDER_BOX_WIDTH / 2;
    ASSERT_TRUE(move_seen(s->area, in_slider(s, *capacity, x)));
    sim.MouseDown();
    ASSERT_TRUE(pump_until([&] { return capacity->dragging; }));
    for (int move = 0; move < 20; move++) {  // towards a larger capacity, each move seen before the next
        x += 2;
        move_seen(s->area, in_slider(s, *capacity, x));
    }
    EXPECT_TRUE(pump_until([] { return live_counts().runs >= 2; }, WAIT_MS)) << "no re-runs while the slider moved";
    screenshot("first_session_7", 0);
    sim.MouseUp();
    ASSERT_TRUE(pump_until([&] { return !capacity->dragging && live_wait_idle(0); }, WAIT_MS));
    const float capacity_after = GV.mod_values[capacity->offset];
    EXPECT_NE(capacity_after, capacity_before);
    EXPECT_EQ(slurp(faster), before_live) << "the run file changed before live mode ended";
    docs_picture("main-window.png");
    EXPECT_EQ(tooltip_of(LEAVE_LIVE_ROW), "Leave live simulation");
    click_toolbar_row(LEAVE_LIVE_ROW);
    ASSERT_TRUE(pump_until([] { return !live_thread_running() && toolbar_mode() == TB_NORMAL && run_over(); }, WAIT_MS));
    EXPECT_NE(slurp(faster), before_live);
    EXPECT_FLOAT_EQ(run_constant(faster, "carrying capacity"), capacity_after);
}

}  // namespace
