// Replacing a file by a whole new one: the new file keeps the old one's
// permissions and group, a name that is a link to a file of its folder is
// written through (that file replaced, the link kept), and a link out of
// its folder, a write-protected file, a folder or a pipe is not replaced. Both ways writers take: the file layer's write
// beside (run files, exports, datasets, models) and the stream the other
// writers use (settings, changes files, pictures, the optimiser's files).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "runtime/file_replace.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "runtime/vfile.h"
#include "tests/support/file_helpers.h"

namespace {

namespace fs = std::filesystem;

bool write_through_file_layer(const std::string &path, const std::string &bytes) {
    std::string temp;
    const int id = _v_create_beside(path.c_str(), &temp, 0);
    if (id < 0) return false;
    const bool ok = _v_write(id, bytes.data(), (int)bytes.size()) == (int)bytes.size() && _v_close(id) == 1;
    if (ok && _v_put_in_place(temp.c_str(), path.c_str()) == 1) return true;
    _v_delete_file(temp.c_str(), -1);
    return false;
}

bool write_as_stream(const std::string &path, const std::string &bytes) {
    return replace_with_bytes(path, bytes.data(), bytes.size());
}

// The two ways writers replace a file.
struct Writer {
    const char *name;
    bool (*write)(const std::string &path, const std::string &bytes);
};
const Writer Writers[] = {{"file layer", write_through_file_layer}, {"stream", write_as_stream}};

mode_t mode_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

gid_t group_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_gid : 0;
}

class File_replace_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setup_mutex(); }
    void SetUp() override {
        dir_ = make_temp_dir("kes_replace");
        elsewhere_ = make_temp_dir("kes_replace_elsewhere");
        ASSERT_FALSE(dir_.empty() || elsewhere_.empty());
        EV.work_dir[0] = 0;
    }
    void TearDown() override {
        _clean_fileio_memory();
        fs::remove_all(dir_);
        fs::remove_all(elsewhere_);
    }
    std::string at(const std::string &name) const { return dir_ + "/" + name; }
    std::string dir_, elsewhere_;
};

TEST_F(File_replace_test, TheNewFileTakesTheOldOnesPlaceModeAndGroup) {
    for (const Writer &w : Writers) {
        SCOPED_TRACE(w.name);
        fs::remove_all(dir_);
        fs::create_directories(at("runs"));
        fs::create_directories(at("folder.tab"));
        spit(at("private.kdf"), "old");
        chmod(at("private.kdf").c_str(), 0600);
        spit(at("shared.tab"), "old");
        chmod(at("shared.tab").c_str(), 0664);
        // A group of its own where the user may give one (root may give any).
        const gid_t group = getuid() == 0 ? 4242 : getegid();
        if (chown(at("shared.tab").c_str(), (uid_t)-1, group) != 0) FAIL() << "no group";
        chmod(at("shared.tab").c_str(), 0664);
        spit(at("protected.tab"), "old");
        chmod(at("protected.tab").c_str(), 0444);
        spit(at("runs/real.kdf"), "old");
        chmod(at("runs/real.kdf").c_str(), 0640);
        fs::create_symlink("runs/real.kdf", at("link.kdf"));
        fs::create_symlink("runs/none.kdf", at("dangling.kdf"));
        // A link out of the folder (as one planted in a model's folder).
        spit(elsewhere_ + "/victim", "the user's own");
        fs::create_symlink(elsewhere_ + "/victim", at("out.kdf"));
        ASSERT_EQ(mkfifo(at("pipe.tab").c_str(), 0644), 0);

        EXPECT_TRUE(w.write(at("new.tab"), "new"));
        EXPECT_EQ(slurp(at("new.tab")), "new");
        EXPECT_TRUE(w.write(at("private.kdf"), "new"));
        EXPECT_EQ(slurp(at("private.kdf")), "new");
        EXPECT_EQ(mode_of(at("private.kdf")), 0600u);
        EXPECT_TRUE(w.write(at("shared.tab"), "new"));
        EXPECT_EQ(mode_of(at("shared.tab")), 0664u);
        EXPECT_EQ(group_of(at("shared.tab")), group);
        // Written through the link: the link stays, its file has the new data.
        EXPECT_TRUE(w.write(at("link.kdf"), "new"));
        EXPECT_TRUE(fs::is_symlink(at("link.kdf")));
        EXPECT_EQ(slurp(at("runs/real.kdf")), "new");
        EXPECT_EQ(mode_of(at("runs/real.kdf")), 0640u);
        // A link to nothing is replaced itself: nothing is made where it points.
        EXPECT_TRUE(w.write(at("dangling.kdf"), "new"));
        EXPECT_FALSE(fs::is_symlink(at("dangling.kdf")));
        EXPECT_EQ(slurp(at("dangling.kdf")), "new");
        EXPECT_FALSE(fs::exists(at("runs/none.kdf")));
        // Not replaced: a link out of its folder, write-protected, a folder, a pipe.
        EXPECT_FALSE(w.write(at("out.kdf"), "new"));
        EXPECT_TRUE(fs::is_symlink(at("out.kdf")));
        EXPECT_EQ(slurp(elsewhere_ + "/victim"), "the user's own");
        EXPECT_FALSE(w.write(at("protected.tab"), "new"));
        EXPECT_EQ(slurp(at("protected.tab")), "old");
        EXPECT_EQ(mode_of(at("protected.tab")), 0444u);
        EXPECT_FALSE(w.write(at("folder.tab"), "new"));
        EXPECT_TRUE(fs::is_directory(at("folder.tab")));
        EXPECT_FALSE(w.write(at("pipe.tab"), "new"));
        EXPECT_TRUE(fs::is_fifo(at("pipe.tab")));
        // Nothing is left beside the files.
        for (const auto &e : fs::recursive_directory_iterator(dir_))
            EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
    }
}

// A name as long as a folder takes (255 bytes) is written through its
// temporary file as any other: the temporary name is cut to fit, a letter
// of several bytes kept whole or left out.
TEST_F(File_replace_test, TheLongestNamesCanBeWritten) {
    const std::string e_acute = "\xC3\xA9";
    std::string multi;
    while (multi.size() + e_acute.size() <= 251) multi += e_acute;
    const std::string names[] = {std::string(246, 'b') + ".tab", std::string(251, 'b') + ".tab", multi + ".tab",
                                 "x" + multi.substr(0, 250) + ".tab", "short.tab"};
    for (const Writer &w : Writers)
        for (const std::string &name : names) {
            SCOPED_TRACE(std::string(w.name) + " " + std::to_string(name.size()));
            ASSERT_LE(name.size(), 255u);
            EXPECT_TRUE(w.write(at(name), "new"));
            EXPECT_EQ(slurp(at(name)), "new");
            EXPECT_TRUE(w.write(at(name), "newer"));
            EXPECT_EQ(slurp(at(name)), "newer");
            // In the same folder; the name's start, then the process and attempt.
            const std::string temp = temp_name_beside(at(name), 7);
            const std::string tail = "." + std::to_string((long)getpid()) + "-7.tmp";
            ASSERT_EQ(temp.substr(0, dir_.size() + 1), dir_ + "/");
            const std::string leaf = temp.substr(dir_.size() + 1);
            EXPECT_LE(leaf.size(), 255u);
            ASSERT_GT(leaf.size(), tail.size());
            EXPECT_EQ(leaf.substr(leaf.size() - tail.size()), tail);
            const std::string kept = leaf.substr(0, leaf.size() - tail.size());
            EXPECT_EQ(name.substr(0, kept.size()), kept);
            if (kept.size() < name.size()) {
                EXPECT_NE((unsigned char)name[kept.size()] & 0xC0, 0x80) << "a letter cut";
            }
        }
    for (const auto &e : fs::directory_iterator(dir_))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

// A file renamed over another (FILE>RENAME, a backup) takes the place of
// the file the name leads to only where that may be replaced; it keeps its
// own permissions, being the same file moved.
TEST_F(File_replace_test, ARenameReplacesOnlyWhatMayBeReplaced) {
    const struct {
        const char *to;
        bool moved;
        const char *replaced;  // the file that then holds the moved bytes
    } cases[] = {
        {"new.txt", true, "new.txt"},          {"old.txt", true, "old.txt"},
        {"link.txt", true, "sub/real.txt"},    {"dangling.txt", true, "dangling.txt"},
        {"protected.txt", false, nullptr},     {"out.txt", false, nullptr},
        {"folder", false, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.to);
        fs::remove_all(dir_);
        fs::create_directories(at("sub"));
        fs::create_directories(at("folder"));
        spit(at("moved.txt"), "moved");
        chmod(at("moved.txt").c_str(), 0600);
        for (const char *name : {"old.txt", "protected.txt", "sub/real.txt"}) spit(at(name), "old");
        chmod(at("protected.txt").c_str(), 0444);
        spit(elsewhere_ + "/victim", "the user's own");
        fs::create_symlink("sub/real.txt", at("link.txt"));
        fs::create_symlink("sub/none.txt", at("dangling.txt"));
        fs::create_symlink(elsewhere_ + "/victim", at("out.txt"));

        EXPECT_EQ(_v_rename(at("moved.txt").c_str(), at(c.to).c_str()), c.moved ? 1 : 0);
        EXPECT_EQ(fs::exists(at("moved.txt")), !c.moved);
        if (c.replaced) {
            EXPECT_EQ(slurp(at(c.replaced)), "moved");
            EXPECT_EQ(mode_of(at(c.replaced)), 0600u);
        }
        EXPECT_EQ(slurp(at("protected.txt")), "old");
        EXPECT_EQ(slurp(elsewhere_ + "/victim"), "the user's own");
        if (std::string(c.to) == "link.txt") { EXPECT_TRUE(fs::is_symlink(at("link.txt"))); }
        EXPECT_FALSE(fs::exists(at("sub/none.txt")));
    }
}

// The permissions a replacing file takes: the old file's with its group
// kept, else its owner's alone.
TEST(Replaced_file_mode, WithoutItsGroupAFileKeepsOnlyItsOwnersRights) {
    const struct {
        mode_t old_mode;
        bool group_kept;
        mode_t mode;
    } cases[] = {
        {0640, true, 0640},  {0640, false, 0600}, {0664, false, 0600}, {0644, false, 0600},
        {0755, false, 0700}, {0600, false, 0600}, {0444, true, 0444},  {04755, true, 0755},
    };
    for (const auto &c : cases)
        EXPECT_EQ(replaced_file_mode(c.old_mode, c.group_kept), c.mode) << std::oct << c.old_mode << " " << c.group_kept;
}

// A file of a group the writer is no member of: the group cannot be given
// to the new file, which then gives no one but its owner a right to it
// (not the writer's own group, which could never read the old file).
// Only root can make such a file: the writer is a child that becomes
// another user (elsewhere the rights computation above stands alone).
TEST_F(File_replace_test, AFileWhoseGroupCannotBeKeptLosesTheGroupsRights) {
    if (getuid() != 0) GTEST_SKIP() << "only root can make a file of a group its writer is no member of";
    const uid_t user = 65534;
    const gid_t others = 4242;  // a group user is no member of
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    for (const Writer &w : Writers) {
        SCOPED_TRACE(w.name);
        const std::string file = at("shared.tab");
        spit(file, "old");
        ASSERT_EQ(chown(dir_.c_str(), user, user), 0);
        ASSERT_EQ(chown(file.c_str(), user, others), 0);
        ASSERT_EQ(chmod(file.c_str(), 0640), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(2);
            _exit(w.write(file, "new") ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(slurp(file), "new");
        EXPECT_EQ(group_of(file), (gid_t)user);
        EXPECT_EQ(mode_of(file), 0600u);
        ASSERT_EQ(chown(dir_.c_str(), 0, 0), 0);
    }
}

// A file replaced by a private one is private while it is written too.
TEST_F(File_replace_test, APrivateFileIsNeverReadableByOthersOnTheWay) {
    spit(at("private.cin"), "old");
    chmod(at("private.cin").c_str(), 0600);
    Replacing_write out(at("private.cin"));
    ASSERT_NE(out.file(), nullptr);
    for (const auto &e : fs::directory_iterator(dir_))
        EXPECT_EQ(mode_of(e.path().string()) & 077, 0u) << e.path();
    fputs("new", out.file());
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(slurp(at("private.cin")), "new");
}

}  // namespace
