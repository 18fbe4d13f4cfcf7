// File names: the table of endings by file type, the type of a name, the
// ending given to a name, and the path operations (working and current
// directory, relative, stripped and shortened forms, full paths).
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "runtime/utf8.h"

namespace {

// Runs the file name functions against tables of cases and compares the text they return, with a
// trace on each row so that a failure names its input. Two pieces of process-wide state steer the
// results: the working directory in EV.work_dir and the current directory of the process. The
// fixture saves both before a test and puts them back after it, so a test may change either. Each
// test begins with an empty working directory and sets one through set_work_dir where a row asks
// for it.
class Filenames : public ::testing::Test {
protected:
    void SetUp() override {
        setup_mutex();
        memcpy(saved_work_dir_, EV.work_dir, sizeof saved_work_dir_);
        // A zero first byte makes the working directory empty, which sends _add_directory,
        // _full_path and _strip_current_directory to the current directory of the process until a
        // test sets one.
        EV.work_dir[0] = 0;
        ASSERT_NE(getcwd(saved_cwd_, sizeof saved_cwd_), nullptr);
    }
    void TearDown() override {
        memcpy(EV.work_dir, saved_work_dir_, sizeof saved_work_dir_);
        ASSERT_EQ(chdir(saved_cwd_), 0);
    }
    // snprintf cuts a long directory to the buffer and still ends it with a zero byte.
    static void set_work_dir(const char *dir) { snprintf(EV.work_dir, sizeof EV.work_dir, "%s", dir); }
    // getcwd gives no '/' at the end except for the root, so "/tmp" becomes "/tmp/" while "/"
    // stays as it is and does not turn into "//".
    static std::string cwd_slash() {
        char buf[PATH_MAX];
        std::string d = getcwd(buf, sizeof buf);
        return d.back() == '/' ? d : d + '/';
    }
    // Sized from the field itself, so the copies in SetUp and TearDown cover the whole buffer and
    // not just the text up to its zero byte.
    char saved_work_dir_[sizeof EV.work_dir];
    char saved_cwd_[PATH_MAX];
};

TEST_F(Filenames, EndingTableHasEveryTypeAndIsSearchedWithoutCase) {
    // The position in this array is the file type: "kdf" is 0, the empty ending 22, "160" 25 and
    // "xlsx" 37. The tables further down use these numbers directly, so a type inserted in the
    // middle would shift them too.
    const char *expected[NAME_ENDING_COUNT] = {
        "kdf", "kmf", "kmt", "cin", "dat", "tab", "wk1", "xls", "frm", "kgd",
        "prm", "kcd", "txt", "wmf", "gtx", "koc", "kpd", "ksc", "lst", "kcf",
        "kts", "kgf", "",    "cmd", "drv", "160", "gin", "sts", "3km", "4km",
        "400", "kdi", "kdo", "rep", "kpm", "kpa", "csv", "xlsx",
    };
    for (int t = 0; t < NAME_ENDING_COUNT; t++) {
        SCOPED_TRACE(t);
        EXPECT_STREQ(name_endings[t], expected[t]);
        // The empty ending has a place in the table, but a search does not find it: the checks
        // after the loop want -1 for "", even when its own type is asked for.
        if (t == FILE_TYPE_NO_ENDING) continue;
        std::string upper = expected[t];
        // The change is made in place, so it needs the copy; the entries of expected are string
        // literals and must not be written to.
        wordup(&upper[0]);
        EXPECT_EQ(_name_ending_is_type(expected[t], -1), t);
        EXPECT_EQ(_name_ending_is_type(upper.c_str(), -1), t);
        EXPECT_EQ(_name_ending_is_type(upper.c_str(), t), t);
        // A type other than -1 restricts the search to that one entry. The next type is used as
        // the wrong one, and the remainder takes the last type, 37, round to 0.
        EXPECT_EQ(_name_ending_is_type(expected[t], (t + 1) % NAME_ENDING_COUNT), -1);
        // The default -5 is neither a type nor the -1 of a failed search, so getting it back can
        // only mean that the default was used.
        EXPECT_EQ(_get_file_type(("model." + upper).c_str(), -5), t);
    }
    EXPECT_EQ(_name_ending_is_type("", -1), -1);
    EXPECT_EQ(_name_ending_is_type("", FILE_TYPE_NO_ENDING), -1);
    EXPECT_EQ(_name_ending_is_type(nullptr, -1), -1);
    // The whole ending must match: "xl" is just the start of "xls" and "xlsx", and "kdfx" is one
    // letter too long for "kdf".
    EXPECT_EQ(_name_ending_is_type("xl", -1), -1);
    EXPECT_EQ(_name_ending_is_type("kdfx", -1), -1);
    EXPECT_EQ(_name_ending_is_type("kdf", NAME_ENDING_COUNT), -1);
    EXPECT_EQ(_name_ending_is_type("kdf", 1000), -1);
}

struct Ending_case {
    const char *name;
    const char *ending;  // null: none
    int type;            // _get_file_type with default -5
};

TEST_F(Filenames, EndingAndTypeOfAName) {
    // The '.' is looked for among the last five characters, which leaves room for four letters
    // after it. In "book.xlsx" it is the fifth from the end and is found; in "name.abcde" it is
    // the sixth and is not. The ending keeps the case it has in the name, while the type is found
    // without regard to case.
    const Ending_case cases[] = {
        {"book.xlsx", "xlsx", 37},
        {"archive.tar.gz", "gz", -5},
        {"run", nullptr, -5},
        {"run.", "", -5},                    // trailing '.': empty ending, no type
        {"run.KDF", "KDF", 0},
        {"/models/a.b/run.kmf", "kmf", 1},
        {"dir.v1/run", nullptr, -5},          // a '.' in a directory name is no ending
        {"a.b/cd", nullptr, -5},
        {"name.abcde", nullptr, -5},          // '.' before the last five characters
        {".kdf", "kdf", 0},
        {"x.160", "160", 25},
        {"x.3km", "3km", 28},
        {"", nullptr, -5},
    };
    for (const Ending_case &c : cases) {
        SCOPED_TRACE(c.name);
        const char *e = _get_name_ending(c.name);
        // Null and an empty ending are different answers: "run" has no '.' and gives null, "run."
        // has one with nothing after it and gives "".
        if (c.ending)
            EXPECT_STREQ(e, c.ending);
        else
            EXPECT_EQ(e, nullptr);
        EXPECT_EQ(_get_file_type(c.name, -5), c.type);
    }
    EXPECT_EQ(_get_name_ending(nullptr), nullptr);
    EXPECT_EQ(_get_file_type(nullptr, 4), 4);
}

struct Set_ending_case {
    const char *name;
    int type;
    // Zero keeps an ending the name already has; nonzero replaces it, or removes it when the type
    // is the one without an ending.
    int force;
    const char *expected;
};

TEST_F(Filenames, SetNameEnding) {
    // With force, "run.cin" is cut back to "run" and then gets ".kdf"; without it the name stays.
    // The '.' of "run." counts as an ending already there, so it too changes under force alone.
    // White space at the end goes first, including the two-byte no-break space C2 A0. This
    // function looks less far back for an ending than _get_name_ending, which does see "xlsx".
    const Set_ending_case cases[] = {
        {"run", 0, 0, "run.kdf"},
        {"run.cin", 0, 0, "run.cin"},
        {"run.cin", 0, 1, "run.kdf"},
        {"run.cin", 22, 1, "run"},
        {"run", 22, 1, "run"},
        {"run", 22, 0, "run"},
        {"book.xlsx", 7, 0, "book.xlsx.xls"},   // a four-character ending is not seen
        {"book.xlsx", 7, 1, "book.xlsx.xls"},
        {"run.", 0, 0, "run."},
        {"run.", 0, 1, "run.kdf"},
        {"run.k", 3, 1, "run.cin"},
        {"run  ", 0, 0, "run.kdf"},             // trailing white space goes
        {"run\t \xC2\xA0", 3, 0, "run.cin"},
        {"  ", 0, 0, " .kdf"},                  // the first character is always kept
        {"my run", 37, 0, "my run.xlsx"},
        {"a.b/c", 0, 1, "a.b/c.kdf"},           // a '.' in a directory is no ending
        {"dir.v1/run", 1, 0, "dir.v1/run.kmf"},
        {"run", NAME_ENDING_COUNT, 0, "run"},   // no such type: no ending
        {"run", -1, 0, "run"},
        {"", 0, 0, ".kdf"},
    };
    for (const Set_ending_case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(c.type) + " force " + std::to_string(c.force));
        EXPECT_STREQ(_set_name_ending(c.name, c.type, c.force), c.expected);
    }
    EXPECT_STREQ(_set_name_ending(nullptr, 1, 0), ".kmf");
}

TEST_F(Filenames, FilePartCopiesAndSeparators) {
    EXPECT_STREQ(_file_from_full("/a/b/c.kmf"), "c.kmf");
    EXPECT_STREQ(_file_from_full("c.kmf"), "c.kmf");
    EXPECT_STREQ(_file_from_full("/a/b/"), "");
    EXPECT_EQ(_file_from_full(nullptr), nullptr);
    EXPECT_STREQ(file2native("C:\\models\\run.kdf"), "C:/models/run.kdf");
    EXPECT_STREQ(file2native("a/b"), "a/b");
    const char *name = "x/y.kmf";
    char *copy = _get_short_path_name(name);
    EXPECT_STREQ(copy, name);
    // Compares the pointers, not the text: the result must be a separate string from the one
    // passed in.
    EXPECT_NE(copy, name);
}

TEST_F(Filenames, CurrentDirectoryAndChangingIt) {
    EXPECT_EQ(std::string(_get_cwd()), cwd_slash());

    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters.
    char tmpl[] = "/tmp/kes_fn_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    EXPECT_EQ(_change_directory(tmpl), 0);
    EXPECT_EQ(std::string(_get_cwd()), std::string(tmpl) + "/");
    ASSERT_EQ(mkdir((std::string(tmpl) + "/sub").c_str(), 0700), 0);
    // The system resolves this path step by step, so "sub" must already exist for the ".." after
    // it to work.
    EXPECT_EQ(_change_directory("sub/../sub"), 0);  // relative to the current directory
    EXPECT_EQ(std::string(_get_cwd()), std::string(tmpl) + "/sub/");
    // A failed change must leave the current directory where it was, which the next check
    // confirms.
    EXPECT_NE(_change_directory("no-such-directory"), 0);
    EXPECT_EQ(std::string(_get_cwd()), std::string(tmpl) + "/sub/");
    // Leaves the temporary directory before removing it; "sub" goes first because rmdir takes only
    // empty directories.
    ASSERT_EQ(chdir(saved_cwd_), 0);
    rmdir((std::string(tmpl) + "/sub").c_str());
    rmdir(tmpl);
}

struct Add_dir_case {
    const char *work_dir;
    const char *name;
    // Longest result wanted, in bytes; 0 or less asks for the whole path.
    int max;
    const char *expected;
};

TEST_F(Filenames, AddDirectoryAndShortenForDisplay) {
    const char *long_path = "/home/user/projects/very/long/directory/model.kmt";
    // Shortening keeps the file name with its '/' and puts "..." before it. For long_path, 49
    // bytes with max 30, that leaves 30 - 3 - 10 = 17 bytes of directory, "/home/user/projec". The
    // eight characters kept before the name include the dots, so a result can exceed max:
    // "/abcd..." and a 26-byte name make 34 against 20. In the accented rows, max 15 leaves 8
    // bytes, which would end inside a two-byte character, so 7 are kept, the same as for max 14.
    const Add_dir_case cases[] = {
        {"/home/user/models", "run.kdf", 0, "/home/user/models/run.kdf"},
        {"/home/user/models/", "run.kdf", 0, "/home/user/models/run.kdf"},
        {"/home/user/models", "run.kdf", 100, "/home/user/models/run.kdf"},
        {"/home/user/models", "/a/b.kmf", 0, "/a/b.kmf"},
        {"/w", "sub/b.kmf", 0, "sub/b.kmf"},                              // has a '/': unchanged
        {"", long_path, 30, "/home/user/projec.../model.kmt"},
        {"", long_path, static_cast<int>(strlen(long_path)), long_path},
        {"", long_path, -1, long_path},
        {"/home/user/projects/very/long/directory", "model.kmt", 30, "/home/user/projec.../model.kmt"},
        // At least eight characters stay before the file name.
        {"", "/abcdefghij/klmnop/qrstuv/averyveryverylongname.kmt", 20, "/abcd.../averyveryverylongname.kmt"},
        // Keeping eight would reach the last '/': unshortened.
        {"", "/a/b/c/d/averyveryverylongfilename.kmt", 20, "/a/b/c/d/averyveryverylongfilename.kmt"},
        // The cut never splits a character.
        {"", "/\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9/sub/f.k", 15, "/\xC3\xA9\xC3\xA9\xC3\xA9.../f.k"},
        {"", "/\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9/sub/f.k", 14, "/\xC3\xA9\xC3\xA9\xC3\xA9.../f.k"},
    };
    for (const Add_dir_case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " max " + std::to_string(c.max));
        set_work_dir(c.work_dir);
        EXPECT_STREQ(_add_directory(c.name, c.max), c.expected);
    }
    set_work_dir("");
    EXPECT_EQ(std::string(_add_directory("x.kmt", 0)), cwd_slash() + "x.kmt");
    // A null name counts as empty and gives the directory alone, with its '/'.
    EXPECT_EQ(std::string(_add_directory(nullptr, 0)), cwd_slash());
}

struct Relative_case {
    const char *work_dir;
    const char *base;
    const char *path;
    const char *expected;
};

TEST_F(Filenames, RelativeDirectory) {
    // The base must end at a component boundary: "/home/u" is also the start of
    // "/home/user/a.kmf", but an 's' follows it there instead of a '/', so that path comes back
    // whole. A null or empty base means the working directory, and when that is empty too the path
    // is returned unchanged.
    const Relative_case cases[] = {
        {"", "/home/u", "/home/u/models/a.kmf", "models/a.kmf"},
        {"", "/home/u/", "/home/u/models/a.kmf", "models/a.kmf"},
        {"", "/home/u", "/home/user/a.kmf", "/home/user/a.kmf"},   // not under /home/u
        {"", "/home/u", "/other/a.kmf", "/other/a.kmf"},
        {"", "/home/u", "/home/u", ""},
        {"", "/", "/etc/x", "etc/x"},
        {"/w", nullptr, "/w/x.kdf", "x.kdf"},
        {"/w", "", "/w/x.kdf", "x.kdf"},
        {"", nullptr, "/w/x.kdf", "/w/x.kdf"},                      // no working directory
        {"/w", "/v", "/w/x.kdf", "/w/x.kdf"},
    };
    for (const Relative_case &c : cases) {
        SCOPED_TRACE(std::string(c.base ? c.base : "(null)") + " " + c.path);
        set_work_dir(c.work_dir);
        EXPECT_STREQ(_get_relative_directory(c.base, c.path), c.expected);
    }
    EXPECT_STREQ(_get_relative_directory("/a", nullptr), "");
}

struct Strip_case {
    const char *work_dir;
    const char *base;
    const char *path;
    // The bare name when the file lies directly in the base directory, otherwise the full path,
    // even for a file in a directory below the base.
    const char *result;
    const char *dir;
    const char *name;
    const char *full;
};

TEST_F(Filenames, StripCurrentDirectory) {
    // Directories are compared without case, but dir and full keep the spelling of the path, as in
    // "/DATA/MODELS/". A plain name takes dir from the base exactly as given, with or without a
    // '/' at its end. A name with a '/' in it, such as "./run.kdf", is resolved to a full path
    // first, so its dir ends in '/'.
    const Strip_case cases[] = {
        {"", "/data/Models", "/data/models/run.kdf", "run.kdf", "/data/models/", "run.kdf", "/data/models/run.kdf"},
        {"", "/data/Models/", "/DATA/MODELS/run.kdf", "run.kdf", "/DATA/MODELS/", "run.kdf", "/DATA/MODELS/run.kdf"},
        {"", "/data/Models", "  run.kdf \t", "run.kdf", "/data/Models", "run.kdf", "/data/Models/run.kdf"},
        {"", "/data/Models/", "run.kdf", "run.kdf", "/data/Models/", "run.kdf", "/data/Models/run.kdf"},
        {"", "/data/Models", "/data/models/sub/run.kdf", "/data/models/sub/run.kdf", "/data/models/sub/", "run.kdf",
         "/data/models/sub/run.kdf"},
        {"", "/data/Models", "sub/../run.kdf", "run.kdf", "/data/Models/", "run.kdf", "/data/Models/run.kdf"},
        {"", "/data/Models", "./run.kdf", "run.kdf", "/data/Models/", "run.kdf", "/data/Models/run.kdf"},
        {"", "/data/Models", "/other/run.kdf", "/other/run.kdf", "/other/", "run.kdf", "/other/run.kdf"},
        {"/w/", nullptr, "/W/a.kmf", "a.kmf", "/W/", "a.kmf", "/W/a.kmf"},
        {"/w", "", "b.kmf", "b.kmf", "/w", "b.kmf", "/w/b.kmf"},
    };
    for (const Strip_case &c : cases) {
        SCOPED_TRACE(std::string(c.base ? c.base : "(null)") + " " + c.path);
        set_work_dir(c.work_dir);
        // Null at first, so an output the call left unset would show up as a mismatch.
        char *dir = nullptr, *name = nullptr, *full = nullptr;
        EXPECT_STREQ(_strip_current_directory(c.base, c.path, &dir, &name, &full), c.result);
        EXPECT_STREQ(dir, c.dir);
        EXPECT_STREQ(name, c.name);
        EXPECT_STREQ(full, c.full);
        // The three outputs are optional, and leaving them out must not change the result.
        EXPECT_STREQ(_strip_current_directory(c.base, c.path, nullptr, nullptr, nullptr), c.result);
    }

    // No base and no working directory: the current directory.
    set_work_dir("");
    std::string inside = cwd_slash() + "x.kdf";
    EXPECT_STREQ(_strip_current_directory(nullptr, inside.c_str(), nullptr, nullptr, nullptr), "x.kdf");
    EXPECT_STREQ(_strip_current_directory(nullptr, nullptr, nullptr, nullptr, nullptr), "");
}

struct Full_case {
    const char *dir;
    const char *name;
    const char *expected;
};

TEST_F(Filenames, FullPaths) {
    // The final 1 replaces a value inherited from the environment, so the rows see exactly these
    // values.
    setenv("KES_TEST_HOME", "/home/tester", 1);
    setenv("KES_TEST_EMPTY", "", 1);
    setenv("KES_TEST_NESTED", "%KES_TEST_HOME%", 1);
    setenv("KES_TEST_DOTS", "/srv/data/../lib", 1);
    setenv("KES_TEST_REL", "proj", 1);
    setenv("KES_TEST_SHELL", "$(touch x); `y`", 1);
    unsetenv("KES_TEST_UNSET");
    // A variable is expanded just at the start of a name and when a '/' follows its second '%'.
    // This comes before backslashes are turned, so "%KES_TEST_HOME%\x" keeps its percent signs. It
    // also comes before the test for an absolute path and the removal of "..":
    // "%KES_TEST_HOME%/../y" becomes "/home/tester/../y", which drops "/d" and ends as "/home/y".
    // An unset or empty variable leaves the text as it is.
    const Full_case cases[] = {
        {"/d", "x", "/d/x"},
        {"/d/", "x", "/d/x"},
        {"/d", "/abs/x", "/abs/x"},
        {"/d", "a/b/../c", "/d/a/c"},
        {"/d", "/a/b/../c", "/a/c"},
        {"/d", "a//b", "/d/a/b"},
        {"/d", "//srv/x", "//srv/x"},          // two separators at the start stay
        {"/d", "///srv//x", "//srv/x"},
        {"/d", "./a/./b", "/d/a/b"},
        {"/d", "a\\b\\..\\c", "/d/a/c"},
        {"/d\\", "x", "/d/x"},
        {"/d", "../x", "/x"},
        {"/d", "../../../x", "/x"},            // nothing above the root
        {"/d", "a/..b/c./.x", "/d/a/..b/c./.x"},
        {"/d", "a/b/..", "/d/a/b/.."},         // only components followed by a separator
        {"/d", "a/./", "/d/a/"},
        {"/d", "", "/d/"},
        {"rel", "../../x", "../x"},            // a relative result keeps what it cannot resolve
        {"/d", "%KES_TEST_HOME%/x", "/home/tester/x"},
        {"/d", "%KES_TEST_HOME%/../y", "/home/y"},
        {"/d", "%KES_TEST_UNSET%/x", "/d/%KES_TEST_UNSET%/x"},
        {"/d", "%KES_TEST_EMPTY%/x", "/d/%KES_TEST_EMPTY%/x"},
        {"/d", "%KES_TEST_HOME%x", "/d/%KES_TEST_HOME%x"},
        {"/d", "%KES_TEST_HOME%\\x", "/d/%KES_TEST_HOME%/x"},
        {"/d", "%%/x", "/d/%%/x"},
        {"/d", "%KES/TEST%/x", "/d/%KES/TEST%/x"},
        {"/d", "a/%KES_TEST_HOME%/x", "/d/a/%KES_TEST_HOME%/x"},
        {"/d", "%KES_TEST_NESTED%/x", "/d/%KES_TEST_HOME%/x"},   // values are not expanded again
        {"/d", "%KES_TEST_DOTS%/x", "/srv/lib/x"},
        {"/d", "%KES_TEST_REL%/x", "/d/proj/x"},
        {"/d", "%KES_TEST_SHELL%/x", "/d/$(touch x); `y`/x"},   // plain text, no shell
    };
    for (const Full_case &c : cases) {
        SCOPED_TRACE(std::string(c.dir) + " + " + c.name);
        EXPECT_STREQ(_full_path(c.dir, c.name), c.expected);
    }

    // A null or empty directory means the working directory, and the current directory once that
    // is empty as well.
    set_work_dir("/work/dir");
    EXPECT_STREQ(_full_path(nullptr, "x.kmf"), "/work/dir/x.kmf");
    EXPECT_STREQ(_full_path("", "x.kmf"), "/work/dir/x.kmf");
    set_work_dir("");
    EXPECT_EQ(std::string(_full_path(nullptr, "x.kmf")), cwd_slash() + "x.kmf");
    EXPECT_EQ(std::string(_full_path(nullptr, nullptr)), cwd_slash());
}

}  // namespace
