// The install script INSTALL.SRC: a text of comment and command lines that
// decides folders, names, the product kind, the components and their file
// lists. ParseInstallScript reads it once into the install record.
#pragma once

#include <stddef.h>

#include <string>

#include "installer/wizard/install_app.h"

// Lines longer than this are refused whole rather than split.
constexpr size_t SCRIPT_LINE_LIMIT = 4096;

struct Script_reader {
    const char *data;
    size_t size;
    size_t pos;
};

// The next line with its line end dropped (CR LF and LF CR are one end);
// false at the end of the text. too_long is set for a line over the limit
// (line then holds its start).
bool ReadScriptLine(Script_reader *reader, std::string *line, bool *too_long);
std::string &UpperCaseInPlace(std::string &text);
// Reads the script text into app; returns the component count (1..11).
// Every fault is reported with ShowInstallError and reading goes on.
int ParseInstallScript(CInstallApp &app, const char *text, size_t size);
// The product code of kind (empty for 0), and the kind of a code (-1 none).
const char *product_code(int kind);
int product_kind_of(const std::string &code);
// The name of a product kind, as the take-over question names it.
const char *product_display_name(int kind);
// The disk number of a file line ("%d|"), 0 when it has none.
int file_line_disk(const std::string &line);
