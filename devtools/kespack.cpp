// kespack: makes a file package from a model and its files, or lists one.
//
//   kespack OUTPUT.kpm MODEL [FILE...] [--password TEXT] [--app]
//           [--access 0|1|3|5] [--swap]
//   kespack --list PACKAGE
//
// Members are named by their path relative to the model's folder (files
// outside it are refused). The kind of a member comes from its ending: the
// settings file (.ini) and the tool set (.kts) are loaded when the package
// opens, as is a shared library (.so), which becomes the package's
// external-function library. --swap writes the package in the other byte
// order (for tests of foreign packages). Exit status 0 done, 1 failed, 2
// usage.
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/store/container.h"
#include "rundata/exchange/data_links.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/package.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "runtime/trust.h"
#include "shell/resource_file.h"

namespace {

const char USAGE[] =
    "usage: kespack OUTPUT.kpm MODEL [FILE...] [--password TEXT] [--app] [--access 0|1|3|5] [--swap]\n"
    "       kespack --list PACKAGE\n"
    "Makes a file package of MODEL and the FILEs given after it (each named by its path from the model's\n"
    "folder; a file outside that folder is refused), or lists the members of PACKAGE. Settings (.ini),\n"
    "tool sets (.kts) and an external-function library (.so) in the package are loaded when it opens.\n"
    "  --password TEXT  protect the package with a password\n"
    "  --app            make a packaged application instead of a packaged model\n"
    "  --access LEVEL   what the diagram hides: 1 the arrows, 3 also the detail below the top level,\n"
    "                   5 everything (0 nothing)\n"
    "  --swap           write the package in the other byte order\n"
    "  --list PACKAGE   list the package's members with their sizes and kinds\n"
    "  -h, --help       print this text and exit\n"
    "Exit status: 0 done, 1 failed, 2 a usage error.\n";

void usage() { fputs(USAGE, stderr); }

// The first error the model reader reports: why the model is refused.
std::string First_error;
void keep_error(int level, const char *, const char *text) {
    if (level < 5 || level == 6 || !First_error.empty() || !text) return;
    First_error = text;
    while (!First_error.empty() && (First_error.back() == ' ' || First_error.back() == '.')) First_error.pop_back();
}

// Whether the file reads as a model (a model file, kind H, whose table is
// whole); its password, if it has one, is not asked for. Otherwise *why
// says what the reader found.
bool reads_as_model(const char *path, std::string *why) {
    // Without the language file the reader's reasons have no words.
    if (vr_get_resource_file(0, nullptr)) set_message_sink(keep_error);
    bool model = false;
    const int fatal = run_with_top_recovery([&] {
        Block_slot st = _read_st(path, READ_ST_NO_TEXTS);
        model = st && st_extension(st)->header.kind == 'H';
        if (st) _free_st(st);
    });
    *why = First_error.empty() ? "it is not a model file" : First_error;
    return model && !fatal;
}

// The model's file and the files its equations name become the work's
// inputs: no package takes their place. The names are those of the model
// as stored (a model whose password is not given names none).
void hold_model_inputs(const char *path) {
    const std::string name = parsed_name(nullptr, path);
    setup_model_strings();
    assign_toklist();
    run_with_top_recovery([&] {
        Block_slot st = _read_st(path, READ_ST_MODEL);
        if (!st) return;
        set_model_folder(name.substr(0, name.rfind('/') + 1).c_str());
        set_model_inputs(st, path);
        _free_st(st);
    });
}

bool read_file(const std::string &path, std::string *out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *out = s.str();
    return true;
}

uint8_t kind_of(const std::string &name) {
    std::string ending = std::filesystem::path(name).extension().string();
    for (char &c : ending) c = (char)tolower((unsigned char)c);
    if (ending == ".ini") return PACKAGE_MEMBER_SETTINGS;
    if (ending == ".kts") return PACKAGE_MEMBER_TOOLSET;
    // A compiled model (lib<model>_sim.so) is found by name when a run
    // starts; any other library is the external-function library.
    bool compiled = name.size() > 7 && (name.compare(name.size() - 7, 7, "_sim.so") == 0);
    if (ending == ".so" && !compiled) return PACKAGE_MEMBER_LIBRARY;
    return PACKAGE_MEMBER_PLAIN;
}

int list(const char *path) {
    std::vector<Package_listing_entry> entries;
    char kind = 0;
    int protect = 0;
    std::string why = list_file_package(path, &entries, &kind, &protect);
    if (!why.empty()) {
        fprintf(stderr, "kespack: %s: %s\n", path, why.c_str());
        return 1;
    }
    printf("%s: packaged %s%s, %zu members\n", path, kind == 'a' ? "application" : "model",
           protect ? ", password protected" : "", entries.size());
    for (const Package_listing_entry &e : entries)
        printf("%10u  kind %u  %s\n", e.size, (unsigned)e.kind, e.name.c_str());
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(USAGE, stdout);
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "--list") == 0) return list(argv[2]);
    std::vector<std::string> files;
    Package_options o;
    std::string password;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--password" && i + 1 < argc) {
            password = argv[++i];
            o.password = password.c_str();
        } else if (a == "--app") {
            o.kind = 'a';
        } else if (a == "--swap") {
            o.swap_order = true;
        } else if (a == "--access" && i + 1 < argc) {
            // Only the levels a package can hold: another number would be
            // written as a lower level than the one asked for.
            const std::string level = argv[++i];
            if (level != "0" && level != "1" && level != "3" && level != "5") {
                usage();
                return 2;
            }
            o.access = (uint8_t)(level[0] - '0');
        } else if (a.rfind("--", 0) == 0) {
            usage();
            return 2;
        } else {
            files.push_back(a);
        }
    }
    if (files.size() < 2) {
        usage();
        return 2;
    }
    // A package opens on its model: a file that is none makes no package.
    setup_mutex();
    std::string refused;
    if (!reads_as_model(files[1].c_str(), &refused)) {
        fprintf(stderr, "kespack: %s cannot be packed as the model: %s\n", files[1].c_str(), refused.c_str());
        note_failure();
        return program_exit_status();
    }
    // The package never takes the place of a file it packs, nor of one its
    // model reads.
    hold_model_inputs(files[1].c_str());
    std::string packed;
    if (output_is_input(files[0], std::vector<std::string>(files.begin() + 1, files.end()), &packed)) {
        fprintf(stderr, "kespack: %s\n", output_over_input_text(files[0], packed).c_str());
        note_failure();
        return program_exit_status();
    }
    namespace fs = std::filesystem;
    fs::path base = fs::absolute(files[1]).parent_path();
    // Member 1 is the model; member 0 is the first other file, or an empty
    // placeholder when the model comes alone.
    std::vector<Package_member> members;
    for (size_t i = 1; i < files.size(); i++) {
        fs::path full = fs::absolute(files[i]).lexically_normal();
        std::string rel = full.lexically_relative(base).generic_string();
        Package_member m;
        m.name = rel;
        m.kind = i == 1 ? (uint8_t)PACKAGE_MEMBER_PLAIN : kind_of(rel);
        if (rel.empty() || rel.rfind("..", 0) == 0) {
            fprintf(stderr, "kespack: %s is not in the model's folder\n", files[i].c_str());
            return 1;
        }
        if (!read_file(full.string(), &m.bytes)) {
            fprintf(stderr, "kespack: cannot read %s\n", files[i].c_str());
            return 1;
        }
        if (m.kind == PACKAGE_MEMBER_SETTINGS) o.flags |= PACKAGE_LOAD_SETTINGS;
        if (m.kind == PACKAGE_MEMBER_TOOLSET) o.flags |= PACKAGE_LOAD_TOOLSET;
        if (m.kind == PACKAGE_MEMBER_LIBRARY) o.flags |= PACKAGE_LOAD_LIBRARY;
        members.push_back(m);
    }
    if (members.size() > 1) std::swap(members[0], members[1]);
    else members.insert(members.begin(), Package_member{".placeholder", PACKAGE_MEMBER_PLAIN, ""});
    std::string why = write_file_package(files[0].c_str(), members, o);
    if (!why.empty()) {
        fprintf(stderr, "kespack: %s\n", why.c_str());
        note_failure();
    }
    return program_exit_status();
}
