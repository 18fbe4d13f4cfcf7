// The model stamp in the container header: "(date) From file", and the
// file name read back from a stamp.
#include <string.h>
#include <time.h>

#include <string>

#include "model/store/store.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"

namespace {

constexpr size_t STAMP_CHARS = 75;        // the stamp is cut at 75 characters
constexpr int MODEL_FILE_TYPE = 1;        // file type of the binary model

// The current model's path from the application's string block, or null.
const char *model_path() {
    if (!EV.strings || !*EV.strings || !EV.model_path_ref) return nullptr;
    if (EV.model_path_ref >= ((Word_block_header *)*EV.strings)->capacity) return nullptr;
    return (const char *)(*EV.strings + EV.model_path_ref);
}

}  // namespace

const char *_model_name(const char *stamp) {
    if (!stamp) return "";
    const char *p = strchr(stamp, ')');
    if (!p) return "";
    // ") From " is 7 characters; a short stamp gives what is there.
    for (int i = 0; i < 7; i++)
        if (!p[i]) return p + i;
    return p + 7;
}

void _time_stamp(Block_slot st, const char *file_name) {
    if (!st || !*st) return;
    Model_extension *ext = st_extension(st);
    if (!ext) return;
    std::string file;
    if (file_name && *file_name) {
        file = _file_from_full(file_name);
    } else {
        char current[sizeof ext->header.stamp + 1];
        memcpy(current, ext->header.stamp, sizeof ext->header.stamp);
        current[sizeof ext->header.stamp] = 0;
        file = _model_name(current);
        const char *path = model_path();
        if (file.empty() && path) file = _set_name_ending(_file_from_full(path), MODEL_FILE_TYPE, 1);
    }
    time_t now = time(nullptr);
    char date[64] = "";
    ctime_r(&now, date);
    size_t n = strlen(date);
    while (n && (date[n - 1] == '\n' || date[n - 1] == '\r')) date[--n] = 0;

    std::string stamp = std::string("(") + date + ") From " + file;
    if (stamp.size() > STAMP_CHARS) stamp.resize(STAMP_CHARS);
    memset(ext->header.stamp, 0, sizeof ext->header.stamp);
    memcpy(ext->header.stamp, stamp.c_str(), stamp.size());
    Model_header *hd = model_header(st);
    hd->stored_mark = 0;
    hd->format_mark = 13;
}
