// The main menu's file commands, the sensitivity set-up and the selection
// window, driven as a user does on the whole program with the
// bundled model: each export row writes its format; an import makes a
// dataset and lists it with the runs; an added changes file changes the
// next run; the sensitivity dialog takes its files with Browse and OK, the
// run is made and its simulations exported; the selection window records
// the variables picked; Return in the sensitivity set-up presses OK. The
// rows and toolbar buttons that open windows do: New and Open start an empty model and read one chosen in the file dialog;
// the panel buttons open their panels; the set-up and live buttons switch
// the toolbar and their own buttons do their job; print, copy and export of
// the focused graph write their picture; the window-group rows and buttons
// bring their windows forward and Close sketch closes the diagram.
#include <gtest/gtest.h>

#include <wx/bookctrl.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <fcntl.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dialogs/common/dialog_hooks.h"
#include "dialogs/common/file_dialog.h"
#include "dialogs/common/progress.h"
#include "devtools/krf/krf_image.h"
#include "dialogs/control_panel.h"
#include "dialogs/run_setup_dialogs.h"
#include "dialogs/subscript_panel.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/blocks.h"
#include "runtime/globals.h"
#include "runtime/settings.h"
#include "runtime/threads.h"
#include "shell/data_commands.h"
#include "shell/live_sim.h"
#include "shell/main_menu.h"
#include "shell/main_window.h"
#include "shell/recent_models.h"
#include "winapi/menu_queries.h"
#include "shell/resource_file.h"
#include "shell/resource_format.h"
#include "shell/message_filter.h"
#include "shell/model_activation.h"
#include "shell/runs_list.h"
#include "shell/selection_window.h"
#include "shell/sim_dispatch.h"
#include "shell/toolbar.h"
#include "shell/toolbar_layout.h"
#include "shell/toolset_file.h"
#include "shell/workbench.h"
#include "sketch/sketch_window.h"
#include "tests/support/keyboard_focus.h"
#include "tests/support/message_capture.h"
#include "tests/support/program_in_process.h"
#include "tests/support/program_with_runs.h"
#include "tests/support/run_options_answer.h"
#include "tests/support/run_series.h"
#include "tests/support/run_program.h"
#include "tests/support/screenshot.h"
#include "tests/support/slow_build.h"
#include "tests/support/window_manager.h"
#include "tests/support/print_settings.h"
#include "tools/graphic/text_window.h"
#include "tools/graphic/tool_entries.h"
#include "tools/graphic/tool_instance.h"
#include "tools/graphic/tools_window.h"
#include "winapi/winapi_internal.h"
#include "winapi/wx_internal.h"

namespace {

std::string Dir;

const auto *Env = ::testing::AddGlobalTestEnvironment(new Bundled_model_program("kes_menufiles", &Dir));

const int WAIT_MS = (int)(30000 * Slow_build_factor);

// The file dialog answers these paths in turn ("" or none left: cancelled).
std::deque<std::string> Answers;
int Files_asked = 0;
bool choose(const File_dialog_request &, File_dialog_answer *answer) {
    Files_asked++;
    if (Answers.empty()) return false;
    std::string path = Answers.front();
    Answers.pop_front();
    if (path.empty()) return false;
    answer->paths = {path};
    return true;
}
// Message boxes and questions answer this (7: No).
int Box_answer = 7;
std::vector<std::string> Boxes;  // the texts the message boxes showed
int answer_box(const char *text, const char *, unsigned) {
    Boxes.push_back(text ? text : "");
    return Box_answer;
}

bool idle() {
    return !sim_dispatch_busy() && EV.work_count == 0 && !progress_window() && data_commands_idle(0) &&
           wait_for_model_reads(0);
}

// Idle, and what was posted to the window thread (a menu command, or what
// a command posted in turn) handled.
bool handled() { return posted_message_count() == 0 && idle(); }

void menu(int command) { KestroPostMessage(main_window(), WM_COMMAND, (WPARAM)command, 0); }

void write_file(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int lines_starting(const std::string &text, const std::string &start) {
    int n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, start.size(), start) == 0) n++;
    return n;
}

int lines_equal(const std::string &text, const std::string &whole) {
    int n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) n += line == whole;
    return n;
}

bool listed(const std::string &file) {
    Model_runs *runs = model_runs((Block_slot)GV.model);
    for (const Run_entry &e : runs->entries)
        if (std::filesystem::path(e.name).stem() == std::filesystem::path(file).stem()) return true;
    return false;
}

// A run of the model under run name (made with the menu's Simulate).
std::string simulate(const std::string &name) {
    current_run_setup().run_name = name;
    set_toolbar_field(toolbar_run_name_field(), name);
    const std::string path = run_file_of(name);
    std::filesystem::remove(path);
    // The run options are taken as they stand.
    Run_options_answer ok(IDOK);
    menu(501);
    EXPECT_TRUE(pump_until([] { return sim_dispatch_busy(); }, 2000) || std::filesystem::exists(path));
    EXPECT_TRUE(pump_until(idle, WAIT_MS));
    EXPECT_EQ(ok.shown(), 1);
    return path;
}

class Menu_files : public ::testing::Test {
protected:
    void SetUp() override {
        Dialog_hooks hooks = dialog_hooks();
        saved_ = hooks;
        hooks.choose_file = choose;
        hooks.message_box = answer_box;
        set_dialog_hooks(hooks);
        Answers.clear();
        Box_answer = 7;
        ASSERT_TRUE(pump_until(idle, WAIT_MS));
        model_ = (Block_slot)GV.model;
        setup_ = current_run_setup();
    }
    // The run set-up (run name, control and save-list files) goes back to
    // what the test found, while the model it belongs to is still current.
    void TearDown() override {
        EXPECT_TRUE(pump_until(idle, WAIT_MS));
        set_dialog_hooks(saved_);
        if ((Block_slot)GV.model == model_) current_run_setup() = setup_;
    }
    Dialog_hooks saved_{};
    Block_slot model_ = nullptr;
    Model_run_setup setup_;
};

TEST_F(Menu_files, TheSensitivityDialogTakesItsFilesThenTheRunIsMadeAndExported) {
    const std::string control = Dir + "/vary.ksc", save = Dir + "/keep.lst";
    write_file(control, "20,M,5\nbirth rate = RANDOM_UNIFORM(0.02, 0.06)\n");
    write_file(save, "Population\n");
    current_run_setup().run_name = "sens";
    current_run_setup().sensitivity.clear();
    current_run_setup().sens_save_list.clear();
    set_toolbar_field(toolbar_run_name_field(), "sens");
    std::filesystem::remove(run_file_of("sens"));

    // OK with a file missing is refused with a note; Browse fills each field.
    std::vector<std::function<bool()>> steps;
    std::string note;
    // A button pressed: its command reaches the dialog as a click's would.
    auto click = [](int id) {
        return [id] {
            HWND d = run_files_dialog_window();
            if (!d || !KestroGetDlgItem(d, id)) return false;
            KestroPostMessage(d, WM_COMMAND, (WPARAM)id, (LPARAM)KestroGetDlgItem(d, id));
            return true;
        };
    };
    int shown_ticks = 0;
    steps.push_back([&] { return run_files_dialog_window() && KestroIsWindowVisible(run_files_dialog_window()) && ++shown_ticks > 3; });
    steps.push_back(click(IDOK));
    steps.push_back([&] {
        char text[256] = "";
        get_dlg_item_text(run_files_dialog_window(), 515, text, sizeof text);
        note = text;
        Answers = {control};
        return !note.empty();
    });
    steps.push_back(click(1662));
    steps.push_back([&] {
        Answers = {save};
        return Answers.size() == 1;
    });
    steps.push_back(click(1663));
    steps.push_back([&] {
        screenshot("sensitivity-setup", 0);
        return true;
    });
    steps.push_back(click(IDOK));
    size_t next = 0;
    int ticks = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
        if (++ticks > 600) {
            if (HWND d = run_files_dialog_window()) KestroEndDialog(d, 0);
            timer.Stop();
            return;
        }
        if (next < steps.size() && steps[next]()) next++;
    });
    timer.Start(150);
    menu(538);
    ASSERT_TRUE(pump_until([&] { return next == steps.size() && !run_files_dialog_window(); }, WAIT_MS));
    timer.Stop();
    EXPECT_EQ(note, fsid2str(3608));
    EXPECT_EQ(std::filesystem::absolute(current_run_setup().sensitivity), control);
    EXPECT_EQ(std::filesystem::absolute(current_run_setup().sens_save_list), save);
    ASSERT_TRUE(pump_until([] { return std::filesystem::exists(run_file_of("sens")); }, WAIT_MS));
    ASSERT_TRUE(pump_until(idle, WAIT_MS));
    EXPECT_TRUE(listed("sens.kdf"));

    // Its twenty simulations exported as a table.
    const std::string out = Dir + "/sens-out.tab";
    Answers = {run_file_of("sens"), out};
    menu(584);
    ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(out); }, WAIT_MS));
    ASSERT_TRUE(pump_until(idle, WAIT_MS));
    const std::string table = slurp(out);
    std::istringstream in(table);
    int rows = 0;
    for (std::string line; std::getline(in, line);) rows += !line.empty();
    EXPECT_GE(rows, 20) << table.substr(0, 300);

    // An ordinary run exported as sensitivity data says it has none.
    Message_capture cap;
    const std::string base = simulate("plain");
    Answers = {base, Dir + "/plain-sens.tab"};
    menu(584);
    ASSERT_TRUE(pump_until([&] {
        for (auto n : cap.numbers())
            if (n == std::make_pair(6, 2153)) return true;
        return false;
    }, WAIT_MS));
    current_run_setup().sensitivity.clear();
    current_run_setup().sens_save_list.clear();
}

// Return in the sensitivity set-up, with its files filled in and the focus
// where the dialog puts it, presses OK: the run is made and no file dialog
// opens.
TEST_F(Menu_files, ReturnInTheSensitivitySetUpPressesOk) {
    const std::string control = Dir + "/vary-return.ksc", save = Dir + "/keep-return.lst";
    write_file(control, "4,M,5\nbirth rate = RANDOM_UNIFORM(0.02, 0.06)\n");
    write_file(save, "Population\n");
    Model_run_setup &setup = current_run_setup();
    setup.sensitivity = control;
    setup.sens_save_list = save;
    setup.run_name = "sensret";
    set_toolbar_field(toolbar_run_name_field(), "sensret");
    std::filesystem::remove(run_file_of("sensret"));
    Files_asked = 0;
    Answers.clear();

    // The dialog is modal: the timer types Return into it, and ends it
    // should Return not (a test that fails is not left waiting).
    bool typed = false;
    int ticks = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
        HWND d = run_files_dialog_window();
        if (typed && d && ++ticks > 40) KestroEndDialog(d, 0);
        if (typed || !d || !KestroIsWindowVisible(d)) return;
        wxWindow *w = wx_of(d);
        wxWindow *focus = wxWindow::FindFocus();
        if (!w || !focus || wxGetTopLevelParent(focus) != w) return;
        screenshot("sensitivity-setup-return", 0);
        typed = true;
        wxUIActionSimulator().Char(WXK_RETURN);
    });
    timer.Start(150);
    menu(538);
    ASSERT_TRUE(pump_until([&] { return typed && !run_files_dialog_window(); }, WAIT_MS));
    timer.Stop();
    EXPECT_EQ(Files_asked, 0);
    ASSERT_LE(ticks, 40) << "Return left the set-up open";
    ASSERT_TRUE(pump_until([] { return std::filesystem::exists(run_file_of("sensret")); }, WAIT_MS));
    ASSERT_TRUE(pump_until(idle, WAIT_MS));
}

// Simulate from the menu shows the run options: a report without a usable
// number of steps is refused with a note; streaming and the report ticked
// make a streamed run file, the payoff report and the prediction errors,
// and the model's run set-up keeps them.
TEST_F(Menu_files, TheRunOptionsSwitchTheRunAndTheSetUpKeepsThem) {
    const std::string payoff = Dir + "/policy.kpd";
    write_file(payoff, "*P\nPopulation 1\n");
    Model_run_setup &setup = current_run_setup();
    const Model_run_setup kept = setup;
    setup.payoff = payoff;
    setup.run_name = "options";
    set_toolbar_field(toolbar_run_name_field(), "options");
    for (const char *f : {"options.kdf", "options.rep", "options_1step.err"}) std::filesystem::remove(Dir + "/" + f);

    std::string note, question;
    bool started_clear = false;
    Run_options_answer answer(IDOK);
    answer.set_before([&](HWND d) {
        started_clear = !KestroIsDlgButtonChecked(d, 1674) && !KestroIsDlgButtonChecked(d, 1675) &&
                        !KestroIsDlgButtonChecked(d, 1676);
        question = dlg_text(d, 515);
        KestroCheckDlgButton(d, 1675, 1);
        KestroCheckDlgButton(d, 1676, 1);
        vwx_set_dlg_item_text(d, 1677, "none");
        KestroSendMessage(d, WM_COMMAND, IDOK, 0);  // refused: the note says why
        note = dlg_text(d, 516);
        vwx_set_dlg_item_text(d, 1677, "1");
        screenshot("run-options");  // once the dialog shows what was done to it
    });
    menu(501);
    ASSERT_TRUE(pump_until([] { return std::filesystem::exists(run_file_of("options")); }, WAIT_MS));
    ASSERT_TRUE(pump_until(idle, WAIT_MS));
    EXPECT_EQ(answer.shown(), 1);
    EXPECT_TRUE(started_clear);
    EXPECT_NE(question.find("options"), std::string::npos) << question;
    EXPECT_EQ(note, fsid2str(3615));
    EXPECT_TRUE(current_run_setup().minmem);
    EXPECT_EQ(current_run_setup().report_steps, 1);
    const std::string run = slurp(run_file_of("options"));
    ASSERT_GT(run.size(), 3u);
    EXPECT_EQ(run[3], 'r');
    EXPECT_TRUE(std::filesystem::exists(Dir + "/options.rep"));
    EXPECT_TRUE(listed("options.kdf"));
    current_run_setup() = kept;
}

TEST_F(Menu_files, EachExportRowWritesItsFormatAndACancelWritesNothing) {
    const std::string run = simulate("base");
    ASSERT_TRUE(std::filesystem::exists(run));
    struct Case {
        int command;
        const char *output;
        std::function<void(const std::string &)> check;
    } cases[] = {
        // DAT text: the name on a line of its own, then its times and values.
        {543, "e.dat", [](const std::string &t) { EXPECT_EQ(lines_equal(t, "Population"), 1); }},
        {544, "e.tab", [](const std::string &t) { EXPECT_EQ(lines_starting(t, "Population\t"), 1); }},
        {545, "e.wk1", [](const std::string &t) { EXPECT_EQ(t.compare(0, 4, std::string("\0\0\2\0", 4)), 0); }},
        {546, "e.xls", [](const std::string &t) { EXPECT_EQ(t.compare(0, 2, std::string("\x09\0", 2)), 0); }},
        // The format follows the ending of the name chosen.
        {547, "by-ending.xls", [](const std::string &t) { EXPECT_EQ(t.compare(0, 2, std::string("\x09\0", 2)), 0); }},
        {547, "by-ending.dat", [](const std::string &t) { EXPECT_EQ(lines_equal(t, "Population"), 1); }},
        // A data list: a row per value.
        {586, "e.txt", [](const std::string &t) { EXPECT_GT(lines_starting(t, "Population\t"), 100); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        const std::string out = Dir + "/" + c.output;
        Answers = {run, out};
        menu(c.command);
        ASSERT_TRUE(pump_until([] { return Answers.empty(); }, WAIT_MS));
        ASSERT_TRUE(pump_until(idle, WAIT_MS));
        ASSERT_TRUE(std::filesystem::exists(out));
        c.check(slurp(out));
    }
    // Cancelling the run's dialog or the output's ends the command.
    Message_capture cap;
    for (std::deque<std::string> answers : {std::deque<std::string>{""}, std::deque<std::string>{run, ""}}) {
        Answers = answers;
        menu(544);
        ASSERT_TRUE(pump_until([] { return Answers.empty(); }, WAIT_MS));
        ASSERT_TRUE(pump_until(idle, WAIT_MS));
    }
    ASSERT_TRUE(pump_until(handled, WAIT_MS));
    EXPECT_FALSE(std::filesystem::exists(Dir + "/base.tab"));
    EXPECT_TRUE(cap.numbers().empty());
}

TEST_F(Menu_files, AnImportMakesADatasetAndListsItWithTheRuns) {
    write_file(Dir + "/obs.dat", "obs\n0 10\n50 16\n100 4\n");
    write_file(Dir + "/sales.tab", "Time\t0\t100\t200\nsales\t5\t6\t7\n");
    write_file(Dir + "/orders.tab", "Time\t0\t50\t100\norders\t1\t3\t2\n");
    // Lotus and workbook files: a run exported in those formats.
    const std::string run = simulate("to_import");
    for (auto [command, file] : {std::pair<int, const char *>{545, "sheet.wk1"}, {546, "book.xls"}}) {
        Answers = {run, Dir + "/" + file};
        menu(command);
        ASSERT_TRUE(pump_until([] { return Answers.empty(); }, WAIT_MS));
        ASSERT_TRUE(pump_until(idle, WAIT_MS));
    }
    struct Case {
        int command;
        const char *input, *dataset;
    } cases[] = {{533, "obs.dat", "obs.kdf"},     {540, "orders.tab", "orders.kdf"}, {548, "sales.tab", "sales.kdf"},
                 {549, "sheet.wk1", "sheet.kdf"}, {550, "book.xls", "book.kdf"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        Answers = {Dir + "/" + c.input};
        menu(c.command);
        ASSERT_TRUE(pump_until([] { return Answers.empty(); }, WAIT_MS));
        ASSERT_TRUE(pump_until(idle, WAIT_MS));
        const std::string dataset = Dir + "/" + c.dataset;
        ASSERT_TRUE(std::filesystem::exists(dataset));
        int h = kdf_open(dataset.c_str());
        ASSERT_GE(h, 0);
        EXPECT_EQ(kdf_type(h), 'A');
        EXPECT_TRUE(listed(c.dataset));
    }
}

// An import's messages open a list titled with the import and its file,
// not with the command line of the run made before it.
TEST_F(Menu_files, AnImportsMessagesAreTitledWithTheImport) {
    simulate("before_import");
    close_tool_windows({"Kestro_text"});
    write_file(Dir + "/bad.tab", "Time\t0\t50\t100\nsales\t5\tx\t7\n");
    Box_answer = IDOK;  // the box that says the file was not converted
    Answers = {Dir + "/bad.tab"};
    menu(540);
    ASSERT_TRUE(pump_until([] { return Answers.empty(); }, WAIT_MS));
    ASSERT_TRUE(pump_until([] { return idle() && !tool_windows_of("Kestro_text").empty(); }, WAIT_MS));
    std::vector<std::string> titles;
    for (HWND w : tool_windows_of("Kestro_text"))
        if (Tool_instance *t = tool_of_window(w)) titles.push_back(t->title);
    char expected[256];
    snprintf(expected, sizeof expected, fsid2str(4762), "bad.tab");
    EXPECT_EQ(titles, std::vector<std::string>{expected});
    screenshot("import-messages");
    close_tool_windows({"Kestro_text"});
}

TEST_F(Menu_files, AnAddedChangesFileGoesWithTheNextRunAndTheChangesCanBeWritten) {
    const std::string cin = Dir + "/faster.cin";
    write_file(cin, "birth rate = 0.07\n");
    Answers = {cin};
    Box_answer = 7;  // No: only for the next runs
    menu(581);
    ASSERT_TRUE(pump_until([] { return Answers.empty() && EV.work_count == 0; }, WAIT_MS));
    EXPECT_EQ(std::filesystem::absolute(current_run_setup().changes_files), cin);
    const std::string run = simulate("changed");
    int h = kdf_open(run.c_str());
    ASSERT_GE(h, 0);
    float value = 0;
    ASSERT_EQ(const_vals("birth rate", h, &value), 1);
    EXPECT_FLOAT_EQ(value, 0.07f);
    kdf_close(h);

    // The pending changes (the added file read into them) written out.
    const std::string written = Dir + "/written.cin";
    Answers = {written};
    menu(582);
    ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(written); }, WAIT_MS));
    EXPECT_NE(slurp(written).find("0.07"), std::string::npos) << slurp(written);
    current_run_setup().changes_files.clear();
}

TEST_F(Menu_files, TheSelectionWindowRecordsTheVariablesPicked) {
    // It opens on the variable picked at the time, then adds each pick
    // that changes the variable (the same one picked again adds no line).
    ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
    menu(566);
    ASSERT_TRUE(pump_until(selection_window_open, WAIT_MS));
    for (const char *name : {"Population", "births", "births", "deaths"})
        ASSERT_EQ(_set_wb_item(name, 0, (int)strlen(name), 0, nullptr), 1);
    Shown_lines *lines = text_window_lines(selection_text_window());
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->lines(0, lines->count()), (std::vector<std::string>{"Population", "births", "deaths"}));
    screenshot("selection-window");
    // Opened again it comes to the front rather than twice.
    menu(566);
    ASSERT_TRUE(pump_until(handled, WAIT_MS));
    EXPECT_EQ(text_window_lines(selection_text_window()), lines);
    close_selection_window();
    EXPECT_TRUE(pump_until([] { return !selection_window_open(); }, WAIT_MS));
    EXPECT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);  // nothing to record into
}

// The main menu's rows that open a dialog of their own (About, Print
// options, Appearance, Optimise) or ask for files (Lotus import,
// game decisions): each opens it over the program, and Cancel closes it
// with nothing run.
TEST_F(Menu_files, EachDialogRowOpensItsDialogAndCancelClosesIt) {
    const struct {
        int command;
        bool file_dialog;
    } rows[] = {{518, false}, {525, false}, {529, false}, {534, false}, {549, true}, {551, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.command);
        std::string title;
        int ticks = 0, closes = 0;
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
            HWND d = KestroTopDialog;
            if (++ticks > 300 || !d) return;
            if (title.empty()) {
                char text[256] = "";
                get_window_text(d, text, sizeof text);
                title = text[0] ? text : "(untitled)";
                screenshot(("menu-row-" + std::to_string(row.command)).c_str(), 0);
                return;
            }
            // Cancel; a dialog that only closes takes OK.
            KestroSendMessage(d, WM_COMMAND, closes++ % 2 ? IDOK : IDCANCEL, 0);
        });
        timer.Start(150);
        const int asked = Files_asked;
        Box_answer = 6;  // the run-options question before Optimise
        menu(row.command);
        if (row.file_dialog) {
            EXPECT_TRUE(pump_until([&] { return Files_asked > asked && idle(); }, WAIT_MS));
        } else {
            EXPECT_TRUE(pump_until([&] { return !title.empty() && !KestroTopDialog && idle(); }, WAIT_MS)) << title;
            EXPECT_LE(closes, 2) << title;
        }
        timer.Stop();
        Box_answer = 7;
        EXPECT_TRUE(pump_until(handled, WAIT_MS));
    }
}

// The top dialog's title once one shows, then Cancel on it (OK for one
// that only closes); the timer runs while the test waits.
struct Dialog_watch {
    std::string title;
    int closes = 0;
    const char *shot;
    wxTimer timer;
    explicit Dialog_watch(const char *shot_name) : shot(shot_name) {
        timer.Bind(wxEVT_TIMER, [this](wxTimerEvent &) {
            HWND d = KestroTopDialog;
            if (!d || closes > 4) return;
            if (title.empty()) {
                char text[256] = "";
                get_window_text(d, text, sizeof text);
                title = text[0] ? text : "(untitled)";
                screenshot(shot, 0);
                return;
            }
            KestroSendMessage(d, WM_COMMAND, closes++ % 2 ? IDOK : IDCANCEL, 0);
        });
        timer.Start(150);
    }
};

// The subscript control opens its panel; closing hides it again.
TEST_F(Menu_files, TheSubscriptRowOpensItsPanelAndClosingHidesIt) {
    ASSERT_FALSE(Subscript_panel.shown);
    menu(567);
    ASSERT_TRUE(pump_until([] { return Subscript_panel.dialog && Subscript_panel.shown && KestroIsWindowVisible(Subscript_panel.dialog); }, WAIT_MS));
    screenshot("menu-row-567");
    // The bundled model has no ranges: the panel says so on its tab.
    auto *tabs = dynamic_cast<wxBookCtrlBase *>(wx_of(KestroGetDlgItem(Subscript_panel.dialog, PANEL_TABS)));
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->GetPageCount(), 1u);
    EXPECT_EQ(std::string(tabs->GetPageText(0).utf8_str()), fsid2str(1750));
    KestroSendMessage(Subscript_panel.dialog, WM_COMMAND, PANEL_CLOSE, 0);  // its close button
    EXPECT_TRUE(pump_until([] { return !Subscript_panel.shown && !KestroIsWindowVisible(Subscript_panel.dialog); }, WAIT_MS));
}

// A recent-model row opens the model its slot names; an empty slot leaves
// the current model as it was.
TEST_F(Menu_files, ARecentModelRowOpensItsModelAndAnEmptySlotChangesNothing) {
    const std::string first = current_model_path(), again = Dir + "/again.kmf";
    std::filesystem::copy_file(first, again, std::filesystem::copy_options::overwrite_existing);
    recent_models()->slots[0] = again;
    recent_models()->slots[1].clear();
    menu(569);  // the empty second slot
    ASSERT_TRUE(pump_until(handled, WAIT_MS));
    EXPECT_EQ(current_model_path(), first);
    menu(568);
    EXPECT_TRUE(pump_until([&] { return current_model_path() == again && wait_for_model_reads(0) && idle(); }, WAIT_MS))
        << current_model_path();
    screenshot("menu-row-568");
    // The File menu shows the list after a separator: the model just read
    // first, then the other paths in their slots' order.
    HMENU file = KestroGetSubMenu(KestroGetMenu(main_window()), 0);
    std::vector<std::string> shown;
    int first_entry = -1;
    for (int i = 0; i < KestroGetMenuItemCount(file); i++) {
        int id = KestroGetMenuItemID(file, i);
        if (id < RECENT_MODEL_FIRST_ID || id >= RECENT_MODEL_FIRST_ID + RECENT_MODEL_SLOTS) continue;
        if (first_entry < 0) first_entry = i;
        shown.push_back(KestroGetMenuItemText(file, i));
    }
    std::vector<std::string> listed;
    for (const std::string &path : recent_models()->slots)
        if (!path.empty()) listed.push_back(recent_entry_text(path));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0], recent_entry_text(again));
    EXPECT_EQ(shown, listed);
    EXPECT_EQ(KestroGetMenuItemID(file, first_entry - 1), 0) << "a separator stands before the entries";
}

// The File menu writes the open model as model text, which kmt2kmf reads
// back to a model that runs to the same values.
TEST_F(Menu_files, TheModelIsWrittenAsModelText) {
    HMENU file = KestroGetSubMenu(KestroGetMenu(main_window()), 0);
    bool offered = false;
    for (int i = 0; i < KestroGetMenuItemCount(file); i++)
        if (KestroGetMenuItemID(file, i) == 583) offered = KestroGetMenuItemText(file, i) == "Write model as &text...";
    EXPECT_TRUE(offered);
    const std::string written = Dir + "/written";
    std::filesystem::remove(written + ".kmt");
    Answers = {written};
    menu(583);
    ASSERT_TRUE(pump_until([&] { return Answers.empty() && idle(); }, WAIT_MS));
    const std::string text = slurp(written + ".kmt");  // the ending is put on
    EXPECT_EQ(text.compare(0, 8, "{UTF-8}\n"), 0) << text;
    EXPECT_NE(text.find("births"), std::string::npos) << text;
    const std::string before = simulate("before_text");
    std::string out;
    ASSERT_EQ(run_program("kmt2kmf", {written + ".kmt", Dir + "/written.kmf"}, Dir, &out, true), 0) << out;
    ASSERT_EQ(run_program("kesrun", {Dir + "/written.kmf", "--out", Dir, "--run", "after_text"}, Dir, &out, true), 0)
        << out;
    const std::vector<float> population = run_series(before, "Population");
    EXPECT_FALSE(population.empty());
    EXPECT_EQ(run_series(Dir + "/after_text.kdf", "Population"), population);
}

// The output-windows row: with no output window it says so in a message
// box; with one it offers the chooser, and Cancel leaves the focus alone.
TEST_F(Menu_files, TheOutputWindowsRowSaysWhenThereIsNoneAndOffersTheChooserOtherwise) {
    // The graphs earlier cases opened go first.
    for (HWND w : output_tool_windows()) destroy_tool_window(w);
    ASSERT_TRUE(pump_until([] { return output_tool_windows().empty(); }, WAIT_MS));
    Boxes.clear();
    menu(578);
    ASSERT_TRUE(pump_until([] { return !Boxes.empty() && idle(); }, WAIT_MS));
    EXPECT_NE(Boxes.back().find(fsid2str(2301)), std::string::npos) << Boxes.back();
    // An output window: the tool set's first entry for the workbench variable.
    simulate("for_graph");
    Tool_set set;
    ASSERT_GT(_read_toolset(&set, nullptr, 0), 0);
    ASSERT_EQ(atool_action(set.entries[0], false, false), 1);
    ASSERT_TRUE(pump_until([] { return !output_tool_windows().empty() && idle(); }, WAIT_MS));
    // The window manager has given the new window the keyboard before the
    // chooser opens over it (else the focus still moves after).
    Stillness settled;
    pump_until([&] {
        HWND focus = KestroGetFocus();
        wxWindow *w = wx_of(focus);
        auto *frame = w ? dynamic_cast<wxTopLevelWindow *>(wxGetTopLevelParent(w)) : nullptr;
        return frame && frame->IsActive() && settled.still_for(focus, wxGetLocalTimeMillis().GetValue(), 300);
    }, WAIT_MS);
    const HWND before = KestroGetFocus();
    Dialog_watch watch("menu-row-578");
    menu(578);
    EXPECT_TRUE(pump_until([&] { return !watch.title.empty() && !KestroTopDialog && idle(); }, WAIT_MS));
    EXPECT_EQ(watch.closes, 1) << watch.title;
    // The focus comes back to the window that had it (to its frame, as
    // after every modal dialog).
    auto frame_of = [](HWND w) { return wx_of(w) ? wxGetTopLevelParent(wx_of(w)) : nullptr; };
    EXPECT_TRUE(pump_until([&] { return frame_of(KestroGetFocus()) == frame_of(before); }, WAIT_MS));
}

// Help hands the installed help document to the system's viewer, as one
// argument with no shell between.
TEST_F(Menu_files, TheHelpRowOpensTheHelpDocument) {
    std::vector<std::string> opened;
    auto saved = g_open_document;
    g_open_document = [&](const std::string &target) {
        opened.push_back(target);
        return 1;
    };
    ASSERT_EQ(access(help_document_path().c_str(), R_OK), 0) << help_document_path();
    menu(580);
    EXPECT_TRUE(pump_until([&] { return !opened.empty() && idle(); }, WAIT_MS));
    g_open_document = saved;
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], help_document_path());
}

// With no program on the desktop to show the help document, the user is
// told so in a box of the program's own, and nothing the opener prints
// reaches the terminal the program runs in.
TEST_F(Menu_files, WithNoBrowserTheHelpRowSaysSoAndTheOpenersOutputStaysOffTheTerminal) {
    const std::string bin = Dir + "/no-browser", terminal = Dir + "/terminal.txt";
    std::filesystem::create_directories(bin);
    write_file(bin + "/xdg-open",
               "#!/bin/sh\necho \"xdg-open: firefox: not found\" >&2\necho \"opening $1\"\nexit 3\n");
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    // The terminal: this process's standard output and error, for a while.
    fflush(stdout);
    fflush(stderr);
    const int saved_out = dup(1), saved_err = dup(2);
    const int into = open(terminal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(into, 1);
    dup2(into, 2);
    Message_capture cap;
    menu(580);
    const bool told = pump_until([&] { return !cap.numbers().empty(); }, WAIT_MS);
    fflush(stdout);
    fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    for (int fd : {saved_out, saved_err, into}) close(fd);
    setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(told);
    // A warning box says the document could not be opened.
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{7, 2287}}));
    EXPECT_EQ(slurp(terminal), "");
}

// Leaving the simulation set-up from the menu: the toolbar goes back to
// its normal buttons and the working values are dropped.
TEST_F(Menu_files, TheLeaveSetUpRowLeavesTheSimulationSetUp) {
    KestroPostMessage(active_toolbar(), WM_COMMAND, (WPARAM)TBC_SETUP, 0);
    ASSERT_TRUE(pump_until([] { return GV.sim_phase == 2 && toolbar_mode() == TB_SETUP && idle(); }, WAIT_MS));
    screenshot("menu-row-585-before");
    menu(585);
    EXPECT_TRUE(pump_until([] { return GV.sim_phase == 0 && toolbar_mode() == TB_NORMAL && idle(); }, WAIT_MS));
    EXPECT_EQ(GV.mod_values, nullptr);
}

// The language row: with one language file in the program's folder a
// message box says there is nothing to choose; with two the chooser
// shows them, and Cancel keeps the language and the settings as they were.
TEST_F(Menu_files, TheLanguageRowSaysWithOneFileAndOffersTheChooserWithTwo) {
    const std::string english = std::string(KES_BUILD_DIR) + "/" + res_default_file_name();
    const std::string folder = Dir + "/languages/";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(english, folder + res_default_file_name());
    // The program's folder is this one for the test (as the program records it).
    struct Program_dir_swap {
        uint32_t **saved_strings = EV.strings, saved_ref = EV.program_dir_ref;
        uint32_t **strings = _cblk_start_raw(0, 0, 0);
        explicit Program_dir_swap(const std::string &dir) {
            EV.strings = strings;
            EV.program_dir_ref = _cblk_alloc_strcpy(strings, dir.c_str(), 0);
        }
        ~Program_dir_swap() {
            EV.strings = saved_strings;
            EV.program_dir_ref = saved_ref;
            _cblk_clear(strings);
        }
    } swap(folder);
    ASSERT_EQ(program_dir(), folder);

    Boxes.clear();
    menu(591);
    EXPECT_TRUE(pump_until([] { return !Boxes.empty() && idle(); }, WAIT_MS));
    ASSERT_FALSE(Boxes.empty());
    EXPECT_NE(Boxes.back().find(fsid2str(2362)), std::string::npos) << Boxes.back();

    // A second language beside the first.
    Krf_image image;
    std::string why;
    std::ifstream in(english, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(krf_read(bytes, &image, &why)) << why;
    image.language = "Deutsch";
    std::vector<std::string> errors;
    const std::vector<uint8_t> german = krf_write(image, &errors);
    std::ofstream(folder + "de.krf", std::ios::binary).write((const char *)german.data(), (std::streamsize)german.size());
    ASSERT_EQ(vr_select_language_file(1), 2);

    const std::string settings_before = slurp(Dir + "/.kesread");
    const std::string text_before = fsid2str(2360);
    Boxes.clear();
    {
        Dialog_watch watch("menu-row-591");
        menu(591);
        EXPECT_TRUE(pump_until([&] { return !watch.title.empty() && !KestroTopDialog && idle(); }, WAIT_MS));
        EXPECT_EQ(watch.closes, 1);
    }
    EXPECT_TRUE(Boxes.empty());  // nothing changed, nothing said
    EXPECT_EQ(fsid2str(2360), text_before);
    EXPECT_EQ(slurp(Dir + "/.kesread"), settings_before);
}

// A main-menu row (menu) or a toolbar button (button, by its command, in
// the layout the toolbar shows), pressed as the user does.
struct Press {
    int menu = 0, button = 0;
};
std::string named(const Press &p) {
    return p.menu ? "menu row " + std::to_string(p.menu) : "toolbar button " + std::to_string(p.button);
}
void press(const Press &p) {
    if (p.menu) {
        menu(p.menu);
        return;
    }
    const int row = toolbar_row_of(p.button);
    ASSERT_GE(row, 0) << "the toolbar does not show the button";
    click_toolbar_row(row);
    kestro_app_pump(600);  // the next click is not a double click
}

// New gives way to an empty model; Open asks for the file and reads the
// model chosen. Each from the File menu and from its toolbar button.
TEST_F(Menu_files, NewStartsAnEmptyModelAndOpenReadsTheModelChosen) {
    const std::string model = Dir + "/kesread.kmf";
    const Press presses[] = {{523, 0}, {524, 0}, {0, 523}, {0, 524}};
    for (const Press &p : presses) {
        SCOPED_TRACE(named(p));
        const int asked = Files_asked;
        const bool open = (p.menu ? p.menu : p.button) == 524;
        if (open) Answers = {model};
        press(p);
        if (open) {
            EXPECT_TRUE(pump_until([&] { return idle() && current_model_path() == model; }, WAIT_MS))
                << current_model_path();
            EXPECT_EQ(Files_asked, asked + 1);
            EXPECT_NE(model_origin((Block_slot)GV.model), ORIGIN_EMPTY);
        } else {
            EXPECT_TRUE(pump_until([] { return idle() && model_origin((Block_slot)GV.model) == ORIGIN_EMPTY; }, WAIT_MS));
            EXPECT_EQ(Files_asked, asked);
        }
    }
    // Open cancelled keeps the model.
    press({524, 0});
    ASSERT_TRUE(pump_until(handled, WAIT_MS));
    EXPECT_EQ(current_model_path(), model);
}

// The buttons of the control panel and the subscript control open their
// panels; the panel's close button hides each again.
TEST_F(Menu_files, ThePanelButtonsOpenTheirPanels) {
    const struct {
        int button;
        HWND (*dialog)();
        const char *shot;
    } cases[] = {
        {564, [] { return Panel.dialog; }, "button-564"},
        {567, [] { return Subscript_panel.shown ? Subscript_panel.dialog : nullptr; }, "button-567"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        press({0, c.button});
        ASSERT_TRUE(pump_until([&] { return c.dialog() && KestroIsWindowVisible(c.dialog()) && idle(); }, WAIT_MS));
        screenshot(c.shot);
        HWND d = c.dialog();
        KestroSendMessage(d, WM_COMMAND, PANEL_CLOSE, 0);
        EXPECT_TRUE(pump_until([d] { return !KestroIsWindowVisible(d); }, WAIT_MS));
    }
}

// The control file's Browse in the sensitivity set-up opens the system's
// file dialog over the set-up, its owner, though the control panel stands
// open at the main window's right.
TEST_F(Menu_files, TheControlFileChooserOpensOverTheSetUpThatAskedForIt) {
    press({0, 564});
    ASSERT_TRUE(pump_until([] { return Panel.dialog && KestroIsWindowVisible(Panel.dialog) && idle(); }, WAIT_MS));
    Dialog_hooks hooks = dialog_hooks();
    hooks.choose_file = saved_.choose_file;  // the system's file dialog
    set_dialog_hooks(hooks);
    wxWindow *owner = nullptr, *parent = nullptr;
    bool browsed = false, answered = false;
    int shown_ticks = 0;
    wxTimer driver;
    driver.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
        HWND setup = run_files_dialog_window();
        if (!browsed && setup && KestroIsWindowVisible(setup) && KestroGetDlgItem(setup, 1662)) {
            owner = wx_of(setup);
            browsed = true;
            KestroPostMessage(setup, WM_COMMAND, 1662, (LPARAM)KestroGetDlgItem(setup, 1662));
            return;
        }
        wxFileDialog *d = Running_file_dialog && Running_file_dialog->IsShown() ? Running_file_dialog : nullptr;
        // The file dialog answered, the set-up is cancelled.
        if (answered && !d && setup) KestroEndDialog(setup, 0);
        if (!d || answered) return;
        // Looked at once it has been up half a second, drawn.
        if (++shown_ticks < 5) return;
        answered = true;
        parent = d->GetParent();
        screenshot("control-file-chooser", 0);
        d->EndModal(wxID_CANCEL);
    });
    driver.Start(100);
    menu(538);
    const bool done = pump_until([&] { return answered && !run_files_dialog_window(); }, WAIT_MS);
    driver.Stop();
    set_dialog_hooks(saved_);
    KestroSendMessage(Panel.dialog, WM_COMMAND, PANEL_CLOSE, 0);
    EXPECT_TRUE(pump_until([] { return !run_files_dialog_window() && !KestroIsWindowVisible(Panel.dialog) && idle(); },
                           WAIT_MS));
    ASSERT_TRUE(done) << "the file dialog did not come up";
    // The toolkit centres a file dialog over the window it belongs to.
    EXPECT_EQ(parent, owner) << "the file dialog belongs to another window";
}

// Data > Export runs and the set-up toolbar's data-file button open the
// system's file dialog over the main window, as the program's own dialogs
// open, while a small window (the Selection window) stands in front near
// the top: centred over that window, the dialog stood over the menu bar.
TEST_F(Menu_files, TheExportAndDataFileDialogsStandOverTheMainWindow) {
    select_window(1, -1, -1, -1, -1);
    ASSERT_TRUE(pump_until([] { return selection_text_window() && wait_until_placed(selection_text_window()); },
                           WAIT_MS));
    Dialog_hooks hooks = dialog_hooks();
    hooks.choose_file = saved_.choose_file;  // the system's file dialog
    set_dialog_hooks(hooks);
    const struct {
        const char *what;
        Press press;
        int mode;  // the toolbar's layout the button is in
    } cases[] = {{"Data > Export runs > As tab table", {544, 0}, TB_NORMAL},
                 {"the set-up's data-file button", {0, TBC_ADD_DATA}, TB_SETUP}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.mode == TB_SETUP) {
            press({0, TBC_SETUP});
            ASSERT_TRUE(pump_until([] { return toolbar_mode() == TB_SETUP && idle(); }, WAIT_MS));
        }
        RECT main{};
        POINT client{0, 0};
        ASSERT_TRUE(KestroGetFrameRect(main_window(), &main));
        KestroClientToScreen(main_window(), &client);  // below the menu bar
        std::set<unsigned long> before;
        for (const Managed_window &m : managed_windows(getpid())) before.insert(m.id);
        Frame_rect seen{};
        int stood = 0;
        bool answered = false;
        wxTimer driver;
        driver.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
            wxFileDialog *d = Running_file_dialog && Running_file_dialog->IsShown() ? Running_file_dialog : nullptr;
            if (!d || answered) return;
            // The program's one new frame, read from the window manager once
            // it has the size the dialog is given as it maps (three quarters
            // of the work area at most) and stands still.
            const Frame_rect area = work_area();
            const int width = std::min(860, (area.right - area.left) * 3 / 4);
            Frame_rect now{};
            for (const Managed_window &m : managed_windows(getpid()))
                if (m.viewable && !before.count(m.id) && m.width == width) now = outer_frame(m);
            stood = now.right > now.left && now.left == seen.left && now.top == seen.top ? stood + 1 : 0;
            seen = now;
            if (stood < 5) return;
            answered = true;
            screenshot("file-dialog-over-main", 0);
            d->EndModal(wxID_CANCEL);
        });
        driver.Start(100);
        press(c.press);
        const bool done = pump_until([&] { return answered && !Running_file_dialog && idle(); }, WAIT_MS);
        driver.Stop();
        if (c.mode == TB_SETUP) press({0, TBC_LEAVE});
        ASSERT_TRUE(done) << "the file dialog did not come up";
        EXPECT_GE(seen.top, client.y) << "over the menu bar";
        EXPECT_NEAR((seen.left + seen.right) / 2, (main.left + main.right) / 2, 40);
        EXPECT_NEAR((seen.top + seen.bottom) / 2, (main.top + main.bottom) / 2, 40);
    }
    set_dialog_hooks(saved_);
    close_selection_window();
    EXPECT_TRUE(pump_until([] { return toolbar_mode() == TB_NORMAL && idle(); }, WAIT_MS));
}

// A toolbar button that stands for a menu command hands the command to the
// main window from its job, which may still count as work under way when
// the command arrives (on a busy machine it often does): the command is
// done all the same.
TEST_F(Menu_files, AMenuCommandFromAToolbarJobIsDoneWhileTheJobStillCounts) {
    ASSERT_TRUE(pump_until(idle, WAIT_MS));
    work_count_add(1);  // the job, not yet ended
    EXPECT_EQ(toolbar_command(564), 1);
    const bool shown = pump_until([] { return Panel.dialog && KestroIsWindowVisible(Panel.dialog); }, 10000);
    work_count_add(-1);
    ASSERT_TRUE(shown) << "the control panel's command was dropped";
    KestroSendMessage(Panel.dialog, WM_COMMAND, PANEL_CLOSE, 0);
    EXPECT_TRUE(pump_until([] { return !KestroIsWindowVisible(Panel.dialog) && idle(); }, WAIT_MS));
}

// Escape closes the panels, which have a Close button but no Cancel, as
// it closes dialogs: the key, as the toolkit hands it to the panel's frame
// first, hides it. (Given to the frame directly: which window the display
// gives the keyboard to is the window manager's choice.)
TEST_F(Menu_files, EscapeClosesThePanels) {
    const int LIMIT_MS = 10000;
    const struct {
        int button;
        HWND (*dialog)();
    } cases[] = {
        {564, [] { return Panel.dialog; }},
        {567, [] { return Subscript_panel.shown ? Subscript_panel.dialog : nullptr; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        press({0, c.button});
        ASSERT_TRUE(pump_until([&] { return c.dialog() && KestroIsWindowVisible(c.dialog()) && idle(); }, WAIT_MS));
        HWND d = c.dialog();
        wxWindow *frame = wx_of(d);
        ASSERT_NE(frame, nullptr);
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = WXK_ESCAPE;
        key.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(key);
        const bool hidden = pump_until([d] { return !KestroIsWindowVisible(d); }, LIMIT_MS);
        // Hidden by hand should the key not have done it, for the next case.
        if (!hidden) KestroSendMessage(d, WM_COMMAND, PANEL_CLOSE, 0);
        EXPECT_TRUE(hidden) << "Escape left the panel open";
    }
}

// The set-up button switches the toolbar to the set-up's buttons, whose
// method button steps the integration method; the live button enters live
// simulation, whose buttons write the changes, add a changes file to the
// next run and leave it again.
TEST_F(Menu_files, TheSetUpAndLiveButtonsSwitchTheToolbarAndTheirButtonsDoTheirJob) {
    press({0, TBC_SETUP});
    ASSERT_TRUE(pump_until([] { return toolbar_mode() == TB_SETUP && GV.sim_phase == 2 && idle(); }, WAIT_MS));
    const int method = current_run_setup().method;
    press({0, TBC_METHOD});
    EXPECT_TRUE(pump_until([&] { return current_run_setup().method == (method + 1) % 6 && idle(); }, WAIT_MS));
    screenshot("button-643");
    press({0, TBC_LEAVE});
    ASSERT_TRUE(pump_until([] { return toolbar_mode() == TB_NORMAL && GV.sim_phase == 0 && idle(); }, WAIT_MS));
    current_run_setup().method = (uint8_t)method;  // the runs of the tests after this one integrate as before

    current_run_setup().run_name = "live-buttons";
    set_toolbar_field(toolbar_run_name_field(), "live-buttons");
    std::filesystem::remove(run_file_of("live-buttons"));
    press({0, TBC_LIVE});
    ASSERT_TRUE(pump_until([] { return toolbar_mode() == TB_LIVE && live_thread_running() && live_wait_idle(0) && idle(); },
                           WAIT_MS));
    screenshot("button-645");
    // Nothing changed yet: the button says so, asks for no file and
    // writes none.
    const std::string written = Dir + "/live-written.cin";
    Answers = {written};
    Boxes.clear();
    press({0, TBC_WRITE_CHANGES});
    EXPECT_TRUE(pump_until([] { return !Boxes.empty() && idle(); }, WAIT_MS));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].find(fsid2str(1014)), 0u) << Boxes[0];
    EXPECT_EQ(Answers.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(written));
    const std::string added = Dir + "/live-added.cin";
    std::ofstream(added) << "birth rate = 0.05\n";
    Answers = {added};
    Box_answer = 7;  // only for the runs to come
    press({0, TBC_ADD_CHANGES});
    EXPECT_TRUE(pump_until([&] { return Answers.empty() && idle(); }, WAIT_MS));
    EXPECT_EQ(std::filesystem::absolute(current_run_setup().changes_files), added);
    current_run_setup().changes_files.clear();
    press({0, TBC_LEAVE});
    EXPECT_TRUE(pump_until([] { return toolbar_mode() == TB_NORMAL && !live_thread_running() && idle(); }, WAIT_MS));
}

// A graph of the bundled model's run, with the focus.
HWND focused_graph() {
    current_run_setup().run_name = "pictured";
    set_toolbar_field(toolbar_run_name_field(), "pictured");
    std::filesystem::remove(run_file_of("pictured"));
    press({0, TBC_RUN});
    if (!pump_until([] { return idle() && std::filesystem::exists(run_file_of("pictured")); }, WAIT_MS)) return nullptr;
    if (_set_wb_item("Population", 0, 10, 0, nullptr) != 1) return nullptr;
    HWND graph = graph_tool((Block_slot)GV.model);
    if (!graph) return nullptr;
    if (!wait_until_placed(tool_window_wrapped(graph) ? KestroGetParent(graph) : graph)) return nullptr;
    return focus_given(graph) ? graph : nullptr;
}

// Print, copy and export picture act on the window with the focus: the
// graph's printout and picture are written where the file dialog says,
// and its picture is put on the clipboard.
TEST_F(Menu_files, ThePictureButtonsPrintCopyAndExportTheFocusedGraph) {
    Print_settings no_question;
    HWND graph = focused_graph();
    ASSERT_NE(graph, nullptr);
    if (wxTheClipboard->Open()) {
        wxTheClipboard->Clear();
        wxTheClipboard->Close();
    }
    const struct {
        int button;
        const char *file;
        const char *starts;
    } cases[] = {
        {TOOL_CMD_EXPORT, "graph.png", "\x89PNG"},
        {TOOL_CMD_PRINT, "graph.pdf", "%PDF"},
        {TOOL_CMD_COPY, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        if (c.file) Answers = {Dir + "/" + c.file};
        press({0, c.button});
        if (c.file) {
            const std::string path = Dir + "/" + c.file;
            ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(path) && idle(); }, WAIT_MS));
            EXPECT_EQ(slurp(path).rfind(c.starts, 0), 0u);
        } else {
            ASSERT_TRUE(pump_until([] {
                if (!wxTheClipboard->Open()) return false;
                const bool has = wxTheClipboard->IsSupported(wxDF_BITMAP);
                wxTheClipboard->Close();
                return has;
            }, WAIT_MS));
        }
    }
    destroy_tool_window(graph);
}

// Edit > Export... and Export as picture with the diagram focused write
// its view as a picture where the file dialog says: PNG, or PDF by the
// ending.
TEST_F(Menu_files, EditExportWithTheDiagramFocusedWritesItsViewAsAPicture) {
    ASSERT_TRUE(pump_until([] {
        sketch_follow_current_model();
        return sketch_frame_count() >= 1;
    }, WAIT_MS));
    HWND diagram = sketch_frame_at(0);
    const struct {
        int command;
        const char *file;
        const char *starts;
    } cases[] = {
        {494, "diagram.png", "\x89PNG"},
        {494, "diagram.pdf", "%PDF"},
        {487, "picture.png", "\x89PNG"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        set_window_focus(diagram, 0, 0);
        ASSERT_TRUE(pump_until([&] { return focus_window() == diagram && idle(); }, WAIT_MS)) << focus_window();
        const std::string path = Dir + "/" + c.file;
        Answers = {path};
        press({c.command, 0});
        ASSERT_TRUE(pump_until([&] { return Answers.empty() && std::filesystem::exists(path) && idle(); }, WAIT_MS));
        EXPECT_EQ(slurp(path).rfind(c.starts, 0), 0u);
    }
}

// No Save as or export of the window writes over a file it reads: a run
// exported, its sensitivity table or game decisions written, or a DAT text
// imported over the run itself, the model written as text over its own
// file, a graph exported over the run it shows and the diagram over the
// model: each is refused with a message naming both, the file as it was.
TEST_F(Menu_files, NoSaveAsOrExportWritesOverAFileItReads) {
    Print_settings no_question;
    HWND graph = focused_graph();
    ASSERT_NE(graph, nullptr);
    ASSERT_TRUE(pump_until([] {
        sketch_follow_current_model();
        return sketch_frame_count() >= 1;
    }, WAIT_MS));
    HWND diagram = sketch_frame_at(0);
    const std::string run = run_file_of("pictured"), model = current_model_path();
    ASSERT_TRUE(listed("pictured"));
    const struct {
        const char *what;
        Press press;
        std::deque<std::string> answers;
        std::string kept;
        HWND focus;
    } rows[] = {
        {"a run exported over itself", {544, 0}, {run, run}, run, nullptr},
        {"a sensitivity table over its run", {584, 0}, {run, run}, run, nullptr},
        {"game decisions over their run", {551, 0}, {run, run}, run, nullptr},
        {"a DAT text imported over itself", {533, 0}, {run}, run, nullptr},
        {"the model written as text over itself", {583, 0}, {model}, model, nullptr},
        {"a graph exported over the run it shows", {0, TOOL_CMD_EXPORT}, {run}, run, graph},
        {"the diagram exported over the model", {494, 0}, {model}, model, diagram},
    };
    // Were the user asked whether the file may be replaced, the answer
    // would be yes: the refusal does not rest on the question, and the
    // question is never put (the output is refused before it).
    Box_answer = 6;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        if (r.focus) {
            EXPECT_TRUE(focus_given(r.focus)) << "it has no focus";
        }
        const std::string before = slurp(r.kept);
        Message_capture cap;
        Answers = r.answers;
        Boxes.clear();
        press(r.press);
        bool refused = false;
        EXPECT_TRUE(pump_until([&] {
            for (const Captured_message &m : cap.messages()) refused = refused || m.number == 4800;
            return refused && Answers.empty() && idle();
        }, WAIT_MS)) << ::testing::PrintToString(cap.numbers()) << ::testing::PrintToString(Boxes);
        EXPECT_TRUE(slurp(r.kept) == before) << "written over";
        // The questions whether a file or a run's file may be replaced (the
        // capture shows numbered texts as "#number").
        for (const std::string &box : Boxes) EXPECT_TRUE(box != "#1315" && box != "#570") << box;
    }
    Box_answer = 7;
    destroy_tool_window(graph);
}

// Show model windows and Show output windows bring the diagram and the
// graphs forward with the focus, from the toolbar and the Window menu;
// Close sketch closes the diagram.
TEST_F(Menu_files, TheWindowGroupRowsAndButtonsBringTheirWindowsForwardAndCloseSketchClosesTheDiagram) {
    ASSERT_TRUE(pump_until([] {
        sketch_follow_current_model();
        return sketch_frame_count() >= 1;
    }, WAIT_MS));
    HWND diagram = sketch_frame_at(0);
    HWND graph = focused_graph();
    ASSERT_NE(graph, nullptr);
    HWND graph_frame = tool_window_wrapped(graph) ? KestroGetParent(graph) : graph;
    const struct {
        Press press;
        HWND focused;
    } cases[] = {
        {{0, 504}, diagram}, {{0, 530}, graph_frame}, {{504, 0}, diagram}, {{530, 0}, graph_frame},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(named(c.press));
        press(c.press);
        EXPECT_TRUE(pump_until([&] { return focus_window() == c.focused && idle(); }, WAIT_MS)) << focus_window();
    }
    destroy_tool_window(graph);
    const int diagrams = sketch_frame_count();
    // In the simulation set-up, with a value typed there, Close sketch and
    // New ask first, as Exit does: No keeps the diagram, the model and the
    // value; Yes closes.
    press({0, TBC_SETUP});
    ASSERT_TRUE(pump_until([] { return toolbar_mode() == TB_SETUP && GV.sim_phase == 2 && idle(); }, WAIT_MS));
    const Block_slot model = (Block_slot)GV.model;
    uint32_t rate = 0;
    ASSERT_NE(find_var(model, "birth rate", &rate), 0u);
    GV.mod_values[rate] = 0.07f;
    for (int command : {503, 523}) {
        SCOPED_TRACE(command);
        Boxes.clear();
        Box_answer = 7;
        menu(command);
        EXPECT_TRUE(pump_until([] { return !Boxes.empty() && handled(); }, WAIT_MS));
        EXPECT_EQ(sketch_frame_count(), diagrams);
        EXPECT_EQ((Block_slot)GV.model, model);
        EXPECT_EQ(GV.sim_phase, 2);
        ASSERT_NE(GV.mod_values, nullptr);
        EXPECT_EQ(GV.mod_values[rate], 0.07f);
    }
    Box_answer = 6;
    press({503, 0});
    EXPECT_TRUE(pump_until([&] { return sketch_frame_count() == diagrams - 1 && idle(); }, WAIT_MS));
    EXPECT_FALSE(KestroIsWindow(diagram));
    EXPECT_EQ(GV.sim_phase, 0);
    Box_answer = 7;
    // The model went with its diagram: the next tests have it again.
    Answers = {Dir + "/kesread.kmf"};
    menu(524);
    EXPECT_TRUE(pump_until([] { return idle() && current_model_path() == Dir + "/kesread.kmf"; }, WAIT_MS));
}

}  // namespace
