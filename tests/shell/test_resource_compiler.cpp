// The resource compiler: source to file to source round trips, the
// refusals of bad source, conversion signatures and the code scan.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "devtools/krf/code_numbers.h"
#include "devtools/krf/krf_image.h"
#include "shell/resource_check.h"

namespace {

// Feeds small sources through parsing, the reference check and writing, then looks at the bytes,
// at the image read back from them or at the first complaint. The steps share one vector of
// errors, and compile writes nothing once it holds any. A round trip writes, reads, dumps and
// compiles again, and expects identical bytes. The later tests scan code for message numbers and
// compare the argument counts found there with the conversions in the texts, first on throw-away
// trees and finally on the program's own code and resources.
std::string source_root() { return std::string(KES_TEST_DATA) + "/../.."; }

std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The image of the program's own resource sources.
Krf_image program_resources() {
    Krf_image image;
    std::vector<std::string> errors;
    std::vector<std::string> names;
    if (DIR *d = opendir((source_root() + "/resources").c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            // The length test comes first so that compare never starts before the beginning of a
            // short name, and a file called just .krs is passed over.
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".krs") == 0) names.push_back(n);
        }
        closedir(d);
    }
    // A folder that cannot be opened leaves names empty. Without this check an empty image would
    // have no errors and would look like a good result.
    EXPECT_GE(names.size(), 4u);
    for (auto &name : names) {
        std::string path = source_root() + "/resources/" + name;
        // The sources add to one image, in whatever order readdir gives them.
        krf_parse_source(path, read_text(path), &image, &errors);
    }
    // References are checked only after the last source is in, because a menu in one source may
    // use a text defined in another.
    krf_check_references(image, &errors);
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
    return image;
}

// Parses, checks and writes one source. The errors vector must be empty on entry, since anything
// already in it stops the work just as a new complaint does; the result is then an empty vector,
// so callers look at errors first.
std::vector<uint8_t> compile(const std::string &source, std::vector<std::string> *errors) {
    Krf_image image;
    krf_parse_source("t.krs", source, &image, errors);
    if (errors->empty()) krf_check_references(image, errors);
    if (!errors->empty()) return {};
    return krf_write(image, errors);
}

TEST(ResourceCompiler, DumpOfTheProgramResourcesCompilesToTheSameBytes) {
    std::vector<std::string> errors;
    std::vector<uint8_t> first = krf_write(program_resources(), &errors);
    ASSERT_TRUE(errors.empty());
    // An empty string means the image was found good; otherwise the string is the reason.
    ASSERT_EQ(krf_check_image(first.data(), first.size(), nullptr), "");

    Krf_image back;
    std::string why;
    ASSERT_TRUE(krf_read(first, &back, &why)) << why;
    std::string dumped = krf_dump(back);
    std::vector<uint8_t> second = compile(dumped, &errors);
    ASSERT_TRUE(errors.empty()) << errors[0];
    // Equal bytes show that nothing was lost in the dump and that the layout depends on the
    // content alone, not on the order in which the folder's sources were read.
    EXPECT_EQ(first, second);
    // And the dump of the second is the dump of the first.
    Krf_image again;
    ASSERT_TRUE(krf_read(second, &again, &why));
    EXPECT_EQ(krf_dump(again), dumped);
}

TEST(ResourceCompiler, RoundTripKeepsImagesCaseTablesAndOddTexts) {
    std::string tables;
    for (int i = 0; i < 9912; i++) {
        char b[3];
        // The mask keeps each value to two hex digits, which with the end mark just fill b: for i
        // = 37, 259 becomes 3 and is written 03.
        snprintf(b, sizeof b, "%02x", (i * 7) & 0xFF);
        tables += b;
        // A line holds 32 bytes. 9912 bytes make 309 full lines and one of 24, so the last line
        // gets no break here and the source below adds it before end.
        if (i % 32 == 31) tables += "\n";
    }
    // A 1x1 bitmap of 1 bit per pixel: header, two colours, one row.
    std::string source =
        "language \"Test\"\ncounts 40 30\n"
        "text 5 \"tab\\there \\\"quoted\\\" back\\\\slash \\x01 caf\xC3\xA9\"\n"
        "text 7 \"%s and %5.2f and %-3d%%\"\n"
        "bitmap 12\n 28000000 01000000 01000000 01000100 00000000 00000000 00000000 00000000"
        " 00000000 00000000 00000000 ffffff00 00000000\nend\n"
        "case_tables\n" + tables + "\nend\n";
    std::vector<std::string> errors;
    std::vector<uint8_t> first = compile(source, &errors);
    ASSERT_TRUE(errors.empty()) << errors[0];
    Krf_image back;
    std::string why;
    ASSERT_TRUE(krf_read(first, &back, &why)) << why;
    // The escapes are decoded on the way in, while the two UTF-8 bytes of the accented letter pass
    // through unchanged.
    EXPECT_EQ(back.texts[5], "tab\there \"quoted\" back\\slash \x01 caf\xC3\xA9");
    // A bitmap statement gives a record of type 10.
    EXPECT_EQ(back.records.at(12).type, 10u);
    EXPECT_EQ(back.case_tables.size(), 9912u);
    std::vector<uint8_t> second = compile(krf_dump(back), &errors);
    ASSERT_TRUE(errors.empty()) << errors[0];
    EXPECT_EQ(first, second);
}

TEST(ResourceCompiler, MenusAndDialogsAreStoredInTheirRecordLayout) {
    std::vector<std::string> errors;
    std::vector<uint8_t> file = compile(
        "menu 3\n popup 10 \"&File\"\n  item 11 \"&Open\" 524 grayed\n  separator\n  item 12 \"Hidden\" 600 leave_out\n end\n"
        " item 13 \"&Quit\" 526 off 0x100\nend\n"
        "dialog 4 caption 20 \"Title\" at 1 2 100 50 style 0x80C80080\n"
        " control 1 button 21 \"OK\" at 10 30 40 14 style 0x50010001\n"
        " control 515 static 0 at 0 0 100 20\nend\n",
        &errors);
    ASSERT_TRUE(errors.empty()) << errors[0];
    Krf_layout l;
    ASSERT_EQ(krf_check_image(file.data(), file.size(), &l), "");
    // The record table holds a 4-byte offset for each record number, so menu 3 is found through
    // the word 12 bytes into the table. The record itself starts with 12 bytes of type, length and
    // guard.
    const uint8_t *menu = &file[krf_word(&file[l.record_table + 4 * 3])];
    EXPECT_EQ(krf_word(menu), 6u);
    const uint8_t *e = menu + 12 + MENU_PREFIX_BYTES;
    // Entries are stored depth first, three words each: text number, then the child count or
    // command id, then the flags. The first is the root with its 2 children; the popup follows
    // with 3, then those three, and Quit comes last.
    const uint32_t expected[][3] = {{0, 2, 0},           {10, 3, MENU_POPUP},           {11, 524, MENU_GRAYED},
                                    {0, 0, MENU_SEPARATOR}, {12, 600, MENU_LEAVE_OUT},  {13, 526, MENU_SHOW_OFF | 0x100}};
    // The stored length covers the prefix and six entries of 12 bytes, but not the 12-byte record
    // header. It has to hold before the loop reads that far.
    ASSERT_EQ(krf_word(menu + 4), MENU_PREFIX_BYTES + 12 * 6);
    for (int i = 0; i < 6; i++)
        for (int w = 0; w < 3; w++) EXPECT_EQ(krf_word(e + 12 * i + 4 * w), expected[i][w]) << i << "," << w;

    const uint8_t *dlg = &file[krf_word(&file[l.record_table + 4 * 4])] + 12;
    DlgTemplateHeader h;
    // The header is copied out instead of being read through a cast pointer, since nothing here
    // promises that the record is aligned for the struct.
    memcpy(&h, dlg, sizeof h);
    EXPECT_EQ(h.style, 0x80C80080u);
    EXPECT_EQ(h.x, 1);
    EXPECT_EQ(h.height, 50);
    EXPECT_EQ(h.caption, 20);
    // The two items are read from the bytes behind the header next, so a wrong count ends the test
    // here.
    ASSERT_EQ(h.item_count, 2);
    DlgTemplateItem it;
    memcpy(&it, dlg + sizeof h, sizeof it);
    EXPECT_EQ(it.id, 1u);
    EXPECT_EQ(it.control_class, 1);
    EXPECT_EQ(it.text, 21);
    EXPECT_EQ(it.width, 40);
    // Items follow each other without a gap, so the second starts one header and one item into the
    // template.
    memcpy(&it, dlg + sizeof h + sizeof it, sizeof it);
    EXPECT_EQ(it.id, 515u);
    // A control's class word is stored as a number: button gave 1 above, and static gives 3.
    EXPECT_EQ(it.control_class, 3);
}

TEST(ResourceCompiler, RefusesBadSource) {
    const struct {
        // Each source has one fault, and complaint is a piece of the message it must produce. For
        // instance, a control at 45 that is 10 wide ends at 55, outside a dialog 50 wide.
        const char *source;
        const char *complaint;
    } cases[] = {
        {"text 1 \"caf\xC3\"\n", "UTF-8"},
        {"text 1 \"a\"\ntext 1 \"b\"\n", "defined twice"},
        {"menu 2\n item 1 \"a\" 500\nend\nmenu 2\n item 1 500\nend\n", "defined twice"},
        {"text 1 \"%n\"\n", "conversion"},
        {"text 1 \"%1$s\"\n", "conversion"},
        {"text 1 \"100%\"\n", "conversion"},
        {"text 70000 \"a\"\n", "out of range"},
        {"menu 2\n popup 1 \"a\"\n end\nend\n", "popup without items"},
        {"menu 2\n item 1 \"a\" 500\n", "not closed"},
        {"menu 2\nend\n", "menu without items"},
        {"menu 2\n item 9 500\nend\n", "no definition"},
        {"menu 2\n item 1 \"a\" 0\nend\n", "command id"},
        {"menu 0\n item 1 \"a\" 500\nend\n", "record number"},
        {"dialog 3 caption 0 at 0 0 50 50\n control 70000 button 0 at 0 0 10 10\nend\n", "control id"},
        {"dialog 3 caption 0 at 0 0 50 50\n control 5 button 0 at 0 0 10 10\n control 5 edit 0 at 0 20 10 10\nend\n",
         "used twice"},
        {"dialog 3 caption 0 at 0 0 50 50\n control 5 button 0 at 45 0 10 10\nend\n", "outside the dialog"},
        {"dialog 3 caption 0 at 0 0 50 50\n control 5 gadget 0 at 0 0 10 10\nend\n", "control class"},
        {"dialog 3 caption 8 at 0 0 50 50\nend\n", "no definition"},
        {"bitmap 4\n 28000\nend\n", "odd length"},
        {"frobnicate 3\n", "unknown statement"},
        {"text 1 \"open\n", "not closed"},
    };
    for (auto &c : cases) {
        std::vector<std::string> errors;
        // The bytes are ignored; only the complaints count, whether they come from the parser, the
        // reference check or the writer.
        compile(c.source, &errors);
        ASSERT_FALSE(errors.empty()) << c.source;
        // Only the first complaint is compared, so later ones that follow from the same fault do
        // not matter.
        EXPECT_NE(errors[0].find(c.complaint), std::string::npos) << c.source << " gave: " << errors[0];
    }
}

TEST(ResourceCompiler, PrintfSignatures) {
    const struct {
        // The signature has one letter for each argument printf would take: i for int, l and L for
        // long and long long, z for size_t, d and D for double and long double, s for a string, p
        // for a pointer. A doubled percent sign takes none, and a star takes an int of its own, so
        // "%*d and %.*s" gives iiis.
        const char *format;
        bool ok;
        const char *signature;
    } cases[] = {
        {"plain", true, ""},
        {"%s at %g", true, "sd"},
        {"%d%% of %u and %x, %c", true, "iiii"},
        {"%-08.3f|%+e|%G", true, "ddd"},
        {"%ld %lld %zu %Lf %lf", true, "lLzDd"},
        {"%*d and %.*s", true, "iiis"},
        {"%p", true, "p"},
        {"%hhd %hd", true, "ii"},
        {"%n", false, ""},
        {"%2$s", false, ""},
        {"%ls", false, ""},
        {"%q", false, ""},
        {"ends with %", false, ""},
    };
    for (auto &c : cases) {
        std::string sig;
        EXPECT_EQ(printf_signature(c.format, &sig), c.ok) << c.format;
        // The signature is compared only for accepted formats; for a refused one its content is
        // left open.
        if (c.ok) {
            EXPECT_EQ(sig, c.signature) << c.format;
        }
    }
}

// A throw-away source tree for the code scan.
struct Code_tree {
    std::string root;
    Code_tree() {
        char tmpl[] = "/tmp/kes_codeXXXXXX";
        // mkdtemp writes the chosen name into its argument, so the template is a local array and
        // not a literal.
        root = mkdtemp(tmpl);
        // The tests write into this one folder and have it scanned. write makes no folders, so it
        // must exist beforehand.
        mkdir((root + "/engine").c_str(), 0700);
    }
    ~Code_tree() { system(("rm -rf " + root).c_str()); }
    void write(const std::string &name, const std::string &text) { std::ofstream(root + "/" + name) << text; }
};

TEST(ResourceCompiler, CodeScanFindsNumbersAndTheirArguments) {
    Code_tree tree;
    // The number 1999 stands only in a comment, and 1998 below only inside a string; neither may
    // turn up in the result.
    tree.write("engine/a.h", "enum { MSG_FIRST = 1300, // \"%s\" see 1999 in a comment\n MSG_SECOND = 1301 };\n");
    tree.write("engine/a.cpp",
               "void f() {\n"
               "  v_error(5, fsid2str(1302), name, (double)t);\n"
               "  v_error(3, fsid2str(MSG_FIRST), g(1, 2));\n"
               "  v_error(5, \"%s\", fsid2str(1303));\n"
               "  AMSG(5, 1304, sym_name(st, s));\n"
               "  const char *s = \"fsid2str(1998)\";\n"
               "  x = fsid2str(low ? 1305 : 1306);\n"
               "  int message = 1307;\n"
               "  snprintf(buf, sizeof buf, fsid2str(1308), v);\n"
               "  source_error(5, -1, fsid2str(1309));\n"
               "}\n");
    // The result maps each number to the list of its uses, each with an argument count, where -1
    // means that the count cannot be told.
    auto uses = code_message_numbers(tree.root, {"engine"});
    std::map<int, int> arguments;
    // The last use decides. 1300 is both defined in the header and used in a call, and the count
    // of 1 comes from the call.
    for (auto &u : uses) arguments[u.first] = u.second.back().arguments;
    // Commas inside nested calls do not count: g(1, 2) is one argument for 1300. 1303 is itself an
    // argument of another format and 1305 and 1306 stand in a conditional, so they get -1, while
    // 1309 is the format of a call with nothing behind it and gets 0.
    const std::map<int, int> expected = {{1300, 1},  {1301, -1}, {1302, 2},  {1303, -1}, {1304, 1},
                                         {1305, -1}, {1306, -1}, {1307, -1}, {1308, 1},  {1309, 0}};
    EXPECT_EQ(arguments, expected);

    // Two faults are planted: the text of 1304 has two conversions for one argument, and 1309 has
    // no text. Numbers with -1 need a text, but its conversions are not counted.
    std::map<uint32_t, std::string> texts = {{1300, "%s"},     {1301, "x"},     {1302, "%s at %g"}, {1303, "y"},
                                             {1304, "%s %s"}, {1305, "a"},     {1306, "b"},        {1307, "c"},
                                             {1308, "%g"}};
    auto problems = code_number_problems(uses, texts);
    // The problems are indexed next, so their number must be right first. They come in order of
    // message number.
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("message 1304 is given 1 arguments but its text has 2"), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find("message 1309 has no text"), std::string::npos) << problems[1];
}

// The checked calls give their number as an argument: checked_message with
// the arguments after its fallback, checked_text with the conversions of
// its expected format (a printf format, or the letters of one).
TEST(ResourceCompiler, CodeScanSeesCheckedCalls) {
    Code_tree tree;
    // The declaration of checked_text is scanned along with the calls. Its first parameter is a
    // type and a name, not a number, so it must add no entry.
    tree.write("engine/b.h", "enum { MSG_NAMED = 1320 };\n"
                             "std::string checked_text(int number, const char *expected, const char *fallback);\n");
    tree.write("engine/b.cpp",
               "void g() {\n"
               "  checked_message(0, 1321, \"pass %d of %s\", pass, name);\n"
               "  checked_message(5, 1322, \"nothing to do\");\n"
               "  checked_message(5, MSG_NAMED, \"%s is lost\", f(a, b));\n"
               "  fprintf(f, checked_text(1323, \"%d %g\", \"Payoff\\n%d %g\\n\").c_str(), row, p);\n"
               "  out = checked_text(1324, \"sg\", \"%s at %g\");\n"
               "  out = checked_text(1325, \"\" \"%s\", \"%s\");\n"
               "  out = checked_text(1326, conversions, fallback);\n"
               "  out = checked_text(number, \"\", \"x\");\n"
               "}\n");
    auto uses = code_message_numbers(tree.root, {"engine"});
    std::map<int, int> arguments;
    for (auto &u : uses) arguments[u.first] = u.second.back().arguments;
    // 1323 counts the conversions of a printf format and 1324 the letters of sg. For 1325 the two
    // neighbouring literals are joined before counting. 1326 gets its expected format from a
    // variable, so the count stays -1, and the call with the variable number gives no entry at
    // all.
    const std::map<int, int> expected = {{1320, 1}, {1321, 2}, {1322, 0}, {1323, 2},
                                         {1324, 2}, {1325, 1}, {1326, -1}};
    EXPECT_EQ(arguments, expected);

    // Again two faults: 1321 has one conversion for two arguments, and 1325 has no text. The plain
    // text of 1326 passes because its argument count is unknown.
    std::map<uint32_t, std::string> texts = {{1320, "%s"},           {1321, "Pass %d"}, {1322, "Nothing"},
                                             {1323, "Payoff %d %g"}, {1324, "%s %g"},   {1326, "z"}};
    auto problems = code_number_problems(uses, texts);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("message 1321 is given 2 arguments but its text has 1"), std::string::npos)
        << problems[0];
    EXPECT_NE(problems[1].find("message 1325 has no text"), std::string::npos) << problems[1];
}

// Every message number the program's code uses has a text in the English
// file, with as many conversions as the code gives arguments.
TEST(ResourceCompiler, EveryMessageNumberOfTheCodeHasAFittingText) {
    auto uses = code_message_numbers(source_root(), code_number_folders());
    EXPECT_GT(uses.size(), 100u);  // the scan found the code
    auto problems = code_number_problems(uses, program_resources().texts);
    // Each problem is a failure of its own, so a single run lists them together.
    for (auto &p : problems) ADD_FAILURE() << p;
}

}  // namespace
