// Text streams and line input: line ends, long lines in pieces and whole,
// continued lines, byte-order marks and code pages, nesting five deep, the
// lock held by the outermost file stream, strings streams, positions of
// lines, and the code-page table with its conversion to UTF-8.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/recovery.h"
#include "runtime/text_stream.h"
#include "runtime/threads.h"
#include "runtime/vfile.h"
#include "tests/support/english_texts.h"
#include "tests/support/file_helpers.h"
#include "tests/support/message_capture.h"

namespace {

namespace fs = std::filesystem;

// Gives a copy, since the next read writes over GV.line_buf; lines gathered in a list would
// otherwise all change together.
std::string line() { return GV.line_buf; }

// Whether another thread can take GV.vfile_mutex right now.
bool lock_free_elsewhere() {
    bool got = false;
    // The try needs a thread of its own: the mutex is recursive, so the thread that holds it would
    // get it again at once and the answer would be yes even while a stream holds it.
    std::thread t([&] {
        // A time of 0 makes a single try, so a held lock is reported without waiting. A lock that
        // was taken is given back by the same thread, which leaves the state as it was found.
        got = kestro_mutex_lock_raw(&GV.vfile_mutex, 0) == 1;
        if (got) kestro_mutex_unlock(&GV.vfile_mutex);
    });
    // The join comes before the plain bool is read, so the two threads never touch it at the same
    // time.
    t.join();
    return got;
}

// Counts the calls of test_answer since it was last set to 0, which is how the tests tell a
// question asked once from one asked at every high byte.
int asked;
// What test_answer replies: a place in the code-page table counted from 1, as
// get_codepage_from_index takes it, or -1 for a cancelled question.
int answer;
int test_answer(int prompt, int skip) {
    EXPECT_EQ(prompt, 2593);
    EXPECT_EQ(skip, 0);
    asked++;
    return answer;
}

// Each test gets a fresh folder and a message capture, but GV, SS and the hook are shared by the
// whole process, so TearDown has to put them back before the next test runs.
class TextStream : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setup_mutex(); }

    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kes_text_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = std::string(tmpl) + "/";
        saved_hook = ask_code_page_hook;
        asked = 0;
        cap.reset_counts();
    }

    // A failed ASSERT leaves its test early with streams still open. Closing until the depth is 0
    // also lets go of the file lock, and comes before the files themselves are removed.
    void TearDown() override {
        while (SS.input_depth > 0) _vclose();
        ask_code_page_hook = saved_hook;
        _clean_fileio_memory();
        fs::remove_all(dir);
    }

    // Returns the full path, so that a call can stand directly inside _vopen. The bytes come as a
    // std::string because some cases hold a NUL.
    std::string file(const char *name, const std::string &bytes) {
        spit(dir + name, bytes);
        return dir + name;
    }

    // Every line of the file through _vgets: (result, line) pairs.
    std::vector<std::pair<int, std::string>> lines_of(const std::string &path, int code_page = -1) {
        std::vector<std::pair<int, std::string>> out;
        // EXPECT and not ASSERT, because ASSERT can only be used in a function returning void. If
        // the open fails with no other stream open, _vgets gives 0 and the list comes back empty.
        EXPECT_EQ(_vopen(path.c_str(), 0, 0, code_page), 1);
        int r;
        while ((r = _vgets(0)) != 0) out.emplace_back(r, line());
        _vclose();
        return out;
    }

    // Ends in a slash, so names are appended as they are.
    std::string dir;
    Ask_code_page_fn saved_hook;
    Message_capture cap;
};

using Lines = std::vector<std::pair<int, std::string>>;

TEST_F(TextStream, EveryKindOfLineEndGivesTheSameLines) {
    const Lines three = {{1, "one\n"}, {1, "two\n"}, {1, "three\n"}};
    // Two different end bytes in a row make one line end, the same byte twice makes two: "a\n\nb"
    // has an empty line in the middle, "two\r\nthree" has none. The case with the NUL gives its
    // length, 6, since the literal would otherwise stop at the NUL, and its literal is split so
    // that the c is not read as another hex digit of \x1A.
    struct Case {
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"one\ntwo\nthree\n", three},
        {"one\rtwo\rthree\r", three},
        {"one\r\ntwo\r\nthree\r\n", three},
        {"one\n\rtwo\n\rthree\n\r", three},
        {"one\ntwo\r\nthree", three},  // the last line without its end
        {"a\n\nb\r\rc", {{1, "a\n"}, {1, "\n"}, {1, "b\n"}, {1, "\n"}, {1, "c\n"}}},
        {std::string("a\0b\x1A" "c\n", 6), {{1, "abc\n"}}},  // NUL and Ctrl-Z dropped
        {"", {}},
    };
    for (const Case &c : cases) EXPECT_EQ(lines_of(file("t.txt", c.bytes)), c.lines) << c.bytes;
}

// A result of 0 also replaces the last text in the buffer with the single byte 1, so code that
// looks only at the buffer does not take the old line for a new one.
TEST_F(TextStream, AfterTheLastLineTheBufferHoldsTheEndMark) {
    ASSERT_EQ(_vopen(file("t.txt", "only\n").c_str(), 0, 0, -1), 1);
    EXPECT_EQ(_vgets(0), 1);
    EXPECT_EQ(_vgets(0), 0);
    EXPECT_EQ(line(), "\x01");
    EXPECT_EQ(_vclose(), 0);
    EXPECT_EQ(GV.input_kind, 0);
    EXPECT_EQ(_vgets(0), 0);  // no stream at all
    EXPECT_EQ(line(), "\x01");
}

// A piece holds at most 510 characters and gets a line end of its own, even in the middle of a
// line. The result tells them apart: -1 means more of the same line follows, 1 that the line is
// complete. Here 1200 characters come as 510, 510 and 180.
TEST_F(TextStream, LongLinesComeInPiecesAndWhole) {
    std::string longline;
    for (int i = 0; i < 1200; i++) longline += (char)('a' + i % 26);
    longline[509] = '\\';  // at the end of the first piece: not a continuation
    std::string path = file("long.txt", longline + "\nnext\n");

    ASSERT_EQ(_vopen(path.c_str(), 0, 0, -1), 1);
    EXPECT_EQ(_vgets(0), -1);
    EXPECT_EQ(line(), longline.substr(0, 510) + "\n");
    EXPECT_EQ(_vgets(0), -1);
    EXPECT_EQ(line(), longline.substr(510, 510) + "\n");
    EXPECT_EQ(_vgets(0), 1);
    EXPECT_EQ(line(), longline.substr(1020) + "\n");
    EXPECT_EQ(GV.input_line, 1);  // counted once
    EXPECT_EQ(_vgets(0), 1);
    EXPECT_EQ(GV.input_line, 2);

    EXPECT_EQ(_vrewind(), 1);
    // From _wide_vgets, -1 has another sense: the line was long, but all of it is already at
    // GV.line_start, without its line end. The next call goes on with the next line, not with a
    // further piece.
    EXPECT_EQ(_wide_vgets(0, '\\'), -1);
    EXPECT_EQ(std::string(GV.line_start), longline);
    EXPECT_EQ(GV.parse_pos, GV.line_start);
    EXPECT_EQ(GV.input_line, 1);
    EXPECT_EQ(_wide_vgets(0, '\\'), 1);
    EXPECT_STREQ(GV.line_start, "next");
    EXPECT_EQ(_wide_vgets(0, '\\'), 0);
    _vclose();
}

// The eight lines of the file take four successful calls. The mark and the line end after it are
// dropped and nothing is put in their place: "a \" and "b" give "a b" only because of the space
// before the mark, and "c\", "\", "d" give "cd".
TEST_F(TextStream, ContinuedAndBlankLines) {
    std::string path = file("c.txt", "a \\\nb\nc\\\n\\\nd\n  \n\t\n x \t\n");
    ASSERT_EQ(_vopen(path.c_str(), 0, 0, -1), 1);
    EXPECT_EQ(_wide_vgets(0, '\\'), 1);
    EXPECT_STREQ(GV.line_start, "a b");
    EXPECT_EQ(_wide_vgets(0, '\\'), 1);
    EXPECT_STREQ(GV.line_start, "cd");
    EXPECT_EQ(_wide_vgets(0, '\\'), 1);
    EXPECT_STREQ(GV.line_start, "  ");  // kept without the skip flag
    // With the flag set, the line holding just a tab is skipped and " x \t" loses its trailing
    // blanks, while the leading one stays.
    EXPECT_EQ(_wide_vgets(1, '\\'), 1);
    EXPECT_STREQ(GV.line_start, " x");  // blank lines passed over, the end trimmed
    EXPECT_EQ(_wide_vgets(1, '\\'), 0);
    _vclose();
}

TEST_F(TextStream, ByteOrderMarkIsSkippedAndNeverAsks) {
    ask_code_page_hook = test_answer;
    // Would be recorded as 1256 if the question were asked, so a code page of 0 below shows that
    // the mark alone settled it.
    answer = 3;
    std::string path = file("bom.txt", "\xEF\xBB\xBFh\xC3\xA9llo\n");
    ASSERT_EQ(_vopen(path.c_str(), 0, 0, 0), 1);
    EXPECT_EQ(SS.input_stream->start, 3);
    EXPECT_EQ(_vgets(0), 1);
    EXPECT_EQ(line(), "h\xC3\xA9llo\n");
    // Positions count from the first byte of the file, mark included, so the first line starts at
    // 3.
    EXPECT_EQ(_vgetpos(), 3);
    EXPECT_EQ(SS.input_stream->code_page, 0);
    EXPECT_EQ(asked, 0);
    _vclose();
}

// The code page is asked for once, at the first byte of 0x80 or above, and
// recorded; the bytes are delivered unchanged.
TEST_F(TextStream, CodePageIsAskedOnceAndRecorded) {
    // The first line is plain ASCII, so the question is still open after it. The second brings the
    // first high byte, and the third another one, which must not ask again.
    std::string path = file("cp.txt", "plain\n\xC7x\n\xE9y\n");
    struct Case {
        int open_with;
        int answer;
        int recorded;
        int asks;
    } cases[] = {
        {0, 3, 1256, 1},     // Arabic chosen
        {0, 1, 0, 1},        // UTF-8 chosen: taken unchanged
        {0, -1, 0, 1},       // cancelled
        {-1, 3, 0, 0},       // no question wanted
        {1252, 3, 1252, 0},  // given by the caller
    };
    ask_code_page_hook = test_answer;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.open_with);
        asked = 0;
        answer = c.answer;
        ASSERT_EQ(_vopen(path.c_str(), 0, 0, c.open_with), 1);
        EXPECT_EQ(_vgets(0), 1);
        // The values on opening and in the stream differ in sense. Opening with 0 means ask when
        // needed, and the stream holds -1 until that happens; opening with -1 means do not ask,
        // and the stream holds 0 from the start. In the first case the field goes from -1 after
        // "plain" to 1256 after the second line.
        EXPECT_EQ(SS.input_stream->code_page, c.open_with == 0 ? -1 : c.recorded);
        EXPECT_EQ(_vgets(0), 1);
        EXPECT_EQ(line(), "\xC7x\n");
        EXPECT_EQ(_vgets(0), 1);
        EXPECT_EQ(SS.input_stream->code_page, c.recorded);
        EXPECT_EQ(asked, c.asks);
        _vclose();
    }
    // With no application nothing is chosen: the text is taken unchanged.
    ask_code_page_hook = saved_hook;
    ASSERT_EQ(_vopen(path.c_str(), 0, 0, 0), 1);
    while (_vgets(0) != 0) {
    }
    EXPECT_EQ(SS.input_stream->code_page, 0);
    _vclose();
}

// One line is read from each file before the next is opened, so every outer stream is left half
// read, and its name, line number and place must all come back when the inner one closes.
TEST_F(TextStream, StreamsNestFiveDeepAndRefuseASixth) {
    std::vector<std::string> paths;
    for (int i = 1; i <= 6; i++) {
        std::string n = "f" + std::to_string(i) + ".txt";
        paths.push_back(file(n.c_str(), "f" + std::to_string(i) + " one\nf" + std::to_string(i) + " two\n"));
    }
    for (int i = 0; i < 5; i++) {
        ASSERT_EQ(_vopen(paths[i].c_str(), 0, 0, -1), 1);
        ASSERT_EQ(_vgets(0), 1);
    }
    EXPECT_EQ(SS.input_depth, 5);
    EXPECT_EQ(_vopen(paths[5].c_str(), 0, 0, -1), 0);
    const char *texts[] = {"x"};
    EXPECT_EQ(_vstrings_open(texts, 1, 0), 0);
    // Files and strings share the one limit, and each refusal gives its own message.
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{5, 1960}, {5, 1960}}));
    EXPECT_EQ(SS.input_depth, 5);
    // A refused open must not let go of the lock that the streams still open depend on.
    EXPECT_FALSE(lock_free_elsewhere());

    // The five are intact: each closes back to the one that encloses it,
    // with its name and line number.
    for (int i = 4; i >= 0; i--) {
        EXPECT_EQ(std::string(GV.input_name), paths[i]);
        EXPECT_EQ(GV.input_line, 1);
        EXPECT_EQ(_vgets(0), 1);
        EXPECT_EQ(line(), "f" + std::to_string(i + 1) + " two\n");
        // The result of _vclose tells whether an enclosing stream is now current: 1 for the four
        // inner ones, 0 for the last.
        EXPECT_EQ(_vclose(), i > 0 ? 1 : 0);
    }
    EXPECT_EQ(GV.input_kind, 0);
    EXPECT_TRUE(lock_free_elsewhere());
}

// The refusal of a sixth stream, in the words of the language file: it
// tells of streams nested too deep, not of a line too long.
TEST_F(TextStream, TheSixthStreamIsRefusedInWordsThatSayWhy) {
    const char *texts[] = {"x"};
    for (int i = 0; i < 5; i++) ASSERT_EQ(_vstrings_open(texts, 1, 0), 1);
    {
        // Made inside its own block to catch the refusal with the English texts; the five opens
        // before it belong to the fixture's capture.
        Message_capture english(english_texts());
        EXPECT_EQ(_vstrings_open(texts, 1, 0), 0);
        const std::vector<Captured_message> said = english.messages();
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].number, 1960);
        EXPECT_NE(said[0].text.find("more than five"), std::string::npos) << said[0].text;
        EXPECT_EQ(said[0].text.find("too long"), std::string::npos) << said[0].text;
    }
    for (int i = 0; i < 5; i++) _vclose();
    EXPECT_EQ(GV.input_kind, 0);
}

// The lock belongs to the outermost file stream, not to the outermost stream: here that is a.txt,
// second in depth. Closing b.txt keeps it, and closing a.txt frees it although the strings stream
// is still open.
TEST_F(TextStream, OutermostFileStreamHoldsTheLockUntilClosed) {
    std::string a = file("a.txt", "a\n"), b = file("b.txt", "b\n");
    const char *texts[] = {"s"};
    ASSERT_EQ(_vstrings_open(texts, 1, 0), 1);
    EXPECT_TRUE(lock_free_elsewhere());  // a strings stream takes no lock
    ASSERT_EQ(_vopen(a.c_str(), 0, 0, -1), 1);
    ASSERT_EQ(_vopen(b.c_str(), 0, 0, -1), 1);
    EXPECT_FALSE(lock_free_elsewhere());
    EXPECT_EQ(_vclose(), 1);
    EXPECT_FALSE(lock_free_elsewhere());
    EXPECT_EQ(_vclose(), 1);
    EXPECT_TRUE(lock_free_elsewhere());
    // For a strings stream the kind is minus the number of its texts, so -1 is the one-text
    // stream, current again.
    EXPECT_EQ(GV.input_kind, -1);
    EXPECT_EQ(_vclose(), 0);
}

TEST_F(TextStream, RecoveryJumpClosesTheStreamsOfItsScope) {
    std::string a = file("a.txt", "a\n"), b = file("b.txt", "b\n");
    int r = run_with_top_recovery([&] {
        // Stands before the opens so that both streams fall within its scope. The lambda has no
        // _vclose of its own, because v_error at level 9 does not come back to it.
        Input_stream_scope scope;
        ASSERT_EQ(_vopen(a.c_str(), 0, 0, -1), 1);
        ASSERT_EQ(_vopen(b.c_str(), 0, 0, -1), 1);
        v_error(9, "%s", fsid2str(203));
    });
    EXPECT_EQ(r, 9);
    EXPECT_EQ(SS.input_depth, 0);
    EXPECT_TRUE(lock_free_elsewhere());
}

// A file is judged by its first bytes, not its name. A binary file is refused with a message, a
// missing one silently, so the caller has to report that itself. Neither leaves a stream open.
TEST_F(TextStream, BinaryFilesAndMissingFilesAreRefused) {
    for (const char *bytes : {"\x7F\xF7\x17\x01rest", "PK\x03\x04rest"}) {
        cap.clear();
        std::string path = file("bin.kmf", bytes);
        EXPECT_EQ(_vopen(path.c_str(), 0, 0, -1), 0);
        EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{5, 2348}}));
        EXPECT_EQ(SS.input_depth, 0);
    }
    cap.clear();
    EXPECT_EQ(_vopen((dir + "missing.txt").c_str(), 0, 0, -1), 0);
    EXPECT_TRUE(cap.numbers().empty());
    EXPECT_EQ(SS.input_depth, 0);
    EXPECT_TRUE(lock_free_elsewhere());
}

TEST_F(TextStream, StringsStreamCopiesShortTextsAndPointsAtLongOnes) {
    std::string long_text(600, 'q');
    const char *texts[] = {"first", long_text.c_str(), nullptr, "never"};
    ASSERT_EQ(_vstrings_open(texts, 4, 0), 1);
    EXPECT_EQ(GV.input_kind, -4);
    EXPECT_EQ(_vgets(0), 1);
    EXPECT_EQ(line(), "first\n");
    EXPECT_EQ(GV.parse_pos, GV.line_buf);
    EXPECT_EQ(_vgets(0), 1);
    // A text of 600 characters does not fit the line buffer, so the reader hands out the caller's
    // own pointer, with no line end added and the result 1 rather than pieces. The texts must
    // therefore stay alive while the stream is read.
    EXPECT_EQ(GV.parse_pos, texts[1]);
    EXPECT_EQ(_vgets(0), 0);  // a null text ends the input
    _vclose();

    ASSERT_EQ(_vstrings_open(texts, 2, 1), 1);
    EXPECT_EQ(_wide_vgets(0, 0), 1);
    EXPECT_STREQ(GV.parse_pos, "first");
    EXPECT_NE(GV.parse_pos, texts[0]);  // a copy: the caller's text is not changed
    EXPECT_EQ(_wide_vgets(0, 0), 1);
    EXPECT_EQ(std::string(GV.parse_pos), long_text);
    EXPECT_EQ(_wide_vgets(0, 0), 0);
    _vclose();
}

// _vgetpos gives the start of the line just read, not the place of the next read. Two-byte line
// ends count in full: "alpha" and its end take 7 bytes, so "beta" starts at 7, and "gamma" at 13.
TEST_F(TextStream, PositionOfTheLineJustReadAndRewind) {
    std::string wide(700, 'w');
    std::string bytes = "alpha\r\nbeta\n\rgamma\n" + wide + "\nlast";
    std::string path = file("pos.txt", bytes);
    ASSERT_EQ(_vopen(path.c_str(), 0, 0, -1), 1);
    std::vector<long> starts;
    while (_wide_vgets(0, 0) != 0) starts.push_back(_vgetpos());
    // The 700 characters start at 19 and their line end is at 719, so "last" starts at 720. For
    // the long line the reader answers 720 - 512 = 208 instead of the true 19, so a position is
    // exact only for lines that start within 512 bytes of their end.
    std::vector<long> want = {0, 7, 13, 19, 20 + 700};
    // The long line starts more than 512 bytes before its end: its start is
    // as far back as the reader looks.
    want[3] = (long)bytes.find("\nlast") + 1 - 512;
    EXPECT_EQ(starts, want);

    EXPECT_EQ(_vrewind(), 1);
    EXPECT_EQ(_vgets(0), 1);
    EXPECT_EQ(line(), "alpha\n");
    EXPECT_EQ(GV.input_line, 1);
    // Reading goes on from where it was after a position is asked for.
    EXPECT_EQ(_vgetpos(), 0);
    EXPECT_EQ(_vgets(0), 1);
    EXPECT_EQ(line(), "beta\n");
    _vclose();
    // With no stream open both calls give -1, which cannot be mistaken for a position, since 0 is
    // a valid one.
    EXPECT_EQ(_vgetpos(), -1);
    EXPECT_EQ(_vrewind(), -1);
}

// The offset 6 is the length of "HEADER". Positions still count from the start of the file, but a
// rewind goes back to the offset and never shows the header as text.
TEST_F(TextStream, TextFromAStartOffset) {
    std::string path = file("off.txt", "HEADERfirst\nsecond\n");
    ASSERT_EQ(_vopen(path.c_str(), 0, 6, -1), 1);
    EXPECT_EQ(_vgets(0), 1);
    EXPECT_EQ(line(), "first\n");
    EXPECT_EQ(_vgetpos(), 6);
    EXPECT_EQ(_vgets(0), 1);
    EXPECT_EQ(_vrewind(), 1);
    EXPECT_EQ(_vgets(0), 1);
    EXPECT_EQ(line(), "first\n");
    _vclose();
}

TEST_F(TextStream, MemoryFileIsReadLikeADiskFile) {
    std::string name = dir + "settings.mem";
    int id = _v_create(name.c_str(), 0, 1);
    // The 8 bytes are 3 for "x=1", 2 for the line end and 3 for "y=2", which has no end of its own
    // and still comes back with one.
    _v_write(id, "x=1\r\ny=2", 8);
    _v_close(id);
    EXPECT_EQ(lines_of(name), (Lines{{1, "x=1\n"}, {1, "y=2\n"}}));
}

TEST_F(TextStream, CodePageTable) {
    EXPECT_EQ(get_codepage_from_index(1), 65001);
    EXPECT_EQ(get_codepage_from_index(5), 28592);
    EXPECT_EQ(get_codepage_from_index(19), 1258);
    EXPECT_STREQ(get_codepage_name_from_index(10), "Cyrillic (KO18-R)");
    // The table counts from 1 to 19. An index outside it falls back to the first entry, so a
    // caller gets UTF-8 and not an error.
    for (int outside : {0, -1, 20}) {
        EXPECT_EQ(get_codepage_from_index(outside), 65001);
        EXPECT_STREQ(get_codepage_name_from_index(outside), "Unicode UTF-8 (Kestro Standard)");
    }
}

// The same byte differs by page: F0 is one letter in 1251 and another in 20866. In 950 the second
// byte of a character may be an ASCII value, here 41, and must not come out as a letter A. A
// character cut off at the end becomes the replacement character, while pages 0 and 65001 pass
// bytes through, even an FF that is not valid UTF-8.
TEST_F(TextStream, ConversionToUtf8) {
    struct Case {
        int code_page;
        std::string in;
        const char *out;
    } cases[] = {
        {1252, "\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},           // été
        {1251, "\xCF\xF0\xE8", "\xD0\x9F\xD1\x80\xD0\xB8"},  // При
        {20866, "\xF0", "\xD0\x9F"},                         // П
        {932, "\x82\xA0", "\xE3\x81\x82"},                   // あ
        {936, "\xC4\xE3", "\xE4\xBD\xA0"},                   // 你
        {950, "\xA7\x41", "\xE4\xBD\xA0"},                   // 你
        {932, "a\x82", "a\xEF\xBF\xBD"},                     // a cut character
        {0, "\xFF raw", "\xFF raw"},
        {65001, "\xC3\xA9", "\xC3\xA9"},
    };
    for (const Case &c : cases) {
        char *out = codepage_to_utf8(c.code_page, c.in.data(), (int)c.in.size());
        ASSERT_NE(out, nullptr) << c.code_page;
        EXPECT_STREQ(out, c.out) << c.code_page;
    }
    // A page without a conversion gives null and not the text unchanged, so the result has to be
    // tested before use.
    EXPECT_EQ(codepage_to_utf8(12345, "x", 1), nullptr);
    // Every page offered as a choice must have a conversion; an entry added to the table without
    // one fails here.
    for (int i = 1; i <= CODE_PAGE_CHOICES; i++)
        EXPECT_NE(codepage_to_utf8(get_codepage_from_index(i), "abc", 3), nullptr) << i;
}

}  // namespace
