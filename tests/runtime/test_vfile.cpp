// The virtual file layer: disk files, memory files and package members
// through the same file ids; names looked up as special files first;
// copying, deleting, renaming, writing memory files out; and the checks made
// before a run file is written, which never harm the existing file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "runtime/vfile.h"
#include "tests/support/file_helpers.h"
#include "tests/support/message_capture.h"

namespace {

namespace fs = std::filesystem;

std::string read_all(int id) {
    std::string out;
    char piece[333];
    int n;
    while ((n = _v_read(id, piece, sizeof piece)) > 0) out.append(piece, (size_t)n);
    return out;
}

std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = (char)((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return s;
}

bool exists_on_disk(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

class Vfile : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setup_mutex(); }

    void SetUp() override {
        char tmpl[] = "/tmp/kes_vfile_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = std::string(tmpl) + "/";
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        EV.work_dir[0] = 0;
        saved_ui = vfile_ui_hooks;
        cap.reset_counts();
    }

    void TearDown() override {
        _clean_fileio_memory();
        vfile_run_hooks = Vfile_run_hooks{};
        vfile_ui_hooks = saved_ui;
        EV.macro_warning_new_over[3] = 0;
        EXPECT_EQ(chdir(old_cwd), 0);
        fs::remove_all(dir);
    }

    std::string at(const char *name) const { return dir + name; }

    // Registers name as a member of a package file: the member's bytes are
    // stored scrambled at offset in package, between other bytes.
    void add_member(const char *package, const char *name, const std::string &plain, int offset, const uint8_t key[4],
                    int declared_size = -1) {
        std::string bytes = pattern((size_t)offset, 9);
        for (size_t i = 0; i < plain.size(); i++) bytes += (char)(plain[i] ^ key[i & 3]);
        bytes += "TRAILING BYTES OF THE PACKAGE";
        spit(at(package), bytes);
        File_table_hold hold;
        File_info_table *t = _increase_finfo_alloc();
        if (t->package_fd < 0) t->package_fd = open(at(package).c_str(), O_RDONLY);
        uint32_t rec = _add_special_file(at(name).c_str(), 0);
        ASSERT_NE(rec, 0u);
        Special_file_record *r = special_file_record(rec);
        r->kind = VFILE_MEMBER;
        r->offset = offset;
        r->size = declared_size < 0 ? (int)plain.size() : declared_size;
        memcpy(r->key, key, 4);
    }

    std::string dir;
    char old_cwd[4096];
    Vfile_ui_hooks saved_ui;
    Message_capture cap;
};

const uint8_t KEY[4] = {0x5A, 0xC3, 0x01, 0xFE};

// The same calls on a disk file and on a memory file leave the same bytes.
TEST_F(Vfile, SameCallsGiveSameBytesOnDiskAndInMemory) {
    std::string big = pattern(70000, 1);
    std::string result[2];
    for (int memory : {0, 1}) {
        SCOPED_TRACE(memory);
        std::string name = at(memory ? "mem.dat" : "disk.dat");
        int id = _v_create(name.c_str(), 0, memory);
        ASSERT_GE(id, 0);
        EXPECT_EQ(_v_write(id, "hello world", 11), 11);
        EXPECT_EQ(_v_lseek(id, 6, 0), 6);
        EXPECT_EQ(_v_write(id, "WORLD!", 6), 6);  // over the end: "hello WORLD!"
        EXPECT_EQ(_v_lseek(id, 4, 2), 16);        // past the end while writable
        EXPECT_EQ(_v_write(id, "x", 1), 1);       // the gap reads as zeros
        EXPECT_EQ(_v_lseek(id, -3, 1), 14);
        char back[8];
        ASSERT_EQ(_v_read(id, back, 8), 3);
        EXPECT_EQ(std::string(back, 3), std::string("\0\0x", 3));
        // Writes of every size class: small, below 8192, above.
        EXPECT_EQ(_v_write(id, big.data(), 5), 5);
        EXPECT_EQ(_v_write(id, big.data() + 5, 7000), 7000);
        EXPECT_EQ(_v_write(id, big.data() + 7005, 62995), 62995);
        EXPECT_EQ(_v_lseek(id, 0, 2), 17 + 70000);
        EXPECT_EQ(_v_close(id), 1);

        int r = _v_open(name.c_str(), O_RDONLY);
        ASSERT_GE(r, 0);
        result[memory] = read_all(r);
        EXPECT_EQ(_v_read(r, back, 8), 0);  // at the end
        EXPECT_EQ(_v_close(r), 1);
        EXPECT_EQ(_v_access(name.c_str(), 0), memory ? 2 : 1);
    }
    EXPECT_EQ(result[0], std::string("hello WORLD!\0\0\0\0x", 17) + big);
    EXPECT_EQ(result[0], result[1]);
    EXPECT_FALSE(exists_on_disk(at("mem.dat")));  // a memory file stays in memory
}

TEST_F(Vfile, MemoryFileSeeksPastItsEndOnlyWhenWritable) {
    std::string name = at("m.txt");
    int id = _v_create(name.c_str(), 0, 1);
    ASSERT_EQ(_v_write(id, "abc", 3), 3);
    ASSERT_EQ(_v_close(id), 1);

    int ro = _v_open(name.c_str(), O_RDONLY);
    EXPECT_EQ(_v_lseek(ro, 10, 0), 3);
    EXPECT_EQ(_v_lseek(ro, -10, 1), 0);
    EXPECT_EQ(_v_write(ro, "z", 1), 0);
    EXPECT_EQ(_v_close(ro), 1);

    int rw = _v_open(name.c_str(), O_RDWR);
    EXPECT_EQ(_v_lseek(rw, 10, 0), 10);
    EXPECT_EQ(_v_write(rw, "z", 1), 1);
    EXPECT_EQ(_v_close(rw), 1);
    int again = _v_open(name.c_str(), O_RDONLY);
    EXPECT_EQ(read_all(again), std::string("abc\0\0\0\0\0\0\0z", 11));
    _v_close(again);
}

TEST_F(Vfile, CreateEmptiesAMemoryFileAndRemakesADiskFile) {
    std::string mem = at("m.bin");
    int id = _v_create(mem.c_str(), 0, 1);
    _v_write(id, "old data", 8);
    _v_close(id);
    int count = EV.file_table->special_count;
    int again = _v_create(mem.c_str(), 0, 1);
    ASSERT_GE(again, 0);
    EXPECT_EQ(_v_lseek(again, 0, 2), 0);
    EXPECT_EQ(EV.file_table->special_count, count);  // the same special file
    EXPECT_EQ(_v_lseek(again, 2, 0), 2);
    _v_write(again, "new", 3);
    _v_close(again);
    int r = _v_open(mem.c_str(), O_RDONLY);
    EXPECT_EQ(read_all(r), std::string("\0\0new", 5));  // nothing of the old data
    _v_close(r);

    std::string disk = at("d.bin");
    spit(disk, "previous contents");
    int d = _v_create(disk.c_str(), 0, 0);
    ASSERT_GE(d, 0);
    EXPECT_EQ(_v_lseek(d, 0, 2), 0);
    _v_close(d);
    EXPECT_EQ(slurp(disk), "");
}

// New data files never get execute bits; the umask decides the rest.
TEST_F(Vfile, FilesAreCreatedReadWriteUnderTheUmask) {
    for (mode_t mask : {(mode_t)0, (mode_t)022}) {
        unlink(at("c.dat").c_str());
        unlink(at("f.dat").c_str());
        mode_t old = umask(mask);
        int id = _v_create(at("c.dat").c_str(), 0, 0);
        FILE *f = _v_fopen(at("f.dat").c_str(), "w");
        umask(old);
        ASSERT_GE(id, 0);
        ASSERT_NE(f, nullptr);
        _v_close(id);
        _v_fclose(f);
        for (const char *name : {"c.dat", "f.dat"}) {
            struct stat st;
            ASSERT_EQ(stat(at(name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << name;
        }
    }
}

TEST_F(Vfile, PackageMemberReadsUnscrambledWithinItsBoundsAndIsReadOnly) {
    std::string plain = pattern(1500, 3);
    add_member("pack.kpm", "model.kmf", plain, 37, KEY);
    std::string name = at("model.kmf");

    EXPECT_EQ(_v_access(name.c_str(), 0), 3);
    EXPECT_EQ(_v_access(name.c_str(), 1), 0);
    EXPECT_EQ(_v_open(name.c_str(), O_RDWR), -1);
    EXPECT_EQ(_v_open(name.c_str(), O_WRONLY), -1);

    int a = _v_open(name.c_str(), O_RDONLY);
    int b = _v_open(name.c_str(), O_RDONLY);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Interleaved reads share the package's descriptor.
    char x[5], y[7], z[5];
    ASSERT_EQ(_v_read(a, x, 5), 5);
    ASSERT_EQ(_v_read(b, y, 7), 7);
    ASSERT_EQ(_v_read(a, z, 5), 5);
    EXPECT_EQ(std::string(x, 5), plain.substr(0, 5));
    EXPECT_EQ(std::string(y, 7), plain.substr(0, 7));
    EXPECT_EQ(std::string(z, 5), plain.substr(5, 5));
    EXPECT_EQ(read_all(a), plain.substr(10));  // stops at the member's end
    EXPECT_EQ(_v_lseek(b, 1000000, 0), 1500);
    EXPECT_EQ(_v_lseek(b, -7, 0), 0);
    EXPECT_EQ(_v_lseek(b, 3, 0), 3);
    ASSERT_EQ(_v_read(b, x, 5), 5);
    EXPECT_EQ(std::string(x, 5), plain.substr(3, 5));
    EXPECT_EQ(_v_write(b, "no", 2), 0);
    EXPECT_EQ(_v_close(a), 1);
    EXPECT_EQ(_v_close(b), 1);

    // Copied out like any file.
    EXPECT_EQ(_v_copy(name.c_str(), at("out.kmf").c_str(), -1), 1);
    EXPECT_EQ(slurp(at("out.kmf")), plain);
}

// A damaged directory entry that claims more bytes than the package holds
// gives a short read, never bytes from elsewhere or a crash.
TEST_F(Vfile, MemberBeyondThePackageEndGivesAShortRead) {
    std::string plain = pattern(100, 4);
    add_member("bad.kpm", "x.txt", plain, 10, KEY, 1 << 30);
    int id = _v_open(at("x.txt").c_str(), O_RDONLY);
    ASSERT_GE(id, 0);
    std::string got = read_all(id);
    EXPECT_EQ(got.size(), 100u + strlen("TRAILING BYTES OF THE PACKAGE"));
    EXPECT_EQ(got.substr(0, 100), plain);
    _v_close(id);
}

// Scrambled output, as a package is rewritten, reads back as the member.
TEST_F(Vfile, ScrambledOutputReadsBackAsAMember) {
    std::string data = pattern(70003, 5);
    std::string out = at("new.kpm");
    int id = _v_create(out.c_str(), 0, 0);
    ASSERT_GE(id, 0);
    {
        File_table_hold hold;
        File_info_entry *e = vfile_entry(id);
        e->kind = VFILE_SCRAMBLED;
        memcpy(e->key, KEY, 4);
    }
    EXPECT_EQ(_v_write(id, data.data(), 3), 3);
    EXPECT_EQ(_v_write(id, data.data() + 3, 70000), 70000);  // in pieces of 32768
    EXPECT_EQ(_v_close(id), 1);                              // kept open
    {
        File_table_hold hold;
        File_info_entry *e = vfile_entry(id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->size, 70003);
        e->kind = VFILE_DISK;
    }
    EXPECT_EQ(_v_close(id), 1);
    std::string raw = slurp(out);
    ASSERT_EQ(raw.size(), data.size());
    for (size_t i = 0; i < raw.size(); i += 997) EXPECT_EQ((uint8_t)raw[i], (uint8_t)(data[i] ^ KEY[i & 3])) << i;

    {
        File_table_hold hold;
        File_info_table *t = _increase_finfo_alloc();
        t->package_fd = open(out.c_str(), O_RDONLY);
        uint32_t rec = _add_special_file(at("member.bin").c_str(), 0);
        Special_file_record *r = special_file_record(rec);
        r->kind = VFILE_MEMBER;
        r->size = 70003;
        memcpy(r->key, KEY, 4);
    }
    int m = _v_open(at("member.bin").c_str(), O_RDONLY);
    EXPECT_EQ(read_all(m), data);
    _v_close(m);
}

TEST_F(Vfile, DeleteModesDropSpecialFilesOrDiskFiles) {
    struct Case {
        const char *name;
        int mode;
        int result;
        bool special_left;
        bool disk_left;
    } cases[] = {
        {"a.txt", -2, 1, false, true},  // only the special file
        {"b.txt", -1, 1, true, false},  // never the special file
        {"c.txt", 1, 1, false, false},  // both
        {"d.kdf", -2, 0, true, true},   // a run name: -2 does nothing
        {"e.kdf", 1, 1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        spit(at(c.name), "disk");
        int id = _v_create(at(c.name).c_str(), 0, 1);  // removes the disk file
        _v_close(id);
        spit(at(c.name), "disk");
        EXPECT_EQ(_v_delete_file(at(c.name).c_str(), c.mode), c.result);
        EXPECT_EQ(_v_access(at(c.name).c_str(), 0) == 2, c.special_left);
        EXPECT_EQ(exists_on_disk(at(c.name)), c.disk_left);
    }
    fs::create_directory(at("folder"));
    EXPECT_EQ(_v_delete_file(at("folder").c_str(), 1), 0);
    EXPECT_TRUE(fs::is_directory(at("folder")));
    EXPECT_EQ(_v_delete_file(at("missing").c_str(), 1), 0);
}

TEST_F(Vfile, CopyRefusesTheSameFileAndCopiesBetweenKinds) {
    spit(at("x.txt"), "source text");
    symlink(at("x.txt").c_str(), at("link.txt").c_str());
    EXPECT_EQ(_v_copy("x.txt", "./x.txt", -1), -1);
    EXPECT_EQ(_v_copy("x.txt", at("link.txt").c_str(), -1), -1);
    EXPECT_EQ(slurp(at("x.txt")), "source text");

    EXPECT_EQ(_v_copy("missing.txt", "y.txt", -1), 0);
    EXPECT_FALSE(exists_on_disk(at("y.txt")));

    // Disk into a memory file given by id, memory file out to disk.
    int mem = _v_create("copy.mem", 0, 1);
    EXPECT_EQ(_v_copy("x.txt", nullptr, mem), 1);
    EXPECT_EQ(_v_access("copy.mem", 0), 2);
    EXPECT_EQ(_v_copy("copy.mem", "back.txt", -1), 1);
    EXPECT_EQ(slurp(at("back.txt")), "source text");
}

TEST_F(Vfile, MemoryFilesAreWrittenOutOrDiscarded) {
    std::vector<std::string> detached, closed;
    static std::vector<std::string> *detached_p, *closed_p;
    static std::string reopened;
    detached_p = &detached;
    closed_p = &closed;
    reopened.clear();
    vfile_run_hooks.detach_run = [](const char *name) {
        detached_p->push_back(name);
        return strstr(name, "run1") ? 7 : -1;
    };
    vfile_run_hooks.reattach_run = [](int handle, int fid) {
        EXPECT_EQ(handle, 7);
        if (fid < 0) {
            closed_p->push_back("closed");
            return;
        }
        reopened = read_all(fid);
        _v_close(fid);
    };

    const char *names[] = {"run1.kdf", "run2.kdf", "notes.txt"};
    for (const char *n : names) {
        int id = _v_create(at(n).c_str(), 0, 1);
        _v_write(id, n, (int)strlen(n));
        _v_close(id);
    }
    add_member("p.kpm", "member.txt", "member", 4, KEY);
    int member_pos = _find_special_file(at("member.txt").c_str(), nullptr);
    EXPECT_EQ(_memfile_to_disk(member_pos), -1);
    EXPECT_EQ(_memfile_to_disk(99), -1);

    EXPECT_EQ(_memfile_to_disk(-1), 3);
    for (const char *n : names) {
        EXPECT_EQ(slurp(at(n)), n);
        EXPECT_EQ(_v_access(at(n).c_str(), 0), 1);
    }
    EXPECT_EQ(detached.size(), 3u);
    EXPECT_EQ(reopened, "run1.kdf");  // the open run now reads the disk file
    EXPECT_TRUE(closed.empty());
    EXPECT_EQ(_v_access(at("member.txt").c_str(), 0), 3);  // members stay

    int id = _v_create(at("gone.txt").c_str(), 0, 1);
    _v_write(id, "x", 1);
    _v_close(id);
    EXPECT_EQ(_memfile_to_disk(-2), 0);
    EXPECT_EQ(_v_access(at("gone.txt").c_str(), 0), 0);
}

TEST_F(Vfile, MemoryFileThatCannotBeWrittenIsReported) {
    int id = _v_create(at("no/such/folder/run1.kdf").c_str(), 0, 1);
    ASSERT_GE(id, 0);
    _v_write(id, "data", 4);
    _v_close(id);
    static int closed;
    closed = 0;
    vfile_run_hooks.detach_run = [](const char *) { return 3; };
    vfile_run_hooks.reattach_run = [](int, int fid) { closed += fid < 0; };
    cap.clear();
    EXPECT_EQ(_memfile_to_disk(0), 0);
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{8, 567}}));
    EXPECT_EQ(closed, 1);
}

// Checking whether a file may be written leaves the file as it was.
TEST_F(Vfile, OverwriteCheckNeverDeletesOrCreates) {
    spit(at("old.kdf"), "the previous run");
    struct stat before, after;
    ASSERT_EQ(stat(at("old.kdf").c_str(), &before), 0);
    fs::create_directory(at("folder"));
    int id = _v_create(at("mem.kdf").c_str(), 0, 1);
    _v_write(id, "in memory", 9);
    _v_close(id);
    add_member("p.kpm", "member.kdf", "packed", 0, KEY);

    static int closes;
    closes = 0;
    vfile_run_hooks.close_run = [](const char *) {
        closes++;
        return 0;
    };
    struct Case {
        const char *name;
        int result;
    } cases[] = {
        {"old.kdf", 1}, {"new.kdf", 1}, {"no/such/dir/x.kdf", 0}, {"folder", 0}, {"mem.kdf", 1}, {"member.kdf", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(_can_overwrite_file(at(c.name).c_str()), c.result) << c.name;

    EXPECT_EQ(slurp(at("old.kdf")), "the previous run");
    ASSERT_EQ(stat(at("old.kdf").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_FALSE(exists_on_disk(at("new.kdf")));
    EXPECT_EQ(_v_access(at("mem.kdf").c_str(), 0), 2);
    EXPECT_EQ(closes, 5);  // a run open on any name but the package member is closed
}

// Whether a file may be replaced: the user's answer where one is there to
// give it; with nobody to ask, yes only for a file the command named, no
// for any other, and the question is logged with its answer.
TEST_F(Vfile, AFileIsReplacedOnlyAsTheUserOrTheCommandThatNamedItSays) {
    static int user;  // the user's answer, NOBODY_TO_ASK when there is none
    const struct {
        int user;
        bool named;
        int result;
        int logged;  // the message logged, 0 for none
    } cases[] = {
        {1, false, 1, 0},   {0, false, 0, 0},   {-1, false, -1, 0},
        {1, true, 1, 0},    {0, true, 0, 0},    {-1, true, -1, 0},
        {NOBODY_TO_ASK, false, NOBODY_TO_ASK, 1922},
        {NOBODY_TO_ASK, true, 1, 1923},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.user) + (c.named ? " named" : ""));
        user = c.user;
        vfile_ui_hooks.ask_yes_or_no_cancel = [](const char *) { return user; };
        cap.clear();
        EXPECT_EQ(may_replace_file("replace it?", c.named), c.result);
        if (c.logged) EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{0, c.logged}}));
        else EXPECT_TRUE(cap.numbers().empty());
    }
    // The file layer's own answer, before any window is there: nobody.
    vfile_ui_hooks = saved_ui;
    EXPECT_EQ(may_replace_file("replace it?", false), NOBODY_TO_ASK);
}

TEST_F(Vfile, RunNamesAreCheckedAndReplacedThroughTheFileDialog) {
    static std::string chosen;
    static int asked, forgotten;
    static int answer;
    asked = forgotten = 0;
    vfile_run_hooks.forget_run_name = [] { forgotten++; };
    vfile_ui_hooks.get_file_name = [](const char *, const char *, const char *, const char *) -> const char * {
        return chosen.empty() ? nullptr : chosen.c_str();
    };

    // A free name, and a memory file, are taken as they are.
    const char *name = "fresh";
    EXPECT_EQ(_validate_run_name(&name, 0), 0);
    EXPECT_STREQ(name, "fresh");
    EXPECT_FALSE(exists_on_disk(at("fresh.kdf")));

    // An existing run without the question: overwritten later, kept now.
    spit(at("old.kdf"), "run");
    name = "old";
    EXPECT_EQ(_validate_run_name(&name, 0), 1);
    EXPECT_EQ(slurp(at("old.kdf")), "run");

    // With the question and nobody to ask, the run that names the file
    // answers: logged as answered yes.
    EV.macro_warning_new_over[3] = 1;
    cap.clear();
    EXPECT_EQ(_validate_run_name(&name, 0), 1);
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{0, 1923}}));
    EXPECT_EQ(_validate_run_name(&name, 1), 1);  // no question asked
    EXPECT_EQ(cap.numbers().size(), 1u);

    vfile_ui_hooks.ask_yes_or_no_cancel = [](const char *) {
        asked++;
        return answer;
    };
    answer = -1;
    EXPECT_EQ(_validate_run_name(&name, 0), -1);
    answer = 0;  // no: choose another name
    chosen = at("other.kdf");
    EXPECT_EQ(_validate_run_name(&name, 0), 1);
    EXPECT_STREQ(name, "other.kdf");
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(forgotten, 3);  // each time the question was asked

    // A package member is refused; the dialog is offered.
    add_member("p.kpm", "member.kdf", "packed", 0, KEY);
    cap.clear();
    name = "member";
    chosen = at("picked");
    EXPECT_EQ(_validate_run_name(&name, 0), 1);
    EXPECT_STREQ(name, "picked");
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{8, 571}}));

    // A name that cannot be written, and no answer from the dialog.
    cap.clear();
    name = "no/such/dir/run";
    chosen.clear();
    EXPECT_EQ(_validate_run_name(&name, 0), -1);
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{8, 572}}));
}

TEST_F(Vfile, RenameMovesMemoryFilesAndOpenIdsFollow) {
    int id = _v_create("a.txt", 0, 1);
    _v_write(id, "memory", 6);
    _v_close(id);
    int reader = _v_open("a.txt", O_RDONLY);
    EXPECT_EQ(_v_rename("a.txt", "b.txt"), 1);
    EXPECT_EQ(_v_access("a.txt", 0), 0);
    EXPECT_EQ(_v_access("b.txt", 0), 2);
    EXPECT_EQ(read_all(reader), "memory");
    _v_close(reader);

    spit(at("c.txt"), "disk");
    EXPECT_EQ(_v_rename("c.txt", "d.txt"), 1);
    EXPECT_EQ(slurp(at("d.txt")), "disk");

    add_member("p.kpm", "m.txt", "packed", 0, KEY);
    EXPECT_EQ(_v_rename("m.txt", "n.txt"), 0);
    EXPECT_EQ(_v_access("m.txt", 0), 3);
}

TEST_F(Vfile, SpecialFilesOfTheCurrentDirectoryByType) {
    for (const char *n : {"r1.kdf", "r2.kdf", "notes.txt", "sub/r3.kdf", "/elsewhere/r4.kdf"}) {
        int id = _v_create(n, 0, 1);
        _v_close(id);
    }
    char **names = nullptr;
    ASSERT_EQ(_get_special_files(0, &names), 2);
    EXPECT_STREQ(names[0], "r1");
    EXPECT_STREQ(names[1], "r2");
    EXPECT_EQ(_get_special_files(12, &names), 1);
    EXPECT_STREQ(names[0], "notes");
}

// Dropping a memory file while an id is open on it leaves a dead id: no
// reads from freed memory.
TEST_F(Vfile, IdsOnADroppedMemoryFileAreDead) {
    int id = _v_create("m.txt", 0, 1);
    _v_write(id, "abc", 3);
    int reader = _v_open("m.txt", O_RDONLY);
    EXPECT_EQ(_v_delete_file("m.txt", -2), 1);
    char b[4];
    EXPECT_EQ(_v_read(reader, b, 4), 0);
    EXPECT_EQ(_v_write(id, "d", 1), 0);
    EXPECT_EQ(_v_lseek(id, 0, 0), -1);
    EXPECT_EQ(_v_close(reader), 0);
    EXPECT_EQ(_v_close(id), 0);
}

TEST_F(Vfile, OnlyDiskFilesChangeSize) {
    int disk = _v_create("d.bin", 0, 0);
    _v_write(disk, "0123456789", 10);
    EXPECT_EQ(_v_chsize(disk, 4), 0);
    EXPECT_EQ(_v_lseek(disk, 0, 2), 4);
    _v_close(disk);
    EXPECT_EQ(slurp(at("d.bin")), "0123");
    int mem = _v_create("m.bin", 0, 1);
    _v_write(mem, "0123456789", 10);
    EXPECT_EQ(_v_chsize(mem, 4), -1);
    EXPECT_EQ(_v_lseek(mem, 0, 2), 10);
    _v_close(mem);
}

TEST_F(Vfile, BadIdsAreRefused) {
    char b[4];
    for (int id : {-1, 0, 5, 1000}) {
        EXPECT_EQ(_v_read(id, b, 4), 0);
        EXPECT_EQ(_v_write(id, "x", 1), 0);
        EXPECT_EQ(_v_lseek(id, 0, 0), -1);
        EXPECT_EQ(_v_close(id), 0);
    }
    int id = _v_create("x", 0, 0);
    EXPECT_EQ(_v_lseek(id, 0, 3), -1);
    EXPECT_EQ(_v_close(id), 1);
    EXPECT_EQ(_v_close(id), 0);
    EXPECT_EQ(_v_open(nullptr, O_RDONLY), -1);
    EXPECT_EQ(_v_open("", O_RDONLY), -1);
}

// Several threads open, write, read and drop files at once; the table
// grows under them.
TEST_F(Vfile, ThreadsShareTheTable) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int k = 0; k < 4; k++) {
        threads.emplace_back([&, k] {
            for (int i = 0; i < 150; i++) {
                std::string name = at(("t" + std::to_string(k) + "_" + std::to_string(i) + ".dat").c_str());
                std::string data = pattern(100 + (size_t)(i * 37 % 9000), (unsigned)(k * 1000 + i));
                int memory = (i + k) % 2;
                int id = _v_create(name.c_str(), 0, memory);
                if (id < 0 || _v_write(id, data.data(), (int)data.size()) != (int)data.size() || !_v_close(id)) {
                    failures++;
                    continue;
                }
                int r = _v_open(name.c_str(), O_RDONLY);
                if (read_all(r) != data) failures++;
                _v_close(r);
                if (_v_delete_file(name.c_str(), 1) != (memory ? 0 : 1)) failures++;
            }
        });
    }
    for (auto &t : threads) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(EV.file_table->special_count, 0);
}

}  // namespace
