// UTF-8 characters: decoding valid, invalid and truncated sequences (also
// from a byte inside a character), encoding, lead-byte search, class and
// sort order, and case conversion with the default and with loaded tables.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "runtime/globals.h"
#include "runtime/utf8.h"

namespace {

class Utf8 : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = GGV.char_tables;
        GGV.char_tables = Char_tables{};  // nothing loaded: the defaults apply
    }
    void TearDown() override { GGV.char_tables = saved_; }
    Char_tables saved_;
};

std::string hex(const std::string &s) {
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    return out;
}

struct Decode_case {
    const char *text;
    int pos;
    int cp;
    int len;
};

TEST_F(Utf8, DecodesValidInvalidAndTruncatedSequences) {
    const Decode_case cases[] = {
        {"A", 0, 'A', 1},
        {"", 0, 0, 1},                                   // the terminator is its own code point
        {"\xC3\xA9", 0, 0xE9, 2},                        // é
        {"\xC3\xA9", 1, 0xE9, 1},                        // inside é: one byte left
        {"\xE2\x82\xAC", 0, 0x20AC, 3},                  // €
        {"\xE2\x82\xAC", 1, 0x20AC, 2},
        {"\xE2\x82\xAC", 2, 0x20AC, 1},
        {"\xF0\x9F\x98\x80", 0, 0x1F600, 4},
        {"\xF0\x9F\x98\x80", 3, 0x1F600, 1},
        {"x\xF4\x8F\xBF\xBF", 1, 0x10FFFF, 4},
        {"\xC3", 0, 0xC3, 0},                            // lead byte, then the terminator
        {"\xE2\x82", 0, 0xE2, 0},                        // truncated three-byte form
        {"\xE2\x82", 1, 0x82, 0},                        // inside a truncated form
        {"\xF0\x9F\x98", 2, 0x98, 0},
        {"\xA9", 0, 0xA9, 0},                            // stray continuation byte
        {"a\xA9", 1, 0xA9, 0},
        {"\xC3\xA9\xA9", 2, 0xA9, 0},                    // one continuation byte too many
        {"\xC3" "A", 0, 0xC3, 0},                        // lead followed by ASCII
        {"\xF8\x88\x80\x80\x80", 0, 0xF8, 0},            // five-byte form
        {"\xF8\x88\x80\x80\x80", 4, 0x80, 0},
        {"\xFC\x84\x80\x80\x80\x80", 0, 0xFC, 0},        // six-byte form
        {"\xFF", 0, 0xFF, 0},
        {"\xC0\xAF", 0, 0xC0, 0},                        // over-long '/'
        {"\xE0\x80\xAF", 0, 0xE0, 0},                    // over-long '/'
        {"\xED\xA0\x80", 0, 0xED, 0},                    // surrogate
        {"\xF4\x90\x80\x80", 0, 0xF4, 0},                // above U+10FFFF
    };
    for (const Decode_case &c : cases) {
        SCOPED_TRACE(hex(c.text) + "at " + std::to_string(c.pos));
        int len = -7;
        EXPECT_EQ(utf8_to_unicode(c.text, c.pos, &len), c.cp);
        EXPECT_EQ(len, c.len);
        EXPECT_EQ(utf8_to_unicode(c.text, c.pos, nullptr), c.cp);
    }
}

TEST_F(Utf8, DecodingNeverReadsPastTheTerminator) {
    // Exact-size heap copies, so that a read past the end shows under the
    // address sanitizer.
    const char *texts[] = {"\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xF0", "a\xE2"};
    for (const char *t : texts) {
        std::vector<char> buf(t, t + strlen(t) + 1);
        for (int pos = 0; pos < static_cast<int>(buf.size()); pos++) {
            int len;
            utf8_to_unicode(buf.data(), pos, &len);
            EXPECT_LE(pos + len, static_cast<int>(buf.size()));
            get_utfchar_start(buf.data(), pos);
        }
    }
}

TEST_F(Utf8, BadArgumentsGiveNothing) {
    int len = 5;
    EXPECT_EQ(utf8_to_unicode(nullptr, 0, &len), 0);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(utf8_to_unicode("abc", -1, &len), 0);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(get_utfchar_start(nullptr, 3), 3);
    EXPECT_EQ(get_utfchar_start("\xA9", 0), 0);
    EXPECT_EQ(wordup(nullptr), nullptr);
    EXPECT_EQ(utf8_toupper(nullptr, nullptr), 0);
}

struct Encode_case {
    int cp;
    const char *bytes;
};

TEST_F(Utf8, EncodesTheStandardForms) {
    const Encode_case cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {-1, "\xEF\xBF\xBD"},          // not a code point: U+FFFD
        {0x110000, "\xEF\xBF\xBD"},
        {0xD800, "\xEF\xBF\xBD"},
    };
    for (const Encode_case &c : cases) {
        SCOPED_TRACE(c.cp);
        char out[8] = {};
        int n = unicode_to_utf8(c.cp, out);
        EXPECT_EQ(std::string(out, n), std::string(c.bytes));
    }
}

TEST_F(Utf8, EncodeThenDecodeGivesEveryCodePointBack) {
    for (int cp = 0; cp <= 0x10FFFF; cp++) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        char out[8] = {};
        int n = unicode_to_utf8(cp, out);
        int len;
        ASSERT_EQ(utf8_to_unicode(out, 0, &len), cp);
        ASSERT_EQ(len, cp == 0 ? 1 : n);
        ASSERT_EQ(get_utfchar_start(out, n - 1), 0);
    }
}

struct Start_case {
    const char *text;
    int pos;
    int start;
};

TEST_F(Utf8, FindsTheLeadByteOfTheCharacterHoldingAPosition) {
    const Start_case cases[] = {
        {"a\xC3\xA9" "b", 0, 0},
        {"a\xC3\xA9" "b", 1, 1},
        {"a\xC3\xA9" "b", 2, 1},
        {"a\xC3\xA9" "b", 3, 3},
        {"\xF0\x9F\x98\x80", 3, 0},
        {"\xF0\x9F\x98\x80", 2, 0},
        {"x\xE2\x82\xAC", 3, 1},
        {"\xA9", 0, 0},
        {"x\xA9\xA9", 2, 2},                  // no lead before the continuation bytes
        {"\xC3\xA9\xA9", 2, 2},               // past the end of é
        {"\xE2\x82", 1, 1},                   // truncated form: no character
        {"\xF8\x88\x80\x80\x80", 4, 4},
    };
    for (const Start_case &c : cases) {
        SCOPED_TRACE(hex(c.text) + "at " + std::to_string(c.pos));
        EXPECT_EQ(get_utfchar_start(c.text, c.pos), c.start);
    }
}

TEST_F(Utf8, ClassesAndSortOrderOfTheDefaultTables) {
    EXPECT_EQ(unicode_attrib('5'), CHAR_CLASS_DIGIT);
    EXPECT_EQ(unicode_attrib('0'), CHAR_CLASS_DIGIT);
    const int white[] = {' ', '\t', '\r', '\n', '\v', '\f', 0xA0};
    for (int c : white) EXPECT_EQ(unicode_attrib(c), CHAR_CLASS_WHITE) << c;
    EXPECT_EQ(unicode_attrib('a'), 0);
    EXPECT_EQ(unicode_attrib(0x3000), 0);  // ideographic space lies beyond the tables
    EXPECT_EQ(unicode_attrib(-4), 0);

    int up, low, cls;
    EXPECT_EQ(charorder('a', &up, &low, &cls), 'A');
    EXPECT_EQ(up, 'A');
    EXPECT_EQ(low, 'a');
    EXPECT_EQ(cls, 0);
    EXPECT_EQ(charorder('A', nullptr, nullptr, nullptr), charorder('a', nullptr, nullptr, nullptr));
    EXPECT_EQ(charorder(0xE9, nullptr, nullptr, nullptr), charorder(0xC9, nullptr, nullptr, nullptr));
    // Upper and lower case of a letter sort equal, also where the capital has
    // no small letter of its own (capital theta symbol with theta).
    EXPECT_EQ(charorder(0x3F4, nullptr, nullptr, nullptr), charorder(0x3B8, nullptr, nullptr, nullptr));
    EXPECT_LT(charorder('B', nullptr, nullptr, nullptr), charorder('c', nullptr, nullptr, nullptr));
    // From 1416 on: own case, class 0, sorted by own value.
    EXPECT_EQ(charorder(1416, &up, &low, &cls), 1416);
    EXPECT_EQ(up, 1416);
    EXPECT_EQ(low, 1416);
    EXPECT_EQ(cls, 0);
    EXPECT_EQ(charorder(0x1F600, &up, &low, nullptr), 0x1F600);
    EXPECT_EQ(up, 0x1F600);
}

struct Case_case {
    const char *from;
    const char *to;
};

TEST_F(Utf8, ConvertsSingleCharactersWithinTheTables) {
    const Case_case upper[] = {
        {"a", "A"}, {"Z", "Z"}, {"1", "1"},
        {"\xC3\xA9", "\xC3\x89"},            // é É
        {"\xC3\xBF", "\xC5\xB8"},            // ÿ Ÿ
        {"\xC5\x91", "\xC5\x90"},            // ő Ő
        {"\xC7\x86", "\xC7\x84"},            // ǆ Ǆ
        {"\xCE\xB1", "\xCE\x91"},            // α Α
        {"\xCF\x82", "\xCE\xA3"},            // final ς Σ
        {"\xD1\x8F", "\xD0\xAF"},            // я Я
        {"\xD1\x91", "\xD0\x81"},            // ё Ё
        {"\xD5\xA1", "\xD4\xB1"},            // Armenian ա Ա
        {"\xC3\x9F", "\xC3\x9F"},            // ß has no single capital
        {"\xC4\xB1", "\xC4\xB1"},            // dotless ı: capital I is one byte shorter
        {"\xD6\x87", "\xD6\x87"},            // U+0587, the last code point of the tables
        {"\xEF\xBD\x81", "\xEF\xBD\x81"},    // fullwidth a, beyond the tables
        {"\xFF", "\xFF"},                    // invalid: first byte copied
    };
    for (const Case_case &c : upper) {
        SCOPED_TRACE(hex(c.from));
        char out[8] = {};
        int n = utf8_toupper(c.from, out);
        EXPECT_EQ(std::string(out, n), std::string(c.to));
    }
    const Case_case lower[] = {
        {"A", "a"},
        {"\xC3\x89", "\xC3\xA9"},            // É é
        {"\xC5\xB8", "\xC3\xBF"},            // Ÿ ÿ
        {"\xCE\xA9", "\xCF\x89"},            // Ω ω
        {"\xD0\x96", "\xD0\xB6"},            // Ж ж
        {"\xC4\xB0", "\xC4\xB0"},            // İ: small i is one byte shorter
        {"\xEF\xBC\xA1", "\xEF\xBC\xA1"},    // fullwidth A, beyond the tables
    };
    for (const Case_case &c : lower) {
        SCOPED_TRACE(hex(c.from));
        char out[8] = {};
        int n = utf8_tolower(c.from, out);
        EXPECT_EQ(std::string(out, n), std::string(c.to));
    }
}

TEST_F(Utf8, ConvertsWordsInPlace) {
    const Case_case up[] = {
        {"Birth rate_2", "BIRTH RATE_2"},
        {"Gr\xC3\xB6\xC3\x9F" "e", "GR\xC3\x96\xC3\x9F" "E"},          // Größe: ß stays
        {"\xD0\x9A\xD0\xBB\xD1\x8E\xD1\x87", "\xD0\x9A\xD0\x9B\xD0\xAE\xD0\xA7"},  // Ключ
        {"\xEF\xBD\x81\xEF\xBD\x82" "c", "\xEF\xBD\x81\xEF\xBD\x82" "C"},  // fullwidth ab unchanged
        {"\xE1\x83\x90" "x", "\xE1\x83\x90" "X"},                    // Georgian letter unchanged
        {"a\xFF" "b\xC3", "A\xFF" "B\xC3"},                          // invalid bytes kept
        {"\xC4\xB1i", "\xC4\xB1I"},
        {"", ""},
    };
    for (const Case_case &c : up) {
        SCOPED_TRACE(hex(c.from));
        std::vector<char> buf(c.from, c.from + strlen(c.from) + 1);
        EXPECT_EQ(wordup(buf.data()), buf.data());
        EXPECT_EQ(std::string(buf.data()), std::string(c.to));
    }
    const Case_case low[] = {
        {"\xC3\x80\xC3\x89\xC3\x8E", "\xC3\xA0\xC3\xA9\xC3\xAE"},    // ÀÉÎ
        {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x83"},    // ΣΑΣ σασ
        {"MODEL \xEF\xBC\xA1", "model \xEF\xBC\xA1"},
    };
    for (const Case_case &c : low) {
        SCOPED_TRACE(hex(c.from));
        std::vector<char> buf(c.from, c.from + strlen(c.from) + 1);
        wordlow(buf.data());
        EXPECT_EQ(std::string(buf.data()), std::string(c.to));
    }
}

TEST_F(Utf8, DefaultTablesCanBeInstalled) {
    EXPECT_EQ(GGV.char_tables.upper, nullptr);
    char_tables_use_defaults();
    ASSERT_NE(GGV.char_tables.upper, nullptr);
    ASSERT_NE(GGV.char_tables.order, nullptr);
    EXPECT_EQ(GGV.char_tables.upper['q'], 'Q');
    EXPECT_EQ(GGV.char_tables.lower[0x416], 0x436);
    EXPECT_EQ(GGV.char_tables.classes['\t'], CHAR_CLASS_WHITE);
    char word[] = "\xC3\xA9t\xC3\xA9";
    wordup(word);
    EXPECT_STREQ(word, "\xC3\x89T\xC3\x89");
}

// A loaded table whose maps break the length rule must not make in-place
// conversion write past the text.
TEST_F(Utf8, LoadedTablesAreUsedAndLengthChangesAreRefused) {
    static uint16_t upper[CHAR_TABLE_SIZE], lower[CHAR_TABLE_SIZE], order[CHAR_TABLE_SIZE];
    static uint8_t classes[CHAR_TABLE_SIZE];
    const Char_tables *d = char_tables_defaults();
    memcpy(upper, d->upper, sizeof upper);
    memcpy(lower, d->lower, sizeof lower);
    memcpy(order, d->order, sizeof order);
    memcpy(classes, d->classes, sizeof classes);
    upper[0xE9] = 0x800;   // é to a three-byte character
    upper['b'] = 0xE9;     // ASCII to a two-byte character
    upper[0xF6] = 0xD6;    // ö Ö as usual
    GGV.char_tables = Char_tables{lower, upper, classes, order};

    std::string src = "\xC3\xA9" "b\xC3\xB6";
    std::vector<char> buf(src.begin(), src.end());
    buf.push_back(0);
    wordup(buf.data());
    EXPECT_EQ(std::string(buf.data()), "\xC3\xA9" "b\xC3\x96");

    char out[8] = {};
    EXPECT_EQ(utf8_toupper("\xC3\xA9", out), 3);  // a single character may change length
    EXPECT_EQ(std::string(out, 3), "\xE0\xA0\x80");
}

}  // namespace
