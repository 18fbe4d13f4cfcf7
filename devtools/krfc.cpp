// krfc: compiles the resource source files into a language resource file.
//
//   krfc -o OUT.krf [--code ROOT] SOURCE...
//
// Refuses text that is not UTF-8, a number defined twice, menus with
// dangling items, dialog controls out of range and texts with conversions
// no text may hold; records each text's conversion signature. With --code
// it also refuses the file when a message number the code under ROOT uses
// has no text, or a text has another number of conversions than the code
// gives it arguments. Exit 0 when written, 1 on any problem, 2 for usage.
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "devtools/krf/code_numbers.h"
#include "devtools/krf/krf_image.h"
#include "runtime/file_replace.h"

int main(int argc, char **argv) {
    std::string out, code_root;
    std::vector<std::string> sources;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-o" && i + 1 < argc) out = argv[++i];
        else if (a == "--code" && i + 1 < argc) code_root = argv[++i];
        else if (!a.empty() && a[0] != '-') sources.push_back(a);
        else out.clear(), sources.clear(), i = argc;
    }
    if (out.empty() || sources.empty()) {
        fprintf(stderr, "usage: krfc -o OUT.krf [--code ROOT] SOURCE...\n");
        return 2;
    }
    Krf_image image;
    std::vector<std::string> errors;
    for (auto &path : sources) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            errors.push_back(path + ": cannot be read");
            continue;
        }
        std::stringstream text;
        text << in.rdbuf();
        krf_parse_source(path, text.str(), &image, &errors);
    }
    if (errors.empty()) krf_check_references(image, &errors);
    if (errors.empty() && !code_root.empty()) {
        auto problems = code_number_problems(code_message_numbers(code_root, code_number_folders()), image.texts);
        errors.insert(errors.end(), problems.begin(), problems.end());
    }
    std::vector<uint8_t> bytes;
    if (errors.empty()) bytes = krf_write(image, &errors);
    if (!errors.empty()) {
        for (auto &e : errors) fprintf(stderr, "krfc: %s\n", e.c_str());
        return 1;
    }
    if (!replace_with_bytes(out, bytes.data(), bytes.size())) {
        fprintf(stderr, "krfc: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
