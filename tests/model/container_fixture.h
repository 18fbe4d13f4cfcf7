// The small model of the container tests: a few symbols with equations,
// units, comments, a range with a subscripted variable, a use list, value
// slots and a lookup; with extras also string values, a sketch view with
// both kinds of picture, a settings record and a protection block.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "model/store/container.h"
#include "model/model.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "tests/support/message_capture.h"
#include "tests/support/model_builder.h"

inline void build_small_model(Model_builder &b, bool extras) {
    b.stamp("(fixture) From small.kmf");
    b.symbol("population", SYM_LEVEL).level("births", 100.0f).comment("People alive.").units({"people"}).value_off(1);
    b.symbol("births", SYM_AUX).sum_of({"population", "birth rate"}).units({"people"}, {"year"}).value_off(2);
    b.symbol("birth rate", SYM_CONSTANT)
        .constant(0.03f)
        .comment("Births per person\nand year.")
        .units({}, {"year"})
        .range(0.0f, 1.0f, 0.01f)
        .value_off(3);
    b.symbol("effect", SYM_LOOKUP).lookup({0.0f, 1.0f, 2.0f}, {1.0f, 0.5f, 0.25f});
    b.subscript_range("region", {"north", "south"});
    b.symbol("migrants", SYM_AUX).subscripts({"region"}).sum_of({"births"}).attribute("source", "Census").value_off(4);
    b.select("population").uses({"births", "migrants"});
    b.symbol("note", SYM_COMMENT_BLOCK).lex({184, 0});
    b.slots(2, 4, {0.0f, 100.0f, 3.0f, 0.03f, 0.0f, 0.0f}, {0, 8, 17, 23, 17, 17});
    if (extras) {
        b.strings({"first text", "second"});
        b.view(8, true)
            .object(10, b.sym("population"), 24)
            .picture_handle(30, {1, 2, 3, 4, 5, 6})
            .picture_block(40, {7, 8, 9});
        b.settings_record({"setting one", "setting two"});
        b.protection(false);
    }
    b.finish();
}

class Container_test : public ::testing::Test {
protected:
    void SetUp() override {
        setup_mutex();
        cap.reset_counts();
        password_entry_hook = nullptr;
        EV.app_mode = 0;
        dir = test_directory("container");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        password_entry_hook = nullptr;
        EV.app_mode = 0;
        for (auto &c : GV.password_checks) c = 0;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string path(const char *name) const { return dir + "/" + name; }
    // Messages of level 5 and above other than notices.
    std::vector<std::pair<int, int>> errors() const {
        std::vector<std::pair<int, int>> out;
        for (auto &m : cap.numbers())
            if (m.first >= 5 && m.first != 6) out.push_back(m);
        return out;
    }
    Message_capture cap;
    std::string dir;
};
