// Page order, skipping, Cancel clean-up and the final action.
#include "installer/wizard/wizard_flow.h"

#include <ctype.h>
#include <sys/stat.h>
#include <unistd.h>

// Depends on app alone, so Next and Back pass over the same pages. The components page needs at
// least two components to offer a choice.
bool page_skipped(const CInstallApp &app, int index) {
    const int k = app.kind;
    if (index == PAGE_COMPONENTS) return app.component_count < 2;
    if (index == PAGE_SUPPORT_DIR) return k == 5 || k == 9 || k == 10 || k == 12 || k == 13;
    if (index == PAGE_GROUP) return k == 12 || k == 13;
    return false;
}

// Returns the page to show. step is read as well as written: a result not listed here keeps the
// last direction. leave is set just for the readme, which keeps the page and step.
int next_page(const CInstallApp &app, int index, int result, int *step, bool *leave) {
    *leave = false;
    switch (result) {
    case RESULT_NEXT: *step = 1; break;
    case RESULT_BACK: *step = -1; break;
    case RESULT_CANCEL:
    case RESULT_FAILED:
    case RESULT_CLOSE: return -1;
    case RESULT_README:
        *leave = true;
        return index;
    case RESULT_AGAIN:
        *step = 0;
        // Returned at once, because the skipping loop below cannot move on with a step of 0.
        return PAGE_PROGRAM_DIR;
    default: break;
    }
    int i = index + *step;
    while (i >= 0 && i < PAGE_COUNT && page_skipped(app, i)) i += *step;
    // May lie outside the pages: Back from page 0 gives -1, the same as a cancel, and Next from
    // the last gives PAGE_COUNT.
    return i;
}

void cancel_cleanup(CInstallApp &app) {
    // rmdir only: a folder that holds anything stays
    if (app.created_program) rmdir(app.program_folder.c_str());
    if (app.created_support) rmdir(app.support_folder.c_str());
    if (app.created_settings) rmdir(app.settings_folder.c_str());
    app.created_program = app.created_support = app.created_settings = false;
    // Newest first, so a folder made inside another goes before its parent, which rmdir would
    // otherwise refuse as not empty.
    for (auto f = app.made_folders.rbegin(); f != app.made_folders.rend(); ++f) rmdir(f->c_str());
    app.made_folders.clear();
    app.made_folders_logged = 0;
}

namespace {

// Tells list items and indented lines from running text; line must not be empty. "12. Terms"
// counts, but "2.5 percent" does not, having no space after the dot.
bool starts_own_line(const std::string &line) {
    if (line[0] == ' ' || line[0] == '\t') return true;
    if ((line[0] == '-' || line[0] == '*') && line.size() > 1 && line[1] == ' ') return true;
    size_t digits = 0;
    while (digits < line.size() && isdigit((unsigned char)line[digits])) digits++;
    return digits > 0 && digits + 1 < line.size() && (line[digits] == '.' || line[digits] == ')') &&
           line[digits + 1] == ' ';
}

}  // namespace

std::string reflow_licence(const std::string &text) {
    std::string out, line;
    bool in_paragraph = false, blank_pending = false;
    // The separator is written only when the next text arrives, so blank lines at the start or end
    // leave no trace and several in a row become one.
    auto take = [&](std::string l) {
        while (!l.empty() && (unsigned char)l.back() <= 32) l.pop_back();
        if (l.empty()) {
            blank_pending = in_paragraph || blank_pending;
            in_paragraph = false;
            return;
        }
        if (blank_pending) out += "\n\n";
        else if (in_paragraph) out += starts_own_line(l) ? "\n" : " ";
        blank_pending = false;
        in_paragraph = true;
        out += l;
    };
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            take(line);
            line.clear();
            // Two different end characters are one line end, two equal ones are two: "a\r\n\r\nb"
            // and "a\n\nb" both give two paragraphs.
            if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i + 1] != c) i++;
        } else {
            line += c;
        }
    }
    // The last line may lack a line end; when it has one, this empty call adds nothing.
    take(line);
    return out;
}

// Joined without a separator, so program_folder must end with '/'.
std::string readme_path(const CInstallApp &app) { return app.program_folder + "help/readme.txt"; }

std::vector<std::string> start_command(const CInstallApp &app) {
    std::vector<std::string> argv = {app.program_folder + app.exe};
    if (app.kind == KIND_APP && !app.run_argument.empty()) argv.push_back(app.run_argument);
    return argv;
}

// The support folder serves only if it exists now; stat follows links, so a link to a folder will
// do.
std::string working_folder(const CInstallApp &app) {
    struct stat st;
    if (!app.support_folder.empty() && stat(app.support_folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return app.support_folder;
    return app.program_folder;
}
