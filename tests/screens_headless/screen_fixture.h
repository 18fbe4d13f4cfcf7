// A custom screen made in a test: objects with their texts in a word block,
// chained in the order they are added, shown as the current screen.
#pragma once

#include <string.h>

#include <string>

#include "runtime/blocks.h"
#include "runtime/handle_ids.h"
#include "screens/custom_screen.h"

class Screen_fixture {
public:
    Screen_fixture() {
        block_ = _hblk_start_raw(4096, 4096, 0);
        screen_.objects = handle_id_put(block_);
        CV.screens = &screen_;
        CV.screen_count = 1;
        CV.current_screen = 0;
    }
    ~Screen_fixture() {
        CV.screens = nullptr;
        CV.screen_count = 0;
        handle_id_drop(screen_.objects);
        _hblk_clear(block_);
    }
    // Adds an object; its word index.
    uint32_t add(int type, const std::string &text, const std::string &command = "", const std::string &target = "") {
        const uint32_t at = _hblk_alloc_raw(block_, sizeof(ScreenObject), 0);
        memset(*block_ + at, 0, sizeof(ScreenObject));
        const uint32_t t = text.empty() ? 0 : _hblk_alloc_strcpy(block_, text.c_str());
        const uint32_t c = command.empty() ? 0 : _hblk_alloc_strcpy(block_, command.c_str());
        const uint32_t g = target.empty() ? 0 : _hblk_alloc_strcpy(block_, target.c_str());
        ScreenObject *o = object(at);
        o->type = (uint8_t)type;
        o->text = t;
        o->command = c;
        o->target = g;
        if (last_) object(last_)->next = at;
        else screen_.first_object = at;
        last_ = at;
        return at;
    }
    ScreenObject *object(uint32_t index) { return screen_object(block_, index); }
    CustomScreen *screen() { return &screen_; }
    Block_slot block() { return block_; }

private:
    Block_slot block_;
    CustomScreen screen_{};
    uint32_t last_ = 0;
};
