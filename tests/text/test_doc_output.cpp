// The document line builder: lines broken at the width, indentation of new
// lines, the line-end styles, white space squeezed in style -1 and in the
// flow-text modes, the sinks (line list, file, message stream, window
// hook), the over-long line kept inside its buffer, and the long-text
// wrapper.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "runtime/globals.h"
#include "runtime/threads.h"
#include "runtime/utf8.h"
#include "tests/support/message_capture.h"
#include "model/text/doc_output.h"

// docprintf("") is how a caller ends a line in style -1.
#pragma GCC diagnostic ignored "-Wformat-zero-length"

namespace {

// Class bytes that mark letters as word characters (bit 1 upper case, bit 2
// lower case), as a language resource file does.
struct Letter_classes {
    uint8_t classes[CHAR_TABLE_SIZE];
    const uint8_t *saved;
    // GGV borrows the address of the array inside this object, so the object must stay in scope
    // for the docprintf calls that read it. The old pointer is saved first, which lets the
    // destructor put it back even when a test returns early.
    Letter_classes() {
        saved = GGV.char_tables.classes;
        for (int c = 0; c < CHAR_TABLE_SIZE; c++) classes[c] = (uint8_t)char_class_default(c);
        for (int c = 'A'; c <= 'Z'; c++) classes[c] |= 1;
        for (int c = 'a'; c <= 'z'; c++) classes[c] |= 2;
        GGV.char_tables.classes = classes;
    }
    ~Letter_classes() { GGV.char_tables.classes = saved; }
    static int char_class_default(int c) { return char_tables_defaults()->classes[c]; }
};

// Copies the text of the list into strings, so the result stays usable after a later
// init_docprintf empties the list. An empty list gives an empty vector.
std::vector<std::string> doc_lines() {
    std::vector<std::string> out;
    for (Var_node *n = EV.doc_lines; n; n = n->next) out.push_back(n->text);
    return out;
}

std::vector<uint32_t> doc_line_vars() {
    std::vector<uint32_t> out;
    for (Var_node *n = EV.doc_lines; n; n = n->next) out.push_back(n->symbol);
    return out;
}

struct Window_line {
    void *window;
    int follow;
    // A string rather than the pointer handed to the hook, so the record does not depend on how
    // long the caller keeps its line.
    std::string line;
};
std::vector<Window_line> window_lines;
void record_window_line(void *window, int follow, const char *line) {
    window_lines.push_back({window, follow, line});
}

// Everything written to a file sink.
std::string file_text(FILE *f) {
    fflush(f);
    // A stream open for update must be repositioned between writing and reading. After the loop
    // the position is at the end of the file again.
    rewind(f);
    std::string s;
    int c;
    while ((c = fgetc(f)) != EOF) s.push_back((char)c);
    return s;
}

class DocOutput : public ::testing::Test {
protected:
    void SetUp() override {
        setup_mutex();
        cap.reset_counts();
        // The flow-text mode, the indentation and the window hook are globals, so one test's
        // settings would carry over into the next without these resets.
        GV.doc_flag = 0;
        window_lines.clear();
        set_doc_window_sink(nullptr);
    }
    void TearDown() override {
        GV.doc_flag = 0;
        GV.wrap_indent = 0;
        set_doc_window_sink(nullptr);
    }
    Message_capture cap;
};

TEST_F(DocOutput, BreaksBeforeTheCallThatStartsAtTheWidth) {
    init_docprintf(20, 10, 0, DOC_TO_LIST, nullptr, nullptr);
    GV.cur_var = 7;
    docprintf("abcdefgh");
    // The width is tested where a call starts, not inside its text. This call starts at 8, below
    // 10, and fills the line to 10; the next one starts at 10 and first ends that line. By then
    // cur_var is 9, which is why the first line carries 9 and not 7.
    docprintf("ij");
    GV.cur_var = 9;
    docprintf("kl\n");
    EXPECT_EQ(doc_lines(), (std::vector<std::string>{"abcdefghij", "kl"}));
    // Each line keeps the variable current when it ended, and its own text.
    EXPECT_EQ(doc_line_vars(), (std::vector<uint32_t>{9, 9}));
    EXPECT_NE(EV.doc_lines->text, EV.doc_lines->next->text);
    // The tail must be the last node, since it is the other end of the same list.
    EXPECT_EQ(EV.doc_lines_tail, EV.doc_lines->next);
}

TEST_F(DocOutput, LineEndsCarryTheirVariable) {
    init_docprintf(20, 40, 0, DOC_TO_LIST, nullptr, nullptr);
    GV.cur_var = 3;
    docprintf("first\n");
    GV.cur_var = 5;
    docprintf("%s %d\n", "second", 2);
    EXPECT_EQ(doc_lines(), (std::vector<std::string>{"first", "second 2"}));
    EXPECT_EQ(doc_line_vars(), (std::vector<uint32_t>{3, 5}));
}

TEST_F(DocOutput, NewlineOnAFullLineEndsItOnce) {
    init_docprintf(20, 5, 0, DOC_TO_LIST, nullptr, nullptr);
    // Six characters pass the width of 5 but stay whole, because the call started at 0. The
    // newline that follows must not end the line once for the width and again for itself, which
    // would leave an empty line in the list.
    docprintf("abcdef");
    docprintf("\n");
    docprintf("x\n");
    EXPECT_EQ(doc_lines(), (std::vector<std::string>{"abcdef", "x"}));
}

TEST_F(DocOutput, NewLinesStartWithTheIndentation) {
    struct Case {
        // A positive value counts blanks and a negative one counts tabs. Blanks stop at the width,
        // so 500 with width 60 gives 60.
        int indent;
        int width;
        std::string start;
    };
    const Case cases[] = {
        {4, 60, "    "},
        {-3, 60, "\t\t\t"},
        {500, 60, std::string(60, ' ')},
        {0, 60, ""},
    };
    for (const Case &c : cases) {
        init_docprintf(100, c.width, 0, DOC_TO_LIST, nullptr, nullptr);
        // Has to follow init_docprintf, which sets the indentation back to 0.
        GV.wrap_indent = c.indent;
        docprintf("a\n");
        // The indentation is put into the buffer as soon as the line before it ends, so it can be
        // read here although nothing of the new line has been printed.
        EXPECT_EQ(std::string(GV.doc_line_buf, (size_t)SS.doc_pos), c.start) << c.indent;
        EXPECT_EQ(doc_lines(), (std::vector<std::string>{"a"}));
    }
}

TEST_F(DocOutput, FileSinkLineEndsByStyle) {
    struct Case {
        int style;
        std::string text;
    };
    // Two calls fill the first line (width 6), the third breaks it; then a
    // line ended by the format.
    const Case cases[] = {
        {0, "abcdefghij" "    klm" "    n"},
        {1, "abcdefghij\n" "    klm\n" "    n\n"},
        {2, "abcdefghij\\" "    klm" "    n"},
        {3, "abcdefghij\\" "\t\tklm" "    n"},
        {4, "abcdefghij\\\n" "\t\tklm\n" "    n\n"},
    };
    for (const Case &c : cases) {
        FILE *f = tmpfile();
        ASSERT_NE(f, nullptr);
        init_docprintf(40, 6, c.style, DOC_TO_FILE, nullptr, f);
        GV.wrap_indent = 4;
        // The calls start at 0 and 5, both below 6, so ten characters share the first line; the
        // third starts at 10 and breaks it. Styles 2 to 4 mark that width break with a backslash,
        // and 3 and 4 start the continued line with two tabs instead of the four blanks. A line
        // ended by the format gets no backslash, and its successor has the usual indentation.
        docprintf("abcde");
        docprintf("fghij");
        docprintf("klm\n");
        docprintf("n\n");
        EXPECT_EQ(file_text(f), c.text) << "style " << c.style;
        EXPECT_EQ(EV.doc_lines, nullptr);
        fclose(f);
    }
}

TEST_F(DocOutput, StyleMinusOneSqueezesAndEndsOnlyOnEmptyFormat) {
    Letter_classes letters;
    struct Case {
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {"a +  b", "a+b"},
        {"two words", "two words"},
        {"two  words", "twowords"},
        {"x\ty", "x\ty"},
        {" lead", "lead"},
        {"end \n", "end"},
    };
    for (const Case &c : cases) {
        init_docprintf(100, 200, -1, DOC_TO_LIST, nullptr, nullptr);
        // Printed through "%s" so that the case is taken as text. A single blank survives between
        // two word characters, while one beside a sign, at the start or in a run of blanks is
        // dropped: "a +  b" becomes "a+b".
        docprintf("%s", c.in);
        EXPECT_EQ(EV.doc_lines, nullptr) << c.in;
        docprintf("\n");
        EXPECT_EQ(EV.doc_lines, nullptr) << "a newline does not end the line";
        docprintf("");
        EXPECT_EQ(doc_lines(), (std::vector<std::string>{c.out})) << c.in;
    }
}

TEST_F(DocOutput, SqueezingLooksAcrossCalls) {
    Letter_classes letters;
    init_docprintf(100, 200, -1, DOC_TO_LIST, nullptr, nullptr);
    docprintf("one");
    // The blank is judged by the last character of the call before: it stays between "one" and
    // "two", but goes before the plus sign and after it.
    docprintf(" two");
    docprintf(" +");
    docprintf(" three");
    docprintf("");
    EXPECT_EQ(doc_lines(), (std::vector<std::string>{"one two+three"}));
}

TEST_F(DocOutput, FlowTextModes) {
    Letter_classes letters;
    struct Case {
        // Mode 2 turns a run of white space into one blank and drops it at the start of a line.
        // Mode 1 keeps just a single blank between word characters, so "a b = c" becomes "a b=c".
        int mode;
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {2, "x \n\t y", "x y"},
        {2, "  \tx", "x"},
        {2, "a  b\n", "a b "},
        {1, "a  b", "ab"},
        {1, "a b = c", "a b=c"},
    };
    for (const Case &c : cases) {
        init_docprintf(100, 200, 0, DOC_TO_LIST, nullptr, nullptr);
        GV.doc_flag = (unsigned char)c.mode;
        docprintf("%s", c.in);
        EXPECT_EQ(std::string(GV.doc_line_buf, (size_t)SS.doc_pos), c.out) << c.in;
        // In flow-text mode a line ends only at the width.
        docprintf("\n");
        EXPECT_EQ(EV.doc_lines, nullptr) << c.in;
    }
}

TEST_F(DocOutput, FlowTextBreaksAtTheWidthEvenBeforeANewline) {
    Letter_classes letters;
    init_docprintf(100, 4, 0, DOC_TO_LIST, nullptr, nullptr);
    GV.doc_flag = 2;
    docprintf("abcd");
    // This call starts at 4, the width, so "abcd" is ended first. The newline then counts as white
    // space at the start of a line and vanishes, leaving "ef".
    docprintf("\nef");
    // Back in the ordinary mode, so that the next newline ends the line.
    GV.doc_flag = 0;
    docprintf("\n");
    EXPECT_EQ(doc_lines(), (std::vector<std::string>{"abcd", "ef"}));
}

TEST_F(DocOutput, MessageSinkReportsEachLineAtLevelZero) {
    init_docprintf(50, 50, 0, DOC_TO_MESSAGES, nullptr, nullptr);
    docprintf("first %d\n", 1);
    // The finished line holds a percent sign, so the sink must pass it on as text and not as a
    // format.
    docprintf("%s\n", "second %d");
    std::vector<Captured_message> m = cap.messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].level, 0);
    EXPECT_EQ(m[0].text, "first 1");
    EXPECT_EQ(m[1].level, 0);
    EXPECT_EQ(m[1].text, "second %d");
    EXPECT_EQ(EV.doc_lines, nullptr);
}

TEST_F(DocOutput, WindowSinksGoThroughTheHook) {
    set_doc_window_sink(record_window_line);
    // Just the address matters: the hook must receive the same pointer that init_docprintf was
    // given.
    int window = 0;
    struct Case {
        int kind;
        int follow;
    };
    for (Case c : {Case{DOC_TO_WINDOW_FOLLOW, 1}, Case{DOC_TO_WINDOW, 0}, Case{DOC_TO_GRID, 0}}) {
        window_lines.clear();
        init_docprintf(50, 50, 0, c.kind, &window, nullptr);
        docprintf("row %d\n", c.kind);
        ASSERT_EQ(window_lines.size(), 1u);
        EXPECT_EQ(window_lines[0].window, &window);
        EXPECT_EQ(window_lines[0].follow, c.follow);
        EXPECT_EQ(window_lines[0].line, "row " + std::to_string(c.kind));
        EXPECT_EQ(EV.doc_lines, nullptr);
    }
    // Without a hook the lines for a window are dropped; a window kind with
    // no window falls back to the list.
    set_doc_window_sink(nullptr);
    init_docprintf(50, 50, 0, DOC_TO_WINDOW, &window, nullptr);
    docprintf("lost\n");
    EXPECT_EQ(EV.doc_lines, nullptr);
    init_docprintf(50, 50, 0, DOC_TO_WINDOW, nullptr, nullptr);
    docprintf("kept\n");
    EXPECT_EQ(doc_lines(), (std::vector<std::string>{"kept"}));
}

TEST_F(DocOutput, OpeningADocumentResetsItsState) {
    init_docprintf(50, 50, 0, DOC_TO_LIST, nullptr, nullptr);
    GV.wrap_indent = 6;
    GV.cur_var = 4;
    EV.split_tabs = 1;
    docprintf("line\n");
    // Left unfinished on purpose; opening the next document must discard it, or "fresh" would
    // follow it on the same line.
    docprintf("partial");
    init_docprintf(50, 30, 0, DOC_TO_LIST, nullptr, nullptr);
    EXPECT_EQ(GV.wrap_indent, 0);
    EXPECT_EQ(GV.cur_var, 0u);
    EXPECT_EQ(EV.split_tabs, 0);
    EXPECT_EQ(EV.doc_lines, nullptr);
    EXPECT_EQ(GV.doc_line_width, 30);
    EXPECT_EQ(GV.units_printer, &docprintf);
    docprintf("fresh\n");
    EXPECT_EQ(doc_lines(), (std::vector<std::string>{"fresh"}));
}

TEST_F(DocOutput, OverLongLineIsCutReportedAndKeptInsideTheBuffer) {
    init_docprintf(8, 10, 0, DOC_TO_LIST, nullptr, nullptr);  // a 16-byte buffer
    docprintf("%s", "0123456789abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{5, -1}, {10, -1}}));
    // Fifteen characters and the closing zero fill the 16 bytes. Position 15 is also past the
    // width of 10, which makes the next call start a new line.
    EXPECT_EQ(SS.doc_pos, 15);
    // The cut line is the current line: the next call breaks it off.
    docprintf("%s", "more");
    docprintf("\n");
    EXPECT_EQ(doc_lines(), (std::vector<std::string>{"0123456789abcde", "more"}));
    // A call that does not fit the room left is cut, never written beyond.
    cap.clear();
    init_docprintf(8, 100, 0, DOC_TO_LIST, nullptr, nullptr);
    docprintf("%s", "0123456789");
    // Ten characters are already there, so five of these fit before the closing zero. Width 100
    // rules out a line break, which leaves the cut as the sole way to stay inside.
    docprintf("%s", "abcdefghij");
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{5, -1}, {10, -1}}));
    EXPECT_EQ(std::string(GV.doc_line_buf), "0123456789abcde");
}

TEST_F(DocOutput, NothingHappensWithoutADocument) {
    GV.doc_line_buf = nullptr;
    docprintf("ignored\n");
    EXPECT_TRUE(cap.messages().empty());
}

// _wrap_printf and mline_docprintf print into a document of width 20.
class Wrap : public DocOutput {
protected:
    void SetUp() override {
        DocOutput::SetUp();
        init_docprintf(200, 20, 0, DOC_TO_LIST, nullptr, nullptr);
    }
    std::vector<std::string> finish() {
        // The last piece of wrapped text is still in the line buffer and joins the list when this
        // newline ends it.
        docprintf("\n");
        return doc_lines();
    }
};

TEST_F(Wrap, TextOfExactlyTheRoomIsPrintedWhole) {
    // The arguments are the starting column, the text, the tabs before continued lines and whether
    // a wrapped line ends with a backslash; the result counts the wraps. The column is merely
    // told, not printed: 5 + 15 is exactly 20, so nothing wraps.
    EXPECT_EQ(_wrap_printf(5, "fifteen chars!!", 0, 0), 0);
    EXPECT_EQ(finish(), (std::vector<std::string>{"fifteen chars!!"}));
}

TEST_F(Wrap, OneCharacterMoreIsWrappedAtABlank) {
    // 5 + 16 is 21, one too many. The break comes after the run of blanks, which stays on the
    // first line.
    EXPECT_EQ(_wrap_printf(5, "sixteen   chars!", 1, 0), 1);
    EXPECT_EQ(finish(), (std::vector<std::string>{"sixteen   ", "\tchars!"}));
}

TEST_F(Wrap, ContinuedLinesEndWithABackslash) {
    // The first line has the whole width, but continued lines have room for 10 characters here:
    // "delta epsilon" would need 13, while "zeta eta" needs 8.
    EXPECT_EQ(_wrap_printf(0, "alpha beta gamma delta epsilon zeta eta", 2, 1), 3);
    EXPECT_EQ(finish(),
              (std::vector<std::string>{"alpha beta gamma \\", "\t\tdelta \\", "\t\tepsilon \\", "\t\tzeta eta"}));
}

TEST_F(Wrap, WordsLongerThanTheLineAreCutHard) {
    // Without a blank to break at, the 36 characters are cut by room alone: 20, then 10, then the
    // last 6.
    _wrap_printf(0, "abcdefghijklmnopqrstuvwxyz0123456789", 0, 0);
    EXPECT_EQ(finish(), (std::vector<std::string>{"abcdefghijklmnopqrst", "uvwxyz0123", "456789"}));
}

TEST_F(Wrap, TinyWidthsStillEnd) {
    for (int width : {0, 3, 10}) {
        init_docprintf(200, width, 0, DOC_TO_LIST, nullptr, nullptr);
        // Column 15 is already past each of these widths, so the room starts below zero. The
        // wrapper must still take some text at every step, or it would loop forever; joining the
        // lines shows that nothing was lost or added.
        _wrap_printf(15, "a long text with words", 0, 0);
        std::string all;
        for (const std::string &l : finish()) all += l;
        EXPECT_EQ(all, "a long text with words") << width;
    }
}

TEST_F(Wrap, MultiLineTextIsIndentedLineByLine) {
    // Newlines in the text are not counted as wraps, hence 0 for three lines.
    EXPECT_EQ(mline_docprintf("first line\nsecond line here\nthird", 1, 0), 0);
    EXPECT_EQ(finish(), (std::vector<std::string>{"first line", "\tsecond line here", "\tthird"}));
}

TEST_F(Wrap, MultiLineTextWrapsItsLastLineFromTheIndentedColumn) {
    // indent 2: the last line starts at column 10, so 11 characters wrap.
    EXPECT_EQ(mline_docprintf("x\nsome words!", 2, 1), 1);
    EXPECT_EQ(finish(), (std::vector<std::string>{"x", "\t\tsome \\", "\t\twords!"}));
}

}  // namespace
