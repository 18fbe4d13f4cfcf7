// Command strings as the parser cuts them: families, keywords and options
// with quotes, escapes, ampersands inside quotes, empty options and blanks;
// the options published for menu commands; option values and file names.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "runtime/globals.h"
#include "runtime/threads.h"
#include "screens/command_parse.h"
#include "screens/option_values.h"

namespace {

// A parsed string as text: each command "family>command|opt|opt", null
// parts shown as "~", commands joined by " ; ".
std::string shown(CommandItem *item) {
    std::string out;
    for (; item; item = item->next) {
        if (!out.empty()) out += " ; ";
        out += item->family;
        out += ">";
        out += item->command ? item->command : "~";
        int nodes = 0;
        for (CommandOption *o = item->options; o; o = o->next, nodes++) out += std::string("|") + (o->text ? o->text : "~");
        EXPECT_GE(nodes, 2) << "every command has two option nodes";
    }
    return out;
}

class Command_parse_test : public ::testing::Test {
protected:
    void SetUp() override { setup_mutex(); }
};

TEST_F(Command_parse_test, TheGrammarCutsCommandsKeywordsAndOptions) {
    const struct {
        const char *text, *expected;
    } cases[] = {
        {"SIMULATE>RUNNAME|base", "SIMULATE>RUNNAME|base|~"},
        {"MENU>RUN&SPECIAL>MESSAGE|done", "MENU>RUN|~|~ ; SPECIAL>MESSAGE|done|~"},
        // A blank before the ampersand belongs to the keyword.
        {"MENU>RUN &SIMULATE>SAVELIST|x", "MENU>RUN |~|~ ; SIMULATE>SAVELIST|x|~"},
        // An empty option at the end is none; between bars it is empty.
        {"A>B|x|", "A>B|x|~"},
        {"A>B|x||y", "A>B|x||y"},
        {"A>B|", "A>B|~|~"},
        {"A>", "A>~|~|~"},
        {"CANCEL", "CANCEL>~|~|~"},
        // Inside quotes bar and ampersand are plain; the quotes stay.
        {"A>B|\"p|q\"&C", "A>B|\"p|q\"|~ ; C>~|~|~"},
        {"\"SPECIAL>MESSAGE|a&b\"&MENU>RUN", "SPECIAL>MESSAGE|a&b|~ ; MENU>RUN|~|~"},
        // An unclosed quoted command runs to the end.
        {"\"A>B|x&y", "A>B|x&y|~"},
        // Blanks before an option go, after it they stay.
        {"A>B|   x  |  y", "A>B|x  |y"},
        {"  \t A>B", "A>B|~|~"},
        // Escaped quotes: plain outside quotes, kept as written inside.
        {"A>B|\\\"x\\\"", "A>B|\"x\"|~"},
        {"A>B|\"\\\"x\\\"\"", "A>B|\"\\\"x\\\"\"|~"},
        {"A>B|\"a&b\"|c&D>E", "A>B|\"a&b\"|c ; D>E|~|~"},
    };
    for (const auto &c : cases) EXPECT_EQ(shown(get_commands(c.text)), c.expected) << c.text;
}

// A long option list parses in one pass: 160,000 bars took many seconds
// when each option walked the list before it.
TEST_F(Command_parse_test, ALongOptionListParsesInLinearTime) {
    const int bars = 160000;
    std::string text = "SPECIAL>SUBSCRIPT";
    for (int i = 0; i < bars; i++) text += "|" + std::to_string(i % 10);
    const auto started = std::chrono::steady_clock::now();
    CommandItem *item = get_commands(text.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_NE(item, nullptr);
    int count = 0;
    const CommandOption *last = nullptr;
    for (const CommandOption *o = item->options; o; o = o->next, count++) last = o;
    EXPECT_EQ(count, bars);
    EXPECT_STREQ(last->text, "9");
    // Linear, this takes milliseconds even in a sanitizer build; the walk
    // that was took tens of seconds.
    EXPECT_LT(seconds, 3.0);
}

TEST_F(Command_parse_test, NothingToParseGivesNoCommands) {
    for (const char *text : {(const char *)nullptr, "", "   ", "\t \n"}) EXPECT_EQ(get_commands(text), nullptr);
}

TEST_F(Command_parse_test, TheCallersTextIsNotChanged) {
    char text[] = "A>B|x|y&C>D";
    const std::string before = text;
    ASSERT_NE(get_commands(text), nullptr);
    EXPECT_EQ(before, text);
}

TEST_F(Command_parse_test, MenuOptionsArePublishedWithoutTheEmptyNodes) {
    CommandItem *item = get_commands("MENU>LOAD_RUN|a.kdf||b");
    ASSERT_NE(item, nullptr);
    splitup_options(item->options);
    ASSERT_EQ(EV.open_arg_count, 3);
    EXPECT_STREQ(EV.open_args[0], "a.kdf");
    EXPECT_STREQ(EV.open_args[1], "");
    EXPECT_STREQ(EV.open_args[2], "b");
    splitup_options(get_commands("MENU>RUN")->options);
    EXPECT_EQ(EV.open_arg_count, 0);
    EV.open_arg_count = 5;
    splitup_options(nullptr);
    EXPECT_EQ(EV.open_arg_count, 0);
    EXPECT_STREQ(option_text(item->options, 3), "b");
    EXPECT_EQ(option_text(item->options, 4), nullptr);
}

TEST_F(Command_parse_test, OptionValuesAreNumbersOrMissing) {
    GV.model = nullptr;
    EXPECT_EQ(str2value("   3.5"), 3.5f);
    EXPECT_EQ(str2value("-2e3"), -2000.0f);
    EXPECT_EQ(str2value("abc"), NA);   // a name, and no model to have it
    EXPECT_EQ(str2value("Time"), NA);
    EXPECT_EQ(str2value("+"), NA);
    EXPECT_EQ(str2value(nullptr), NA);
}

TEST_F(Command_parse_test, FileNameOptions) {
    const struct {
        const char *text, *expected;
    } cases[] = {
        {"a\\b.kdf", "a/b.kdf"},       // backslashes are folder separators
        {"@a\\b.kdf", "a\\b.kdf"},     // taken as written
        {"\"x y.kdf\"", "x y.kdf"},    // enclosing quotes go
        {"\"\"", nullptr},
        {"@", nullptr},
        {"?", nullptr},                // the dialog is cancelled without windows
    };
    for (const auto &c : cases) {
        const char *got = _option_file_name(c.text, 8, 0, 8, 0, 0, 0);
        if (!c.expected) EXPECT_EQ(got, nullptr) << c.text;
        else EXPECT_STREQ(got, c.expected) << c.text;
    }
    EXPECT_EQ(_option_file_name(nullptr, 0, 0, 0, 0, 0, 0), nullptr);
}

}  // namespace
