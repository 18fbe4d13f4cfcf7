// Test support: the English texts of the built language file, each behind
// its "#<n>" mark, for a Message_capture that forms messages with the
// texts and conversions users see.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "devtools/krf/krf_image.h"
#include "shell/resource_format.h"

inline std::map<int, std::string> english_texts() {
    std::ifstream in(std::string(KES_BUILD_DIR) + "/" + res_default_file_name(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Krf_image image;
    std::string why;
    EXPECT_TRUE(krf_read(bytes, &image, &why)) << why;
    std::map<int, std::string> out;
    for (auto &t : image.texts)
        if (t.first > 0 && t.first < 4000) out[(int)t.first] = "#" + std::to_string(t.first) + " " + t.second;
    return out;
}
