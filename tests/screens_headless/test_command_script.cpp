// A command script run headless with kesrun --commands, as an application's
// author tests one: a constant set, the run named and simulated, a value
// tested both ways, a log started and written. The run equals a run with
// the same constant in a changes file.
#include <string>
#include <vector>

#include "tests/engine/run_inputs_fixture.h"
#include "tests/support/run_program.h"

namespace {

std::string model_text() {
    return "{UTF-8}\n" + entry("Stock = INTEG(inflow - outflow, 10)") + entry("inflow = rate * 2") +
           entry("outflow = Stock * 0.1") + entry("rate = 3") + control_text(0, 8, 0.5, "1");
}

class Command_script_test : public Inputs_test {
protected:
    std::string compile() {
        std::string kmt = file("m.kmt", model_text()), kmf = dir_ + "/m.kmf";
        EXPECT_EQ(run_program("kmt2kmf", {kmt, kmf}, dir_), 0);
        return kmf;
    }
};

TEST_F(Command_script_test, AScriptSetsRunsTestsAndLogsWithoutWindows) {
    const std::string model = compile();
    const std::string log = dir_ + "/app.log";
    const std::string script = file("script.txt",
        "LOG>CREATE|" + log + "\n"
        "SIMULATE>SETVAL|rate=7\n"
        "\n"
        "IFTHENELSE&TEST>rate>5&LOG>MESSAGE|" + log + "|rate is high&LOG>MESSAGE|" + log + "|rate is low\n"
        "IFTHENELSE&TEST>rate<5&LOG>MESSAGE|" + log + "|below five&LOG>MESSAGE|" + log + "|not below five\n"
        "SIMULATE>RUNNAME|scripted\n"
        "MENU>RUN\n"
        "LOG>MESSAGE|" + log + "|done\n"
        "NOSUCH>COMMAND\n");
    std::string out;
    ASSERT_EQ(run_program("kesrun", {model, "--commands", script}, dir_, &out, true), 0) << out;
    EXPECT_NE(out.find("8 command strings run, 1 stopped"), std::string::npos) << out;

    const std::string written = slurp(log);
    EXPECT_EQ(written.rfind("Log file started ", 0), 0u) << written;
    const size_t body = written.find('\n') + 1;
    EXPECT_EQ(written.substr(body), "rate is high\nnot below five\ndone\n");

    // The same run from a changes file, with the driver's ordinary road.
    const std::string changes = file("c.cin", "rate = 7\n");
    ASSERT_EQ(run_program("kesrun", {model, "--out", dir_, "--run", "reference", "--changes", changes}, dir_), 0);
    ASSERT_TRUE(has_run("scripted"));
    ASSERT_TRUE(load(model_text()));
    for (const char *name : {"Stock", "inflow", "outflow"}) {
        const std::vector<float> a = series("scripted", name), b = series("reference", name);
        ASSERT_EQ(a.size(), 9u) << name;
        EXPECT_TRUE(same_bits(a, b)) << name;
    }
    EXPECT_EQ(series("scripted", "rate"), std::vector<float>{7.0f});  // a constant is kept once
    EXPECT_EQ(series("reference", "rate"), std::vector<float>{7.0f});
}

TEST_F(Command_script_test, AMissingScriptOrModelFails) {
    const std::string model = compile();
    EXPECT_EQ(run_program("kesrun", {model, "--commands", dir_ + "/none.txt"}, dir_), 1);
    const std::string script = file("s.txt", "LOG>CREATE|" + dir_ + "/x.log\n");
    EXPECT_EQ(run_program("kesrun", {dir_ + "/none.kmf", "--commands", script}, dir_), 1);
}

}  // namespace
