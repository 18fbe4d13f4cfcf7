// Loading the language resource file. The whole file is read into memory
// and checked before any of it is used; records are then copied from that
// image, so a translated file's records come from the translated file
// itself. Replaced images are kept until the file is closed, so that texts
// handed out before a language switch stay valid.
#include "shell/resource_file.h"

#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string_view>

#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/settings.h"
#include "runtime/threads.h"
#include "runtime/utf8.h"
#include "shell/resource_check.h"

const uint8_t *Res_header;

namespace {

constexpr size_t MAX_FILE_SIZE = 64u << 20;
constexpr int MSG_TRANSLATED_TEXT_REFUSED = 2363;  // file name, text number
constexpr int MSG_LANGUAGE_FILE_REFUSED = 2365;    // file name, reason

// The expected conversions of texts 1 .. N-1: a copy of the default file's
// signature record and where each text's signature starts in it, so that
// the list takes two allocations however many texts there are.
struct Signatures {
    std::string record;
    std::vector<uint32_t> at;
    std::string_view operator[](uint32_t n) const { return std::string_view(record.data() + at[n]); }
};

struct Loaded_file {
    std::string path;
    std::vector<uint8_t> image;  // the file, then any default texts put in for refused ones
    Krf_layout layout;
    Signatures signatures;
};

std::unique_ptr<Loaded_file> current;
std::list<std::unique_ptr<Loaded_file>> retired;  // replaced images, freed at close
std::string last_problem;

bool read_file(const std::string &path, std::vector<uint8_t> *out) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    bool ok = fseek(f, 0, SEEK_END) == 0;
    long size = ok ? ftell(f) : -1;
    ok = ok && size >= 0 && (size_t)size <= MAX_FILE_SIZE && fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        out->resize((size_t)size);
        ok = fread(out->data(), 1, out->size(), f) == out->size();
    }
    fclose(f);
    return ok;
}

// The signature record of a checked image; false when it is missing.
bool read_signatures(const Loaded_file &file, Signatures *out) {
    const Krf_layout &l = file.layout;
    if (l.header.record_count == 0) return false;
    uint32_t off = krf_word(&file.image[l.record_table + 4 * RES_SIGNATURE_RECORD]);
    if (!off || krf_word(&file.image[off]) != RES_SIGNATURES) return false;
    const char *first = (const char *)&file.image[off + sizeof(ResRecordHead)];
    // Text 0 has no conversions: its entry is the empty text at the end.
    const uint32_t count = l.header.text_count ? l.header.text_count : 1;
    out->at.resize(count);
    size_t length = 0;
    for (uint32_t n = 1; n < count; n++) {
        out->at[n] = (uint32_t)length;
        length += strlen(first + length) + 1;
    }
    out->record.reserve(length + 1);
    out->record.assign(first, length);
    out->record.push_back('\0');
    out->at[0] = (uint32_t)length;
    return true;
}

std::unique_ptr<Loaded_file> open_checked(const std::string &path) {
    auto file = std::make_unique<Loaded_file>();
    file->path = path;
    if (!read_file(path, &file->image)) {
        last_problem = "cannot be read";
        return nullptr;
    }
    last_problem = krf_check_image(file->image.data(), file->image.size(), &file->layout);
    if (!last_problem.empty()) return nullptr;
    return file;
}

uint32_t text_offset(const Loaded_file &f, uint32_t n) { return krf_word(&f.image[f.layout.text_table + 4 * n]); }

void set_text_offset(Loaded_file &f, uint32_t n, uint32_t offset) {
    memcpy(&f.image[f.layout.text_table + 4 * n], &offset, 4);
}

const char *resource_text(const Loaded_file &f, uint32_t n) { return (const char *)&f.image[text_offset(f, n)]; }

const char *file_part(const std::string &path) {
    size_t slash = path.rfind('/');
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// Texts whose conversions differ from the expected ones are not used: the
// replacement (the default text, or nothing) is put in their place.
void refuse_mismatched_texts(Loaded_file &f, const Loaded_file *fallback, const Signatures &expected) {
    std::string sig;
    for (uint32_t n = 1; n < f.layout.header.text_count; n++) {
        const char *text = resource_text(f, n);
        if (printf_signature(text, &sig) && sig == expected[n]) continue;
        if (fallback) {
            v_error(0, fsid2str(MSG_TRANSLATED_TEXT_REFUSED), file_part(f.path), (int)n);
            const char *english = resource_text(*fallback, n);
            set_text_offset(f, n, (uint32_t)f.image.size());
            f.image.insert(f.image.end(), english, english + strlen(english) + 1);
        } else {
            // The file's own texts are the ones in doubt: the line is not one of them.
            v_error(0, "%s: text %d does not match its recorded conversions and is left out", file_part(f.path), (int)n);
            set_text_offset(f, n, f.layout.string_area);  // the empty text at the area's start
            // A file whose string area does not start with the empty text
            // gets one appended.
            if (f.image[f.layout.string_area] != 0) {
                set_text_offset(f, n, (uint32_t)f.image.size());
                f.image.push_back(0);
            }
        }
    }
}

void publish(std::unique_ptr<Loaded_file> file) {
    Loaded_file &f = *file;
    res_load_texts(f.image.data(), (unsigned)f.image.size());
    const uint8_t *t = &f.image[f.layout.case_tables];
    const size_t half = 2 * RES_CASE_TABLE_CODES;
    GGV.char_tables.lower = (const uint16_t *)t;
    GGV.char_tables.upper = (const uint16_t *)(t + half);
    GGV.char_tables.order = (const uint16_t *)(t + 2 * half);
    GGV.char_tables.classes = t + 3 * half;
    {
        // Record reads on other threads see the old file or the new one whole.
        Mutex_hold hold(&GV.resource_mutex, -1);
        Res_header = f.image.data();
        if (current) retired.push_back(std::move(current));
        current = std::move(file);
    }
    setup_model_strings();
}

int load_translated(const std::string &path) {
    if (!current) return 0;
    std::unique_ptr<Loaded_file> file = open_checked(path);
    if (file && (file->layout.header.text_count != current->layout.header.text_count ||
                 file->layout.header.record_count != current->layout.header.record_count))
        last_problem = "its texts and records are not those of this program";
    if (!last_problem.empty()) {
        v_error(0, fsid2str(MSG_LANGUAGE_FILE_REFUSED), file_part(path), last_problem.c_str());
        return 0;
    }
    refuse_mismatched_texts(*file, current.get(), current->signatures);
    file->signatures = current->signatures;
    publish(std::move(file));
    return 1;
}

}  // namespace

const std::string &res_last_problem() { return last_problem; }

int res_load_translated(const std::string &path) { return load_translated(path); }

int res_load_default_file(const std::string &path) {
    std::unique_ptr<Loaded_file> file = open_checked(path);
    if (file && !read_signatures(*file, &file->signatures)) last_problem = "it has no record of its texts' conversions";
    if (!last_problem.empty()) {
        // No texts may be loaded yet: the reason is written as it stands.
        v_error(0, "%s: %s", path.c_str(), last_problem.c_str());
        return 0;
    }
    refuse_mismatched_texts(*file, nullptr, file->signatures);
    publish(std::move(file));
    return 1;
}

int vr_get_resource_file(int mode, const char *file_name) {
    if (mode > 0) {
        res_unload_texts();
        GGV.char_tables = Char_tables{};
        Mutex_hold hold(&GV.resource_mutex, -1);
        Res_header = nullptr;
        current.reset();
        retired.clear();
        return 1;
    }
    if (mode == 0 && !file_name) return current ? 1 : res_load_default_file(program_dir() + res_default_file_name());
    if (file_name) return load_translated(file_name);
    if (!_get_profile_string("LangFile", "")) return 0;
    std::string name = GV.line_buf;
    if (name.find('/') != std::string::npos || strcasecmp(name.c_str(), res_default_file_name().c_str()) == 0) return 0;
    return load_translated(program_dir() + name);
}

void *vr_read_resource(int index, uint32_t type) {
    if (index < 0) return nullptr;
    Mutex_hold hold(&GV.resource_mutex, 250);
    if (!hold.held() || !current || (uint32_t)index >= current->layout.header.record_count) return nullptr;
    const std::vector<uint8_t> &image = current->image;
    uint32_t off = krf_word(&image[current->layout.record_table + 4 * (uint32_t)index]);
    if (!off || krf_word(&image[off]) != type) return nullptr;
    size_t size = sizeof(ResRecordHead) + krf_word(&image[off + 4]);  // checked at load
    void *buffer = malloc(size);
    if (buffer) memcpy(buffer, &image[off], size);
    return buffer;
}

std::vector<std::pair<std::string, std::string>> res_language_files(const std::string &folder) {
    std::vector<std::pair<std::string, std::string>> found;
    DIR *d = opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return found;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() < 4 || strcasecmp(name.c_str() + name.size() - 4, ".krf") != 0) continue;
        FILE *f = fopen((folder + name).c_str(), "rb");
        if (!f) continue;
        uint8_t head[sizeof(ResFileHeader)];
        bool ok = fread(head, 1, sizeof head, f) == sizeof head && krf_header_ok(head, sizeof head);
        fclose(f);
        if (!ok) continue;
        char language[29] = {0};
        memcpy(language, head + offsetof(ResFileHeader, language), 28);
        found.emplace_back(language, name);
    }
    closedir(d);
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return str_nc_cmp(a.first.c_str(), b.first.c_str()) < 0; });
    return found;
}
