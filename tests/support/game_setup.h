// Test support: a game whose run set-up uses every kind of run input: an
// integration method other than Euler, a data file feeding a data variable,
// a changes file setting a constant and a save list. Its folder holds the
// model (game.kmf), the data run (inflow.kdf, made by kesrun from a model of
// its own), the changes file and the save list; played without decisions,
// the game is the run Simulate makes of the same set-up.
#pragma once

#include <string>
#include <vector>

#include "tests/support/file_helpers.h"
#include "tests/support/run_program.h"

namespace game_setup {

inline std::string equation(const std::string &text) { return text + "\n\t~\t\n\t~\t\n\t|\n\n"; }

inline std::string model_text() {
    return "{UTF-8}\n" + equation("Stock = INTEG(order - ship + inflow, 10)") + equation("order = GAME(5)") +
           equation("ship = Stock * rate") + equation("rate = 0.1") + equation("inflow") +
           equation("GAME INTERVAL = 1") + equation("INITIAL TIME = 0") + equation("FINAL TIME = 6") +
           equation("TIME STEP = 0.5") + equation("SAVEPER = 1");
}

// The data: inflow rises by 1 every 2 time units, given every 2.
inline std::string source_text() {
    return "{UTF-8}\n" + equation("inflow = 1 + Time * 0.5") + equation("INITIAL TIME = 0") +
           equation("FINAL TIME = 6") + equation("TIME STEP = 1") + equation("SAVEPER = 2");
}

constexpr int TURNS = 6;  // turns of one time unit to FINAL TIME
constexpr const char *SAVED[] = {"Stock", "ship", "order"};

// Writes the folder's files; false (with a test failure) when one of the
// programs failed.
inline bool write_files(const std::string &dir) {
    spit(dir + "/game.kmt", model_text());
    spit(dir + "/source.kmt", source_text());
    spit(dir + "/rates.cin", "rate = 0.2\n");
    spit(dir + "/keep.lst", "Stock\nship\norder\n");
    bool ok = run_program("kmt2kmf", {dir + "/game.kmt", dir + "/game.kmf"}, dir) == 0 &&
              run_program("kmt2kmf", {dir + "/source.kmt", dir + "/source.kmf"}, dir) == 0 &&
              run_program("kesrun", {dir + "/source.kmf", "--out", dir, "--run", "inflow"}, dir) == 0;
    EXPECT_TRUE(ok);
    return ok;
}

// The set-up as kesrun takes it.
inline std::vector<std::string> kesrun_setup(const std::string &dir) {
    return {"--method", "rk4", "--data", dir + "/inflow.kdf", "--changes", dir + "/rates.cin", "--save",
            dir + "/keep.lst"};
}

}  // namespace game_setup
