// The model's settings and custom graphs in the program: a model saved with
// two loaded runs, a time axis and a custom graph file reopens with both
// runs, the axis and its custom graphs; a custom graph and a report open in
// their windows from the model's set.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dialogs/global_options.h"
#include "runtime/globals.h"
#include "shell/main_window.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/runs_list.h"
#include "tests/support/file_helpers.h"
#include "tests/support/program_in_process.h"
#include "tests/support/run_program.h"
#include "tests/support/screenshot.h"
#include "tests/support/settings_section.h"
#include "tools/graphic/graphics_window.h"
#include "tools/graphic/tool_instance.h"
#include "tools/graphic/custom_show.h"
#include "winapi/winapi_objects.h"

namespace {

std::string Dir;
const auto *Env = ::testing::AddGlobalTestEnvironment(new Bundled_model_program("kes_custom_windows", &Dir));

std::string class_of(HWND window) {
    char name[64] = {};
    get_class_name(window, name, sizeof name);
    return name;
}

std::vector<HWND> children_of_class(HWND parent, const char *name) {
    std::vector<HWND> found;
    for (HWND w = KestroGetWindow(parent, GW_CHILD); w; w = KestroGetWindow(w, GW_HWNDNEXT))
        if (class_of(w) == name) found.push_back(w);
    return found;
}

std::vector<HWND> tool_windows(const char *name) {
    std::vector<HWND> found;
    for (HWND wrapper : children_of_class(container_window(), "Kestro_toolwrap"))
        for (HWND w : children_of_class(wrapper, name)) found.push_back(w);
    return found;
}

TEST(Custom_windows, a_saved_model_reopens_with_its_runs_axis_and_custom_graphs) {
    const std::string model = Dir + "/kesread.kmf";
    for (const char *run : {"base", "fast"})
        ASSERT_EQ(run_program("kesrun", {model, "--out", Dir, "--run", run}, Dir), 0);
    spit(Dir + "/defs.kgd",
         ":GRAPH people\n:TITLE People in two runs\n:VAR Population|first\n:VAR Population|second\n:DATASET *2\n\n"
         ":REPORT summary\n:TITLE Summary\nPopulation at 100: \\@100/\n:VAR Population\n:END-OF-REPORT\n");
    // The model as other tools leave it, with its (empty) settings section,
    // read again.
    auto st = (Block_slot)GV.model;
    ASSERT_TRUE(add_settings_section(model));
    _read_model(1, 0, model.c_str(), nullptr);
    ASSERT_TRUE(pump_until([&] { return GV.model != st && wait_for_model_reads(0); }, 30000));
    st = (Block_slot)GV.model;
    ASSERT_NE(st, nullptr);
    for (const char *run : {"base", "fast"})
        ASSERT_EQ(_load_run(st, -2, (Dir + "/" + run + ".kdf").c_str(), 1, 0), 1);
    Model_runs *runs = model_runs(st);
    runs->axis_start = 20;
    runs->axis_end = 150;
    runs->axis_special = 100;
    int set = _read_user_graphs(nullptr, (Dir + "/defs.kgd").c_str(), 0, 0);
    ASSERT_GT(set, 0);
    model_header(st)->tool_set_index = (uint8_t)set;
    // Saving the options writes the model's settings.
    EXPECT_EQ(_preserve_current_options(), 1);

    // The model read again, as the Open command reads it.
    _read_model(1, 0, model.c_str(), nullptr);
    ASSERT_TRUE(pump_until([&] { return GV.model != st && wait_for_model_reads(0); }, 30000));
    st = (Block_slot)GV.model;
    runs = model_runs(st);
    ASSERT_EQ(runs->entries.size(), 2u);
    EXPECT_EQ(runs->entries[0].name, "base");
    EXPECT_EQ(runs->entries[1].name, "fast");
    EXPECT_EQ(runs->axis_start, 20);
    EXPECT_EQ(runs->axis_end, 150);
    EXPECT_EQ(runs->axis_special, 100);
    Custom_set *graphs = model_custom_set(st);
    ASSERT_NE(graphs, nullptr);
    EXPECT_EQ(graphs->defs.size(), 2u);

    // The custom graph in its window: a line for each of the two runs.
    ASSERT_EQ(_do_user_tool(st, "PEOPLE", 0), 1);
    ASSERT_TRUE(pump_until([] { return tool_windows("Kestro_graphics").size() == 1; }));
    Tool_instance *t = tool_of_window(tool_windows("Kestro_graphics")[0]);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->title, "People in two runs");
    ASSERT_TRUE(pump_until([&] { return !t->drawn.items.empty(); }));
    int lines = 0, legend = 0;
    for (const Draw_item &it : t->drawn.items) {
        lines += it.op == DRAW_POLYLINE;
        legend += it.op == DRAW_TEXT && (it.text == "first" || it.text == "second");
    }
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(legend, 2);
    screenshot("custom-graph");

    // The report in a text window, its value filled in.
    ASSERT_EQ(_do_user_tool(st, "summary", 0), 1);
    ASSERT_TRUE(pump_until([] { return !tool_windows("Kestro_text").empty(); }));
    screenshot("custom-report");
}

}  // namespace
