// Text input: the current input stream, a text file read through the
// virtual file layer or an array of texts in memory, read line by line into
// GV.line_buf. Streams nest five deep; the line reader reads the innermost.
// The outermost file stream holds GV.vfile_mutex until it is closed, so
// only one thread reads text input at a time.
#pragma once

#include <string>

#include "runtime/globals.h"

constexpr int TEXT_STREAM_DEPTH = 5;
constexpr int TEXT_PIECE = 510;  // characters of a line piece before it is cut

struct Text_stream {
    Text_stream *handle;  // the stream's own address
    int index;            // next unread byte in the buffer
    int count;            // bytes in the buffer
    int fid;              // the virtual file
    int start;            // offset at which the text begins
    int code_page;        // 0 unchanged; -1 ask at the first byte >= 0x80; else the code page
    unsigned char buffer[512];
};

// 1 opened; 0 failed. code_page negative: none; 0: ask when needed;
// positive: that code page.
int _vopen(const char *name, int x, int start, int code_page);
int _vstrings_open(const char *const *texts, int n, int direct);
// 1 a line; -1 a piece of a longer line; 0 end of input.
int _vgets(int zero);
// One logical line: cut pieces and lines ending in cont (0 = none) joined.
int _wide_vgets(int skip, int cont);
// 1 when an enclosing stream is current again; 0 when none is left.
int _vclose();
int _vrewind();
// File position of the start of the line just read; -1 with no file stream.
long _vgetpos();

// Closes the streams opened after it was made, whichever way the scope is
// left (a recovery jump included), so that no stream and no lock stays held.
class Input_stream_scope {
public:
    Input_stream_scope() : depth_(SS.input_depth) {}
    ~Input_stream_scope() {
        while (SS.input_depth > depth_ && SS.input_depth > 0) _vclose();
    }
    Input_stream_scope(const Input_stream_scope &) = delete;
    Input_stream_scope &operator=(const Input_stream_scope &) = delete;

private:
    int depth_;
};

// The code-page choices 1..19: code page number and display name; any other
// choice gives entry 1 (UTF-8).
constexpr int CODE_PAGE_CHOICES = 19;
int get_codepage_from_index(int i);
const char *get_codepage_name_from_index(int i);

// The text of n bytes in that code page as UTF-8, zero terminated, in
// scratch memory; bytes that are not valid in the code page become U+FFFD.
// Code pages 0 and 65001 copy the text unchanged. Null for a code page that
// is not one of the choices.
char *codepage_to_utf8(int code_page, const char *text, int n);
// UTF-8 text in one of the code pages of the choices, a character the code
// page lacks as "?"; unchanged for 0, 65001 and code pages not offered.
std::string utf8_to_codepage(int code_page, const std::string &text);

// Asks which code page a text file uses (prompt: a message number; skip:
// leave out choice 1): the choice 1..19, or -1 when cancelled. With no
// application the default answers -1 (no choice): the text is then taken
// unchanged.
typedef int (*Ask_code_page_fn)(int prompt, int skip);
extern Ask_code_page_fn ask_code_page_hook;
// The question every reader of text asks for a file whose bytes need a code
// page (2593): the code page chosen, or 0 (UTF-8, or no choice: the text
// is taken as it is).
int ask_text_code_page();
