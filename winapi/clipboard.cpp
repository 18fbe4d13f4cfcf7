// Global memory blocks and the clipboard. Text travels as UTF-8; a picture
// goes on the clipboard as PDF and, for programs that cannot paste PDF, as
// a PNG image; a bitmap as an image. What is put between opening and closing is offered together.
#include "winapi/gdi_internal.h"

#include <stdlib.h>
#include <string.h>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/imagpng.h>


struct GlobalBlock {
    ObjectHeader header;  // size counts the header too
    unsigned char data[1];
};

namespace {

constexpr size_t Block_header = offsetof(GlobalBlock, data);
bool Clipboard_open;
HGLOBAL Paste_handle;
wxDataObjectComposite *Pending;  // what is put while the clipboard is open

const wxDataFormat &pdf_format() {
    static const wxDataFormat format("application/pdf");
    return format;
}

void free_paste_block() {
    if (Paste_handle) KestroGlobalFree(Paste_handle);
    Paste_handle = nullptr;
}

wxDataObjectComposite *pending() {
    if (!Pending) Pending = new wxDataObjectComposite;
    return Pending;
}

}  // namespace

wxImage picture_image(HANDLE picture, double scale);

HGLOBAL KestroGlobalAlloc(UINT, size_t size) {
    if (size > 0x7FFFFFFF - Block_header) return nullptr;
    return v_handle_alloc((uint32_t)(Block_header + size), nullptr, KIND_GLOBAL);
}

void *KestroGlobalLock(HGLOBAL block) {
    auto *b = handle_as<GlobalBlock>(block, KIND_GLOBAL);
    return b ? b->data : nullptr;
}

int KestroGlobalUnlock(HGLOBAL) { return 1; }

size_t KestroGlobalSize(HGLOBAL block) {
    auto *b = handle_as<GlobalBlock>(block, KIND_GLOBAL);
    return b ? b->header.size - Block_header : 0;
}

HGLOBAL KestroGlobalReAlloc(HGLOBAL block, size_t size, UINT) {
    auto *b = handle_as<GlobalBlock>(block, KIND_GLOBAL);
    if (!b || size > 0x7FFFFFFF - Block_header) return nullptr;
    size_t old_size = b->header.size;
    auto *grown = (GlobalBlock *)realloc(b, Block_header + size);
    if (!grown) return nullptr;
    if (Block_header + size > old_size) memset((char *)grown + old_size, 0, Block_header + size - old_size);
    grown->header.size = (uint32_t)(Block_header + size);
    v_handle_set_object(block, grown);
    return block;
}

HGLOBAL KestroGlobalFree(HGLOBAL block) {
    if (handle_as<GlobalBlock>(block, KIND_GLOBAL)) v_handle_release(block);
    return nullptr;
}

int KestroOpenClipboard(HWND) {
    ON_UI_THREAD(KestroOpenClipboard, (HWND) nullptr);
    if (Clipboard_open || !kestro_app_running() || !wxTheClipboard->Open()) return 0;
    Clipboard_open = true;
    return 1;
}

int KestroEmptyClipboard() {
    ON_UI_THREAD(KestroEmptyClipboard);
    if (!Clipboard_open) return 0;
    delete Pending;
    Pending = nullptr;
    wxTheClipboard->Clear();
    return 1;
}

int KestroCloseClipboard() {
    ON_UI_THREAD(KestroCloseClipboard);
    free_paste_block();
    if (!Clipboard_open) return 0;
    if (Pending) wxTheClipboard->SetData(Pending);  // the clipboard owns it now
    Pending = nullptr;
    wxTheClipboard->Flush();  // stays available after the program ends
    wxTheClipboard->Close();
    Clipboard_open = false;
    return 1;
}

// 1 when put; the picture or block is freed then. 0 for a picture still
// open, a bad handle or another format (left alone).
int KestroSetClipboardData(UINT format, HANDLE data) {
    ON_UI_THREAD(KestroSetClipboardData, format, data);
    if (!Clipboard_open) return 0;
    if (format == CF_ENHMETAFILE) {
        size_t bytes;
        const unsigned char *pdf = kestro_picture_pdf(data, &bytes);
        if (!pdf) return 0;
        auto *pdf_object = new wxCustomDataObject(pdf_format());
        pdf_object->SetData(bytes, pdf);
        pending()->Add(pdf_object, true);
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        wxImage image = picture_image(data, vertical_screen_resolution() / 72.0);
        if (image.IsOk()) pending()->Add(new wxBitmapDataObject(wxBitmap(image)));
        KestroDeleteEnhMetaFile(data);
        return 1;
    }
    if (format == CF_BITMAP) {
        auto *b = handle_as<BitmapObject>(data, KIND_BITMAP);
        if (!b || !b->wx_bitmap || !b->wx_bitmap->IsOk()) return 0;
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        pending()->Add(new wxBitmapDataObject(*b->wx_bitmap));
        KestroDeleteObject(data);
        return 1;
    }
    if (format == CF_TEXT || format == CF_UNICODETEXT) {
        auto *b = handle_as<GlobalBlock>(data, KIND_GLOBAL);
        if (!b) return 0;
        size_t size = b->header.size - Block_header;
        wxString text = from_utf8((const char *)b->data, (int)strnlen((const char *)b->data, size));
        pending()->Add(new wxTextDataObject(text));
        KestroGlobalFree(data);
        return 1;
    }
    return 0;
}

// The text on the clipboard as a NUL-ended UTF-8 block that stays the
// layer's until the next call or the close.
HANDLE KestroGetClipboardData(UINT format) {
    ON_UI_THREAD(KestroGetClipboardData, format);
    free_paste_block();
    if (!Clipboard_open || (format != CF_TEXT && format != CF_UNICODETEXT)) return nullptr;
    if (!wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && !wxTheClipboard->IsSupported(wxDF_TEXT)) return nullptr;
    wxTextDataObject text;
    if (!wxTheClipboard->GetData(text)) return nullptr;
    const wxString got = text.GetText();
    wxScopedCharBuffer utf8 = got.utf8_str();
    size_t n = utf8.length();
    HGLOBAL block = KestroGlobalAlloc(0, n + 1);
    if (!block) return nullptr;
    memcpy(KestroGlobalLock(block), utf8.data(), n);
    Paste_handle = block;
    return block;
}
