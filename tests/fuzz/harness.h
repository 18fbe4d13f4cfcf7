// What the fuzz targets share: the engine set up once per process with its
// messages silenced, a private folder for the input and any run written,
// and a model simulated for a few steps at most.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "runtime/blocks.h"

// Sets the engine up on the first call; later calls do nothing.
void fuzz_setup();
// The fuzz folder's path for a file name.
std::string fuzz_path(const char *name);
// Writes the input to the fuzz folder under name; false when it cannot.
bool fuzz_write_input(const char *name, const uint8_t *data, size_t size);
// Analyses a model table, makes it the current model, lists the files its
// equations name and, when the analysis finds no error, simulates it under
// the step cap; then frees the table.
void fuzz_analyse_and_run(Block_slot st);
