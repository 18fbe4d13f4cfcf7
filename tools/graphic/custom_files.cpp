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
#include "runtime/file_replace.h"
#include "runtime/vfile.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "shell/model_activation.h"
#include "shell/model_settings.h"
#include "shell/startup.h"
#include "tools/graphic/custom_defs.h"
#include "tools/graphic/custom_internal.h"
#include "tools/graphic/graph_picture.h"

namespace {

// Custom graph texts larger than this are refused as damaged.
constexpr size_t MAX_CUSTOM_TEXT = 16u << 20;

// The bytes of a file from position on, at most limit of them; false when
// it cannot be read or holds more.
bool read_file_from(const std::string &path, uint64_t position, std::string *out, uint64_t limit = MAX_CUSTOM_TEXT) {
    FILE *f = _v_fopen(path.c_str(), "rb");
    if (!f) return false;
    struct stat info;
    bool ok = fstat(fileno(f), &info) == 0 && S_ISREG(info.st_mode) && (uint64_t)info.st_size >= position &&
              (uint64_t)info.st_size - position <= limit && fseek(f, (long)position, SEEK_SET) == 0;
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
    // The sets held in model files still open.
    for (size_t i = 1; ask && i < sets.size(); i++)
        if (!sets[i].free && sets[i].owner && !offer_model_graphs_save(sets[i].owner, true)) return 0;
    return 1;
}

int _write_model_graphs(int index) {
    Custom_set *set = custom_set(index);
    if (!set || !set->owner || set->model_file.empty() || !set->model_pos) return 0;
    std::string bytes;
    Container_header header;
    // Positions in the file are 32-bit words. The file must still hold the
    // set where it was read, each position inside the file, the settings
    // section (if any) behind the set.
    bool same = read_file_from(set->model_file, 0, &bytes, UINT32_MAX) && bytes.size() >= sizeof header;
    if (same) memcpy(&header, bytes.data(), sizeof header);
    const uint32_t at = set->model_pos, settings = same ? header.extra_pos : 0;
    same = same && header.graphs_or_delay_pos == at && at <= bytes.size() && bytes.size() - at >= 9 &&
           memcmp(bytes.data() + at, CUSTOM_TEXT_MARKER, 9) == 0 &&
           (!settings || (settings >= at && settings <= bytes.size()));
    if (!same) {
        v_error(8, fsid2str(MSG_CUSTOM_MODEL_CHANGED), set->model_file.c_str());
        return 0;
    }
    std::string out = bytes.substr(0, at) + CUSTOM_TEXT_MARKER + "\n" + custom_set_text(*set);
    const uint64_t moved = settings ? out.size() : 0;
    if (moved > UINT32_MAX) return 0;
    if (settings) out += bytes.substr(settings);
    header.extra_pos = (uint32_t)moved;
    memcpy(&out[0], &header, sizeof header);
    if (!replace_with_bytes(set->model_file.c_str(), out.data(), out.size())) {
        v_error(8, fsid2str(MSG_CUSTOM_CANNOT_CREATE), set->model_file.c_str());
        return 0;
    }
    // The settings are rewritten in place where they now stand.
    if (Model_extension *ext = st_extension(set->owner)) {
        ext->header.extra_pos = header.extra_pos;
        ext->hdr_extra_pos = header.extra_pos;
        ext->unsaved = 0;
    }
    set->changed = 0;
    return 1;
}

int offer_model_graphs_save(Block_slot model, bool cancel_allowed) {
    Model_extension *ext = model ? st_extension(model) : nullptr;
    const int index = model ? model_header(model)->tool_set_index : 0;
    Custom_set *set = custom_set(index);
    if (!ext || !ext->unsaved || !set || set->owner != model || set->changed != 1 || set->model_file.empty())
        return 1;
    const char *name = set->model_file.c_str();
    const int answer = cancel_allowed ? ask_yes_or_no_cancel(fsid2str(MSG_CUSTOM_SAVE_CHANGED), name)
                                      : ask_yes_or_no(fsid2str(MSG_CUSTOM_SAVE_CHANGED), name);
    if (answer < 0) return 0;
    if (answer == 1) return _write_model_graphs(index);
    // Not saved: the question is not asked again for this model.
    ext->unsaved = 0;
    return 1;
}

namespace {

// The model loader's readers: the text stored behind a model's data, and
// the slots of a model's set freed and allocated with the model.
int read_model_graphs(Block_slot owner, const char *model_file, uint32_t position) {
    int slot = _read_user_graphs(owner, nullptr, 1, 0, nullptr, model_file, position);
    if (Custom_set *set = custom_set(slot)) {
        // An empty set is no set: the model gets one of its own when needed.
        if (set->defs.empty()) {
            _free_user_cntrl(slot);
            return 0;
        }
        set->model_file = model_file;
        set->model_pos = position;
    }
    return slot > 255 ? 0 : slot;
}
int allocate_model_graphs(Block_slot st) {
    int slot = _allocate_user_cntrl(0, nullptr, st);
    return slot > 255 ? 0 : slot;
}

// A custom graph set the model's settings name, and the one they keep.
int read_settings_graphs(const char *file, const char *dir) { return _read_user_graphs(nullptr, file, 1, EV.app_mode, dir); }
std::string settings_graphs_file(Block_slot model) {
    const Custom_set *set = custom_set(model_header(model)->tool_set_index);
    return set && !set->owner ? set->file : std::string();
}

const bool registered = (user_graphs_reader = read_model_graphs, model_hooks.free_user_graphs = _free_user_cntrl,
                         settings_parts.read_graph_set = read_settings_graphs,
                         settings_parts.graph_set_file = settings_graphs_file,
                         model_hooks.allocate_user_graphs = allocate_model_graphs,
                         close_custom_graph_sets = _close_custom_graphs,
                         offer_model_changes = [](Block_slot model) { return offer_model_graphs_save(model, true); },
                         true);

}  // namespace
