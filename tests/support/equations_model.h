// Test support: a small model written as a list of equations (each with
// the same units and comment, time from 0 to 3 in steps of 1), read,
// analysed and made the current model, with the input the output tools
// take for one of its variables.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/globals.h"
#include "tests/model/analysis_fixture.h"
#include "tools/text/text_tools.h"

inline std::string equations_model_text(const std::vector<std::string> &equations, const std::string &units = "",
                                        const std::string &comment = "") {
    std::string t = "{UTF-8}\n";
    for (const auto &e : equations) t += e + "\n\t~\t" + units + "\n\t~\t" + comment + "\n\t|\n\n";
    return t + "INITIAL TIME = 0\n\t~\t\n\t~\t\n\t|\n\nFINAL TIME = 3\n\t~\t\n\t~\t\n\t|\n\n"
               "TIME STEP = 1\n\t~\t\n\t~\t\n\t|\n\n";
}

class Equations_model : public AnalysisTest {
protected:
    void load(const std::vector<std::string> &equations, const std::string &units = "",
              const std::string &comment = "") {
        table_ = model_from_text(equations_model_text(equations, units, comment));
        ASSERT_TRUE(table_);
        analyze(cap, table_.st);
        ASSERT_EQ(GV.msg_count[5], 0);
        GV.model = table_.st;
    }
    void TearDown() override {
        GV.model = nullptr;
        AnalysisTest::TearDown();
    }
    Tool_input input(const char *variable) const {
        Tool_input in;
        in.model = table_.st;
        in.variable = variable;
        return in;
    }
    Table table_;
};
