// Files read whole before they are edited, and replaced whole: a file
// that is no regular file is refused without waiting, and a replacement
// leaves nothing beside its target.
#include <gtest/gtest.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "installer/file_replace.h"
#include "tests/support/file_helpers.h"

namespace {

TEST(File_replace, AFileIsReadWholeOrNotAtAll) {
    const Scratch_folder f("kes_file_replace");
    // More than one read's worth, with a NUL inside.
    std::string big(200000, 'x');
    big[70000] = '\0';
    spit(f.path + "/big", big);
    spit(f.path + "/empty", "");
    std::filesystem::create_directory(f.path + "/folder");
    ASSERT_EQ(mkfifo((f.path + "/pipe").c_str(), 0600), 0);  // no writer: a blocking read would wait for ever
    symlink((f.path + "/big").c_str(), (f.path + "/link").c_str());
    const struct {
        const char *name;
        bool read;
        size_t size;
    } cases[] = {{"big", true, big.size()}, {"empty", true, 0}, {"link", true, big.size()},
                 {"missing", false, 0},     {"folder", false, 0}, {"pipe", false, 0}};
    for (const auto &c : cases) {
        std::string bytes = "left over";
        EXPECT_EQ(read_whole_file(f.path + "/" + c.name, &bytes), c.read) << c.name;
        EXPECT_EQ(bytes.size(), c.size) << c.name;
        if (c.read && c.size) {
            EXPECT_EQ(bytes, big) << c.name;
        }
    }
}

TEST(File_replace, AReplacementTakesTheModeAndLeavesNothingBeside) {
    const Scratch_folder f("kes_file_replace");
    const std::string target = f.path + "/list";
    spit(target, "old");
    ASSERT_TRUE(replace_file(target, "new text\n", 0640));
    std::string bytes;
    ASSERT_TRUE(read_whole_file(target, &bytes));
    EXPECT_EQ(bytes, "new text\n");
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.path), std::filesystem::directory_iterator()), 1);
    // A target in a folder that is not there: nothing is made.
    EXPECT_FALSE(replace_file(f.path + "/none/list", "x", 0644));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.path), std::filesystem::directory_iterator()), 1);
}

}  // namespace
