// A graphics window showing one drawn part (a bar graph, a Gantt chart, a
// strip, a tree, a custom graph): the window's tool instance holds the part
// and frees it when the window goes.
#pragma once

#include <memory>
#include <string>

#include "tools/graphic/graphics_window.h"
#include "tools/graphic/tool_instance.h"

// The window of a part of type T drawn by its drawing function, at (x, y)
// (-1, -1: the tool windows' default place), drawn with the look given (null:
// the graphs' own); null when it cannot be made.
template <class T>
HWND open_part_window(int type, const std::string &title, std::unique_ptr<T> part, Draw_fn (*drawing)(const T &),
                      int x, int y, int width, int height, const Graph_look *look = nullptr) {
    Tool_instance *t = _add_tool_inst(type);
    if (look) give_look(t, *look);
    T *held = part.release();
    t->part = held;
    t->close_fn = [](Tool_instance *i) {
        delete (T *)i->part;
        i->part = nullptr;
        return 1;
    };
    t->title = title;
    t->draw = drawing(*held);
    if (!_graphics_window(t, x, y, width, height)) {
        _free_tool_inst(t);
        return nullptr;
    }
    t->lock_on = 1;
    return t->window;
}
