// The scaling page's options. See scaling_options.h.
#include "dialogs/scaling_options.h"

#include <stdlib.h>

#include "runtime/errors.h"
#include "runtime/globals.h"

namespace {

// The option byte and bit behind a box; bit 0 with whole marks a 0/1 value.
struct Bound {
    int id;
    // Points straight into EV, so a change through it takes effect at once.
    unsigned char *byte;
    // The mask of the box's bit in the byte, not the bit's position.
    unsigned char bit;
    bool whole;
};

// The result points into a static table and stays valid. It is null for the raw and rounded
// buttons, which share one flag and are handled by the callers, and for the text fields.
const Bound *bound(int id) {
    static const Bound table[] = {
        {SCALE_ALL_RUNS, &EV.size_options[3], 1, false}, {SCALE_ZERO, &EV.size_options[3], 2, false},
        {SCALE_KEEP, &EV.size_options[3], 4, false},     {SCALE_LIVE_RUN, &EV.fs_settings[0], 1, true},
        {SCALE_LIVE_BASE, &EV.fs_settings[1], 1, false}, {SCALE_LIVE_DIFF, &EV.fs_settings[1], 2, false},
        {SCALE_LIVE_PAUSE, &EV.fs_settings[2], 1, true},
    };
    for (const Bound &b : table)
        if (b.id == id) return &b;
    return nullptr;
}

}  // namespace

bool scaling_checked(int id) {
    if (id == SCALE_RAW) return EV.raw_scaling_flag[0] != 0;
    if (id == SCALE_ROUNDED) return EV.raw_scaling_flag[0] == 0;
    const Bound *b = bound(id);
    if (!b) return false;
    return b->whole ? *b->byte != 0 : (*b->byte & b->bit) != 0;
}

int scaling_set_checked(int id, bool checked) {
    if (id == SCALE_RAW || id == SCALE_ROUNDED) {
        // The radio button losing its mark writes nothing; the one gaining it sets the flag for
        // both.
        if (checked) EV.raw_scaling_flag[0] = id == SCALE_RAW;
        return 0;
    }
    const Bound *b = bound(id);
    if (!b) return 0;
    if (b->whole) {
        *b->byte = checked;
        return 0;
    }
    if (!checked) {
        *b->byte &= (unsigned char)~b->bit;
        return 0;
    }
    *b->byte |= b->bit;
    // Showing the base run and showing differences exclude each other.
    int other = id == SCALE_LIVE_BASE ? SCALE_LIVE_DIFF : id == SCALE_LIVE_DIFF ? SCALE_LIVE_BASE : 0;
    // With 723 on, the byte is 1; checking 725 makes it 3, and clearing the other bit leaves 2.
    // The 723 returned tells the page which box to uncheck.
    if (other) *b->byte &= (unsigned char)~bound(other)->bit;
    return other;
}

bool scaling_division_ok(const char *text) {
    char *end;
    long v = text ? strtol(text, &end, 10) : 0;
    return text && end != text && v >= 1;
}

int scaling_division_text(int id, const char *text) {
    if (!text || !*text) return 0;
    long v = strtol(text, nullptr, 10);
    if (!scaling_division_ok(text)) {
        v_error(8, fsid2str(MSG_BAD_DIVISIONS));
        return -1;
    }
    // Index 0 is the y axis and 1 the x axis. Values above 1000000 are stored as 1000000.
    EV.graph_div[id == SCALE_DIV_Y ? 0 : 1] = (int)(v > 1000000 ? 1000000 : v);
    return 1;
}

void scaling_speed_text(const char *text) {
    if (!text || !*text) return;
    char *end;
    float v = strtof(text, &end);
    // Text that does not start with a number keeps the present value, still subject to the minimum
    // of 1 below.
    if (end == text) v = EV.fs_settings2;
    // Written as v >= 1 so that a NaN, which fails any comparison, also becomes 1.
    EV.fs_settings2 = v >= 1.0f ? v : 1.0f;
}
