// Helpers of the run-input tests: a Sim_test whose runs take a full run
// request (changes files, data files, resume, payoff), and small text files
// written into the test's folder.
#pragma once

#include <fstream>
#include <string>

#include "engine/run_inputs.h"
#include "runtime/pools.h"
#include "tests/engine/sim_fixture.h"

class Inputs_test : public Sim_test {
protected:
    // A text file in the test's folder; its path.
    std::string file(const std::string &name, const std::string &text) {
        std::string path = dir_ + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out << text;
        return path;
    }
    // _run_model with the request filled by fill (the run name is set).
    template <class Fill>
    int run_with(const std::string &name, Fill fill) {
        RunRequest rq{};
        std::string path = dir_ + "/" + name;
        rq.run_name = path.c_str();
        fill(rq);
        int result = 0;
        int fatal = run_with_top_recovery([&] { result = _run_model(&rq, 0); });
        EXPECT_EQ(fatal, 0);
        return result;
    }
    int run_changes(const std::string &name, const std::string &changes, uint8_t method = INTEG_EULER) {
        return run_with(name, [&](RunRequest &rq) {
            rq.changes_files = changes.c_str();
            rq.integ_method = method;
        });
    }
    bool has_run(const std::string &name) { return std::filesystem::exists(run_path(name)); }
};

// True when some captured message has number n (at any level).
inline bool has_message(const Message_capture &cap, int n) {
    for (auto &m : cap.numbers())
        if (m.second == n) return true;
    return false;
}
