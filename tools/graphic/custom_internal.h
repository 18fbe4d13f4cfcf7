// Shared inside the custom graph readers: the binary set file reader.
#pragma once

#include <string>

// Reads the binary set in bytes (the whole file) into the slot found
// (0: a new one); the slot, or found/0 when the file is refused.
int read_binary_custom_set(const std::string &bytes, const char *path, int found, int quiet, int keep);
