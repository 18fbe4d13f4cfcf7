// Payload archives: made, scrambled, read back, damaged ones refused, and
// names from the archive kept under their folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <set>

#include "installer/wizard/payload.h"
#include "installer/wizard/payload_maker.h"
#include "installer/wizard/safe_paths.h"
#include "tests/support/file_helpers.h"
#include "tests/support/run_program.h"

namespace {

class PayloadTest : public ::testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir("kes_payload"); }
    void TearDown() override { system(("rm -rf '" + dir + "'").c_str()); }
    // A disk file of the members; its path.
    std::string disk(const std::vector<std::pair<std::string, std::string>> &members, const std::string &name = "disk2.kip") {
        std::string problem;
        EXPECT_EQ(make_zip_of(members, dir + "/plain.zip", &problem), 0) << problem;
        EXPECT_EQ(write_payload(dir + "/plain.zip", "", dir + "/" + name, &problem), 0) << problem;
        return dir + "/" + name;
    }
    std::string dir;
    Payload p;
};

// A folder that is not there, not a folder, or holds nothing makes no
// payload, and the problem names the folder.
TEST_F(PayloadTest, AFolderThatGivesNoFilesMakesNoPayload) {
    mkdir((dir + "/empty").c_str(), 0755);
    spit(dir + "/plain.txt", "x");
    const struct {
        const char *folder, *said;
    } cases[] = {{"/missing", "cannot read the folder "}, {"/plain.txt", "cannot read the folder "},
                 {"/empty", "holds no files"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        std::string problem;
        EXPECT_EQ(make_payload_zip(dir + c.folder, dir + "/p.zip", &problem), -1);
        EXPECT_NE(problem.find(c.said), std::string::npos) << problem;
        EXPECT_NE(problem.find(dir + c.folder), std::string::npos) << problem;
        EXPECT_NE(access((dir + "/p.zip").c_str(), F_OK), 0);
    }
}

TEST_F(PayloadTest, FolderRoundTripAppendedAndOnDisk) {
    mkdir((dir + "/src").c_str(), 0755);
    mkdir((dir + "/src/help").c_str(), 0755);
    std::string big;
    for (int i = 0; i < 200001; i++) big += (char)('a' + i % 23);  // not a multiple of 4 in any form
    spit(dir + "/src/INSTALL.SRC", ":EXE=kestro\n");
    spit(dir + "/src/help/guide.txt", big);
    spit(dir + "/src/program", "#!/bin/sh\n");
    chmod((dir + "/src/program").c_str(), 06755);  // the payload keeps no special bits
    chmod((dir + "/src/help/guide.txt").c_str(), 0640);
    spit(dir + "/installer", std::string(12345, '\x7f'));
    std::string problem;
    ASSERT_EQ(make_payload_zip(dir + "/src", dir + "/p.zip", &problem), 0) << problem;
    ASSERT_EQ(write_payload(dir + "/p.zip", dir + "/installer", dir + "/setup", &problem), 0) << problem;
    ASSERT_EQ(write_payload(dir + "/p.zip", "", dir + "/disk2.kip", &problem), 0) << problem;
    // the bytes are stored scrambled: no ZIP signature where the archive starts
    const std::string setup = slurp(dir + "/setup"), plain = slurp(dir + "/p.zip");
    EXPECT_EQ(setup.substr(0, 12345), std::string(12345, '\x7f'));
    EXPECT_NE(setup.substr(12345, 4), plain.substr(0, 4));
    EXPECT_EQ(plain.substr(0, 2), "PK");
    for (bool own : {true, false}) {
        ASSERT_EQ(payload_open(&p, (dir + (own ? "/setup" : "/disk2.kip")).c_str(), own), 0) << p.problem;
        std::string text;
        ASSERT_TRUE(ExtractMemberToMemory(&p, "INSTALL.SRC", &text)) << p.problem;
        EXPECT_EQ(text, ":EXE=kestro\n");
        ASSERT_TRUE(ExtractMemberToMemory(&p, "help/guide.txt", &text)) << p.problem;
        EXPECT_EQ(text, big);
        EXPECT_FALSE(ExtractMemberToMemory(&p, "missing", &text));
        int last = -1;
        ASSERT_TRUE(payload_extract_to_file(&p, payload_find(&p, "help/guide.txt"), dir + "/out.txt", false, 0640,
                                            [&](uint64_t d, uint64_t s) { last = progress_percent(d, s); }));
        EXPECT_EQ(slurp(dir + "/out.txt"), big);
        EXPECT_EQ(last, 100);
        EXPECT_EQ(payload_member_mode(&p, payload_find(&p, "program")), 0755);
        EXPECT_EQ(payload_member_mode(&p, payload_find(&p, "help/guide.txt")), 0640);
        payload_close(&p);
    }
    // the installer without a payload, or with a trailer pointing past the end
    EXPECT_EQ(payload_open(&p, (dir + "/installer").c_str(), true), -1);
    std::string bad = setup;
    bad[bad.size() - 1] = '\x40';
    spit(dir + "/bad", bad);
    EXPECT_EQ(payload_open(&p, (dir + "/bad").c_str(), true), -1);
    EXPECT_EQ(p.problem, "damaged payload trailer");
}

TEST_F(PayloadTest, DamagedArchivesAreRefusedWithAReason) {
    const std::string path = disk({{"a.txt", std::string(5000, 'x')}, {"b.txt", "hello"}});
    const std::string good = slurp(path);
    struct Case {
        const char *what;
        std::string bytes;
        bool opens;  // false: refused when opened; true: may open, but a.txt does not come out
    } cases[] = {
        {"empty", "", false},
        {"cut in half", good.substr(0, good.size() / 2), false},
        {"unscrambled", slurp(dir + "/plain.zip"), false},
        {"member data changed", good, true},
        {"local header changed", good, true},
    };
    cases[3].bytes[40] ^= 0x55;  // inside a.txt's deflated data
    cases[4].bytes[26] ^= 0x07;  // a.txt's name length in its local header
    for (const Case &c : cases) {
        spit(dir + "/d.kip", c.bytes);
        int opened = payload_open(&p, (dir + "/d.kip").c_str(), false);
        if (!c.opens) {
            EXPECT_EQ(opened, -1) << c.what;
        }
        if (opened != 0) {
            EXPECT_FALSE(p.problem.empty()) << c.what;
        } else {
            std::string text;
            EXPECT_FALSE(ExtractMemberToMemory(&p, "a.txt", &text)) << c.what;
            EXPECT_FALSE(p.problem.empty()) << c.what;
            EXPECT_FALSE(payload_extract_to_file(&p, payload_find(&p, "a.txt"), dir + "/a.out", false, 0644, nullptr));
            EXPECT_NE(access((dir + "/a.out").c_str(), F_OK), 0) << "a partly written file is removed";
        }
        payload_close(&p);
    }
}

TEST_F(PayloadTest, ANameMatchingTwoEntriesIsMissing) {
    std::string problem;
    ASSERT_EQ(make_zip_of({{"dup1", "one"}, {"dup2", "two"}, {"other", "3"}}, dir + "/two.zip", &problem), 0);
    std::string bytes = slurp(dir + "/two.zip");
    for (size_t at; (at = bytes.find("dup2")) != std::string::npos;) bytes[at + 3] = '1';
    spit(dir + "/two.zip", bytes);
    ASSERT_EQ(write_payload(dir + "/two.zip", "", dir + "/two.kip", &problem), 0);
    // libzip refuses such an archive as inconsistent; were it opened, the
    // name would still find nothing
    if (payload_open(&p, (dir + "/two.kip").c_str(), false) == 0) {
        EXPECT_EQ(payload_find(&p, "dup1"), -1);
        EXPECT_GE(payload_find(&p, "other"), 0);
    } else {
        EXPECT_FALSE(p.problem.empty());
    }
}

TEST(ProgressPercent, SixtyFourBitsAndClamped) {
    struct {
        uint64_t done, size;
        int percent;
    } cases[] = {{0, 0, 100},  {5, 0, 100},  {0, 10, 0}, {1, 3, 33}, {50, 100, 50}, {200, 100, 100},
                 {3000000000ull, 6000000000ull, 50}, {UINT64_MAX - 1, UINT64_MAX, 99}};
    for (const auto &c : cases) EXPECT_EQ(progress_percent(c.done, c.size), c.percent) << c.done << "/" << c.size;
}

TEST(SafePaths, NamesStayUnderTheirFolder) {
    struct {
        const char *name;
        const char *clean;  // null: refused
    } cases[] = {
        {"a.txt", "a.txt"},         {"help\\guide.pdf", "help/guide.pdf"}, {"./x//y/.", "x/y"},
        {"../evil", nullptr},       {"a/../../b", nullptr},                {"a/..", nullptr},
        {"/etc/passwd", nullptr},   {"\\\\server\\x", nullptr},            {"C:\\Windows\\x", nullptr},
        {"c:x", nullptr},           {"", nullptr},                         {"./", nullptr},
        {"line\nbreak", nullptr},   {"..\\..\\x", nullptr},                {"a..b/c..", "a..b/c.."},
    };
    for (const auto &c : cases) {
        std::string out;
        bool ok = safe_relative_path(c.name, &out);
        EXPECT_EQ(ok, c.clean != nullptr) << c.name;
        if (ok && c.clean) {
            EXPECT_EQ(out, c.clean);
        }
    }
    std::string out;
    EXPECT_TRUE(clean_absolute_folder("/home/u//x/./", &out));
    EXPECT_EQ(out, "/home/u/x/");
    EXPECT_FALSE(clean_absolute_folder("/home/../etc", &out));
    EXPECT_FALSE(clean_absolute_folder("relative", &out));
}

// The payload maker keeps what it does not own: a write-protected OUT is
// refused and stays as it was; an OUT inside FOLDER, new or made before,
// and the maker's scratch file beside it are never packed; a link or a
// pipe in FOLDER, which would be left out, is named and no payload made.
TEST_F(PayloadTest, TheMakerKeepsWhatItDoesNotOwn) {
    const std::string src = dir + "/src";
    mkdir(src.c_str(), 0755);
    mkdir((src + "/help").c_str(), 0755);
    spit(src + "/INSTALL.SRC", ":EXE=kestro\n:FILES\n1|help/readme.txt\n");
    spit(src + "/help/readme.txt", "read me\n");
    spit(dir + "/protected.kip", "old");
    chmod((dir + "/protected.kip").c_str(), 0444);
    const struct {
        const char *what;
        std::function<void()> prepare;
        std::string out;
        int status;
        const char *said;  // on standard error
    } cases[] = {
        {"a write-protected OUT", [] {}, dir + "/protected.kip", 1, "protected.kip cannot be replaced"},
        {"a new OUT in FOLDER", [] {}, src + "/inside.kip", 0, nullptr},
        {"an OUT in FOLDER made before", [] {}, src + "/inside.kip", 0, nullptr},
        {"a link in FOLDER", [&] { symlink("readme.txt", (src + "/help/link").c_str()); }, dir + "/linked.kip", 1,
         "src/help/link (a link)"},
        {"a pipe in FOLDER", [&] {
             unlink((src + "/help/link").c_str());
             mkfifo((src + "/pipe").c_str(), 0600);
         }, dir + "/piped.kip", 1, "src/pipe (not a plain file)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        struct stat before {};
        const bool existed = stat(c.out.c_str(), &before) == 0;
        const std::string old = slurp(c.out);
        std::string out, err;
        EXPECT_EQ(run_program("kestro-mkpayload", {src, c.out}, dir, &out, false, false, &err), c.status) << err;
        if (c.said) { EXPECT_NE(err.find(c.said), std::string::npos) << err; }
        if (c.status != 0) {
            struct stat after {};
            EXPECT_EQ(stat(c.out.c_str(), &after) == 0, existed);
            EXPECT_EQ(slurp(c.out), old);
            if (existed) { EXPECT_EQ(after.st_mode & 0777, before.st_mode & 0777); }
            continue;
        }
        // Only FOLDER's own files are packed, whatever lies beside OUT.
        ASSERT_EQ(payload_open(&p, c.out.c_str(), false), 0) << p.problem;
        std::set<std::string> names;
        for (zip_int64_t i = 0; i < zip_get_num_entries(p.archive, 0); i++) names.insert(zip_get_name(p.archive, i, 0));
        payload_close(&p);
        EXPECT_EQ(names, (std::set<std::string>{"INSTALL.SRC", "help/readme.txt"}));
    }
}

}  // namespace
