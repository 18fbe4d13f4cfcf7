// Install script reader: line splitting, commands, components, file lists.
#include "installer/wizard/install_script.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "installer/wizard/install_messages.h"

namespace {

// Turns the script text into the install record. ParseInstallScript takes lines from
// ReadScriptLine and hands them to one Parser, whose line method gives each to the open file list
// or to command. Between lines the parser remembers which component is current, since component
// commands and file lines write to that one, and whether a file list is open. A fault is reported
// and reading goes on with the next line.
const char *const Product_codes[KIND_COUNT] = {
    "",       "DSS",   "PRO",    "PLE",   "PLEPLUS", "READER", "ACADEMIC", "MODELREADER",
    "RUNTIME", "DOCS", "KESAPP", "TOOLS", "ADDIN",   "SAMPLES", "DEMO",
};
// Must keep the order of Product_codes, because the same kind number indexes both tables.
const char *const Product_names[KIND_COUNT] = {
    "Kestro",          "Kestro DSS",     "Kestro Professional", "Kestro PLE",     "Kestro PLE Plus",
    "Kestro Reader",   "Kestro Academic", "Kestro Model Reader", "Kestro Runtime", "Kestro Documentation",
    "Kestro Application", "Kestro Tools", "Kestro Add-in",       "Kestro Samples", "Kestro Demo",
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string trim(const std::string &s) {
    size_t a = 0, b = s.size();
    while (a < b && is_blank(s[a])) a++;
    while (b > a && is_blank(s[b - 1])) b--;
    return s.substr(a, b - a);
}

// A whole decimal number (leading blanks and sign allowed); false otherwise.
bool parse_integer(const std::string &text, long long *value) {
    const char *s = text.c_str();
    char *end = nullptr;
    // strtoll sets errno only on failure, so an ERANGE left by an earlier call would otherwise
    // refuse a good number.
    errno = 0;
    long long v = strtoll(s, &end, 10);
    // end == s means no digits were found; ERANGE means the number does not fit a long long.
    if (end == s || errno == ERANGE) return false;
    while (*end == ' ' || *end == '\t') end++;
    if (*end) return false;
    *value = v;
    return true;
}

struct Parser {
    CInstallApp &app;
    int current = 0;
    bool in_files = false;
    bool too_many_reported = false;

    Install_component &comp() { return app.components[current]; }

    // A file-list line; false when the line ends the list (then read as a command).
    bool file_line(const std::string &line) {
        // An empty line, a command or a ';' line closes the list without a message.
        if (line.empty() || line[0] == ':' || line[0] == ';') return false;
        int disk = file_line_disk(line);
        if (disk <= 0) {
            // The same line then goes through line's command checks, so a stray word in a list
            // brings a second message, "Bad command".
            ShowInstallError("n|Filename expected - \"%s\"", line.c_str());
            return false;
        }
        // A surplus line counts as handled, which keeps the list open and stops it from being read
        // as a command.
        if ((int)comp().files.size() >= MAX_COMPONENT_FILES) {
            ShowInstallError("Too many files");
            return true;
        }
        // The line is stored whole, with its disk number and end markers; InstallWorker splits it
        // at the bar later.
        comp().files.push_back(line);
        // This is the upper bound of InstallWorker's loop over the disks.
        if (disk > app.highest_disk) app.highest_disk = disk;
        return true;
    }

    void command(const std::string &line) {
        std::string keyword = line, value = line;
        size_t eq = line.find('=');
        if (eq != std::string::npos) {
            keyword = trim(line.substr(0, eq));
            value = line.substr(eq + 1);
            // Only leading blanks need dropping here, as ReadScriptLine has already cut the
            // trailing ones.
            size_t start = value.find_first_not_of(" \t");
            value = start == std::string::npos ? std::string() : value.substr(start);
        }
        UpperCaseInPlace(keyword);
        if (eq == std::string::npos) value = keyword;  // one upper-cased text serves as both
        long long number = 0;
        if (keyword == ":DIRECTORY") app.program_folder = value;
        else if (keyword == ":SUPDIRECTORY") app.support_folder = value;
        else if (keyword == ":PREFDIRECTORY") app.settings_folder = value;
        else if (keyword == ":SPECIALEXTERN") app.special_extern = value;
        else if (keyword == ":EXE") app.exe = value;
        else if (keyword == ":PRODUCER") app.producer = value;
        else if (keyword == ":KESAPP") app.run_argument = value;
        else if (keyword == ":GROUP") app.group = value;
        else if (keyword == ":APPDESC") app.display_name = value;
        else if (keyword == ":SUPPORT") app.support_text = value;
        else if (keyword == ":APP") {
            // Matching uses an upper-cased copy so that the message can show the value as it was
            // written.
            std::string code = value;
            int kind = product_kind_of(UpperCaseInPlace(code));
            if (kind < 0) ShowInstallError("Bad product description %s", value.c_str());
            else app.kind = kind;
        } else if (keyword == ":SIZE") {
            // Kilobytes kept as bytes: refused when negative or past 64 bits.
            if (!parse_integer(value, &number) || number < 0 || number > INT64_MAX / 1024)
                ShowInstallError("Bad size %s", value.c_str());
            else comp().size = number * 1024;
        } else if (keyword == ":FILES") {
            // A second :FILES in the same component starts its list afresh.
            comp().files.clear();
            in_files = true;
        } else if (keyword == ":STRING") {
            if ((int)app.strings.size() >= MAX_SCRIPT_STRINGS) ShowInstallError("Too Many :STRING commands");
            else if (value.size() < 5) ShowInstallError("Bad :STRING \"%s\"", value.c_str());
            else {
                Script_string s;
                // Four characters of key, one separator of any kind, then the text: "SFKI,Stop"
                // gives key "SFKI" and text "Stop". The size check above guarantees the five
                // characters that both this copy and substr(5) need.
                memcpy(s.key, value.data(), 4);
                s.text = value.substr(5);
                app.strings.push_back(s);
            }
        } else if (keyword == ":NEWCOMPON") {
            if (current >= MAX_COMPONENTS - 1) {
                // Reported once per parse, however many :NEWCOMPON lines follow.
                if (!too_many_reported) ShowInstallError("Too many components");
                too_many_reported = true;
            } else {
                current++;
                comp() = Install_component();
            }
        } else if (keyword == ":COMPONTYPE" || keyword == ":PATHID" || keyword == ":CHECKID" ||
                   keyword == ":WANTED") {
            // These numbers are limited to the signed 16-bit range; anything else leaves the
            // component unchanged.
            if (!parse_integer(value, &number) || number < -32768 || number > 32767) {
                ShowInstallError("Bad command \"%s\"", line.c_str());
                return;
            }
            // A :WANTED value is further clamped to fit selection's signed char: -5 is kept as -1
            // and 300 as 127.
            if (keyword == ":COMPONTYPE") comp().folder_base = (int)number;
            else if (keyword == ":PATHID") comp().path_id = (int)number;
            else if (keyword == ":CHECKID") comp().check_id = (int)number;
            else comp().selection = (signed char)(number < -1 ? -1 : number > 127 ? 127 : number);
        } else if (keyword == ":USERINSTALL") app.machine_wide = false;
        else if (keyword == ":PATHADD") comp().path_add = value;
        else if (keyword == ":COMPONDESC" || keyword == ":BASEPATH" || keyword == ":LICENSEFILE") {
        } else ShowInstallError("Bad command \"%s\"", line.c_str());
    }

    void line(const std::string &raw) {
        size_t start = raw.find_first_not_of(" \t\n");
        std::string text = start == std::string::npos ? std::string() : raw.substr(start);
        // The open list is tried first. A line that closes it falls through to the checks below,
        // so a ":NEWCOMPON" right after the last file is still obeyed.
        if (in_files) {
            if (file_line(text)) return;
            in_files = false;
        }
        if (text.empty() || text[0] == '!' || text[0] == ';') return;
        if (text[0] == ':') command(text);
        else ShowInstallError("Bad command \"%s\"", text.c_str());
    }
};

}  // namespace

int file_line_disk(const std::string &line) {
    size_t bar = line.find('|');
    if (bar == std::string::npos || bar == 0) return 0;
    long long disk = 0;
    // "12|a.txt" gives 12, while "0|a.txt", "1000|a.txt" and "x|a.txt" all give 0, which callers
    // take as no disk.
    if (!parse_integer(line.substr(0, bar), &disk) || disk <= 0 || disk > 999) return 0;
    return (int)disk;
}

const char *product_code(int kind) { return kind >= 0 && kind < KIND_COUNT ? Product_codes[kind] : ""; }
const char *product_display_name(int kind) { return kind >= 0 && kind < KIND_COUNT ? Product_names[kind] : ""; }

int product_kind_of(const std::string &code) {
    // Kind 0 has the empty code, so an empty text gives 0 and not -1.
    for (int i = 0; i < KIND_COUNT; i++)
        if (code == Product_codes[i]) return i;
    return -1;
}

std::string &UpperCaseInPlace(std::string &text) {
    // toupper is undefined for negative values, which a plain char above 127 may be; hence the
    // cast.
    for (char &c : text) c = (char)toupper((unsigned char)c);
    return text;
}

bool ReadScriptLine(Script_reader *r, std::string *line, bool *too_long) {
    line->clear();
    *too_long = false;
    if (r->pos >= r->size) return false;
    while (r->pos < r->size) {
        char c = r->data[r->pos++];
        if (c == '\n' || c == '\r') {
            // Only two different characters pair up as one end: "a\r\n\r\nb" gives "a", an empty
            // line and "b", and "\n\n" remains two ends.
            char other = c == '\n' ? '\r' : '\n';
            if (r->pos < r->size && r->data[r->pos] == other) r->pos++;
            break;
        }
        // Characters past the limit are still consumed, so the next call starts at the next real
        // line.
        if (line->size() < SCRIPT_LINE_LIMIT) line->push_back(c);
        else *too_long = true;
    }
    while (!line->empty() && (line->back() == ' ' || line->back() == '\t' || line->back() == '\n' || line->back() == 0))
        line->pop_back();
    return true;
}

int ParseInstallScript(CInstallApp &app, const char *text, size_t size) {
    // Only components, strings and the disk count are reset; folders, names and the kind keep
    // their earlier values unless a command sets them.
    for (Install_component &c : app.components) c = Install_component();
    app.strings.clear();
    app.highest_disk = 0;
    Parser parser{app};
    Script_reader reader{text, size, 0};
    std::string line;
    bool too_long = false;
    while (ReadScriptLine(&reader, &line, &too_long)) {
        if (too_long) {
            ShowInstallError("Line too long \"%.60s\"", line.c_str());
            continue;
        }
        parser.line(line);
    }
    // Component 0 exists without any :NEWCOMPON, so even an empty script counts one.
    app.component_count = parser.current + 1;
    return app.component_count;
}
