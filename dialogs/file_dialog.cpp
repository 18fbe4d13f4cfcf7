// Filters, starting names and endings of the file-name dialog.
#include "dialogs/file_dialog.h"

#include <string.h>

#include "runtime/errors.h"

namespace {

constexpr int MSG_EXTRA_FILTER = 1930;  // "Files (" before the extra pattern

// Splits a message such as "Text files|*.txt" at its first bar: label on the left, patterns on the
// right. Without a bar the whole text becomes the label and the patterns stay empty.
File_filter filter_of(int text, int bit_a, int bit_b) {
    std::string t = fsid2str(text);
    size_t bar = t.find('|');
    return File_filter{t.substr(0, bar), bar == std::string::npos ? "" : t.substr(bar + 1), bit_a, bit_b};
}

}  // namespace

// Message numbers have gaps, so the index is mapped in pieces: 0 gives 86, 1 gives 88, 31 gives
// 118 and 32 gives 120. An index outside the range gives 0.
int file_filter_text(int index) {
    if (index < 0 || index >= FILE_FILTER_COUNT) return 0;
    if (index >= 32) return 120 + index - 32;  // the second mask
    return index == 0 ? 86 : 87 + index;       // 87 and 119 are not used
}

// Entries follow bit order, first mask_a, then mask_b, then the extra pattern. The position put in
// *initial counts from 1, so 0 can mean "not found yet" while the list is built.
std::vector<File_filter> file_filters(uint32_t mask_a, uint32_t mask_b, uint32_t default_a, uint32_t default_b,
                                      const char *extra_pattern, int *initial) {
    std::vector<File_filter> out;
    *initial = 0;
    for (int bit = 0; bit < 32; bit++) {
        if (!(mask_a >> bit & 1)) continue;
        out.push_back(filter_of(file_filter_text(bit), 1 << bit, 0));
        // The size after the push is the entry's one-based position: mask_a 5 with default_a 4
        // gives 2. A default with several bits set, or one absent from its mask, matches nothing.
        if (default_a == 1u << bit && !*initial) *initial = (int)out.size();
    }
    for (int bit = 0; bit < 5; bit++) {
        if (!(mask_b >> bit & 1)) continue;
        out.push_back(filter_of(file_filter_text(32 + bit), 0, 1 << bit));
        if (default_b == 1u << bit && !*initial) *initial = (int)out.size();
    }
    if (extra_pattern && *extra_pattern) {
        out.push_back(File_filter{std::string(fsid2str(MSG_EXTRA_FILTER)) + extra_pattern + ")", extra_pattern, 0, 0});
        if (!*initial) *initial = (int)out.size();
    }
    // With no default matched and no extra pattern the first entry is taken; an empty list also
    // reports 1.
    if (!*initial) *initial = 1;
    return out;
}

void split_initial_name(const std::string &initial, std::string *folder, std::string *name, std::string *ending) {
    size_t slash = initial.rfind('/');
    *folder = slash == std::string::npos ? "" : initial.substr(0, slash + 1);
    *name = initial.substr(folder->size());
    ending->clear();
    size_t dot = name->rfind('.');
    // The length includes the dot, so endings of one to four characters are split off:
    // "a/run.v1.mdl" gives "a/", "run.v1" and "mdl". A leading dot, as in ".cfg", stays part of
    // the name.
    if (dot != std::string::npos && dot > 0 && name->size() - dot >= 2 && name->size() - dot <= 5) {
        *ending = name->substr(dot + 1);
        name->resize(dot);
    }
}

std::string name_with_ending(const std::string &name, const File_filter *chosen, const std::string &default_ending) {
    // A dot within the last five characters counts as an ending already present, so "run.v2" is
    // returned unchanged.
    size_t from = name.size() > 5 ? name.size() - 5 : 0;
    if (name.find('.', from) != std::string::npos) return name;
    std::string ending;
    // A chosen filter rules out default_ending, even when its pattern gives nothing usable.
    // "*.txt;*.csv" adds ".txt", while "*.*" still holds a wildcard after its first star is
    // removed and adds nothing.
    if (chosen) {
        std::string first = chosen->patterns.substr(0, chosen->patterns.find(';'));
        if (!first.empty() && first[0] == '*') first.erase(0, 1);
        if (first.find_first_of("*?") == std::string::npos) ending = first;
    } else if (!default_ending.empty()) {
        ending = "." + default_ending;
    }
    return name + ending;
}

std::string file_name_list(const std::vector<std::string> &paths) {
    std::string out;
    for (auto &p : paths) {
        if (!out.empty()) out += ',';
        out += p;
    }
    return out;
}
