// Custom graph sets read from their files: a kgd text file, or the text
// stored behind a model's data, up to the model settings marker. A set
// read from a file is found again by its full path.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "model/model.h"
#include "model/store/container.h"
#include "dialogs/common/questions.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "shell/startup.h"
#include "tools/graphic/custom_defs.h"
#include "tools/graphic/custom_internal.h"

namespace {

// Custom graph texts larger than this are refused as damaged.
constexpr size_t MAX_CUSTOM_TEXT = 16u << 20;

// The bytes of a file from position on; false when it cannot be read.
bool read_file_from(const std::string &path, uint64_t position, std::string *out) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    struct stat info;
    bool ok = fstat(fileno(f), &info) == 0 && S_ISREG(info.st_mode) && (uint64_t)info.st_size >= position &&
              (uint64_t)info.st_size - position <= MAX_CUSTOM_TEXT && fseek(f, (long)position, SEEK_SET) == 0;
    if (ok) {
        out->resize((size_t)((uint64_t)info.st_size - position));
        ok = out->empty() || fread(&(*out)[0], 1, out->size(), f) == out->size();
    }
    fclose(f);
    return ok;
}

bool is_container(const std::string &bytes) {
    return bytes.size() >= 3 && (uint8_t)bytes[0] == 0x7F && (uint8_t)bytes[1] == 0xF7 && (uint8_t)bytes[2] == 0x17;
}

}  // namespace

int _read_user_graphs(Block_slot owner, const char *file, int quiet, int keep, const char *model_dir,
                      const char *model_file, uint32_t position) {
    std::string path;
    int found = 0;
    if (file && *file) {
        path = file;
        if (path[0] != '/' && model_dir && *model_dir) path = std::string(model_dir) + "/" + path;
        found = _find_user_graphs(path.c_str());
        if (found) {
            // Read again only when asked: a changed set keeps the user's changes.
            if (keep) return found;
            if (custom_sets()[(size_t)found].changed) return found;
        }
    } else if (!model_file) {
        return 0;
    }

    std::string bytes;
    const std::string &source = path.empty() ? std::string(model_file) : path;
    if (!read_file_from(source, path.empty() ? position : 0, &bytes)) {
        if (!quiet) v_error(8, fsid2str(MSG_CUSTOM_FILE_MISSING), source.c_str());
        return found;
    }
    if (!path.empty() && is_container(bytes)) {
        // The binary form of a set: read by the binary reader.
        int slot = read_binary_custom_set(bytes, path.c_str(), found, quiet, keep);
        return slot;
    }

    int slot = found ? found : _find_user_graphs(nullptr);
    _allocate_user_cntrl(slot, path.empty() ? nullptr : path.c_str(), path.empty() ? owner : nullptr);
    Custom_set *set = custom_set(slot);
    read_custom_text(set, bytes.data(), bytes.size(), path.empty() ? model_file : path.c_str(), path.empty(),
                     quiet != 0);
    set->changed = keep ? 255 : 0;
    return slot;
}

int _close_custom_graphs(int ask) {
    std::vector<Custom_set> &sets = custom_sets();
    for (size_t i = 1; i < sets.size(); i++) {
        Custom_set &set = sets[i];
        if (set.free || set.owner) continue;
        if (!ask) {
            // A set a command read for one use goes without a question.
            if (set.changed == 255) _free_user_cntrl((int)i);
            continue;
        }
        if (set.changed != 1 || set.file.empty()) continue;
        int answer = ask_yes_or_no_cancel(fsid2str(MSG_CUSTOM_SAVE_CHANGED), set.file.c_str());
        if (answer < 0) return 0;
        if (answer == 1 && !_write_user_graphs((int)i, nullptr)) return 0;
    }
    return 1;
}

namespace {

// The model loader's readers: the text stored behind a model's data, and
// the slots of a model's set freed and allocated with the model.
int read_model_graphs(const char *model_file, uint32_t position) {
    int slot = _read_user_graphs(nullptr, nullptr, 1, 0, nullptr, model_file, position);
    if (Custom_set *set = custom_set(slot)) {
        // An empty set is no set: the model gets one of its own when needed.
        if (set->defs.empty()) {
            _free_user_cntrl(slot);
            return 0;
        }
    }
    return slot > 255 ? 0 : slot;
}
int allocate_model_graphs(Block_slot st) {
    int slot = _allocate_user_cntrl(0, nullptr, st);
    return slot > 255 ? 0 : slot;
}

const bool registered = (user_graphs_reader = read_model_graphs, model_hooks.free_user_graphs = _free_user_cntrl,
                         model_hooks.allocate_user_graphs = allocate_model_graphs,
                         close_custom_graph_sets = _close_custom_graphs, true);

}  // namespace
