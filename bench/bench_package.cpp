// Reading from a file package against reading a loose file: a package of
// 100 members of 1 MB each is opened (prefix, header and directory read,
// every member registered) and one member read whole through the file
// layer; the loose case opens a 1 MB disk file and reads it the same way.
//
//   BM_package_open_read_member   open the package, read one member, close
//   BM_package_open_close         open the package and close it again
//   BM_package_read_member        read one member of the package kept open
//   BM_loose_file_read            open and read the same bytes from a file
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/package.h"
#include "runtime/threads.h"
#include "runtime/vfile.h"

namespace {

constexpr int MEMBERS = 100;
constexpr size_t MEMBER_BYTES = 1 << 20;

struct Files {
    std::string dir, package, loose, member;
    Files() {
        setup_mutex();
        char tmpl[] = "/tmp/kes_bench_pkg_XXXXXX";
        dir = mkdtemp(tmpl);
        std::vector<Package_member> members;
        std::string bytes(MEMBER_BYTES, '\0');
        unsigned seed = 7;
        for (int m = 0; m < MEMBERS; m++) {
            for (char &c : bytes) c = (char)((seed = seed * 1103515245u + 12345u) >> 16);
            members.push_back({"data/member" + std::to_string(m) + ".bin", 0, bytes});
        }
        package = dir + "/big.kpm";
        write_file_package(package.c_str(), members, Package_options());
        loose = dir + "/loose.bin";
        std::ofstream(loose, std::ios::binary) << members[50].bytes;
        member = dir + "/data/member50.bin";
    }
    ~Files() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};
Files &files() {
    static Files f;
    return f;
}

// Reads the whole file through the file layer; the bytes read.
size_t read_all(const std::string &path) {
    static std::vector<char> buffer(1 << 16);
    int fd = _v_open(path.c_str(), O_RDONLY);
    if (fd < 0) return 0;
    size_t total = 0;
    for (int got; (got = _v_read(fd, buffer.data(), (int)buffer.size())) > 0;) total += (size_t)got;
    _v_close(fd);
    return total;
}

void BM_package_open_read_member(benchmark::State &state) {
    Files &f = files();
    for (auto _ : state) {
        char *model = _open_file_package(f.package.c_str(), nullptr, nullptr, nullptr);
        size_t n = model ? read_all(f.member) : 0;
        _close_open_package(0);
        if (n != MEMBER_BYTES) state.SkipWithError("the member did not read whole");
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)MEMBER_BYTES);
}
BENCHMARK(BM_package_open_read_member)->Unit(benchmark::kMicrosecond);

void BM_package_open_close(benchmark::State &state) {
    Files &f = files();
    for (auto _ : state) {
        char *model = _open_file_package(f.package.c_str(), nullptr, nullptr, nullptr);
        if (!model) state.SkipWithError("the package did not open");
        _close_open_package(0);
    }
}
BENCHMARK(BM_package_open_close)->Unit(benchmark::kMicrosecond);

void BM_package_read_member(benchmark::State &state) {
    Files &f = files();
    if (!_open_file_package(f.package.c_str(), nullptr, nullptr, nullptr)) state.SkipWithError("no package");
    for (auto _ : state) {
        size_t n = read_all(f.member);
        if (n != MEMBER_BYTES) state.SkipWithError("the member did not read whole");
        benchmark::DoNotOptimize(n);
    }
    _close_open_package(0);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)MEMBER_BYTES);
}
BENCHMARK(BM_package_read_member)->Unit(benchmark::kMicrosecond);

void BM_loose_file_read(benchmark::State &state) {
    Files &f = files();
    for (auto _ : state) {
        size_t n = read_all(f.loose);
        if (n != MEMBER_BYTES) state.SkipWithError("the file did not read whole");
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)MEMBER_BYTES);
}
BENCHMARK(BM_loose_file_read)->Unit(benchmark::kMicrosecond);

}  // namespace
