// Line-by-line reading of whole text files for the converters and the
// export's variable lists.
#include "rundata/exchange/text_lines.h"

#include <string.h>

#include "rundata/exchange/dataset.h"
#include "runtime/text_stream.h"

bool Text_lines::load(const char *name, int code_page) {
    std::string text;
    if (!read_whole_file(name, &text)) return false;
    code_page_ = code_page;
    set(std::move(text));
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
