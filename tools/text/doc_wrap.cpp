// Long texts in document lines: a text broken at blanks into lines no wider
// than the document's wrap width, and a text of several lines written line
// by line with its tab indentation.
#include <string.h>

#include <string>

#include "runtime/globals.h"
#include "model/text/doc_output.h"

namespace {

// Where continued lines start: the column the wrapper assumes after the
// tabs that begin them.
constexpr int CONTINUED_COLUMN = 10;

#define WRAP_OUT(...)                                   \
    do {                                                \
        if (GV.units_printer)                           \
            GV.units_printer(__VA_ARGS__);              \
        else                                            \
            docprintf(__VA_ARGS__);                     \
    } while (0)

bool is_break(char c) { return c == ' ' || c == '\t'; }

}  // namespace

int _wrap_printf(int start_column, const char *text, int tabs, int continuation) {
    if (!text) text = "";
    long long width = GV.doc_line_width;
    long long s = start_column;
    std::string rest = text;
    if (s + (long long)rest.size() <= width) {
        WRAP_OUT("%s", rest.c_str());
        return 0;
    }
    int breaks = 0;
    for (;;) {
        long long a = width - s;
        long long cut = -1;
        size_t after = 0;
        for (long long k = a; k >= 1; k--) {
            if (k <= (long long)rest.size() && is_break(rest[(size_t)k - 1])) {
                size_t j = (size_t)k;
                while (j < rest.size() && is_break(rest[j])) j++;
                cut = (long long)j;
                after = j;
                break;
            }
        }
        if (cut < 0) {
            cut = a < 0 ? 0 : a;
            // A later line that could take nothing would never end.
            if (cut == 0 && breaks > 0) cut = 1;
            if (cut > (long long)rest.size()) cut = (long long)rest.size();
            after = (size_t)cut;
        }
        std::string line = rest.substr(0, (size_t)cut);
        rest.erase(0, after);
        if (continuation)
            WRAP_OUT("%s\\\n", line.c_str());
        else
            WRAP_OUT("%s\n", line.c_str());
        breaks++;
        for (int t = 0; t < tabs; t++) WRAP_OUT("\t");
        if (!rest.empty() && (long long)rest.size() > width - CONTINUED_COLUMN) {
            s = CONTINUED_COLUMN;
            continue;
        }
        WRAP_OUT("%s", rest.c_str());
        return breaks;
    }
}

int mline_docprintf(const char *text, int indent, int continuation) {
    if (!text) text = "";
    for (;;) {
        const char *end = strchr(text, '\n');
        if (!end) {
            std::string last = text;
            return _wrap_printf(indent * 5, last.c_str(), indent, continuation);
        }
        std::string line(text, (size_t)(end - text));
        _wrap_printf(0, line.c_str(), indent, continuation);
        docprintf("\n");
        for (int t = 0; t < indent; t++) docprintf("\t");
        text = end + 1;
    }
}

// The macros above are this file's own: the library compiles files together.
#undef WRAP_OUT
