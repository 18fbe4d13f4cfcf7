// Line-by-line reading of whole text files for the converters and the
// export's variable lists.
#include "rundata/exchange/text_lines.h"

#include <string.h>

#include "rundata/exchange/dataset.h"
#include "runtime/text_stream.h"
#include "runtime/utf8.h"

namespace {

// True when the first end bytes of text are UTF-8 throughout.
bool lines_are_utf8(const std::string &text, size_t end) {
    for (size_t i = 0; i < end;) {
        if ((unsigned char)text[i] < 0x80) {
            i++;
            continue;
        }
        int len = 0;
        utf8_to_unicode(text.c_str(), (int)i, &len);
        if (len <= 0) return false;
        i += (size_t)len;
    }
    return true;
}

// The text with each byte that starts no UTF-8 character made the
// replacement mark, so that no name read from it holds a broken character.
std::string marked_utf8(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        int len = 1;
        if ((unsigned char)text[i] >= 0x80) utf8_to_unicode(text.c_str(), (int)i, &len);
        if (len <= 0) {
            out += "\xEF\xBF\xBD";
            i++;
            continue;
        }
        out.append(text, i, (size_t)len);
        i += (size_t)len;
    }
    return out;
}

}  // namespace

bool Text_lines::load(const char *name, int code_page) {
    std::string text;
    if (!read_whole_file(name, &text)) return false;
    code_page_ = code_page;
    set(std::move(text));
    // A text that is not UTF-8 and names no code page: the user says which
    // one it is in; with no answer its broken characters are marked.
    if (code_page_ == 0 && !lines_are_utf8(text_, end_)) {
        code_page_ = ask_text_code_page();
        if (code_page_ == 0) set(marked_utf8(text_.substr(0, end_)));
    }
    return true;
}

void Text_lines::set(std::string text) {
    text_ = std::move(text);
    pos_ = 0;
    line_ = 0;
    end_ = text_.size();
    for (size_t i = 0; i < end_; i++)
        if (text_[i] == 0 || text_[i] == 0x1A) {
            end_ = i;
            break;
        }
}

bool Text_lines::next(std::string *out) {
    if (pos_ >= end_) return false;
    const char *base = text_.data();
    const void *hit = memchr(base + pos_, '\n', end_ - pos_);
    const void *cr = memchr(base + pos_, '\r', (hit ? (const char *)hit - base : end_) - pos_);
    size_t stop = cr ? (size_t)((const char *)cr - base) : hit ? (size_t)((const char *)hit - base) : end_;
    out->assign(base + pos_, stop - pos_);
    line_++;
    pos_ = stop;
    if (pos_ < end_) {
        char first = text_[pos_++];
        if (pos_ < end_ && (text_[pos_] == '\r' || text_[pos_] == '\n') && text_[pos_] != first) pos_++;
    }
    if (code_page_ != 0 && code_page_ != 65001) {
        bool plain = true;
        for (unsigned char c : *out) plain = plain && c < 0x80;
        if (!plain)
            if (char *u = codepage_to_utf8(code_page_, out->data(), (int)out->size())) out->assign(u);
    }
    return true;
}
