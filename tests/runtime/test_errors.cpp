// Message reporting: levels, quiet modes, caps, the log, numbered texts and
// the way out of levels 8 and 9 through recovery points of the own thread.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "tests/support/message_capture.h"

namespace {

class Errors : public ::testing::Test {
protected:
    void SetUp() override {
        setup_mutex();
        cap.reset_counts();
        EV.quiet_level = 0;
        set_message_caps(0, 0);
        GV.running = 0;
        GV.no_err_file = 1;
        GV.input_kind = 1;
        GV.input_name[0] = 0;
    }
    void TearDown() override {
        EV.quiet_level = 0;
        set_message_caps(0, 0);
        GV.running = 0;
        GV.opt_log_file = nullptr;
        GV.log_only = 0;
    }
    Message_capture cap;
};

TEST_F(Errors, LevelsBelowNineReturnAndAreCounted) {
    for (int level : {0, 1, 2, 3, 4, 5, 6, 7, 10}) v_error(level, fsid2str(100 + level));
    v_error(8, "%s", fsid2str(108));  // not armed: returns
    v_error(-3, "%s", fsid2str(113));  // negative counts as 10
    std::vector<std::pair<int, int>> want = {{0, 100}, {1, 101}, {2, 102}, {3, 103}, {4, 104}, {5, 105},
                                             {6, 106}, {7, 107}, {10, 110}, {8, 108}, {10, 113}};
    EXPECT_EQ(cap.numbers(), want);
    EXPECT_EQ(GV.msg_count[10], 2);
    EXPECT_EQ(GV.msg_count[8], 1);
}

TEST_F(Errors, LevelNineLeavesToTopPointAndLevelEightToArmedPoint) {
    bool after = false;
    EXPECT_EQ(run_with_top_recovery([&] {
                  v_error(9, "%s", fsid2str(203));
                  after = true;
              }),
              9);
    EXPECT_FALSE(after);

    EXPECT_EQ(run_with_recover_point([&] {
                  v_error(8, "%s", fsid2str(300));
                  after = true;
              }),
              8);
    EXPECT_FALSE(after);
    EXPECT_EQ(ERRV.recover_armed, 0);

    // A level 9 inside a recoverable point goes through it to the top point.
    EXPECT_EQ(run_with_top_recovery([&] { run_with_recover_point([&] { v_error(9, "x"); }); }), 9);
    EXPECT_EQ(ERRV.recover_armed, 0);
    EXPECT_EQ(ERRV.top_armed, 0);
}

TEST_F(Errors, LevelEightReturnsToItsOwnThreadsPoint) {
    Kestro_event *armed = kestro_event_create();
    Kestro_event *go = kestro_event_create();
    int other_result = -1, other_armed_while_waiting = -1;
    std::thread other([&] {
        other_result = run_with_recover_point([&] {
            kestro_event_set(armed);
            kestro_event_wait(go, 5000);
            other_armed_while_waiting = ERRV.recover_armed;
            v_error(8, "%s", fsid2str(301));
        });
    });
    ASSERT_EQ(kestro_event_wait(armed, 5000), 1);
    // This thread has no point armed: the message returns here.
    v_error(8, "%s", fsid2str(302));
    // With its own point armed it returns to it, and the other thread's
    // point stays armed.
    EXPECT_EQ(run_with_recover_point([] { v_error(8, "%s", fsid2str(303)); }), 8);
    kestro_event_set(go);
    other.join();
    EXPECT_EQ(other_armed_while_waiting, 1);
    EXPECT_EQ(other_result, 8);
    kestro_event_destroy(armed);
    kestro_event_destroy(go);
}

TEST_F(Errors, CountCaps) {
    set_message_caps(3, 2);
    v_error(5, "%s", fsid2str(400));
    v_error(5, "%s", fsid2str(401));  // reaches the high cap: the notice
    v_error(5, "%s", fsid2str(402));  // dropped
    v_error(2, "%s", fsid2str(403));  // dropped: the high cap is reached
    v_error(6, "%s", fsid2str(404));  // boxes are never capped
    std::vector<std::pair<int, int>> want = {{5, 400}, {5, 2635}, {6, 404}};
    EXPECT_EQ(cap.numbers(), want);
    EXPECT_EQ(GV.msg_count[5], 3);  // dropped messages still count
}

TEST_F(Errors, LowCapAloneAppliesNothingAndLowCapNotice) {
    set_message_caps(1, 0);
    v_error(2, "%s", fsid2str(410));
    v_error(2, "%s", fsid2str(411));
    EXPECT_EQ(cap.numbers().size(), 2u);

    cap.clear();
    cap.reset_counts();
    set_message_caps(2, 100);
    for (int i = 0; i < 4; i++) v_error(2, "%s", fsid2str(420 + i));
    std::vector<std::pair<int, int>> want = {{2, 420}, {2, 2634}};
    EXPECT_EQ(cap.numbers(), want);
}

// The notice that more messages of a kind are not shown comes only after
// messages of that kind were shown: those dropped before reaching the
// display (while a run is under way, or counted by the analysis for its own
// ends) and those a sink keeps back do not count towards the caps.
std::vector<int> Kept_back;
void keep_back_level_two(int level, const char *prefix, const char *text) {
    if (level == 2) {
        Kept_back.push_back(level);
        message_not_shown(level);
        return;
    }
    (void)prefix;
    (void)text;
}

TEST_F(Errors, CapNoticeComesOnlyAfterShownMessages) {
    // Two messages dropped during a run, then two shown: the second is the
    // notice, after one shown message.
    set_message_caps(2, 100);
    GV.running = 1;
    v_error(2, "%s", fsid2str(430));
    v_error(2, "%s", fsid2str(431));
    GV.running = 0;
    v_error(2, "%s", fsid2str(432));
    v_error(2, "%s", fsid2str(433));
    v_error(2, "%s", fsid2str(434));
    std::vector<std::pair<int, int>> want = {{2, 432}, {2, 2634}};
    EXPECT_EQ(cap.numbers(), want);

    // A count the analysis raises for its own ends is not a shown message.
    cap.clear();
    set_message_caps(3, 100);
    GV.msg_count[3] = 200;
    v_error(3, "%s", fsid2str(440));
    v_error(5, "%s", fsid2str(441));
    want = {{3, 440}, {5, 441}};
    EXPECT_EQ(cap.numbers(), want);

    // The same for the high cap: user errors dropped while quiet above 10.
    cap.clear();
    set_message_caps(0, 2);
    EV.quiet_level = 11;
    for (int i = 0; i < 3; i++) v_error(5, "%s", fsid2str(450 + i));
    EV.quiet_level = 0;
    v_error(5, "%s", fsid2str(453));
    v_error(5, "%s", fsid2str(454));
    want = {{5, 453}, {5, 2635}};
    EXPECT_EQ(cap.numbers(), want);
    EXPECT_TRUE(message_high_cap_reached());
}

TEST_F(Errors, MessagesASinkKeepsBackDoNotCount) {
    Kept_back.clear();
    set_message_caps(2, 100);
    Message_sink before = set_message_sink(keep_back_level_two);
    for (int i = 0; i < 5; i++) v_error(2, "%s", fsid2str(460 + i));  // all reach the sink, none counts
    set_message_sink(before);
    EXPECT_EQ(Kept_back.size(), 5u);
    v_error(3, "%s", fsid2str(470));
    v_error(3, "%s", fsid2str(471));
    std::vector<std::pair<int, int>> want = {{3, 470}, {3, 2634}};
    EXPECT_EQ(cap.numbers(), want);
}

// A claimant that keeps back level-2 messages of one format, taking their
// argument unworded.
std::vector<std::string> Claimed;
const char *Claimed_format = "%s is spare";
bool claim_spare(int level, const char *format, va_list *args) {
    if (level != 2 || strcmp(format, Claimed_format) != 0 || !args) return false;
    Claimed.push_back(va_arg(*args, const char *));
    return true;
}

TEST_F(Errors, AClaimTakesMessagesOnlyTheSinkWouldSeeAndTheyDoNotCount) {
    Claimed.clear();
    set_message_caps(3, 100);
    set_message_claim(claim_spare);
    for (const char *name : {"a", "b", "c"}) v_error(2, Claimed_format, name);
    v_error(2, "%s", fsid2str(470));  // another message: shown
    // With a log, the message is worded for it and reaches the sink too.
    FILE *log = tmpfile();
    GV.opt_log_file = log;
    v_error(2, Claimed_format, "d");
    GV.opt_log_file = nullptr;
    rewind(log);
    char buf[256] = {0};
    const size_t n = fread(buf, 1, sizeof buf - 1, log);
    fclose(log);
    v_error(2, "%s", fsid2str(471));  // the third shown: the notice in its place
    set_message_claim(nullptr);
    EXPECT_EQ(Claimed, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(std::string(buf, n), "#552d is spare.\n");
    const std::vector<Captured_message> m = cap.messages();  // the claimed ones did not count
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].number, 470);
    EXPECT_EQ(m[1].text, "d is spare.    ");
    EXPECT_EQ(m[2].number, 2634);
}

// A late-worded message: its name is made only when a road needs it, and
// every road shows, logs and counts it as v_error does the worded one.
int Words_made = 0;
const char *spare_word(const void *subject) {
    Words_made++;
    return (const char *)subject;
}
bool claim_spare_unread(int level, const char *format, va_list *args) {
    if (level != 2 || strcmp(format, Claimed_format) != 0) return false;
    if (args) Claimed.push_back(va_arg(*args, const char *));
    return true;
}

struct Late_case {
    Message_claim claim;
    bool log;
    int words_made;
    std::vector<std::string> claimed;
    std::vector<std::string> shown;
};

TEST_F(Errors, ALateWordedMessageIsWordedOnlyWhenARoadNeedsIt) {
    const Late_case cases[] = {
        {nullptr, false, 1, {}, {"e is spare.    "}},
        {claim_spare, false, 1, {"e"}, {}},        // the claim reads the name
        {claim_spare_unread, false, 0, {}, {}},    // kept back unread: never made
        {claim_spare_unread, true, 1, {}, {"e is spare.    "}},  // the log needs the words
    };
    for (const Late_case &c : cases) {
        for (bool late : {false, true}) {
            SCOPED_TRACE(std::string(late ? "late " : "worded ") + std::to_string(&c - cases));
            Claimed.clear();
            Words_made = 0;
            const size_t before = cap.messages().size();
            set_message_claim(c.claim);
            FILE *log = c.log ? tmpfile() : nullptr;
            GV.opt_log_file = log;
            const int counted = GV.msg_count[2];
            if (late) {
                v_error_late(2, Claimed_format, spare_word, "e");
            } else {
                v_error(2, Claimed_format, "e");
            }
            GV.opt_log_file = nullptr;
            set_message_claim(nullptr);
            EXPECT_EQ(GV.msg_count[2], counted + 1);
            if (late) {  // (the worded message's claim reads its name in every case)
                EXPECT_EQ(Words_made, c.words_made);
                EXPECT_EQ(Claimed, c.claimed);
            }
            std::vector<std::string> shown;
            const std::vector<Captured_message> m = cap.messages();
            for (size_t i = before; i < m.size(); i++) shown.push_back(m[i].text);
            EXPECT_EQ(shown, c.shown);
            if (log) {
                rewind(log);
                char buf[256] = {0};
                const size_t n = fread(buf, 1, sizeof buf - 1, log);
                fclose(log);
                EXPECT_EQ(std::string(buf, n), "#552e is spare.\n");
            }
        }
    }
}

struct Quiet_case {
    int quiet;
    int running;
    std::vector<int> shown;  // of levels 2, 3, 4, 5, 6
};

TEST_F(Errors, QuietModes) {
    const Quiet_case cases[] = {
        {0, 0, {2, 3, 4, 5, 6}},
        {1, 0, {2, 4, 5, 6}},   // level 3 vanishes while quiet
        {11, 0, {6}},           // above 10: only boxes
        {0, 1, {5, 6}},         // a run: below 5 dropped
        {0, 2, {6}},            // a live re-run: below 6 dropped
    };
    for (const Quiet_case &c : cases) {
        cap.clear();
        EV.quiet_level = (signed char)c.quiet;
        GV.running = c.running;
        for (int level : {2, 3, 4, 5, 6}) v_error(level, "%s", fsid2str(500 + level));
        std::vector<int> shown;
        for (auto &m : cap.messages()) shown.push_back(m.level);
        EXPECT_EQ(shown, c.shown) << "quiet " << c.quiet << " running " << c.running;
    }
}

TEST_F(Errors, NewlineAtEndIsDroppedAndLogLineEndsWithDot) {
    FILE *log = tmpfile();
    GV.opt_log_file = log;
    v_error(5, "%s\n", fsid2str(600));
    v_error(0, "plain\n");
    rewind(log);
    char buf[256] = {0};
    size_t n = fread(buf, 1, sizeof buf - 1, log);
    fclose(log);
    GV.opt_log_file = nullptr;
    EXPECT_EQ(std::string(buf, n), "#555#600.\nplain.\n");
    auto m = cap.messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].text, "#600.    ");
    EXPECT_EQ(m[1].text, "plain");
}

TEST_F(Errors, LogOnlySkipsTheDisplayBelowSix) {
    FILE *log = tmpfile();
    GV.opt_log_file = log;
    GV.log_only = -1;
    v_error(5, "%s", fsid2str(601));
    v_error(7, "%s", fsid2str(602));
    fclose(log);
    GV.opt_log_file = nullptr;
    std::vector<std::pair<int, int>> want = {{7, 602}};
    EXPECT_EQ(cap.numbers(), want);
}

TEST_F(Errors, LongMessagesAndFormatsWithoutArguments) {
    std::string big(100000, 'x');
    v_error(5, "%s", big.c_str());
    ASSERT_EQ(cap.messages().size(), 1u);
    EXPECT_EQ(cap.messages()[0].text.size(), big.size() + 5);
}

TEST_F(Errors, SourceErrorCaretAndLocation) {
    Message_capture texts({{561, "#561 line %d of %s"}, {562, "#562 line %d"}});
    strcpy(GV.line_buf, "a = b +");
    GV.input_line = 7;
    strcpy(GV.input_name, "x.cin");
    source_error(5, 500, "%s", fsid2str(700));
    auto m = texts.messages();
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].number, 700);
    EXPECT_EQ(m[1].text, "a = b +.    ");
    EXPECT_EQ(m[2].text, std::string(198, '-') + "^.    ");
    EXPECT_EQ(m[3].text, "#561 line 7 of x.cin.    ");

    texts.clear();
    GV.input_name[0] = 0;
    source_error(5, -1, "%s", fsid2str(701));
    m = texts.messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1].text, "#562 line 8.    ");

    texts.clear();
    EV.quiet_level = 1;
    source_error(3, 2, "%s", fsid2str(702));
    EXPECT_TRUE(texts.messages().empty());
}

TEST_F(Errors, NumberedTexts) {
    EXPECT_STREQ(fsid2str(0), "");
    EXPECT_STREQ(fsid2str(5000), "");
    EXPECT_STREQ(fsid2str(-1), "");
    EXPECT_STREQ(fsid2str(4999), "#4999");
    EXPECT_STREQ(err_str(0), "");
    EXPECT_STREQ(err_str(1), "             ");
    EXPECT_STREQ(err_str(9), "#559");
    EXPECT_STREQ(err_str(11), "");

    // A damaged table is refused and the loaded one stays.
    char bad[80] = {0};
    uint32_t count = 3, offset = 1000;
    memcpy(bad + 20, &count, 4);
    memcpy(bad + 64, &offset, 4);
    EXPECT_EQ(res_load_texts(bad, sizeof bad), 0);
    count = 1000000;
    memcpy(bad + 20, &count, 4);
    EXPECT_EQ(res_load_texts(bad, sizeof bad), 0);
    EXPECT_EQ(res_load_texts(bad, 10), 0);
    EXPECT_STREQ(fsid2str(5), "#5");
}

// A capture made while the program's texts and message sink are in use
// gives them back when it ends: the program's menus built after it have
// their labels and its messages reach its own boxes again.
std::vector<std::string> Program_messages;
void program_sink(int, const char *, const char *text) { Program_messages.push_back(text); }

TEST(Message_capture_texts, TheTextsAndSinkInUseBeforeComeBackWhenACaptureEnds) {
    std::vector<char> block(60 + 4 * 3, 0);
    const uint32_t count = 3;
    memcpy(&block[20], &count, 4);
    for (uint32_t n = 1; n < count; n++) {
        const uint32_t offset = (uint32_t)block.size();
        memcpy(&block[60 + 4 * n], &offset, 4);
        const std::string text = "program text " + std::to_string(n);
        block.insert(block.end(), text.begin(), text.end() + 1);
    }
    ASSERT_EQ(res_load_texts(block.data(), (unsigned)block.size()), 1);
    set_message_sink(program_sink);
    Program_messages.clear();
    {
        Message_capture inner;
        EXPECT_STREQ(fsid2str(2), "#2");
        _display_error(3, "", "to the capture");
        EXPECT_EQ(inner.messages().size(), 1u);
    }
    EXPECT_STREQ(fsid2str(2), "program text 2");
    _display_error(3, "", "to the program");
    EXPECT_EQ(Program_messages, std::vector<std::string>{"to the program"});
    set_message_sink(nullptr);
    res_unload_texts();
    // With none loaded before, none is loaded after.
    { Message_capture inner; }
    EXPECT_STREQ(fsid2str(2), "");
}

TEST_F(Errors, WrappedOutputBreaksAfterColumn65) {
    FILE *f = tmpfile();
    GV.wrap_indent = 4;
    SS.wrap_column = 0;
    fwrapprintf(f, "%s", std::string(70, 'a').c_str());
    fwrapprintf(f, "bb");
    fwrapprintf(f, "cc\n");
    fwrapprintf(f, "d");
    rewind(f);
    char buf[256] = {0};
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    GV.wrap_indent = 0;
    EXPECT_EQ(std::string(buf, n), std::string(70, 'a') + "\n    bbcc\n    d");
}

}  // namespace
