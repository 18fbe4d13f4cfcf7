#include "tests/support/message_capture.h"

#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "runtime/errors.h"
#include "runtime/texts.h"
#include "runtime/globals.h"

namespace {

std::mutex lock;
std::vector<Captured_message> captured;
std::vector<char> table;
// The table and the sink in use before the capture, put back when it ends.
const void *Before = nullptr;
unsigned Before_size = 0;
Message_sink Sink_before = nullptr;

void capture_sink(int level, const char *, const char *text) {
    Captured_message m{level, -1, text};
    if (text[0] == '#') m.number = atoi(text + 1);
    std::lock_guard<std::mutex> hold(lock);
    captured.push_back(m);
}

void build_table(const std::map<int, std::string> &overrides) {
    const unsigned count = 5000;  // above the highest text number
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
    Before = res_loaded_texts(&Before_size);
    if (Before == table.data()) Before = nullptr;  // a capture made while another stood
    build_table(overrides);
    res_load_texts(table.data(), (unsigned)table.size());
    clear();
    Sink_before = set_message_sink(capture_sink);
    if (Sink_before == capture_sink) Sink_before = nullptr;
}

Message_capture::~Message_capture() {
    // The program's own sink and texts come back (its message boxes went to
    // standard error, its menus were built with no labels); a table the
    // program loaded meanwhile stays.
    set_message_sink(Sink_before);
    if (res_loaded_texts(nullptr) != table.data()) return;
    if (Before)
        res_load_texts(Before, Before_size);
    else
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
