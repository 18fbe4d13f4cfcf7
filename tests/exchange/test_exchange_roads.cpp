// The data exchange on the roads a user takes: kesdata's flags and the
// program's command strings (run by kesrun --commands), each checked by
// the file it writes; workbooks also by a spreadsheet program reading them.
#include <stdlib.h>

#include <string>
#include <vector>

#include "tests/engine/sim_fixture.h"
#include "tests/exchange/workbook_builder.h"
#include "tests/support/file_helpers.h"
#include "tests/support/run_program.h"

namespace {

const std::string FIXTURES = std::string(KES_TEST_DATA) + "/fixtures/";

// A model with constants over two ranges, a level, and a data variable
// read from cells (so that its run has a second, data time axis).
std::string model_text() {
    return "{UTF-8}\nr : a, b\n\t~\t\n\t~\t\n\t|\n\ns : s1, s2\n\t~\t\n\t~\t\n\t|\n\n" +
           entry("stock = INTEG(flow, 1)") + entry("flow = 1") + entry("k[r] = 2, 3") + entry("m[s] = 7, 8") +
           entry("x[r] = stock * k[r]") +
           entry("obs := GET DIRECT DATA('cells.tab', '', 'A', 'B1')") + entry("y = obs * 1") +
           control_text(0, 4, 0.5, "1");
}

class Exchange_roads : public ::testing::Test {
protected:
    void SetUp() override {
        dir = make_temp_dir("kes_roads");
        ASSERT_FALSE(dir.empty());
        spit(dir + "/cells.tab", "0\t5\n2\t7\n4\t9\n");
        spit(dir + "/m.kmt", model_text());
        ASSERT_EQ(tool("kmt2kmf", {"m.kmt", "m.kmf"}), 0);
        ASSERT_EQ(tool("kesrun", {"m.kmf", "--run", "base", "--out", "."}), 0);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // kesdata with its arguments in the folder; its status, and what it
    // printed (standard error included) into *said.
    int kesdata(const std::vector<std::string> &args, std::string *said = nullptr) { return tool("kesdata", args, said); }
    // A program of the build folder run in the test's folder.
    int tool(const char *program, const std::vector<std::string> &args, std::string *said = nullptr) {
        std::string out;
        int status = run_program(program, args, dir, &out, true, true);
        if (said) *said = out;
        return status;
    }
    std::string read(const std::string &name) { return slurp(dir + "/" + name); }
    std::string dir;
};

const std::string TIME_ROW = "Time\t0\t1\t2\t3\t4\n";
const std::string SINGLES =
    "FINAL TIME\t4\nflow\t1\nINITIAL TIME\t0\nk[a]\t2\nk[b]\t3\nm[s1]\t7\nm[s2]\t8\nSAVEPER\t1\n";
const std::string SERIES = "stock\t1\t2\t3\t4\t5\nTIME STEP\t0.5\nx[a]\t2\t4\t6\t8\t10\nx[b]\t3\t6\t9\t12\t15\n"
                           "y\t5\t6\t7\t8\t9\n";
const std::string DATA_ROWS = "Time\t0\t2\t4\nobs\t5\t7\t9\n";

}  // namespace

// Each export flag of kesdata, as the option letters and numbers of the
// export: the file written.
TEST_F(Exchange_roads, KesdataExportFlags) {
    spit(dir + "/vars.txt", "x[r]\nstock\n");
    struct Case {
        std::vector<std::string> flags;
        const char *output;
        std::string text;
    } cases[] = {
        {{"--as", "tab"}, "all.tab", TIME_ROW + SINGLES + SERIES + DATA_ROWS},
        // ! leaves out the data-times row.
        {{"--as", "tab", "--no-time-rows"}, "n.tab", TIME_ROW + SINGLES + SERIES + "obs\t5\t7\t9\n"},
        // A time window: every 2 from 1; a decimal comma.
        {{"--as", "tab", "--vars", "vars.txt", "--every", "2", "--from", "1", "--decimal-comma"},
         "w.tab",
         "Time\t1\t3\nx[a]\t4\t8\nx[b]\t6\t12\nstock\t2\t4\n"},
        {{"--as", "tab", "--vars", "vars.txt", "--from", "3", "--to", "4"}, "ft.tab",
         "Time\t3\t4\nx[a]\t8\t10\nx[b]\t12\t15\nstock\t4\t5\n"},
        // [ puts the subscripts into columns of their own; * runs time down.
        {{"--as", "tab", "--vars", "vars.txt", "--subscript-columns"}, "s.tab",
         "Time\t\t0\t1\t2\t3\t4\nx\ta\t2\t4\t6\t8\t10\nx\tb\t3\t6\t9\t12\t15\nstock\t\t1\t2\t3\t4\t5\n"},
        {{"--as", "tab", "--vars", "vars.txt", "--down", "--subscript-columns"}, "d.tab",
         "Time\tx\tx\tstock\n\ta\tb\t\n0\t2\t3\t1\n1\t4\t6\t2\n2\t6\t9\t3\n3\t8\t12\t4\n4\t10\t15\t5\n"},
        {{"--as", "dat", "--vars", "vars.txt", "--to", "1"}, "v.dat", "x[a]\n0\t2\n1\t4\nx[b]\n0\t3\n1\t6\nstock\n0\t1\n1\t2\n"},
        // The data list: a column for each range of the names listed (not s),
        // the extra columns (! the run's name), any ending kept.
        {{"--as", "list", "--vars", "vars.txt", "--to", "0", "--subscript-columns", "--extra-columns", "sc\\t!"},
         "l.list",
         "Variable\tr\tColumn1\tColumn2\tTime\tValue\nx\ta\tsc\tbase\t0\t2\nx\tb\tsc\tbase\t0\t3\n"
         "stock\t\tsc\tbase\t0\t1\n"},
        {{"--as", "list", "--vars", "vars.txt", "--from", "4", "--decimal-comma"}, "c.txt",
         "Variable\tTime\tValue\nx[a]\t4\t10\nx[b]\t4\t15\nstock\t4\t5\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> args = {"export", "base.kdf", "-o", c.output};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        std::string said;
        ASSERT_EQ(kesdata(args, &said), 0) << said;
        EXPECT_EQ(read(c.output), c.text);
    }
    // + appends: a second export of the same lines after the first.
    std::vector<std::string> twice = {"export", "base.kdf", "--as", "dat", "--vars", "vars.txt", "--to", "0", "--append", "-o",
                                      "twice.dat"};
    ASSERT_EQ(kesdata(twice), 0);
    ASSERT_EQ(kesdata(twice), 0);
    EXPECT_EQ(read("twice.dat"), "x[a]\n0\t2\nx[b]\n0\t3\nstock\n0\t1\nx[a]\n0\t2\nx[b]\n0\t3\nstock\n0\t1\n");
}

// Workbooks and worksheets in both layouts, read by gnumeric's ssconvert;
// a workbook's labels in the code page asked for.
TEST_F(Exchange_roads, KesdataWorkbooksOpenInASpreadsheetProgram) {
    ASSERT_EQ(system("command -v ssconvert >/dev/null 2>&1"), 0) << "scripts/install-deps --test installs gnumeric";
    spit(dir + "/vars.txt", "Größe\nstock\n");
    spit(dir + "/ascii.txt", "x[a]\nstock\n");
    spit(dir + "/u.kmt", model_text() + entry("Größe = 2.5"));
    ASSERT_EQ(tool("kmt2kmf", {"u.kmt", "u.kmf"}), 0);
    ASSERT_EQ(tool("kesrun", {"u.kmf", "--run", "u", "--out", "."}), 0);
    struct Case {
        std::vector<std::string> flags;
        const char *output;
        const char *csv;
    } cases[] = {
        {{"--as", "xls", "--code-page", "1252"}, "across.xls", "Time,0,1,2,3,4\nGröße,2.5,,,,\nstock,1,2,3,4,5\n"},
        {{"--as", "xls", "--code-page", "1252", "--down"}, "down.xls", "Time,Größe,stock\n0,2.5,1\n1,,2\n2,,3\n3,,4\n4,,5\n"},
        // A worksheet has no code page: its labels stay as they are (here ASCII).
        {{"--as", "wk1", "--vars", "ascii.txt", "--to", "1"}, "across.wk1", "Time,0,1\nx[a],2,4\nstock,1,2\n"},
        {{"--as", "wk1", "--vars", "ascii.txt", "--down", "--from", "3"}, "down.wk1", "Time,x[a],stock\n3,8,4\n4,10,5\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> args = {"export", "u.kdf", "-o", c.output};
        if (c.flags[1] == "xls") args.insert(args.end(), {"--vars", "vars.txt"});
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        ASSERT_EQ(kesdata(args), 0);
        std::string csv = dir + "/" + c.output + ".csv";
        std::string cmd = "ssconvert '" + dir + "/" + c.output + "' '" + csv + "' >/dev/null 2>&1";
        ASSERT_EQ(system(cmd.c_str()), 0);
        EXPECT_EQ(slurp(csv), c.csv);
    }
}

// The four layouts of a sensitivity run's export and their options: the
// heading and the first column of each row.
TEST_F(Exchange_roads, KesdataSensitivityLayouts) {
    spit(dir + "/s.ksc", "3,M,3\nk[a] = RANDOM_UNIFORM(1, 2)\n");
    spit(dir + "/s.lst", "stock\nk[a]\n");
    ASSERT_EQ(tool("kesrun", {"m.kmf", "--run", "sens", "--out", ".", "--sensitivity", "s.ksc", "--save", "s.lst"}), 0);
    struct Case {
        std::vector<std::string> flags;
        const char *heading;
        std::vector<std::string> first_cells;
    } cases[] = {
        {{}, "Name\t1\t2\t3", {"k[a]", "T1 stock", "T2 stock", "T3 stock", "T4 stock", "T5 stock"}},
        {{"--final"}, "Name\t1\t2\t3", {"k[a]", "stock"}},
        {{"--final", "--unnamed"}, "Name\t1\t2\t3", {"k[a]", "stock"}},  // ! keeps the names on
        {{"--across"}, "Name\tk[a]\tT1 stock\tT2 stock\tT3 stock\tT4 stock\tT5 stock", {"1", "2", "3"}},
        {{"--unnamed"}, "Name\t0\t1\t2\t3\t4", {"S1 k[a]", "S1 stock", "S2 k[a]", "S2 stock", "S3 k[a]", "S3 stock"}},
        {{"--unnamed", "--run-subscript"},
         "Name\t0\t1\t2\t3\t4",
         {"k[a,S1]", "stock[S1]", "k[a,S2]", "stock[S2]", "k[a,S3]", "stock[S3]"}},
        {{"--unnamed", "--across"}, "Name\tS1 k[a]\tS1 stock\tS2 k[a]\tS2 stock\tS3 k[a]\tS3 stock", {"0", "1", "2", "3", "4"}},
    };
    for (const Case &c : cases) {
        std::string trace;
        for (auto &f : c.flags) trace += f + " ";
        SCOPED_TRACE(trace);
        std::vector<std::string> args = {"export", "sens.kdf", "--as", "sens", "-o", "s.tab"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        ASSERT_EQ(kesdata(args), 0);
        std::vector<std::string> lines;
        std::string text = read("s.tab");
        for (size_t at = 0; at < text.size();) {
            size_t nl = text.find('\n', at);
            lines.push_back(text.substr(at, nl - at));
            at = nl == std::string::npos ? text.size() : nl + 1;
        }
        ASSERT_EQ(lines.size(), c.first_cells.size() + 1) << text;
        EXPECT_EQ(lines[0], c.heading);
        for (size_t i = 0; i < c.first_cells.size(); i++)
            EXPECT_EQ(lines[i + 1].substr(0, lines[i + 1].find('\t')), c.first_cells[i]);
    }
    // A run that holds no sensitivity simulations writes nothing and says so.
    std::string said;
    EXPECT_EQ(kesdata({"export", "base.kdf", "--as", "sens", "-o", "none.tab"}, &said), 1);
    EXPECT_NE(said.find("base.kdf holds no sensitivity simulations"), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(dir + "/none.tab"));
}

// The conversion's fields from kesdata: the code page of a DAT or tab
// text, a workbook's sheet by name or number (of several, none named: the
// first, with a warning).
TEST_F(Exchange_roads, KesdataConvertFields) {
    spit(dir + "/latin.dat", "Gr\xF6\xDF" "e\n1 2\n");
    spit(dir + "/latin.tab", "Time\t1\nGr\xF6\xDF" "e\t3\n");
    spit(dir + "/book.xls", compound_document(sales_book().stream()));
    struct Case {
        std::vector<std::string> args;
        const char *row;  // in the dataset exported back as a tab table
        const char *said;
    } cases[] = {
        {{"latin.dat", "--code-page", "1252", "-o", "c.kdf"}, "Größe\t2\n", nullptr},
        {{"latin.tab", "--code-page", "1252", "-o", "c.kdf"}, "Größe\t3\n", nullptr},
        {{"book.xls", "--sheet", "other", "-o", "c.kdf"}, "Sales\t4\n", nullptr},
        {{"book.xls", "--sheet", "2", "-o", "c.kdf"}, "Sales\t4\n", nullptr},
        {{"book.xls", "-o", "c.kdf"}, "Sales\t5\t6.5\t7\n", "book.xls has 2 worksheets and none was named: Data was read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = {"convert"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string said;
        ASSERT_EQ(kesdata(args, &said), 0) << said;
        if (c.said) {
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        }
        ASSERT_EQ(kesdata({"export", "c.kdf", "--as", "tab", "-o", "back.tab"}), 0);
        EXPECT_NE(read("back.tab").find(c.row), std::string::npos) << read("back.tab");
    }
    std::string said;
    EXPECT_EQ(kesdata({"convert", "book.xls", "--sheet", "3"}, &said), 1);
    EXPECT_NE(said.find("3 names no sheet of"), std::string::npos) << said;
}

// Messages that say why: the converter's message with the file and line,
// the names an export does not find, and the forms kesdata cannot answer.
TEST_F(Exchange_roads, KesdataMessagesSayWhy) {
    spit(dir + "/bad.dat", "X\n1 2\nY\n1 abc\n2 3\n");
    spit(dir + "/vars.txt", "stock\nnosuch\nx[c]\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<const char *> said;
    } cases[] = {
        {{"convert", "bad.dat"}, 1, {"A value is not a number", "at line 4 of bad.dat", "bad.dat was not converted"}},
        {{"export", "base.kdf", "--as", "tab", "--vars", "vars.txt", "-o", "v.tab"},
         1,
         {"nosuch is not in the run base.kdf", "x[c] is not in the run base.kdf"}},
        {{"export", "?Which run", "--as", "tab", "-o", "q.tab"}, 2, {"asks the program's user"}},
        {{"export", "base.kdf", "--as", "tab", "--across", "-o", "q.tab"}, 2, {"--across is no option"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::string said;
        EXPECT_EQ(kesdata(c.args, &said), c.status);
        for (const char *s : c.said) EXPECT_NE(said.find(s), std::string::npos) << said;
    }
    // The names it found are exported all the same.
    EXPECT_EQ(read("v.tab"), TIME_ROW + "stock\t1\t2\t3\t4\t5\n");
}

// The program's command strings for the data commands, run from a script
// as an application's buttons run them: each takes its files from its
// options and asks nothing (without windows a question would be logged as
// a line "[caption] text"); a file written outside the model's folder is
// refused. Without its files the command asks.
TEST_F(Exchange_roads, CommandStringsTakeTheirFilesAndAskNothing) {
    spit(dir + "/d.dat", "X\n1 2\n2 3\n");
    spit(dir + "/latin.dat", "Gr\xF6\xDF" "e\n1 2\n");
    spit(dir + "/t.tab", "Time\t1\t2\nX\t4\t5\n");
    spit(dir + "/book.xls", compound_document(sales_book().stream()));
    spit(dir + "/s.ksc", "2,M,3\nk[a] = RANDOM_UNIFORM(1, 2)\n");
    spit(dir + "/s.lst", "stock\n");
    ASSERT_EQ(tool("kesrun", {"m.kmf", "--run", "sens", "--out", ".", "--sensitivity", "s.ksc", "--save", "s.lst"}), 0);
    struct Case {
        const char *command;
        const char *file;  // written, exported back as a tab table when a dataset
        const char *holds;
    } cases[] = {
        {"MENU>DAT2KDF|d.dat|out.kdf", "out.kdf", "X\t2\t3\n"},
        {"MENU>DAT2KDF|d.dat|!", "d.kdf", "X\t2\t3\n"},
        {"MENU>DAT2KDF|latin.dat|l.kdf|1252", "l.kdf", "Größe\t2\n"},
        {"MENU>TAB2KDF|t.tab|t2", "t2.kdf", "X\t4\t5\n"},
        {"MENU>SS2KDF|t.tab|t3.kdf||65001", "t3.kdf", "X\t4\t5\n"},
        {"MENU>XLS2KDF|book.xls|b.kdf||Other", "b.kdf", "Sales\t4\n"},
        {"MENU>KDF2TAB|base.kdf|c1.tab||*", "c1.tab", "Time\tFINAL TIME\tflow"},
        // Without a list the data list has a column for every range.
        {"MENU>KDF2DLIST|base.kdf|c2.txt||[:sc\\t!", "c2.txt", "stock\t\t\tsc\tbase\t4\t5\n"},
        {"MENU>KDF2DAT|base.kdf|!", "base.dat", "stock\n0\t1\n"},
        {"MENU>KDF2WK1|base.kdf|c3", "c3.wk1", "stock"},
        {"MENU>KDF2XLS|base.kdf|c4.xls||E|2", "c4.xls", "stock"},
        {"MENU>SENS2TAB|sens.kdf|c5.tab|!", "c5.tab", "Name\t1\t2\n"},
        {"MENU>KDF2TAB|base.kdf", "base.tab", "Time\t0\t1\t2\t3\t4\n"},
    };
    std::string script;
    for (const Case &c : cases) script += std::string(c.command) + "\n";
    script += "MENU>DAT2KDF|d.dat|../outside.kdf\n";
    spit(dir + "/script.txt", script);
    std::string said;
    // The refused line is an error of the script: status 1.
    ASSERT_EQ(tool("kesrun", {"m.kmf", "--commands", "script.txt"}, &said), 1) << said;
    EXPECT_NE(said.find("14 command strings run, 1 stopped"), std::string::npos) << said;
    EXPECT_EQ(said.find("\n["), std::string::npos) << said;  // no question
    EXPECT_NE(said.find("outside.kdf lies outside the folder of the model"), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(dir + "/../outside.kdf"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        std::string text = read(c.file);
        if (std::string(c.file).find(".kdf") != std::string::npos) {
            ASSERT_EQ(kesdata({"export", c.file, "--as", "tab", "-o", "back.tab"}), 0);
            text = read("back.tab");
        }
        EXPECT_NE(text.find(c.holds), std::string::npos) << text;
    }
    // A decimal comma asked of a workbook changes nothing there (tab tables
    // and lists only); the time window every 2 from 0 keeps 0, 2 and 4.
    ASSERT_EQ(system(("ssconvert '" + dir + "/c4.xls' '" + dir + "/c4.csv' >/dev/null 2>&1").c_str()), 0);
    EXPECT_NE(read("c4.csv").find("Time,0,2,4\n"), std::string::npos) << read("c4.csv");

    // The same commands without their files ask (and, unanswered, write nothing).
    spit(dir + "/ask.txt", "MENU>DAT2KDF\nMENU>KDF2TAB|?Which run\n");
    ASSERT_EQ(tool("kesrun", {"m.kmf", "--commands", "ask.txt"}, &said), 0) << said;
    EXPECT_NE(said.find("[Choose the data file to import]"), std::string::npos) << said;
    EXPECT_NE(said.find("[Which run]"), std::string::npos) << said;
}

// A model whose constants, data and lookup come from named ranges of a
// workbook made by a spreadsheet program (constants also by ":=", and a
// table by "=="): converted and run by the tools, its values those of the
// cells.
TEST_F(Exchange_roads, NamedRangesInAModelConvertAndRun) {
    spit(dir + "/named.xls", slurp(FIXTURES + "named_biff8.xls"));
    spit(dir + "/n.kmt",
         "{UTF-8}\nrow : r1, r2\n\t~\t\n\t~\t\n\t|\n\ncol : c1, c2, c3\n\t~\t\n\t~\t\n\t|\n\n"
         "e : e1, e2\n\t~\t\n\t~\t\n\t|\n\n" +
             entry("v[row, col] = GET XLS CONSTANTS('named.xls', 'Values', 'valuev')") +
             entry("w[col, row] := GET XLS CONSTANTS('named.xls', 'Values', 'valuev*')") +
             entry("t[row, col] == TABBED ARRAY(1\t2\t3\n4\t5\t6)") +
             entry("rate = GET XLS CONSTANTS('named.xls', 'Values', 'rate')") +
             entry("sales[e] := GET XLS DATA('named.xls', 'Values', 'times_down', 'sales_down')") +
             entry("price(GET XLS LOOKUPS('named.xls', 'Values', 'times_across', 'price_across'))") +
             entry("p = price(Time * 5)") +
             entry("q = 2 * GET XLS LOOKUPS('named.xls', 'Values', 'times_across', 'price_across')(Time * 5)") + entry("total = v[r2, c3] + w[c1, r2] + rate + sales[e2]") +
             control_text(0, 3, 1, "1"));
    std::string said;
    ASSERT_EQ(tool("kmt2kmf", {"n.kmt", "n.kmf"}, &said), 0) << said;
    ASSERT_EQ(tool("kesrun", {"n.kmf", "--run", "n", "--out", "."}, &said), 0) << said;
    ASSERT_EQ(kesdata({"export", "n.kdf", "--as", "tab", "-o", "n.tab"}, &said), 0) << said;
    const std::string tab = read("n.tab");
    for (const char *row : {"v[r1,c1]\t1.5\n", "v[r1,c3]\t3.5\n", "v[r2,c2]\t5\n", "w[c1,r2]\t4\n", "w[c3,r1]\t3.5\n",
                            "rate\t0.25\n", "sales[e1]\t10\t11\t12\t13\n", "sales[e2]\t20\t21\t22\t23\n",
                            "p\t1\t2\t3\t4\n", "total\t30.25\t31.25\t32.25\t33.25\n", "t[r2,c1]\t4\n", "q\t2\t4\t6\t8\n"})
        EXPECT_NE(tab.find(row), std::string::npos) << row << "\n" << tab;
}

// Constants, data and a lookup taken from a stored run by the model's own
// equations, converted and run by the tools.
TEST_F(Exchange_roads, StoredRunFunctionsInAModelConvertAndRun) {
    spit(dir + "/s.kmt", "{UTF-8}\nr : a, b\n\t~\t\n\t~\t\n\t|\n\n" +
                             entry("kk[r] = GET RUN CONSTANTS('base.kdf', 'k[r]', 0)") +
                             entry("s2 = GET RUN CONSTANTS('base.kdf', 'stock', 2)") +
                             entry("st := GET RUN DATA('base.kdf', 'stock', 0, 0)") +
                             entry("xs(GET RUN LOOKUPS('base.kdf', 'x[a]', 0, 0))") +
                             entry("z = st + kk[b] + xs(Time) + s2") + control_text(0, 4, 1, "1"));
    std::string said;
    ASSERT_EQ(tool("kmt2kmf", {"s.kmt", "s.kmf"}, &said), 0) << said;
    ASSERT_EQ(tool("kesrun", {"s.kmf", "--run", "s", "--out", "."}, &said), 0) << said;
    ASSERT_EQ(kesdata({"export", "s.kdf", "--as", "tab", "-o", "s.tab"}, &said), 0) << said;
    const std::string tab = read("s.tab");
    // stock is 1 + t, x[a] is 2 + 2t, k[b] is 3 and stock at 2 is 3.
    for (const char *row : {"kk[a]\t2\n", "kk[b]\t3\n", "s2\t3\n", "z\t9\t12\t15\t18\t21\n", "st\t1\t2\t3\t4\t5\n"})
        EXPECT_NE(tab.find(row), std::string::npos) << row << "\n" << tab;
}
