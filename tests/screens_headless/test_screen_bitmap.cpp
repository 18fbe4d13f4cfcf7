// Picture files of BITMAP objects: a sound bitmap file is found with its
// size, colours and bits; damaged ones are refused rather than read past
// their end.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <vector>

#include "screens/screen_bitmap.h"

namespace {

void put(std::vector<uint8_t> &b, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}

// A file of width by height at bpp with colours entries and gap bytes
// between the colours and the bits.
std::vector<uint8_t> bitmap_file(int width, int height, int bpp, int colours, int gap = 0) {
    const size_t row = ((size_t)width * bpp + 31) / 32 * 4;
    const size_t bits_at = 14 + 40 + 4 * (size_t)colours + gap;
    std::vector<uint8_t> b(bits_at + row * height, 0);
    b[0] = 'B';
    b[1] = 'M';
    put(b, 2, (uint32_t)b.size(), 4);
    put(b, 10, (uint32_t)bits_at, 4);
    put(b, 14, 40, 4);
    put(b, 18, (uint32_t)width, 4);
    put(b, 22, (uint32_t)height, 4);
    put(b, 26, 1, 2);
    put(b, 28, (uint32_t)bpp, 2);
    put(b, 46, (uint32_t)colours, 4);
    for (size_t i = bits_at; i < b.size(); i++) b[i] = (uint8_t)(i * 7);
    return b;
}

TEST(Screen_bitmap, SoundFilesAreFound) {
    std::vector<uint8_t> eight = bitmap_file(3, 2, 8, 4);
    Bitmap_file_view v;
    ASSERT_TRUE(read_bitmap_file(eight.data(), eight.size(), &v));
    EXPECT_EQ(v.width, 3);
    EXPECT_EQ(v.height, 2);
    EXPECT_EQ(v.bits_per_pixel, 8);
    EXPECT_EQ(v.colours, 4);
    EXPECT_EQ(v.colour_table, eight.data() + 54);
    EXPECT_EQ(v.bits, eight.data() + 54 + 16);
    // Bits placed after a gap are taken where the file says.
    std::vector<uint8_t> gap = bitmap_file(2, 2, 24, 0, 6);
    ASSERT_TRUE(read_bitmap_file(gap.data(), gap.size(), &v));
    EXPECT_EQ(v.bits, gap.data() + 60);
}

TEST(Screen_bitmap, DamagedFilesAreRefused) {
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"too short", {'B', 'M', 1, 2}});
    std::vector<uint8_t> b = bitmap_file(3, 2, 8, 4);
    b[1] = 'X';
    cases.push_back({"not BM", b});
    b = bitmap_file(3, 2, 8, 4);
    b.resize(b.size() - 3);
    cases.push_back({"the stated size past the bytes", b});
    b = bitmap_file(3, 2, 8, 4);
    put(b, 2, 20, 4);
    cases.push_back({"the stated size cuts the bits", b});
    b = bitmap_file(3, 2, 8, 4);
    put(b, 22, 100000, 4);
    cases.push_back({"a height beyond the bits", b});
    b = bitmap_file(3, 2, 8, 300);
    cases.push_back({"too many colours", b});
    cases.push_back({"a depth not drawn", bitmap_file(2, 2, 32, 0)});
    b = bitmap_file(2, 2, 24, 0);
    put(b, 10, 0xFFFFFFF0u, 4);  // a wild bits offset is not followed
    Bitmap_file_view v;
    EXPECT_TRUE(read_bitmap_file(b.data(), b.size(), &v));
    EXPECT_EQ(v.bits, b.data() + 54);
    for (const Case &c : cases) EXPECT_FALSE(read_bitmap_file(c.bytes.data(), c.bytes.size(), &v)) << c.what;
    EXPECT_FALSE(read_bitmap_file(nullptr, 100, &v));
}

}  // namespace
