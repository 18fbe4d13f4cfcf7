// The reality-check window. See plausitest_window.h.
#include "shell/plausitest_window.h"

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <memory>

#include "analysis/plausitest.h"
#include "dialogs/control_panel.h"
#include "dialogs/window_dialogs.h"
#include "model/model.h"
#include "model/text/eq_output.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "shell/run_plan.h"
#include "shell/runs_list.h"
#include "shell/sim_dispatch.h"
#include "tools/graphic/plausitest_graphs.h"
#include "tools/graphic/text_window.h"
#include "tools/graphic/tool_instance.h"

namespace {

constexpr int TEMPLATE_PLAUSITEST = 154;
constexpr int ID_ADD = 451, ID_CLEAR = 452, ID_CONSTRAINTS = 453;
constexpr int ID_TEST = 458, ID_MINIMUM = 459, ID_REMOVE = 460, ID_ACTIVE = 461, ID_SIMULATE = 462;
constexpr int ID_TEST_ALL = 463, ID_TESTS = 464, ID_PTEST_VALUE = 465, ID_PTEST_CLOSE = 492;
constexpr int ID_GRAPH_EVERY = PTEST_GRAPH_EVERY, ID_GRAPH_DEFAULT = PTEST_GRAPH_DEFAULT;
constexpr UINT MSG_JOB_ENDED = 2024;  // lparam: the job's outcome (a heap Job_outcome the window frees)
constexpr int MSG_NONE = 256, MSG_REPORT_TITLE = 3923;

// One instance, P, serves the single window and the job it starts. The atomic flag is shared:
// start_job raises it, the worker thread clears it in job_execute, and the window procedure reads
// it to refuse commands meanwhile.
struct Window_state {
    HWND window = nullptr;
    std::vector<uint32_t> constraints;  // by line of the constraint list, after "All" and "None"
    std::atomic<bool> job_running{false};
    std::string last_report;
    std::vector<Ptest_graph> last_graphs;
};
Window_state P;

Block_slot model() { return (Block_slot)GV.model; }

std::vector<int> list_selection(int id) {
    // A count of zero or a negative error result gives an empty vector, so callers can loop over
    // the rows without a check of their own.
    const int n = (int)KestroSendDlgItemMessage(P.window, id, LB_GETSELCOUNT, 0, 0);
    std::vector<int> rows(n > 0 ? (size_t)n : 0);
    if (n > 0) KestroSendDlgItemMessage(P.window, id, LB_GETSELITEMS, (WPARAM)n, (LPARAM)rows.data());
    return rows;
}

// The list of active tests from the table's selected marks.
void show_active() {
    KestroSendDlgItemMessage(P.window, ID_ACTIVE, LB_RESETCONTENT, 0, 0);
    // Going up by test index makes line n of the list the n-th marked test, which remove_selected
    // relies on to map a line back to its test.
    for (int i = 0; i < con_tests.count; i++)
        if (con_tests.selected[(size_t)i])
            KestroSendDlgItemMessage(P.window, ID_ACTIVE, LB_ADDSTRING, 0, (LPARAM)con_test_text(model(), i).c_str());
}

// Tests beyond the end of a shorter marks vector are deselected, so no highlight of an earlier
// choice stays behind.
void select_tests(const std::vector<uint8_t> &marks) {
    for (int i = 0; i < con_tests.count; i++)
        KestroSendDlgItemMessage(P.window, ID_TESTS, LB_SETSEL, (WPARAM)(i < (int)marks.size() && marks[(size_t)i]),
                                 (LPARAM)i);
}

void fill_lists() {
    for (int id : {ID_TESTS, ID_ACTIVE, ID_CONSTRAINTS}) KestroSendDlgItemMessage(P.window, id, LB_RESETCONTENT, 0, 0);
    for (const std::string &line : plausitest_test_lines())
        KestroSendDlgItemMessage(P.window, ID_TESTS, LB_ADDSTRING, 0, (LPARAM)line.c_str());
    // Building these lines also refills P.constraints, so the list and the vector must be renewed
    // together or rows would point at the wrong constraint.
    for (const std::string &line : plausitest_constraint_lines())
        KestroSendDlgItemMessage(P.window, ID_CONSTRAINTS, LB_ADDSTRING, 0, (LPARAM)line.c_str());
    show_active();
}

// A constraint chosen: "All" selects every test, "None" none, a constraint
// the tests its conditions use.
void constraint_chosen() {
    const int row = (int)KestroSendDlgItemMessage(P.window, ID_CONSTRAINTS, LB_GETCURSEL, 0, 0);
    // Row 0 starts with every mark set; row 1, or -1 when nothing is chosen, leaves them all
    // clear. Constraints start at row 2, so row 4 is P.constraints[2], and the loop walks its
    // equation records through next until 0, handing the same marks to next_test for each.
    std::vector<uint8_t> marks((size_t)con_tests.count, row == 0 ? 1 : 0);
    if (row >= 2 && row - 2 < (int)P.constraints.size())
        for (uint32_t rec = symbol_at(model(), P.constraints[(size_t)row - 2])->first_eq; rec;
             rec = eq_record_at(model(), rec)->next)
            next_test(model(), rec, &marks);
    select_tests(marks);
}

// The graph option's button checked and the filters that are set shown.
void show_settings() {
    // Zero means no option has been chosen yet; the filters are reset along with it. Later
    // openings find the values that read_ptest_settings stored.
    if (ptest_show_graphs == 0) {
        ptest_show_graphs = PTEST_GRAPH_DEFAULT;
        ptest_filters = Ptest_filters();
    }
    for (int id = ID_GRAPH_EVERY; id <= ID_GRAPH_DEFAULT; id++)
        KestroCheckDlgButton(P.window, id, id == ptest_show_graphs);
    const std::pair<int, float> filters[] = {{ID_PTEST_VALUE, ptest_filters.value}, {ID_MINIMUM, ptest_filters.minimum}};
    for (const auto &[id, value] : filters) {
        // An unset filter is recognised by its bit pattern and its field is not written;
        // read_ptest_settings turns an empty field back into NA.
        if (__builtin_bit_cast(uint32_t, value) == NA_BITS) continue;
        char text[32];
        snprintf(text, sizeof text, "%g", (double)value);
        vwx_set_dlg_item_text(P.window, id, text);
    }
}

void read_ptest_settings() {
    // The default is assumed first, so the loop tests just the other buttons, and the lowest
    // checked id wins.
    ptest_show_graphs = ID_GRAPH_DEFAULT;
    for (int id = ID_GRAPH_EVERY; id < ID_GRAPH_DEFAULT; id++)
        if (KestroIsDlgButtonChecked(P.window, id)) {
            ptest_show_graphs = id;
            break;
        }
    // Empty text and text that does not start with a number both give NA. sscanf stops after the
    // number, so "0.5 abc" reads as 0.5.
    auto filter = [](int id) {
        const std::string text = dlg_text(P.window, id);
        float v = NA;
        if (!text.empty() && sscanf(text.c_str(), "%g", &v) != 1) v = NA;
        return v;
    };
    ptest_filters.value = filter(ID_PTEST_VALUE);
    ptest_filters.minimum = filter(ID_MINIMUM);
}

// What a job hands back to the window: its report and its graphs.
struct Job_outcome {
    std::string report;
    std::vector<Ptest_graph> graphs;
};

// Everything the worker needs from the window is copied here before the thread starts, so
// job_execute does not query the controls. The constraint stays 0 except for ID_TEST.
struct Job {
    int kind;  // ID_TEST, ID_TEST_ALL or ID_SIMULATE
    uint32_t constraint;
    std::string run_file;
    HWND window;
};

// Runs on the worker thread and takes ownership of the Job. A failed plan or stream skips the test
// but still reaches the end, so the count is lowered, the flag cleared and an outcome posted with
// an empty report.
int job_execute(void *arg) {
    std::unique_ptr<Job> job((Job *)arg);
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    bool tested = false;
    auto outcome = std::make_unique<Job_outcome>();
    work_count_add(1);
    // The test runs read what the run set-up names, as a run of it would;
    // their messages are titled with its command line, as every run's.
    Run_plan plan;
    const bool planned = plan_run(current_run_setup(), sim_command_kind(SIM_PLAUSITEST), job->run_file, false, &plan);
    if (planned) _set_errwindow_title(plan.command_line.c_str());
    if (out && planned) {
        Busy_hold busy;
        run_with_top_recovery([&] {
            Block_slot st = model();
            if (job->kind == ID_SIMULATE) {
                Ptest_score score;
                const int r = cons_run_model(st, plan.request, -1, out, &score, &outcome->graphs);
                // Zero is a pass and a positive result a failure; a negative one gives no verdict,
                // so no line is printed and the run is not loaded.
                if (r >= 0) fprintf(out, "%s\n", r ? "failed" : "passed");
                tested = r >= 0;
            } else {
                tested = check_constraint_execute(st, job->constraint, plan.request, out, &outcome->graphs) >= 0;
            }
        });
    }
    // A memory stream settles its buffer pointer and size when flushed or closed, so text may be
    // read only after this; the buffer is then released with free.
    if (out) fclose(out);
    // A run of one constraint or of the chosen tests joins the runs list.
    if (tested && job->kind != ID_TEST_ALL) _load_run(model(), 1, job->run_file.c_str(), 1, 0);
    work_count_add(-1);
    outcome->report = text ? text : "";
    free(text);
    // Cleared before the post, so the window no longer counts the job as running when it handles
    // MSG_JOB_ENDED.
    P.job_running = false;
    // Ownership passes to the message, and ptest_job_ended frees the outcome. With no window, or
    // when posting fails, nobody will receive it and it is deleted here.
    Job_outcome *posted = outcome.release();
    if (!job->window || !KestroPostMessage(job->window, MSG_JOB_ENDED, 0, (LPARAM)posted)) delete posted;
    return 1;
}

void start_job(int kind) {
    read_ptest_settings();
    uint32_t constraint = 0;
    if (kind == ID_TEST) {
        const int row = (int)KestroSendDlgItemMessage(P.window, ID_CONSTRAINTS, LB_GETCURSEL, 0, 0);
        // "All", "None" and no selection name no single constraint; returning here leaves the flag
        // down and the marks untouched.
        if (row < 2 || row - 2 >= (int)P.constraints.size()) return;
        constraint = P.constraints[(size_t)row - 2];
    }
    // Constraint tests start with no marks set, while ID_SIMULATE keeps them because they are the
    // tests chosen for its run.
    if (kind == ID_TEST_ALL || kind == ID_TEST) std::fill(con_tests.selected.begin(), con_tests.selected.end(), 0);
    // Raised before the thread exists: a short job could otherwise finish and clear the flag
    // first, leaving it stuck at true. A failed start lowers it again.
    P.job_running = true;
    Job *job = new Job{kind, constraint, run_file_of(effective_run_name()), P.window};
    if (!_execute_in_new_thread(job_execute, job, 0)) P.job_running = false;
}

// Called on the window's side with the posted outcome, which it frees on return. Copies stay in P
// for the accessors, and the marks are cleared so the active list is empty for the next choice.
void ptest_job_ended(Job_outcome *posted) {
    std::unique_ptr<Job_outcome> outcome(posted);
    P.last_report = outcome->report;
    P.last_graphs = outcome->graphs;
    std::fill(con_tests.selected.begin(), con_tests.selected.end(), 0);
    show_active();
    show_ptest_graphs(model(), outcome->graphs);
    if (Tool_instance *t = _text_window(fsid2str(MSG_REPORT_TITLE), -1, -1, 0, 0)) disp_text(t, 0, outcome->report);
}

void add_selected() {
    for (int row : list_selection(ID_TESTS))
        if (row >= 0 && row < con_tests.count) con_tests.selected[(size_t)row] = 1;
    show_active();
}

// The n-th line of the active list is the n-th selected test.
void remove_selected() {
    // The row-to-test map is built before any mark is cleared, since clearing would shift the
    // later rows. With tests 1, 4 and 6 marked, rows 0 and 1 clear tests 1 and 4.
    std::vector<int> active;
    for (int i = 0; i < con_tests.count; i++)
        if (con_tests.selected[(size_t)i]) active.push_back(i);
    for (int row : list_selection(ID_ACTIVE))
        if (row >= 0 && row < (int)active.size()) con_tests.selected[(size_t)active[(size_t)row]] = 0;
    show_active();
}

void close_window() {
    HWND w = P.window;
    // The settings are read while the controls still exist and P.window still points at them.
    // Setting it to null before the destroy call keeps WM_DESTROY from reading them again.
    if (w) read_ptest_settings();
    P.window = nullptr;
    if (w) KestroDestroyWindow(w);
}

LRESULT plausitest_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        // Must come first, because the filling functions send their messages through P.window.
        P.window = window;
        fill_lists();
        show_settings();
        return 1;
    case MSG_JOB_ENDED:
        ptest_job_ended((Job_outcome *)lparam);
        return 0;
    case WM_SYSCOMMAND:
        // The frame's close box acts as the close button.
        if ((wparam & 0xFFF0) != SC_CLOSE) return KestroDefWindowProc(window, message, wparam, lparam);
        if (!P.job_running) close_window();
        return 0;
    case WM_DESTROY:
        // True only when the window is destroyed by some way other than close_window, which has
        // already saved the settings and cleared the handle.
        if (P.window == window) {
            read_ptest_settings();
            P.window = nullptr;
        }
        std::fill(con_tests.selected.begin(), con_tests.selected.end(), 0);
        return 0;
    case WM_COMMAND:
        break;
    default:
        return KestroDefWindowProc(window, message, wparam, lparam);
    }
    // Commands, the close button included, are swallowed while a job or other counted work runs,
    // so the marks and lists do not change through this window under it.
    if (P.job_running || EV.work_count != 0) return 1;
    const int id = (int)(wparam & 0xFFFF), code = (int)(wparam >> 16);
    switch (id) {
    case ID_ADD: add_selected(); break;
    case ID_TESTS:
        if (code == LBN_DBLCLK) add_selected();
        break;
    case ID_REMOVE: remove_selected(); break;
    case ID_ACTIVE:
        if (code == LBN_DBLCLK) remove_selected();
        break;
    case ID_CLEAR:
        std::fill(con_tests.selected.begin(), con_tests.selected.end(), 0);
        show_active();
        break;
    case ID_CONSTRAINTS:
        if (code == LBN_SELCHANGE) constraint_chosen();
        break;
    case ID_TEST:
    case ID_TEST_ALL:
    case ID_SIMULATE: start_job(id); break;
    case ID_PTEST_CLOSE: close_window(); break;
    default: break;
    }
    return 1;
}

}  // namespace

// Line i is test i, with none skipped, so a selected row can index con_tests.selected directly.
std::vector<std::string> plausitest_test_lines() {
    std::vector<std::string> lines;
    for (int i = 0; i < con_tests.count; i++) lines.push_back(con_test_text(model(), i));
    return lines;
}

std::vector<std::string> plausitest_constraint_lines() {
    std::vector<std::string> lines{"All", fsid2str(MSG_NONE)};
    // Each constraint is pushed together with its line, so P.constraints[k] belongs to line k + 2.
    // Without a sorted table just the two fixed lines remain.
    P.constraints.clear();
    Block_slot st = model();
    const uint32_t *sorted = st_sorted(st);
    for (uint32_t k = 0; sorted && k < model_header(st)->n_symbols; k++)
        if (symbol_at(st, sorted[k])->type == SYM_CONSTRAINT) {
            P.constraints.push_back(sorted[k]);
            lines.push_back(_varformat(st, sorted[k], 0));
        }
    return lines;
}

int open_plausitest_window() {
    if (!_check_model_simulatable(0)) return 0;
    set_con_list();
    // When this fails, a window left open from before is closed too, as its lists would no longer
    // match the tests.
    if (!init_cons(model())) {
        close_window();
        return 0;
    }
    const bool made = !P.window;
    // WM_INITDIALOG sets P.window and fills the lists of a new window; one already open just has
    // its lists refilled and keeps its place on screen.
    if (made) create_dialog(TEMPLATE_PLAUSITEST, plausitest_proc, 1);
    else fill_lists();
    if (!P.window) return 0;
    KestroShowWindow(P.window, SW_SHOW);
    if (made) open_below_toolbar(P.window);
    KestroSetFocus(P.window);
    return 1;
}

HWND plausitest_window() { return P.window; }
bool plausitest_job_running() { return P.job_running.load(); }
std::string plausitest_last_report() { return P.last_report; }
std::vector<Ptest_graph> plausitest_last_graphs() { return P.last_graphs; }
