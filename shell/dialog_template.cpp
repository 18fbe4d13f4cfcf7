// Dialog templates placed in pixels, menu records turned into trees.
#include "shell/dialog_template.h"

#include <string.h>

#include "runtime/errors.h"
#include "shell/resource_check.h"

// The record's type and soundness are tested first, so a refused record leaves out untouched.
// Positions are stretched by a third and most widths by about a fifth. With units 6 and 13, sx is
// 8, sy 17 and wx 7, so an item at x 10, width 50 lands at pixel 24, 87 wide.
bool place_dialog(const uint8_t *record, Dialog_units u, Placed_dialog *out) {
    uint32_t length = krf_word(record + 4);
    if (krf_word(record) != RES_DIALOG || !krf_check_record(RES_DIALOG, record + 12, length, 0).empty()) return false;
    const uint8_t *data = record + 12;
    DlgTemplateHeader h;
    memcpy(&h, data, sizeof h);
    const int sx = 4 * u.bx / 3, sy = 4 * u.by / 3, wx = 6 * u.bx / 5;
    *out = Placed_dialog{};
    out->style = h.style;
    out->caption = h.caption;
    out->x = h.x * sx / 4;
    out->y = h.y * sy / 8;
    out->width = h.width * sx / 4 + 4;
    out->height = h.height * sy / 8 + 5;
    out->client_width = h.width * sx / 4;
    out->client_height = h.height * sy / 8;
    for (int i = 0; i < h.item_count; i++) {
        DlgTemplateItem it;
        memcpy(&it, data + sizeof h + sizeof it * i, sizeof it);
        Placed_control c{it.style, it.id, it.control_class, false, it.text, 0, 0, 0, 0};
        const int top = it.y * sy / 8;
        c.x = it.x * sx / 4 + 4;
        c.y = top + 5;
        c.width = it.width * wx / 4;
        c.height = it.height * u.by / 8;
        const uint32_t kind = it.style & 0xF;
        if (c.control_class == 5 && kind == 2) c.y = top + 1;  // a drop-down list
        // A control wider than two thirds of the dialog takes the scale of the dialog's own width,
        // so it keeps its share. In a dialog 180 units wide, 120 still gets the narrower scale and
        // 121 the wider.
        if (c.control_class == 2 && it.width > 2 * h.width / 3) c.width = it.width * sx / 4;
        // Frames are sized by the scale that places the controls, so they still enclose what
        // stands inside them.
        if (((c.control_class == 1 || c.control_class == 3) && kind == 7) || c.control_class == 8) {
            c.width = it.width * sx / 4;
            c.height = it.height * sy / 8;
            if (c.control_class != 8) {
                // The top edge rises by half a text line and the height grows by as much, which
                // keeps the bottom edge in place.
                c.y -= u.by / 2;
                c.height += u.by / 2;
            }
        }
        if (c.control_class == 3 && kind == 14) {
            c.control_class = 16;
            c.shows_icon = true;
        }
        out->controls.push_back(c);
    }
    return true;
}

namespace {

// Walks a flat array of entries, each three words: text number, command id (for a popup its child
// count), flags. The recursive calls of level share index as their one cursor.
struct Menu_reader {
    const uint8_t *entries;
    uint32_t count;  // entries in the record
    uint32_t index = 0;

    uint32_t word(uint32_t entry, int w) const { return krf_word(entries + 12 * entry + 4 * w); }

    // Index of the entry after entry and all its children.
    uint32_t skip(uint32_t entry) const {
        // Leaves index alone. For a popup at entry 4 with two plain children it returns 7.
        uint32_t next = entry + 1;
        if (word(entry, 2) & MENU_POPUP)
            for (uint32_t k = word(entry, 1); k > 0 && next < count; k--) next = skip(next);
        return next;
    }

    // The level whose count is at the current entry; false when nothing is shown.
    bool level(Menu_node *menu) {
        // On entry index stands on the popup that owns this level, and must be below count. Its
        // child count is read and the cursor steps to the first child.
        uint32_t n = word(index++, 1);
        for (uint32_t k = 0; k < n && index < count; k++) {
            uint32_t flags = word(index, 2);
            if (flags & MENU_LEAVE_OUT) {  // left out with all it holds
                index = skip(index);
                continue;
            }
            if (flags & MENU_SHOW_OFF) flags |= MENU_GRAYED | MENU_DISABLED;
            Menu_node node;
            uint32_t text = word(index, 0);
            node.text = text ? fsid2str((int)text) : "";
            node.flags = flags & ~MENU_FILE_BITS;
            if (flags & MENU_POPUP) {
                node.popup = true;
                // A popup with nothing to show is dropped, yet index has already passed its
                // children, so the next sibling is read correctly.
                if (level(&node)) menu->children.push_back(node);
            } else {
                node.id = word(index, 1);
                index++;
                menu->children.push_back(node);
            }
        }
        return !menu->children.empty();
    }
};

}  // namespace

bool menu_tree(const uint8_t *record, Menu_node *root) {
    uint32_t length = krf_word(record + 4);
    if (krf_word(record) != RES_MENU || !krf_check_record(RES_MENU, record + 12, length, 0).empty()) return false;
    Menu_reader r{record + 12 + MENU_PREFIX_BYTES, (length - MENU_PREFIX_BYTES) / 12};
    *root = Menu_node{};
    root->popup = true;
    return r.level(root);
}

// The low four bits choose the buttons, the next four the icon: style 0x34 gives bitmap 283 and
// template 287.
int message_box_template(unsigned style, int *icon_bitmap) {
    static const int templates[] = {285, 286, 287, 288, 287, 288};
    unsigned icon = (style & 0xF0) >> 4;
    if (icon_bitmap) *icon_bitmap = icon >= 1 && icon <= 4 ? 280 + (int)icon : 0;
    unsigned buttons = style & 0xF;
    return buttons < 6 ? templates[buttons] : 285;
}

std::vector<Box_button> message_box_buttons(unsigned style) {
    enum { OK = 3100, CANCEL = 3101, YES = 3102, NO = 3103, ABORT = 3104, RETRY = 3105, IGNORE = 3106 };
    switch (style & 0xF) {
    case 1: return {{1, OK}, {2, CANCEL}};
    case 2: return {{3, ABORT}, {4, RETRY}, {5, IGNORE}};
    case 3: return {{6, YES}, {7, NO}, {2, CANCEL}};
    case 4: return {{6, YES}, {7, NO}};
    case 5: return {{4, RETRY}, {2, CANCEL}};
    // Values 0 and 6 to 15 show OK alone, matching the fallback to template 285 above.
    default: return {{1, OK}};
    }
}
