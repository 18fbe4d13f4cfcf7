// The document line builder: formatted text collected into one line buffer,
// lines broken at the wrap width and indented, white space squeezed in the
// flow-text modes, and each finished line handed to its sink (the line
// list, a window, a file or the message stream).
//
// Every write stays inside the buffer: formatting is cut to the room left,
// and a line that fills the buffer is reported and kept, cut, as the
// current line.
#include "model/text/doc_output.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "model/store/store.h"
#include "runtime/char_tables.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pools.h"

namespace {

// Longest line length init_docprintf accepts (the buffer is twice this).
constexpr int MAX_LINE_LENGTH = 1 << 20;

Doc_window_sink window_sink = nullptr;

bool is_doc_white(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// A word character: class bits 1, 2 or 4 in the character tables. Bytes of
// multi-byte UTF-8 characters count as word characters: they are pieces of
// letters, not characters of their own.
bool is_word(char c) {
    unsigned char b = (unsigned char)c;
    if (b >= 0x80) return true;
    return (char_class(b) & 7) != 0;
}

void doc_text_hook(const char *text) { docprintf("%s", text ? text : ""); }

void deliver(const char *line) {
    if (SS.doc_kind == DOC_TO_MESSAGES) {
        v_error(0, "%s", line);
        return;
    }
    if (SS.doc_file) {
        fputs(line, SS.doc_file);
        return;
    }
    if (SS.doc_window) {
        if (window_sink) window_sink(SS.doc_window, SS.doc_follow, line);
        return;
    }
    Var_node *node = (Var_node *)_scr_alloc(sizeof(Var_node));
    node->symbol = GV.cur_var;
    node->text = _scr_alloc_strcpy(line);
    if (EV.doc_lines_tail)
        EV.doc_lines_tail->next = node;
    else
        EV.doc_lines = node;
    EV.doc_lines_tail = node;
}

// Ends the current line; continued when it was broken at the width.
void new_line(int continued) {
    char *b = GV.doc_line_buf;
    if (!b) return;
    int cap = SS.doc_buf_len;
    int pos = SS.doc_pos;
    if (pos > 0 && b[pos - 1] == '\n') pos--;
    bool backslash = SS.doc_style > 1 && continued;
    bool newline = SS.doc_style == 1 || SS.doc_style == 4;
    // Room for the line-end bytes and the terminator.
    int room = cap - 1 - (int)backslash - (int)newline;
    if (pos > room) pos = room;
    if (backslash) b[pos++] = '\\';
    if (newline) b[pos++] = '\n';
    b[pos] = 0;
    deliver(b);

    if (continued && SS.doc_style > 2) {
        b[0] = b[1] = '\t';
        pos = 2;
    } else {
        long long n = llabs((long long)GV.wrap_indent);
        if (n > GV.doc_line_width) n = GV.doc_line_width < 0 ? 0 : GV.doc_line_width;
        if (n > cap - 1) n = cap - 1;
        memset(b, GV.wrap_indent < 0 ? '\t' : ' ', (size_t)n);
        pos = (int)n;
    }
    b[pos] = 0;
    SS.doc_pos = pos;
}

// Rewrites the text written from start on. Mode 2 collapses every run of
// white space to one blank (none at the start of the buffer); mode 1 keeps
// a white-space byte only between two word characters of the text as it
// was formatted.
void squeeze(int start, int mode) {
    char *b = GV.doc_line_buf;
    int end = SS.doc_pos;
    int w = start;
    char before = start > 0 ? b[start - 1] : 0;
    for (int r = start; r < end; r++) {
        char c = b[r];
        if (!is_doc_white(c)) {
            b[w++] = c;
        } else if (mode == 2) {
            if (w > 0 && b[w - 1] != ' ') b[w++] = ' ';
        } else {
            char after = r + 1 < end ? b[r + 1] : 0;
            if (r > 0 && is_word(before) && after && is_word(after)) b[w++] = c;
        }
        before = c;
    }
    b[w] = 0;
    SS.doc_pos = w;
}

}  // namespace

Doc_window_sink set_doc_window_sink(Doc_window_sink sink) {
    Doc_window_sink old = window_sink;
    window_sink = sink;
    return old;
}

void init_docprintf(int line_length, int width, int style, int kind, void *window, FILE *file) {
    if (line_length < 2) line_length = 2;
    if (line_length > MAX_LINE_LENGTH) line_length = MAX_LINE_LENGTH;
    SS.doc_buf_len = 2 * line_length;
    GV.doc_line_buf = (char *)_scr_alloc((uint32_t)SS.doc_buf_len);
    GV.doc_line_width = width;
    SS.doc_style = style;
    SS.doc_kind = kind;
    GV.wrap_indent = 0;
    GV.cur_var = 0;
    EV.doc_lines = EV.doc_lines_tail = nullptr;
    EV.split_tabs = 0;
    GV.units_printer = docprintf;
    model_hooks.doc_text = doc_text_hook;
    SS.doc_window = nullptr;
    SS.doc_file = nullptr;
    SS.doc_follow = 0;
    if (kind == DOC_TO_WINDOW_FOLLOW) {
        SS.doc_window = window;
        SS.doc_follow = 1;
    } else if (kind == DOC_TO_WINDOW || kind == DOC_TO_GRID) {
        SS.doc_window = window;
    } else if (kind == DOC_TO_FILE) {
        SS.doc_file = file;
    }
    SS.doc_pos = 0;
    GV.doc_line_buf[0] = 0;
}

void docprintf(const char *format, ...) {
    if (!GV.doc_line_buf || SS.doc_buf_len < 4) return;
    const char *fmt = format ? format : "";
    if (SS.doc_pos >= GV.doc_line_width && (fmt[0] != '\n' || GV.doc_flag)) new_line(1);

    char *b = GV.doc_line_buf;
    int start = SS.doc_pos;
    int room = SS.doc_buf_len - start;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(b + start, (size_t)room, fmt, args);
    va_end(args);
    if (n < 0) {
        b[start] = 0;
        n = 0;
    }
    if (n >= room) {
        // The line filled the buffer: it stays, cut, as the current line.
        SS.doc_pos = SS.doc_buf_len - 1;
        b[SS.doc_pos] = 0;
        v_error(5, "%s", b);
        v_error(10, "Tried to create too long a line in docprintf");
    } else {
        SS.doc_pos = start + n;
    }

    if (GV.doc_flag) {
        squeeze(start, GV.doc_flag == 2 ? 2 : 1);
        return;
    }
    if (SS.doc_style == -1) {
        squeeze(start, 1);
        if (fmt[0] == 0) new_line(0);
        return;
    }
    size_t len = strlen(fmt);
    if (len > 0 && fmt[len - 1] == '\n') new_line(0);
}
