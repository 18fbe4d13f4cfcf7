// Printing: the printer DC draws through cairo on a PDF document, one page
// per StartPage/EndPage, written to the print settings' file at EndDoc.
// The program draws in screen pixels; the DC's user scale takes them to the
// printer's resolution.
#include "winapi/gdi_internal.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <wx/cmndata.h>
#include <wx/filename.h>
#include <wx/graphics.h>
#include <wx/paper.h>
#include <wx/printdlg.h>

#include <string>

#include "runtime/errors.h"
#include "runtime/file_replace.h"

namespace {

// Builds a PDF in memory for each printer DC and saves it when the document ends. The create calls
// fill a Print_target from the shared print settings, target_dc ties it to a DC record, and
// drawing then passes through wx and cairo into its byte string. StartDoc may replace the path,
// EndPage emits a page, and EndDoc finishes the surface before handing the bytes to the file. The
// settings are one shared object, made on first use and dropped by printer_settings_release.
constexpr int Printer_ppi = 300;
wxPrintDialogData *KestroPrinterData;

class Print_target : public Cairo_target {
public:
    // The base destructor runs only after bytes is destroyed, so the surface has to go here; the
    // base's second release then finds null pointers.
    ~Print_target() override { release_surface(); }  // an unfinished document still writes into bytes
    std::string bytes;
    std::string path;
    bool in_doc = false;
    bool page_open = false;
    int pages = 0;
};

// Creates the settings with A4 paper on first use; after printer_settings_release the next call
// starts again from these defaults.
wxPrintData &print_data() {
    if (!KestroPrinterData) {
        KestroPrinterData = new wxPrintDialogData;
        KestroPrinterData->GetPrintData().SetPaperId(wxPAPER_A4);
    }
    return KestroPrinterData->GetPrintData();
}

// Page size in points of the settings' paper and orientation.
void paper_points(const wxPrintData &data, double *width, double *height) {
    double w = 595.28, h = 841.89;  // A4
    if (wxThePrintPaperDatabase) {
        if (wxPrintPaperType *paper = wxThePrintPaperDatabase->FindPaperType(data.GetPaperId())) {
            w = paper->GetWidth() / 254.0 * 72;  // tenths of a millimetre
            h = paper->GetHeight() / 254.0 * 72;
        }
    }
    // Sizes are taken as upright: A4 in landscape becomes 841.89 by 595.28 points.
    if (data.GetOrientation() == wxLANDSCAPE) std::swap(w, h);
    *width = w;
    *height = h;
}

}  // namespace

Cairo_target::~Cairo_target() { release_surface(); }

void Cairo_target::release_surface() {
    // The context draws on the surface, so it is closed first. Cleared pointers make a second call
    // harmless.
    close_context();
    if (surface) cairo_surface_destroy(surface);
    surface = nullptr;
}

namespace {
// A wx DC on a graphics context whose size wx cannot know (a cairo context
// made outside wx): the page, so that clipping and its removal work.
class Page_dc_impl : public wxGCDCImpl {
public:
    Page_dc_impl(wxDC *owner, wxGraphicsContext *gc, int w, int h) : wxGCDCImpl(owner, gc), width(w), height(h) {}
    void DoGetSize(int *w, int *h) const override {
        if (w) *w = width;
        if (h) *h = height;
    }
    int width, height;
};
class Page_dc : public wxDC {
public:
    Page_dc(wxGraphicsContext *gc, int w, int h) : wxDC(new Page_dc_impl(this, gc, w, h)) {}
};
}  // namespace

bool Cairo_target::open_on(cairo_surface_t *s, double scale, int ppi) {
    // Owned from here on, even when opening fails: deleting the target then releases the surface.
    surface = s;
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return false;
    cr = cairo_create(s);
    cairo_scale(cr, scale, scale);
    wxGraphicsContext *gc = wxGraphicsRenderer::GetCairoRenderer()->CreateContextFromNativeContext(cr);
    if (!gc) return false;
    // The page size must be set before this call. A4 at 300 ppi gives 595.28 * 300 / 72, rounded
    // to 2480 units across.
    dc = new Page_dc(gc, (int)(page_width * ppi / 72 + 0.5), (int)(page_height * ppi / 72 + 0.5));
    // A new DC draws as a window's does until the program selects its own.
    dc->SetFont(default_font());
    dc->SetPen(*wxBLACK_PEN);
    dc->SetBrush(*wxWHITE_BRUSH);
    dc->SetTextForeground(*wxBLACK);
    return true;
}

int cairo_append_to_string(void *closure, const unsigned char *data, unsigned int length) {
    ((std::string *)closure)->append((const char *)data, length);
    return CAIRO_STATUS_SUCCESS;
}

HDC target_dc(Cairo_target *target, cairo_surface_t *surface, double scale, int ppi) {
    // Takes over target and surface: on failure the target is deleted here, so callers must not
    // touch it after a null result.
    HDC h = target->open_on(surface, scale, ppi) ? dc_wrap(target->dc, false) : nullptr;
    if (!h) {
        delete target;
        return nullptr;
    }
    tag_dc *d = dc_record(h);
    d->target = target;
    d->ppi = ppi;
    return h;
}

void Cairo_target::close_context() {
    // The wx DC draws through cr, so it is deleted before cr is destroyed.
    delete dc;
    dc = nullptr;
    if (cr) cairo_destroy(cr);
    cr = nullptr;
}

void kestro_set_print_file(const char *path) {
    ON_UI_THREAD(kestro_set_print_file, path);
    print_data().SetFilename(from_utf8(path));
}

void kestro_set_print_paper(int wx_paper_id) {
    ON_UI_THREAD(kestro_set_print_paper, wx_paper_id);
    print_data().SetPaperId((wxPaperSize)wx_paper_id);
}

namespace {

HDC create_dc_for(const wxPrintData &data) {
    auto *target = new Print_target;
    paper_points(data, &target->page_width, &target->page_height);
    wxString file = data.GetFilename();
    // The document goes only where the caller named it: never to a fixed
    // name in a shared folder.
    target->path = std::string(file.utf8_str());
    cairo_surface_t *s = cairo_pdf_surface_create_for_stream((cairo_write_func_t)cairo_append_to_string,
                                                             &target->bytes, target->page_width, target->page_height);
    // The 0.24 scale makes one cairo unit a 300th of an inch on a page measured in points.
    HDC h = target_dc(target, s, 72.0 / Printer_ppi, Printer_ppi);
    if (!h) return nullptr;
    dc_record(h)->printer = 1;
    // At a screen resolution of 96 the scale is 3.125: 96 drawn pixels become 300 units, one inch
    // on paper.
    double scale = (double)Printer_ppi / vertical_screen_resolution();
    target->dc->SetUserScale(scale, scale);
    return h;
}

}  // namespace

HDC create_dc() {
    ON_UI_THREAD(create_dc);
    return create_dc_for(print_data());
}

HDC create_landscape_dc() {
    ON_UI_THREAD(create_landscape_dc);
    // A copy, so that landscape applies to this DC and the shared settings keep their orientation.
    wxPrintData data = print_data();
    data.SetOrientation(wxLANDSCAPE);
    return create_dc_for(data);
}

HDC create_printer_dc(int paper, int landscape) {
    ON_UI_THREAD(create_printer_dc, paper, landscape);
    static const wxPaperSize papers[] = {wxPAPER_NONE, wxPAPER_A4, wxPAPER_LETTER, wxPAPER_A3, wxPAPER_LEGAL, wxPAPER_A5};
    wxPrintData data = print_data();
    // Paper 1 to 5 picks from the table; 0 or a number outside it keeps the paper of the settings.
    if (paper > 0 && paper < (int)(sizeof papers / sizeof papers[0])) data.SetPaperId(papers[paper]);
    data.SetOrientation(landscape ? wxLANDSCAPE : wxPORTRAIT);
    return create_dc_for(data);
}

bool print_target_start_doc(tag_dc *d, const char *, const char *output) {
    auto *t = (Print_target *)d->target;
    // An output name given by the program overrides the file from the settings; null or empty
    // keeps that one.
    if (output && *output) t->path = output;
    t->in_doc = true;
    return true;
}

bool print_target_page(tag_dc *d, bool start) {
    auto *t = (Print_target *)d->target;
    if (start) {
        t->page_open = true;
        return true;
    }
    // Drawing wx still holds must reach cairo before the page is emitted, or it would miss this
    // page.
    t->dc->GetGraphicsContext()->Flush();
    cairo_show_page(t->cr);
    t->page_open = false;
    t->pages++;
    return true;
}

bool print_target_end_doc(tag_dc *d) {
    auto *t = (Print_target *)d->target;
    // A page the program left open is emitted first, so its drawing is not lost.
    if (t->page_open) print_target_page(d, false);
    t->dc->GetGraphicsContext()->Flush();
    // Finishing writes the end of the PDF into bytes, so it must precede the save. The surface
    // takes no drawing afterwards; another document needs a new DC.
    cairo_surface_finish(t->surface);
    const bool ok = !t->path.empty() && replace_with_bytes(t->path, t->bytes.data(), t->bytes.size());
    if (!ok) v_error(7, "The printed document could not be written to %s", t->path.c_str());
    t->in_doc = false;
    return ok;
}

int KestroStartDoc(HDC dc, const DOCINFO *info) {
    ON_UI_THREAD(KestroStartDoc, dc, info);
    tag_dc *d = dc_record(dc);
    if (!d || !d->printer) return 0;
    return print_target_start_doc(d, info ? info->lpszDocName : nullptr, info ? info->lpszOutput : nullptr);
}
int KestroEndDoc(HDC dc) {
    ON_UI_THREAD(KestroEndDoc, dc);
    tag_dc *d = dc_record(dc);
    if (!d || !d->printer) return 0;
    return print_target_end_doc(d) ? 1 : 0;
}
int KestroStartPage(HDC dc) {
    ON_UI_THREAD(KestroStartPage, dc);
    tag_dc *d = dc_record(dc);
    if (!d || !d->printer) return 0;
    print_target_page(d, true);
    return 1;
}
int KestroEndPage(HDC dc) {
    ON_UI_THREAD(KestroEndPage, dc);
    tag_dc *d = dc_record(dc);
    if (!d || !d->printer) return 0;
    print_target_page(d, false);
    return 1;
}

int KestroSetPrinterOptions(HWND window, int landscape) {
    ON_UI_THREAD(KestroSetPrinterOptions, window, landscape);
    // The settings must already exist, made by an earlier print_data call; this function does not
    // create them.
    if (!KestroPrinterData) return 0;
    tag_window *w = window_record(window);
    if (!w) {
        KestroPrinterData->GetPrintData().SetOrientation(landscape ? wxLANDSCAPE : wxPORTRAIT);
        return 1;
    }
    if (!kestro_app_running()) {
        v_error(2, "Print settings were left as they are: the program runs without its windows");
        return 0;
    }
    // Read before the window is hidden, since hiding can move the focus.
    wxWindow *focus = wxWindow::FindFocus();
    KestroShowWindow(window, SW_HIDE);
    HWND saved = KestroTopDialog;
    KestroTopDialog = window;
    int result;
    {
        wxPrintDialog dialog(w->wx_window, KestroPrinterData);
        result = dialog.ShowModal();
        // The dialog works on its own copy of the settings, so cancelling leaves the shared ones
        // unchanged.
        if (result == wxID_OK) *KestroPrinterData = dialog.GetPrintDialogData();
    }
    KestroTopDialog = saved;
    KestroShowWindow(window, SW_SHOW);
    if (w->wx_window) raise_on_screen(w->wx_window);
    if (focus) focus->SetFocus();
    return result == wxID_OK ? 1 : 0;
}

// The print settings go when the program gives up its container window.
void printer_settings_release() {
    delete KestroPrinterData;
    KestroPrinterData = nullptr;
}
