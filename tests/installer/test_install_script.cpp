// The install script reader: lines, every command, components, file lists
// and the faults it reports while it goes on reading.
#include <gtest/gtest.h>

#include <memory>

#include "installer/wizard/install_messages.h"
#include "installer/wizard/install_script.h"
#include "tests/installer/installer_test_support.h"

namespace {

// Runs install script texts through the parser and checks both the fields it fills in and the
// message boxes it raises. A test hands a text to the helper, which parses it into a fresh app and
// returns that app with the boxes caught on the way. Tests that need an app prepared beforehand,
// or a single reader step, call the code directly instead. The message code works on one app set
// for the whole process, so whoever sets it must clear it again before that app goes away.
struct Parsed {
    CInstallApp app;
    std::vector<std::string> boxes;
};

std::unique_ptr<Parsed> parse(const std::string &text) {
    auto p = std::make_unique<Parsed>();
    // The collector has to exist before parsing starts, as it catches the boxes raised meanwhile.
    // It ends with this function, so its texts are stored in the result.
    Box_collector boxes;
    set_message_app(&p->app);
    ParseInstallScript(p->app, text.data(), text.size());
    set_message_app(nullptr);
    p->boxes = boxes.boxes();
    return p;
}

TEST(InstallScript, LinesEndAtEitherBreakAndPairsCountOnce) {
    // "\r\n" after a and "\n\r" after b each count as one break, but the two "\n" after d are two,
    // which gives the empty line. Blanks before e stay, those after it go, and the last break
    // starts no further line.
    const std::string text = "a\r\nb\n\rc\rd\n\n  \te  \t\n";
    Script_reader r{text.data(), text.size(), 0};
    std::vector<std::string> lines;
    std::string line;
    bool too_long;
    while (ReadScriptLine(&r, &line, &too_long)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "d", "", "  \te"}));
}

TEST(InstallScript, EveryCommandSetsItsField) {
    auto p = parse(
        "; comment\n! also a comment\n"
        ":DIRECTORY=/opt/Kes\n:SUPDIRECTORY = /srv/kes\n:PREFDIRECTORY=\t/etc/kes\n:SPECIALEXTERN=ext\n"
        ":exe=Kestro.bin\n:PRODUCER=Maker\n:KESAPP=app.kcf\n:GROUP=Models\n:APPDESC=Kestro Test\n"
        ":SUPPORT=Call us\\nsoon\n:APP=reader\n:SIZE=3\n:COMPONTYPE=2\n:PATHADD=sub\n:PATHID=130\n:CHECKID=119\n"
        ":WANTED=2\n:COMPONDESC=x\n:BASEPATH=y\n:LICENSEFILE=z\n:STRING=SFKI Setup stopped\n:USERINSTALL\n"
        ":FILES\n1|kestro\n2|help\\guide.pdf\n:NEWCOMPON\n:SIZE=1\n");
    const CInstallApp &a = p->app;
    // Also shows that :COMPONDESC, :BASEPATH and :LICENSEFILE are accepted, though no field is
    // checked for them. The box text after << is evaluated only on failure, so the empty list is
    // not indexed.
    EXPECT_TRUE(p->boxes.empty()) << p->boxes[0];
    EXPECT_EQ(a.program_folder, "/opt/Kes");
    EXPECT_EQ(a.support_folder, "/srv/kes");
    EXPECT_EQ(a.settings_folder, "/etc/kes");
    EXPECT_EQ(a.special_extern, "ext");
    EXPECT_EQ(a.exe, "Kestro.bin");  // values keep their case
    EXPECT_EQ(a.producer, "Maker");
    EXPECT_EQ(a.run_argument, "app.kcf");
    EXPECT_EQ(a.group, "Models");
    EXPECT_EQ(a.display_name, "Kestro Test");
    // The field keeps a backslash and an n as two characters; parsing makes no line break of them.
    EXPECT_EQ(a.support_text, "Call us\\nsoon");
    EXPECT_EQ(a.kind, KIND_READER);
    EXPECT_EQ(a.component_count, 2);
    const Install_component &c = a.components[0];
    // :SIZE counts in units of 1024, so 3 becomes 3072.
    EXPECT_EQ(c.size, 3 * 1024);
    EXPECT_EQ(c.folder_base, 2);
    EXPECT_EQ(c.path_add, "sub");
    EXPECT_EQ(c.path_id, 130);
    EXPECT_EQ(c.check_id, 119);
    EXPECT_EQ(c.selection, 2);
    EXPECT_EQ(c.files, (std::vector<std::string>{"1|kestro", "2|help\\guide.pdf"}));
    // The highest number before a bar in the file lists: 1|kestro and 2|help\guide.pdf give 2.
    EXPECT_EQ(a.highest_disk, 2);
    EXPECT_EQ(a.components[1].size, 1024);
    // The second component has no :WANTED, and the 2 given to the first does not carry over.
    EXPECT_EQ(a.components[1].selection, 1);
    // The first four characters of a :STRING value are the key and the text follows the blank.
    // Keys are matched by case, so sfki falls back to the caller's default.
    EXPECT_EQ(LookupScriptString(a, "SFKI", "dflt"), "Setup stopped");
    EXPECT_EQ(LookupScriptString(a, "sfki", "dflt"), "dflt");
}

TEST(InstallScript, UserInstallClearsMachineWide) {
    CInstallApp app;
    // Set beforehand, so that the false below can only come from the command.
    app.machine_wide = true;
    std::string text = ":USERINSTALL\n";
    ParseInstallScript(app, text.data(), text.size());
    EXPECT_FALSE(app.machine_wide);
}

TEST(InstallScript, CommandWithoutEqualsTakesTheWholeLineUpperCased) {
    EXPECT_EQ(parse(":group\n")->app.group, ":GROUP");
    EXPECT_EQ(parse(":EXE = prog.exe\n")->app.exe, "prog.exe");
}

TEST(InstallScript, FaultsAreReportedAndReadingGoesOn) {
    struct Case {
        const char *script;
        const char *box;  // the start of the first box's text
        size_t count;     // boxes in all
    } cases[] = {
        {"hello\n:EXE=x\n", "Bad command \"hello\"", 1},
        {":NOSUCH=1\n", "Bad command \":NOSUCH=1\"", 1},
        {":APP=WHATEVER\n", "Bad product description WHATEVER", 1},
        {":FILES\n0|a.dat\n", "n|Filename expected - \"0|a.dat\"", 2},
        {":FILES\nnobar\n", "n|Filename expected - \"nobar\"", 2},
        {":STRING=ab\n", "Bad :STRING \"ab\"", 1},
        {":SIZE=9999999999999999999\n", "Bad size 9999999999999999999", 1},
        {":SIZE=-3\n", "Bad size -3", 1},
        {":WANTED=many\n", "Bad command \":WANTED=many\"", 1},
    };
    for (const Case &c : cases) {
        auto p = parse(c.script);
        // a refused file line ends the list and is then read as a command line
        ASSERT_EQ(p->boxes.size(), c.count) << c.script;
        EXPECT_EQ(p->boxes[0].find(std::string("Stop from Kestro Install: ") + c.box), 0u) << p->boxes[0];
        // A box text ends in a full stop and four blanks.
        EXPECT_EQ(p->boxes[0].substr(p->boxes[0].size() - 5), ".    ");
    }
    EXPECT_EQ(parse("hello\n:EXE=x\n")->app.exe, "x");
}

TEST(InstallScript, FileListEndsAtCommandsAndBlankLines) {
    auto p = parse(":FILES\n1|a\n:NEWCOMPON\n:FILES\n1|b\n\n1|c\n:FILES\n1|d\n!x\n");
    EXPECT_EQ(p->app.component_count, 2);
    EXPECT_EQ(p->app.components[0].files, std::vector<std::string>{"1|a"});
    // the blank line ended the list; the second :FILES replaced the first; '!' is a file line fault
    EXPECT_EQ(p->app.components[1].files, std::vector<std::string>{"1|d"});
    // Outside a list '!' starts a comment, so "!x" raises only the file line fault and no second
    // box when it is read again as a command.
    ASSERT_EQ(p->boxes.size(), 2u);  // "1|c" outside a list, "!x" inside one
    EXPECT_NE(p->boxes[0].find("Bad command \"1|c\""), std::string::npos);
    EXPECT_NE(p->boxes[1].find("Filename expected - \"!x\""), std::string::npos);
}

TEST(InstallScript, LimitsOnComponentsFilesAndStrings) {
    std::string text;
    // One component is there without any :NEWCOMPON, so ten of these succeed and the eleventh is
    // refused. The files below then go to the last component, index 10.
    for (int i = 0; i < 11; i++) text += ":NEWCOMPON\n";
    text += ":FILES\n";
    // Two over the limit give two boxes: a full list stays open and each further file is reported.
    for (int i = 0; i < MAX_COMPONENT_FILES + 2; i++) text += "1|f" + std::to_string(i) + "\n";
    text += ":SIZE=1\n";
    // Counting from 100 keeps each key at four characters, K100, K101 and so on; a shorter one
    // could be refused as a bad :STRING instead of reaching the limit.
    for (int i = 0; i < MAX_SCRIPT_STRINGS + 1; i++) text += ":STRING=K" + std::to_string(100 + i) + " t\n";
    auto p = parse(text);
    EXPECT_EQ(p->app.component_count, MAX_COMPONENTS);
    EXPECT_EQ(p->app.components[10].files.size(), (size_t)MAX_COMPONENT_FILES);
    EXPECT_EQ(p->app.strings.size(), (size_t)MAX_SCRIPT_STRINGS);
    std::vector<std::string> expected = {"Too many components", "Too many files", "Too many files",
                                         "Too Many :STRING commands"};
    ASSERT_EQ(p->boxes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) EXPECT_NE(p->boxes[i].find(expected[i]), std::string::npos) << i;
}

TEST(InstallScript, LongLinesAreRefusedWholeNotSplit) {
    std::string long_value(SCRIPT_LINE_LIMIT + 100, 'a');
    // the tail of the long line would read as a command if it were split
    auto p = parse(":SUPPORT=" + long_value + ":EXE=evil\n:GROUP=g\n");
    EXPECT_TRUE(p->app.exe.empty());
    EXPECT_TRUE(p->app.support_text.empty());
    EXPECT_EQ(p->app.group, "g");
    ASSERT_EQ(p->boxes.size(), 1u);
    EXPECT_NE(p->boxes[0].find("Line too long"), std::string::npos);
    // a line just under the limit is taken whole
    std::string fits(SCRIPT_LINE_LIMIT - 20, 'b');
    // The command and its equals sign add nine characters, so the whole line is eleven short of
    // the limit.
    EXPECT_EQ(parse(":SUPPORT=" + fits + "\n")->app.support_text, fits);
}

TEST(InstallScript, ProductKindFollowsTheCodeTable) {
    // Starts at 1 because kind 0 has no code here; it is what an empty :APP= gives.
    for (int kind = 1; kind < KIND_COUNT; kind++)
        EXPECT_EQ(parse(std::string(":APP=") + product_code(kind) + "\n")->app.kind, kind) << kind;
    EXPECT_EQ(parse(":APP=\n")->app.kind, 0);
}

TEST(InstallMessages, SubstitutionAndLongFormats) {
    CInstallApp app;
    app.display_name = "Kestro 9";
    set_message_app(&app);
    char buffer[64];
    EXPECT_EQ(SubstituteProductName("Install xxxx now, xxxxx", buffer, sizeof buffer, 1), 1);
    // Each run of four x becomes the name, so five leave one x behind it.
    EXPECT_STREQ(buffer, "Install Kestro 9 now, Kestro 9x");
    // Three names of eight characters already need 24, more than the 20 allowed, and the result is
    // 0.
    EXPECT_EQ(SubstituteProductName("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", buffer, 20, 0), 0);
    {
        Box_collector boxes;
        ShowInstallError("%s", std::string(400, 'q').c_str());  // the argument is long, the format short
        ShowInstallError("%s", std::string(400, 'f').c_str());
        std::string format(400, 'z');
        ShowInstallError("%s", format.c_str());
        ShowInstallError(format.c_str(), 0);  // a format over 349 characters is not used
        ASSERT_EQ(boxes.boxes().size(), 4u);
        EXPECT_EQ(boxes.boxes()[3], "Stop from Kestro Install: Excessive message not displayable.    ");
        EXPECT_LE(boxes.boxes()[0].size(), 512u + 30u);
        // The app was set by address, so a string added now still counts: SFKI replaces the usual
        // heading of the next box. The newline ending that message is dropped before the closing
        // full stop.
        app.strings.push_back(Script_string{{'S', 'F', 'K', 'I', 0}, "Setup stopped"});
        ShowInstallError("Bad thing\n");
        EXPECT_EQ(boxes.boxes()[4], "Setup stopped: Bad thing.    ");
    }
    set_message_app(nullptr);
}

}  // namespace
