// The wizard's page loop apart from its windows: which pages a product
// skips, where each button leads, the clean-up after Cancel and the final
// start of the program or its readme.
#pragma once

#include "installer/wizard/install_app.h"

enum Wizard_page {
    PAGE_WELCOME, PAGE_AGREEMENT, PAGE_PROGRAM_DIR, PAGE_SUPPORT_DIR, PAGE_COMPONENTS, PAGE_GROUP, PAGE_PROGRESS,
    PAGE_FINISH,
};
// Results a page ends with (besides 1 Next, 2 Cancel, 3 Back). A page
// stopped by a failure (the install's, or a payload without its licence)
// ends with RESULT_FAILED: the wizard then ends as after Cancel, but the
// program tells the failure by its exit status.
enum { RESULT_NEXT = 1, RESULT_CANCEL = 2, RESULT_BACK = 3, RESULT_README = 5, RESULT_AGAIN = 1014,
       RESULT_FAILED = 1016, RESULT_CLOSE = 1035 };

// Whether page index is left out for this install.
bool page_skipped(const CInstallApp &app, int index);
// The page after index once it ended with result; *step is the direction
// kept between pages. -1 ends the wizard (cancelled, closed or failed), 7 with
// *leave set for the readme, 8 to start the program.
int next_page(const CInstallApp &app, int index, int result, int *step, bool *leave);
// Removes the empty program, support and settings folders the install made
// and the folders the folder pages made.
void cancel_cleanup(CInstallApp &app);
// The licence as the agreement page shows it, for the page to wrap to its
// width: line ends made line feeds, trailing blanks dropped, the lines of
// each paragraph joined into one. Blank lines between paragraphs stay, and
// a line that starts with a blank or a list mark ("-", "*", "1.") starts a
// line of its own.
std::string reflow_licence(const std::string &text);
// The readme shown by "View Readme Notes".
std::string readme_path(const CInstallApp &app);
// The program and its arguments started by "Start".
std::vector<std::string> start_command(const CInstallApp &app);
// The folder the installed program starts in (from "Start" and from its
// menu entry): the models folder, where it finds the bundled model, when
// the install made or found it; else the program folder.
std::string working_folder(const CInstallApp &app);
