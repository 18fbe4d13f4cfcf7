// Pictures of BITMAP objects: a bitmap file (read by shell/bitmap_file)
// loaded from its path and drawn stretched into a box.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/bitmap_file.h"
#include "winapi/winapi.h"

struct Screen_picture {
    int width = 0, height = 0;
    HBITMAP bitmap = nullptr;
    ~Screen_picture();
};

// Reads the file (at most 64 MiB) and makes its bitmap; null when it cannot
// be read or is no bitmap.
std::shared_ptr<Screen_picture> load_screen_picture(const std::string &path);
// Draws the picture stretched over the box.
void draw_screen_picture(HDC dc, const Screen_picture &picture, int x, int y, int width, int height);
