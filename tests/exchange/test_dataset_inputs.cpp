// Data inputs of a run: a table or DAT text converted by kesdata feeds the
// data variables of a model run by kesrun, interpolated over the data
// times; damaged datasets stop the run's set-up with a message and are left
// as they were; data-definition functions in a model file read their cells
// when kesrun runs it.
#include <stdlib.h>
#include <sys/wait.h>

#include <map>
#include <sstream>

#include "rundata/exchange/exchange.h"
#include "tests/engine/run_inputs_fixture.h"
#include "tests/support/file_helpers.h"

namespace {

using Points = std::vector<std::pair<float, float>>;

// The value a data series gives at t: linear between points and held after
// the last (hold = the last point at or before t).
float data_value(const Points &p, float t, bool hold) {
    if (t <= p.front().first) return p.front().second;
    for (size_t i = 1; i < p.size(); i++)
        if (t < p[i].first) {
            if (hold) return p[i - 1].second;
            const float slope = (p[i].second - p[i - 1].second) / (p[i].first - p[i - 1].first);
            return p[i - 1].second + (t - p[i - 1].first) * slope;
        }
    return p.back().second;
}

// The series both sources hold: "obs" (read linearly) and "price" (held
// backward), with no point for price at 3.
const Points OBS = {{0, 10}, {3, 16}, {9, 4}};
const Points PRICE = {{0, 1}, {9, 5}};

std::string model_text() {
    return "{UTF-8}\n" + entry("obs") + entry("price :HOLD BACKWARD:") + entry("y = obs * 1") +
           entry("z = price * 1") + control_text(0, 12, 1, "2");
}

// Runs a command line (no shell characters in the arguments) in dir; its
// exit status.
int shell(const std::string &dir, const std::string &command) {
    std::string cmd = "cd '" + dir + "' && " + command + " > out.txt 2>&1";
    int rc = system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string tool(const char *name) { return std::string("'") + KES_BUILD_DIR + "/" + name + "'"; }

// The rows of a values table as kesrun writes it: name, then the values.
// The first Time row holds the save times; a later one (the data times,
// before the data variables) is left out.
std::map<std::string, std::vector<float>> read_table(const std::string &text) {
    std::map<std::string, std::vector<float>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, cell;
        std::getline(fields, name, '\t');
        if (rows.count(name)) continue;
        while (std::getline(fields, cell, '\t')) rows[name].push_back(strtof(cell.c_str(), nullptr));
    }
    return rows;
}

class Dataset_inputs : public Inputs_test {};

}  // namespace

// A tab table and a DAT text, each converted by kesdata and given to
// kesrun after a dataset holding other values for obs: the later file wins
// and the data variables follow the source's points at every save time.
TEST_F(Dataset_inputs, ConvertedSourcesFeedARun) {
    struct Case {
        const char *source;
        const char *text;
    } cases[] = {
        {"src.tab", "Time\t0\t3\t9\nobs\t10\t16\t4\nprice\t1\t\t5\n"},
        {"src.dat", "obs\n0 10\n3 16\n9 4\nprice\n0 1\n9 5\n"},
    };
    file("m.kmt", model_text());
    ASSERT_EQ(shell(dir_, tool("kmt2kmf") + " m.kmt m.kmf"), 0);
    file("decoy.tab", "Time\t0\t12\nobs\t-100\t-100\n");
    ASSERT_EQ(shell(dir_, tool("kesdata") + " convert decoy.tab -o decoy.kdf"), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        file(c.source, c.text);
        ASSERT_EQ(shell(dir_, tool("kesdata") + " convert " + c.source + " -o src.kdf"), 0);
        ASSERT_EQ(shell(dir_, tool("kesrun") + " m.kmf --out . --data decoy.kdf --data src.kdf --tab run.tab"), 0)
            << read_file_bytes(dir_ + "/out.txt");
        auto rows = read_table(read_file_bytes(dir_ + "/run.tab"));
        const std::vector<float> &times = rows["Time"];
        ASSERT_EQ(times, (std::vector<float>{0, 2, 4, 6, 8, 10, 12}));
        ASSERT_EQ(rows["y"].size(), times.size());
        ASSERT_EQ(rows["z"].size(), times.size());
        for (size_t i = 0; i < times.size(); i++) {
            EXPECT_NEAR(rows["y"][i], data_value(OBS, times[i], false), 1e-4) << "obs at " << times[i];
            EXPECT_NEAR(rows["z"][i], data_value(PRICE, times[i], true), 1e-4) << "price at " << times[i];
        }
    }
}

// Damaged datasets: each stops the set-up with its message at level 5,
// writes no run and leaves the file unchanged. The first case is the
// intact dataset, which runs.
TEST_F(Dataset_inputs, DamagedDatasetsAreRefused) {
    std::string src = file("src.tab", "Time\t0\t3\t9\nobs\t10\t16\t4\nprice\t1\t\t5\n");
    std::string good_path = dir_ + "/good.kdf";
    ASSERT_EQ(convert_to_dataset(SOURCE_TAB, {src, good_path}), 1);
    const std::string good = read_file_bytes(good_path);
    Container_header h;
    ASSERT_GT(good.size(), sizeof h + 64);
    memcpy(&h, good.data(), sizeof h);
    auto word_at = [](std::string bytes, size_t at, uint32_t w) {
        memcpy(&bytes[at], &w, 4);
        return bytes;
    };
    // Every word of the series index replaced by w.
    auto index_words = [&](uint32_t w) {
        std::string bytes = good;
        for (size_t at = h.data_pos; at + 4 <= good.size() && at < h.data_pos + 64; at += 4) memcpy(&bytes[at], &w, 4);
        return bytes;
    };
    struct Case {
        const char *what;
        std::string bytes;
        int message;  // 0: the run is done
    } cases[] = {
        {"intact", good, 0},
        {"empty", "", 1729},
        {"not a container", std::string(400, 'x'), 1969},
        {"other version", word_at(good, 80, (299u << 16) | 101u), 1969},
        // Cut short, wherever the cut falls.
        {"cut inside the symbol table", good.substr(0, sizeof h + 40), MSG_KDF_CUT_SHORT},
        {"cut after the index", good.substr(0, h.data_pos + 16), MSG_KDF_CUT_SHORT},
        {"cut in the last series", good.substr(0, good.size() - 2), MSG_KDF_CUT_SHORT},
        {"index past the end", index_words(0xFFFFFFF0u), 1995},
        {"index at a huge count", index_words(h.data_pos), 1995},
        {"no times", word_at(good, 124, 0), 1263},
        {"too many times", word_at(good, 124, 0x7FFFFFFFu), 1995},
    };
    ASSERT_TRUE(load(model_text()));
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string data = file("case" + std::to_string(n) + ".kdf", c.bytes);
        std::string run_name = "run" + std::to_string(n++);
        Message_capture cap;
        int result = run_with(run_name, [&](RunRequest &rq) { rq.data_files = data.c_str(); });
        close_all_kdf(1);
        EXPECT_EQ(read_file_bytes(data), c.bytes);
        if (c.message == 0) {
            ASSERT_EQ(result, RUN_DONE);
            std::vector<float> t;
            std::vector<float> y = series(run_name, "y", &t);
            ASSERT_EQ(y.size(), 7u);
            for (size_t i = 0; i < y.size(); i++) EXPECT_NEAR(y[i], data_value(OBS, t[i], false), 1e-4);
            continue;
        }
        EXPECT_EQ(result, RUN_SETUP_FAILED);
        EXPECT_FALSE(has_run(run_name));
        bool found = false;
        for (auto &m : cap.numbers()) found |= m.first == 5 && m.second == c.message;
        EXPECT_TRUE(found) << "message " << c.message;
    }
}

// A model file whose data series and constant come from cells of a tab
// table, compiled and run by the tools.
TEST_F(Dataset_inputs, DataDefinitionsInAModelFileFeedKesrun) {
    file("cells.tab", "0\t10\t\t2.5\n3\t16\n9\t4\n");
    file("m.kmt", "{UTF-8}\n" + entry("obs := GET DIRECT DATA('cells.tab', '', 'A', 'B1')") +
                      entry("k = GET DIRECT CONSTANTS('cells.tab', '', 'D1')") + entry("y = obs + k") +
                      control_text(0, 12, 1, "2"));
    ASSERT_EQ(shell(dir_, tool("kmt2kmf") + " m.kmt m.kmf"), 0);
    ASSERT_EQ(shell(dir_, tool("kesrun") + " m.kmf --out . --tab run.tab"), 0) << read_file_bytes(dir_ + "/out.txt");
    auto rows = read_table(read_file_bytes(dir_ + "/run.tab"));
    const std::vector<float> &times = rows["Time"];
    ASSERT_EQ(times, (std::vector<float>{0, 2, 4, 6, 8, 10, 12}));
    ASSERT_EQ(rows["y"].size(), times.size());
    for (size_t i = 0; i < times.size(); i++)
        EXPECT_NEAR(rows["y"][i], data_value(OBS, times[i], false) + 2.5f, 1e-4) << "at " << times[i];
}

// A data series read from a file written "?name": with no one to ask,
// kesrun says how to name it and runs nothing; a command string recording
// the file before the run lets the run read it. Constants are read when
// kmt2kmf converts the model, where no one can name the file.
TEST_F(Dataset_inputs, AnAskedForDataFileIsNamedByACommandString) {
    file("cells.tab", "0\t10\n3\t16\n9\t4\n");
    file("m.kmt", "{UTF-8}\n" + entry("obs := GET DIRECT DATA('?observed', '', 'A', 'B1')") + entry("y = obs * 1") +
                      control_text(0, 12, 1, "2"));
    ASSERT_EQ(shell(dir_, tool("kmt2kmf") + " m.kmt m.kmf"), 0) << read_file_bytes(dir_ + "/out.txt");
    EXPECT_EQ(shell(dir_, tool("kesrun") + " m.kmf --out . --run plain"), 1);
    EXPECT_NE(read_file_bytes(dir_ + "/out.txt").find("SIMULATE>SPREADALIAS|?observed=file"), std::string::npos)
        << read_file_bytes(dir_ + "/out.txt");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/plain.kdf"));
    file("named.txt", "SIMULATE>SPREADALIAS|?observed=cells.tab\nSIMULATE>RUNNAME|named\nMENU>RUN\n");
    ASSERT_EQ(shell(dir_, tool("kesrun") + " m.kmf --commands named.txt"), 0) << read_file_bytes(dir_ + "/out.txt");
    ASSERT_EQ(shell(dir_, tool("kesdata") + " export named.kdf --as tab -o named.tab"), 0);
    auto rows = read_table(read_file_bytes(dir_ + "/named.tab"));
    const std::vector<float> &times = rows["Time"];
    ASSERT_EQ(times, (std::vector<float>{0, 2, 4, 6, 8, 10, 12}));
    ASSERT_EQ(rows["y"].size(), times.size());
    for (size_t i = 0; i < times.size(); i++)
        EXPECT_NEAR(rows["y"][i], data_value(OBS, times[i], false), 1e-4) << "at " << times[i];
    file("k.kmt", "{UTF-8}\n" + entry("k = GET DIRECT CONSTANTS('?observed', '', 'B1')") + control_text(0, 1, 1, "1"));
    EXPECT_EQ(shell(dir_, tool("kmt2kmf") + " k.kmt k.kmf"), 1);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/k.kmf"));
}

// A model without data variables is calibrated against a converted dataset
// as against a run holding the same points: the same payoff, the payoff
// report and prediction-error file, and an optimisation that finds the
// slope the data follow.
TEST_F(Dataset_inputs, ADatasetCalibratesAModelWithoutDataVariables) {
    file("m.kmt", "{UTF-8}\n" + entry("Stock = INTEG(k, 0)") + entry("k = 2") + control_text(0, 10, 1, "1"));
    ASSERT_EQ(shell(dir_, tool("kmt2kmf") + " m.kmt m.kmf"), 0);
    // The observations: Stock rising by 3 a time unit, every second time.
    file("obs.kmt", "{UTF-8}\n" + entry("Stock = INTEG(3, 0)") + control_text(0, 10, 2, "2"));
    ASSERT_EQ(shell(dir_, tool("kmt2kmf") + " obs.kmt obs.kmf"), 0);
    ASSERT_EQ(shell(dir_, tool("kesrun") + " obs.kmf --out . --run obsrun"), 0) << read_file_bytes(dir_ + "/out.txt");
    file("obs.tab", "Time\t0\t2\t4\t6\t8\t10\nStock\t0\t6\t12\t18\t24\t30\n");
    ASSERT_EQ(shell(dir_, tool("kesdata") + " convert obs.tab -o obs.kdf"), 0);
    file("cal.kpd", "Stock 1\n");
    // Each compared time t misses by t: the payoff is minus the sum of t².
    const double expected = -(0.0 + 4 + 16 + 36 + 64 + 100);
    for (const char *data : {"obsrun.kdf", "obs.kdf"}) {
        SCOPED_TRACE(data);
        ASSERT_EQ(shell(dir_, tool("kesrun") + " m.kmf --out . --run fit --data " + data + " --payoff cal.kpd --report 1"), 0)
            << read_file_bytes(dir_ + "/out.txt");
        const std::string out = read_file_bytes(dir_ + "/out.txt");
        const size_t at = out.find("\npayoff ");
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_DOUBLE_EQ(strtod(out.c_str() + at + 8, nullptr), expected) << out;
        // The report's line: name, share, percent, compared, not compared.
        const std::string report = read_file_bytes(dir_ + "/fit.rep");
        EXPECT_NE(report.find("Stock\t-220\t100\t6\t0\t"), std::string::npos) << report;
        // The one-step errors: model minus data at each compared time.
        const std::string errors = read_file_bytes(dir_ + "/fit_1step.err");
        EXPECT_NE(errors.find("Stock\n4 -4\n"), std::string::npos) << errors;
        EXPECT_NE(errors.find("Stock\n10 -10\n"), std::string::npos) << errors;
    }
    file("k.koc", ":OPTIMIZER = POWELL\n0 <= k = 2 <= 10\n");
    ASSERT_EQ(shell(dir_, tool("kesrun") + " m.kmf --out . --run best --data obs.kdf --payoff cal.kpd --optimize k.koc"),
              0)
        << read_file_bytes(dir_ + "/out.txt");
    const std::string out = read_file_bytes(dir_ + "/out.txt");
    const size_t at = out.rfind("\nk = ");  // the best point, after the search's report
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_NEAR(strtod(out.c_str() + at + 5, nullptr), 3.0, 1e-3) << out;
}
