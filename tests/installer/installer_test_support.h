// Test support for the installers: error boxes collected instead of shown.
#pragma once

#include <string>
#include <vector>

#include "installer/wizard/install_messages.h"

inline std::vector<std::string> &collected_boxes() {
    static std::vector<std::string> boxes;
    return boxes;
}

// Collects every box's caption and text while it lives; answers Yes.
struct Box_collector {
    Install_box_fn saved;
    Box_collector() {
        collected_boxes().clear();
        saved = set_install_box([](const char *text, const char *caption, unsigned) {
            collected_boxes().push_back(std::string(caption) + ": " + text);
            return 6;
        });
    }
    ~Box_collector() { set_install_box(saved); }
    const std::vector<std::string> &boxes() const { return collected_boxes(); }
};
