// Test support: what the clipboard holds as a picture, read as another
// program pasting it would.
#pragma once

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/image.h>

// The clipboard's picture as an image; invalid when it holds none.
inline wxImage clipboard_image() {
    wxImage image;
    if (!wxTheClipboard->Open()) return image;
    wxBitmapDataObject data;
    if (wxTheClipboard->IsSupported(wxDF_BITMAP) && wxTheClipboard->GetData(data))
        image = data.GetBitmap().ConvertToImage();
    wxTheClipboard->Close();
    return image;
}

inline void empty_clipboard() {
    if (!wxTheClipboard->Open()) return;
    wxTheClipboard->Clear();
    wxTheClipboard->Close();
}
