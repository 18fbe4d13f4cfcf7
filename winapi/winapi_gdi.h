// The drawing half of the window interface: device contexts and their
// mapping values, drawing and text, pens, brushes, fonts, bitmaps, regions,
// cursors and carets, the clipboard with text and pictures, printing, and
// the system's file dialogs and message boxes. Included by winapi.h.
#pragma once

#include <stdint.h>
#include <wchar.h>

#include <string>

struct SIZE {
    int32_t cx, cy;
};

struct PAINTSTRUCT {
    HDC hdc;
    int fErase;
    RECT rcPaint;
    int fRestore;
    int fIncUpdate;
    unsigned char rgbReserved[32];
};

struct tagKestroLOGFONT {
    int32_t lfHeight, lfWidth, lfEscapement, lfOrientation, lfWeight;
    uint8_t lfItalic, lfUnderline, lfStrikeOut, lfCharSet;
    uint8_t lfOutPrecision, lfClipPrecision, lfQuality, lfPitchAndFamily;
    char lfFaceName[32];  // UTF-8
};

struct tagKestroTEXTMETRIC {
    int32_t tmHeight, tmAscent, tmDescent, tmInternalLeading, tmExternalLeading;
    int32_t tmAveCharWidth, tmMaxCharWidth, tmWeight, tmOverhang, tmDigitizedAspectX, tmDigitizedAspectY;
    uint8_t tmFirstChar, tmLastChar, tmDefaultChar, tmBreakChar;
    uint8_t tmItalic, tmUnderlined, tmStruckOut, tmPitchAndFamily, tmCharSet;
};

struct BITMAP {
    int32_t bmType, bmWidth, bmHeight, bmWidthBytes;
    uint16_t bmPlanes, bmBitsPixel;
    void *bmBits;
};

// A bitmap resource as the resource reader hands it over: the palette's
// entries are blue, green, red, unused; rows are stored bottom-up, each
// padded to 32 bits.
struct BMDATA_INFO {
    int32_t width, height;
    uint8_t highest_index;
    int32_t bits_per_pixel;
    int32_t unused;
    const unsigned char *palette;
    const unsigned char *bits;
};

struct DOCINFO {
    int cbSize;
    const char *lpszDocName;
    const char *lpszOutput;  // file the printed document is written to (PDF); NULL: the print settings' file
};

struct OPENFILENAME {
    HWND hwndOwner;
    const char *lpstrFilter;  // description and pattern pairs, each NUL-ended, the list ended by an extra NUL
    uint32_t nFilterIndex;    // 1-based; 0 = none chosen
    char *lpstrFile;
    uint32_t nMaxFile;
    const char *lpstrInitialDir;
    const char *lpstrTitle;
    uint32_t Flags;
};

typedef int (*FONTENUMPROC)(const tagKestroLOGFONT *font, const tagKestroTEXTMETRIC *metric, DWORD type, LPARAM data);

enum { HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, PLANES = 14, NUMCOLORS = 24,
       LOGPIXELSX = 88, LOGPIXELSY = 90 };
enum { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5 };
enum { HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4, HS_DIAGCROSS = 5 };
enum { WHITE_BRUSH = 0, BLACK_BRUSH = 4, NULL_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8,
       SYSTEM_FONT = 13, DEVICE_DEFAULT_FONT = 14 };
enum { R2_NOTXORPEN = 10, R2_NOP = 11, R2_COPYPEN = 13 };
enum { TRANSPARENT = 1, OPAQUE = 2 };
enum : DWORD { PATINVERT = 0x5A0049, BLACKNESS = 0x42, PATCOPY = 0xF00021, WHITENESS = 0xFF0062, SRCCOPY = 0xCC0020 };
enum { IDC_ARROW = 32512, IDC_WAIT = 32514 };
enum { COLOR_ACTIVECAPTION = 2, COLOR_INACTIVECAPTION = 3, COLOR_WINDOW = 5, COLOR_WINDOWTEXT = 8,
       COLOR_CAPTIONTEXT = 9, COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15,
       COLOR_BTNSHADOW = 16, COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19, COLOR_INFOBK = 23 };
enum { CF_TEXT = 1, CF_BITMAP = 2, CF_UNICODETEXT = 13, CF_ENHMETAFILE = 14 };
enum { MB_OK = 0, MB_OKCANCEL = 1, MB_ABORTRETRYIGNORE = 2, MB_YESNOCANCEL = 3, MB_YESNO = 4, MB_RETRYCANCEL = 5,
       MB_ICONHAND = 16, MB_ICONQUESTION = 32, MB_ICONEXCLAMATION = 48, MB_ICONASTERISK = 64 };
enum { IDABORT = 3, IDRETRY = 4, IDIGNORE = 5 };
enum { OFN_ALLOWMULTISELECT = 0x200 };

#define RGB(r, g, b) ((COLORREF)(((r) & 255) | (((g) & 255) << 8) | (((b) & 255) << 16)))

// ---------------------------------------------------------------- device contexts
HDC KestroGetDC(HWND window);
HDC KestroGetWindowDC(HWND window);
int KestroReleaseDC(HWND window, HDC dc);
int KestroDeleteDC(HDC dc);
HDC KestroBeginPaint(HWND window, PAINTSTRUCT *paint);
int KestroEndPaint(HWND window, const PAINTSTRUCT *paint);
HDC KestroCreateCompatibleDC(HDC reference);
HDC create_dc();
// A printing context on the chosen paper turned to landscape, whatever the
// print settings' orientation (which stay as they are).
HDC create_landscape_dc();
// A printing context on the paper, portrait or landscape.
enum Kestro_paper { PAPER_SETTINGS = 0, PAPER_A4, PAPER_LETTER, PAPER_A3, PAPER_LEGAL, PAPER_A5 };
HDC create_printer_dc(int paper, int landscape);
HDC create_enh_meta_file(HDC reference, const char *file_name, const RECT *rect);
HDC KestroGetOverlayDC(HWND window, int reset);
int KestroClearOverlay(HWND window);
int KestroSetViewportOrgEx(HDC dc, int x, int y, POINT *old);
int KestroSetViewportExtEx(HDC dc, int x, int y, SIZE *old);
int KestroSetWindowOrgEx(HDC dc, int x, int y, POINT *old);
int KestroSetWindowExtEx(HDC dc, int x, int y, SIZE *old);
int KestroGetDeviceCaps(HDC dc, int index);
int KestroSetPrinterOptions(HWND window, int landscape);
int KestroStartDoc(HDC dc, const DOCINFO *info);
int KestroEndDoc(HDC dc);
int KestroStartPage(HDC dc);
int KestroEndPage(HDC dc);
// Where printer DCs write their PDF, and its paper (a wx paper id: 1 US
// letter, 3 A4); the file name applies to the next printer DC.
void kestro_set_print_file(const char *path);
void kestro_set_print_paper(int wx_paper_id);
// Text height << 16 | average character width of the screen font.
long KestroGetDialogBaseUnits();

// ---------------------------------------------------------------- drawing and text
int KestroRectangle(HDC dc, int left, int top, int right, int bottom);
// Fills the rectangle (right and bottom edges outside) with the brush.
int KestroFillRect(HDC dc, const RECT *rect, HBRUSH brush);
int KestroEllipse(HDC dc, int left, int top, int right, int bottom);
int KestroArc(HDC dc, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);
int KestroPolygon(HDC dc, const POINT *points, int count);
int KestroPolyline(HDC dc, const POINT *points, int count);
int KestroMoveToEx(HDC dc, int x, int y, POINT *old);
int KestroLineTo(HDC dc, int x, int y);
int KestroPatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
int KestroBitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop);
// The bitmap stretched over the box, with no memory DC between (so that
// pictures drawn headless can hold bitmaps); 0 when it cannot be drawn.
int kestro_draw_bitmap(HDC dest, HBITMAP bitmap, int x, int y, int width, int height);
int KestroStretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int swidth,
                     int sheight, DWORD rop);
// UTF-8 text (bytes long; to its end when negative) as the wide characters
// the text calls take: every text from the program, the language file or a
// model reaches the toolkit through here. A byte that starts no whole
// character gives U+FFFD.
std::wstring wide_text(const char *utf8, int bytes = -1);
// The text, bytes of UTF-8, at (x, y) in the DC's font.
int text_out(HDC dc, int x, int y, const char *text, int bytes);
int KestroTextOut(HDC dc, int x, int y, const wchar_t *text, int count);
// The extent of UTF-8 text (bytes long) in the DC's font.
int text_extent(HDC dc, const char *text, int bytes, SIZE *size);
int KestroGetTextExtentPoint32(HDC dc, const wchar_t *text, int count, SIZE *size);
int KestroGetTextExtentExPoint(HDC dc, const wchar_t *text, int count, int max_extent, int *fit, int *extents,
                               SIZE *size);
int KestroGetTextMetrics(HDC dc, tagKestroTEXTMETRIC *metric);
int KestroSetTextColor(HDC dc, COLORREF colour);
int KestroSetBkColor(HDC dc, COLORREF colour);
int KestroSetBkMode(HDC dc, int mode);
int KestroSetROP2(HDC dc, int mode);
COLORREF KestroGetNearestColor(HDC dc, COLORREF colour);
HRGN KestroCreateRectRgn(int left, int top, int right, int bottom);
int KestroSelectClipRgn(HDC dc, HRGN region);
void highlight_rect(HDC dc, const RECT *rect, int mode);
int KestroHighlightRect(HDC dc, const RECT *rect, int red, int green, int blue);

// ---------------------------------------------------------------- drawing objects
HPEN KestroCreatePen(int style, int width, COLORREF colour);
HBRUSH KestroCreateSolidBrush(COLORREF colour);
HBRUSH KestroCreateHatchBrush(int hatch, COLORREF colour);
HBRUSH KestroCreatePatternBrush(HBITMAP bitmap);
HFONT KestroCreateFontIndirect(const tagKestroLOGFONT *font);
// A font of the face at the point size, regular and upright (delete it
// with KestroDeleteObject).
HFONT plain_font(const char *face, int points);
HGDIOBJ KestroGetStockObject(int index);
HGDIOBJ KestroSelectObject(HDC dc, HGDIOBJ object);
int KestroDeleteObject(HGDIOBJ object);
int KestroGetObject(HGDIOBJ object, int size, void *buffer);
COLORREF KestroGetSysColor(int index);
HBITMAP KestroCreateCompatibleBitmap(HDC dc, int width, int height);
HBITMAP v_create_bitmap_from_bits(const BMDATA_INFO *info);
HICON v_create_icon_from_file(HICON icon, const BMDATA_INFO *info);
int KestroDestroyIcon(HICON icon);
HCURSOR KestroCreateCursor(HINSTANCE instance, int hot_x, int hot_y, int width, int height, const void *and_plane,
                           const void *xor_plane);
HCURSOR KestroLoadCursor(HINSTANCE instance, intptr_t id);
HCURSOR KestroSetCursor(HWND window, HCURSOR cursor);
int KestroDestroyCursor(HCURSOR cursor);
int KestroCreateCaret(HWND window, HBITMAP bitmap, int width, int height);
int KestroSetCaretPos(HWND window, int x, int y);
int KestroShowCaret(HWND window);
int KestroHideCaret(HWND window);
int KestroDestroyCaret(HWND window);
int KestroDeleteMetaFile(HANDLE metafile);
int KestroEnumFontFamilies(HDC dc, const char *family, FONTENUMPROC callback, LPARAM data);

// ---------------------------------------------------------------- clipboard and pictures
int KestroOpenClipboard(HWND window);
int KestroEmptyClipboard();
int KestroCloseClipboard();
int KestroSetClipboardData(UINT format, HANDLE data);
HANDLE KestroGetClipboardData(UINT format);
HGLOBAL KestroGlobalAlloc(UINT flags, size_t size);
void *KestroGlobalLock(HGLOBAL block);
int KestroGlobalUnlock(HGLOBAL block);
size_t KestroGlobalSize(HGLOBAL block);
HGLOBAL KestroGlobalReAlloc(HGLOBAL block, size_t size, UINT flags);
HGLOBAL KestroGlobalFree(HGLOBAL block);
HANDLE KestroCloseEnhMetaFile(HDC picture);
int KestroDeleteEnhMetaFile(HANDLE picture);
int KestroPlayEnhMetaFile(HDC dc, HANDLE picture, const RECT *rect);
// The recorded picture as one-page PDF data: its bytes (NULL while it is
// still open or when recording failed) and their count.
const unsigned char *kestro_picture_pdf(HANDLE picture, size_t *bytes);
// The closed picture drawn on white as a PNG image of width x height
// pixels: new bytes (free them) and their count; NULL on failure.
unsigned char *kestro_picture_png(HANDLE picture, int width, int height, size_t *bytes);
// The bitmap of a memory DC as width x height pixels of red, green, blue
// bytes, top row first (free them); NULL for other DCs.
unsigned char *kestro_dc_pixels(HDC dc, int *width, int *height);
// A PNG file as width x height pixels of red, green, blue bytes, top row
// first (free them); NULL when it cannot be read.
unsigned char *kestro_read_png(const char *path, int *width, int *height);

// ---------------------------------------------------------------- system dialogs
int KestroGetOpenFileName(OPENFILENAME *request);
int KestroGetSaveFileName(OPENFILENAME *request);
int KestroMessageBox(HWND owner, const char *text, const char *caption, UINT type);
