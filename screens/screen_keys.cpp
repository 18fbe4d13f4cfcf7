// Which screen object a key runs.
#include "screens/screen_keys.h"

#include <ctype.h>
#include <string.h>

#include "screens/screen_internal.h"
#include "winapi/winapi.h"

// Finds the first object not hidden that a character runs, and turns an edit box's key into such a
// character, or into 0 when the box keeps it.
uint32_t object_for_char(CustomScreen *screen, int c, bool any_key) {
    // Zero must be refused: strchr would find it at the end of every text.
    if (c <= 0 || c >= 256) return 0;
    uint32_t hit = 0;
    each_object(screen, [&](uint32_t i, ScreenObject &o, Block_slot objects) {
        if (hit || o.hidden) return;
        if (o.type == SO_ANYKEY ? any_key
                                : (o.type == SO_TEXTMENU || o.type == SO_BUTTON) && strchr(screen_text(objects, o.value), c))
            hit = i;
    });
    return hit;
}

int edit_box_key_char(uintptr_t key, bool alt, bool shift) {
    if (key == VK_RETURN) return '\r';
    if (key == VK_ESCAPE) return 27;
    if (!alt || key >= 128 || !isalnum((int)key)) return 0;
    return shift ? toupper((int)key) : tolower((int)key);
}
