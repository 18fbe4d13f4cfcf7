// What the text and binary screen readers share.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "screens/custom_screen.h"

// An object's own font takes 40 bytes of its block.
constexpr uint32_t FONT_RECORD_BYTES = 40;

// Positions and sizes of objects, in percent or in pixels, are held to
// plus or minus this when read, so that the arithmetic on them (a PROMPT's
// default width, boxes scaled to the window) stays in range.
constexpr int32_t SCREEN_COORDINATE_LIMIT = 1000000;
int32_t screen_coordinate(int64_t value);

// A new screen at the end of the list, its font, background and pixel
// flag taken from the screen before it (the first from the options), with
// an empty object block.
CustomScreen *add_screen();
// The masked check value that opens a model protected by this password.
uint32_t screen_password_check(const char *password);

// True when the bytes start like a binary container.
bool is_screen_container(const char *bytes, size_t size);
// Reads a binary screen set; the screens read stay loaded. False when the
// file is not a screen set of this form (the loaded screens stay then).
bool read_binary_screens(const char *bytes, size_t size, const char *source);
