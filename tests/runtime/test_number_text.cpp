// Number text: _pretty_num, _formatted_num and _gr_time_num tables (with
// the decimal-comma option and NA), unsafe formats from model settings, and
// _pstring2num on good, odd and hostile input.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>

#include "runtime/fpmask.h"
#include "runtime/globals.h"
#include "runtime/numtext.h"
#include "runtime/threads.h"

namespace {

// These tests call the number-text routines row by row and compare the returned text, or the
// parsed value and edited buffer, with fixed expectations. The decimal-comma option and the
// application-screen flag are globals in EV, not arguments, so tests write them just before a call
// and the setting stays until the next write. Clearing both before and after a test keeps one
// test's options out of the next. Floating-point exceptions are masked by v_fpmask first, since
// rows include infinities, NaN and overflow.
class Number_text : public ::testing::Test {
protected:
    void SetUp() override {
        setup_mutex();
        v_fpmask();
        EV.xls_options[2] = 0;
        EV.app_mode = 0;
    }
    void TearDown() override {
        EV.xls_options[2] = 0;
        EV.app_mode = 0;
    }
};

// The comma and app_mode values are copied into EV before the call, while the first three fields
// are passed as arguments. A null prefix and an empty one give the same text.
struct Pretty_case {
    double x;
    int separators;
    const char *prefix;
    int comma;     // decimal-comma option
    int app_mode;  // an application screen runs
    const char *want;
};

// Magnitudes below 999000 keep their digits and larger ones are scaled, so 998999 gives "998,999"
// but 999000 gives "0.999 M". The layout follows the rounded value: 999.996 becomes "1,000", not
// "1000.00", while 99.996 still has two decimals as "100.00". NA is matched with a small relative
// tolerance, as the row multiplied by 1 + 1e-12 shows, and turns into a blank while an application
// screen runs.
TEST_F(Number_text, PrettyNum) {
    const Pretty_case cases[] = {
        {1234567, 1, nullptr, 0, 0, "1.235 M"},
        {1234567, 0, nullptr, 0, 0, "1.235 M"},
        {123.456, 0, nullptr, 0, 0, "123.46"},
        {0.0123, 1, nullptr, 0, 0, "0.0123"},
        {5000, 1, nullptr, 0, 0, "5,000"},
        {5000, 0, nullptr, 0, 0, "5000"},
        {0, 1, nullptr, 0, 0, "0"},
        {-0.0, 1, nullptr, 0, 0, "0"},
        {-2.5, 1, nullptr, 0, 0, "-2.5"},
        {2.5, 1, nullptr, 0, 0, "2.5"},
        {123456, 1, nullptr, 0, 0, "123,456"},
        {-98765.4, 1, nullptr, 0, 0, "-98,765"},
        {1000000, 1, nullptr, 0, 0, "1 M"},
        {999000, 1, nullptr, 0, 0, "0.999 M"},
        {998999, 1, nullptr, 0, 0, "998,999"},
        {0.001, 1, nullptr, 0, 0, "0.001"},
        {0.00999, 1, nullptr, 0, 0, "0.0100"},
        {9.5, 1, nullptr, 0, 0, "9.5"},
        {12.345678, 1, nullptr, 0, 0, "12.35"},
        {1.23456, 1, nullptr, 0, 0, "1.235"},
        // Rounding the last digit up carries through the nines.
        {999.99996, 1, nullptr, 0, 0, "1,000"},
        {999.99996, 0, nullptr, 0, 0, "1000"},
        {19.996, 1, nullptr, 0, 0, "20.00"},
        {0.99996, 1, nullptr, 0, 0, "1.0000"},
        {999.6, 1, nullptr, 0, 0, "999.6"},
        {999.996, 1, nullptr, 0, 0, "1,000"},
        {999.996, 0, nullptr, 0, 0, "1000"},
        {999.989, 1, nullptr, 0, 0, "999.99"},
        {1999.6, 1, nullptr, 0, 0, "2,000"},
        {9999.6, 1, nullptr, 0, 0, "10,000"},
        {99999.6, 1, nullptr, 0, 0, "100,000"},
        {99.996, 1, nullptr, 0, 0, "100.00"},
        {-19.996, 1, nullptr, 0, 0, "-20.00"},
        {-1999.6, 1, nullptr, 0, 0, "-2,000"},
        {1.2994, 1, nullptr, 0, 0, "1.299"},
        {1.2996, 1, nullptr, 0, 0, "1.300"},
        // Scales and the "%g" ranges.
        {2.5e9, 1, nullptr, 0, 0, "2.5 B"},
        {-2.5e9, 1, nullptr, 0, 0, "-2.5 B"},
        {999.8e9, 1, nullptr, 0, 0, "999.8 B"},
        {1.5e12, 1, nullptr, 0, 0, "1.5e+12"},
        {-1.5e12, 1, nullptr, 0, 0, "-1.5e+12"},
        {0.0005, 1, nullptr, 0, 0, "0.0005"},
        {-0.0005, 1, nullptr, 0, 0, "-0.0005"},
        {1e300, 1, nullptr, 0, 0, "1e+300"},
        {HUGE_VAL, 1, nullptr, 0, 0, "inf"},
        {-HUGE_VAL, 1, nullptr, 0, 0, "-inf"},
        {nan(""), 1, nullptr, 0, 0, "nan"},
        // NA.
        {NA, 1, nullptr, 0, 0, "--"},
        {NA, 1, nullptr, 0, 1, " "},
        {NA, 0, "$", 0, 0, "$--"},
        {(double)NA * (1 + 1e-12), 1, nullptr, 0, 0, "--"},
        // Prefixes are text, never formats.
        {5000, 1, "Cost: ", 0, 0, "Cost: 5,000"},
        {5000, 1, "%s%n%d", 0, 0, "%s%n%d5,000"},
        {5000, 1, "", 0, 0, "5,000"},
        // Decimal comma: the number text only.
        {2.5, 1, nullptr, 1, 0, "2,5"},
        {12345.6, 1, nullptr, 1, 0, "12.346"},
        {1234567, 1, "a.b,", 1, 0, "a.b,1,235 M"},
        {1.5e12, 1, nullptr, 1, 0, "1,5e+12"},
        {NA, 1, nullptr, 1, 0, "--"},
    };
    for (const Pretty_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " sep " << c.separators << " comma " << c.comma);
        // Each row sets both globals, zero included, so a row with the option on cannot affect the
        // one after it.
        EV.xls_options[2] = (unsigned char)c.comma;
        EV.app_mode = c.app_mode;
        EXPECT_STREQ(_pretty_num(c.x, c.separators, c.prefix), c.want);
    }
}

// A prefix of 100000 characters must come back whole, so the result cannot be built in a small
// fixed buffer. Comparing complete strings catches truncation as well as a lost number.
TEST_F(Number_text, PrettyNumPrefixOfAnyLength) {
    std::string prefix(100000, 'p');
    std::string got = _pretty_num(-2.5, 1, prefix.c_str());
    EXPECT_EQ(got, prefix + "-2.5");
}

// A null want marks the row whose text is too long to write in the table. The format may also be
// null, which is a case of its own and not the same as an error.
struct Formatted_case {
    const char *format;
    int mode;
    double x;
    int comma;
    const char *want;
};

// A format is used for printing when it holds exactly one accepted floating conversion; otherwise
// it is copied as a prefix before the pretty number, so "%d" gives "%d3.142". Mode 2 supplies the
// leading '%', which is why "6.2f" prints a number there but is a prefix in modes 0 and 1. With no
// format, modes 0 and 2 give "5,000" and mode 1 gives plain "5000". Width and precision are
// accepted at 99 and refused at 100.
TEST_F(Number_text, FormattedNum) {
    const Formatted_case cases[] = {
        {"$", 0, 5000, 0, "$5,000"},
        {"%6.2f", 0, 3.14159, 0, "  3.14"},
        {"%6.2f", 1, 3.14159, 0, "  3.14"},
        {"6.2f", 2, 3.14159, 0, "  3.14"},
        {"6.2f", 0, 3.14159, 0, "6.2f3.142"},
        {"6.2f", 1, 3.14159, 0, "6.2f3.142"},
        {"-8.1f|", 2, 2.25, 0, "2.2     |"},
        {nullptr, 0, 5000, 0, "5,000"},
        {nullptr, 2, 5000, 0, "5,000"},
        {nullptr, 1, 5000, 0, "5000"},
        {"", 1, 1234567, 0, "1.23457e+06"},
        {"", 0, 1234567, 0, "1.235 M"},
        {"Total %.1f units", 0, 3.14159, 0, "Total 3.1 units"},
        {"%% %5.1f%%", 0, 3.14159, 0, "%   3.1%"},
        {"%lf", 0, 3.14159, 0, "3.141590"},
        {"%G", 0, 1e-10, 0, "1E-10"},
        {"%08.3F", 0, -1.5, 0, "-001.500"},
        {"%99.99f", 0, 0.5, 0, nullptr},  // checked below by length
        // The value is rounded to a float before printing.
        {"%.10f", 0, 0.1, 0, "0.1000000015"},
        // NA whatever the format.
        {"%6.2f", 0, NA, 0, "--"},
        {nullptr, 1, NA, 0, "--"},
        // Decimal comma over the whole sprintf text.
        {"%6.2f", 0, 3.14159, 1, "  3,14"},
        {"a.b %.1f", 0, 1234.5, 1, "a,b 1234,5"},
        {nullptr, 1, 2.5, 1, "2,5"},
        {"$", 0, 2.5, 1, "$2,5"},
        // Mode 2: '%' and the format's first 22 bytes.
        {"6.2f units of something long", 2, 3.14159, 0, "  3.14 units of somethin"},
        // Formats that are not one safe floating conversion are prefixes.
        {"%s", 0, 3.14159, 0, "%s3.142"},
        {"%n%f", 0, 3.14159, 0, "%n%f3.142"},
        {"%f %f", 0, 3.14159, 0, "%f %f3.142"},
        {"%d", 0, 3.14159, 0, "%d3.142"},
        {"%*f", 0, 3.14159, 0, "%*f3.142"},
        {"%.*f", 0, 3.14159, 0, "%.*f3.142"},
        {"%100.2f", 0, 3.14159, 0, "%100.2f3.142"},
        {"%.100f", 0, 3.14159, 0, "%.100f3.142"},
        {"%Lf", 0, 3.14159, 0, "%Lf3.142"},
        {"%llf", 0, 3.14159, 0, "%llf3.142"},
        {"%'f", 0, 3.14159, 0, "%'f3.142"},
        {"%1$f", 0, 3.14159, 0, "%1$f3.142"},
        {"%e", 0, 3.14159, 0, "%e3.142"},
        {"%", 0, 3.14159, 0, "%3.142"},
        {"%f%", 0, 3.14159, 0, "%f%3.142"},
        {"%%", 0, 3.14159, 0, "%%3.142"},
        {"6.2f%s", 2, 3.14159, 0, "6.2f%s3.142"},
        {"%6.2f%d", 2, 3.14159, 0, "%6.2f%d3.142"},
        {"%%6.2f", 2, 3.14159, 0, "%%6.2f3.142"},
        {"s6.2f", 2, 3.14159, 0, "s6.2f3.142"},
    };
    for (const Formatted_case &c : cases) {
        // A null format has to be replaced before streaming, because printing a null char pointer
        // is undefined.
        SCOPED_TRACE(testing::Message() << (c.format ? c.format : "(null)") << " mode " << c.mode);
        EV.xls_options[2] = (unsigned char)c.comma;
        const char *got = _formatted_num(c.format, c.mode, c.x);
        if (c.want) {
            EXPECT_STREQ(got, c.want);
        } else {
            // With 99 decimals the text is "0." plus 99 digits, 101 characters, so the width of 99
            // adds no padding. The expected string is "0.5" and 98 zeros.
            EXPECT_EQ(std::string(got), "0.5" + std::string(98, '0'));
        }
    }
}

// The result must grow with both the literal text and the widest conversion. Neither a limit on
// the format's length nor one on the number's length alone would cover this case.
TEST_F(Number_text, FormattedNumOutputIsSizedToTheText) {
    // The widest accepted conversion of the largest float, inside long text.
    std::string text(5000, 'x');
    std::string format = text + "%99.99f" + text;
    // A power of two survives the rounding to float exactly, so all 39 integer digits can be
    // checked.
    std::string got = _formatted_num(format.c_str(), 0, ldexp(1.0, 127));
    // The parts are 5000 characters on each side, 39 integer digits, the point and 99 decimals,
    // which makes 10139.
    ASSERT_EQ(got.size(), 10000u + 39 + 1 + 99);
    EXPECT_EQ(got.substr(5000, 40), "170141183460469231731687303715884105728.");
    EXPECT_EQ(got.substr(0, 5000), text);
    EXPECT_EQ(got.substr(got.size() - 5000), text);
    // A long plain format is a prefix.
    std::string plain(70000, 'q');
    // Putting '%' before a run of q's gives no floating conversion, so the format falls back to a
    // prefix. The 22-byte cut of mode 2 does not shorten it then: all 70000 characters are kept.
    EXPECT_EQ(std::string(_formatted_num(plain.c_str(), 2, 1)), plain + "1");
}

TEST_F(Number_text, FormattedNumModeTwoDoesNotCutAUtf8Character) {
    // 21 bytes then a two-byte character across the 22-byte cut.
    std::string format = "6.2f abcdefghijklmnop\xC3\xA9z";
    // "6.2f " is 5 bytes and the letters a to p are 16, so byte 22 is the first half of the
    // two-byte character. Keeping it would leave invalid UTF-8, so the character is dropped whole
    // and the text ends at 'p'.
    std::string got = _formatted_num(format.c_str(), 2, 1.5);
    EXPECT_EQ(got, "  1.50 abcdefghijklmnop");
}

// The step is the spacing that decides how many decimals x is shown with; it is never printed
// itself.
struct Time_case {
    double x;
    double step;
    int comma;
    const char *want;
};

// A smaller step gives more decimals: none for 10, one for 1, two for 0.5, three for 0.05. Whole
// values drop them, so with step 0.5 the value 2.5 gives "2.50" but 2 gives "2". Halves round away
// from zero, 12.5 to "13" and -0.5 to "-1", unlike a plain "%.0f", which would give "12" and "-0".
// For 50000 with step 0.001, four decimals would need 5 * 10^8, past the limit, so "%g" is used.
TEST_F(Number_text, GrTimeNum) {
    const Time_case cases[] = {
        {2.5, 0.5, 0, "2.50"},
        {30, 10, 0, "30"},
        {-1.25, 0.25, 0, "-1.25"},
        {2, 0.5, 0, "2"},
        {2.05, 0.05, 0, "2.050"},
        {0.001, 0.001, 0, "0.0010"},
        {0.00001, 0.0001, 0, "0.00001"},
        {12.345, 1, 0, "12.3"},
        {12.345, 10, 0, "12"},
        {12.5, 10, 0, "13"},
        {-0.5, 10, 0, "-1"},
        {0, 10, 0, "0"},
        {99999.5, 0.1, 0, "99999.50"},
        {100000, 1, 0, "100000"},
        {123456, 1, 0, "123456"},
        {1e6, 1e5, 0, "1e+06"},
        {-1e6, 1e5, 0, "-1e+06"},
        // Too many decimals for 10^8: "%g".
        {50000, 0.001, 0, "50000"},
        {1234.56789, 0.0001, 0, "1234.57"},
        // No step up to 10^5 fits: "%g".
        {2.5, 0, 0, "2.5"},
        {2.5, 1e-7, 0, "2.5"},
        {2.5, -1, 0, "2.5"},
        {2.5, nan(""), 0, "2.5"},
        {nan(""), 1, 0, "nan"},
        {HUGE_VAL, 1, 0, "inf"},
        {2.5, 0.5, 1, "2,50"},
        {-1234.5, 0.1, 1, "-1234,50"},
    };
    for (const Time_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " step " << c.step);
        EV.xls_options[2] = (unsigned char)c.comma;
        EXPECT_STREQ(_gr_time_num(c.x, c.step), c.want);
    }
}

// On failure want is ignored, because the output must then be NA. The after field records that
// parsing edits the caller's text, so callers cannot expect their string back unchanged.
struct Parse_case {
    const char *text;
    int allow;
    int comma;
    int ok;
    float want;         // when ok
    const char *after;  // the text after parsing (null: not checked)
};

// Surrounding white space and commas are removed from the buffer and a scale letter is cut off its
// end. For "tr" just the last letter goes, which leaves "3 t". With the option on and allowed,
// "1.234,5" is first swapped to "1,234.5" and then loses its comma, giving 1234.5; if either is
// off, the comma is simply removed and the value is 1.2345. A scale letter with no digits before
// it is a failure.
TEST_F(Number_text, Pstring2num) {
    const Parse_case cases[] = {
        {"2.5M", 0, 0, 1, 2.5f * 1000000.0f, "2.5"},
        {"2.5m", 0, 0, 1, 2.5f * 1000000.0f, "2.5"},
        {"  2.5 M ", 0, 0, 1, 2.5f * 1000000.0f, "2.5 "},
        {"1,234", 0, 0, 1, 1234, "1234"},
        {"1,234,567.5", 0, 0, 1, 1234567.5f, "1234567.5"},
        {"3 tr", 0, 0, 1, 3.0f * 999999995904.0f, "3 t"},
        {"3TR", 0, 0, 1, 3.0f * 999999995904.0f, "3T"},
        {"4B", 0, 0, 1, 4e9f, "4"},
        {"0.5b", 0, 0, 1, 0.5f * 1e9f, "0.5"},
        {"-7.5e2", 0, 0, 1, -750, nullptr},
        {"\t42\r\n", 0, 0, 1, 42, "42"},
        {"12abc", 0, 0, 1, 12, nullptr},
        {"0.1", 0, 0, 1, 0.1f, nullptr},
        // Decimal comma: swapped back only when the caller allows it.
        {"1.234,5", 1, 1, 1, 1234.5f, "1234.5"},
        {"2,5", 1, 1, 1, 2.5f, "2.5"},
        {"1.234,5", 0, 1, 1, 1.2345f, "1.2345"},
        {"1.234,5", 1, 0, 1, 1.2345f, "1.2345"},
        // Nothing to read.
        {"abc", 0, 0, 0, 0, nullptr},
        {"", 0, 0, 0, 0, ""},
        {"   ", 0, 0, 0, 0, ""},
        {"M", 0, 0, 0, 0, ""},
        {"tr", 0, 0, 0, 0, "t"},
        {"r", 0, 0, 0, 0, "r"},
        {",,,", 0, 0, 0, 0, ""},
        {"-", 0, 0, 0, 0, nullptr},
    };
    for (const Parse_case &c : cases) {
        SCOPED_TRACE(c.text);
        EV.xls_options[2] = (unsigned char)c.comma;
        // The parser writes into its argument, so it gets a private copy; a string literal must
        // not be modified.
        std::string buf = c.text;
        // The starting value 7 is neither NA nor a result in the table, so an output that was
        // never written shows up as a failure.
        float out = 7;
        EXPECT_EQ(_pstring2num(buf.data(), &out, c.allow), c.ok);
        if (c.ok) {
            // Exact equality works because the table computes its scaled values in float too, for
            // example 2.5f * 1000000.0f.
            EXPECT_EQ(out, c.want);
        } else {
            // The bits are compared, not the value, so a number merely close to NA does not pass.
            EXPECT_EQ(__builtin_bit_cast(uint32_t, out), NA_BITS);
        }
        if (c.after) {
            // Reading through c_str stops at the terminator the parser wrote, while the string
            // object still has its old size.
            EXPECT_STREQ(buf.c_str(), c.after);
        }
    }
}

// Very long inputs must neither overrun a buffer nor be rejected for their length alone. A number
// too large for a float counts as read and gives infinity, while text without a number gives 0 and
// NA.
TEST_F(Number_text, Pstring2numHostileInput) {
    float out = 0;
    std::string digits(200000, '9');
    EXPECT_EQ(_pstring2num(digits.data(), &out, 1), 1);
    EXPECT_TRUE(isinf(out));

    std::string junk(200000, 'x');
    EXPECT_EQ(_pstring2num(junk.data(), &out, 1), 0);
    EXPECT_EQ(__builtin_bit_cast(uint32_t, out), NA_BITS);

    // The 200000 blanks must be trimmed from both ends before the comma is swapped to a point. The
    // option set here stays on for the rest of the test and is cleared by TearDown.
    std::string padded = std::string(100000, ' ') + "1,5" + std::string(100000, ' ');
    EV.xls_options[2] = 1;
    EXPECT_EQ(_pstring2num(padded.data(), &out, 1), 1);
    EXPECT_EQ(out, 1.5f);
    EXPECT_STREQ(padded.c_str(), "1.5");

    // Removing the commas leaves an empty text, which is the same failure as an empty input.
    std::string commas(100000, ',');
    EXPECT_EQ(_pstring2num(commas.data(), &out, 0), 0);

    // A null text still stores NA through the output pointer, so callers may read the output
    // whatever the return value.
    EXPECT_EQ(_pstring2num(nullptr, &out, 1), 0);
    EXPECT_EQ(__builtin_bit_cast(uint32_t, out), NA_BITS);
}

}  // namespace
