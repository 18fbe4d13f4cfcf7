// The code-page choices offered for text files that are not UTF-8, and the
// conversion of such text to UTF-8 (through the C library's iconv, which
// knows every code page of the table).
#include <errno.h>
#include <iconv.h>
#include <string.h>

#include "runtime/pools.h"
#include "runtime/text_stream.h"

namespace {

struct Cp_pair {
    int code_page;
    const char *name;
    const char *iconv_name;  // the C library's name of the code page
};

const Cp_pair cp_pairs[CODE_PAGE_CHOICES] = {
    {65001, "Unicode UTF-8 (Kestro Standard)", "UTF-8"},
    {1252, "ANSI Standard (ASCII + Latin)", "CP1252"},
    {1256, "Arabic", "CP1256"},
    {1257, "Baltic (Windows)", "CP1257"},
    {28592, "Central European", "ISO-8859-2"},
    {1250, "Central European (Windows)", "CP1250"},
    {936, "Chinese, Simplified", "CP936"},
    {950, "Chinese, Traditional (BIG5)", "BIG5"},
    {866, "Cyrillic (DOS)", "CP866"},
    {20866, "Cyrillic (KO18-R)", "KOI8-R"},
    {1251, "Cyrillic (Windows)", "CP1251"},
    {1253, "Greek (Windows)", "CP1253"},
    {1255, "Hebrew (ISO-Visual)", "CP1255"},
    {932, "Japanese (Shift JIS)", "CP932"},
    {949, "Korean", "CP949"},
    {50225, "Korean (ISO)", "ISO-2022-KR"},
    {874, "Thai", "CP874"},
    {1254, "Turkish (Windows)", "CP1254"},
    {1258, "Vietnamese", "CP1258"},
};

const Cp_pair &choice(int i) { return cp_pairs[i >= 1 && i <= CODE_PAGE_CHOICES ? i - 1 : 0]; }

const char *iconv_name_of(int code_page) {
    for (const Cp_pair &p : cp_pairs)
        if (p.code_page == code_page) return p.iconv_name;
    return nullptr;
}

}  // namespace

int get_codepage_from_index(int i) { return choice(i).code_page; }

const char *get_codepage_name_from_index(int i) { return choice(i).name; }

char *codepage_to_utf8(int code_page, const char *text, int n) {
    if (n < 0) n = 0;
    if (n > (1 << 28)) return nullptr;
    if (code_page == 0 || code_page == 65001) {
        char *copy = (char *)_scr_alloc((uint32_t)n + 1);
        if (n) memcpy(copy, text, (size_t)n);
        copy[n] = 0;
        return copy;
    }
    const char *from = iconv_name_of(code_page);
    if (!from) return nullptr;
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == (iconv_t)-1) return nullptr;

    // No character of these code pages takes more than 4 UTF-8 bytes per
    // input byte, and U+FFFD takes 3 per invalid byte.
    size_t room = (size_t)n * 4 + 4;
    char *out = (char *)_scr_alloc((uint32_t)room);
    char *in = const_cast<char *>(text);
    size_t in_left = (size_t)n;
    char *to = out;
    size_t out_left = room - 1;
    while (in_left > 0) {
        if (iconv(cd, &in, &in_left, &to, &out_left) != (size_t)-1) break;
        if (errno == E2BIG || out_left < 3) break;
        // An invalid or cut sequence: one replacement character for its
        // first byte, then go on after it.
        memcpy(to, "\xEF\xBF\xBD", 3);
        to += 3;
        out_left -= 3;
        in++;
        in_left--;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush the state of stateful encodings.
    iconv(cd, nullptr, nullptr, &to, &out_left);
    iconv_close(cd);
    *to = 0;
    return out;
}

std::string utf8_to_codepage(int code_page, const std::string &text) {
    const char *to_name = code_page == 0 || code_page == 65001 ? nullptr : iconv_name_of(code_page);
    if (!to_name) return text;
    iconv_t cd = iconv_open(to_name, "UTF-8");
    if (cd == (iconv_t)-1) return text;
    std::string out;
    char *in = const_cast<char *>(text.data());
    size_t in_left = text.size();
    char buf[256];
    while (in_left > 0) {
        char *to = buf;
        size_t out_left = sizeof buf;
        size_t r = iconv(cd, &in, &in_left, &to, &out_left);
        out.append(buf, (size_t)(to - buf));
        if (r != (size_t)-1 || errno == E2BIG) continue;
        // A character the code page lacks, or a broken sequence: '?' for
        // the whole character.
        out += '?';
        do {
            in++;
            in_left--;
        } while (in_left > 0 && ((unsigned char)*in & 0xC0) == 0x80);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char *to = buf;
    size_t out_left = sizeof buf;
    iconv(cd, nullptr, nullptr, &to, &out_left);
    out.append(buf, (size_t)(to - buf));
    iconv_close(cd);
    return out;
}
