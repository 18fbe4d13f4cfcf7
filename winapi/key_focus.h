// The keyboard focus of framed windows and the translation of the key
// being handled, beyond the calls of winapi.h.
#pragma once

#include "winapi/winapi.h"

// Lets a framed window take the keyboard focus itself, as any window can in
// the Win32 model: with none of its controls focused, its own procedure then
// gets the keys. (The toolkit keeps frames out of the focus otherwise.)
int vwx_frame_takes_keys(HWND frame);

// Translates the key message being handled now, so that its character
// follows as WM_CHAR; 0 when no key typed on the keyboard is being handled.
int KestroTranslateCurrentKey();
