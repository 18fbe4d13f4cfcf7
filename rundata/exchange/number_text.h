// Numbers as printf's "%g" writes them (six significant digits), written
// faster for the values exports meet most.
#pragma once

#include <stddef.h>

// Writes v into buf (room for 32 bytes) exactly as "%g"; the length.
size_t format_g(double v, char *buf);
