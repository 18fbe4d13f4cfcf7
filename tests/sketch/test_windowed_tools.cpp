// Windowed words that carry a custom graph or an output tool: when the
// view shows them, the tool they name opens over the word's box in the
// diagram, drawn from the loaded runs; they go when the view changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "model/model.h"
#include "runtime/globals.h"
#include "shell/runs_list.h"
#include "sketch/sketch_select.h"
#include "sketch/sketch_window.h"
#include "sketch/windowed_words.h"
#include "tests/support/clipboard_image.h"
#include "tests/support/file_helpers.h"
#include "tests/support/message_capture.h"
#include "tests/support/model_builder.h"
#include "tests/support/program_in_process.h"
#include "tests/support/run_program.h"
#include "tests/support/screenshot.h"
#include "tools/graphic/custom_defs.h"
#include "tools/graphic/tool_instance.h"
#include "winapi/wx_internal.h"

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Bundled_program_with_sketch("windowed-tools-home"));

std::string class_of(HWND window) {
    char name[64] = "";
    get_class_name(window, name, sizeof name);
    return name;
}

Sketch_frame *first_sketch() {
    Sketch_frame *s = nullptr;
    EXPECT_TRUE(pump_until([&] { return sketch_frame_count() > 0 && (s = sketch_of(sketch_frame_at(0))) != nullptr; },
                           10000));
    return s;
}

// A windowed comment of that kind and text whose box, 220 x 140 pixels at
// the zoom, lies around (x, y) of the diagram.
Sketch_item windowed_word(int kind, const char *text, int x, int y, int zoom) {
    Sketch_item word;
    word.type = SKO_COMMENT;
    word.word_flags = SKW_WINDOW;
    word.text_position = (uint8_t)kind;
    word.text = text;
    word.half_width = (int16_t)(110 * 100 / zoom);
    word.half_height = (int16_t)(70 * 100 / zoom);
    word.x = (int16_t)x;
    word.y = (int16_t)y;
    return word;
}

// The model's custom graph set made of the definition text, and a custom
// graph word ("people") and a Graph tool word ("births") in the empty top
// corners of the shown diagram; all taken away again at the end.
struct Tool_words {
    Sketch_frame *s;
    Block_slot st;
    std::string dir;
    int set = 0, first = 0;
    uint8_t before = 0;
    Tool_words(Sketch_frame *frame, const std::string &folder, const std::string &definitions)
        : s(frame), st((Block_slot)GV.model), dir(folder) {
        spit(dir + "/words.kgd", definitions);
        set = _read_user_graphs(nullptr, (dir + "/words.kgd").c_str(), 0, 0);
        before = model_header(st)->tool_set_index;
        model_header(st)->tool_set_index = (uint8_t)set;
        first = (int)s->w.items.size();
        const Sketch_scale &z = s->w.scale;
        auto diagram_x = [&](int px) { return (px + z.origin_x) * 100 / z.zoom; };
        auto diagram_y = [&](int py) { return (py + z.origin_y) * 100 / z.zoom; };
        s->w.items.push_back(windowed_word(WW_CUSTOM_GRAPH, "people", diagram_x(120), diagram_y(80), z.zoom));
        s->w.items.push_back(
            windowed_word(WW_OUTPUT_TOOL, "births|Graph", diagram_x(s->w.client_width - 120), diagram_y(80), z.zoom));
        s->w.windowed_words = true;
        delete_windowed_words(s);
        KestroInvalidateRect(s->area, nullptr, 1);
    }
    ~Tool_words() {
        s->w.windowed_words = false;
        delete_windowed_words(s);
        s->w.items.resize((size_t)first);
        model_header(st)->tool_set_index = before;
        _free_user_cntrl(set);
        KestroInvalidateRect(s->area, nullptr, 1);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// A custom graph of Population drawn with a red line 3 pixels wide.
const char *const Red_people = ":GRAPH people\n:TITLE People\n:VAR Population\n:LINE-COLOR 200-0-0\n:LINE-WIDTH 3\n";

// A new folder holding the bundled model's run "base", loaded; empty when
// it could not be made.
std::string folder_with_base_run(const char *name) {
    const std::string dir = test_directory(name);
    if (dir.empty() ||
        run_program("kesrun", {std::string(KES_BUILD_DIR) + "/kesread.kmf", "--out", dir, "--run", "base"}, dir) != 0 ||
        _load_run((Block_slot)GV.model, -2, (dir + "/base.kdf").c_str(), 1, 0) != 1)
        return std::string();
    return dir;
}

// With no run loaded, a view's custom graph and output tool words ask
// nothing: no "No runs are loaded." for each word, and no control until a
// run exists.
TEST(Windowed_tools, tool_words_without_runs_ask_nothing) {
    Sketch_frame *s = first_sketch();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(model_runs((Block_slot)GV.model)->entries.empty());
    Message_capture cap;
    Tool_words words(s, test_directory("windowed-tools-no-runs"), ":GRAPH people\n:TITLE People\n:VAR Population\n");
    ASSERT_GT(words.set, 0);
    ASSERT_TRUE(pump_until([&] { return s->windowed_created; }));
    for (const Captured_message &m : cap.messages()) EXPECT_NE(m.number, 2068) << m.text;
    EXPECT_EQ(windowed_word_control(s, words.first), nullptr);
    EXPECT_EQ(windowed_word_control(s, words.first + 1), nullptr);
}

TEST(Windowed_tools, custom_graph_and_tool_words_show_their_tools_over_their_boxes) {
    Sketch_frame *s = first_sketch();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->w.model, (Block_slot)GV.model);
    Loaded_runs_restored unloaded_after(s->w.model);
    const std::string dir = folder_with_base_run("windowed-tools");
    ASSERT_FALSE(dir.empty());
    Tool_words words(s, dir, Red_people);
    ASSERT_GT(words.set, 0);
    const int first = words.first;
    ASSERT_TRUE(pump_until([&] { return windowed_word_control(s, first) && windowed_word_control(s, first + 1); }));

    struct Case {
        int slot;
        const char *title;
        int width;  // the line's pen width
    } cases[] = {{first, "People", 3}, {first + 1, "births: Graph", 1}};
    for (const Case &c : cases) {
        HWND tool = windowed_word_control(s, c.slot);
        EXPECT_EQ(class_of(tool), "Kestro_graphics");
        Tool_instance *t = tool_of_window(tool);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->title, c.title);
        ASSERT_TRUE(pump_until([&] { return !t->drawn.items.empty(); }));
        int lines = 0;
        for (const Draw_item &it : t->drawn.items) lines += it.op == DRAW_POLYLINE && it.width == c.width;
        EXPECT_EQ(lines, 1) << c.title;
        // Over the word's box (the window is the frame's child).
        const Windowed_place at = windowed_word_place(s->w.items[(size_t)c.slot], s->w.scale);
        const wxRect box = wx_of(tool)->GetScreenRect();
        const wxPoint corner = wx_of(s->area)->ClientToScreen(wxPoint(at.x, at.y));
        EXPECT_NEAR(box.x, corner.x, 1) << c.title;
        EXPECT_NEAR(box.y, corner.y, 1) << c.title;
        EXPECT_EQ(box.width, at.width) << c.title;
        EXPECT_EQ(box.height, at.height) << c.title;
    }
    screenshot("windowed_custom_graph");

    // The view changes: the windows go.
    HWND graph = windowed_word_control(s, first);
    s->w.windowed_words = false;
    delete_windowed_words(s);
    EXPECT_FALSE(KestroIsWindow(graph));
}

// The one selected windowed word of a custom graph copies its graph (the
// window over it copies itself, its red line with it), not a drawing of the
// word's box.
TEST(Windowed_tools, a_selected_tool_word_copies_its_tool) {
    Sketch_frame *s = first_sketch();
    ASSERT_NE(s, nullptr);
    Loaded_runs_restored unloaded_after(s->w.model);
    const std::string dir = folder_with_base_run("windowed-tools-copy");
    ASSERT_FALSE(dir.empty());
    Tool_words words(s, dir, Red_people);
    ASSERT_GT(words.set, 0);
    ASSERT_TRUE(pump_until([&] { return windowed_word_control(s, words.first) != nullptr; }));
    Tool_instance *t = tool_of_window(windowed_word_control(s, words.first));
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(pump_until([&] { return !t->drawn.items.empty(); }));
    empty_clipboard();
    select_word(s->w.items, words.first);
    s->selection = SEL_CLICK;
    Message_capture cap;
    EXPECT_EQ(do_sketch_menu(s->frame, SKC_COPY, 0), 1);
    ASSERT_TRUE(pump_until([] { return clipboard_image().IsOk(); }));
    const wxImage image = clipboard_image();
    int red = 0;
    for (int y = 0; y < image.GetHeight(); y++)
        for (int x = 0; x < image.GetWidth(); x++)
            red += image.GetRed(x, y) > 150 && image.GetGreen(x, y) < 80 && image.GetBlue(x, y) < 80;
    EXPECT_GT(red, 50) << image.GetWidth() << " x " << image.GetHeight();
    EXPECT_TRUE(cap.messages().empty());
    clear_selection(s->w.items);
    s->selection = SEL_NONE;
}

}  // namespace
