// Access to the loaded screens and their objects, every word index checked
// against its block.
#include "screens/custom_screen.h"

#include <string.h>

#include "runtime/handle_ids.h"
#include "runtime/utf8.h"

Screen_set CV;

CustomScreen *current_screen() {
    // The index is tested against both ends, so a negative current_screen also means that there is
    // no current screen.
    if (!CV.screens || CV.current_screen < 0 || CV.current_screen >= CV.screen_count) return nullptr;
    return &CV.screens[CV.current_screen];
}

Block_slot screen_objects(const CustomScreen *screen) {
    if (!screen || !screen->objects) return nullptr;
    Block_slot slot = handle_id_as<Block_base>(screen->objects);
    // A slot that holds no block counts as none, so callers need to test only the returned
    // pointer.
    return slot && *slot ? slot : nullptr;
}

ScreenObject *screen_object(Block_slot objects, uint32_t index) {
    if (!objects || !*objects || index < BLOCK_HEADER_WORDS) return nullptr;
    const uint32_t capacity = block_header(objects)->capacity;
    // The whole record must fit: with a capacity of 100 words, index 86 is accepted (86 + 14 =
    // 100) and 87 is refused. The sum is made in 64 bits, as a huge index would wrap round in 32.
    if ((uint64_t)index + sizeof(ScreenObject) / 4 > capacity) return nullptr;
    return (ScreenObject *)(*objects + index);
}

const char *screen_text(Block_slot objects, uint32_t index) {
    if (!objects || !*objects || index < BLOCK_HEADER_WORDS) return "";
    const uint32_t capacity = block_header(objects)->capacity;
    if (index >= capacity) return "";
    const char *text = (const char *)(*objects + index);
    // Bytes left to the block's end: capacity 100 and index 98 leave 8. Without a terminating zero
    // among them the text reads as empty, so callers never run past the block.
    const size_t room = (size_t)(capacity - index) * 4;
    return memchr(text, 0, room) ? text : "";
}

uint32_t find_screen_object(const CustomScreen *screen, int type, const char *text, bool need_window) {
    Block_slot objects = screen_objects(screen);
    if (!objects) return 0;
    uint32_t steps = block_header(objects)->capacity;  // a chain that loops ends here
    for (uint32_t i = screen->first_object; i && steps--;) {
        const ScreenObject *o = screen_object(objects, i);
        if (!o) return 0;
        if (o->type == type && (!need_window || o->window) && text &&
            str_nc_cmp(screen_text(objects, o->text), text) == 0)
            return i;
        i = o->next;
    }
    return 0;
}
