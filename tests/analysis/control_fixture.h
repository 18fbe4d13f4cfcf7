// Helpers of the control-file tests: a small model read from model text,
// analysed and made the current model with its values, a fresh folder for
// the control files, numbered texts with the conversions the messages
// pass, and the value slots of the model's names.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>

#include "tests/model/analysis_fixture.h"
#include "tests/support/file_helpers.h"

// Model text of the given equations (empty units and comments).
inline std::string equations_text(std::initializer_list<const char *> equations) {
    std::string t = "{UTF-8}\n";
    for (const char *e : equations) t += std::string(e) + "\n\t~\t\n\t~\t\n\t|\n\n";
    return t;
}

class Control_file_test : public AnalysisTest {
protected:
    Control_file_test(const std::string &model, const std::map<int, std::string> &texts, const char *tag)
        : model_(model), tag_(tag), numbered(texts) {}
    void SetUp() override {
        AnalysisTest::SetUp();
        dir_ = make_temp_dir(tag_);
        table_ = model_from_text(model_);
        ASSERT_TRUE(table_);
        analyze(cap, table_.st);
        ASSERT_EQ(GV.msg_count[5], 0);
        GV.model = table_.st;
        GV.values = values_of(table_.st);
        cap.clear();
        cap.reset_counts();
    }
    void TearDown() override {
        GV.model = nullptr;
        std::filesystem::remove_all(dir_);
        AnalysisTest::TearDown();
    }
    // Writes a control file; its path.
    std::string control_file(const std::string &name, const std::string &text) {
        std::string path = dir_ + "/" + name;
        spit(path, text);
        cap.clear();
        return path;
    }
    uint32_t slot(const char *name) {
        uint32_t off = 0;
        var_type_off(table_.st, name, nullptr, &off, 0, 0);
        return off;
    }
    float *value(const char *name) { return GV.values + slot(name); }

    std::string model_;
    const char *tag_;
    Message_capture numbered;
    Table table_;
    std::string dir_;
};
