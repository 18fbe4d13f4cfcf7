// Numbered texts used as formats, checked against the conversions the
// caller passes (see checked_text.h).
#include "analysis/checked_text.h"

#include <stdarg.h>
#include <string.h>

#include "runtime/errors.h"

bool format_conversions(const char *format, std::string *letters) {
    letters->clear();
    for (const char *p = format; *p; p++) {
        if (*p != '%') continue;
        p++;
        if (*p == '%') continue;
        while (*p && strchr("-+ #0", *p)) p++;
        while (*p >= '0' && *p <= '9') p++;
        if (*p == '.') {
            p++;
            while (*p >= '0' && *p <= '9') p++;
        }
        std::string conv;
        while (*p && strchr("hlLqjzt", *p)) conv += *p++;
        if (!*p || !strchr("diouxXeEfFgGcs", *p)) return false;
        // The modifier stays in front of the letter, and width and precision are gone: "%s of
        // %5.2ld" gives "s,ld,".
        conv += *p;
        // Letters that take the same argument compare equal.
        char c = *p;
        // "%u" and "%x" both count as "d", so a text may choose another notation for a number,
        // while "%ld" against "%d" still differs.
        if (strchr("iouxX", c)) conv.back() = 'd';
        if (strchr("eEfFG", c)) conv.back() = 'g';
        *letters += conv + ",";
    }
    return true;
}

std::string checked_text(int number, const char *expected, const char *fallback) {
    const char *text = fsid2str(number);
    // Order counts as well as kind: a text with "%d %s" gives "d,s," and fails against "%s %d",
    // because the arguments are passed by place.
    std::string have, want;
    if (!text || !*text || !format_conversions(text, &have) || !format_conversions(expected, &want) || have != want)
        return fallback;
    return text;
}

void checked_message(int level, int number, const char *fallback, ...) {
    // The fallback doubles as the expected pattern, so the arguments fit whichever text is chosen.
    std::string format = checked_text(number, fallback, fallback);
    va_list args;
    va_start(args, fallback);
    vv_error(level, format.c_str(), args);
    va_end(args);
}
