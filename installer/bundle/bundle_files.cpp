// The program's folder and the texts beside it.
#include "installer/bundle/bundle_files.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "installer/file_replace.h"

// Finds the folder the program runs from and loads texts lying there as heap strings. The reader
// without a folder looks the folder up and hands over to the one that takes it, where line ends
// are rewritten in place.
int get_exe_path(char *buffer, size_t size) {
    if (!buffer || size < 2) return -1;
    ssize_t n = readlink("/proc/self/exe", buffer, size - 1);
    // readlink neither terminates its result nor reports a cut one, so a path filling all size - 1
    // bytes is refused.
    if (n <= 0 || (size_t)n >= size - 1) return -1;
    buffer[n] = 0;
    char *slash = strrchr(buffer, '/');
    if (!slash) return -1;
    slash[1] = 0;
    return 0;
}

char *read_file_content(const char *name) {
    char folder[4096];
    if (get_exe_path(folder, sizeof folder) != 0) return nullptr;
    return read_file_content_in(folder, name);
}

char *read_file_content_in(const std::string &folder, const char *name) {
    std::string text;
    if (!read_whole_file(folder + name, &text)) return nullptr;
    for (size_t i = 0; i + 1 < text.size(); i++) {
        if ((text[i] == '\r' && text[i + 1] == '\n') || (text[i] == '\n' && text[i + 1] == '\r')) {
            text[i] = ' ';
            text[i + 1] = '\n';
            // Skips the finished pair: in "\r\n\r" the last '\r' stays, where its line feed would
            // otherwise be paired again.
            i++;
        }
    }
    char *out = (char *)malloc(text.size() + 1);
    if (!out) return nullptr;
    memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
    return out;
}

int str_nc_pcmp(const char *a, const char *b) {
    // A shorter b stops the loop at its terminator: "ab" against "a" gives 'B' - 0 = 66.
    for (; *a; a++, b++) {
        int ca = toupper((unsigned char)*a), cb = toupper((unsigned char)*b);
        if (ca != cb) return ca - cb;
    }
    return 0;
}
