// Parsing of command strings into CommandItem lists, in place in one
// scratch copy: separators are overwritten with terminating zeros and
// options shrink where escapes are undone.
#include "screens/command_parse.h"

#include <string.h>

#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/utf8.h"

namespace {

char *skip_blanks(char *p) {
    int n;
    while (*p && (n = utf8_white_len(p, 0)) > 0) p += n;
    return p;
}

template <class T>
T *scratch_zeroed() {
    T *t = (T *)_scr_alloc(sizeof(T));
    memset((void *)t, 0, sizeof(T));
    return t;
}

// Appends a node at *tail and moves the tail on: a long option list is
// built in one pass.
void append_option(CommandOption ***tail, char *text) {
    CommandOption *node = scratch_zeroed<CommandOption>();
    node->text = text;
    **tail = node;
    *tail = &node->next;
}

enum Option_end { OPT_END, OPT_BAR, OPT_AMP };

// The options after the first '|': each is copied onto itself with its
// escapes undone; returns where the next command starts.
char *parse_options(CommandItem *item, char *p, bool amp_plain) {
    CommandOption **tail = &item->options;
    for (;;) {
        p = skip_blanks(p);
        char *start = p, *w = p;
        bool quoted = false;
        Option_end end = OPT_END;
        for (;;) {
            char c = *p;
            if (!c) break;
            if (c == '\\' && p[1] == '"') {
                if (quoted) *w++ = '\\';
                *w++ = '"';
                p += 2;
                continue;
            }
            if (c == '"') quoted = !quoted;
            else if (!quoted && c == '|') {
                end = OPT_BAR;
                p++;
                break;
            } else if (!quoted && c == '&' && !amp_plain) {
                end = OPT_AMP;
                p++;
                break;
            }
            *w++ = c;
            p++;
        }
        *w = 0;
        // An empty option at the very end of the command is not one.
        if (end == OPT_BAR || *start) append_option(&tail, start);
        if (end != OPT_BAR) return p;
    }
}

// A plain command from p: family, then keyword after '>', then options
// after '|'. An '&' ends it unless amp_plain (inside a quoted command).
char *parse_plain(CommandItem *item, char *p, bool amp_plain) {
    item->family = p;
    while (*p && *p != '>' && (amp_plain || *p != '&')) p++;
    if (*p == '&') {
        *p = 0;
        return p + 1;
    }
    if (!*p) return p;
    *p++ = 0;
    if (!*p) return p;
    item->command = p;
    while (*p && *p != '|' && (amp_plain || *p != '&')) p++;
    if (*p == '&') {
        *p = 0;
        return p + 1;
    }
    if (!*p) return p;
    *p++ = 0;
    if (!*p) return p;
    return parse_options(item, p, amp_plain);
}

char *parse_command(CommandItem *item, char *p) {
    if (*p != '"') return parse_plain(item, p, false);
    char *q = p + 1;
    while (*q && *q != '"') q += (q[0] == '\\' && q[1] == '"') ? 2 : 1;
    if (!*q) {  // unclosed: the command runs to the end
        parse_plain(item, p + 1, true);
        return q;
    }
    *q++ = 0;
    parse_plain(item, p + 1, true);
    if (*q == '&') *q++ = 0;
    return q;
}

}  // namespace

bool command_blank(const char *p) { return p && *p && utf8_white_len(p, 0) > 0; }

CommandItem *get_commands(const char *text) {
    if (!text) return nullptr;
    while (*text && utf8_white_len(text, 0) > 0) text += utf8_white_len(text, 0);
    if (!*text) return nullptr;
    char *p = _scr_alloc_strcpy(text);
    CommandItem *first = nullptr, **tail = &first;
    while (*p) {
        CommandItem *item = scratch_zeroed<CommandItem>();
        *tail = item;
        tail = &item->next;
        p = parse_command(item, p);
        int nodes = 0;
        CommandOption **end = &item->options;
        for (; *end && nodes < 2; end = &(*end)->next) nodes++;
        for (; nodes < 2; nodes++) append_option(&end, nullptr);
    }
    return first;
}

char *option_text(const CommandOption *first, int n) {
    for (int i = 1; first; first = first->next, i++)
        if (i == n) return first->text;
    return nullptr;
}

void splitup_options(const CommandOption *first) {
    if (!first) {
        EV.open_arg_count = 0;
        return;
    }
    int n = 0;
    for (const CommandOption *o = first; o; o = o->next)
        if (o->text) n++;
    if (n > 255) n = 255;
    char **args = (char **)_scr_alloc((uint32_t)sizeof(char *) * (n ? n : 1));
    int i = 0;
    for (const CommandOption *o = first; o && i < n; o = o->next)
        if (o->text) args[i++] = o->text;
    EV.open_args = args;
    EV.open_arg_count = (uint8_t)n;
}
