// Printing: every printout (diagrams, graphs, text and sheet windows, the
// lookup editor, screens) goes through one print job that takes what the
// print options say: the options asked for first when they ask to be, the
// paper of the printer chosen, the orientation (the options' own, or the
// window's when they leave it to the window), the footer label and the date
// and time stamp. A printout is a PDF document written where the user says.
//
// Messages: 725 ("%d") the page number of a text page's header; 726 (8,
// "%d") the document could not be finished; 727 (8) the job could not be
// started; 732 (8) the window could not be printed.
#pragma once

#include <time.h>

#include <string>
#include <vector>

#include "shell/text_forms.h"
#include "winapi/winapi.h"

constexpr int MSG_PAGE_NUMBER = 725;
constexpr int MSG_PRINT_END_FAILED = 726;
constexpr int MSG_PRINT_START_FAILED = 727;
constexpr int MSG_PRINT_FAILED = 732;

// The papers the printers print on. The printer named in the options
// (EV.printer_name) is one of them by its name; none named is the default
// printer, on the paper of the user's locale.
struct Print_paper {
    const char *name;
    int paper;  // Kestro_paper
    double width_mm, height_mm;
};
const std::vector<Print_paper> &print_papers();
// The paper of a locale's page size in millimetres (A4 for a size none of
// them has).
const Print_paper &paper_of_size(double width_mm, double height_mm);
const Print_paper &default_paper();
// A paper's side in inches, to the hundredth (A4's 210 mm: 8.27).
double paper_inches(double mm);
// The paper of the printer the options name (the default one when they
// name none, or one printing does not have).
const Print_paper &chosen_paper();

// Landscape or portrait: the options' orientation (third print option: 1
// landscape, 2 portrait), or, when they leave it to the window (0), the
// window's own ('L' landscape, other portrait).
bool print_landscape(char window_choice);

// The time stamp of printouts from a ctime() text ("Sat Dec 12 23:04:05
// 2026" gives "Sat Dec 12, 2026 11:04PM"), and of a time.
std::string time_stamp_text(const char *ctime_text);
std::string _setup_time_str(time_t now);

// A printer on the chosen paper, turned as print_landscape says; null
// when none can be made. For page sizes, and for printouts that lay out
// their own pages.
HDC printer_dc(char window_choice);

struct Print_job {
    HDC dc = nullptr;
    std::string path;                    // the PDF document
    int dpi = 96;                        // device units an inch
    int page_width = 0, page_height = 0;  // device units
    std::string label;                   // the options' footer text
    std::string stamp;                   // the date and time, empty when the options leave it out
    bool named_by_user = false;          // the user chose the file
};

// Starts a print job. Unless the caller asked already (options_asked),
// the print options are shown first when the options ask for it (target:
// the window printed, which the options' choices refer to); then, without
// a pdf_path, the user names the PDF file (name: what is printed, offered
// as its name). False when cancelled (nothing said) or when the printer or
// the document could not be started (message 732 or 727).
bool start_print_job(Print_job *job, const char *name, void *target, char window_choice, const char *pdf_path,
                     bool options_asked = false);
// Ends the document and releases the printer; a document that could not
// be finished is reported (726). With say_where, a finished one whose
// file the user chose says where the printout went.
bool end_print_job(Print_job *job, bool say_where);

// The size of a drawing of width x height as printed on the job's page:
// by the print options' scaling (a percentage, the page less an inch each
// way, or the width and height typed), within the page less an inch each
// way.
void printed_size(const Print_job &job, int width, int height, int *out_width, int *out_height);
// The footer of a graphical page (in the options' first print font): the
// label, then, after twice the average character width, the time stamp.
// Its line sits 0.1 cm above the page's bottom, 0.3 cm from its left edge;
// with the footer option 0 it moves up to just below the drawing (its box
// on the page) and right to its left edge.
void mark_print(const Print_job &job, const RECT &drawing);
// A printer font of the description at a resolution (the caller deletes
// it).
HFONT print_font(const Font_desc &font, int dpi);
