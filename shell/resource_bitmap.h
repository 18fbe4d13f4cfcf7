// Bitmaps of the language file made into window-layer bitmaps.
#pragma once

#include "winapi/winapi.h"
#include "winapi/winapi_gdi.h"

// Bitmap record number as a bitmap handle (delete it with
// KestroDeleteObject), its light grey and black taking the button face and
// button text colours; null when there is no such record or it cannot be
// drawn.
HBITMAP create_resource_bitmap(int number);
// A window-layer bitmap of described bits (no bit fields, at most 256
// colours); null when it cannot be made.
struct Bitmap_description;
HBITMAP bitmap_of_description(const Bitmap_description &d);
