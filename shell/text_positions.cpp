// Text positions with tab stops.
#include "shell/text_positions.h"

#include <string.h>

#include <vector>

#include "runtime/utf8.h"

namespace {

constexpr int MAX_UNITS = 512;
constexpr int WIDTH_LIMIT = 32767;

int next_stop(int position, int tab_width) { return tab_width > 0 ? (position / tab_width + 1) * tab_width : position; }

bool low_surrogate(uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The UTF-16 units of the first length bytes, and the byte where each unit's
// character starts (bytes[n] = the bytes taken).
void to_units(const char *text, int length, std::vector<uint16_t> *units, std::vector<int> *bytes) {
    int pos = 0;
    while (pos < length && text[pos] && (int)units->size() < MAX_UNITS) {
        int len;
        int cp = utf8_to_unicode(text, pos, &len);
        if (len <= 0) len = 1;
        if (pos + len > length) break;
        if (cp >= 0x10000) {
            if ((int)units->size() + 2 > MAX_UNITS) break;
            units->push_back((uint16_t)(0xD800 + ((cp - 0x10000) >> 10)));
            bytes->push_back(pos);
            units->push_back((uint16_t)(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            bytes->push_back(pos);
        } else {
            units->push_back((uint16_t)cp);
            bytes->push_back(pos);
        }
        pos += len;
    }
    bytes->push_back(pos);
}

}  // namespace

int get_screenpos_from_textpos(void *context, Text_width width, const char *text, int byte_count, int tab_width) {
    int position = 0, start = 0, i = 0;
    for (; i < byte_count && text[i]; i++) {
        if (text[i] != '\t') continue;
        position += (int16_t)width(context, text + start, i - start);
        position = next_stop(position, tab_width);
        start = i + 1;
    }
    return position + (int16_t)width(context, text + start, i - start);
}

int get_textpos_from_screenpos(void *context, Unit_widths widths, const char *text, int length, int x, int tab_width) {
    if (x < 1 || length < 1) return 0;
    std::vector<uint16_t> units;
    std::vector<int> bytes;
    to_units(text, length, &units, &bytes);
    const int n = (int)units.size();
    if (n == 0) return 0;
    std::vector<int> measured((size_t)n);
    if (!widths(context, units.data(), n, measured.data())) return 0;
    std::vector<int> w((size_t)n + 1, 0);  // w[i]: width of the first i units
    for (int i = 0; i < n; i++) w[(size_t)i + 1] = measured[(size_t)i] > WIDTH_LIMIT ? WIDTH_LIMIT : measured[(size_t)i];

    // Boundary j lies before unit j, at offset + w[j]; after each tab the
    // offset moves so that the next unit starts at the tab stop.
    int offset = 0, lo = 0, hi = n;
    if (tab_width > 0) {
        bool ordinary_since = false;  // an ordinary unit since the last tab
        for (int i = 0; i < n; i++) {
            if (units[(size_t)i] != '\t') {
                ordinary_since = true;
                continue;
            }
            int start = offset + w[(size_t)i];  // after consecutive tabs: the last stop
            if (ordinary_since && x <= start) {
                hi = i;
                break;
            }
            int stop = next_stop(start, tab_width);
            if (x < stop) return bytes[(size_t)i];  // in the tab's blank: the tab itself
            lo = i + 1;
            offset = stop - w[(size_t)i + 1];
            ordinary_since = false;
        }
    }
    auto at = [&](int j) { return offset + w[(size_t)j]; };
    // A boundary at x exactly.
    int a = lo, b = hi;
    while (a <= b) {
        int middle = (a + b) / 2, mid = middle;
        if (mid < hi && low_surrogate(units[(size_t)mid])) mid++;  // never inside a pair
        if (at(mid) == x) return bytes[(size_t)mid];
        if (at(mid) < x) a = mid + 1;
        else b = middle - 1;
    }
    // Else the nearer of the boundaries around x.
    int past = lo;
    while (past < hi && at(past) <= x) past++;
    if (past < n && low_surrogate(units[(size_t)past])) past++;
    int before = past - 1;
    if (before >= lo && low_surrogate(units[(size_t)before])) before--;
    int answer = past;
    if (before >= lo && x - at(before) < at(past) - x) answer = before;
    return answer <= 0 ? 0 : bytes[(size_t)answer];
}
