// Custom screen files read into the screen list: every object keyword, the
// fields of an object line, screen options, passwords, damaged lines
// reported with their line and file, aliases, and the binary form with its
// damaged chains, counts and versions.
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include "model/store/container.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "screens/screen_file.h"
#include "screens/screen_file_internal.h"
#include "tests/support/message_capture.h"

namespace {

// Screen text or binary bytes go through read_custom_bytes, and the tests then look at what it
// left in the globals CV and GV and at the messages a Message_capture collected. Text tests build
// a small file in a string. Binary tests first load a text set, store it with binary_of_loaded,
// change bytes at known offsets and read the result back. Since the loaded set is global, it is
// freed after each test, and most loops over cases also free it between rounds.
class Screen_file_test : public ::testing::Test {
protected:
    void SetUp() override { setup_mutex(); }
    // Runs even when an ASSERT leaves the test early, so a failed test does not hand its screens
    // to the next one.
    void TearDown() override { free_custom_screens(); }
    int read(const std::string &text) { return read_custom_bytes(text.data(), text.size(), "app.kcd"); }
    // Follows the chain from first_object through next, where a link is a word index into the
    // screen's block and 0 ends it. There is no guard against a chain that runs in a circle: the
    // walk ends only because the reader has already cut such loops. The pointers are for use while
    // this set stays loaded.
    std::vector<const ScreenObject *> objects(int screen) {
        std::vector<const ScreenObject *> out;
        Block_slot b = screen_objects(&CV.screens[screen]);
        for (uint32_t w = CV.screens[screen].first_object; w;) {
            const ScreenObject *o = screen_object(b, w);
            // A link that does not resolve ends the list quietly, so a broken chain shows up as a
            // wrong size in the caller.
            if (!o) break;
            out.push_back(o);
            w = o->next;
        }
        return out;
    }
    // Object fields hold indexes, not pointers, so a text must be looked up in the block of the
    // same screen the object came from.
    std::string text(int screen, uint32_t index) { return screen_text(screen_objects(&CV.screens[screen]), index); }
};

// Builds one line for each entry of screen_keywords, so a keyword added to the table is covered
// without touching the test. The last line repeats BUTTON in small letters to show that case does
// not matter.
TEST_F(Screen_file_test, EveryKeywordMakesItsObjectInFileOrder) {
    std::string file = ":SCREEN MAIN\n";
    for (const ScreenObjectType &k : screen_keywords) file += std::string("  ") + k.keyword + ",t,1,2,3,4\n";
    file += "button,small letters,0,0\n";
    Message_capture cap;
    ASSERT_EQ(read(file), 1);
    auto list = objects(0);
    // Checked with ASSERT because the loop below indexes the list by keyword position; one keyword
    // making no object would shift all that follow.
    ASSERT_EQ(list.size(), (size_t)SCREEN_KEYWORD_COUNT + 1);
    for (int i = 0; i < SCREEN_KEYWORD_COUNT; i++) {
        EXPECT_EQ(list[i]->type, screen_keywords[i].type) << screen_keywords[i].keyword;
        EXPECT_EQ(text(0, list[i]->text), "t") << screen_keywords[i].keyword;
        EXPECT_EQ(list[i]->height, 4) << screen_keywords[i].keyword;
    }
    EXPECT_EQ(list.back()->type, SO_BUTTON);
    // Types 27 and 29 have no keyword; every other code from 0 to 41 has one.
    for (int t = 0; t <= 41; t++) EXPECT_EQ(screen_type_keyword(t) == nullptr, t == 27 || t == 29) << t;
}

// The fields of a line are, in order: keyword, text with its help after a bar, x, y, width,
// height, key or font, value, command and target. Each case loads a one-object screen and compares
// every field, so an expected 0 or empty string also shows that nothing slipped over from a
// neighbouring field.
TEST_F(Screen_file_test, ObjectFieldsAreReadAsWritten) {
    struct Case {
        const char *line;
        int type;
        const char *text, *help;
        int x, y, width, height;
        char key;
        bool font;
        const char *value, *command, *target;
    };
    // Some results are easy to misread. A lone text with no position gives an empty text. A quote
    // that is never closed stays in the text. The escape \065 is a decimal code, so x\065y becomes
    // xAy. Of the key CD only C is kept, while a field that starts with a bar is a font and leaves
    // the key 0. A target is cut to 14 characters, blanks around a value are dropped, fields after
    // the target are ignored, and an exclamation mark after a blank ends the line, so the 3 behind
    // it is never read.
    const Case cases[] = {
        {"TEXTONLY,Hello", SO_TEXTONLY, "", "", 0, 0, 0, 0, 0, false, "", "", ""},
        {"TEXTONLY,Hello,10,20,30,40", SO_TEXTONLY, "Hello", "", 10, 20, 30, 40, 0, false, "", "", ""},
        {"BUTTON,\"Run, then|look\",5,6,,,R,,SIMULATE>RUNNAME|a,NEXT", SO_BUTTON, "Run, then", "look", 5, 6, 0, 0,
         'R', false, "", "SIMULATE>RUNNAME|a", "NEXT"},
        {"BUTTON,\"Run|look,5,6", SO_BUTTON, "\"Run", "look", 5, 6, 0, 0, 0, false, "", "", ""},
        {"SHOWVAR,\"say \\\"hi\\\"\",1,1,1,1,,x\\065y", SO_SHOWVAR, "say \"hi\"", "", 1, 1, 1, 1, 0, false, "xAy",
         "", ""},
        {"SHOWVAR,a,1,1,1,1,C", SO_SHOWVAR, "a", "", 1, 1, 1, 1, 'C', false, "", "", ""},
        {"SHOWVAR,a,1,1,1,1,|Courier|12|B|", SO_SHOWVAR, "a", "", 1, 1, 1, 1, 0, true, "", "", ""},
        {"SHOWVAR,a,1,1,1,1,CD", SO_SHOWVAR, "a", "", 1, 1, 1, 1, 'C', false, "", "", ""},
        {"TEXTMENU,go,1,1,1,1,,,,TARGETNAMEOFTWENTY1", SO_TEXTMENU, "go", "", 1, 1, 1, 1, 0, false, "", "",
         "TARGETNAMEOFTW"},
        {"MODVAR,rate|the rate per year,1,2,3,4,, rate ,,,extra,fields", SO_MODVAR, "rate", "the rate per year", 1,
         2, 3, 4, 0, false, "rate", "", ""},
        {"SLIDEVARTIE,\"2=60.04,1|2,2|1\",0,0", SO_SLIDEVARTIE, "2=60.04,1|2,2|1", "", 0, 0, 0, 0, 0, false, "", "",
         ""},
        {"TEXTONLY,a,1, ! a comment,3", SO_TEXTONLY, "a", "", 1, 0, 0, 0, 0, false, "", "", ""},
    };
    for (const Case &c : cases) {
        Message_capture cap;
        ASSERT_EQ(read(std::string(":SCREEN S\n") + c.line + "\n"), 1) << c.line;
        auto list = objects(0);
        // Must hold before list[0] is touched.
        ASSERT_EQ(list.size(), 1u) << c.line;
        const ScreenObject *o = list[0];
        EXPECT_EQ(o->type, c.type) << c.line;
        EXPECT_EQ(text(0, o->text), c.text) << c.line;
        EXPECT_EQ(text(0, o->extra), c.help) << c.line;
        EXPECT_EQ(o->x, c.x) << c.line;
        EXPECT_EQ(o->y, c.y) << c.line;
        EXPECT_EQ(o->width, c.width) << c.line;
        EXPECT_EQ(o->height, c.height) << c.line;
        EXPECT_EQ(o->key, (uint8_t)c.key) << c.line;
        EXPECT_EQ(o->font != 0, c.font) << c.line;
        EXPECT_EQ(text(0, o->value), c.value) << c.line;
        EXPECT_EQ(text(0, o->command), c.command) << c.line;
        EXPECT_EQ(text(0, o->target), c.target) << c.line;
        free_custom_screens();
    }
}

// Covers what belongs to a screen rather than to an object, and what the next screen takes over
// from the one before.
TEST_F(Screen_file_test, ScreenOptionsAndInheritance) {
    Message_capture cap;
    ASSERT_EQ(read(":SCREEN FIRSTSCREENNAMEOFTWENTY  \n"
                   "SCREENFONT,Courier|14|B|0-0-255 255-255-0\n"
                   "PIXELPOS,x\n"
                   "PROMPT,help,30,90\n"
                   ":SCREEN SECOND\n"
                   "PIXELPOS,0\n"
                   ":SCREEN THIRD\n"),
              3);
    const Font_desc *f0 = (const Font_desc *)CV.screens[0].font;
    // Compares exactly 14 characters, so it does not depend on a terminator following them.
    EXPECT_EQ(std::string(CV.screens[0].name, 14), "FIRSTSCREENNAM");
    EXPECT_STREQ(f0->face, "Courier");
    EXPECT_EQ(f0->point_size, 14);
    // Colours are written red-green-blue but stored with red in the low byte: 255-255-0 becomes
    // 0x00FFFF.
    EXPECT_EQ(CV.screens[0].bg_color, 0x00FFFF);
    EXPECT_EQ(CV.screens[0].pixel_pos, 1);  // a value that is not a number means pixels
    ASSERT_NE(CV.screens[0].prompt_object, 0u);
    // A PROMPT without a width reaches from its x to 100: with x at 30 the width is 100 - 30 = 70.
    EXPECT_EQ(screen_object(screen_objects(&CV.screens[0]), CV.screens[0].prompt_object)->width, 70);
    // The second screen starts from the first one's font and background.
    EXPECT_STREQ(((const Font_desc *)CV.screens[1].font)->face, "Courier");
    EXPECT_EQ(CV.screens[1].bg_color, 0x00FFFF);
    EXPECT_EQ(CV.screens[1].pixel_pos, 0);
    // THIRD has no PIXELPOS line; the 1 set by FIRST must not reach it past SECOND.
    EXPECT_EQ(CV.screens[2].pixel_pos, 0);
    EXPECT_TRUE(cap.numbers().empty());
}

// Each case lists the message numbers and the line numbers separately, since a report arrives as a
// message followed by a text naming its line and file.
TEST_F(Screen_file_test, DamagedLinesAreReportedWithLineAndFile) {
    struct Case {
        const char *file;
        std::vector<int> reported;  // message numbers, in order
        std::vector<int> lines;     // the line each names
        size_t objects;             // objects of the first screen
    };
    const Case cases[] = {
        {"TEXTONLY,early,1,1\n:SCREEN A\nTEXTONLY,x,1,1\n", {MSG_SCREEN_EXPECTED_HEADER}, {1}, 1},
        {":SCREEN A\nWIDGET,x,1,1\nTEXTONLY,x,1,1\n", {MSG_SCREEN_UNKNOWN_OBJECT}, {2}, 1},
        {":SCREEN A\n!WIDGET,x\n{WIDGET,x\n  {note,x\n:COMMENT\nTEXTONLY,x,1,1\n", {}, {}, 1},
        {":SCREEN A\nTEXTONLY,x,1,1\nPIXELPOS\nTEXTONLY,lost,1,1\n\n:SCREEN B\n", {MSG_SCREEN_EXPECTED_HEADER, MSG_SCREEN_EXPECTED_HEADER}, {3, 4}, 1},
        {":SCREEN A\nTEXTONLY,a\\\n,1,1\nBOX,y\n", {MSG_SCREEN_UNKNOWN_OBJECT}, {4}, 1},
    };
    for (const Case &c : cases) {
        // Gives message 561 a known wording, so that its formatted text can be recognised and
        // taken apart below.
        Message_capture cap({{561, "line %d of %s"}});
        read(c.file);
        std::vector<int> reported, lines;
        for (const Captured_message &m : cap.messages()) {
            if (m.number == MSG_SCREEN_EXPECTED_HEADER || m.number == MSG_SCREEN_UNKNOWN_OBJECT) reported.push_back(m.number);
            // The formatted text is captured with number -1, so it is known by how it starts; atoi
            // then reads the number after the five characters of "line ".
            if (m.number == -1 && m.text.find("line ") == 0) {
                EXPECT_NE(m.text.find("app.kcd"), std::string::npos) << c.file;
                lines.push_back(atoi(m.text.c_str() + 5));
            }
        }
        EXPECT_EQ(reported, c.reported) << c.file;
        EXPECT_EQ(lines, c.lines) << c.file;
        // At least one screen must exist before objects(0) indexes the screen array.
        ASSERT_GE(CV.screen_count, 1) << c.file;
        EXPECT_EQ(objects(0).size(), c.objects) << c.file;
        free_custom_screens();
    }
}

// An unknown word in an object's command is reported with the object's
// line, its number and the file.
TEST_F(Screen_file_test, CommandsAreCheckedWhileReading) {
    Message_capture cap({{561, "line %d of %s"}});
    const std::string button = "BUTTON,go,1,1,,,,,NOSUCH>THING";
    ASSERT_EQ(read(":SCREEN A\nPASSWORD,secret\n" + button + "\nSHOWVAR,x,1,1,,,,,NOSUCH>THING\n"), 1);
    const std::vector<Captured_message> messages = cap.messages();
    int unknown = 0;
    for (size_t i = 0; i < messages.size(); i++) {
        // Message 242 is the report of the unknown word. The three messages after it must be the
        // object's line, the caret line and the place in the file, in that order; rfind from
        // position 0 tests only the start of each text.
        if (messages[i].number != 242) continue;
        unknown++;
        ASSERT_LT(i + 3, messages.size());
        EXPECT_EQ(messages[i + 1].text.rfind(button + ".", 0), 0u) << messages[i + 1].text;
        EXPECT_EQ(messages[i + 2].text.rfind("^.", 0), 0u) << messages[i + 2].text;
        EXPECT_EQ(messages[i + 3].text.rfind("line 3 of ", 0), 0u) << messages[i + 3].text;
        EXPECT_NE(messages[i + 3].text.find("app.kcd"), std::string::npos) << messages[i + 3].text;
    }
    EXPECT_EQ(unknown, 1);  // only the button's command is a command
    // The password was read just before the failing line, so no report may quote it.
    for (const Captured_message &m : messages) EXPECT_EQ(m.text.find("secret"), std::string::npos) << m.text;
    // A bad command is only reported; its object stays on the screen.
    EXPECT_EQ(objects(0).size(), 2u);
}

// There is room for four passwords; the fifth raises message 305 once and leaves the first four as
// they were. The blank before "one" is not part of the word.
TEST_F(Screen_file_test, PasswordsOpenModelsProtectedByThem) {
    Message_capture cap;
    ASSERT_EQ(read(":SCREEN A\nPASSWORD, one\nPASSWORD,two\nPASSWORD,three\nPASSWORD,four\nPASSWORD,five\n"), 1);
    int fifth = 0;
    for (auto &m : cap.numbers()) fifth += m.second == 305;
    EXPECT_EQ(fifth, 1);
    // The global words hold check values combined with a mask by exclusive or, so applying the
    // mask again gives back the value computed from the plain word.
    const char *words[] = {"one", "two", "three", "four"};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(GV.password_checks[i] ^ PASSWORD_CHECK_MASK, protection_check_value(words[i], strlen(words[i])));
    free_custom_screens();
    // Freeing the screens must clear the check words as well, or passwords of a set no longer
    // loaded would still count.
    for (uint32_t w : GV.password_checks) EXPECT_EQ(w, 0u);
}

// An alias is given as two linked options, the alias first and the screen name second. Names
// compare without regard to case: "other" leads to Other, index 1. Pointing the second option at
// "main" and calling again moves the same alias to index 0, and an unknown name gives -1.
TEST_F(Screen_file_test, AliasesLeadToTheirScreens) {
    Message_capture cap;
    ASSERT_EQ(read(":SCREEN MAIN\n:SCREEN Other\n"), 2);
    char a[] = "START", b[] = "other", c[] = "main";
    CommandOption second{b, nullptr}, first{a, &second};
    alias_screen(&first);
    EXPECT_EQ(find_screen_index("start"), 1);
    second.text = c;
    alias_screen(&first);  // the same alias is replaced
    EXPECT_EQ(find_screen_index("START"), 0);
    EXPECT_EQ(find_screen_index("nowhere"), -1);
}

// The binary form of the screens now loaded, as a writer would store it.
std::string binary_of_loaded(uint32_t version = SCREEN_SET_VERSION) {
    std::string out(sizeof(Container_header), '\0');
    Container_header h{};
    memcpy(h.magic, CONTAINER_MAGIC, 3);
    h.kind = SCREEN_CONTAINER_KIND;
    h.byte_order = CONTAINER_BYTE_ORDER;
    h.version = CONTAINER_VERSION;
    memcpy(&out[0], &h, sizeof h);
    uint32_t n = (uint32_t)CV.screen_count;
    out.append((const char *)&version, 4);
    out.append((const char *)&n, 4);
    // Records are stored as they lie in memory, including fields that mean something only while
    // running, such as font_handle; the reader has to reset those.
    for (uint32_t i = 0; i < n; i++) out.append((const char *)&CV.screens[i], sizeof(CustomScreen));
    out.append(16, '\0');
    for (uint32_t i = 0; i < n; i++) {
        Block_slot b = screen_objects(&CV.screens[i]);
        // The first call has no buffer and only returns the size; the second fills the string,
        // already grown to that size.
        std::string stored(_blk_to_bytes(b, nullptr, UINT32_MAX), '\0');
        _blk_to_bytes(b, &stored[0], (uint32_t)stored.size());
        out += stored;
    }
    return out;
}

// The text set is freed before the bytes are read, so whatever is found afterwards can only have
// come from the binary form.
TEST_F(Screen_file_test, BinaryFormReadsWhatTheTextGave) {
    Message_capture cap;
    ASSERT_EQ(read(":SCREEN MAIN\nPIXELPOS,1\nBUTTON,Run|help,1,2,3,4,K,v,MENU>RUN,NEXT\nPROMPT,p,5,6\n"
                   ":SCREEN NEXT\nTEXTONLY,hello,7,8\nGAUGE,Population,10,20,30,40,H,[0|12000]\n"),
              2);
    std::string bytes = binary_of_loaded();
    free_custom_screens();
    ASSERT_EQ(read_custom_bytes(bytes.data(), bytes.size(), "app.kcf"), 2);
    EXPECT_EQ(std::string(CV.screens[1].name), "NEXT");
    EXPECT_EQ(CV.screens[0].pixel_pos, 1);
    auto list = objects(0);
    // The button and the PROMPT, which is an object in the chain as well as the screen's
    // prompt_object.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(text(0, list[0]->text), "Run");
    EXPECT_EQ(text(0, list[0]->extra), "help");
    EXPECT_EQ(text(0, list[0]->command), "MENU>RUN");
    EXPECT_EQ(list[0]->key, 'K');
    EXPECT_NE(CV.screens[0].prompt_object, 0u);
    EXPECT_EQ(text(1, objects(1)[0]->text), "hello");
    // A gauge keeps its variable, its range and its half-dial key.
    ASSERT_EQ(objects(1).size(), 2u);
    const ScreenObject *gauge = objects(1)[1];
    EXPECT_EQ(gauge->type, SO_GAUGE);
    EXPECT_EQ(text(1, gauge->text), "Population");
    EXPECT_EQ(text(1, gauge->value), "[0|12000]");
    EXPECT_EQ(gauge->key, 'H');
    EXPECT_EQ(gauge->height, 40);
    EXPECT_TRUE(cap.numbers().empty());
}

// Positions and sizes beyond any screen are held to their range when read,
// from the text form and the binary one, so that a PROMPT far off to the
// left still gets its default width without overflowing.
TEST_F(Screen_file_test, CoordinatesAreHeldToTheirRangeWhenRead) {
    Message_capture cap;
    const int32_t limit = SCREEN_COORDINATE_LIMIT;
    // The numbers exceed 32 bits on the second line, so they must be limited while being read, not
    // after being squeezed into an int.
    ASSERT_EQ(read(":SCREEN MAIN\nPROMPT,p,-2147483648,2147483647\n"
                   "TEXTONLY,t,-99999999999999999,99999999999,-5,7\n"),
              1);
    auto list = objects(0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->x, -limit);
    EXPECT_EQ(list[0]->y, limit);
    // x is limited before the default width is worked out: 100 - (-limit) gives 100 + limit, where
    // the unlimited x would overflow.
    EXPECT_EQ(list[0]->width, 100 + limit);
    EXPECT_EQ(list[1]->x, -limit);
    EXPECT_EQ(list[1]->y, limit);
    // A negative width inside the range is kept as written; only the size of a number is limited,
    // not its sign.
    EXPECT_EQ(list[1]->width, -5);
    EXPECT_EQ(list[1]->height, 7);
    std::string bytes = binary_of_loaded();
    // The 8 bytes are the version and the count. With a single screen the block starts one record
    // and 16 bytes of password words later.
    const size_t records = sizeof(Container_header) + 8;
    const size_t block = records + sizeof(CustomScreen) + 16;
    uint32_t first;
    memcpy(&first, bytes.data() + records + 4, 4);
    const int32_t far[4] = {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX};
    // An object's link counts 4-byte words from the start of the stored block, so its byte
    // position is the link times 4, plus the offset of the field.
    memcpy(&bytes[block + (size_t)first * 4 + offsetof(ScreenObject, x)], &far[0], 4);
    memcpy(&bytes[block + (size_t)first * 4 + offsetof(ScreenObject, y)], &far[1], 4);
    memcpy(&bytes[block + (size_t)first * 4 + offsetof(ScreenObject, width)], &far[2], 4);
    memcpy(&bytes[block + (size_t)first * 4 + offsetof(ScreenObject, height)], &far[3], 4);
    ASSERT_EQ(read_custom_bytes(bytes.data(), bytes.size(), "app.kcf"), 1);
    const ScreenObject *o = objects(0)[0];
    EXPECT_EQ(o->x, -limit);
    EXPECT_EQ(o->y, limit);
    // Unlike the text form, a stored width is not worked out from x; it is limited like the other
    // three numbers.
    EXPECT_EQ(o->width, -limit);
    EXPECT_EQ(o->height, limit);
}

// A binary set's password words are the model's own check values, which
// anyone holding the model can copy: they open nothing, and the checks of
// a text set read before are gone with its screens.
TEST_F(Screen_file_test, BinaryPasswordWordsOpenNothing) {
    Message_capture cap;
    ASSERT_EQ(read(":SCREEN MAIN\nPASSWORD,secret\nTEXTONLY,a,1,1\n"), 1);
    const uint32_t check = GV.password_checks[0];
    // With a zero here the test would prove nothing, as unused words are zero too.
    ASSERT_NE(check, 0u);
    std::string bytes = binary_of_loaded();
    const size_t words = sizeof(Container_header) + 8 + sizeof(CustomScreen);
    // Fills all four slots with a value that did match a password, so taking over any one of them
    // would show in the loop below.
    for (int i = 0; i < 4; i++) memcpy(&bytes[words + 4 * i], &check, 4);
    ASSERT_EQ(read_custom_bytes(bytes.data(), bytes.size(), "app.kcf"), 1);
    for (uint32_t w : GV.password_checks) EXPECT_EQ(w, 0u);
    EXPECT_EQ(text(0, objects(0)[0]->text), "a");
}

// Damage falls into two kinds. A wrong header, version, count or block length refuses the whole
// file with a message, while a bad link or field inside a complete block is cut or reset and the
// screen still loads without one. Each case changes a copy of the same sound three-object file.
TEST_F(Screen_file_test, DamagedBinaryFilesAreRefusedOrCut) {
    Message_capture cap;
    ASSERT_EQ(read(":SCREEN MAIN\nTEXTONLY,a,1,1\nTEXTONLY,b,1,1\nTEXTONLY,c,1,1\n"), 1);
    const std::string good = binary_of_loaded();
    const size_t records = sizeof(Container_header) + 8;
    const size_t block = records + sizeof(CustomScreen) + 16;
    auto first_object = [&](const std::string &b) {
        uint32_t w;
        memcpy(&w, b.data() + records + 4, 4);
        return w;
    };
    const uint32_t first = first_object(good);
    // Byte offset of a word of the stored block (its header is 20 bytes).
    auto word_at = [&](uint32_t w) { return block + (size_t)w * 4; };

    struct Case {
        const char *what;
        std::string bytes;
        int screens;
        size_t objects;   // of the first screen, when one loads
        int message;      // expected message number, 0 none
    };
    std::vector<Case> cases;
    cases.push_back({"short header", good.substr(0, 100), 0, 0, 299});
    {
        std::string b = good;
        // This case and the next change the header at fixed positions, 80 and 3, so a change to
        // the layout of Container_header means adjusting them.
        b[80] = 7;
        cases.push_back({"byte order", b, 0, 0, 298});
    }
    {
        std::string b = good;
        b[3] = 'H';
        cases.push_back({"not screens", b, 0, 0, 300});
    }
    cases.push_back({"version", binary_of_loaded(2999), 0, 0, 304});
    {
        std::string b = good;
        // The largest positive 32-bit number: it passes a test for negative counts, so it has to
        // be compared with the bytes really present.
        uint32_t huge = 0x7FFFFFFF;
        memcpy(&b[sizeof(Container_header) + 4], &huge, 4);
        cases.push_back({"count beyond the file", b, 0, 0, 301});
    }
    {
        std::string b = good;
        // A count of zero is no error: the result is 0 screens without a message, even though the
        // file ends right after the count.
        uint32_t none = 0;
        memcpy(&b[sizeof(Container_header) + 4], &none, 4);
        cases.push_back({"no screens", b.substr(0, sizeof(Container_header) + 8), 0, 0, 0});
    }
    // The only block lacks its last 8 bytes, so nothing is loaded, not even the objects that are
    // complete.
    cases.push_back({"block cut short", good.substr(0, good.size() - 8), 0, 0, 301});
    {
        // The second object's next word points back at the first: the chain stops.
        std::string b = good;
        // The next link lies 12 bytes into an object. The chain a, b, c becomes a, b, a, so a and
        // b remain and c can no longer be reached.
        uint32_t second;
        memcpy(&second, b.data() + word_at(first) + 12, 4);
        memcpy(&b[word_at(second) + 12], &first, 4);
        cases.push_back({"loop", b, 1, 2, 0});
    }
    {
        std::string b = good;
        // As a word index this lies far beyond the small block. Used as the next link it ends the
        // chain after the first object, which explains the one object expected.
        uint32_t far = 0x00FFFFFF;
        memcpy(&b[word_at(first) + 12], &far, 4);
        memcpy(&b[word_at(first) + 24], &far, 4);   // text
        memcpy(&b[word_at(first) + 28], &far, 4);   // font
        memcpy(&b[word_at(first) + 48], &far, 4);   // window
        b[word_at(first) + 52] = (char)200;         // type
        cases.push_back({"words outside the block", b, 1, 1, 0});
    }
    {
        std::string b = good;
        uint32_t far = 0x00FFFFFF;
        // A first object outside the block leaves an empty screen rather than a refused file.
        memcpy(&b[records + 4], &far, 4);
        memcpy(&b[records + 20], &far, 4);   // pending object
        memcpy(&b[records + 28], &far, 4);   // font handle
        cases.push_back({"first object outside", b, 1, 0, 0});
    }
    for (const Case &c : cases) {
        // A loaded screen set stays only when the file is not a screen set.
        ASSERT_EQ(read(":SCREEN OLD\n"), 1);
        // Drops messages from loading OLD, so that only those of the damaged file are searched.
        cap.clear();
        EXPECT_EQ(read_custom_bytes(c.bytes.data(), c.bytes.size(), "app.kcf"), c.screens) << c.what;
        // A file that is no screen set leaves the loaded one; any other goes.
        const bool kept = c.message == 299 || c.message == 298 || c.message == 300;
        EXPECT_EQ(CV.screen_count, kept ? 1 : c.screens) << c.what;
        // Starts true when no message is expected, so such a case passes here whatever else was
        // captured.
        bool seen = c.message == 0;
        for (auto &m : cap.numbers()) seen |= m.second == c.message;
        EXPECT_TRUE(seen) << c.what;
        if (c.screens) {
            EXPECT_EQ(objects(0).size(), c.objects) << c.what;
            EXPECT_EQ(CV.screens[0].pending_object, 0u) << c.what;
            EXPECT_EQ(CV.screens[0].font_handle, 0u) << c.what;
            for (const ScreenObject *o : objects(0)) {
                // The sound file has no fonts or windows, so anything but 0 is a planted word that
                // got through; likewise a type without a keyword would be the planted 200.
                EXPECT_EQ(o->window, 0u) << c.what;
                EXPECT_NE(screen_type_keyword(o->type), nullptr) << c.what << " " << (int)o->type;
                EXPECT_EQ(o->font, 0u) << c.what;
            }
        }
        free_custom_screens();
    }
}

TEST_F(Screen_file_test, AMissingFileLeavesTheLoadedScreens) {
    Message_capture cap;
    ASSERT_EQ(read(":SCREEN KEPT\n"), 1);
    // The result counts screens read by this call, so it is 0 although one screen is still loaded.
    EXPECT_EQ(read_custom_file("/nonexistent/app.kcd", 0), 0);
    EXPECT_EQ(CV.screen_count, 1);
    ASSERT_FALSE(cap.numbers().empty());
    // Message 297 must be the last one raised; the second number of a pair is the message.
    EXPECT_EQ(cap.numbers().back(), std::make_pair(8, 297));
}

}  // namespace
