// Error boxes, the string table and the product-name substitution.
#include "installer/wizard/install_messages.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

// Builds the wizard's message texts and passes them to one replaceable box function. App and Box
// are globals shared by the functions here: set_message_app picks the record whose display name
// and strings are used, set_install_box picks where the texts go. ShowInstallError formats its own
// text, while ResourceMessageBox takes a numbered one and puts the display name in first. With no
// record set, fixed captions serve and each "xxxx" is replaced by nothing.
const CInstallApp *App = nullptr;

int default_box(const char *text, const char *caption, unsigned style) {
    fprintf(stderr, "%s: %s\n", caption, text);
    // The low four bits hold the button set, so an icon bit does not disturb the test: 4 | 0x10
    // still answers 6.
    return (style & 0xF) == MB_YESNO_STYLE ? 6 : 1;
}
Install_box_fn Box = default_box;

}  // namespace

Install_box_fn set_install_box(Install_box_fn box) {
    Install_box_fn old = Box;
    Box = box ? box : default_box;
    return old;
}

void set_message_app(const CInstallApp *app) { App = app; }

int SubstituteProductName(const char *text, char *buffer, size_t size, int) {
    if (!buffer || size == 0) return 0;
    const std::string name = App ? App->display_name : std::string();
    size_t used = 0;
    for (const char *p = text ? text : ""; *p;) {
        // Runs are matched from the left without overlap, so five x's give the name followed by
        // one "x".
        const bool run = strncmp(p, "xxxx", 4) == 0;
        const char *piece = run ? name.c_str() : p;
        size_t n = run ? name.size() : 1;
        // The extra one is the closing zero: a buffer of 8 takes at most 7 characters. A longer
        // result is emptied, not cut.
        if (used + n + 1 > size) {
            buffer[0] = 0;
            return 0;
        }
        memcpy(buffer + used, piece, n);
        used += n;
        p += run ? 4 : 1;
    }
    buffer[used] = 0;
    return 1;
}

std::string substitute_product_name(const std::string &text) {
    char buffer[512];
    return SubstituteProductName(text.c_str(), buffer, sizeof buffer, 0) ? std::string(buffer) : text;
}

std::string LookupScriptString(const CInstallApp &app, const char *key, const char *fallback) {
    // The first entry with a key wins; later duplicates have no effect.
    for (const Script_string &s : app.strings)
        if (strncmp(s.key, key, 4) == 0 && strlen(s.key) == strlen(key)) return s.text;
    return fallback;
}

void ShowInstallError(const char *format, ...) {
    char text[512];
    std::string f = format ? format : "";
    if (!f.empty() && f.back() == '\n') f.pop_back();
    const char *suffix = ".    ";
    if (f.size() > 349) {
        snprintf(text, sizeof text, "Excessive message not displayable%s", suffix);
    } else {
        va_list args;
        va_start(args, format);
        // The suffix's 5 bytes are held back, so at most 506 characters are written and 506 + 5 +
        // the closing zero fill the 512 exactly.
        vsnprintf(text, sizeof text - strlen(suffix), format, args);
        va_end(args);
        size_t n = strlen(text);
        if (n && text[n - 1] == '\n') text[--n] = 0;
        memcpy(text + n, suffix, strlen(suffix) + 1);
    }
    const std::string caption =
        App ? LookupScriptString(*App, "SFKI", "Stop from Kestro Install") : std::string("Stop from Kestro Install");
    Box(text, caption.c_str(), MB_OK_STYLE | MB_ICONERROR_STYLE);
}

const char *install_string(int id) {
    switch (id) {
    case MSG_CORRUPTED: return "Install failed to initialize.  The installation program is most likely corrupted";
    case MSG_CONFIRM_CANCEL: return "Do you want to cancel without installing xxxx?";
    case MSG_BAD_PATH:
        return "The path name you have entered is invalid or on a write protected drive.  Please choose a new "
               "destination for xxxx";
    case MSG_NOT_CONFIGURED: return "This installation is not properly configured.  Cannot continue.";
    default: return "";
    }
}

int ResourceMessageBox(int id, unsigned style) {
    const std::string text = substitute_product_name(install_string(id));
    const std::string caption = App ? App->display_name : std::string("Install");
    return Box(text.c_str(), caption.c_str(), style);
}
