// Names and conversion signatures of the language resource file.
#include "shell/resource_format.h"

#include <stdio.h>
#include <string.h>

// The position of a name is the value stored in a dialog item's control_class byte, so the order
// belongs to the file format and entries must not be moved.
const char *const Dct_strings[DCT_COUNT] = {
    "",           "Button",         "Edit",          "Static",
    "Listbox",    "Combobox",       "Scrollbar",     "kestro_sketchshape",
    "kestro_scaler", "kestro_lookup", "Kestro_longlist", "kestro_ctext",
    "Kestro_colorbutton", "kestro_font", "kestro_choice_toolset", "kestro_active_toolset",
    "Bitmap",     "Unknown",
};

std::string res_default_file_name() {
    char name[32];
    // The precision of 2 zero-pads each byte. A byte of 100 or more takes three digits, and even
    // four of those need only 19 characters with the NUL.
    snprintf(name, sizeof name, "en%2.2d%2.2d%2.2d%2.2d.krf", RES_VERSION[0], RES_VERSION[1], RES_VERSION[2],
             RES_VERSION[3]);
    return name;
}

namespace {

// The argument letter of a conversion with its length modifier, or 0.
char argument_kind(char conversion, const char *length) {
    bool none = !*length;
    switch (conversion) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
        // Variadic calls promote short and char arguments to int, so h and hh take the same letter
        // as no modifier.
        if (none || !strcmp(length, "h") || !strcmp(length, "hh")) return 'i';
        if (!strcmp(length, "l")) return 'l';
        if (!strcmp(length, "ll")) return 'L';
        if (!strcmp(length, "z")) return 'z';
        return 0;
    case 'c':
        return none ? 'i' : 0;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        // The l modifier changes nothing for a floating conversion, as float is already passed as
        // double.
        if (none || !strcmp(length, "l")) return 'd';
        if (!strcmp(length, "L")) return 'D';
        return 0;
    case 's':
        return none ? 's' : 0;
    case 'p':
        return none ? 'p' : 0;
    default:
        return 0;
    }
}

}  // namespace

// For "%-*.2lf of %s" the star adds i, lf adds d and s adds s, giving "ids". On failure, out keeps
// the letters gathered so far.
bool printf_signature(const char *format, std::string *out) {
    out->clear();
    for (const char *p = format; *p; p++) {
        if (*p != '%') continue;
        p++;
        if (*p == '%') continue;
        while (*p && strchr("-+ #0'", *p)) p++;
        if (*p == '*') {
            *out += 'i';
            p++;
        } else {
            const char *digits = p;
            while (*p >= '0' && *p <= '9') p++;
            if (*p == '$' && p > digits) return false;  // positional arguments
        }
        if (*p == '.') {
            p++;
            if (*p == '*') {
                *out += 'i';
                p++;
            } else {
                while (*p >= '0' && *p <= '9') p++;
            }
        }
        // Two modifier letters and a terminator fit here. A third modifier letter is taken as the
        // conversion and refused.
        char length[3] = {0, 0, 0};
        int n = 0;
        while (n < 2 && *p && strchr("hlLzjt", *p)) length[n++] = *p++;
        if (!*p) return false;
        char kind = argument_kind(*p, length);
        if (!kind) return false;
        *out += kind;
    }
    return true;
}
