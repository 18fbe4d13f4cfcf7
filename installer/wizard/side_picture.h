// The picture down the left of every wizard page: the product's band, a
// growth curve over a grid, a stock filled by a flow through its valve, and
// the product's name (the window's text) under them.
#pragma once

#include "winapi/winapi.h"

// The window class of the picture ("Kestro_install_picture").
constexpr const char *SIDE_PICTURE_CLASS = "Kestro_install_picture";
void register_side_picture_class();
