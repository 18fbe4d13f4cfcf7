// Helpers of the optimisation tests: a model of four constants x, y, z, w
// (and c[r], and an auxiliary m with a constant element), a payoff written
// as a plain function of them, the control file read into the options,
// and the search of the chosen method run as the driver runs it.
#pragma once

#include <math.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "analysis/optimize.h"
#include "analysis/side_files.h"
#include "tests/analysis/control_fixture.h"

inline const std::map<int, std::string> optimize_texts = {
    {913, "#913 %s"}, {929, "#929 %d"}, {932, "#932 %s"}, {890, "#890 %d"}, {894, "#894 %g"},
    {892, "#892 %d"}, {893, "#893 %d"},
};

// The payoff of the current values of x, y, z, w (higher is better).
struct Objective {
    std::function<double(double, double, double, double)> payoff;
    float *x, *y, *z, *w;
    int calls = 0;
    static double call(void *context, int *failed) {
        Objective *o = (Objective *)context;
        o->calls++;
        double p = o->payoff(*o->x, *o->y, *o->z, *o->w);
        if (isnan(p)) *failed = 1;
        return p;
    }
};

class Optimize : public Control_file_test {
protected:
    Optimize()
        : Control_file_test(equations_text({"r : r1, r2", "x = 0", "y = 0", "z = 0", "w = 0", "c[r] = 0",
                                            "v = x + y + z + w + c[r1]",
                                            "m[r1] = 5 ~~|\nm[r2] = x * 2", "INITIAL TIME = 0", "FINAL TIME = 1",
                                            "TIME STEP = 1"}),
                            optimize_texts, "opt") {}
    void SetUp() override {
        Control_file_test::SetUp();
        obj_.x = value("x"), obj_.y = value("y"), obj_.z = value("z"), obj_.w = value("w");
        set_payoff_function(Objective::call, &obj_);
    }
    void TearDown() override {
        set_payoff_function(nullptr, nullptr);
        set_opt_run_name(nullptr);
        OV.direction_order = nullptr;
        Control_file_test::TearDown();
    }
    int setup(const std::string &text) {
        int n = setup_opt(control_file("c.koc", text).c_str());
    // Quiet searches: no progress blocks.
        if (text.find(":OUT") == std::string::npos) OV.output_level = 0;
        return n;
    }
    // The level-5 and level-3 message numbers (the literal messages give -1).
    Msgs errors() {
        Msgs out;
        for (auto &m : cap.numbers())
            if (m.first >= 3) out.push_back(m);
        return out;
    }
    // Runs the search of OV.method from the current values the way the
    // driver does: the start point evaluated first where the search needs it.
    double search() {
        OV.best_payoff = NA_DOUBLE;
        obj_.calls = 0;
        seed_optimizer_stream();
        switch (OV.method) {
        case METHOD_GENETIC: {
            double f = osim(nullptr);
            return run_ga_optimizer(-f);
        }
        case METHOD_TRUST: return trustopt();
        case METHOD_OTHER: return otheropt();
        default: return powcall();
        }
    }
    std::vector<float> best() {
        std::vector<float> out;
        for (SearchParam *p = OV.search_list; p; p = p->next) out.push_back(p->value);
        return out;
    }
    Objective obj_;
};

inline double bowl(double x, double y, double z, double) {
    return -((x - 1) * (x - 1) + (y + 2) * (y + 2) + (z - 0.5) * (z - 0.5));
}

// The lines of a file.
inline std::vector<std::string> lines_of(const std::string &path) {
    std::vector<std::string> out;
    std::string text = slurp(path), line;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return out;
}

