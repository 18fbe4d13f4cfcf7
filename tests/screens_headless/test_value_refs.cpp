// Value references of screen objects: the parts cut at the first
// occurrence of their characters, names whose quotes or subscripts hold
// those characters, and value maps matching within half a percent.
#include <gtest/gtest.h>

#include <string>

#include "runtime/threads.h"
#include "screens/value_refs.h"

namespace {

const char *or_none(const char *p) { return p ? p : "~"; }

TEST(Value_refs, PartsAreCutAtTheirFirstCharacter) {
    setup_mutex();
    const struct {
        const char *text, *name, *base, *run, *time, *format, *map;
    } cases[] = {
        {"Price", "Price", "~", "~", "~", "~", "~"},
        {"Price[east]&*2@END%.2f", "Price[east]", "~", "*2", "END", ".2f", "~"},
        {"x#months&base.kdf@12", "x", "months", "base.kdf", "12", "~", "~"},
        {"flag?1=on?0=off", "flag", "~", "~", "~", "~", "1=on?0=off"},
        // The first "%" inside the map cuts it and starts the format.
        {"v?1=a%b?0=c", "v", "~", "~", "~", "b?0=c", "1=a"},
        // Quotes and subscripts may hold the part characters.
        {"\"a&b\"[r#1]@3", "\"a&b\"[r#1]", "~", "~", "3", "~", "~"},
        {"", "", "~", "~", "~", "~", "~"},
    };
    for (const auto &c : cases) {
        ValueRef *r = get_delim_str(c.text);
        EXPECT_STREQ(r->name, c.name) << c.text;
        EXPECT_STREQ(or_none(r->time_base), c.base) << c.text;
        EXPECT_STREQ(or_none(r->run), c.run) << c.text;
        EXPECT_STREQ(or_none(r->time), c.time) << c.text;
        EXPECT_STREQ(or_none(r->format), c.format) << c.text;
        EXPECT_STREQ(or_none(r->map), c.map) << c.text;
        EXPECT_EQ(r->run_handle, -1);
    }
}

TEST(Value_refs, ValueMapsMatchWithinHalfAPercent) {
    setup_mutex();
    const struct {
        float v;
        const char *text;
    } cases[] = {{1.004f, "yes"}, {0, "no"}, {0.5f, nullptr}, {-2.005f, "minus"}, {-2.2f, nullptr}, {1.006f, nullptr}};
    for (const auto &c : cases) {
        const char *got = value_map_text("1=yes?0=no?bad?x=skip?-2=minus", c.v);
        if (c.text) EXPECT_STREQ(got, c.text) << c.v;
        else EXPECT_EQ(got, nullptr) << c.v;
    }
}

}  // namespace
