// Text streams and line input: opening, nesting and closing input streams,
// reading lines and pieces of long lines into GV.line_buf, joining long and
// continued lines, rewinding, and finding where the last line began.
#include "runtime/text_stream.h"

#include <fcntl.h>
#include <string.h>

#include "runtime/errors.h"
#include "runtime/pools.h"
#include "runtime/threads.h"
#include "runtime/vfile.h"

namespace {

// Delivers text a line at a time from a stack of inputs, each a file or a caller's array of
// strings. The innermost input lives in fields of SS and GV; opening another saves them in a slot,
// and _vclose puts them back. _vgets reads one line or piece and leaves GV.parse_pos at it;
// _wide_vgets builds logical lines from these, in SS.long_line when one piece is not enough.
int no_code_page_chosen(int, int) { return -1; }

constexpr int LOCK_WAIT_MS = 5000;
constexpr int LONG_LINE_START = 1025;
constexpr int LONG_LINE_STEP = 512;

// Binary files that are refused as text: the system's own model and run
// data files, and zip archives (spreadsheets among them).
const unsigned char BINARY_MARK[3] = {0x7F, 0xF7, 0x17};
const unsigned char ZIP_MARK[3] = {'P', 'K', 0x03};
const unsigned char UTF8_BOM[3] = {0xEF, 0xBB, 0xBF};

void end_of_input() {
    GV.line_buf[0] = 0x01;
    GV.line_buf[1] = 0;
    GV.parse_pos = GV.line_buf;
}

void copy_name(char *to, const char *from) {
    size_t n = from ? strnlen(from, 511) : 0;
    if (n) memcpy(to, from, n);
    to[n] = 0;
}

// Keeps the current stream in the slot of its level.
void save_level() {
    Input_level &l = SS.input_stack[SS.input_depth - 1];
    l.stream = SS.input_stream;
    l.strings = SS.input_strings;
    l.strings_direct = SS.input_strings_direct;
    l.line_cut = SS.line_cut;
    l.kind = GV.input_kind;
    l.line = GV.input_line;
    copy_name(l.name, GV.input_name);
}

// Runs after input_depth has gone down, since the slot is found from it. GV.line_buf is not saved:
// a nested input may have overwritten it.
void restore_level() {
    const Input_level &l = SS.input_stack[SS.input_depth - 1];
    SS.input_stream = l.stream;
    SS.input_strings = l.strings;
    SS.input_strings_direct = l.strings_direct;
    SS.line_cut = l.line_cut;
    GV.input_kind = l.kind;
    GV.input_line = l.line;
    copy_name(GV.input_name, l.name);
}

// Makes a new level current, with nothing open in it yet.
void push_level() {
    if (SS.input_depth > 0) save_level();
    SS.input_depth++;
    SS.input_stream = nullptr;
    SS.input_strings = nullptr;
    SS.input_strings_direct = 0;
    SS.line_cut = 0;
    GV.input_name[0] = 0;
}

// Gives 0..255, or -1 both at the end of the file and on a read error.
int next_byte(Text_stream *s) {
    if (s->index >= s->count) {
        int n = _v_read(s->fid, s->buffer, (int)sizeof s->buffer);
        s->index = 0;
        s->count = n > 0 ? n : 0;
        if (s->count == 0) return -1;
    }
    return s->buffer[s->index++];
}

int peek_byte(Text_stream *s) {
    int c = next_byte(s);
    if (c >= 0) s->index--;
    return c;
}

void record_code_page(Text_stream *s) { s->code_page = ask_text_code_page(); }

int read_file_line(Text_stream *s) {
    unsigned char *out = (unsigned char *)GV.line_buf;
    int n = 0;
    for (;;) {
        int c = next_byte(s);
        if (c < 0) {
            if (n == 0) {
                end_of_input();
                return 0;
            }
            out[n++] = '\n';
            out[n] = 0;
            return 1;
        }
        if (c == '\n' || c == '\r') {
            // Two unlike line-end characters are one line end: "a\r\nb" is two lines, "a\n\nb"
            // three. The peek may refill the buffer, so a pair split between two reads is still
            // found.
            if (peek_byte(s) == (c == '\n' ? '\r' : '\n')) s->index++;
            out[n++] = '\n';
            out[n] = 0;
            return 1;
        }
        if (c == 0 || c == 0x1A) continue;
        // Asked once per stream: the answer, 0 included, replaces the -1 and outlives _vrewind.
        // The bytes are stored here unconverted.
        if (c >= 0x80 && s->code_page == -1) record_code_page(s);
        out[n++] = (unsigned char)c;
        // The piece gets a newline the text does not have, and line_cut keeps the next _vgets on
        // the same line number. A line of exactly 510 characters comes as a cut piece, then a bare
        // newline.
        if (n >= TEXT_PIECE) {
            out[n++] = '\n';
            out[n] = 0;
            SS.line_cut = 1;
            return -1;
        }
    }
}

int read_strings_line() {
    int count = -GV.input_kind;
    int i = GV.input_line;
    const char *text = SS.input_strings && i >= 0 && i < count ? SS.input_strings[i] : nullptr;
    if (!text) {
        end_of_input();
        return 0;
    }
    size_t len = strlen(text);
    // A direct or long text is not copied: parse_pos points into the caller's string, with no
    // newline added and no cut.
    if (!SS.input_strings_direct && len < TEXT_PIECE) {
        memcpy(GV.line_buf, text, len);
        GV.line_buf[len] = '\n';
        GV.line_buf[len + 1] = 0;
    } else {
        GV.parse_pos = text;
    }
    return 1;
}

bool blank_line(const char *text) {
    for (; *text; text++)
        if (*text != ' ' && *text != '\t' && *text != '\n') return false;
    return true;
}

bool ends_in_continuation(const char *text, size_t len, int cont) {
    return cont != 0 && len >= 2 && text[len - 1] == '\n' && (unsigned char)text[len - 2] == (unsigned char)cont;
}

// Appends n bytes to the long-line buffer.
void long_line_append(size_t &used, const char *text, size_t n) {
    // Counts the closing zero: 500 bytes used and 20 more need 521, so a buffer of 512 grows to
    // 1024.
    if (used + n + 1 > (size_t)SS.long_line_cap) {
        size_t cap = (size_t)SS.long_line_cap + LONG_LINE_STEP;
        if (cap < used + n + 1) cap = used + n + 1;
        SS.long_line = (char *)_handle_realloc(SS.long_line, (uint32_t)cap);
        SS.long_line_cap = (int)cap;
    }
    memcpy(SS.long_line + used, text, n);
    used += n;
    SS.long_line[used] = 0;
}

void trim_line(char *line, int skip) {
    size_t len = strlen(line);
    if (!skip) {
        if (len > 0 && line[len - 1] == '\n') line[len - 1] = 0;
        return;
    }
    while (len > 0 && (line[len - 1] == ' ' || line[len - 1] == '\t' || line[len - 1] == '\n')) line[--len] = 0;
}

}  // namespace

Ask_code_page_fn ask_code_page_hook = no_code_page_chosen;

int ask_text_code_page() {
    int choice = ask_code_page_hook ? ask_code_page_hook(2593, 0) : -1;
    return choice >= 2 && choice <= CODE_PAGE_CHOICES ? get_codepage_from_index(choice) : 0;
}

int _vopen(const char *name, int, int start, int code_page) {
    if (!kestro_mutex_lock_raw(&GV.vfile_mutex, LOCK_WAIT_MS)) return 0;
    if (SS.input_depth >= TEXT_STREAM_DEPTH) {
        kestro_mutex_unlock(&GV.vfile_mutex);
        v_error(5, "%s", fsid2str(1960));
        return 0;
    }
    // The nest holds the lock once, for its outermost file stream.
    if (SS.input_lock_level)
        kestro_mutex_unlock(&GV.vfile_mutex);
    else
        SS.input_lock_level = SS.input_depth + 1;
    // The lock level was set to input_depth + 1, the number this level now gets. From here a
    // failure leaves through _vclose, which drops the level and unlocks if this level took the
    // lock.
    push_level();

    int fid = _v_open(name, O_RDONLY);
    if (fid < 0) {
        _vclose();
        return 0;
    }
    if (start < 0) start = 0;
    unsigned char head[3];
    int got = _v_lseek(fid, start, 0) == start ? _v_read(fid, head, 3) : 0;
    if (got == 3 && (memcmp(head, BINARY_MARK, 3) == 0 || memcmp(head, ZIP_MARK, 3) == 0)) {
        // No Text_stream holds fid yet, so _vclose would not close it.
        _v_close(fid);
        _vclose();
        v_error(5, fsid2str(2348), name);
        return 0;
    }
    // The mark counts only at offset 0. Once read, it leaves the file at offset 3, where the text
    // begins; otherwise the seek gives the tried bytes back.
    bool bom = start == 0 && got == 3 && memcmp(head, UTF8_BOM, 3) == 0;
    if (!bom) _v_lseek(fid, start, 0);

    Text_stream *s = (Text_stream *)_handle_alloc(sizeof(Text_stream));
    s->handle = s;
    s->fid = fid;
    s->start = bom ? 3 : start;
    // A byte order mark overrides the caller's code page; a caller's 0 becomes -1, which puts the
    // question off until a byte needs it.
    s->code_page = bom || code_page < 0 ? 0 : code_page == 0 ? -1 : code_page;
    SS.input_stream = s;
    GV.input_line = 0;
    GV.input_kind = 1;
    copy_name(GV.input_name, name);
    return 1;
}

// Takes no lock and keeps only the pointer: the array and its texts must last until the level is
// closed.
int _vstrings_open(const char *const *texts, int n, int direct) {
    if (SS.input_depth >= TEXT_STREAM_DEPTH) {
        v_error(5, "%s", fsid2str(1960));
        return 0;
    }
    push_level();
    SS.input_strings = texts;
    SS.input_strings_direct = direct;
    GV.input_kind = -(n > 0 ? n : 0);
    // One below the first index, because _vgets adds 1 before reading; a file starts at 0 and so
    // numbers its lines from 1.
    GV.input_line = -1;
    return 1;
}

int _vgets(int) {
    if (SS.input_depth == 0) {
        end_of_input();
        return 0;
    }
    if (SS.line_cut)
        SS.line_cut = 0;
    else
        GV.input_line++;
    GV.parse_pos = GV.line_buf;
    return SS.input_stream ? read_file_line(SS.input_stream) : read_strings_line();
}

int _wide_vgets(int skip, int cont) {
    // The previous joined line is freed here, so pointers into it end with this call.
    _handle_free(SS.long_line);
    SS.long_line = nullptr;
    SS.long_line_cap = 0;
    GV.line_start = GV.line_buf;

    int first;
    do {
        first = _vgets(0);
        if (first == 0) return 0;
    } while (skip && first == 1 && blank_line(GV.parse_pos));

    const char *piece = GV.parse_pos;
    size_t len = strlen(piece);
    bool cut = first == -1;
    // The newline of a cut piece is not a line end: a cont before it is text.
    bool continued = !cut && ends_in_continuation(piece, len, cont);
    // Only a whole line in GV.line_buf is trimmed in place. A text in the caller's array is copied
    // below, since trimming writes to it.
    if (!cut && !continued && piece == GV.line_buf) {
        trim_line(GV.line_buf, skip);
        GV.parse_pos = GV.line_buf;
        return first;
    }

    // Assemble the logical line in the long-line buffer.
    size_t used = 0;
    long_line_append(used, "", 0);
    for (;;) {
        if (!cut && !continued) {
            long_line_append(used, piece, len);
            break;
        }
        size_t keep = len;
        if (keep > 0 && piece[keep - 1] == '\n') keep--;
        // With '&' as cont, "ab&\n" goes from 4 bytes to 3, then to 2, leaving "ab".
        if (continued) keep--;
        long_line_append(used, piece, keep);
        int r = _vgets(0);
        if (r == 0) break;
        piece = GV.parse_pos;
        len = strlen(piece);
        cut = r == -1;
        continued = !cut && ends_in_continuation(piece, len, cont);
    }
    trim_line(SS.long_line, skip);
    GV.line_start = SS.long_line;
    GV.parse_pos = SS.long_line;
    // Still -1 when the first piece was cut, though the line is now whole.
    return first;
}

int _vclose() {
    GV.src_line_valid = 0;
    if (SS.input_depth == 0) {
        GV.input_kind = 0;
        return 0;
    }
    if (SS.input_stream) {
        _v_close(SS.input_stream->fid);
        _handle_free(SS.input_stream);
        SS.input_stream = nullptr;
    }
    GV.input_name[0] = 0;
    // With an array at level 1 and files at 2 and 3, the lock level is 2: closing 3 keeps the
    // mutex, closing 2 releases it.
    int closing = SS.input_depth--;
    if (SS.input_lock_level == closing) {
        SS.input_lock_level = 0;
        kestro_mutex_unlock(&GV.vfile_mutex);
    }
    if (SS.input_depth > 0) {
        restore_level();
        return 1;
    }
    SS.input_strings = nullptr;
    SS.input_strings_direct = 0;
    SS.line_cut = 0;
    GV.input_kind = 0;
    return 0;
}

int _vrewind() {
    Text_stream *s = SS.input_depth > 0 ? SS.input_stream : nullptr;
    if (!s) return -1;
    _handle_free(SS.long_line);
    SS.long_line = nullptr;
    SS.long_line_cap = 0;
    GV.line_start = GV.line_buf;
    s->index = s->count = 0;
    SS.line_cut = 0;
    GV.input_line = 0;
    _v_lseek(s->fid, s->start, 0);
    return 1;
}

long _vgetpos() {
    Text_stream *s = SS.input_depth > 0 ? SS.input_stream : nullptr;
    if (!s) return -1;
    long at = _v_lseek(s->fid, 0, 1);
    if (at < 0) return -1;
    // The file stands past the buffered bytes, so the unread ones are taken off: at 1024, with 512
    // buffered and 100 used, p is 612. Up to 512 bytes before p are then read again.
    long p = at - s->count + s->index;
    long from = p - (long)sizeof s->buffer;
    if (from < s->start) from = s->start;
    if (from > p) from = p;
    int want = (int)(p - from);
    int n = _v_lseek(s->fid, from, 0) == from ? _v_read(s->fid, s->buffer, want) : 0;
    if (n != want) {
        // The file changed under the stream: go on from where it was.
        _v_lseek(s->fid, p, 0);
        s->index = s->count = 0;
        return -1;
    }
    // The file is back at p and the whole buffer counts as read, so the next read goes on from p.
    s->count = s->index = n;
    // Steps over the end of the line just read, then back to the end before it: in "ab\ncd\n" i
    // goes from 6 to 5 to 3, where "cd" starts.
    int i = n;
    if (i > 0 && (s->buffer[i - 1] == '\n' || s->buffer[i - 1] == '\r')) {
        int end = s->buffer[--i];
        if (i > 0 && s->buffer[i - 1] == (end == '\n' ? '\r' : '\n')) i--;
    }
    while (i > 0 && s->buffer[i - 1] != '\n' && s->buffer[i - 1] != '\r') i--;
    return from + i;
}
