// The binary screen set (.kcf): the container header, the set's version
// and count, the screen records, four password words and one stored object
// block per screen. Nothing of the file is trusted: counts are held against
// the bytes left, every object chain is walked with its word indexes
// checked against its block, and the words that only mean something while
// a screen is shown (windows, focus, fonts made) are cleared.
//
// The stored password words are read past but never used to open a
// protected model: they are the model's own check values, which anybody
// holding the model could copy into such a file. A screen set in text form
// names its passwords and they are checked as the model checks them.
#include <string.h>

#include <algorithm>

#include "model/store/container.h"
#include "runtime/errors.h"
#include "runtime/handle_ids.h"
#include "screens/screen_file.h"
#include "screens/screen_file_internal.h"

namespace {

constexpr size_t SCREEN_RECORD_BYTES = sizeof(CustomScreen);
constexpr size_t PASSWORD_BYTES = 16;

// The objects of a screen read from a file made safe to show: the chain
// stops at the first object that leaves the block or does not lie after
// the one before (so it cannot loop), unknown types become comments and
// font words that do not lead to a whole font are dropped.
void check_objects(CustomScreen *s) {
    Block_slot block = screen_objects(s);
    uint32_t used = block ? block_header(block)->next_free : 0;
    if (block && used > block_header(block)->capacity) used = block_header(block)->capacity;
    auto fits = [&](uint32_t w, uint32_t bytes) {
        return w >= BLOCK_HEADER_WORDS && w < used && bytes <= (uint64_t)(used - w) * 4;
    };
    uint32_t prompt = s->prompt_object;
    s->prompt_object = 0;
    if (!fits(s->first_object, sizeof(ScreenObject))) s->first_object = 0;
    for (uint32_t w = s->first_object; w;) {
        ScreenObject *o = (ScreenObject *)(*block + w);
        o->window = 0;
        o->display = 0;
        o->selected = 0;
        o->hidden = 0;
        if (!screen_type_keyword(o->type) && o->type != SO_MODTABLE_GRAPH) o->type = SO_COMMENT;
        for (int32_t *c : {&o->x, &o->y, &o->width, &o->height}) *c = screen_coordinate(*c);
        if (o->font && !fits(o->font, FONT_RECORD_BYTES)) o->font = 0;
        if (w == prompt && o->type == SO_PROMPT) s->prompt_object = w;
        uint32_t next = o->next;
        if (next && (next <= w || !fits(next, sizeof(ScreenObject)))) {
            o->next = 0;
            next = 0;
        }
        w = next;
    }
}

}  // namespace

bool is_screen_container(const char *bytes, size_t size) {
    return size >= 3 && (uint8_t)bytes[0] == CONTAINER_MAGIC[0] && (uint8_t)bytes[1] == CONTAINER_MAGIC[1] &&
           (uint8_t)bytes[2] == CONTAINER_MAGIC[2];
}

bool read_binary_screens(const char *bytes, size_t size, const char *source) {
    Container_header h;
    if (size < sizeof h) {
        v_error(5, fsid2str(MSG_SCREEN_HEADER_SHORT), source);
        return false;
    }
    memcpy(&h, bytes, sizeof h);
    if (h.byte_order != CONTAINER_BYTE_ORDER || h.version != CONTAINER_VERSION) {
        v_error(5, fsid2str(MSG_SCREEN_BYTE_ORDER), source);
        return false;
    }
    if (h.kind != SCREEN_CONTAINER_KIND) {
        v_error(8, fsid2str(MSG_SCREEN_NOT_SCREENS), source);
        return false;
    }
    // From here the file is known to be a screen set: the loaded one goes.
    free_custom_screens();
    size_t at = sizeof h;
    uint32_t version = 0, count = 0;
    if (size - at < 8) {
        v_error(5, fsid2str(MSG_SCREEN_HEADER_SHORT), source);
        return true;
    }
    memcpy(&version, bytes + at, 4);
    memcpy(&count, bytes + at + 4, 4);
    at += 8;
    if (version != SCREEN_SET_VERSION) {
        v_error(8, "%s", fsid2str(MSG_SCREEN_SET_VERSION));
        return true;
    }
    if (count == 0) return true;
    if ((size - at) / SCREEN_RECORD_BYTES < count || size - at - count * SCREEN_RECORD_BYTES < PASSWORD_BYTES) {
        v_error(5, fsid2str(MSG_SCREEN_BLOCK_DAMAGED), source);
        return true;
    }
    const char *records = bytes + at;
    at += count * SCREEN_RECORD_BYTES + PASSWORD_BYTES;
    for (uint32_t i = 0; i < count; i++) {
        Block_slot block = nullptr;
        uint32_t taken = at < size ? _blk_from_bytes(bytes + at, (uint32_t)std::min<size_t>(size - at, UINT32_MAX), &block) : 0;
        if (!taken || !block) {
            v_error(5, fsid2str(MSG_SCREEN_BLOCK_DAMAGED), source);
            break;
        }
        at += taken;
        CustomScreen *s = add_screen();
        uint32_t own = s->objects;
        if (Block_slot empty = screen_objects(s)) _hblk_clear(empty);
        memcpy(s, records + (size_t)i * SCREEN_RECORD_BYTES, SCREEN_RECORD_BYTES);
        handle_id_set(own, block);
        s->objects = own;
        s->menu_highlight = 0;
        s->highlighted = 0;
        s->pending_object = 0;
        s->wb_action = 0;
        s->font_handle = 0;
        s->reserved = 0;
        s->pixel_pos = s->pixel_pos ? 1 : 0;
        check_objects(s);
    }
    return true;
}
