// Sketch windows as a user meets them: the program started on the bundled
// model shows its diagram in a sketch window; a click selects a word and
// makes its variable the workbench variable; a rubber band selects a
// group; keys zoom and fit; views are stepped through and a navigation
// link opens its view; a model without a view shows an empty one; the
// close box closes the window. Mouse and keys go through
// wxUIActionSimulator on the display.
#include <gtest/gtest.h>

#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <math.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dialogs/common/dialog_hooks.h"
#include "dialogs/common/file_dialog.h"
#include "model/model.h"
#include "model/text/model_text_reader.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/vfile.h"
#include "shell/message_filter.h"
#include "shell/bottom_bar.h"
#include "shell/live_compare.h"
#include "shell/long_list_window.h"
#include "shell/live_sim.h"
#include "shell/main_window.h"
#include "shell/model_reading.h"
#include "shell/model_activation.h"
#include "shell/runs_list.h"
#include "shell/sim_dispatch.h"
#include "shell/startup.h"
#include "shell/toolset_file.h"
#include "shell/toolbar.h"
#include "shell/toolbar_layout.h"
#include "shell/tooltips.h"
#include "shell/workbench.h"
#include "sketch/page_outlines.h"
#include "sketch/sketch_draw.h"
#include "sketch/sketch_layout.h"
#include "sketch/sketch_links.h"
#include "sketch/sketch_status.h"
#include "sketch/sketch_window.h"
#include "sketch/windowed_words.h"
#include "screens/dispatcher.h"
#include "tests/screens_headless/screen_fixture.h"
#include "tests/support/bare_app.h"
#include "tests/support/clipboard_image.h"
#include "tests/support/display_lock.h"
#include "tests/support/display_pixels.h"
#include "tests/support/environment_set.h"
#include "tests/support/file_helpers.h"
#include "tests/support/keyboard_focus.h"
#include "tests/support/message_capture.h"
#include "tests/support/model_builder.h"
#include "tests/support/pointer_seen.h"
#include "tests/support/program_in_process.h"
#include "tests/support/run_program.h"
#include "tests/support/screenshot.h"
#include "tests/support/sketch_items.h"
#include "tests/support/slow_build.h"
#include "tests/support/tool_button.h"
#include "tools/graphic/display_list.h"
#include "tools/graphic/graph_tools.h"
#include "tools/graphic/graphics_window.h"
#include "tools/graphic/tool_entries.h"
#include "tools/graphic/tool_instance.h"
#include "tools/graphic/tools_window.h"
#include "tools/text/tool_options.h"
#include "tests/support/generated_sketch.h"
#include "tests/sketch/bundled_sketch.h"
#include "tests/winapi/drawing_probe.h"
#include "winapi/winapi_internal.h"
#include "winapi/wx_internal.h"

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Bundled_program_with_sketch("sketch-home"));

// A sketch window opened on the model, shown, in front and with the keyboard.
Sketch_frame *open_sketch(Block_slot st, const char *path, int width, int height) {
    // The bundled model's window opens at idle time: have it open first,
    // so that it does not come up over this one.
    if (!ready_sketch()) return nullptr;
    HWND frame = _do_sketch(st, path, 10, 10, width, height);
    Sketch_frame *s = sketch_of(frame);
    if (!s) return nullptr;
    // Ready once the toolkit has drawn its diagram: until the window
    // manager has answered the new frame's sizing, the toolkit holds the
    // frame's drawing back, and a repaint asked for meanwhile paints nothing.
    bool drawn = false;
    auto on_paint = [&](wxPaintEvent &e) {
        drawn = true;
        e.Skip();
    };
    wx_of(s->area)->Bind(wxEVT_PAINT, on_paint);
    EXPECT_TRUE(pump_until([&] { return KestroIsWindowVisible(frame) && s->w.client_width > 0 && drawn; }));
    wx_of(s->area)->Unbind(wxEVT_PAINT, on_paint);
    EXPECT_TRUE(wait_until_placed(frame));  // a click aimed before then can miss
    EXPECT_TRUE(keys_to_area(s));
    return s;
}

// The screen point of diagram point (x, y) in the sketch.
wxPoint on_screen(const Sketch_frame *s, int x, int y) {
    const Sketch_scale &z = s->w.scale;
    return wx_of(s->area)->ClientToScreen(wxPoint(x * z.zoom / 100 - z.origin_x, y * z.zoom / 100 - z.origin_y));
}

// A click at the screen point on the window, once the window has seen the
// pointer there.
void click_at(HWND window, const wxPoint &p) { aimed_click(window, p); }

TEST(Sketch_window, TheFirstDiagramFillsTheContainerBesideTheToolsWindowOnceItHasARealSize) {
    const struct {
        int width, height, tools;
        bool usable;
        int x, w, h;
    } cases[] = {
        {898, 497, 128, true, 128, 770, 497},  // beside the tools window, to both far edges
        {600, 400, 0, true, 0, 600, 400},       // no tools window: the whole container
        {363, 0, 128, false, 0, 0, 0},          // the main window still being laid out
        {2, 1, 0, false, 0, 0, 0},
        {180, 300, 128, false, 0, 0, 0},        // no room beside the tools window
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Sketch_place p = first_sketch_place(c.width, c.height, c.tools);
        EXPECT_EQ(p.usable, c.usable);
        if (!c.usable) continue;
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, 0);
        EXPECT_EQ(p.width, c.w);
        EXPECT_EQ(p.height, c.h);
    }
}

TEST(Sketch_window, TheBundledModelsDiagramAppears) {
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(KestroIsWindowVisible(s->frame));
    EXPECT_EQ(class_of(s->area), "Kestro_sketch_area");
    EXPECT_EQ(KestroGetParent(s->area), s->frame);
    std::string title = title_of(s->frame);
    EXPECT_NE(title.find("kesread.kmf"), std::string::npos) << title;
    EXPECT_NE(title.find("Population"), std::string::npos) << title;  // the view's name
    for (const char *name : {"Population", "births", "deaths", "birth rate", "initial population"})
        EXPECT_GT(slot_of(s, name), 0) << name;
    EXPECT_GT(s->w.client_width, 100);
    EXPECT_GT(s->w.client_height, 100);
}

TEST(Sketch_window, AClickSelectsAWordAndMakesItTheWorkbenchVariable) {
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    reset(s);
    const struct {
        const char *name;
    } cases[] = {{"birth rate"}, {"average lifetime"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int slot = slot_of(s, c.name);
        ASSERT_GT(slot, 0);
        const Sketch_item &w = s->w.items[slot];
        click_at(s->area, on_screen(s, w.x, w.y));
        ASSERT_TRUE(pump_until([&] { return (s->w.items[slot].flags & SKF_SELECTED) != 0; }));
        EXPECT_EQ(selected_count(s->w.items), 1);
        EXPECT_EQ(s->selection, SEL_CLICK);
        EXPECT_EQ(_benchvar(), c.name);
    }
    // A click on empty paper ends the selection.
    click_at(s->area, on_screen(s, 5, 5));
    EXPECT_TRUE(pump_until([&] { return selected_count(s->w.items) == 0; }));
}

namespace {

std::vector<HWND> children_of_class(HWND parent, const char *name) {
    std::vector<HWND> found;
    for (HWND w = KestroGetWindow(parent, GW_CHILD); w; w = KestroGetWindow(w, GW_HWNDNEXT))
        if (class_of(w) == name) found.push_back(w);
    return found;
}

std::vector<HWND> graph_windows() {
    std::vector<HWND> found;
    for (HWND wrapper : children_of_class(container_window(), "Kestro_toolwrap"))
        for (HWND w : children_of_class(wrapper, "Kestro_graphics")) found.push_back(w);
    return found;
}

}  // namespace

// The user's first road after a run: a click on a word of the diagram, then
// the Graph button of the tools window beside it, gives a graph of that
// word's variable with a line for the loaded run.
TEST(Sketch_window, AWordClickedThenTheGraphButtonGraphsItsVariable) {
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    reset(s);
    std::string dir = test_directory("sketch-graph");
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(run_program("kesrun", {std::string(KES_BUILD_DIR) + "/kesread.kmf", "--out", dir, "--run", "base"}, dir), 0);
    // The graph shows one line per loaded run of the diagram's model, which
    // the click makes current: only this test's run is loaded (earlier
    // tests' live and kept runs are set aside first).
    const Block_slot model = s->w.model;
    std::vector<std::string> earlier;
    for (const Run_entry &e : model_runs(model)->entries) earlier.push_back(e.name);
    std::vector<const char *> earlier_names;
    for (const std::string &n : earlier) earlier_names.push_back(n.c_str());
    if (!earlier_names.empty()) _set_runs(model, -1, earlier_names.data(), (int)earlier_names.size());
    ASSERT_TRUE(model_runs(model)->entries.empty());
    Loaded_runs_restored unloaded_after(model);
    ASSERT_EQ(_load_run(model, -2, (dir + "/base.kdf").c_str(), 1, 0), 1);

    int slot = slot_of(s, "births");
    ASSERT_GT(slot, 0);
    click_at(s->area, on_screen(s, s->w.items[slot].x, s->w.items[slot].y));
    ASSERT_TRUE(pump_until([&] { return _benchvar() == "births" && (Block_slot)GV.model == model; }));
    ASSERT_EQ(model_runs(model)->entries.size(), 1u);

    std::vector<HWND> tools = children_of_class(container_window(), "Kestro_tools");
    ASSERT_EQ(tools.size(), 1u);
    POINT p{};
    ASSERT_TRUE(tool_button_point(TOOL_GRAPH, &p));
    KestroClientToScreen(tools[0], &p);
    click_at(tools[0], wxPoint(p.x, p.y));  // the diagram must leave the button uncovered
    ASSERT_TRUE(pump_until([] { return graph_windows().size() == 1; }));
    HWND graph = graph_windows()[0];
    Tool_instance *t = tool_of_window(graph);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->title, "births: Graph");
    ASSERT_TRUE(pump_until([&] { return t->tool_byte == 1; }));
    int lines = 0;
    for (const Draw_item &it : t->drawn.items) lines += it.op == DRAW_POLYLINE;
    EXPECT_EQ(lines, 1);
    screenshot("sketch-then-graph");
    t->keep = 0;
    KestroSendMessage(graph, WM_COMMAND, TOOL_CMD_CLOSE, 0);
    EXPECT_TRUE(pump_until([] { return graph_windows().empty(); }));
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

TEST(Sketch_window, ARubberBandSelectsTheWordsItCovers) {
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    reset(s);
    // Pressed where the area has seen the pointer, each move of the drag
    // seen before the next.
    ASSERT_TRUE(move_seen(s->area, on_screen(s, 90, 305)));
    ASSERT_TRUE(button_seen(s->area, true));
    for (int step = 1; step <= 5; step++) move_seen(s->area, on_screen(s, 90 + step * 46, 305 + step * 14));
    wxUIActionSimulator().MouseUp();
    ASSERT_TRUE(pump_until([&] { return s->selection == SEL_RECTANGLE; }));
    EXPECT_TRUE(s->w.items[slot_of(s, "birth rate")].flags & SKF_SELECTED);
    EXPECT_TRUE(s->w.items[slot_of(s, "crowding effect")].flags & SKF_SELECTED);
    EXPECT_FALSE(s->w.items[slot_of(s, "Population")].flags & SKF_SELECTED);
    EXPECT_FALSE(s->w.items[slot_of(s, "carrying capacity")].flags & SKF_SELECTED);
}

TEST(Sketch_window, KeysZoomAndFit) {
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    reset(s);
    // Shrink the frame so that the diagram does not fit at 100 %.
    KestroSetWindowPos(s->frame, nullptr, 0, 0, 400, 260, SWP_NOMOVE | SWP_NOZORDER);
    ASSERT_TRUE(pump_until([&] { return s->w.client_width < 420 && s->w.client_width > 0; }));
    ASSERT_TRUE(keys_to_area(s));
    wxUIActionSimulator sim;
    const struct {
        int key;
        int zoom;  // 0: the fitted scale
    } cases[] = {{'5', 50}, {'1', 100}, {'f', 0}, {'7', 75}, {'=', 200}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        int want = c.zoom ? c.zoom
                          : fit_sketch(s->w.bounds, s->w.client_width, s->w.client_height, false).zoom;
        if (!c.zoom) {
            EXPECT_LT(want, 100);
        }
        sim.Char(c.key);
        EXPECT_TRUE(pump_until([&] { return s->w.scale.zoom == want; })) << s->w.scale.zoom;
        EXPECT_EQ(s->w.fit, c.zoom == 0);
    }
    // The wheel with control zooms by 10 about the window's centre.
    wx_of(s->area)->SetFocus();
    int before = s->w.scale.zoom;
    LRESULT r = KestroSendMessage(s->area, WM_MOUSEWHEEL, (WPARAM)(MK_CONTROL | (120 << 16)), 0);
    (void)r;
    EXPECT_EQ(s->w.scale.zoom, before + 10);
    KestroSetWindowPos(s->frame, nullptr, 0, 0, 750, 450, SWP_NOMOVE | SWP_NOZORDER);
    screenshot("bundled-zoomed");
}

// A model read from text, once the bundled model's read has ended (two
// reads at once are not allowed); null on a failure.
Block_slot model_from_text(const std::string &text, const char *name) {
    if (!ready_sketch()) return nullptr;
    Model_text_error error{};
    Block_slot st = read_model_text(text.data(), text.size(), name, &error);
    EXPECT_NE(st, nullptr) << error.message;
    return st;
}

// A click on the bottom bar's row of command, once the bar stands still.
void click_bar_row(Sketch_frame *s, int command) {
    Bottom_bar *bar = bottom_bar_of(s->bottom);
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(pump_until([&] { return bar_rows_in_use(bar) == &bar->own; }, 5000));
    ASSERT_TRUE(wait_until_placed(s->bottom));
    for (const Bar_row &r : bar->own)
        if (r.command == command) {
            POINT p{r.x + r.width / 2, BAR_ROW_HEIGHT / 2};
            KestroClientToScreen(s->bottom, &p);
            click_at(s->bottom, wxPoint(p.x, p.y));
            return;
        }
    ADD_FAILURE() << "no row of command " << command;
}

// Two views; a comment in the first leads to the next view (0xFB01).
const char *const TWO_VIEWS =
    "{UTF-8}\n"
    "a = 1\n\t~\t\n\t~\t\n\t|\n\n"
    "b = a\n\t~\t\n\t~\t\n\t|\n\n"
    "\\\\\\---///\nV300\n"
    "*first\n"
    "10,1,a,100,100,30,12,8,3,0,0,0,0,0,0\n"
    "12,2,0,300,100,40,20,3,7,0,0,0,0,251,1\nto the second\n"
    "*second\n"
    "10,1,b,100,100,30,12,8,3,0,0,0,0,0,0\n"
    "10,2,a,300,100,30,12,8,2,0,0,0,0,0,0\n"
    "///---\\\\\\\n";

TEST(Sketch_window, ViewsAreSteppedAndALinkOpensItsView) {
    // Models are read one at a time: the bundled model's read on the worker
    // ends before this one is read here.
    Block_slot st = model_from_text(TWO_VIEWS, "two.kmt");
    ASSERT_NE(st, nullptr);
    Sketch_frame *s = open_sketch(st, "/tmp/two.kmt", 500, 300);
    ASSERT_NE(s, nullptr);
    HWND frame = s->frame;
    EXPECT_EQ(s->w.view_index, 0);
    EXPECT_NE(title_of(frame).find("first"), std::string::npos);

    // The comment's link leads to the second view.
    const Sketch_item &link = s->w.items[2];
    ASSERT_EQ(link.type, SKO_COMMENT);
    click_at(s->area, on_screen(s, link.x, link.y));
    ASSERT_TRUE(pump_until([&] { return s->w.view_index == 1; }));
    EXPECT_NE(title_of(frame).find("second"), std::string::npos);

    wxUIActionSimulator sim;
    const struct {
        int key, view;
    } steps[] = {{'n', 1}, {'p', 0}, {'p', 0}, {'n', 1}};  // past either end nothing changes
    for (const auto &c : steps) {
        sim.Char(c.key);
        EXPECT_TRUE(pump_until([&] { return s->w.view_index == c.view; })) << (char)c.key << ": " << s->w.view_index;
    }
    // The bottom bar's buttons step the views too, and its name field
    // follows the view shown.
    ASSERT_NE(s->bottom, nullptr);
    Bottom_bar *bar = bottom_bar_of(s->bottom);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->fields[FIELD_NAME], "second");
    click_bar_row(s, SKC_PREVIOUS_VIEW);
    EXPECT_TRUE(pump_until([&] { return s->w.view_index == 0; }));
    EXPECT_EQ(bar->fields[FIELD_NAME], "first");
    click_bar_row(s, SKC_NEXT_VIEW);
    EXPECT_TRUE(pump_until([&] { return s->w.view_index == 1; }));
    EXPECT_EQ(bar->fields[FIELD_NAME], "second");
    EXPECT_EQ(bar->fields[FIELD_LEVEL], s->w.shown_level >= SK_LEVEL_MAX ? "All levels" : "Level 0");
    screenshot("sketch-bottom-bar");

    // Finding the next word of a: from the first view's a to the second
    // view's, and round again.
    sketch_load_view(s, 0, 0);
    const struct {
        int view;
        int16_t x;
    } finds[] = {{1, 300}, {0, 100}};
    for (const auto &f : finds) {
        do_sketch_menu(frame, SKC_FIND_NEXT, 0);  // nothing selected: nothing happens
        EXPECT_EQ(s->w.view_index, 1 - f.view);
        int a = 0;
        for (size_t i = 1; i < s->w.items.size(); i++)
            if (s->w.items[i].type == SKO_VARIABLE && sketch_word_text(st, s->w.items[i]).find('a') != std::string::npos)
                a = (int)i;
        ASSERT_GT(a, 0);
        select_word(s->w.items, a);
        do_sketch_menu(frame, SKC_FIND_NEXT, 0);
        EXPECT_EQ(s->w.view_index, f.view);
        ASSERT_EQ(selected_count(s->w.items), 1);
        int found = s->current_slot;
        EXPECT_TRUE(s->w.items[found].flags & SKF_SELECTED);
        EXPECT_EQ(s->w.items[found].x, f.x);
        clear_selection(s->w.items);
    }
    // Ctrl+W closes the window; the model stays its owner's.
    sim.Char('w', wxMOD_CONTROL);
    EXPECT_TRUE(pump_until([&] { return !KestroIsWindow(frame); }));
    EXPECT_EQ(sketch_of(frame), nullptr);
    _free_st(st);
}

// Drives the variable pick that View > Find variable opens, as a user
// does: once the window manager has placed it, each text of typed replaces
// the name field's text and OK is clicked. What the list held before each
// typing, the title and the frame's place are kept.
struct Find_pick {
    std::vector<std::string> typed;
    size_t next = 0;
    bool typing = false;
    long long at = 0, shown = 0;
    Stillness placed;
    std::string title;
    RECT frame{};
    std::vector<std::vector<std::string>> lists;
};

void drive_find_pick(Find_pick &f) {
    static bool busy = false;  // the simulator's typing runs the event loop
    HWND d = KestroTopDialog;
    if (busy || !d || !KestroIsWindow(d)) return;
    busy = true;
    const long long now = wxGetLocalTimeMillis().GetValue();
    if (!f.shown) f.shown = now;
    if (!KestroGetDlgItem(d, 1717)) {
        // Another dialog than the pick (no variable list): it is let go.
        if (now - f.shown > 3000) KestroEndDialog(d, 0);
        busy = false;
        return;
    }
    auto *top = dynamic_cast<wxTopLevelWindow *>(wx_of(d));
    const bool ready = f.placed.still_for(d, now, 300) && top && top->IsActive();
    wxUIActionSimulator sim;
    if (!f.typing && (ready || now - f.shown > 8000) && now - f.at > 300) {
        if (f.lists.empty()) {
            char text[256] = "";
            get_window_text(d, text, sizeof text);
            f.title = text;
            KestroGetFrameRect(d, &f.frame);
        }
        HWND list = KestroGetDlgItem(d, 1717);
        std::vector<std::string> entries;
        for (int i = 0; i < (int)KestroSendMessage(list, LL_COUNT, 0, 0); i++) entries.push_back(longlist_item(list, i));
        f.lists.push_back(entries);
        if (f.lists.size() == 2) screenshot("find_variable_pick", 0);
        if (f.next < f.typed.size()) {
            wx_of(KestroGetDlgItem(d, 1718))->SetFocus();
            sim.Char('a', wxMOD_CONTROL);
            sim.Text(f.typed[f.next].c_str());
            f.typing = true;
            f.at = now;
        }
    } else if (f.typing && now - f.at > 300) {
        char text[512] = "";
        get_dlg_item_text(d, 1718, text, sizeof text);
        if (std::string(text).rfind(f.typed[f.next], 0) == 0) {
            f.next++;
            f.typing = false;
            f.at = now;
            sim.MouseMove(wx_of(KestroGetDlgItem(d, IDOK))->GetScreenRect().GetPosition() + wxPoint(8, 8));
            sim.MouseClick();
        }
    }
    if (now - f.shown > 20000) KestroEndDialog(d, 0);  // the clicks never arrived
    busy = false;
}

// View > Find variable with a pick driven as typed; true when the pick came up.
bool find_with_pick(Sketch_frame *s, Find_pick &f) {
    wxTimer driver;
    driver.Bind(wxEVT_TIMER, [&](wxTimerEvent &) { drive_find_pick(f); });
    driver.Start(50);
    do_sketch_menu(s->frame, SKC_FIND_VARIABLE, 0);
    driver.Stop();
    return !f.lists.empty();
}

// Find asks with the variable pick: the model's variables listed, a name
// pattern narrowing them; the variable picked is selected on the diagram.
// The pick opens at the diagram's top left corner.
TEST(Sketch_window, FindVariableAsksWithTheVariablePick) {
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    reset(s);
    ASSERT_TRUE(keys_to_area(s));
    std::fill(std::begin(EV.var_dim), std::end(EV.var_dim), 0);  // no place kept from an earlier pick
    Find_pick f;
    f.typed = {"birth*", "births"};
    ASSERT_TRUE(find_with_pick(s, f));
    EXPECT_EQ(KestroTopDialog, nullptr);
    EXPECT_EQ(f.title, fsid2str(1671));
    ASSERT_EQ(f.lists.size(), 2u);
    for (const char *name : {"Population", "births", "deaths", "birth rate", "carrying capacity"})
        EXPECT_NE(std::find(f.lists[0].begin(), f.lists[0].end(), name), f.lists[0].end()) << name;
    std::vector<std::string> narrowed = f.lists[1];
    std::sort(narrowed.begin(), narrowed.end());
    EXPECT_EQ(narrowed, (std::vector<std::string>{"birth rate", "births"}));
    const int births = slot_of(s, "births");
    EXPECT_EQ(s->current_slot, births);
    EXPECT_TRUE(s->w.items[(size_t)births].flags & SKF_SELECTED);
    EXPECT_EQ(selected_count(s->w.items), 2);  // with its valve
    EXPECT_EQ(s->selection, SEL_CLICK);
    const wxPoint corner = wx_of(s->area)->ClientToScreen(wxPoint(1, 1));
    EXPECT_NEAR(f.frame.left, corner.x, 2);
    EXPECT_NEAR(f.frame.top, corner.y, 2);
    screenshot("find_variable_found");
    reset(s);
}

// Find names the variable it looked for when no view has it: the name
// picked when the model has no such variable, the variable's own name when
// it is in the model but on no view.
TEST(Sketch_window, FindNamesTheVariableItCouldNotFind) {
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(keys_to_area(s));
    for (const char *typed : {"no such variable", "FINAL TIME"}) {
        Message_capture capture({{1672, "%s is on no view"}});
        Find_pick f;
        f.typed = {typed};
        ASSERT_TRUE(find_with_pick(s, f)) << typed;
        std::vector<Captured_message> shown = capture.messages();
        ASSERT_EQ(shown.size(), 1u) << typed;
        EXPECT_EQ(shown[0].level, 8);
        // The level's message carries its own ending after the text.
        EXPECT_EQ(shown[0].text.rfind(std::string(typed) + " is on no view", 0), 0u) << shown[0].text;
    }
}

// One selected picture copies itself: the clipboard gets its own bitmap
// (16 x 12 pixels, red on the left, blue on the right), not a drawing of the
// selection. With a second object selected the selection is drawn instead.
TEST(Sketch_window, OneSelectedPictureCopiesItsOwnBitmap) {
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    reset(s);
    const std::string bytes = slurp(std::string(KES_TEST_DATA) + "/fixtures/beside.bmp");
    ASSERT_EQ(bytes.size(), 630u);
    const size_t first = s->w.items.size();
    Sketch_item picture = sketch_word(60, 60, 40, 30, 0, SKO_PICTURE_SIZED_FIRST, 0);
    picture.picture.assign(bytes.begin(), bytes.end());
    s->w.items.push_back(picture);
    _rebound_sketch(s);
    ASSERT_TRUE(keys_to_area(s));
    wxUIActionSimulator sim;
    const struct {
        int shift_clicked;  // a second object selected with shift
        bool own_bitmap;
    } cases[] = {{0, true}, {slot_of(s, "births"), false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shift_clicked);
        empty_clipboard();
        click_at(s->area, on_screen(s, picture.x, picture.y));
        ASSERT_TRUE(pump_until([&] { return s->w.items[first].flags & SKF_SELECTED; }));
        if (c.shift_clicked) {
            const Sketch_item &w = s->w.items[(size_t)c.shift_clicked];
            // Shift held, once the display has it down, until the click is
            // handled (the program reads the keys held as it handles the
            // click, which may be later).
            ASSERT_TRUE(move_seen(s->area, on_screen(s, w.x, w.y)));
            sim.KeyDown(WXK_SHIFT);
            ASSERT_TRUE(pump_until([] { return wxGetKeyState(WXK_SHIFT); })) << "Shift is not held";
            sim.MouseClick();
            // The word joins the picture (a flow's word brings its valve).
            const bool added = pump_until([&] { return (w.flags & SKF_SELECTED) != 0; });
            sim.KeyUp(WXK_SHIFT);
            ASSERT_TRUE(added);
            EXPECT_NE(s->w.items[first].flags & SKF_SELECTED, 0) << "the picture left the selection";
        }
        if (c.shift_clicked)
            EXPECT_GE(selected_count(s->w.items), 2);
        else
            EXPECT_EQ(selected_count(s->w.items), 1);
        ASSERT_TRUE(keys_to_area(s));
        sim.Char('c', wxMOD_CONTROL);
        ASSERT_TRUE(pump_until([] { return clipboard_image().IsOk(); }, 5000));
        const wxImage image = clipboard_image();
        const bool own = image.GetWidth() == 16 && image.GetHeight() == 12;
        EXPECT_EQ(own, c.own_bitmap) << image.GetWidth() << " x " << image.GetHeight();
        if (own) {
            EXPECT_GT(image.GetRed(2, 2), 180);
            EXPECT_LT(image.GetBlue(2, 2), 60);
            EXPECT_GT(image.GetBlue(13, 2), 180);
            EXPECT_LT(image.GetRed(13, 2), 60);
        }
        click_at(s->area, on_screen(s, 5, 5));  // the selection ends
        ASSERT_TRUE(pump_until([&] { return selected_count(s->w.items) == 0; }));
    }
    s->w.items.resize(first);
    _rebound_sketch(s);
}

// The view list ends in "**New**": it shows a new, empty view in the font of
// the view shown before, without changing the model's views; the list then
// leads back to them.
int Chosen_view = -1;
std::vector<std::string> Listed_views;
int choose_view_entry(const char *, const char *const *strings, int count, int) {
    Listed_views.assign(strings, strings + count);
    return Chosen_view < 0 ? count + Chosen_view : Chosen_view;
}

// While it lives, the view list is answered by choose_view_entry.
struct Answered_view_lists {
    Dialog_hooks saved = dialog_hooks();
    Answered_view_lists() {
        Dialog_hooks hooks = saved;
        hooks.choose_from_list = choose_view_entry;
        set_dialog_hooks(hooks);
    }
    ~Answered_view_lists() { set_dialog_hooks(saved); }
};

TEST(Sketch_window, TheViewListsNewGivesAnEmptyViewInTheSameFont) {
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    reset(s);
    Block_slot st = s->w.model;
    const int views = model_header(st)->view_count;
    const std::vector<std::string> names = sketch_view_names(st);
    // The view shown in a font of its own.
    strcpy(s->w.view.face, "Courier");
    s->w.view.point_size = 15;
    s->w.view.style_bits = 0x01;
    show_bottom_fields(s);
    Answered_view_lists answered;
    Bottom_bar *bar = bottom_bar_of(s->bottom);
    ASSERT_NE(bar, nullptr);
    auto click_view_name = [&] {
        EXPECT_TRUE(keys_to_area(s));
        click_bar_row(s, SKC_CHOOSE_VIEW);
        const bool listed = pump_until([&] { return !Listed_views.empty(); }, (int)(10000 * Slow_build_factor));
        if (!listed) screenshot("view_list_not_reached", 0);
        return listed;
    };
    Listed_views.clear();
    Chosen_view = -1;  // the last entry
    ASSERT_TRUE(click_view_name());
    ASSERT_FALSE(Listed_views.empty());
    EXPECT_EQ(Listed_views.back(), "**New**");
    EXPECT_EQ(Listed_views.front(), names[0]);
    EXPECT_TRUE(pump_until([&] { return s->w.view_index == -1; }));
    for (size_t i = 1; i < s->w.items.size(); i++) EXPECT_EQ(s->w.items[i].type, SKO_DELETED);
    char expected[32];
    snprintf(expected, sizeof expected, "View %d", views + 1);
    EXPECT_EQ(bar->fields[FIELD_NAME], expected);
    EXPECT_NE(title_of(s->frame).find(expected), std::string::npos) << title_of(s->frame);
    EXPECT_EQ(bar->fields[FIELD_FACE], "Courier");
    EXPECT_EQ(bar->fields[FIELD_SIZE], "15");
    EXPECT_EQ(bar->fields[FIELD_BOLD], "B");
    EXPECT_EQ(sketch_no_diagram_note(*s), "");  // the model has a diagram
    EXPECT_EQ(model_header(st)->view_count, views);
    EXPECT_EQ(sketch_view_names(st), names);
    screenshot("new_view");
    // Back to the first view through the list.
    Listed_views.clear();
    Chosen_view = 0;
    ASSERT_TRUE(click_view_name());
    EXPECT_TRUE(pump_until([&] { return s->w.view_index == 0; }));
    EXPECT_GT(slot_of(s, "Population"), 0);
    EXPECT_EQ(bar->fields[FIELD_NAME], names[0]);
}

// Three views; a, b and d on them in turn.
const char *const THREE_VIEWS =
    "{UTF-8}\n"
    "a = 1\n\t~\t\n\t~\t\n\t|\n\n"
    "b = a\n\t~\t\n\t~\t\n\t|\n\n"
    "d = 2\n\t~\t\n\t~\t\n\t|\n\n"
    "\\\\\\---///\nV300\n"
    "*first\n10,1,a,100,100,30,12,8,3,0,0,0,0,0,0\n"
    "*second\n10,1,b,100,100,30,12,8,3,0,0,0,0,0,0\n"
    "*third\n10,1,d,100,100,30,12,8,3,0,0,0,0,0,0\n"
    "///---\\\\\\\n";

// After "**New**" the steps lead back to the model's views: the new view
// stands in the first unused slot (else after the last view), and the
// bottom bar's "<" and ">", the View menu's Previous view and Next view and
// the keys step from there.
TEST(Sketch_window, FromANewViewTheStepsLeadBackToTheModelsViews) {
    Block_slot st = model_from_text(THREE_VIEWS, "three.kmt");
    ASSERT_NE(st, nullptr);
    Sketch_frame *s = open_sketch(st, "/tmp/three.kmt", 500, 300);
    ASSERT_NE(s, nullptr);
    HWND frame = s->frame;
    Bottom_bar *bar = bottom_bar_of(s->bottom);
    ASSERT_NE(bar, nullptr);
    Answered_view_lists answered;
    Chosen_view = -1;  // "**New**"
    enum Way { BAR, MENU, KEY };
    wxUIActionSimulator sim;
    auto step = [&](int command, Way way) {
        ASSERT_TRUE(keys_to_area(s));
        const bool back = command == SKC_PREVIOUS_VIEW;
        if (way == KEY) {
            sim.Char(back ? 'p' : 'n');
        } else if (way == MENU) {
            // The main window's View menu, opened from the diagram by its
            // letter; the item's letter once the menu is up.
            int opened = 0;
            auto count_open = [&](wxMenuEvent &e) {
                opened++;
                e.Skip();
            };
            wxWindow *main = wx_of(main_window());
            main->Bind(wxEVT_MENU_OPEN, count_open);
            sim.Char('v', wxMOD_ALT);
            const bool open = pump_until([&] { return opened > 0; });
            main->Unbind(wxEVT_MENU_OPEN, count_open);
            ASSERT_TRUE(open) << "the View menu did not open";
            if (back) screenshot("new-view-menu-open");
            sim.Char(back ? 'p' : 'n');
        } else {
            click_bar_row(s, command);
        }
    };
    const struct {
        bool second_unused;  // the second view's slot unused: the new view stands there
        const char *new_name;
        std::vector<std::pair<int, Way>> steps;
        int view;            // shown after the steps
        const char *name;
    } cases[] = {
        {false, "View 4", {{SKC_PREVIOUS_VIEW, BAR}}, 2, "third"},
        {false, "View 4", {{SKC_PREVIOUS_VIEW, MENU}}, 2, "third"},
        {false, "View 4", {{SKC_PREVIOUS_VIEW, KEY}}, 2, "third"},
        // Nothing after the last: ">" leaves the new view, "<" then steps back.
        {false, "View 4", {{SKC_NEXT_VIEW, BAR}, {SKC_PREVIOUS_VIEW, BAR}}, 2, "third"},
        {true, "View 2", {{SKC_PREVIOUS_VIEW, BAR}}, 0, "first"},
        {true, "View 2", {{SKC_NEXT_VIEW, BAR}}, 2, "third"},
        {true, "View 2", {{SKC_NEXT_VIEW, MENU}}, 2, "third"},
        {true, "View 2", {{SKC_NEXT_VIEW, KEY}}, 2, "third"},
    };
    const std::string second = sketch_view_header(st, 1)->name;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.second_unused << " " << c.steps.front().first << " by "
                                        << c.steps.front().second);
        strcpy(sketch_view_header(st, 1)->name, c.second_unused ? "" : second.c_str());
        sketch_load_view(s, 0, 0);
        ASSERT_TRUE(keys_to_area(s));
        Listed_views.clear();
        sim.Char('v');  // the view list, answered "**New**"
        ASSERT_TRUE(pump_until([&] { return s->w.view_index == -1 && bar->fields[FIELD_NAME] == c.new_name; }))
            << bar->fields[FIELD_NAME];
        EXPECT_EQ(Listed_views.back(), "**New**");
        if (&c == &cases[0]) screenshot("new-view-before-step");
        for (const auto &e : c.steps) ASSERT_NO_FATAL_FAILURE(step(e.first, e.second));
        EXPECT_TRUE(pump_until([&] { return s->w.view_index == c.view && bar->fields[FIELD_NAME] == c.name; }))
            << s->w.view_index << " " << bar->fields[FIELD_NAME];
        EXPECT_NE(title_of(frame).find(c.name), std::string::npos) << title_of(frame);
        if (&c == &cases[0]) screenshot("new-view-stepped-back");
    }
    strcpy(sketch_view_header(st, 1)->name, second.c_str());
    do_sketch_menu(frame, SKC_CLOSE, 0);
    EXPECT_FALSE(KestroIsWindow(frame));
    _free_st(st);
}

// The list of detail levels comes up with its title.
TEST(Sketch_window, TheDetailLevelListHasATitle) {
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    // The list runs its own loop: a timer reads its title and cancels it.
    std::string title;
    wxTimer reader;
    reader.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
        if (!KestroTopDialog || !KestroIsWindowVisible(KestroTopDialog)) return;
        char text[256] = "";
        get_window_text(KestroTopDialog, text, sizeof text);
        title = text;
        screenshot("detail-level-list", 0);
        reader.Stop();
        KestroSendMessage(KestroTopDialog, WM_COMMAND, IDCANCEL, 0);
    });
    reader.Start(100);
    do_sketch_menu(s->frame, SKC_LEVEL_LIST, 0);
    reader.Stop();
    EXPECT_EQ(KestroTopDialog, nullptr);
    EXPECT_EQ(title, fsid2str(2214));
}

TEST(Sketch_window, TheSketchMenusSitInTheMainBarAndTheirCommandsReachTheSketch) {
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    reset(s);
    HMENU bar = KestroGetMenu(main_window());
    ASSERT_NE(bar, nullptr);
    for (int position : {1, 2, 3}) EXPECT_NE(KestroGetSubMenu(bar, position), nullptr) << position;
    const struct {
        int command, zoom;
    } cases[] = {{SKC_ZOOM_50, 50}, {SKC_ZOOM_200, 200}, {SKC_ZOOM_100, 100}};
    for (const auto &c : cases) {
        KestroSendMessage(main_window(), WM_COMMAND, (WPARAM)c.command, 0);
        EXPECT_EQ(s->w.scale.zoom, c.zoom) << c.command;
    }
    KestroSendMessage(main_window(), WM_COMMAND, (WPARAM)SKC_SELECT_LEVELS, 0);
    EXPECT_EQ(s->selection, SEL_BY_KIND);
    EXPECT_EQ(selected_count(s->w.items), 1);  // Population
    reset(s);
}

TEST(Sketch_window, TheViewMenusPageOutlinesMarkWherePrintedPagesEnd) {
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    reset(s);
    sketch_zoom(s, 50, nullptr);
    const Page_size page = printer_page();
    ASSERT_GT(page.width, 0);
    const int edge = page.width * 50 / 100;  // the first page's right edge at 50 %
    ASSERT_LT(edge + 1, s->w.client_width);
    // The dark pixels drawn over a white canvas down a column.
    auto dark_in_column = [&](int x) {
        Canvas c(s->w.client_width, s->w.client_height);
        draw_page_outlines(s, c.dc);
        wxImage image = c.image();
        int n = 0;
        for (int y = 0; y < image.GetHeight(); y++)
            if (pixel(image, x, y).r < 100) n++;
        return n;
    };
    EXPECT_EQ(dark_in_column(edge), 0);
    KestroSendMessage(main_window(), WM_COMMAND, (WPARAM)SKC_PAGE_OUTLINES, 0);
    EXPECT_TRUE(s->page_outlines);
    EXPECT_GT(dark_in_column(edge), s->w.client_height / 4);  // a dotted line
    EXPECT_LE(dark_in_column(edge + 1), 2);  // only where a page's bottom edge crosses
    screenshot("sketch-page-outlines");
    KestroSendMessage(main_window(), WM_COMMAND, (WPARAM)SKC_PAGE_OUTLINES, 0);
    EXPECT_FALSE(s->page_outlines);
    reset(s);
}

TEST(Sketch_window, ALargeDiagramIsFittedIntoTheWindow) {
    Block_slot st = model_from_text(generated_sketch_model(200), "generated.kmt");
    ASSERT_NE(st, nullptr);
    Sketch_frame *s = open_sketch(st, "/tmp/generated.kmt", 0, 0);
    ASSERT_NE(s, nullptr);
    HWND frame = s->frame;
    screenshot("generated-100");
    wxUIActionSimulator sim;
    sim.Char('f');
    ASSERT_TRUE(pump_until([&] { return s->w.fit; }));
    // Every word's box lies inside the window now.
    const Sketch_scale &z = s->w.scale;
    EXPECT_LT(z.zoom, 100);
    EXPECT_GE(z.zoom, 10);
    const Sketch_bounds &b = s->w.bounds;
    EXPECT_GE(b.min_x * z.zoom / 100 - z.origin_x, 0);
    EXPECT_GE(b.min_y * z.zoom / 100 - z.origin_y, 0);
    EXPECT_LE(b.max_x * z.zoom / 100 - z.origin_x, s->w.client_width);
    EXPECT_LE(b.max_y * z.zoom / 100 - z.origin_y, s->w.client_height);
    screenshot("generated-fit");
    do_sketch_menu(frame, SKC_CLOSE, 0);
    EXPECT_FALSE(KestroIsWindow(frame));
    _free_st(st);
}

TEST(Sketch_window, AModelWithoutAViewShowsAnEmptyOne) {
    ASSERT_NE(ready_sketch(), nullptr);
    const char *plain = "{UTF-8}\na = 1\n\t~\t\n\t~\t\n\t|\n\n";
    Model_text_error error{};
    Block_slot st = read_model_text(plain, strlen(plain), "plain.kmt", &error);
    ASSERT_NE(st, nullptr);
    HWND frame = _do_sketch(st, "/tmp/plain.kmt", 0, 0, 0, 0);
    ASSERT_NE(frame, nullptr);
    Sketch_frame *s = sketch_of(frame);
    EXPECT_TRUE(pump_until([&] { return KestroIsWindowVisible(frame) != 0; }));
    EXPECT_EQ(s->w.view_index, -1);
    EXPECT_NE(title_of(frame).find("View 1"), std::string::npos) << title_of(frame);
    for (size_t i = 1; i < s->w.items.size(); i++) EXPECT_EQ(s->w.items[i].type, SKO_DELETED);
    // The empty page says why it is empty and where the variables are.
    const std::string note = sketch_no_diagram_note(*s);
    EXPECT_EQ(note, fsid2str(1691));
    EXPECT_NE(note.find("no diagram"), std::string::npos) << note;
    EXPECT_EQ(sketch_no_diagram_note(*bundled_sketch()), "");  // a model with views has none
    wx_of(frame)->Raise();
    wxPoint middle = wx_of(s->area)->ClientToScreen(wxPoint(s->w.client_width / 2, s->w.client_height / 2));
    auto inked = [&] {
        Display_pixels p = read_display(middle.x - s->w.client_width / 3, middle.y - 30, s->w.client_width * 2 / 3, 60);
        int dark = 0;
        for (uint32_t c : p.rgb) dark += ((c >> 16) & 255) + ((c >> 8) & 255) + (c & 255) < 300;
        return dark;
    };
    EXPECT_TRUE(pump_until([&] { return inked() > 50; }, 5000)) << inked();
    screenshot("model_without_diagram");
    // Keys on it do nothing harmful.
    for (int command : {SKC_ZOOM_FIT, SKC_NEXT_VIEW, SKC_SELECT_ALL, SKC_SHOW_LESS}) do_sketch_menu(frame, command, 0);
    EXPECT_TRUE(pump_until([] { return posted_message_count() == 0; }));  // what they posted is handled
    // The close box.
    KestroSendMessage(frame, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(KestroIsWindow(frame));
    _free_st(st);
}

}  // namespace

namespace {

// Live simulation on the diagram.

// The values of the current run's curve in a word (drawn last).
std::vector<float> current_curve(Sketch_frame *s, uint32_t symbol) {
    const Word_curves &curves = s->graphs.curves[symbol];
    return curves.empty() ? std::vector<float>() : curves.back().values;
}

// The points of the graph's curve colour inside the word, as the drawing
// window paints the sketch.
std::vector<std::pair<int, int>> graph_points(Sketch_frame *s, const char *name) {
    Canvas c(s->w.client_width, s->w.client_height);
    Sketch_painter p;
    p.dc = c.dc;
    p.w = &s->w;
    p.opt = &s->opt;
    p.map.zoom = s->w.scale.zoom;
    p.map.origin_x = s->w.scale.origin_x;
    p.map.origin_y = s->w.scale.origin_y;
    p.graphs = &s->graphs;
    draw_sketch(p);
    const Sketch_item &w = s->w.items[slot_of(s, name)];
    wxImage image = c.image();
    std::vector<std::pair<int, int>> points;
    for (int y = p.map.y(w.y - w.half_height); y <= p.map.y(w.y + w.half_height); y++)
        for (int x = p.map.x(w.x - w.half_width); x <= p.map.x(w.x + w.half_width); x++)
            if (x >= 0 && y >= 0 && x < image.GetWidth() && y < image.GetHeight() && pixel(image, x, y) == Blue)
                points.emplace_back(x, y);
    return points;
}

// The bundled model's sketch in live mode with its first results; the
// question before replacing the run file is answered yes meanwhile.
struct Live_bundled {
    Sketch_frame *s = nullptr;
    Vfile_ui_hooks saved = vfile_ui_hooks;
    Live_bundled() {
        s = ready_sketch();
        if (!s) return;
        reset(s);
        vfile_ui_hooks.ask_yes_or_no_cancel = yes_to_replacing;
        EXPECT_EQ(enter_livetune(1), 1);
        if (!live_idle_with_results(s)) s = nullptr;
        pump_until([] { return posted_message_count() == 0; });  // what the first run posted is handled
    }
    ~Live_bundled() { vfile_ui_hooks = saved; }
};

TEST(Sketch_window, LiveSimulationPutsSlidersUnderConstantsAndGraphsInTheWords) {
    Live_bundled live;
    Sketch_frame *s = live.s;
    ASSERT_NE(s, nullptr);

    // Constants get a slider under their word; other variables none.
    const struct {
        const char *name;
        bool slider;
    } words[] = {{"birth rate", true},  {"average lifetime", true}, {"carrying capacity", true},
                 {"initial population", true}, {"Population", false}, {"births", false}};
    for (const auto &c : words) {
        SCOPED_TRACE(c.name);
        Sketch_slider *k = slider_under(s, c.name);
        ASSERT_EQ(k != nullptr, c.slider);
        if (!k) continue;
        EXPECT_TRUE(k->scale.shown);
        const Sketch_item &w = s->w.items[k->slot];
        int tx, ty;
        Slider_place at = slider_place(w.x, w.y, w.half_height, s->w.scale.zoom, s->w.scale.origin_x,
                                       s->w.scale.origin_y, text_side(w, &tx, &ty) == 1);
        EXPECT_EQ(k->x, at.x);
        EXPECT_EQ(k->y, at.y);
        EXPECT_EQ(slider_at(s, at.x + SLIDER_WIDTH / 2, at.y + SLIDER_HEIGHT / 2), (int)(k - s->sliders.data()));
        EXPECT_FLOAT_EQ(k->scale.value, GV.mod_values[k->offset]);
    }
    screenshot("live");

    // A drag of the birth rate's value box re-runs the model; the graph in
    // the Population word follows.
    Sketch_slider *rate = slider_under(s, "birth rate");
    ASSERT_NE(rate, nullptr);
    const uint32_t population = symbol_at(s->w.model, s->w.items[slot_of(s, "Population")].ref)->value_off;
    std::vector<float> series_before = live_series(population);
    std::vector<std::pair<int, int>> before = graph_points(s, "Population");
    ASSERT_FALSE(before.empty());  // the graph is drawn
    const float old_value = rate->scale.value;
    live_counts_reset();
    wxUIActionSimulator sim;
    const int box = slider_box_x(rate->scale.position);
    ASSERT_TRUE(move_seen(s->area, in_slider(s, *rate, box + SLIDER_BOX_WIDTH / 2)));
    sim.MouseDown();
    ASSERT_TRUE(pump_until([&] { return rate->dragging; }));
    // Each move of the drag seen before the next, the release after the last.
    for (int x = rate->scale.position + 6; x <= 60; x += 6) move_seen(s->area, in_slider(s, *rate, x));
    ASSERT_TRUE(move_seen(s->area, in_slider(s, *rate, 60)));
    sim.MouseUp();
    ASSERT_TRUE(pump_until([&] { return !rate->dragging; }));
    const float dragged = slider_drag_to(rate->scale, 60).value;
    EXPECT_GT(dragged, old_value);
    EXPECT_FLOAT_EQ(GV.mod_values[rate->offset], dragged);
    ASSERT_TRUE(pump_until([&] { return live_wait_idle(0) && live_series(population) != series_before; }, 20000));
    EXPECT_GE(live_counts().runs, 1);
    EXPECT_TRUE(pump_until([&] { return graph_points(s, "Population") != before; })) << "the graph kept the old run";
    EXPECT_FLOAT_EQ(rate->scale.value, dragged);

    // Fifty moves in a second: the last value is simulated, and the moves
    // give a few runs: the first at once, then at most one per pace, and the
    // release's full run.
    live_counts_reset();
    ASSERT_TRUE(move_seen(s->area, in_slider(s, *rate, slider_box_x(rate->scale.position) + 2)));
    sim.MouseDown();
    ASSERT_TRUE(pump_until([&] { return rate->dragging; }));
    // The moves paced as a hand makes them (the pace is what is measured).
    const auto burst_start = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; i++) {
        sim.MouseMove(in_slider(s, *rate, 60 - i));
        std::this_thread::sleep_until(burst_start + std::chrono::milliseconds(20 * (i + 1)));
    }
    const double burst_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - burst_start).count();
    // Released once the area has seen the last move (on a busy display a
    // release sent at once could land before it).
    ASSERT_TRUE(move_seen(s->area, in_slider(s, *rate, 11)));
    sim.MouseUp();
    ASSERT_TRUE(pump_until([&] { return !rate->dragging && live_wait_idle(0); }, 20000));
    const float last = slider_drag_to(rate->scale, 11).value;
    EXPECT_TRUE(pump_until([&] { return GV.mod_values[rate->offset] == last; })) << GV.mod_values[rate->offset];
    const int runs = live_counts().runs;
    EXPECT_GE(runs, 2);
    EXPECT_LE(runs, 3 + (int)(burst_ms / LIVE_DRAG_PACE_MS));
    RecordProperty("runs_for_50_slider_moves", runs);
    printf("50 slider moves in %.0f ms: %d runs\n", burst_ms, runs);
    // A fresh run with the same values gives the same series: the last
    // value was the one simulated.
    std::vector<float> after_burst = live_series(population);
    ASSERT_EQ(_do_inplace_sim(LIVE_FULL, nullptr, -1, -1), 1);
    ASSERT_TRUE(pump_until([] { return live_wait_idle(0); }, 20000));
    EXPECT_EQ(live_series(population), after_burst);

    // Leaving live mode takes the sliders and graphs away.
    ASSERT_EQ(stop_simprep(0), 1);
    EXPECT_FALSE(s->live);
    EXPECT_TRUE(s->sliders.empty());
    EXPECT_TRUE(graph_points(s, "Population").empty());
}

// The file the file dialog answers with (empty: cancelled).
std::string Chosen_run_file;
bool choose_run_file_answer(const File_dialog_request &, File_dialog_answer *answer) {
    if (Chosen_run_file.empty()) return false;
    answer->paths = {Chosen_run_file};
    return true;
}

// The curves of a word drawn in the comparison colour.
int grey_curves(Sketch_frame *s, uint32_t symbol) {
    int n = 0;
    for (const Word_curve &c : s->graphs.curves[symbol]) n += c.colour == WORD_GRAPH_COMPARE_COLOUR;
    return n;
}

// In live mode a re-run leaves the run it replaced under it in grey; the
// toolbar's button that loads a run into the live simulation gives the
// live run the chosen name and starts the comparison afresh; moving the
// time axis resets it too.
TEST(Sketch_window, LiveComparisonRunsFollowReRunsTheLoadButtonAndTheTimeAxis) {
    Live_bundled live;
    Sketch_frame *s = live.s;
    ASSERT_NE(s, nullptr);
    const uint32_t symbol = s->w.items[slot_of(s, "Population")].ref;
    const uint32_t population = symbol_at(s->w.model, symbol)->value_off;
    Sketch_slider *rate = slider_under(s, "birth rate");
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(grey_curves(s, symbol), 0);  // the first live run has nothing to compare with

    // A re-run with another birth rate: the first run's curve stays in grey.
    auto rerun_with = [&](float value) {
        const std::vector<float> before = live_series(population);
        GV.mod_values[rate->offset] = value;
        EXPECT_EQ(_do_inplace_sim(LIVE_FULL, nullptr, -1, -1), 1);
        EXPECT_TRUE(pump_until([&] { return live_wait_idle(0) && live_series(population) != before; }, 20000));
        return before;
    };
    const std::vector<float> first = rerun_with(0.08f);
    ASSERT_TRUE(pump_until([&] { return grey_curves(s, symbol) == 1; }, 5000));
    EXPECT_EQ(live_compare_previous(population), first);
    const Word_curves &curves = s->graphs.curves[symbol];
    EXPECT_EQ(curves.back().values, live_series(population));  // the live run over it
    EXPECT_EQ(curves.back().colour, WORD_GRAPH_COLOUR);
    screenshot("live-comparison");

    // The load button (in the live layout): the file chosen names the live run.
    Dialog_hooks hooks = dialog_hooks(), saved = hooks;
    hooks.choose_file = choose_run_file_answer;
    set_dialog_hooks(hooks);
    const std::string old_name = effective_run_name();
    Chosen_run_file = std::filesystem::path(run_file_of(old_name)).parent_path().string() + "/compared.kdf";
    std::filesystem::remove(Chosen_run_file);
    int row = -1;
    for (int r : toolbar_shown_rows())
        if (toolbar_rows()[r].command == TBC_LIVE_LOAD_RUN) row = r;
    ASSERT_GE(row, 0) << "the live toolbar shows the load button";
    const unsigned generation = live_compare_state().generation;
    click_toolbar_row(row);
    EXPECT_TRUE(pump_until([&] { return effective_run_name() == "compared" && live_wait_idle(0); }, 20000))
        << effective_run_name();
    EXPECT_TRUE(pump_until([&] { return grey_curves(s, symbol) == 0; }, 5000));
    EXPECT_GT(live_compare_state().generation, generation);
    EXPECT_TRUE(live_compare_previous(population).empty());
    EXPECT_FALSE(live_series(population).empty());  // the live curve stays
    set_dialog_hooks(saved);
    screenshot("live-comparison-loaded");

    // Under the new name a re-run compares again; a moved time axis resets it.
    rerun_with(0.05f);
    ASSERT_TRUE(pump_until([&] { return grey_curves(s, symbol) == 1; }, 5000));
    Model_runs *runs = model_runs(s->w.model);
    runs->axis_start = 10;
    live_compare_axis_moved();
    EXPECT_TRUE(pump_until([&] { return grey_curves(s, symbol) == 0; }, 5000));

    ASSERT_EQ(stop_simprep(0), 1);
    EXPECT_EQ(live_compare_state().has_pool, false);
    // The diagram's later tests start from the run name and runs as they were.
    current_run_setup().run_name = old_name;
    const char *compared = "compared";
    if (find_listed_run(s->w.model, Chosen_run_file.c_str()) >= 0) _set_runs(s->w.model, -1, &compared, 1);
    std::filesystem::remove(Chosen_run_file);
    runs->axis_start = runs->range_start;
    pump_until([] { return posted_message_count() == 0; });  // what the changes posted is handled
}

// Paints of the diagram's drawing area, counted by a procedure in front of
// the area's own.
int Area_paints = 0;
WNDPROC Area_proc = nullptr;
LRESULT counting_area_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_PAINT) Area_paints++;
    return Area_proc(w, m, wp, lp);
}

// A live diagram at rest (the run over, no slider moved) with the pointer
// resting over it is painted once, not over and over: a paint that asks
// for the next one keeps the window thread busy for ever once a paint takes
// longer than a screen frame, and so did the toolkit's scroll bars fading
// in over the area once the pointer had moved there.
TEST(Sketch_window, ALiveDiagramAtRestIsNotPaintedOverAndOver) {
    Live_bundled live;
    Sketch_frame *s = live.s;
    ASSERT_NE(s, nullptr);
    tag_window *area = window_record(s->area);
    ASSERT_NE(area, nullptr);
    const wxPoint over = wx_of(s->area)->ClientToScreen(wxPoint(s->w.client_width / 3, s->w.client_height / 2));
    ASSERT_TRUE(pointer_moved_to(over + wxPoint(0, 30)));
    ASSERT_TRUE(pointer_moved_to(over));
    Area_proc = area->wndproc;
    area->wndproc = counting_area_proc;
    KestroInvalidateRect(s->area, nullptr, 1);
    Area_paints = 0;
    EXPECT_TRUE(pump_until([] { return Area_paints >= 1; })) << "the asked-for paint did not come";
    // The toolkit's own short animations (scroll bars fading) end first: no
    // paint for half a second.
    int seen = -1;
    long long since = 0;
    pump_until([&] {
        const long long now = wxGetLocalTimeMillis().GetValue();
        if (Area_paints != seen) seen = Area_paints, since = now;
        return now - since >= 500;
    }, 10000);
    // Then a second at rest, its paints counted (the time is the measure).
    Area_paints = 0;
    kestro_app_pump(1000);
    area->wndproc = Area_proc;
    EXPECT_LE(Area_paints, 2);
    ASSERT_EQ(stop_simprep(0), 1);
}

// The keyboard on the sliders: Tab makes the next slider active (Shift+Tab
// the one before), Right and Left step the active one by its increment and
// re-run, Home puts its first value back; at the end of its range a step
// changes nothing.
TEST(Sketch_window, KeysStepTheActiveSlider) {
    Live_bundled live;
    Sketch_frame *s = live.s;
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(keys_to_area(s));
    auto active = [&] {
        for (size_t i = 0; i < s->sliders.size(); i++)
            if (s->sliders[i].active) return (int)i;
        return -1;
    };
    const int n = (int)s->sliders.size();
    ASSERT_GE(n, 2);
    int first = active();
    ASSERT_GE(first, 0);
    wxUIActionSimulator sim;
    const struct {
        int key, modifier, moves;  // moves: the active slider's index moves by this
    } tabs[] = {{WXK_TAB, wxMOD_NONE, 1}, {WXK_TAB, wxMOD_NONE, 1}, {WXK_TAB, wxMOD_SHIFT, -1}};
    int expected = first;
    for (const auto &t : tabs) {
        sim.Char(t.key, t.modifier);
        expected = (expected + t.moves + n) % n;
        EXPECT_TRUE(pump_until([&] { return active() == expected; })) << active() << " " << expected;
    }
    Sketch_slider &k = s->sliders[active()];
    const uint32_t population = symbol_at(s->w.model, s->w.items[slot_of(s, "Population")].ref)->value_off;
    const struct {
        int key;
        int direction;
    } steps[] = {{WXK_RIGHT, 1}, {WXK_RIGHT, 1}, {WXK_LEFT, 2}};
    for (const auto &c : steps) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(pump_until([] { return live_wait_idle(0); }, 20000));
        const float want = slider_step(k.scale, c.direction);
        ASSERT_NE(want, k.scale.value);
        const std::vector<float> before = live_series(population);
        sim.Char(c.key);
        EXPECT_TRUE(pump_until([&] { return GV.mod_values[k.offset] == want; }));
        EXPECT_EQ(k.scale.value, want);
        EXPECT_EQ(k.scale.position, slider_position(want, k.scale.minimum, k.scale.maximum));
        EXPECT_TRUE(pump_until([&] { return live_wait_idle(0) && live_series(population) != before; }, 20000));
    }
    // Home puts back the value from before the live changes.
    ASSERT_NE(GV.mod_values[k.offset], k.original);
    sim.Char(WXK_HOME);
    EXPECT_TRUE(pump_until([&] { return GV.mod_values[k.offset] == k.original; }));
    EXPECT_EQ(k.scale.value, k.original);
    EXPECT_TRUE(pump_until([] { return live_wait_idle(0); }, 20000));
    // At the top of the range Right changes nothing.
    const float top = k.scale.maximum;
    GV.mod_values[k.offset] = top;
    k.scale.value = top;
    sim.Char(WXK_RIGHT);
    EXPECT_TRUE(holds_for([&] { return GV.mod_values[k.offset] == top; }, 300)) << GV.mod_values[k.offset];
    ASSERT_TRUE(pump_until([] { return live_wait_idle(0); }, 20000));
    ASSERT_EQ(stop_simprep(0), 1);
}

// A windowed slider word beside the diagram: entering live simulation puts
// a slider control over its box, bound to the constant it names; a press
// at the top of its track sets the constant to the maximum and the model
// re-runs; leaving live simulation takes the control away.
TEST(Sketch_window, AWindowedSliderWordDrivesItsConstantInLiveSimulation) {
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    reset(s);
    Sketch_item word;
    word.type = SKO_COMMENT;
    word.word_flags = SKW_WINDOW;
    word.text_position = WW_SLIDER;
    word.text = "birth rate|0,0.1,0.01";
    word.half_width = 20;
    word.half_height = 60;
    word.x = (int16_t)std::min(s->w.client_width - 30, s->w.bounds.max_x + 40);
    word.y = (int16_t)(s->w.bounds.min_y + 70);
    const int slot = (int)s->w.items.size();
    s->w.items.push_back(word);
    s->w.windowed_words = true;

    const float original = GV.mod_values ? GV.mod_values[symbol_at(s->w.model, s->w.items[slot_of(s, "birth rate")].ref)->value_off] : 0;
    Vfile_ui_hooks saved = vfile_ui_hooks;
    vfile_ui_hooks.ask_yes_or_no_cancel = yes_to_replacing;
    Loaded_runs_restored unloaded_after(s->w.model);  // the live run
    ASSERT_EQ(enter_livetune(1), 1);
    ASSERT_TRUE(live_idle_with_results(s));
    HWND slider = windowed_word_control(s, slot);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(class_of(slider), "Kestro_vslider");
    const Windowed_place at = windowed_word_place(s->w.items[slot], s->w.scale);
    // Over the word's box in the drawing area (the control is the frame's child).
    const wxRect placed = wx_of(slider)->GetScreenRect();
    const wxPoint corner = wx_of(s->area)->ClientToScreen(wxPoint(at.x, at.y));
    EXPECT_NEAR(placed.x, corner.x, 1);  // the frame's border may shift it by a pixel
    EXPECT_NEAR(placed.y, corner.y, 1);
    EXPECT_EQ(placed.width, at.width);
    EXPECT_EQ(placed.height, at.height);
    ASSERT_TRUE(wx_of(s->area)->GetScreenRect().Contains(placed));
    float value = -1;
    KestroSendMessage(slider, VSLIDER_GET_VALUE, 0, (LPARAM)&value);
    const uint32_t offset = symbol_at(s->w.model, s->w.items[slot_of(s, "birth rate")].ref)->value_off;
    EXPECT_FLOAT_EQ(value, GV.mod_values[offset]);
    screenshot("windowed_slider");

    const uint32_t population = symbol_at(s->w.model, s->w.items[slot_of(s, "Population")].ref)->value_off;
    const std::vector<float> before = live_series(population);
    click_at(slider, wx_of(slider)->ClientToScreen(wxPoint(placed.width / 2, 3)));
    // The top of the track is the maximum (on the increment's grid, in floats).
    EXPECT_TRUE(pump_until([&] { return fabsf(GV.mod_values[offset] - 0.1f) < 1e-6f; })) << GV.mod_values[offset];
    EXPECT_TRUE(pump_until([&] { return live_wait_idle(0) && live_series(population) != before; }, 20000));
    KestroSendMessage(slider, VSLIDER_GET_VALUE, 0, (LPARAM)&value);
    EXPECT_NEAR(value, 0.1f, 1e-6f);
    screenshot("windowed_slider_moved");

    // Zooming puts the control over the word's new box.
    sketch_zoom(s, 150, nullptr);
    EXPECT_TRUE(pump_until([&] {
        slider = windowed_word_control(s, slot);
        return slider && wx_of(slider)->GetRect().width == windowed_word_place(s->w.items[slot], s->w.scale).width;
    })) << "the control did not follow the word's box";
    ASSERT_NE(slider, nullptr);

    GV.mod_values[offset] = original;
    ASSERT_TRUE(pump_until([] { return live_wait_idle(0); }, 20000));
    ASSERT_EQ(stop_simprep(0), 1);
    vfile_ui_hooks = saved;
    EXPECT_FALSE(KestroIsWindow(slider));
    EXPECT_EQ(windowed_word_control(s, slot), nullptr);
    s->w.items.pop_back();
    s->w.windowed_words = false;
    reset(s);
}

// The slider settings dialog when it is shown.
HWND settings_dialog() {
    for (wxWindow *w : wxTopLevelWindows) {
        HWND h = w->IsShown() ? handle_of(w) : nullptr;
        if (h && KestroGetDlgItem(h, 1473) && KestroGetDlgItem(h, 1467)) return h;
    }
    return nullptr;
}

// A click on a slider beside its value box opens its settings: the
// dialog shows the constant's name, value and range; a new maximum typed
// there and OK give the slider that range (the value and the model's own
// settings stay), and later live runs keep it. The toolbar puts the active
// slider's first value back; Ctrl+Home then puts every
// constant back to the model's value and re-runs.
TEST(Sketch_window, SliderSettingsChangeTheRangeAndCtrlHomeRestoresTheConstants) {
    Live_bundled live;
    Sketch_frame *s = live.s;
    ASSERT_NE(s, nullptr);
    Sketch_slider *rate = slider_under(s, "birth rate");
    ASSERT_NE(rate, nullptr);
    const Slider_scale before = rate->scale;
    const Symbol_record model_settings = *symbol_at(s->w.model, rate->symbol);
    ASSERT_NE(before.maximum, 0.1f);
    ASSERT_LT(before.value, 0.1f);
    const int box = slider_box_x(before.position);
    // On the track, off the value box and the arrow heads at either end.
    const int beside = box > 12 ? 8 : SLIDER_WIDTH - 8;
    const wxPoint slider_centre = in_slider(s, *rate, SLIDER_WIDTH / 2);
    wxRect dialog_rect, ok_rect, keep_rect;

    std::string name_shown, value_shown, minimum_shown, maximum_shown;
    bool typed = false, confirmed = false, seen_open = false;
    // The window manager places and sizes the dialog a moment after it
    // maps, later on a loaded machine: its places are read, and the keys
    // and the click sent, once they have stood still for a while.
    wxRect last_dialog, last_ok, last_keep;
    int steady = 0, idle = 0;
    long long opened_ms = 0;
    wxTimer driver;
    driver.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
        HWND d = settings_dialog();
        if (!d) {
            if (++idle > 400) driver.Stop();
            return;
        }
        const long long now = wxGetLocalTimeMillis().GetValue();
        if (!seen_open) opened_ms = now;
        seen_open = true;
        if (now - opened_ms > 30000 * Slow_build_factor) {
            KestroEndDialog(d, 0);  // never left hanging
            return;
        }
        wxWindow *ok = wx_of(KestroGetDlgItem(d, IDOK)), *keep = wx_of(KestroGetDlgItem(d, 1469));
        wxTextCtrl *field = dynamic_cast<wxTextCtrl *>(wx_of(KestroGetDlgItem(d, 1467)));
        if (!ok || !keep || !field) return;
        if (!typed) {
            const wxRect dialog_now = wx_of(d)->GetScreenRect(), ok_now = ok->GetScreenRect(),
                         keep_now = keep->GetScreenRect();
            steady = dialog_now == last_dialog && ok_now == last_ok && keep_now == last_keep ? steady + 1 : 0;
            last_dialog = dialog_now, last_ok = ok_now, last_keep = keep_now;
            wxTopLevelWindow *frame = dynamic_cast<wxTopLevelWindow *>(wx_of(d));
            if (steady < 6 || !frame || !frame->IsActive()) return;
            dialog_rect = dialog_now, ok_rect = ok_now, keep_rect = keep_now;
            name_shown = title_of(KestroGetDlgItem(d, 1472));
            value_shown = title_of(KestroGetDlgItem(d, 1473));
            minimum_shown = title_of(KestroGetDlgItem(d, 1468));
            maximum_shown = title_of(KestroGetDlgItem(d, 1467));
            screenshot("slider-settings", 0);
            field->SetFocus();
            field->SelectAll();
            wxUIActionSimulator().Text("0.1");
            typed = true;
        } else if (!confirmed && field->GetValue() == "0.1" &&
                   pointer_there(ok->ClientToScreen(wxPoint(ok->GetSize().x / 2, ok->GetSize().y / 2)))) {
            // The typed keys have all arrived, and the pointer is on OK: OK
            // takes them.
            confirmed = true;
            wxUIActionSimulator().MouseClick();
        }
    });
    driver.Start(50);
    wxUIActionSimulator sim;
    // The click opens a modal dialog: made once the area has seen the
    // pointer, not waited for.
    ASSERT_TRUE(move_seen(s->area, in_slider(s, *rate, beside)));
    sim.MouseClick();
    EXPECT_TRUE(pump_until([&] { return seen_open && !settings_dialog(); }, (int)(40000 * Slow_build_factor)));
    driver.Stop();
    ASSERT_TRUE(confirmed);
    // The dialog opens over the slider, and ends just below its last row.
    EXPECT_TRUE(dialog_rect.Contains(slider_centre)) << dialog_rect.x << "," << dialog_rect.y << " "
                                                     << slider_centre.x << "," << slider_centre.y;
    EXPECT_LT(dialog_rect.GetBottom() - ok_rect.GetBottom(), 24) << dialog_rect.height;
    // No empty band where the element list of a subscripted constant goes.
    EXPECT_LT(ok_rect.GetTop() - keep_rect.GetBottom(), 2 * ok_rect.height) << keep_rect.y << " " << ok_rect.y;
    EXPECT_NE(name_shown.find("birth rate"), std::string::npos) << name_shown;
    EXPECT_FLOAT_EQ(strtof(value_shown.c_str(), nullptr), before.value);
    EXPECT_FLOAT_EQ(strtof(minimum_shown.c_str(), nullptr), before.minimum);
    EXPECT_FLOAT_EQ(strtof(maximum_shown.c_str(), nullptr), before.maximum);
    EXPECT_FLOAT_EQ(rate->scale.maximum, 0.1f);
    EXPECT_EQ(rate->scale.minimum, before.minimum);
    EXPECT_EQ(rate->scale.value, before.value);
    EXPECT_EQ(rate->scale.position, slider_position(before.value, before.minimum, 0.1f));
    const Symbol_record *sym = symbol_at(s->w.model, rate->symbol);
    EXPECT_EQ(sym->value_b, model_settings.value_b) << "the model keeps its range unless asked";

    // A key step re-runs; the range set by hand stays.
    ASSERT_TRUE(keys_to_area(s));
    for (Sketch_slider &k : s->sliders) k.active = &k == rate;
    ASSERT_TRUE(pump_until([] { return live_wait_idle(0); }, 20000));
    sim.Char(WXK_RIGHT);
    EXPECT_TRUE(pump_until([&] { return GV.mod_values[rate->offset] != before.value; }));
    ASSERT_TRUE(pump_until([] { return live_wait_idle(0) && posted_message_count() == 0; }, 20000));
    EXPECT_FLOAT_EQ(rate->scale.maximum, 0.1f);

    // A click on an arrow head steps the slider at once; no dialog opens.
    const float stepped = rate->scale.value;
    click_at(s->area, in_slider(s, *rate, SLIDER_WIDTH - 2));
    EXPECT_TRUE(pump_until([&] { return rate->scale.value > stepped; }));
    EXPECT_FLOAT_EQ(GV.mod_values[rate->offset], rate->scale.value);
    EXPECT_TRUE(holds_for([] { return settings_dialog() == nullptr; }, 300)) << "a dialog opened";
    ASSERT_TRUE(pump_until([] { return live_wait_idle(0); }, 20000));

    // The toolbar's reset of the active slider puts its first value back.
    ASSERT_NE(GV.mod_values[rate->offset], rate->original);
    do_toolbar_menu(TBC_SLIDER_RESET);
    EXPECT_TRUE(pump_until([&] { return GV.mod_values[rate->offset] == rate->original; }));
    EXPECT_EQ(rate->scale.value, rate->original);
    ASSERT_TRUE(pump_until([] { return live_wait_idle(0); }, 20000));

    // Ctrl+Home: every constant back to the model's value, and a new run.
    const float *own = (const float *)st_words(model_header(s->w.model)->values);
    Sketch_slider *lifetime = slider_under(s, "average lifetime");
    ASSERT_NE(lifetime, nullptr);
    GV.mod_values[lifetime->offset] = own[lifetime->offset] * 2;
    live_counts_reset();
    sim.Char(WXK_HOME, wxMOD_CONTROL);
    EXPECT_TRUE(pump_until([&] {
        if (live_counts().requests == 0 || !live_wait_idle(0)) return false;
        for (const Sketch_slider &k : s->sliders)
            if (GV.mod_values[k.offset] != own[k.offset] || k.scale.value != own[k.offset]) return false;
        return true;
    }, 20000));
    for (const Sketch_slider &k : s->sliders) {
        EXPECT_EQ(GV.mod_values[k.offset], own[k.offset]) << k.slot;
        EXPECT_EQ(k.scale.value, own[k.offset]) << k.slot;
    }
    ASSERT_EQ(stop_simprep(0), 1);
}

// Single slider moves, each after a pause longer than the live pace: the
// milliseconds from the move to the diagram redrawn with the results of
// the run it caused (worst and median of five).
struct Latency {
    double worst = 0, median = 0;
};
Latency move_to_redraw(Sketch_frame *s, const char *constant, const char *watched_word) {
    Latency l;
    Sketch_slider *k = slider_under(s, constant);
    EXPECT_NE(k, nullptr) << constant;
    if (!k) return l;
    const uint32_t watched = s->w.items[slot_of(s, watched_word)].ref;
    wxUIActionSimulator sim;
    EXPECT_TRUE(move_seen(s->area, in_slider(s, *k, slider_box_x(k->scale.position) + SLIDER_BOX_WIDTH / 2)));
    sim.MouseDown();
    EXPECT_TRUE(pump_until([&] { return k->dragging; }));
    std::vector<double> times;
    int x = k->scale.position + 6;
    const int step = k->scale.position < SLIDER_POSITIONS / 2 ? 4 : -4;  // toward the middle of the range
    for (int i = 0; i < 5; i++) {
        kestro_app_pump(LIVE_DRAG_PACE_MS + 20);  // a pause longer than the live pace: the move is not held back
        EXPECT_TRUE(live_wait_idle(20000));
        const std::vector<float> before = current_curve(s, watched);
        x += step;
        const auto start = std::chrono::steady_clock::now();
        sim.MouseMove(in_slider(s, *k, x));
        EXPECT_TRUE(pump_until([&] { return current_curve(s, watched) != before; }, 20000)) << i;
        KestroUpdateWindow(s->area);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    sim.MouseUp();
    EXPECT_TRUE(pump_until([&] { return !k->dragging && live_wait_idle(0) && posted_message_count() == 0; }, 20000));
    std::sort(times.begin(), times.end());
    l.worst = times.back();
    l.median = times[times.size() / 2];
    return l;
}

TEST(Sketch_window, ASliderMoveRedrawsTheBundledDiagramQuickly) {
    Live_bundled live;
    Sketch_frame *s = live.s;
    ASSERT_NE(s, nullptr);
    Latency l = move_to_redraw(s, "birth rate", "Population");
    RecordProperty("ms_move_to_redraw_bundled_worst", (int)(l.worst + 0.5));
    RecordProperty("ms_move_to_redraw_bundled_median", (int)(l.median + 0.5));
    printf("bundled model: slider move to redrawn diagram %.1f ms (median), %.1f ms (worst)\n", l.median, l.worst);
    EXPECT_LT(l.worst, 100 * Slow_build_factor);
    ASSERT_EQ(stop_simprep(0), 1);
}

// A model of n variables that its diagram shows: a stock, its flow, the
// constant g and a chain v1 .. v(n-3), v1 the stock plus 1 and each next
// one more, so that every arrow joins neighbours of the grid.
std::string live_diagram_model(int n) {
    auto entry = [](const std::string &e) { return e + "\n\t~\t\n\t~\t\n\t|\n\n"; };
    std::string eq = "{UTF-8}\n" + entry("Stock = INTEG(inflow, 1)") + entry("inflow = Stock * g") + entry("g = 0.01");
    std::string view = "\\\\\\---///\nV300\n*all\n";
    std::vector<std::string> names = {"g", "Stock", "inflow"};
    for (int i = 1; i <= n - 3; i++) {
        names.push_back("v" + std::to_string(i));
        eq += entry(names.back() + " = " + (i == 1 ? std::string("Stock") : names[names.size() - 2]) + " + 1");
    }
    eq += entry("INITIAL TIME = 0") + entry("FINAL TIME = 100") + entry("TIME STEP = 0.25") + entry("SAVEPER = 1");
    for (size_t i = 0; i < names.size(); i++)
        view += "10," + std::to_string(i + 1) + "," + names[i] + "," + std::to_string(60 + (i % 50) * 120) + "," +
                std::to_string(40 + (i / 50) * 70) + ",30,12,8,3,0,0,0,0,0,0\n";
    return eq + view + "///---\\\\\\\n";
}

// The same from a slider move on the diagram of a 2,000-variable model the
// program has read and runs live.
TEST(Sketch_window, ASliderMoveRedrawsA2000VariableDiagram) {
    ASSERT_NE(ready_sketch(), nullptr);  // the bundled model's read has ended
    std::string dir = test_directory("sketch-latency");
    ASSERT_FALSE(dir.empty());
    spit(dir + "/latency.kmt", live_diagram_model(2000));
    ASSERT_EQ(run_program("kmt2kmf", {dir + "/latency.kmt", dir + "/latency.kmf"}, dir), 0);
    ASSERT_EQ(_read_model(1, 0, (dir + "/latency.kmf").c_str(), nullptr), 1);
    Sketch_frame *s = nullptr;
    ASSERT_TRUE(pump_until(
        [&] {
            for (int i = 0; i < sketch_frame_count(); i++)
                if (title_of(sketch_frame_at(i)).find("latency") != std::string::npos) s = sketch_of(sketch_frame_at(i));
            return s != nullptr;
        },
        20000));
    ASSERT_TRUE(keys_to_area(s));  // raised and in front
    Vfile_ui_hooks saved = vfile_ui_hooks;
    vfile_ui_hooks.ask_yes_or_no_cancel = yes_to_replacing;
    ASSERT_EQ(enter_livetune(1), 1);
    ASSERT_TRUE(live_idle_with_results(s));
    EXPECT_EQ(s->watched.size(), 1999u);  // every word but the constant's
    Latency l = move_to_redraw(s, "g", "Stock");
    RecordProperty("ms_move_to_redraw_2000_variables_worst", (int)(l.worst + 0.5));
    RecordProperty("ms_move_to_redraw_2000_variables_median", (int)(l.median + 0.5));
    printf("2,000 variables: slider move to redrawn diagram %.1f ms (median), %.1f ms (worst)\n", l.median, l.worst);
    EXPECT_LT(l.worst, 2000 * Slow_build_factor);
    screenshot("live-2000");
    EXPECT_EQ(stop_simprep(0), 1);
    vfile_ui_hooks = saved;
    HWND frame = s->frame;
    do_sketch_menu(frame, SKC_CLOSE, 0);
    EXPECT_FALSE(KestroIsWindow(frame));
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// The redraw after a live run of a 2,000-variable model: every word of the
// diagram has a graph of 101 points; the milliseconds of a whole repaint
// (the run itself is measured without windows).
TEST(Sketch_window, TheDiagramOf2000VariablesWithGraphsRedraws) {
    Block_slot st = model_from_text(live_diagram_model(2000), "latency.kmt");
    ASSERT_NE(st, nullptr);
    Sketch_frame *s = open_sketch(st, "/tmp/latency.kmt", 750, 450);
    ASSERT_NE(s, nullptr);
    auto repaint_ms = [&] {
        const auto start = std::chrono::steady_clock::now();
        KestroInvalidateRect(s->area, nullptr, 1);
        KestroUpdateWindow(s->area);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    const double plain = repaint_ms();
    s->live = true;  // as after a live run: a curve for every word
    s->graphs.start = 0;
    s->graphs.end = 100;
    for (size_t i = 1; i < s->w.items.size(); i++) {
        Word_curve c;
        for (int k = 0; k <= 100; k++) {
            c.times.push_back((float)k);
            c.values.push_back((float)(i + k * k));
        }
        s->graphs.curves[s->w.items[i].ref] = {c};
    }
    double worst = 0;
    for (int i = 0; i < 3; i++) worst = std::max(worst, repaint_ms());
    // The graphs were drawn: the shown words' ranges are remembered.
    const Word_graph_range &range = s->graphs.memory[s->w.items[slot_of(s, "Stock")].ref];
    EXPECT_LT(range.minimum, range.maximum);
    RecordProperty("ms_redraw_2000_variables_with_graphs", (int)(worst + 0.5));
    printf("2,000 variables: repaint %.1f ms without graphs, %.1f ms with them\n", plain, worst);
    EXPECT_LT(worst, 2000 * Slow_build_factor);
    screenshot("graphs-2000");
    s->live = false;
    s->graphs.curves.clear();
    HWND frame = s->frame;
    do_sketch_menu(frame, SKC_CLOSE, 0);
    EXPECT_FALSE(KestroIsWindow(frame));
    _free_st(st);
}

}  // namespace

namespace {

// Typing a constant's value over its word in the simulation set-up.
std::vector<std::pair<int, std::string>> Shown_messages;
void record_message(int level, const char *, const char *text) { Shown_messages.emplace_back(level, text); }

HWND shown_edit_box(const Sketch_frame *s) { return s->edit && KestroIsWindowVisible(s->edit) ? s->edit : nullptr; }

// A click on the word opens the edit box over it.
bool open_box_over(Sketch_frame *s, const Sketch_item &word) {
    kestro_app_pump(600);  // not a double click with an earlier click
    click_at(s->area, on_screen(s, word.x, word.y));
    return pump_until([&] { return shown_edit_box(s) != nullptr; });
}

bool type_into_box(Sketch_frame *s, const char *text) {
    wxUIActionSimulator sim;
    sim.Text(text);
    return pump_until([&] { return title_of(s->edit) == text; });
}

float birth_rate_in_run(const std::string &run) {
    float value = NA;
    int handle = kdf_open(run_file_of(run).c_str());
    EXPECT_GE(handle, 0) << run;
    if (handle >= 0) { EXPECT_EQ(const_vals("birth rate", handle, &value), 1); }
    return value;
}

bool simulate_as(const std::string &run) {
    current_run_setup().run_name = run;
    if (_do_sim_menu(SIM_RUN, 0, 0, 1) != 1) return false;
    return pump_until([] { return !sim_dispatch_busy(); }, 20000);
}

// Runs replace their files without asking while it stands.
struct Replacing_allowed {
    Vfile_ui_hooks saved = vfile_ui_hooks;
    Replacing_allowed() { vfile_ui_hooks.ask_yes_or_no_cancel = yes_to_replacing; }
    ~Replacing_allowed() { vfile_ui_hooks = saved; }
};

TEST(Sketch_window, ATypedValueGoesToTheWorkingValuesWhileLiveRunsReadThem) {
    // A live re-run under way has the run's phase: a value typed then must
    // still reach the working values the next re-run starts from.
    float working[1] = {1}, running[1] = {2};
    float *const saved_mod = GV.mod_values, *const saved_values = GV.values;
    const int saved_phase = GV.sim_phase, saved_running = GV.running;
    GV.mod_values = working;
    GV.values = running;
    const struct {
        int phase, live;  // GV.sim_phase, GV.running
        float *store;
    } cases[] = {
        {2, 0, working}, {3, 2, working}, {5, 2, working}, {4, 2, working},
        {5, 1, working}, {4, 0, running}, {5, 0, running},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.phase) + " " + std::to_string(c.live));
        GV.sim_phase = c.phase;
        GV.running = c.live;
        EXPECT_EQ(typed_value_store(), c.store);
    }
    GV.mod_values = saved_mod;
    GV.values = saved_values;
    GV.sim_phase = saved_phase;
    GV.running = saved_running;
}

TEST(Sketch_window, InTheSetUpAConstantsValueIsTypedOverItsWordAndTheNextRunUsesIt) {
    Replacing_allowed replacing;
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    reset(s);
    ASSERT_EQ(start_simprep(0), 1);
    const int slot = slot_of(s, "birth rate");
    ASSERT_GT(slot, 0);
    const uint32_t offset = symbol_at(s->w.model, s->w.items[slot].ref)->value_off;
    ASSERT_FLOAT_EQ(GV.mod_values[offset], 0.04f);
    const Sketch_item &word = s->w.items[slot];

    Message_sink old_sink = set_message_sink(record_message);
    char refusal[128];
    snprintf(refusal, sizeof refusal, fsid2str(1332), "abc");
    const struct {
        const char *typed;
        int key;
        float value;        // the working value afterwards
        bool box_stays;
        int messages;       // refusals (1332, level 8) shown
    } cases[] = {
        {"9", WXK_ESCAPE, 0.04f, false, 0},
        {"abc", WXK_RETURN, 0.04f, true, 1},
        {"0.06", WXK_RETURN, 0.06f, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        Shown_messages.clear();
        ASSERT_TRUE(open_box_over(s, word));
        EXPECT_EQ(s->edit_slot, slot);
        EXPECT_EQ(title_of(s->edit), "0.04");  // the working value, all selected
        EXPECT_EQ(KestroGetFocus(), s->edit);
        // The box stands under the word's centre.
        RECT box{};
        KestroGetWindowRect(s->edit, &box);
        wxPoint centre = on_screen(s, word.x, word.y);
        EXPECT_LE(box.left, centre.x);
        EXPECT_GE(box.right, centre.x);
        EXPECT_GE(box.top, centre.y);
        ASSERT_TRUE(type_into_box(s, c.typed));
        // Longer than a hover tip's delay, looked at all along: none covers the box.
        EXPECT_TRUE(holds_for([] { return !(tooltip_window() && KestroIsWindowVisible(tooltip_window())); }, 1200));
        screenshot((std::string("setup-edit-") + c.typed).c_str());
        wxUIActionSimulator sim;
        sim.Char(c.key);
        ASSERT_TRUE(pump_until([&] { return (shown_edit_box(s) != nullptr) == c.box_stays && (int)Shown_messages.size() == c.messages; }));
        EXPECT_FLOAT_EQ(GV.mod_values[offset], c.value);
        for (const auto &m : Shown_messages) {
            EXPECT_EQ(m.first, 8);
            EXPECT_EQ(m.second.rfind(refusal, 0), 0u) << m.second;  // the refusal of "abc"
        }
        if (c.box_stays) {
            sim.Char(WXK_ESCAPE);
            ASSERT_TRUE(pump_until([&] { return shown_edit_box(s) == nullptr; }));
            EXPECT_FLOAT_EQ(GV.mod_values[offset], c.value);
        }
    }
    set_message_sink(old_sink);

    // The next run starts from the typed value and ends the set-up; the
    // model's own value stays, so a run after it has the old one again.
    ASSERT_TRUE(simulate_as("typed-rate"));
    EXPECT_FLOAT_EQ(birth_rate_in_run("typed-rate"), 0.06f);
    EXPECT_EQ(GV.sim_phase, 0);
    ASSERT_TRUE(simulate_as("own-rate"));
    EXPECT_FLOAT_EQ(birth_rate_in_run("own-rate"), 0.04f);
    // Outside the set-up a click selects the word again.
    click_at(s->area, on_screen(s, word.x, word.y));
    ASSERT_TRUE(pump_until([&] { return (s->w.items[slot].flags & SKF_SELECTED) != 0; }));
    EXPECT_EQ(shown_edit_box(s), nullptr);
}

}  // namespace

namespace {

// Bluish points of the picture: the graphs' curves.
int curve_points(const wxImage &image) {
    int n = 0;
    for (int y = 0; y < image.GetHeight(); y++)
        for (int x = 0; x < image.GetWidth(); x++) {
            Rgb p = pixel(image, x, y);
            n += p.b > 150 && p.r < 100 && p.g < 100;
        }
    return n;
}

bool tip_shown() { return tooltip_window() && KestroIsWindowVisible(tooltip_window()) && tooltip_state() == TIP_HOVER; }

// The bundled model's diagram in live mode with its first results, after
// a run of the name first; the live runs take the second name, as the
// user types it in the toolbar's field. Null when that fails.
Sketch_frame *live_after_run(const char *first, const char *live_name) {
    Sketch_frame *s = ready_sketch();
    if (!s) return nullptr;
    reset(s);
    // The runs earlier cases of this process loaded go: the case sees the
    // run it makes and the live run alone.
    std::vector<std::string> loaded;
    for (const Run_entry &e : model_runs(s->w.model)->entries) loaded.push_back(e.name);
    std::vector<const char *> names;
    for (const std::string &n : loaded) names.push_back(n.c_str());
    if (!names.empty() && !_set_runs(s->w.model, -1, names.data(), (int)names.size())) return nullptr;
    if (!simulate_as(first)) return nullptr;
    set_toolbar_field(toolbar_run_name_field(), live_name);
    current_run_setup().run_name = live_name;
    if (enter_livetune(1) != 1 || !live_idle_with_results(s)) return nullptr;
    return s;
}

// In live simulation the runs loaded before stay on the words, each in a
// colour of its own, under the live run's curve.
TEST(Sketch_window, InLiveSimulationTheLoadedRunsStayUnderTheLiveCurve) {
    Replacing_allowed replacing;
    Sketch_frame *s = live_after_run("kept-under-live", "live-over-kept");
    ASSERT_NE(s, nullptr);
    const uint32_t population = s->w.items[slot_of(s, "Population")].ref;
    ASSERT_TRUE(pump_until([&] {
        sketch_follow_runs();
        return s->graphs.curves[population].size() >= 2;
    }));
    const Word_curves &curves = s->graphs.curves[population];
    const Word_curve &current = curves.back();
    EXPECT_EQ(current.colour, WORD_GRAPH_COLOUR);
    EXPECT_EQ(current.values, live_series(symbol_at(s->w.model, population)->value_off));
    ASSERT_EQ(current.times.size(), current.values.size());
    EXPECT_FLOAT_EQ(current.times.front(), s->graphs.start);
    EXPECT_FLOAT_EQ(current.times.back(), s->graphs.end);
    // The run made before is one of the kept curves, drawn first.
    const int kept_place = find_listed_run(s->w.model, run_file_of("kept-under-live").c_str());
    ASSERT_GE(kept_place, 0);
    auto kept = std::find_if(curves.begin(), curves.end() - 1,
                             [&](const Word_curve &c) { return c.colour == word_graph_run_colour(kept_place); });
    ASSERT_NE(kept, curves.end() - 1);
    ASSERT_GT(kept->values.size(), 1u);
    EXPECT_FLOAT_EQ(kept->values.front(), 1000.0f);
    // The live run is listed, for the output tools; on the words it is
    // the live curve only.
    const int live_place = live_run_place();
    EXPECT_GE(live_place, 0);
    EXPECT_NE(live_place, kept_place);
    EXPECT_EQ(std::count_if(curves.begin(), curves.end() - 1,
                            [&](const Word_curve &c) { return c.colour == word_graph_run_colour(live_place); }),
              0);
    KestroInvalidateRect(s->area, nullptr, 1);
    screenshot("live-kept-run");
    ASSERT_EQ(stop_simprep(0), 1);
    EXPECT_TRUE(s->kept.empty());
}

TEST(Sketch_window, WithTheBehaviourDisplayOnTheWordsShowTheNewestRunAndTheirTipsShowItWithLabels) {
    Replacing_allowed replacing;
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    reset(s);
    ASSERT_EQ(sketch_show_behavior(s->frame, 1), 1);
    ASSERT_TRUE(simulate_as("behaviour-a"));
    ASSERT_TRUE(pump_until([&] { return s->graph_run == "behaviour-a" && !graph_points(s, "Population").empty(); }));
    // Simulated variables show the run; constants and lookups keep no graph.
    const uint32_t population = s->w.items[slot_of(s, "Population")].ref;
    const std::vector<std::pair<int, int>> first = graph_points(s, "Population");
    EXPECT_FALSE(first.empty());
    EXPECT_FALSE(graph_points(s, "births").empty());
    for (const char *name : {"birth rate", "crowding effect", "initial population"}) {
        EXPECT_TRUE(graph_points(s, name).empty()) << name;
        EXPECT_EQ(s->graphs.curves.count(s->w.items[slot_of(s, name)].ref), 0u) << name;
    }
    float last = NA;
    ASSERT_EQ(one_val("Population", nullptr, kdf_open(run_file_of("behaviour-a").c_str()), &last, nullptr, 0), 1);
    ASSERT_FALSE(s->graphs.curves[population].empty());
    const size_t curves_a = s->graphs.curves[population].size();  // runs loaded before stay under it
    const Word_curve run_a = s->graphs.curves[population].back();
    EXPECT_EQ(run_a.colour, WORD_GRAPH_COLOUR);
    ASSERT_GT(run_a.values.size(), 1u);
    EXPECT_FLOAT_EQ(run_a.values.back(), last);
    EXPECT_FLOAT_EQ(run_a.values.front(), 1000.0f);
    EXPECT_FLOAT_EQ(run_a.times.front(), s->graphs.start);
    EXPECT_FLOAT_EQ(run_a.times.back(), s->graphs.end);
    screenshot("behaviour");

    // A newer run with a higher birth rate: the graphs follow it.
    ASSERT_EQ(start_simprep(0), 1);
    const int rate = slot_of(s, "birth rate");
    GV.mod_values[symbol_at(s->w.model, s->w.items[rate].ref)->value_off] = 0.08f;
    ASSERT_TRUE(simulate_as("behaviour-b"));
    ASSERT_TRUE(pump_until([&] { return s->graph_run == "behaviour-b" && graph_points(s, "Population") != first; }));
    // The earlier run stays on the word, in its own colour, under the newer one.
    const Word_curves &both = s->graphs.curves[population];
    ASSERT_EQ(both.size(), curves_a + 1);
    EXPECT_GT(both.back().values.back(), last);
    EXPECT_EQ(both.back().colour, WORD_GRAPH_COLOUR);
    auto kept_a = std::find_if(both.begin(), both.end() - 1, [&](const Word_curve &c) { return c.values == run_a.values; });
    ASSERT_NE(kept_a, both.end() - 1);
    EXPECT_NE(kept_a->colour, WORD_GRAPH_COLOUR);
    EXPECT_NE(graph_points(s, "Population"), first);
    KestroInvalidateRect(s->area, nullptr, 1);
    screenshot("behaviour-kept-run");

    // Resting on a word shows its graph with labels in a tip of 2.5 by 1.5
    // inches below the word; a constant's tip gives its value. The pointer
    // first rests on empty paper, seen there by the diagram, until no tip
    // is shown or waiting: a tip of a word an earlier test left the pointer
    // on would otherwise pass for this word's until the pointer's move
    // arrives.
    wxUIActionSimulator sim;
    pointer_seen_at(s->area, on_screen(s, 5, 5));
    ASSERT_TRUE(pump_until([] { return !tip_shown() && tooltip_state() != TIP_ARMED; }));
    const Sketch_item &word = s->w.items[slot_of(s, "Population")];
    sim.MouseMove(on_screen(s, word.x, word.y));
    ASSERT_TRUE(pump_until(tip_shown, 5000));
    RECT tip{};
    KestroGetWindowRect(tooltip_window(), &tip);
    wxSize dpi = wxScreenDC().GetPPI();
    Tooltip_size graph = tooltip_graph_size(dpi.x, dpi.y);
    EXPECT_EQ(tip.right - tip.left, graph.width) << title_of(tooltip_window());
    EXPECT_EQ(tip.bottom - tip.top, graph.height);
    EXPECT_GE(tip.top, on_screen(s, word.x, word.y + word.half_height).y);
    {
        // What the tip paints: the word's curve.
        Canvas c(graph.width, graph.height);
        tooltip_draw(c.dc, graph.width, graph.height);
        EXPECT_GT(curve_points(c.image()), 100);
    }
    screenshot("behaviour-tip");
    const Sketch_item &constant = s->w.items[rate];
    sim.MouseMove(on_screen(s, constant.x, constant.y));
    ASSERT_TRUE(pump_until([] { return tip_shown() && title_of(tooltip_window()).rfind("birth rate = ", 0) == 0; }));
    EXPECT_NE(title_of(tooltip_window()).find("0.04"), std::string::npos) << title_of(tooltip_window());
    sim.MouseMove(on_screen(s, 5, 5));  // empty paper: no tip
    ASSERT_TRUE(pump_until([] { return !tip_shown(); }));

    // Off: the words lose their graphs.
    ASSERT_EQ(sketch_show_behavior(s->frame, 0), 1);
    EXPECT_TRUE(s->graphs.curves.empty());
    EXPECT_TRUE(graph_points(s, "Population").empty());
}

}  // namespace

namespace {

// In live simulation a typed value re-runs the model at once and its slider follows.
TEST(Sketch_window, InLiveSimulationATypedValueIsSimulatedAtOnce) {
    Replacing_allowed replacing;
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(enter_livetune(1), 1);
    ASSERT_TRUE(live_idle_with_results(s));
    const Sketch_item &word = s->w.items[slot_of(s, "average lifetime")];
    const uint32_t offset = symbol_at(s->w.model, word.ref)->value_off;
    const uint32_t population = symbol_at(s->w.model, s->w.items[slot_of(s, "Population")].ref)->value_off;
    const std::vector<float> before = live_series(population);
    live_counts_reset();
    ASSERT_TRUE(open_box_over(s, word));
    ASSERT_TRUE(type_into_box(s, "30"));
    wxUIActionSimulator().Char(WXK_RETURN);
    ASSERT_TRUE(pump_until([&] { return shown_edit_box(s) == nullptr; }));
    EXPECT_FLOAT_EQ(GV.mod_values[offset], 30.0f);
    ASSERT_TRUE(pump_until([&] { return live_wait_idle(0) && live_series(population) != before; }, 20000));
    EXPECT_GE(live_counts().runs, 1);
    EXPECT_LT(live_series(population).back(), before.back());  // shorter lives, fewer people
    Sketch_slider *k = slider_under(s, "average lifetime");
    ASSERT_NE(k, nullptr);
    EXPECT_FLOAT_EQ(k->scale.value, 30.0f);
    // Resting on the word's upper edge, its tip stands below its slider,
    // not over it.
    wxUIActionSimulator sim;
    sim.MouseMove(on_screen(s, 5, 5));  // from empty paper, as the pointer may rest on the word already
    sim.MouseMove(on_screen(s, word.x, word.y - word.half_height + 1));
    ASSERT_TRUE(pump_until([] { return tip_shown() && title_of(tooltip_window()).rfind("average lifetime = ", 0) == 0; }))
        << title_of(tooltip_window());
    RECT tip{};
    KestroGetWindowRect(tooltip_window(), &tip);
    POINT slider_bottom{k->x, k->y + SLIDER_HEIGHT};
    KestroClientToScreen(s->area, &slider_bottom);
    EXPECT_GE(tip.top, slider_bottom.y);
    screenshot("live-constant-tip");
    sim.MouseMove(on_screen(s, 5, 5));  // the tip goes, not left for the next test
    ASSERT_TRUE(pump_until([] { return !tip_shown(); }));
    ASSERT_EQ(stop_simprep(0), 1);
}

// Tool windows in front of the diagram, the last one on top, for the
// pictures (which are taken once the display has caught up).
void raise_tools(std::initializer_list<HWND> windows) {
    for (HWND w : windows) wx_of(tool_window_wrapped(w) ? KestroGetParent(w) : w)->Raise();
}

// The tool windows covering the screen point are moved to its right, as a
// user drags a window aside: the diagram stays behind the tool windows
// (window groups), so a slider under one is out of reach. True once none
// covers it.
bool move_aside(std::initializer_list<HWND> windows, wxPoint point) {
    POINT origin{0, 0};
    KestroGetContainerOrigin(&origin);
    auto covers = [&](HWND frame) {
        RECT r{};
        return KestroGetFrameRect(frame, &r) && point.x >= r.left && point.x < r.right && point.y >= r.top &&
               point.y < r.bottom;
    };
    std::vector<HWND> frames;
    for (HWND w : windows) frames.push_back(tool_window_wrapped(w) ? KestroGetParent(w) : w);
    for (HWND frame : frames) {
        RECT r{};
        if (covers(frame) && KestroGetFrameRect(frame, &r))
            KestroSetWindowPos(frame, nullptr, point.x + 40 - origin.x, r.top - origin.y, 0, 0,
                               SWP_NOSIZE | SWP_NOZORDER);
    }
    return pump_until([&] { return std::none_of(frames.begin(), frames.end(), covers); });
}

// The value a bar shows, from its height on the value axis.
double bar_value(const Bar_part &b, int bar) {
    return b.scale_min + b.heights[(size_t)bar] * (b.scale_max - b.scale_min) / 10000.0;
}

// A bar graph, a graph and a strip graph of the run the live runs write
// follow a slider move: while it is dragged, and once the re-run is over
// they show its values.
TEST(Sketch_window, BarGraphsAndGraphsOfTheLiveRunFollowASliderMove) {
    Replacing_allowed replacing;
    // The live runs write the run of that name, loaded before.
    Sketch_frame *s = live_after_run("bars-live", "bars-live");
    ASSERT_NE(s, nullptr);
    ASSERT_GE(live_run_place(), 0);
    const uint32_t population = symbol_at(s->w.model, s->w.items[slot_of(s, "Population")].ref)->value_off;

    ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
    HWND bars = bar_tool(s->w.model);
    ASSERT_NE(bars, nullptr);
    HWND graph = graph_tool(s->w.model);
    ASSERT_NE(graph, nullptr);
    // A strip of the variable alone.
    std::vector<uint8_t> alone = tool_record_defaults(TOOL_STRIP_GRAPH);
    alone[offsetof(Strip_record, var_choice)] = 2;
    HWND strip = strip_tool(s->w.model, &alone);
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(pump_until([&] { return !tool_of_window(strip)->drawn.points.empty(); }));
    const std::vector<Draw_point> strip_before = tool_of_window(strip)->drawn.points;
    Tool_instance *bar_instance = tool_of_window(bars);
    ASSERT_NE(bar_instance, nullptr);
    const Bar_part &b = ((Bar_tool *)bar_instance->part)->bars;
    ASSERT_EQ(b.n_bars, 1);  // one run's bar at the end time
    const std::vector<float> first = live_series(population);
    ASSERT_FALSE(first.empty());
    const double range = b.scale_max - b.scale_min;
    EXPECT_NEAR(bar_value(b, 0), first.back(), range / 5000);
    const Graph_part *g = graph_of_window(graph);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->lines.size(), 1u);
    EXPECT_EQ(g->lines[0].values, first);
    // The bar and the line of the live run follow its value slot.
    ASSERT_EQ(b.live_slots.size(), 1u);
    EXPECT_EQ(b.live_slots[0], (int32_t)population + 1);
    EXPECT_EQ(g->lines[0].live_slot, (int)population + 1);
    const int16_t height_before = b.heights[0];
    raise_tools({graph, bars});
    screenshot("live-bar-graph-before");

    // The birth rate's slider dragged to the right: more people.
    Sketch_slider *rate = slider_under(s, "birth rate");
    ASSERT_NE(rate, nullptr);
    const wxPoint press = in_slider(s, *rate, slider_box_x(rate->scale.position) + SLIDER_BOX_WIDTH / 2);
    ASSERT_TRUE(move_aside({graph, bars, strip}, press));
    wxUIActionSimulator sim;
    ASSERT_TRUE(move_seen(s->area, press));
    sim.MouseDown();
    ASSERT_TRUE(pump_until([&] { return rate->dragging; }));
    // A few steps up from the value's place (x = position + 6), so that the
    // new run stays on the bars' axis.
    const int from = rate->scale.position + 6;
    for (int x = from + 4; x <= from + 12; x += 4) move_seen(s->area, in_slider(s, *rate, x));
    // Still dragging, the bar follows the drag's re-runs as each ends.
    bool followed = false;
    for (int i = 0; i < 100 && !followed; i++) {
        sim.MouseMove(in_slider(s, *rate, from + 15 + 5 * (i % 2)));
        kestro_app_pump(30);
        followed = b.heights[0] != height_before;
    }
    EXPECT_TRUE(rate->dragging);
    EXPECT_TRUE(followed);
    ASSERT_TRUE(move_seen(s->area, in_slider(s, *rate, from + 20)));
    sim.MouseUp();
    ASSERT_TRUE(pump_until([&] { return !rate->dragging; }));
    ASSERT_TRUE(pump_until([&] { return live_wait_idle(0) && live_series(population) != first; }, 20000));
    const std::vector<float> moved = live_series(population);
    ASSERT_GT(moved.back(), first.back());
    ASSERT_LT(moved.back(), b.scale_max);
    // The bar comes to the new run's last value.
    ASSERT_TRUE(pump_until([&] {
        return fabs(bar_value(b, 0) - moved.back()) <= (b.scale_max - b.scale_min) / 5000;
    }, 10000)) << bar_value(b, 0) << " " << moved.back();
    EXPECT_TRUE(pump_until([&] { return g->lines.size() == 1 && g->lines[0].values == moved; }, 10000));
    // The strip's line is drawn anew (its points move up the strip).
    auto same_points = [](const std::vector<Draw_point> &a, const std::vector<Draw_point> &b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](Draw_point p, Draw_point q) { return p.x == q.x && p.y == q.y; });
    };
    EXPECT_TRUE(pump_until([&] { return !same_points(tool_of_window(strip)->drawn.points, strip_before); }, 10000));
    // Both in front of the diagram for the picture.
    raise_tools({graph, bars});
    screenshot("live-bar-graph");

    // Out of live mode the windows stay as they are.
    ASSERT_EQ(stop_simprep(0), 1);
    for (HWND w : {bars, graph, strip}) destroy_tool_window(w);
}

std::vector<std::string> Listed_levels;
int choose_fourth(const char *, const char *const *strings, int count, int) {
    Listed_levels.assign(strings, strings + count);
    return 3;
}

// The SKETCH commands of a screen reach the sketch window its SKETCH object
// shows: detail levels (also while a background job refuses the menu),
// the behaviour display and a visible run with its options published.
TEST(Sketch_window, ScreenCommandsShowLevelsBehaviourAndAVisibleRun) {
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    const int before = s->w.shown_level;
    Screen_fixture screen;
    const uint32_t id = handle_id_put(s->frame);
    screen.object(screen.add(SO_SKETCH, "main"))->window = id;
    auto run = [&](const char *text) {
        return _do_screen_command(screen.screen(), screen.block(), text, 0, 0, nullptr);
    };
    const struct {
        const char *command;
        int level;
    } levels[] = {
        {"SKETCH>SHOWHIDDEN|main|3", 3},
        {"SKETCH>SHOWHIDDEN|main|99", 17},
        {"SKETCH>SHOWHIDDEN|main|-", next_detail_level(s->w.items, 17, false)},
        {"SKETCH>SHOWHIDDEN|main|0", 0},
        {"SKETCH>SHOWHIDDEN|main|+", next_detail_level(s->w.items, 0, true)},
        {"SKETCH>SHOWHIDDEN|main|x", 0},   // no number: level -1, shown as 0
        {"SKETCH>SHOWHIDDEN|main", 0},     // no option: nothing changes
        {"SKETCH>SHOWHIDDEN|other|5", 0},  // no such sketch on the screen
    };
    for (const auto &c : levels) {
        EXPECT_EQ(run(c.command), 1) << c.command;
        EXPECT_EQ(s->w.shown_level, c.level) << c.command;
    }
    EV.work_count++;
    EXPECT_EQ(do_sketch_menu(s->frame, SKC_LEVEL_0 + 4, 0), 0);
    EXPECT_EQ(s->w.shown_level, 0);
    EXPECT_EQ(run("SKETCH>SHOWHIDDEN|main|2"), 1);
    EXPECT_EQ(s->w.shown_level, 2);
    EV.work_count--;
    screenshot("sketch-level-2-by-command");

    EXPECT_EQ(run("SKETCH>SHOWBEHAVIOR|main|1"), 1);
    EXPECT_TRUE(s->behaviour);
    EXPECT_EQ(run("SKETCH>SHOWBEHAVIOR|main|0"), 1);
    EXPECT_FALSE(s->behaviour);

    EV.open_arg_count = 0;
    EXPECT_EQ(run("SKETCH>RUNVISIBLE|main|first|second"), 1);
    ASSERT_EQ(EV.open_arg_count, 2);
    EXPECT_STREQ(EV.open_args[0], "first");
    EXPECT_STREQ(EV.open_args[1], "second");
    EXPECT_EQ(sketch_visible_sim(nullptr), 0);
    EXPECT_EQ(sketch_show_hidden(nullptr, 1, 0), 0);
    EV.open_arg_count = 0;
    handle_id_drop(id);
    do_sketch_menu(s->frame, SKC_LEVEL_0 + before, 0);
}

TEST(Sketch_window, TheDetailLevelIsChosenFromAListOfAllLevels) {
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    Dialog_hooks saved = dialog_hooks(), hooks = saved;
    hooks.choose_from_list = choose_fourth;
    set_dialog_hooks(hooks);
    do_sketch_menu(s->frame, SKC_LEVEL_LIST, 0);
    set_dialog_hooks(saved);
    ASSERT_EQ(Listed_levels.size(), 18u);
    char third[200];
    snprintf(third, sizeof third, fsid2str(1699), 3);
    EXPECT_EQ(Listed_levels[0], fsid2str(1697));
    EXPECT_EQ(Listed_levels[3], third);
    EXPECT_EQ(Listed_levels[17], fsid2str(1698));
    ASSERT_TRUE(pump_until([&] { return s->w.shown_level == 3; }));
    do_sketch_menu(s->frame, SKC_LEVEL_17, 0);
    EXPECT_EQ(s->w.shown_level, 17);
}

}  // namespace

namespace {

// Last: the bundled model's window keeps its model when another model
// becomes current, and frees it when it closes.
// Message boxes counted and answered automatically while it lives.
class Counted_boxes {
public:
    Counted_boxes() : saved_(dialog_hooks()) {
        Count = 0;
        Dialog_hooks counting = saved_;
        counting.message_box = [](const char *, const char *, unsigned style) {
            Count++;
            return automatic_answer(style);
        };
        set_dialog_hooks(counting);
    }
    ~Counted_boxes() { set_dialog_hooks(saved_); }
    int count() const { return Count; }

private:
    static inline std::atomic<int> Count{0};
    Dialog_hooks saved_;
};

// More detail at all levels, or less at level 0, says so in the bottom bar
// for a second (no message box) and changes nothing.
TEST(Sketch_window, NoMoreOrLessDetailIsSaidInTheBottomBarForASecond) {
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    Bottom_bar *bar = bottom_bar_of(s->bottom);
    ASSERT_NE(bar, nullptr);
    Counted_boxes boxes;
    const struct {
        int level, command, message;
    } cases[] = {{17, SKC_SHOW_MORE, 1687}, {0, SKC_SHOW_LESS, 1688}};
    for (const auto &c : cases) {
        do_sketch_menu(s->frame, SKC_LEVEL_0 + c.level, 0);
        do_sketch_menu(s->frame, c.command, 0);
        EXPECT_EQ(s->w.shown_level, c.level);
        const std::vector<Bar_row> *rows = bar_rows_in_use(bar);
        ASSERT_NE(rows, nullptr);
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_EQ(bar_row_text(*bar, (*rows)[0]), fsid2str(c.message));
        if (c.level == 17) screenshot("sketch_bar_message");
        EXPECT_TRUE(pump_until([&] { return bar_rows_in_use(bar) == &bar->own; }, 3000)) << c.message;
    }
    EXPECT_EQ(boxes.count(), 0);
    do_sketch_menu(s->frame, SKC_LEVEL_17, 0);
}

// The bottom bar stands under the drawing area and shows the view, its
// level, font, style and colours; a level change reaches it.
TEST(Sketch_window, TheBottomBarUnderTheDiagramShowsTheViewAndItsFont) {
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->bottom, nullptr);
    EXPECT_EQ(class_of(s->bottom), "Kestro_bottom");
    RECT frame{}, area{}, bar{};
    KestroGetClientRect(s->frame, &frame);
    KestroGetWindowRect(s->area, &area);
    KestroGetWindowRect(s->bottom, &bar);
    EXPECT_EQ(bar.bottom - bar.top, BAR_HEIGHT);
    EXPECT_EQ(bar.top, area.bottom);
    EXPECT_EQ(area.bottom - area.top + BAR_HEIGHT, frame.bottom);
    Bottom_bar *record = bottom_bar_of(s->bottom);
    ASSERT_NE(record, nullptr);
    do_sketch_menu(s->frame, SKC_LEVEL_0 + 17, -1);
    EXPECT_EQ(record->fields[FIELD_NAME], s->w.view.name);
    EXPECT_EQ(record->fields[FIELD_LEVEL], "All levels");
    do_sketch_menu(s->frame, SKC_LEVEL_0 + 4, -1);
    EXPECT_EQ(record->fields[FIELD_LEVEL], "Level 4");
    do_sketch_menu(s->frame, SKC_LEVEL_0 + 17, -1);
    screenshot("sketch_bottom_bar");

    // A view's own font, style and colours; levels 0, 5 and all.
    Sketch_window w = s->w;
    strcpy(w.view.face, "Courier");
    w.view.point_size = 120;
    w.view.style_bits = 0x01 | 0x04;
    w.view.text_colour = 0x00030201;
    w.view.line_colour = 0x00FF0000;
    w.view.arrow_colour = 0x000000FF;
    const struct {
        uint8_t level;
        const char *text;
    } levels[] = {{0, "Level 0"}, {5, "Level 5"}, {17, "All levels"}};
    for (const auto &c : levels) {
        w.shown_level = c.level;
        Bottom_bar b;
        fill_sketch_bar(b, w, s->opt);
        EXPECT_EQ(std::vector<std::string>(std::begin(b.fields), std::end(b.fields)),
                  (std::vector<std::string>{s->w.view.name, "Courier", c.text, "99", "B", "i", "U", "s", ""}));
        EXPECT_EQ(b.style, 0x05);
        EXPECT_EQ(b.colours[0], 0x00030201u);
        EXPECT_EQ(b.colours[1], 0x00FF0000u);
        EXPECT_EQ(b.colours[2], 0x000000FFu);
    }
    // Without a face of its own the view shows the options' font; colours
    // the view leaves open show the options'.
    w.view.face[0] = 0;
    w.view.line_colour = SK_NO_COLOUR;
    w.view.arrow_colour = SK_NO_COLOUR;
    Sketch_options options = s->opt;
    options.face = "Sans";
    options.point_size = 9;
    options.style_bits = 0x02;
    options.text_colour = 0x00112233;
    options.line_colour = 0x00445566;
    options.arrow_colour = 0x00778899;
    Bottom_bar b;
    b.fields[FIELD_CLOSING] = "old";
    fill_sketch_bar(b, w, options);
    EXPECT_EQ(b.fields[FIELD_FACE], "Sans");
    EXPECT_EQ(b.fields[FIELD_SIZE], " 9");
    EXPECT_EQ(b.fields[FIELD_BOLD] + b.fields[FIELD_ITALIC] + b.fields[FIELD_UNDERLINE] + b.fields[FIELD_STRIKE],
              "bIus");
    EXPECT_EQ(b.colours[0], 0x00112233u);
    EXPECT_EQ(b.colours[1], 0x00445566u);
    EXPECT_EQ(b.colours[2], 0x00778899u);
    EXPECT_EQ(b.fields[FIELD_CLOSING], "");
    // A face of its own with its text colour left open shows the options' colour.
    strcpy(w.view.face, "Courier");
    w.view.text_colour = SK_NO_COLOUR;
    fill_sketch_bar(b, w, options);
    EXPECT_EQ(b.colours[0], 0x00112233u);
}

// A live re-run that divides by zero marks where it failed in the status
// bar, with no message box: live mode goes on, and the next good re-run
// clears the mark. A mark left when live mode ends goes with it.
TEST(Sketch_window, AFloatingPointFailureOfALiveRunIsMarkedInTheStatusBar) {
    Replacing_allowed replacing;
    Counted_boxes boxes;
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    reset(s);
    ASSERT_EQ(enter_livetune(1), 1);
    ASSERT_TRUE(live_idle_with_results(s));
    const Sketch_item &word = s->w.items[slot_of(s, "average lifetime")];
    const uint32_t offset = symbol_at(s->w.model, word.ref)->value_off;
    EXPECT_EQ(sketch_failure_mark(), "");
    Bottom_bar *bar = bottom_bar_of(s->bottom);
    ASSERT_NE(bar, nullptr);
    auto marked_row = [&]() -> const Bar_row * {
        const std::vector<Bar_row> *rows = bar_rows_in_use(bar);
        if (!rows || rows->size() != 4) return nullptr;
        return &(*rows)[3];
    };
    auto type_value = [&](const char *typed) {
        ASSERT_TRUE(open_box_over(s, word));
        ASSERT_TRUE(type_into_box(s, typed));
        wxUIActionSimulator().Char(WXK_RETURN);
    };
    const struct {
        const char *typed;
        bool marked;
    } steps[] = {{"0", true}, {"45", false}, {"0", true}};
    for (const auto &c : steps) {
        SCOPED_TRACE(c.typed);
        type_value(c.typed);
        ASSERT_TRUE(pump_until([&] { return sketch_failure_mark().empty() != c.marked && live_wait_idle(0); }, 20000));
        EXPECT_EQ(SS.flt_err_shown, c.marked ? 1 : 0);
        if (c.marked) {
            EXPECT_NE(sketch_failure_mark().find("deaths"), std::string::npos) << sketch_failure_mark();
            // The bar shows the mark, highlighted, after the view's steps.
            ASSERT_TRUE(pump_until([&] { return marked_row() != nullptr; }, 5000));
            EXPECT_EQ(bar_row_text(*bar, *marked_row()), sketch_failure_mark());
            EXPECT_TRUE(marked_row()->highlight);
            EXPECT_EQ(bar_rows_in_use(bar)->at(1).command, 326);
            screenshot("sketch_failure_mark");
        } else {
            EXPECT_TRUE(pump_until([&] { return bar_rows_in_use(bar) == &bar->own; }, 5000));
        }
        // No box: live mode goes on with the value typed.
        EXPECT_EQ(boxes.count(), 0);
        EXPECT_TRUE(live_thread_running());
        EXPECT_EQ(GV.running.load(), 2);
        EXPECT_EQ(GV.sim_phase.load(), 3);
        EXPECT_FLOAT_EQ(GV.mod_values[offset], (float)atof(c.typed));
    }
    // Leaving live mode ends what the mark marked: the bar shows its own
    // fields again.
    ASSERT_EQ(stop_simprep(0), 1);
    EXPECT_TRUE(pump_until([&] { return bar_rows_in_use(bar) == &bar->own; }, 5000));
    EXPECT_EQ(sketch_failure_mark(), "");
    EXPECT_EQ(SS.flt_err_shown, 0);
    EXPECT_EQ(boxes.count(), 0);
    screenshot("sketch_failure_mark_gone");
}

// The words the set-up lets the user change stand out while it lasts, and
// no longer once it is left, without anything else drawing the diagram again.
TEST(Sketch_window, TheSetUpsMarkedWordsAreDrawnPlainOnceItIsLeft) {
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    reset(s);
    ASSERT_TRUE(keys_to_area(s));
    const Sketch_item &word = s->w.items[slot_of(s, "birth rate")];
    // A point inside the word's box, clear of its text's middle.
    const wxPoint corner = on_screen(s, word.x - word.half_width + 2, word.y - word.half_height + 2);
    auto shown = [&] {
        Display_pixels p = read_display(corner.x, corner.y, 1, 1);
        return p.rgb.empty() ? 0xFFFFFFFFu : p.at(0, 0);
    };
    // Plain paper, once the display shows the diagram raised and drawn.
    ASSERT_TRUE(pump_until([&] { return shown() == 0xFFFFFFu; }, 5000)) << std::hex << shown();
    const uint32_t plain = shown();
    ASSERT_EQ(start_simprep(0), 1);
    EXPECT_TRUE(pump_until([&] { return shown() != plain; }, 5000));
    screenshot("setup_marked_words");
    ASSERT_EQ(stop_simprep(0), 1);
    EXPECT_TRUE(pump_until([&] { return shown() == plain; }, 5000)) << std::hex << shown();
}

// Text links: "target|text". Web addresses go to xdg-open as one argument,
// never through a shell; files are taken by their ending.
TEST(Sketch_window, TextLinksOpenWebPagesWithoutAShellAndKnowTheirFiles) {
    const struct {
        const char *text;
        Text_link_kind kind;
        const char *target;
    } cases[] = {
        {"https://example.org/a?b=1&c=$(id)|Home", LINK_WEB, "https://example.org/a?b=1&c=$(id)"},
        {"HTTP://example.org|x", LINK_WEB, "HTTP://example.org"},
        {"file:///bin/sh|x", LINK_NONE, ""},
        {"https://a b|x", LINK_NONE, ""},
        {"other.kmf|Other model", LINK_MODEL, "/m/other.kmf"},
        {"/abs/pack.kpm|p", LINK_MODEL, "/abs/pack.kpm"},
        {"policy.cin|Policy", LINK_CHANGES, "/m/policy.cin"},
        {"set.kts|Tools", LINK_TOOLSET, "/m/set.kts"},
        {"set.sts|Tools", LINK_SKETCH_TOOLSET, "/m/set.sts"},
        {"turn.gin|Turn", LINK_GAME_CHANGES, "/m/turn.gin"},
        {"notes.txt|Notes", LINK_NONE, ""},
        {"no bar at all", LINK_NONE, ""},
        {"|empty target", LINK_NONE, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Text_link link = sketch_text_link(c.text, "/m/");
        EXPECT_EQ(link.kind, c.kind);
        EXPECT_EQ(link.target, c.target);
    }

    // A stand-in xdg-open on the PATH writes the arguments it was given.
    const Scratch_folder folder("kes_links");
    const std::string &dir = folder.path;
    spit(dir + "/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + dir + "/opened\"\n");
    std::filesystem::permissions(dir + "/xdg-open", std::filesystem::perms::owner_all);
    {
        const std::string path = getenv("PATH") ? getenv("PATH") : "";
        const Environment_set opener_first("PATH", dir + ":" + path);
        EXPECT_EQ(follow_text_link(sketch_text_link(cases[0].text, "/m/")), 1);
        EXPECT_TRUE(pump_until([&] { return slurp(dir + "/opened").size() > 0; }, 5000));
        EXPECT_EQ(slurp(dir + "/opened"), std::string(cases[0].target) + "\n");
    }

    // A tool-set link reads that set into the workbench.
    spit(dir + "/two.kts", std::string(fsid2str(2389)) + "\ngrid rows=2,columns=24,a=0,b=0,c=0,d=0,\n" +
                               "Graph|Linked graph\nplace row=0,column=0,\n");
    EXPECT_EQ(follow_text_link(sketch_text_link("two.kts|Tools", dir + "/")), 1);
    ASSERT_EQ(workbench_toolset()->entries.size(), 1u);
    EXPECT_EQ(workbench_toolset()->entries[0].title, "Linked graph");
    _clear_workbench(workbench_toolset());
    _read_toolset(workbench_toolset(), nullptr, 0);  // the built-in set again, for the tests after this
}

// Once another model's diagram has closed, the empty model is current; a
// click on the diagram that is left makes the model it shows current again,
// so its runs have their model.
TEST(Sketch_window, ADiagramClickedAfterAnotherModelMakesItsModelCurrentAgain) {
    Replacing_allowed replacing;
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    reset(s);
    const std::string path = current_model_path();
    _activate_model(nullptr, 0, ORIGIN_EMPTY, nullptr, nullptr);
    ASSERT_NE((Block_slot)GV.model, s->w.model);
    // The main window comes to the front, then the user clicks the diagram.
    wx_of(main_window())->Raise();
    KestroSetFocus(main_window());
    ASSERT_TRUE(pump_until([] { return frame_has_keyboard(main_window()); })) << "the main window is not in front";
    click_at(s->area, wx_of(s->area)->ClientToScreen(wxPoint(4, 4)));
    EXPECT_TRUE(pump_until([&] { return (Block_slot)GV.model == s->w.model; }, 5000));
    EXPECT_EQ(current_model_path(), path);
    EXPECT_EQ(model_origin(s->w.model), ORIGIN_SKETCH);
    Message_sink old_sink = set_message_sink(record_message);
    Shown_messages.clear();
    EXPECT_TRUE(simulate_as("current-again"));
    set_message_sink(old_sink);
    for (const auto &m : Shown_messages) EXPECT_LT(m.first, 8) << m.second;  // no refusal
    EXPECT_TRUE(std::filesystem::exists(run_file_of("current-again")));
}

TEST(Sketch_window, TheWindowKeepsItsModelWhenAnotherBecomesCurrent) {
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    Block_slot model = s->w.model;
    EXPECT_TRUE(s->owns_model);
    EXPECT_EQ(model_origin(model), ORIGIN_SKETCH);
    _activate_model(nullptr, 0, ORIGIN_EMPTY, nullptr, nullptr);  // an empty model becomes current
    EXPECT_NE((Block_slot)GV.model, model);
    ASSERT_NE(*model, nullptr);  // still alive
    KestroInvalidateRect(s->area, nullptr, 1);
    kestro_app_pump(200);  // the paint gets its turn (a word of a model no longer current is drawn)
    EXPECT_EQ(sketch_word_text(model, s->w.items[slot_of(s, "Population")]), "Population");
    HWND frame = s->frame;
    const std::string path = s->path;
    do_sketch_menu(frame, SKC_CLOSE, 0);
    EXPECT_FALSE(KestroIsWindow(frame));
    EXPECT_EQ(sketch_frame_count(), 0);
    // The model opened again with its diagram, as the other tests find it.
    ASSERT_EQ(kestro_open_model_file(path.c_str()), 1);
    EXPECT_TRUE(pump_until([] { return bundled_sketch() != nullptr && wait_for_model_reads(0); }, 10000));
}

}  // namespace
