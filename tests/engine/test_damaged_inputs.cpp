// Damaged run inputs: changes files, data files, restart sections and game
// files that are damaged are refused with a message, never a crash, and the
// user's files are never changed. Run under AddressSanitizer by make
// sanitize.
#include "engine/game.h"
#include "tests/engine/run_inputs_fixture.h"

namespace {

// Good files are made by real runs and games, damaged in one way at a time in a copy, and handed
// to the code that reads them. One table of damages serves the restart, data and game tests, and
// changes files have malformed texts of their own. Refusal must come with a message and leave no
// run behind, and the input must keep its bytes in every case. Some damages do not concern a given
// reader; the data and game tests therefore also accept success, provided the values are right.
std::string delay_model() { return engine_fixture("delays/financial.kmt"); }

// With a GAME INTERVAL of 2 and a start at TIME 0, one turn takes the game to TIME 2, the value
// the game test looks for.
std::string game_model() {
    return "{UTF-8}\n" + entry("Stock = INTEG(order - ship, 10)") + entry("order = GAME(5)") +
           entry("ship = Stock * 0.1") + entry("GAME INTERVAL = 2") + control_text(0, 6, 1, "1");
}

// A damage done to a copy of a good file.
struct Damage {
    const char *what;
    // A plain function pointer, so the lambdas in the table cannot capture anything; each finds
    // its place from the bytes alone.
    void (*apply)(std::string &bytes);
};

// Offsets may be unaligned or lie outside the file, so the word is copied out, and one that does
// not fit entirely reads as 0.
uint32_t word_at(const std::string &b, size_t at) {
    uint32_t w = 0;
    if (at + 4 <= b.size()) memcpy(&w, b.data() + at, 4);
    return w;
}
// A word that would not fit is left out, so a damage never lengthens the file or writes outside
// the string.
void put_word(std::string &b, size_t at, uint32_t w) {
    if (at + 4 <= b.size()) memcpy(&b[at], &w, 4);
}
void put_u16(std::string &b, size_t at, uint16_t w) {
    if (at + 2 <= b.size()) memcpy(&b[at], &w, 2);
}

// Each damage starts from a fresh copy, so they do not add up. 0x7FFFFFF0 is still positive as a
// signed 32-bit number, so a check for negative offsets alone would not catch it.
const Damage run_damages[] = {
    {"empty", [](std::string &b) { b.clear(); }},
    {"header only", [](std::string &b) { b.resize(164); }},
    {"cut in the middle", [](std::string &b) { b.resize(b.size() / 2); }},
    {"cut before the end", [](std::string &b) { b.resize(b.size() - 3); }},
    {"value table past the end", [](std::string &b) { put_word(b, 88, 0x7FFFFFF0u); }},
    {"lookups past the end", [](std::string &b) { put_word(b, 92, 0x7FFFFFF0u); }},
    {"delay section past the end", [](std::string &b) { put_word(b, 108, (uint32_t)b.size() + 100); }},
    {"delay count too large", [](std::string &b) { put_u16(b, word_at(b, 108), 0xFFFF); }},
    {"delay capacity not its count",
     [](std::string &b) {
         // The word at byte 108 holds the offset of the delay section, which begins with a 16-bit
         // count.
         size_t at = word_at(b, 108);
         uint16_t n = 0;
         if (at + 2 <= b.size()) memcpy(&n, &b[at], 2);
         // The capacity becomes the count plus 5, for example 8 for a count of 3, so the two no
         // longer agree.
         put_u16(b, at + 2 + 24, (uint16_t)(n + 5));
     }},
    {"delay variable outside the run",
     [](std::string &b) {
         size_t at = word_at(b, 108);
         put_word(b, at + 2 + 16, 0x40000000u);
     }},
    {"stamp of another model", [](std::string &b) { b[4] = b[4] == 'X' ? 'Y' : 'X'; }},
    {"kind of a dataset", [](std::string &b) { b[3] = 'A'; }},
    {"garbage after the header",
     [](std::string &b) {
         // The pattern is fixed, so a failure can be repeated: byte 164 becomes 180, the low byte
         // of 164 * 37 = 6068. A file shorter than 400 bytes is filled just to its end.
         for (size_t i = 164; i < b.size() && i < 400; i++) b[i] = (char)(i * 37);
     }},
};

// A literal with its NUL bytes.
template <size_t N>
std::string bytes(const char (&text)[N]) {
    // The length comes from the array, less the closing NUL. "c = 1\0 2\n" keeps all its 9 bytes,
    // where a plain conversion would stop after 5.
    return std::string(text, N - 1);
}

class Damaged_test : public Inputs_test {
protected:
    // The good file is only read, and the damaged bytes go to a new file. The check is an EXPECT
    // because a gtest ASSERT cannot be used in a function that returns a value.
    std::string damaged_copy(const std::string &good, const Damage &d, const std::string &name) {
        std::string bytes = read_file_bytes(good);
        d.apply(bytes);
        std::string path = dir_ + "/" + name + ".kdf";
        EXPECT_TRUE(write_file_bytes(path, bytes));
        return path;
    }
};

TEST_F(Damaged_test, DamagedRestartSectionsAreRefused) {
    ASSERT_TRUE(load(delay_model()));
    ASSERT_EQ(run("good"), RUN_DONE);
    // The run file is closed before its bytes are read for the copies.
    close_all_kdf(1);
    const std::string good = run_path("good");
    int n = 0;
    for (const Damage &d : run_damages) {
        std::string path = damaged_copy(good, d, "damaged" + std::to_string(n++));
        // Taken after the damage, so the comparison at the end shows whether the refused restart
        // wrote to its input.
        std::string before = read_file_bytes(path);
        std::string name = "resumed" + std::to_string(n);
        Message_capture cap;
        EXPECT_EQ(run_with(name,
                           [&](RunRequest &rq) {
                               rq.resume_run = path.c_str();
                               rq.resume_time = NA;
                               rq.resume_continue = 1;
                           }),
                  RUN_SETUP_FAILED)
            << d.what;
        EXPECT_TRUE(has_message(cap, MSG_RESUME_FAILED)) << d.what;
        EXPECT_FALSE(has_run(name)) << d.what;
        close_all_kdf(1);
        EXPECT_EQ(read_file_bytes(path), before) << d.what;
    }
}

TEST_F(Damaged_test, DamagedDataFilesAreRefused) {
    // Saved every 10 units, the source holds d = 5, 105 and 405 at TIME 0, 10 and 20.
    ASSERT_TRUE(load("{UTF-8}\n" + entry("d = 5 + Time * Time") + control_text(0, 20, 1, "10")));
    ASSERT_EQ(run("source"), RUN_DONE);
    close_all_kdf(1);
    // Here d has no equation and takes its values from the data file, and y passes them on to the
    // saved run.
    ASSERT_TRUE(load("{UTF-8}\n" + entry("d") + entry("y = d") + control_text(0, 30, 1, "1")));
    const std::string good = run_path("source");
    int n = 0;
    for (const Damage &d : run_damages) {
        std::string path = damaged_copy(good, d, "data" + std::to_string(n++));
        std::string before = read_file_bytes(path);
        std::string name = "run" + std::to_string(n);
        Message_capture cap;
        int r = run_with(name, [&](RunRequest &rq) { rq.data_files = path.c_str(); });
        close_all_kdf(1);
        if (r == RUN_DONE) {
            // Either damage the reader does not need to see (another stamp,
            // a delay section a data file does not use), and the data are
            // the file's; or a series it cannot read, reported as missing,
            // and the variable is NA.
            const std::vector<float> y = series(name, "y");
            // A full run from 0 to 30 has 31 values, and TIME 10 is a saved point of the source,
            // where d is 5 + 10 * 10 = 105. The size is tested first, so y[10] is not read from a
            // shorter series.
            if (y.size() != 31 || y[10] != 105) {
                EXPECT_TRUE(has_message(cap, MSG_DATA_NONE)) << d.what;
                EXPECT_TRUE(y.empty()) << d.what << ": NA values are not read back";
            }
        } else {
            EXPECT_EQ(r, RUN_SETUP_FAILED) << d.what;
            EXPECT_FALSE(cap.numbers().empty()) << d.what;
            EXPECT_FALSE(has_run(name)) << d.what;
        }
        EXPECT_EQ(read_file_bytes(path), before) << d.what;
    }
}

TEST_F(Damaged_test, DamagedGameFilesAreRefused) {
    ASSERT_TRUE(load(game_model()));
    std::string game = dir_ + "/game";
    RunRequest rq{};
    rq.run_name = game.c_str();
    int ok = 0;
    // Two results are checked: the 0 says the calls ran to their end without recovery, and ok says
    // that both the start and the turn succeeded.
    ASSERT_EQ(run_with_top_recovery([&] { ok = start_game(&rq) && _play_a_turn(1, 1); }), 0);
    ASSERT_EQ(ok, 1);
    _end_game();
    close_all_kdf(1);
    const std::string good = run_path("game");
    int n = 0;
    for (const Damage &d : run_damages) {
        std::string path = damaged_copy(good, d, "game" + std::to_string(n++));
        std::string before = read_file_bytes(path);
        Message_capture cap;
        std::string out = dir_ + "/decisions" + std::to_string(n) + ".gin";
        // Both start at 1, so a refusal counts only when the call itself returns 0.
        int written = 1, taken_up = 1;
        EXPECT_EQ(run_with_top_recovery([&] { written = _write_game_decisions(path.c_str(), out.c_str()); }), 0);
        close_all_kdf(1);
        RunRequest again{};
        again.run_name = path.c_str();
        float game_time = NA;
        EXPECT_EQ(run_with_top_recovery([&] { taken_up = continue_game(&again); }), 0);
        // The time is read before the game is ended below. If there is no level it stays NA, and
        // the check for 2 fails.
        if (taken_up && GV.mod_values) game_time = GV.mod_values[0];
        // A game still open is ended whatever the result, so the next damage does not start inside
        // it.
        if (GV.game_state) _end_game();
        close_all_kdf(1);
        if (!written) {
            // Refusing to write the decisions needs a message and must not leave a partly written
            // file.
            EXPECT_FALSE(cap.numbers().empty()) << d.what;
            EXPECT_FALSE(std::filesystem::exists(out)) << d.what;
        }
        // A game taken up from the file is the game as it was played.
        if (taken_up) {
            EXPECT_EQ(game_time, 2.0f) << d.what;
        }
        EXPECT_EQ(read_file_bytes(path), before) << d.what;
    }
}

TEST_F(Damaged_test, DamagedChangesFilesAreRefused) {
    ASSERT_TRUE(load("{UTF-8}\n" + entry("c = 2") + entry("tbl((0,0),(1,1))") + entry("y = tbl(Time) + c") +
                     control_text(0, 2, 1, "1")));
    struct Case {
        const char *what;
        // A std::string and not a pointer, so that texts with NUL bytes keep their full length,
        // both when written and when compared with the file afterwards.
        std::string text;
    } cases[] = {
        {"binary", bytes("\x01\x02\xff\xfe\x00\x7f c = 1")},
        {"NUL inside a value", bytes("c = 1\0 2\n")},
        {"a lookup never closed", "tbl((0,0),(1,1)\n"},
        {"a range never closed", "tbl([(0,0)-(1,1),(0,0),(1,1))\n"},
        {"a huge line", "c = " + std::string(100000, '9') + "x\n"},
        {"a name without end", "\"c = 1\n"},
        {"only a continuation", "c = \\\n"},
        {"subscripts never closed", "c[ = 1\n"},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string path = file("bad" + std::to_string(n++) + ".cin", c.text);
        std::string name = "run" + std::to_string(n);
        Message_capture cap;
        EXPECT_EQ(run_changes(name, path), RUN_SETUP_FAILED) << c.what;
        EXPECT_TRUE(has_message(cap, MSG_CHANGES_FAILED)) << c.what;
        EXPECT_FALSE(has_run(name)) << c.what;
        EXPECT_EQ(read_file_bytes(path), c.text) << c.what;
    }
}

}  // namespace
