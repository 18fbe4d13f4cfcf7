// The live controls of windowed words: made over the words' boxes as child
// windows of the drawing window while the current model is in live
// simulation (sliders) or whenever the view shows (custom graphs and
// output tools, which show the loaded runs), and taken away when the view
// changes and before they are made again at a new zoom or scroll.
#include <string.h>

#include <string>
#include <vector>

#include "model/model.h"
#include "model/store/store.h"
#include "model/store/symbol_types.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "sketch/sketch_draw.h"
#include "sketch/sketch_window.h"
#include "sketch/windowed_words.h"
#include "shell/workbench.h"
#include "tools/graphic/custom_show.h"
#include "tools/graphic/tool_instance.h"
#include "tools/graphic/tools_window.h"

namespace {

constexpr int RESULTS_WAIT_MS = 500;
constexpr uint32_t SLIDER_STYLE = 0x54800001;  // child, visible, clipping siblings, border; vertical

bool register_slider_class() {
    if (mw_find_class("Kestro_vslider", nullptr)) return true;
    tagKestroWNDCLASS record{};
    record.lpszClassName = "Kestro_vslider";
    record.lpfnWndProc = vslider_proc;
    record.hbrBackground = COLOR_WINDOW + 1;
    return KestroRegisterClass(&record) != 0;
}

// The value offset of the constant a slider word names (a subscripted
// name binds its variable's first element); -1 when the name is not a
// constant of the model or constants cannot be changed now.
long bound_offset(Block_slot st, const std::string &name) {
    const bool live = GV.sim_phase == 2 || GV.sim_phase == 3 || GV.running == 2;
    if (!live || !st || !*st || name.empty()) return -1;
    std::string base = name.substr(0, name.find('['));
    std::vector<char> text(base.begin(), base.end());
    text.push_back('\0');
    uint32_t symbol = _hfind(st, text.data());
    if (!symbol) return -1;
    const Symbol_record *sym = symbol_at(st, symbol);
    return sym->type == SYM_CONSTANT ? (long)sym->value_off : -1;
}

HWND make_slider(Sketch_frame *s, const Sketch_item &word) {
    Windowed_place at = windowed_word_place(word, s->w.scale);
    // The control is the frame's child (GTK draws the drawing area over
    // children of its own), so its place goes from the area's client points
    // to the frame's.
    POINT corner{at.x, at.y};
    KestroClientToScreen(s->area, &corner);
    KestroScreenToClient(s->frame, &corner);
    HWND slider = KestroCreateWindowEx(0, "Kestro_vslider", "10.0", SLIDER_STYLE, corner.x, corner.y, at.width,
                                       at.height, s->frame, 0, nullptr, nullptr);
    if (!slider) return nullptr;
    Windowed_slider_text text = windowed_slider_text(word.text);
    long target = bound_offset(s->w.model, text.variable);
    if (target >= 0) KestroSendMessage(slider, VSLIDER_BIND, 0, (LPARAM)target);
    float range[3] = {(float)text.minimum, (float)text.maximum, (float)text.increment};
    KestroSendMessage(slider, VSLIDER_BACKGROUND, 0, (LPARAM)sketch_background(s->w));
    KestroSendMessage(slider, VSLIDER_MINIMUM, 0, (LPARAM)&range[0]);
    KestroSendMessage(slider, VSLIDER_MAXIMUM, 0, (LPARAM)&range[1]);
    KestroSendMessage(slider, VSLIDER_INCREMENT, 0, (LPARAM)&range[2]);
    KestroSendMessage(slider, VSLIDER_SHOW_LABELS, 1, 0);
    return slider;
}

// The custom graph (kind 1) or output tool (kind 2) a word names, shown in
// a window over the word's box; null when there is nothing to show.
HWND make_tool_control(Sketch_frame *s, const Sketch_item &word) {
    Windowed_place at = windowed_word_place(word, s->w.scale);
    POINT corner{at.x, at.y};
    KestroClientToScreen(s->area, &corner);
    KestroScreenToClient(s->frame, &corner);
    set_tool_host(s->frame, corner.x, corner.y, at.width, at.height);
    if (word.text_position == WW_CUSTOM_GRAPH) {
        std::string name = windowed_word_name(word.text);
        if (find_custom_def(model_custom_set(s->w.model), name.c_str())) _do_user_tool(s->w.model, name.c_str(), 2);
    } else {
        Windowed_tool_text text = windowed_tool_text(word.text);
        if (!text.variable.empty()) _set_wb_item(text.variable.c_str(), 0, (int)text.variable.size(), 0, nullptr);
        run_tool_named(text.tool.c_str());
    }
    return end_tool_host();
}

void destroy_controls(Sketch_frame *s) {
    for (auto &c : s->controls)
        if (c.second) destroy_tool_window(c.second);
    s->controls.clear();
}

}  // namespace

void create_windowed_words(Sketch_frame *s, bool keep) {
    if (!s || !s->w.windowed_words || !s->w.model || s->w.model != (Block_slot)GV.model) return;
    std::vector<std::pair<int, HWND>> kept;
    {
        Mutex_hold results(&GV.results_mutex, RESULTS_WAIT_MS);
        if (!results.held() || !register_slider_class()) return;
        Busy_hold busy;  // scratch memory stays while controls are made
        if (keep) kept.swap(s->controls);
        destroy_controls(s);
        for (int slot = 1; slot < (int)s->w.items.size(); slot++) {
            const Sketch_item &o = s->w.items[(size_t)slot];
            if (!takes_windowed_control(o) || o.text_position != WW_SLIDER) continue;
            if (!sketch_visible(o.level, s->w.shown_level) || !s->live) continue;
            HWND slider = nullptr;
            for (auto &c : kept)
                if (c.first == slot) std::swap(slider, c.second);
            if (!slider) slider = make_slider(s, o);
            if (slider) s->controls.emplace_back(slot, slider);
        }
    }
    // Custom graphs and output tools read the runs themselves, outside the
    // results lock.
    for (int slot = 1; slot < (int)s->w.items.size(); slot++) {
        const Sketch_item &o = s->w.items[(size_t)slot];
        if (!takes_windowed_control(o) || o.text_position == WW_SLIDER) continue;
        if (!sketch_visible(o.level, s->w.shown_level)) continue;
        HWND tool = nullptr;
        for (auto &c : kept)
            if (c.first == slot) std::swap(tool, c.second);
        if (!tool) tool = make_tool_control(s, o);
        if (tool) s->controls.emplace_back(slot, tool);
    }
    for (auto &c : kept)
        if (c.second) destroy_tool_window(c.second);
    s->windowed_created = true;
}

void delete_windowed_words(Sketch_frame *s) {
    if (!s || !s->windowed_created) return;
    Mutex_hold results(&GV.results_mutex, RESULTS_WAIT_MS);
    if (!results.held()) return;
    destroy_controls(s);
    s->windowed_created = false;
}

void redo_graphs_onscreen() {
    for (int i = 0; i < sketch_frame_count(); i++) {
        Sketch_frame *s = sketch_of(sketch_frame_at(i));
        if (s && s->windowed_created) create_windowed_words(s, false);
    }
}

HWND windowed_word_control(const Sketch_frame *s, int slot) {
    for (const auto &c : s->controls)
        if (c.first == slot) return c.second;
    return nullptr;
}
