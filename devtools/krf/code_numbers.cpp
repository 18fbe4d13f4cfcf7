// The scan of the code for message numbers (see code_numbers.h).
#include "devtools/krf/code_numbers.h"

#include <dirent.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

#include "shell/resource_format.h"

namespace {

// Breaks C++ source into tokens, finds the message numbers in them and, where the call shows it,
// how many arguments go with each. walk feeds the source files of a folder tree to one Scanner,
// whose scan keeps a stack with a Frame per open round bracket and records many uses only when the
// call closes, since the argument count is known then. Numbers given by name wait in by_name, so
// resolve must run after the last scan and before uses is read. The uses are finally held against
// the texts to report missing ones and differing counts.
struct Tok {
    enum Kind { IDENT, NUMBER, PUNCT } kind;
    std::string text;
    int line;
    std::string str;  // the contents of a string literal, escapes as written
};

// C++ tokens with comments, strings and character literals left out.
std::vector<Tok> tokenize(const std::string &s) {
    std::vector<Tok> out;
    int line = 1;
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '\n') {
            line++;
            i++;
        } else if (isspace((unsigned char)c)) {
            i++;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            while (i < s.size() && s[i] != '\n') i++;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            i += 2;
            while (i + 1 < s.size() && !(s[i] == '*' && s[i + 1] == '/')) line += s[i++] == '\n';
            i += 2;
        } else if (c == '"' || c == '\'') {
            // A raw string R"x(...)x" is taken as a plain one; the code has none with quotes inside.
            out.push_back(Tok{Tok::PUNCT, "\"", line, {}});
            size_t from = ++i;
            while (i < s.size() && s[i] != c) {
                // Steps over the backslash here and over the character after it below, so that an
                // escaped quote does not end the literal.
                if (s[i] == '\\') i++;
                else if (s[i] == '\n') line++;
                i++;
            }
            // A backslash as the last character of the input takes i one past the end, hence the
            // min before the length is worked out.
            out.back().str = s.substr(from, std::min(i, s.size()) - from);
            i++;
        } else if (isalpha((unsigned char)c) || c == '_') {
            size_t j = i;
            while (j < s.size() && (isalnum((unsigned char)s[j]) || s[j] == '_')) j++;
            out.push_back(Tok{Tok::IDENT, s.substr(i, j - i), line, {}});
            i = j;
        } else if (isdigit((unsigned char)c)) {
            // Letters, points and digit separators stay in the token, so 0x1F, 100u and 1.5 are
            // one token each, which literal() then refuses as a whole instead of seeing a 100 in
            // 100u.
            size_t j = i;
            while (j < s.size() && (isalnum((unsigned char)s[j]) || s[j] == '.' || s[j] == '\'')) j++;
            out.push_back(Tok{Tok::NUMBER, s.substr(i, j - i), line, {}});
            i = j;
        } else {
            // Kept as one token so that the test for NAME = N in scan does not take a comparison
            // such as number == 120 for an assignment.
            if (c == '=' && i + 1 < s.size() && s[i + 1] == '=') {
                out.push_back(Tok{Tok::PUNCT, "==", line, {}});
                i += 2;
                continue;
            }
            out.push_back(Tok{Tok::PUNCT, std::string(1, c), line, {}});
            i++;
        }
    }
    return out;
}

// The value of a token of plain decimal digits, or -1 for anything else, which add() drops. The
// limit of six digits keeps atoi far from overflow: 999999 is read, 1000000 gives -1.
int literal(const Tok &t) {
    if (t.kind != Tok::NUMBER) return -1;
    for (char c : t.text)
        if (!isdigit((unsigned char)c)) return -1;
    return t.text.size() <= 6 ? atoi(t.text.c_str()) : -1;
}

bool is_text_call(const std::string &s) { return s == "fsid2str" || s == "fsidch2str"; }

// The argument position of the format in each reporting call.
int format_position(const std::string &callee) {
    // Positions count from 0, as Frame::arg does, so the second argument of v_error is 1.
    if (callee == "v_error") return 1;
    if (callee == "source_error" || callee == "wsource_error" || callee == "snprintf") return 2;
    return -1;
}

// The checked calls take the message number as an argument of their own:
// checked_message(level, number, fallback, arguments...) and
// checked_text(number, expected, fallback). The expected conversions are a
// printf format ("%s %d") or, in the data exchange, their letters ("sd").
int checked_number_position(const std::string &callee) {
    if (callee == "checked_message") return 1;
    if (callee == "checked_text") return 0;
    return -1;
}

// The number of conversions a literal of expected conversions stands for;
// -1 when it cannot be read.
int expected_conversions(const std::string &literal) {
    // Without a percent sign each letter is one conversion: "sd" gives 2 and an empty literal 0,
    // while a space or digit makes it unreadable.
    if (literal.find('%') == std::string::npos) {
        for (char c : literal)
            if (!isalpha((unsigned char)c)) return -1;
        return (int)literal.size();
    }
    std::string sig;
    if (!printf_signature(literal.c_str(), &sig)) return -1;
    return (int)sig.size();
}

// One open round bracket with the state of the call it belongs to. Brackets that only group get a
// frame too, so that a comma inside them is not counted for the call around them.
struct Frame {
    std::string callee;
    int arg = 0;         // index of the argument being read
    size_t first = 0;    // first token of the current argument
    // From -2 downwards this is an index into Scanner::by_name instead of a number, see scan.
    int fmt_number = -1; // the number whose text is the format, when known
    int fmt_arg = -1;
    int amsg_number = -1;
    int checked = -1;             // the number of a checked call, when a literal
    std::string checked_name;     // or the name it is given by
    int checked_line = 0;
    int expected = -1;            // checked_text: conversions of the expected literal
    bool expected_seen = false;

    // Called when argument arg, tokens [first, end), is complete.
    void argument_done(const std::vector<Tok> &t, size_t end) {
        // Only an argument of a single token counts. That leaves out expressions, and also
        // declarations, where a type and a name make two tokens.
        if (arg == checked_number_position(callee) && end == first + 1) {
            if (t[first].kind == Tok::IDENT) checked_name = t[first].text;
            else checked = literal(t[first]);
            checked_line = t[first].line;
        }
        if (callee == "checked_text" && arg == 1) {
            // Adjacent literals are one string.
            std::string text;
            // An empty argument, or one with anything but string tokens in it, leaves
            // expected_seen false and the count unknown.
            bool all = end > first;
            for (size_t j = first; j < end && all; j++) {
                all = t[j].kind == Tok::PUNCT && t[j].text == "\"";
                if (all) text += t[j].str;
            }
            expected_seen = all;
            expected = all ? expected_conversions(text) : -1;
        }
    }
};

struct Scanner {
    // Filled through add() alone, so a number that is present has at least one use.
    std::map<int, std::vector<Code_number_use>> uses;
    // A set, because the same name may be given different values in different places; resolve only
    // trusts a name with exactly one.
    std::map<std::string, std::set<int>> named;  // NAME = N definitions
    struct Pending {
        std::string ident;
        std::string file;
        int line;
        int arguments;
    };
    std::vector<Pending> by_name;  // formats given by name, resolved at the end

    // Drops numbers below 100, and with them the -1 that literal() returns, so callers pass its
    // result on unchecked.
    void add(int n, const std::string &file, int line, int arguments) {
        if (n >= 100) uses[n].push_back(Code_number_use{file, line, arguments});
    }

    // Goes over the tokens once. The recognisers for names come before the bracket handling, so at
    // a name the top of the stack is still the call around it and not the call the name itself
    // opens.
    void scan(const std::string &file, const std::string &text) {
        std::vector<Tok> t = tokenize(text);
        std::vector<Frame> stack;
        auto punct_at = [&](size_t k, const char *s) { return k < t.size() && t[k].kind == Tok::PUNCT && t[k].text == s; };
        for (size_t k = 0; k < t.size(); k++) {
            const Tok &x = t[k];
            if (x.kind == Tok::IDENT && punct_at(k + 1, "=") && k + 2 < t.size()) {
                int n = literal(t[k + 2]);
                static const std::set<std::string> vars = {"number", "message", "problem", "failure", "detail",
                                                           "profile_message"};
                // The lower-case names are too common to stand for one number, so they count as a
                // use here, while only names with MSG can be looked up by resolve.
                if (n >= 100 && (x.text.find("MSG") != std::string::npos || vars.count(x.text))) {
                    add(n, file, x.line, -1);
                    if (x.text.find("MSG") != std::string::npos) named[x.text].insert(n);
                }
            }
            if (x.kind == Tok::IDENT && (x.text == "interp_test_report" || x.text == "progress" || x.text == "progress_text") &&
                punct_at(k + 1, "("))
                add(literal(t[k + 2]), file, x.line, -1);
            if (x.kind == Tok::IDENT && is_text_call(x.text) && punct_at(k + 1, "(")) {
                // fsid2str(N) or fsid2str(NAME) as the whole format argument.
                bool whole = punct_at(k + 3, ")") && !stack.empty() && stack.back().first == k;
                int depth = 0;
                size_t j = k + 1;
                for (; j < t.size(); j++) {
                    if (punct_at(j, "(")) depth++;
                    else if (punct_at(j, ")") && --depth == 0) break;
                    else if (!whole) add(literal(t[j]), file, t[j].line, -1);
                }
                if (whole) {
                    Frame &f = stack.back();
                    // At the format position nothing is added yet: the arguments that follow have
                    // not been read, so the number is kept in the frame until its bracket closes.
                    if (format_position(f.callee) == f.arg) {
                        f.fmt_arg = f.arg;
                        if (t[k + 2].kind == Tok::IDENT) {
                            by_name.push_back(Pending{t[k + 2].text, file, x.line, -2});
                            // Index 0 is stored as -2 and index 1 as -3, which keeps them apart
                            // from real numbers; -2 - fmt_number gives the index back when the
                            // count is filled in.
                            f.fmt_number = -2 - (int)(by_name.size() - 1);  // index into by_name
                        } else {
                            f.fmt_number = literal(t[k + 2]);
                        }
                    } else if (t[k + 2].kind != Tok::IDENT) {
                        add(literal(t[k + 2]), file, x.line, -1);
                    }
                }
            }
            if (punct_at(k, "(")) {
                Frame f;
                if (k > 0 && t[k - 1].kind == Tok::IDENT) f.callee = t[k - 1].text;
                f.first = k + 1;
                stack.push_back(f);
            } else if (punct_at(k, ",") && !stack.empty()) {
                Frame &f = stack.back();
                // Has to come before arg and first move on, as it reads both to know which tokens
                // it is given.
                f.argument_done(t, k);
                if (f.callee == "AMSG" && f.arg == 1 && k == f.first + 1) f.amsg_number = literal(t[f.first]);
                f.arg++;
                f.first = k + 1;
            } else if (punct_at(k, ")") && !stack.empty()) {
                // Taken off the stack by copy, since the frame is still needed after the pop.
                Frame f = stack.back();
                stack.pop_back();
                f.argument_done(t, k);
                if (checked_number_position(f.callee) >= 0 && (f.checked >= 0 || !f.checked_name.empty())) {
                    int given = -1;
                    // arg is the index of the last argument here, so with level, number, fallback
                    // and two more it is 4 and given is 2.
                    if (f.callee == "checked_message" && f.arg >= 2) given = f.arg - 2;
                    if (f.callee == "checked_text" && f.expected_seen) given = f.expected;
                    if (f.checked >= 0) add(f.checked, file, f.checked_line, given);
                    else by_name.push_back(Pending{f.checked_name, file, f.checked_line, given < 0 ? -2 : given});
                }
                if (f.callee == "AMSG" && f.arg == 1 && k == f.first + 1) f.amsg_number = literal(t[f.first]);
                // The number is argument 1, so arg - 1 counts what follows it: AMSG(level, 120, a,
                // b) closes with arg 3 and records 2.
                if (f.callee == "AMSG" && f.amsg_number >= 0) add(f.amsg_number, file, t[k].line, f.arg - 1);
                if (f.fmt_arg >= 0) {
                    int given = f.arg - f.fmt_arg;
                    if (f.fmt_number >= 0) add(f.fmt_number, file, t[k].line, given);
                    else by_name[(size_t)(-2 - f.fmt_number)].arguments = given;
                }
            }
        }
    }

    // A name may be used in a file scanned before the one defining it, so the lookup waits for the
    // end. Names without a definition, or with several values, are passed over without a report.
    void resolve() {
        for (auto &p : by_name) {
            auto it = named.find(p.ident);
            if (it == named.end() || it->second.size() != 1) continue;
            add(*it->second.begin(), p.file, p.line, p.arguments < 0 ? -1 : p.arguments);
        }
    }
};

// Reads the sources below root/rel, going into subfolders. A folder that cannot be opened adds
// nothing and raises no error. Paths are kept relative to root, and that is how they appear in the
// problems.
void walk(const std::string &root, const std::string &rel, Scanner &s) {
    DIR *d = opendir((root + "/" + rel).c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) names.push_back(e->d_name);
    // The names are read in full first, so no directory stays open while the subfolders are
    // walked.
    closedir(d);
    for (auto &name : names) {
        // Leaves out hidden entries and also "." and "..", which would make the recursion endless.
        if (name[0] == '.') continue;
        std::string path = rel + "/" + name;
        struct stat st;
        if (stat((root + "/" + path).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            walk(root, path, s);
        } else if (name.size() > 2 && (name.rfind(".cpp") == name.size() - 4 || name.rfind(".h") == name.size() - 2)) {
            std::ifstream in(root + "/" + path, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            s.scan(path, text.str());
        }
    }
}

}  // namespace

std::vector<std::string> code_number_folders() {
    // A folder not listed here is not scanned when this list is used, so its numbers go unchecked.
    return {"runtime", "model", "engine", "rundata", "analysis", "tools", "shell", "screens", "sketch", "dialogs",
            "winapi", "devtools"};
}

std::map<int, std::vector<Code_number_use>> code_message_numbers(const std::string &root,
                                                                 const std::vector<std::string> &folders) {
    Scanner s;
    for (auto &f : folders) walk(root, f, s);
    s.resolve();
    return s.uses;
}

std::vector<std::string> code_number_problems(const std::map<int, std::vector<Code_number_use>> &uses,
                                              const std::map<uint32_t, std::string> &texts) {
    std::vector<std::string> problems;
    for (auto &u : uses) {
        // Needs a non-empty list of uses. It is the first one found, in the order readdir gave the
        // files, which need not be alphabetical.
        const Code_number_use &first = u.second.front();
        auto t = texts.find((uint32_t)u.first);
        if (t == texts.end()) {
            // A missing text is reported once, at its first use, whereas a wrong count below is
            // reported for each use that has it.
            problems.push_back(first.file + ":" + std::to_string(first.line) + ": message " + std::to_string(u.first) +
                               " has no text");
            continue;
        }
        std::string sig;
        printf_signature(t->second.c_str(), &sig);
        for (auto &use : u.second)
            if (use.arguments >= 0 && (int)sig.size() != use.arguments)
                problems.push_back(use.file + ":" + std::to_string(use.line) + ": message " + std::to_string(u.first) +
                                   " is given " + std::to_string(use.arguments) + " arguments but its text has " +
                                   std::to_string(sig.size()) + " conversions");
    }
    return problems;
}
