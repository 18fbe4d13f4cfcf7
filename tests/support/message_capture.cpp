#include "tests/support/message_capture.h"

#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "runtime/errors.h"
#include "runtime/globals.h"

namespace {

std::mutex lock;
std::vector<Captured_message> captured;
std::vector<char> table;

void capture_sink(int level, const char *, const char *text) {
    Captured_message m{level, -1, text};
    if (text[0] == '#') m.number = atoi(text + 1);
    std::lock_guard<std::mutex> hold(lock);
    captured.push_back(m);
}

void build_table(const std::map<int, std::string> &overrides) {
    const unsigned count = 4000;
    std::vector<std::string> texts(count);
    for (unsigned n = 1; n < count; n++) texts[n] = "#" + std::to_string(n);
    for (auto &o : overrides) texts.at(o.first) = o.second;
    unsigned offset = 60 + 4 * count;
    table.assign(offset, 0);
    memcpy(&table[20], &count, 4);
    for (unsigned n = 1; n < count; n++) {
        memcpy(&table[60 + 4 * n], &offset, 4);
        table.insert(table.end(), texts[n].begin(), texts[n].end());
        table.push_back(0);
        offset = (unsigned)table.size();
    }
}

}  // namespace

Message_capture::Message_capture(const std::map<int, std::string> &overrides) {
    build_table(overrides);
    res_load_texts(table.data(), (unsigned)table.size());
    clear();
    set_message_sink(capture_sink);
}

Message_capture::~Message_capture() {
    set_message_sink(nullptr);
    res_unload_texts();
}

std::vector<Captured_message> Message_capture::messages() const {
    std::lock_guard<std::mutex> hold(lock);
    return captured;
}

std::vector<std::pair<int, int>> Message_capture::numbers() const {
    std::vector<std::pair<int, int>> out;
    for (auto &m : messages()) out.emplace_back(m.level, m.number);
    return out;
}

void Message_capture::clear() {
    std::lock_guard<std::mutex> hold(lock);
    captured.clear();
}

void Message_capture::reset_counts() {
    for (auto &c : GV.msg_count) c = 0;
}
