// File packages: a packaged model opens without unpacking and simulates
// like the loose model; a member is written beside the package only when a
// disk file is needed, in the three ways a disk file of its name is dealt
// with, and where it cannot be written there (a link out of the package's
// folder, a read-only folder) or nobody can be asked, it is used from a
// private copy and nothing of the user's is touched; damaged, hostile
// and protected packages are refused with their reason, and nothing is
// written beside them; a package of the other byte order is rewritten once
// in native order.
#include <dirent.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>

#include "dialogs/base_settings.h"
#include "engine/plugin.h"
#include "model/store/byte_order.h"
#include "model/store/container.h"
#include "rundata/exchange/data_links.h"
#include "runtime/package.h"
#include "runtime/package_internal.h"
#include "runtime/pools.h"
#include "runtime/settings.h"
#include "runtime/vfile.h"
#include "shell/model_reading.h"
#include "shell/resource_file.h"
#include "shell/resource_format.h"
#include "shell/startup.h"
#include "tests/engine/sim_fixture.h"
#include "tests/support/file_helpers.h"

namespace {

const std::string model_text = control_text(0, 20, 0.5, "1") + entry("Stock = INTEG(Flow, 100)") +
                               entry("Flow = Stock * Rate") + entry("Rate = 0.03");

std::set<std::string> files_in(const std::string &dir) {
    std::set<std::string> out;
    for (auto &e : std::filesystem::recursive_directory_iterator(dir)) out.insert(e.path().string());
    return out;
}

// A file's bytes read through the file layer (members included).
std::string slurp_member(const char *path) {
    std::string out;
    int fd = _v_open(path, O_RDONLY);
    EXPECT_GE(fd, 0);
    char buf[512];
    for (int got; fd >= 0 && (got = _v_read(fd, buf, sizeof buf)) > 0;) out.append(buf, (size_t)got);
    if (fd >= 0) _v_close(fd);
    return out;
}

class Package_open : public Sim_test {
protected:
    void SetUp() override {
        Sim_test::SetUp();
        ASSERT_TRUE(load(model_text));
        ASSERT_EQ(run("loose"), 1);
        loose_ = series("loose", "Stock");
        model_path_ = dir_ + "/m.kmf";
        int fd = _write_st(st_, -1, model_path_.c_str(), 1);
        ASSERT_GE(fd, 0);
        _v_close(fd);
        members_ = {{"m.ini", PACKAGE_MEMBER_SETTINGS, "[settings]\nkey=1\n"},
                    {"m.kmf", PACKAGE_MEMBER_PLAIN, slurp(model_path_)},
                    {"lib/ext_good.so", PACKAGE_MEMBER_LIBRARY, slurp(std::string(KES_BUILD_DIR) + "/test_plugins/ext_good.so")}};
        pkg_dir_ = make_temp_dir("kes_pkg");
        ASSERT_FALSE(pkg_dir_.empty());
        pkg_ = pkg_dir_ + "/m.kpm";
        saved_ui_ = vfile_ui_hooks;
    }
    void TearDown() override {
        vfile_ui_hooks = saved_ui_;
        package_settings_hook = nullptr;
        base_settings_reload = nullptr;
        _handle_free(SS.ini_path);
        SS.ini_path = nullptr;
        _close_open_package(0);
        _setup_external_functions(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(pkg_dir_, ec);
        Sim_test::TearDown();
    }
    // Loads the package's model member and runs it; the Stock series.
    std::vector<float> run_member(const char *member) {
        GV.model = nullptr;
        _free_st(st_);
        st_ = _read_st(member, READ_ST_MODEL);
        EXPECT_NE(st_, nullptr);
        if (!st_) return {};
        GV.model = st_;
        _analyze_eq(st_, 1, 1);
        EXPECT_EQ(run("packed"), 1);
        return series("packed", "Stock");
    }
    std::vector<float> loose_;
    std::string model_path_, pkg_dir_, pkg_;
    std::vector<Package_member> members_;
    Vfile_ui_hooks saved_ui_;
};

TEST_F(Package_open, PackagedModelRunsLikeTheLooseOne) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "other byte order" : "native order");
        Package_options o;
        o.swap_order = swapped;
        ASSERT_EQ(write_file_package(pkg_.c_str(), members_, o), "");
        std::set<std::string> before = files_in(pkg_dir_);
        int level = -1;
        char *model = _open_file_package(pkg_.c_str(), nullptr, &level, nullptr);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(std::string(model), pkg_dir_ + "/m.kmf");
        EXPECT_EQ(level, 0);
        EXPECT_EQ(_v_access(model, 0), 3);  // a member, not a disk file
        EXPECT_EQ(run_member(model), loose_);
        // Opening wrote nothing beside the package: no library asked for.
        EXPECT_EQ(files_in(pkg_dir_), before);
        EXPECT_EQ(_close_open_package(0), 1);
        EXPECT_EQ(_v_access((pkg_dir_ + "/m.kmf").c_str(), 0), 0);
    }
}

// Opening a package reads the base settings again; a model package whose
// flags ask for it then brings its own settings and tool set over them.
// (The library member is loaded after them, so the settings' unloading of
// the library leaves it in place.)
TEST_F(Package_open, SettingsAndToolSetMembersReplaceTheBaseOnesWhenAsked) {
    const std::string base = pkg_dir_ + "/base.ini";
    spit(base, "[kestro]\nGraphDiv=4,8\n");
    const char *line = base.c_str();
    ASSERT_EQ(_read_ini_file(nullptr, &line, 0), 1);
    _close_ini_file(0);
    // The default tool set is the language file's.
    ASSERT_EQ(res_load_default_file(std::string(KES_BUILD_DIR) + "/" + res_default_file_name()), 1);
    install_base_settings_reload();
    members_[0].bytes = "[kestro]\nGraphDiv=2,6\n";
    members_.push_back({"tools.kts", PACKAGE_MEMBER_TOOLSET, "Kestro tool set 1\ngrid rows=1,columns=24,a=0,b=0,c=0,d=0,\n"
                                                             "Graph|Packed graph\n"});
    const struct {
        uint8_t flags;
        int div[2];
        const char *tools;  // the tool set's file: null for the default one
    } cases[] = {
        {0, {4, 8}, nullptr},
        {PACKAGE_LOAD_LIBRARY, {4, 8}, nullptr},
        // Either flag takes both kinds of member.
        {PACKAGE_LOAD_SETTINGS, {2, 6}, "tools.kts"},
        {PACKAGE_LOAD_TOOLSET, {2, 6}, "tools.kts"},
        {PACKAGE_LOAD_SETTINGS | PACKAGE_LOAD_TOOLSET, {2, 6}, "tools.kts"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((int)c.flags);
        Package_options o;
        o.flags = c.flags;
        ASSERT_EQ(write_file_package(pkg_.c_str(), members_, o), "");
        EV.graph_div[0] = EV.graph_div[1] = 99;
        ASSERT_NE(_open_file_package(pkg_.c_str(), nullptr, nullptr, nullptr), nullptr);
        EXPECT_EQ(EV.graph_div[0], c.div[0]);
        EXPECT_EQ(EV.graph_div[1], c.div[1]);
        EXPECT_EQ(SS.ini_file, nullptr);
        EXPECT_EQ(EV.ext_lib != nullptr, (c.flags & PACKAGE_LOAD_LIBRARY) != 0);
        const Tool_set *set = workbench_toolset();
        ASSERT_FALSE(set->entries.empty());
        if (c.tools) {
            EXPECT_EQ(set->file_name, pkg_dir_ + "/" + c.tools);
            ASSERT_EQ(set->entries.size(), 1u);
            EXPECT_EQ(set->entries[0].title, "Packed graph");
        } else {
            EXPECT_NE(set->file_name, pkg_dir_ + "/tools.kts");
        }
        EXPECT_EQ(_close_open_package(0), 1);
    }
}

// The library member is written beside the package when the package is
// opened and loaded from there; it stays when the package closes.
TEST_F(Package_open, LibraryMemberIsWrittenBesideThePackageAndLoaded) {
    Package_options o;
    o.flags = PACKAGE_LOAD_LIBRARY;
    o.password = "open sesame";
    ASSERT_EQ(write_file_package(pkg_.c_str(), members_, o), "");
    std::set<std::string> expected = files_in(pkg_dir_);
    ASSERT_NE(_open_file_package(pkg_.c_str(), "open sesame", nullptr, nullptr), nullptr);
    ASSERT_NE(EV.ext_lib, nullptr);  // loaded from the extracted member
    const std::string library = pkg_dir_ + "/lib/ext_good.so";
    expected.insert({pkg_dir_ + "/lib", library});
    EXPECT_EQ(files_in(pkg_dir_), expected);
    EXPECT_EQ(slurp(library), members_[2].bytes);
    EXPECT_EQ(_v_access(library.c_str(), 0), 1);  // read from the disk now
    // A name that is no member: -1 gives null, other modes the path.
    EXPECT_EQ(_file_from_package((pkg_dir_ + "/other").c_str(), -1), nullptr);
    EXPECT_EQ(std::string(_file_from_package((pkg_dir_ + "/other").c_str(), 0)), pkg_dir_ + "/other");
    EXPECT_EQ(_close_open_package(0), 1);
    EXPECT_EQ(files_in(pkg_dir_), expected);
}

// What each mode does with the disk file of a member's name beside the
// package, and the files beside the package before and after: a replaced
// file is kept as NAME.bak (an older one goes), a kept one is untouched,
// and no temporary file is left. With nobody to ask (the file layer's own
// answer, as in kesrun) nothing of the user's is touched: the package's
// copy is used from a private copy, as after a no to a document.
int Replace_answer = 0, Replace_questions = 0;
int answer_replace(const char *) {
    Replace_questions++;
    return Replace_answer;
}

TEST_F(Package_open, EachModeDealsWithADiskFileOfTheMembersNameAsItSays) {
    const std::string member = "the package's copy\n", own = "the user's own file\n", old_bak = "an older backup\n";
    constexpr int NOBODY = NOBODY_TO_ASK;
    struct Case {
        const char *what;
        int mode;
        const char *disk;  // the disk file before: null none, else its text
        bool old_bak;      // an older NAME.bak lies beside it
        int answer;        // to the replace question (NOBODY: no one to ask)
        const char *after; // the disk file after
        const char *bak;   // NAME.bak after (null: none)
        int questions;
        int access;        // _v_access of the path after: 1 disk, 3 member
        bool private_copy; // the path given is a private copy, not the path
    } cases[] = {
        {"0, none", 0, nullptr, false, 1, "member", nullptr, 0, 1, false},
        {"0, other bytes", 0, "own", false, 1, "own", nullptr, 0, 1, false},
        {"1, none", 1, nullptr, false, 1, "member", nullptr, 0, 1, false},
        {"1, other bytes, no", 1, "own", false, 0, "own", nullptr, 1, 1, false},
        {"1, other bytes, cancel", 1, "own", false, -1, "own", nullptr, 1, 1, false},
        {"1, other bytes, yes", 1, "own", true, 1, "member", "own", 1, 1, false},
        {"1, other bytes, nobody to ask", 1, "own", true, NOBODY, "own", "old", 1, 3, true},
        {"1, same bytes", 1, "member", false, 0, "member", nullptr, 0, 1, false},
        {"-1, none", -1, nullptr, false, 1, "member", nullptr, 0, 1, false},
        {"-1, same bytes", -1, "member", true, 1, "member", "old", 0, 3, false},
        {"-1, other bytes, yes", -1, "own", false, 1, "member", "own", 1, 1, false},
        {"-1, other bytes, older backup, yes", -1, "own", true, 1, "member", "own", 1, 1, false},
        {"-1, other bytes, no", -1, "own", true, 0, "own", "old", 1, 3, true},
        {"-1, other bytes, nobody to ask", -1, "own", true, NOBODY, "own", "old", 1, 3, true},
    };
    auto text = [&](const char *which) {
        const std::string w = which;
        return w == "member" ? member : w == "own" ? own : old_bak;
    };
    std::vector<Package_member> members = {{"a.txt", 0, "x"}, {"m.kmf", 0, members_[1].bytes},
                                           {"docs/guide.txt", 0, member}};
    ASSERT_EQ(write_file_package(pkg_.c_str(), members, Package_options()), "");
    const std::string path = pkg_dir_ + "/docs/guide.txt", bak = path + ".bak";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(pkg_dir_ + "/docs");
        if (c.disk || c.old_bak) std::filesystem::create_directory(pkg_dir_ + "/docs");
        if (c.disk) spit(path, text(c.disk));
        if (c.old_bak) spit(bak, old_bak);
        std::set<std::string> expected = files_in(pkg_dir_);
        ASSERT_NE(_open_file_package(pkg_.c_str(), nullptr, nullptr, nullptr), nullptr);
        // No one to ask is the file layer's own answer; else the stand-in user.
        vfile_ui_hooks = saved_ui_;
        if (c.answer != NOBODY) vfile_ui_hooks.ask_yes_or_no_cancel = answer_replace;
        Replace_answer = c.answer;
        Replace_questions = 0;
        Message_capture capture;
        const char *got = _file_from_package(path.c_str(), c.mode);
        ASSERT_NE(got, nullptr);
        if (c.private_copy) {
            EXPECT_NE(std::string(got).rfind(pkg_dir_, 0), 0u) << got;
            EXPECT_EQ(std::filesystem::path(got).filename(), "guide.txt");
            EXPECT_EQ(slurp(got), member);
        } else {
            EXPECT_EQ(std::string(got), path);
        }
        if (c.answer == NOBODY) {
            EXPECT_EQ(capture.numbers(), (std::vector<std::pair<int, int>>{{0, 1922}}));
        } else {
            EXPECT_EQ(Replace_questions, c.questions);
            EXPECT_TRUE(capture.numbers().empty());
        }
        // Asked for again, the same private copy.
        const std::string given = got;
        if (c.private_copy) { EXPECT_EQ(std::string(_file_from_package(path.c_str(), c.mode)), given); }
        EXPECT_EQ(slurp(path), text(c.after));
        EXPECT_EQ(_v_access(path.c_str(), 0), c.access);
        EXPECT_EQ(slurp_member(path.c_str()), c.access == 3 ? member : text(c.after));
        if (!c.disk) expected.insert({pkg_dir_ + "/docs", path});
        if (c.bak) {
            expected.insert(bak);
            EXPECT_EQ(slurp(bak), text(c.bak));
        }
        EXPECT_EQ(files_in(pkg_dir_), expected);
        EXPECT_EQ(_close_open_package(0), 1);
    }
}

// Makes a folder one this process cannot write into, root included (for
// whom permission bits do not count: the immutable flag then); false where
// that cannot be arranged. writable(folder) undoes it.
bool make_unwritable(const std::string &folder) {
    if (getuid() != 0) {
        chmod(folder.c_str(), 0555);
    } else {
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0) close(fd);
    }
    const std::string probe = folder + "/probe";
    const int made = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (made < 0) return true;
    close(made);
    unlink(probe.c_str());
    return false;
}
void writable(const std::string &folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
        flags &= ~FS_IMMUTABLE_FL;
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) close(fd);
    chmod(folder.c_str(), 0755);
}

// A member is written beside its package or nowhere: where its place there
// cannot be written (a link on the way leads out of the package's folder,
// a folder that cannot be written), each mode gives a private copy, in a
// folder no one else may enter, and nothing is written in the working
// folder or where the link leads.
TEST_F(Package_open, AMemberIsWrittenBesideItsPackageOrIntoAPrivateCopy) {
    const std::string outside = make_temp_dir("kes_pkg_outside"), work = make_temp_dir("kes_pkg_work");
    ASSERT_FALSE(outside.empty());
    ASSERT_FALSE(work.empty());
    const std::string copy = "the package's copy\n";
    std::vector<Package_member> members = {{"a.txt", 0, "x"}, {"m.kmf", 0, members_[1].bytes},
                                           {"docs/guide.txt", 0, copy}};
    ASSERT_EQ(write_file_package(pkg_.c_str(), members, Package_options()), "");
    spit(work + "/guide.txt", "the user's own\n");
    snprintf(EV.work_dir, sizeof EV.work_dir, "%s", work.c_str());
    const std::string docs = pkg_dir_ + "/docs", path = docs + "/guide.txt";
    const struct {
        const char *way;
        std::function<bool()> arrange;
    } ways[] = {
        {"a link out of the folder", [&] { return symlink(outside.c_str(), docs.c_str()) == 0; }},
        {"a folder that cannot be written",
         [&] { return std::filesystem::create_directory(docs) && make_unwritable(docs); }},
    };
    // Whatever fails, the folder is left one that can be removed.
    struct Made_writable {
        const std::string &folder;
        ~Made_writable() { writable(folder); }
    } at_end{docs};
    for (const auto &w : ways) {
        SCOPED_TRACE(w.way);
        if (!w.arrange()) {
            printf("not tried here: %s\n", w.way);
            writable(docs);
            std::filesystem::remove_all(docs);
            continue;
        }
        const auto work_before = folder_listing(work), package_before = folder_listing(pkg_dir_);
        for (int mode : {0, 1, -1}) {
            SCOPED_TRACE(mode);
            ASSERT_NE(_open_file_package(pkg_.c_str(), nullptr, nullptr, nullptr), nullptr);
            Message_capture capture;
            const char *got = _file_from_package(path.c_str(), mode);
            ASSERT_NE(got, nullptr);
            const std::filesystem::path file = got;
            EXPECT_EQ(file.filename(), "guide.txt");
            EXPECT_EQ(slurp(got), copy);
            for (const std::string &not_there : {pkg_dir_, work, outside})
                EXPECT_NE(file.string().rfind(not_there, 0), 0u) << file;
            struct stat own, private_folder;
            ASSERT_EQ(stat(file.parent_path().c_str(), &own), 0);
            ASSERT_EQ(stat(file.parent_path().parent_path().c_str(), &private_folder), 0);
            EXPECT_EQ(own.st_mode & 0777, 0700u);
            EXPECT_EQ(private_folder.st_mode & 0777, 0700u);
            EXPECT_EQ(own.st_uid, geteuid());
            EXPECT_TRUE(capture.numbers().empty());
            EXPECT_EQ(_close_open_package(0), 1);
        }
        EXPECT_EQ(listing_changes(work_before, folder_listing(work)), std::vector<std::string>{});
        EXPECT_EQ(listing_changes(package_before, folder_listing(pkg_dir_)), std::vector<std::string>{});
        EXPECT_TRUE(std::filesystem::is_empty(outside));
        writable(docs);
        std::filesystem::remove_all(docs);
    }
    EV.work_dir[0] = 0;
    std::filesystem::remove_all(outside);
    std::filesystem::remove_all(work);
}

// The library member, loaded as the package opens, whose place beside the
// package leads out of its folder is loaded from its private copy: a file
// of its name in the working folder (a member named like the user's
// .bashrc, the program run from the home) stays as it was.
TEST_F(Package_open, ALibraryThatCannotGoBesideThePackageLeavesTheWorkingFolderAlone) {
    const std::string outside = make_temp_dir("kes_pkg_outside"), work = make_temp_dir("kes_pkg_work");
    ASSERT_FALSE(outside.empty());
    ASSERT_FALSE(work.empty());
    std::vector<Package_member> members = {{"a.txt", 0, "x"}, members_[1],
                                           {".bashrc", PACKAGE_MEMBER_LIBRARY, members_[2].bytes}};
    Package_options o;
    o.flags = PACKAGE_LOAD_LIBRARY;
    ASSERT_EQ(write_file_package(pkg_.c_str(), members, o), "");
    spit(work + "/.bashrc", "the user's own\n");
    ASSERT_EQ(symlink((outside + "/.bashrc").c_str(), (pkg_dir_ + "/.bashrc").c_str()), 0);
    snprintf(EV.work_dir, sizeof EV.work_dir, "%s", work.c_str());
    const auto work_before = folder_listing(work);
    ASSERT_NE(_open_file_package(pkg_.c_str(), nullptr, nullptr, nullptr), nullptr);
    EXPECT_NE(EV.ext_lib, nullptr);
    EXPECT_EQ(listing_changes(work_before, folder_listing(work)), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    EXPECT_EQ(_close_open_package(0), 1);
    EV.work_dir[0] = 0;
    std::filesystem::remove_all(outside);
    std::filesystem::remove_all(work);
}

// A member named like the package itself or its model is never written:
// it would take the place of the file the user opened.
TEST_F(Package_open, AMemberNamedLikeThePackageOrItsModelIsNotWritten) {
    std::vector<Package_member> members = {{"m.kpm", 0, "not the package"}, {"m.kmf", 0, members_[1].bytes}};
    ASSERT_EQ(write_file_package(pkg_.c_str(), members, Package_options()), "");
    const std::string package = slurp(pkg_);
    for (const std::string &name : {pkg_, pkg_dir_ + "/m.kmf"}) {
        SCOPED_TRACE(name);
        const std::set<std::string> before = files_in(pkg_dir_);
        ASSERT_NE(_open_file_package(pkg_.c_str(), nullptr, nullptr, nullptr), nullptr);
        for (int mode : {0, 1, -1}) {
            Message_capture capture;
            EXPECT_EQ(_file_from_package(name.c_str(), mode), nullptr) << mode;
            EXPECT_EQ(capture.numbers(), (std::vector<std::pair<int, int>>{{8, 566}}));
        }
        EXPECT_EQ(_close_open_package(0), 1);
        EXPECT_EQ(files_in(pkg_dir_), before);
        EXPECT_TRUE(slurp(pkg_) == package);
    }
    ASSERT_NE(_open_file_package(pkg_.c_str(), nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(_close_open_package(0), 1);
}

// A data file inside the open package is read from its copy beside the
// package; a different file of its name stays when the user keeps it.
TEST_F(Package_open, DataFilesOfThePackageAreReadFromBesideIt) {
    std::vector<Package_member> members = {{"a.txt", 0, "x"}, {"m.kmf", 0, members_[1].bytes},
                                           {"d.tab", 0, "0\t10\n2\t30\n"}};
    ASSERT_EQ(write_file_package(pkg_.c_str(), members, Package_options()), "");
    const std::string data = pkg_dir_ + "/d.tab";
    vfile_ui_hooks.ask_yes_or_no_cancel = answer_replace;
    Replace_answer = 0;
    Replace_questions = 0;
    for (const char *before : {"", "the user's table\n"}) {
        SCOPED_TRACE(before);
        if (*before) spit(data, before);
        ASSERT_NE(_open_file_package(pkg_.c_str(), nullptr, nullptr, nullptr), nullptr);
        EXPECT_EQ(resolve_data_file(data.c_str(), 1), data);
        EXPECT_EQ(slurp(data), *before ? before : "0\t10\n2\t30\n");
        EXPECT_EQ(_close_open_package(0), 1);
    }
    EXPECT_EQ(Replace_questions, 1);
}

// A member reads back whole whatever the size of the reads and wherever a
// read starts (the key's phase follows the position).
TEST_F(Package_open, MemberReadsInAnyPiecesGiveItsBytes) {
    std::string bytes(100003, '\0');
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (char)(i * 131 + (i >> 7));
    std::vector<Package_member> members = {{"a.txt", 0, "x"}, {"m.kmf", 0, bytes}};
    Package_options o;
    o.password = "pieces";
    ASSERT_EQ(write_file_package(pkg_.c_str(), members, o), "");
    ASSERT_NE(_open_file_package(pkg_.c_str(), "pieces", nullptr, nullptr), nullptr);
    std::string path = pkg_dir_ + "/m.kmf";
    for (int piece : {1, 7, 8191, 8192, 40000, 100003}) {
        SCOPED_TRACE(piece);
        int fd = _v_open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::string got;
        std::vector<char> buf((size_t)piece);
        for (int n; (n = _v_read(fd, buf.data(), piece)) > 0;) got.append(buf.data(), (size_t)n);
        EXPECT_TRUE(got == bytes);
        // A read from an odd position.
        ASSERT_EQ(_v_lseek(fd, 12345, 0), 12345);
        int n = _v_read(fd, buf.data(), piece);
        ASSERT_GT(n, 0);
        EXPECT_TRUE(std::string(buf.data(), (size_t)n) == bytes.substr(12345, (size_t)n));
        _v_close(fd);
    }
}

// A package written on a machine of the other byte order (its model too)
// is rewritten in native order when first opened, through a new file that
// takes its place with its permissions; a protected one is opened again
// without asking for the password. The next opening leaves it alone.
int Password_asks = 0;
char *count_password_ask(const char *) {
    Password_asks++;
    return nullptr;
}

bool native_package(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    Package_parsed p;
    const bool parsed = fd >= 0 && fstat(fd, &st) == 0 && package_parse(fd, (uint64_t)st.st_size, &p) == 0;
    if (fd >= 0) close(fd);
    return parsed && !p.foreign;
}

TEST_F(Package_open, APackageOfTheOtherByteOrderIsRewrittenOnceInNativeOrder) {
    std::vector<Package_member> foreign = members_;
    ASSERT_TRUE(reverse_container_bytes(&foreign[1].bytes, false));
    ASSERT_EQ((uint8_t)foreign[1].bytes[80], 0);  // the byte-order mark reads the other way
    password_entry_hook = count_password_ask;
    for (const char *password : {"", "right"}) {
        SCOPED_TRACE(*password ? "protected" : "open");
        Package_options o;
        o.swap_order = true;
        o.access = 3;
        o.password = password;
        ASSERT_EQ(write_file_package(pkg_.c_str(), foreign, o), "");
        ASSERT_EQ(chmod(pkg_.c_str(), 0640), 0);
        ASSERT_FALSE(native_package(pkg_));
        struct stat before, after;
        ASSERT_EQ(stat(pkg_.c_str(), &before), 0);
        const std::set<std::string> files = files_in(pkg_dir_);
        Password_asks = 0;
        int level = -1;
        char *model = _open_file_package(pkg_.c_str(), *password ? password : nullptr, &level, nullptr);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(Password_asks, 0);
        EXPECT_EQ(level, 3);
        ASSERT_EQ(stat(pkg_.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode & 0777, 0640u);
        EXPECT_TRUE(native_package(pkg_));
        EXPECT_EQ(files_in(pkg_dir_), files);  // no temporary file left
        EXPECT_EQ(slurp_member((pkg_dir_ + "/m.ini").c_str()), members_[0].bytes);
        const std::string model_bytes = slurp_member(model);
        ASSERT_GT(model_bytes.size(), 81u);
        EXPECT_EQ((uint8_t)model_bytes[80], 101);
        EXPECT_EQ(run_member(model), loose_);
        EXPECT_EQ(_close_open_package(0), 1);

        // Native now: the next opening rewrites nothing.
        model = _open_file_package(pkg_.c_str(), *password ? password : nullptr, &level, nullptr);
        ASSERT_NE(model, nullptr);
        struct stat again;
        ASSERT_EQ(stat(pkg_.c_str(), &again), 0);
        EXPECT_EQ(again.st_ino, after.st_ino);
        EXPECT_EQ(_close_open_package(0), 1);
    }
    password_entry_hook = nullptr;
}

// A write-protected package of the other byte order is not replaced: it
// opens as it stands, its model repaired in memory, with no message.
TEST_F(Package_open, AWriteProtectedPackageOfTheOtherByteOrderIsReadAsItStands) {
    std::vector<Package_member> foreign = members_;
    ASSERT_TRUE(reverse_container_bytes(&foreign[1].bytes, false));
    Package_options o;
    o.swap_order = true;
    ASSERT_EQ(write_file_package(pkg_.c_str(), foreign, o), "");
    ASSERT_EQ(chmod(pkg_.c_str(), 0444), 0);
    const std::string bytes = slurp(pkg_);
    Message_capture capture;
    char *model = _open_file_package(pkg_.c_str(), nullptr, nullptr, nullptr);
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(capture.numbers().empty());
    EXPECT_EQ(run_member(model), loose_);
    EXPECT_EQ(_close_open_package(0), 1);
    EXPECT_EQ(slurp(pkg_), bytes);
    struct stat st;
    ASSERT_EQ(stat(pkg_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

// A model member of the other byte order that cannot be converted refuses
// the package (reason 599) and leaves the file as it was.
TEST_F(Package_open, AForeignPackageWhoseModelCannotBeConvertedIsRefused) {
    std::vector<Package_member> foreign = members_;
    ASSERT_TRUE(reverse_container_bytes(&foreign[1].bytes, false));
    foreign[1].bytes.resize(200);  // the mark stays, the blocks are gone
    Package_options o;
    o.swap_order = true;
    ASSERT_EQ(write_file_package(pkg_.c_str(), foreign, o), "");
    const std::string bytes = slurp(pkg_);
    Message_capture capture({{579, "#579 %s: %s"}});
    EXPECT_EQ(_open_file_package(pkg_.c_str(), nullptr, nullptr, nullptr), nullptr);
    ASSERT_EQ(capture.numbers(), (std::vector<std::pair<int, int>>{{8, 579}}));
    EXPECT_NE(capture.messages()[0].text.find("#599"), std::string::npos) << capture.messages()[0].text;
    EXPECT_EQ(slurp(pkg_), bytes);
    EXPECT_EQ(_v_access((pkg_dir_ + "/m.kmf").c_str(), 0), 0);
}

TEST_F(Package_open, PasswordIsChecked) {
    Package_options o;
    o.password = "right";
    o.access = 3;
    ASSERT_EQ(write_file_package(pkg_.c_str(), members_, o), "");
    Message_capture capture;
    EXPECT_EQ(_open_file_package(pkg_.c_str(), "wrong", nullptr, nullptr), nullptr);
    EXPECT_EQ(capture.numbers(), (std::vector<std::pair<int, int>>{{8, 579}}));
    EXPECT_EQ(_v_access((pkg_dir_ + "/m.kmf").c_str(), 0), 0);
    capture.clear();
    // No password and nobody to ask: silently nothing.
    EXPECT_EQ(_open_file_package(pkg_.c_str(), nullptr, nullptr, nullptr), nullptr);
    EXPECT_TRUE(capture.numbers().empty());
    int level = -1;
    char *model = _open_file_package(pkg_.c_str(), "right", &level, nullptr);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(level, 3);
    EXPECT_EQ(slurp_member(model), members_[1].bytes);
    EXPECT_EQ(_close_open_package(0), 1);
    // Without a password the user is asked; the typed text is wiped once
    // its key is made, whether it was right or not.
    static char typed[16];
    static const char *answer;
    password_entry_hook = [](const char *) -> char * {
        snprintf(typed, sizeof typed, "%s", answer);
        return typed;
    };
    for (const char *a : {"wrong", "right"}) {
        SCOPED_TRACE(a);
        answer = a;
        capture.clear();
        char *opened = _open_file_package(pkg_.c_str(), nullptr, nullptr, nullptr);
        EXPECT_EQ(opened != nullptr, strcmp(a, "right") == 0);
        EXPECT_EQ(capture.numbers().empty(), opened != nullptr);
        EXPECT_EQ(std::string(typed, sizeof typed), std::string(sizeof typed, '\0'));
    }
    password_entry_hook = nullptr;
}

// The reason of each refusal, with the bytes that make it.
struct Damage {
    const char *what;
    int reason;
    std::function<void(std::string &bytes, std::vector<Package_member> &members, Package_options &o)> make;
};

void put_prefix16(std::string &b, size_t at, uint16_t v) {
    // Prefix fields are scrambled with the fixed key at their file position.
    for (int i = 0; i < 2; i++) b[at + i] = (char)((uint8_t)(v >> (8 * i)) ^ PACKAGE_FIXED_KEY[(at + i) & 3]);
}
void xor_header(std::string &b, size_t at, uint8_t mask) { b[at] = (char)(b[at] ^ mask); }

TEST_F(Package_open, DamagedAndHostilePackagesAreRefused) {
    const Damage cases[] = {
        {"wrong signature", 587, [](std::string &b, auto &, auto &) { xor_header(b, 2, 0x40); }},
        {"short prefix", 586, [](std::string &b, auto &, auto &) { b.resize(12); }},
        {"unknown format", 588, [](std::string &b, auto &, auto &) { put_prefix16(b, 16, 99); }},
        {"wrong version", 589, [](std::string &b, auto &, auto &) { put_prefix16(b, 18, 0x404); }},
        {"header beyond the file", 590, [](std::string &b, auto &, auto &) { b.resize(60); }},
        {"header shorter than its directory", 598, [](std::string &b, auto &, auto &) { put_prefix16(b, 8, 60); }},
        {"check byte", 591, [](std::string &b, auto &, auto &) { xor_header(b, 20 + 17, 0x01); }},
        {"kind", 592, [](std::string &b, auto &, auto &) { xor_header(b, 20 + 8, 0x20); }},
        {"magic word", 595, [](std::string &b, auto &, auto &) { xor_header(b, 21, 0x10); }},
        {"name offset outside the names", 588, [](std::string &b, auto &, auto &) { xor_header(b, 48 + 8 + 3, 0x80); }},
        {"member larger than the file", 598, [](std::string &b, auto &, auto &) { xor_header(b, 48 + 20 + 4 + 3, 0x10); }},
        {"member offset beyond the file", 598, [](std::string &b, auto &, auto &) { xor_header(b, 48 + 20 + 2, 0x7F); }},
    };
    for (const Damage &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Package_member> members = members_;
        Package_options o;
        o.flags = PACKAGE_LOAD_LIBRARY;
        ASSERT_EQ(write_file_package(pkg_.c_str(), members, o), "");
        std::string bytes = slurp(pkg_);
        c.make(bytes, members, o);
        spit(pkg_, bytes);
        std::set<std::string> before = files_in(pkg_dir_);
        Message_capture capture({{579, "#579 %s: %s"}});
        EXPECT_EQ(_open_file_package(pkg_.c_str(), nullptr, nullptr, nullptr), nullptr);
        ASSERT_EQ(capture.numbers(), (std::vector<std::pair<int, int>>{{8, 579}}));
        EXPECT_NE(capture.messages()[0].text.find("#" + std::to_string(c.reason)), std::string::npos)
            << capture.messages()[0].text;
        EXPECT_EQ(EV.ext_lib, nullptr);
        EXPECT_EQ(_v_access((pkg_dir_ + "/m.kmf").c_str(), 0), 0);
        EXPECT_EQ(files_in(pkg_dir_), before);
    }
}

// Single damaged bytes in the prefix, header and directory: each package
// either opens or is refused; none crashes the reader (run under the
// address sanitizer by make sanitize) and nothing lands beside it.
TEST_F(Package_open, FlippedHeaderBytesNeverCrashTheReader) {
    ASSERT_EQ(write_file_package(pkg_.c_str(), members_, Package_options()), "");
    std::string good = slurp(pkg_);
    size_t header = 48 + 20 * members_.size() + 40;
    std::set<std::string> before = files_in(pkg_dir_);
    uint32_t seed = 99;
    int refused = 0;
    for (int i = 0; i < 400; i++) {
        seed = seed * 1103515245u + 12345u;
        std::string bad = good;
        size_t at = (seed >> 8) % header;
        bad[at] = (char)(bad[at] ^ (1u << (seed % 8)));
        spit(pkg_, bad);
        Message_capture capture;
        if (_open_file_package(pkg_.c_str(), nullptr, nullptr, nullptr)) {
            // Whatever opened reads within its members.
            int fd = _v_open((pkg_dir_ + "/m.kmf").c_str(), O_RDONLY);
            char buf[4096];
            while (fd >= 0 && _v_read(fd, buf, sizeof buf) > 0) {
            }
            if (fd >= 0) _v_close(fd);
            _close_open_package(0);
        } else {
            refused++;
        }
        std::set<std::string> now = files_in(pkg_dir_);
        EXPECT_EQ(now, before) << "byte " << at;
    }
    EXPECT_GT(refused, 100);
}

TEST_F(Package_open, MemberNamesThatLeaveTheFolderAreRefused) {
    for (const char *name : {"../evil.so", "/tmp/evil.so", "lib/../../evil.so", "%HOME%/evil.so", "a//b"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(package_name_safe(name));
        // The writer refuses them too; a hand-made directory is refused on open.
        std::vector<Package_member> members = members_;
        members[2].name = name;
        EXPECT_NE(write_file_package(pkg_.c_str(), members, Package_options()), "");
        members[2].name = std::string(strlen(name), 'x');
        ASSERT_EQ(write_file_package(pkg_.c_str(), members, Package_options()), "");
        std::string bytes = slurp(pkg_);
        // Names are the last bytes of the header; put the hostile one in place.
        size_t names_end = 48 + 60 + 1 + 5 + 1 + 5 + 1;
        // Scrambled: the header is keyed by the member key at its file position.
        uint8_t key[4] = {0xD1, 0xA4, 0xC0, 0x5E};
        for (size_t i = 0; i < strlen(name); i++)
            bytes[names_end + i] = (char)((uint8_t)name[i] ^ key[(names_end + i) & 3]);
        spit(pkg_, bytes);
        std::set<std::string> before = files_in(pkg_dir_);
        Message_capture capture({{579, "#579 %s: %s"}});
        EXPECT_EQ(_open_file_package(pkg_.c_str(), nullptr, nullptr, nullptr), nullptr);
        ASSERT_EQ(capture.numbers().size(), 1u);
        EXPECT_NE(capture.messages()[0].text.find("#593"), std::string::npos) << capture.messages()[0].text;
        EXPECT_EQ(files_in(pkg_dir_), before);
    }
}

}  // namespace
