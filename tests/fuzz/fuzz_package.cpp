// Fuzz target: a file package listed, opened with its members registered,
// each member read through the virtual file layer, and closed. A package
// that asks for its library to be loaded is only listed: loading a library
// runs its code.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "runtime/package.h"
#include "runtime/package_internal.h"
#include "runtime/recovery.h"
#include "runtime/vfile.h"
#include "tests/fuzz/harness.h"

namespace {

bool loads_library(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return true;
    struct stat st;
    Package_parsed p;
    bool parsed = fstat(fd, &st) == 0 && package_parse(fd, (uint64_t)st.st_size, &p) == 0;
    close(fd);
    return !parsed || (p.header.flags & PACKAGE_LOAD_LIBRARY);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_setup();
    if (!fuzz_write_input("in.kpm", data, size)) return 0;
    const std::string path = fuzz_path("in.kpm");
    std::vector<Package_listing_entry> listing;
    char kind = 0;
    int protected_flag = 0;
    if (!list_file_package(path.c_str(), &listing, &kind, &protected_flag).empty() || loads_library(path)) return 0;
    run_with_top_recovery([&] {
        static const uint8_t key[4] = {1, 2, 3, 4};
        int level = 0;
        if (!_open_file_package(path.c_str(), nullptr, &level, key)) return;
        const std::string folder = path.substr(0, path.find_last_of('/') + 1);
        char buffer[4096];
        for (const Package_listing_entry &e : listing) {
            const std::string member = folder + e.name;
            int fd = _v_open(member.c_str(), O_RDONLY);
            if (fd < 0) continue;
            _v_lseek(fd, (long)(e.size / 2), 0);
            while (_v_read(fd, buffer, sizeof buffer) > 0) {
            }
            _v_close(fd);
        }
    });
    _close_open_package(0);
    return 0;
}
