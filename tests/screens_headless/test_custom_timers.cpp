// Custom timers on a clock of the test's own: countdown display and the
// tick after 0 that runs the command, repeats after SET, the delete modes
// (DELETE and KILL from the timer's own command, take-down of a screen,
// permanent timers), EXECUTE, and specs that change nothing.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runtime/globals.h"
#include "runtime/threads.h"
#include "screens/command_thread.h"
#include "screens/custom_timers.h"
#include "screens/dispatcher.h"

namespace {

// The fake clock: started timers by id, stopped ones gone.
std::map<uintptr_t, uint32_t> Running;
uintptr_t Next_id = 1;
uintptr_t fake_start(uint32_t ms) {
    Running[Next_id] = ms;
    return Next_id++;
}
void fake_stop(uintptr_t id) { Running.erase(id); }
const Timer_backend Fake = {fake_start, fake_stop};

// What the timers ran: each command, and the command strings run inside it.
std::vector<std::string> Ran;
int run_recorded(const char *command, const char *target, int, int) {
    Ran.push_back(std::string(command) + (target ? std::string(" -> ") + target : ""));
    return _do_screen_command(nullptr, nullptr, command, 0, 0, nullptr);
}

class Timer_test : public ::testing::Test {
protected:
    void SetUp() override {
        setup_mutex();
        set_timer_backend(&Fake);
        timer_command_runner = run_recorded;
        Running.clear();
        Ran.clear();
    }
    void TearDown() override {
        delete_custom_timer(nullptr, 1);
        set_timer_backend(nullptr);
        timer_command_runner = execute_timer_callback;
    }
    int timer(const std::string &text) { return _do_screen_command(nullptr, nullptr, text.c_str(), 0, 0, nullptr); }
    void tick(const char *name) {
        CustomTimer *t = find_custom_timer(name);
        ASSERT_NE(t, nullptr);
        custom_timer_proc(nullptr, 0, t->timer_id, 0);
    }
    std::string shown(const char *name) { return get_custom_timer_str(0, find_custom_timer(name)); }
};

TEST_F(Timer_test, ACountdownShowsEachStepAndRunsItsCommandOneTickAfterZero) {
    ASSERT_EQ(timer("TIMER>CREATE|clock&TIMER>COMMAND|clock|SPECIAL>NOINTERACTION&TIMER>SHIFTTO|clock|Next"), 1);
    ASSERT_EQ(set_custom_timer("clock", 0, "90|30", nullptr, nullptr), 1);
    ASSERT_EQ(Running.size(), 1u);
    EXPECT_EQ(Running.begin()->second, 30000u);
    std::vector<std::string> seen{shown("clock")};
    for (int i = 0; i < 3; i++) {
        tick("clock");
        seen.push_back(shown("clock"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"1:30", "1:00", "0:30", "0:00"}));
    EXPECT_TRUE(Ran.empty());
    tick("clock");
    EXPECT_EQ(Ran, (std::vector<std::string>{"SPECIAL>NOINTERACTION -> Next"}));
    EXPECT_TRUE(Running.empty());  // stopped after firing
    EXPECT_EQ(find_custom_timer("clock")->timer_id, 0u);
    // SET restarts it; the bar would split the option, so steps are seconds.
    EXPECT_EQ(timer("TIMER>SET|clock|2"), 1);
    EXPECT_EQ(shown("clock"), "0:02");
    tick("clock");
    tick("clock");
    tick("clock");
    EXPECT_EQ(Ran.size(), 2u);
}

TEST_F(Timer_test, SpecsThatAreNotAboveZeroLeaveTheTimerAsItWas) {
    ASSERT_EQ(create_custom_timer("t"), 1);
    EXPECT_EQ(create_custom_timer("T"), 0);  // names are one whatever their case
    ASSERT_EQ(set_custom_timer("t", 0, "10|5", nullptr, nullptr), 1);
    const uintptr_t id = find_custom_timer("t")->timer_id;
    for (const char *spec : {"0", "-3", "10|0", "abc", "5|x", "|2"}) {
        set_custom_timer("t", 0, spec, nullptr, nullptr);
        EXPECT_EQ(find_custom_timer("t")->timer_id, id) << spec;
        EXPECT_EQ(shown("t"), "0:10") << spec;
    }
    // A tiny interval still advances (never a 0 ms timer), a huge total is
    // held to 32 bits.
    set_custom_timer("t", 0, "1|0.0001", nullptr, nullptr);
    EXPECT_EQ(find_custom_timer("t")->interval_ms, 1u);
    set_custom_timer("t", 0, "1e12|1", nullptr, nullptr);
    EXPECT_EQ(find_custom_timer("t")->remaining_ms, 4294967295u);
    EXPECT_EQ(set_custom_timer("none", 0, "5", nullptr, nullptr), 0);
    // As a command the bar splits the options: SET takes the total alone.
    EXPECT_EQ(timer("TIMER>SET|t|20|0"), 1);
    EXPECT_EQ(shown("t"), "0:20");
    EXPECT_EQ(find_custom_timer("t")->interval_ms, 1000u);
}

TEST_F(Timer_test, DeleteAndKillFromTheTimersOwnCommand) {
    create_custom_timer("a");
    set_custom_timer("a", 0, "1", "SPECIAL>NOINTERACTION&TIMER>DELETE|a&TIMER>CREATE|after", nullptr);
    tick("a");
    tick("a");  // fires: the command deletes its own timer, freed when the tick ends
    EXPECT_EQ(find_custom_timer("a"), nullptr);
    EXPECT_NE(find_custom_timer("after"), nullptr);

    create_custom_timer("k");
    set_custom_timer("k", 0, "1", "TIMER>KILL|k&TIMER>CREATE|never", nullptr);
    tick("k");
    tick("k");
    EXPECT_EQ(find_custom_timer("never"), nullptr);  // KILL during the tick stopped the string
    EXPECT_NE(find_custom_timer("k"), nullptr);
    // KILL of a timer not ticking stops it and keeps it.
    set_custom_timer("k", 0, "5", nullptr, nullptr);
    EXPECT_EQ(timer("TIMER>KILL|k"), 1);
    EXPECT_EQ(find_custom_timer("k")->timer_id, 0u);
    EXPECT_TRUE(Running.empty());
}

TEST_F(Timer_test, ATakenDownScreenKeepsOnlyPermanentTimers) {
    create_custom_timer("keep");
    create_custom_timer("drop");
    set_custom_timer("keep", 7, "5", nullptr, nullptr);
    set_custom_timer("drop", 8, "5", nullptr, nullptr);
    EXPECT_EQ(get_custom_timer_str(7, nullptr), "0:05");
    timer("TIMER>PERMANENT|keep");
    delete_custom_timer("keep", 0);
    delete_custom_timer("drop", 0);
    ASSERT_NE(find_custom_timer("keep"), nullptr);
    EXPECT_EQ(find_custom_timer("keep")->control, 0u);
    EXPECT_EQ(find_custom_timer("drop"), nullptr);
    EXPECT_EQ(Running.size(), 1u);  // the permanent one counts on
    EXPECT_EQ(get_custom_timer_str(7, nullptr), "");
    delete_custom_timer(nullptr, 1);
    EXPECT_EQ(find_custom_timer("keep"), nullptr);
    EXPECT_TRUE(Running.empty());
}

TEST_F(Timer_test, ExecuteFiresNowAndDoesNothingOnAStoppedTimer) {
    create_custom_timer("e");
    set_custom_timer("e", 0, nullptr, "TIMER>CREATE|fired", nullptr);
    EXPECT_EQ(timer("TIMER>EXECUTE|e"), 1);  // never started
    EXPECT_TRUE(Ran.empty());
    set_custom_timer("e", 0, "60", nullptr, nullptr);
    EXPECT_EQ(timer("TIMER>EXECUTE|e"), 1);
    EXPECT_EQ(Ran.size(), 1u);
    EXPECT_NE(find_custom_timer("fired"), nullptr);
    // A tick for an id no timer holds stops that timer.
    Running[99] = 5;
    custom_timer_proc(nullptr, 0, 99, 0);
    EXPECT_EQ(Running.count(99), 0u);
}

}  // namespace
