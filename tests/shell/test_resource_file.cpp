// Loading the language resource file: the built English file, translated
// files and their text checks, record reads, and damaged files refused.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <fstream>
#include <iterator>
#include <atomic>
#include <mutex>
#include <thread>

#include "devtools/krf/krf_image.h"
#include "dialogs/common/file_dialog.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "shell/resource_check.h"
#include "shell/resource_file.h"
#include "tests/support/slow_build.h"

namespace {

// Loads the built English file and changed copies of it, and checks what the loader accepts and
// what stays in force after a refusal. The loader's state is global: Res_header, the texts behind
// fsid2str and the letter tables. A default file is loaded first, and a translated file given by
// path is then judged against it, so TearDown closes everything before the next test. Changed
// copies are made either by editing the image and writing it again, which gives a well-formed
// file, or by altering single bytes. The loader's messages are caught by a sink and kept in
// logged.
std::vector<uint8_t> read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string built_file() { return std::string(KES_BUILD_DIR) + "/" + res_default_file_name(); }

// Guards logged while keep adds to it, since the sink may be called from several threads. The
// tests read and clear the list without the lock, at moments when no second thread of theirs is
// running.
std::mutex log_lock;
std::vector<std::pair<int, std::string>> logged;
// Copies the text, because the pointer is only known to be good during the call. The second
// argument is not kept.
void keep(int level, const char *, const char *text) {
    std::lock_guard<std::mutex> hold(log_lock);
    logged.emplace_back(level, text);
}

class ResourceFile : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/kes_krfXXXXXX";
        dir = mkdtemp(tmpl);
        // The list outlives a single test, so it is emptied before the sink is set.
        logged.clear();
        set_message_sink(keep);
    }
    void TearDown() override {
        // Closing comes first, while the sink is still in place, and leaves no language file
        // loaded for the next test.
        vr_get_resource_file(1, nullptr);
        set_message_sink(nullptr);
        system(("rm -rf " + dir).c_str());
    }
    std::string write(const std::string &name, const std::vector<uint8_t> &bytes) {
        std::string path = dir + "/" + name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the path is handed to a loader.
        std::ofstream(path, std::ios::binary).write((const char *)bytes.data(), (std::streamsize)bytes.size());
        return path;
    }
    // The English file changed by edit, compiled again.
    std::string translated(const std::string &name, void (*edit)(Krf_image &)) {
        // The image is written anew after the edit, with offsets computed for the new texts, so a
        // longer text still gives a well-formed file. The edit is a plain function pointer and
        // takes only lambdas that capture nothing.
        Krf_image image;
        std::string why;
        EXPECT_TRUE(krf_read(read_bytes(built_file()), &image, &why)) << why;
        edit(image);
        std::vector<std::string> errors;
        std::vector<uint8_t> bytes = krf_write(image, &errors);
        EXPECT_TRUE(errors.empty());
        return write(name, bytes);
    }
};

// Reads the text straight from the built file on each call, without the loader, so that the
// expected value does not depend on the code under test.
std::string english(int n) {
    Krf_image image;
    std::string why;
    krf_read(read_bytes(built_file()), &image, &why);
    return image.texts[(uint32_t)n];
}

TEST_F(ResourceFile, TheBuiltFileLoadsQuicklyAndGivesItsTexts) {
    // With no file loaded a text is empty, not null. This also shows that no earlier test has left
    // a file loaded.
    ASSERT_EQ(fsid2str(2360)[0], 0);
    timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    ASSERT_EQ(vr_get_resource_file(0, nullptr), 1) << res_last_problem();
    clock_gettime(CLOCK_MONOTONIC, &t1);
    double ms = (t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6;
    RecordProperty("load_ms", std::to_string(ms));
    printf("language file: %zu bytes, loaded in %.3f ms\n", read_bytes(built_file()).size(), ms);
    // The limit of 20 ms is stretched by the factor for slow builds.
    EXPECT_LT(ms, 20.0 * Slow_build_factor);

    ASSERT_NE(Res_header, nullptr);
    EXPECT_STREQ(fsid2str(2360), english(2360).c_str());
    EXPECT_STREQ(fsid2str(1059), english(1059).c_str());
    // The word at offset 20 of the header is the number of texts. Valid numbers end at n - 1, so n
    // itself, like 0 and negative numbers, must give an empty text.
    uint32_t n = krf_word(Res_header + 20);
    EXPECT_STREQ(fsid2str(0), "");
    EXPECT_STREQ(fsid2str((int)n), "");
    EXPECT_STREQ(fsid2str(-3), "");
    // The letter tables are filled by the load and are indexed by character code, also beyond the
    // 8-bit range.
    EXPECT_EQ(GGV.char_tables.upper[(int)'a'], 'A');
    EXPECT_EQ(GGV.char_tables.lower[0x416], 0x436);  // Cyrillic Zhe
    // Loading again while loaded reads nothing and succeeds.
    const uint8_t *block = Res_header;
    EXPECT_EQ(vr_get_resource_file(0, nullptr), 1);
    // The same address shows that the block was kept and not replaced by an equal one.
    EXPECT_EQ(Res_header, block);
    // Closing clears everything.
    EXPECT_EQ(vr_get_resource_file(1, nullptr), 1);
    EXPECT_EQ(Res_header, nullptr);
    EXPECT_STREQ(fsid2str(2360), "");
}

// Each filter the callers name offers the files its name says.
TEST_F(ResourceFile, EachNamedFileFilterOffersTheFilesItsNameSays) {
    // A filter is one bit in either of two words, a or b, and the other word is 0. The patterns
    // are what must stand behind the bar in the filter's text.
    const struct {
        uint32_t a, b;
        const char *patterns;
    } cases[] = {
        {FILTER_RUNS, 0, "*.kdf"},        {FILTER_MODELS, 0, "*.kmf"},       {FILTER_MODEL_TEXT, 0, "*.kmt"},
        {FILTER_CHANGES, 0, "*.cin"},     {FILTER_DAT, 0, "*.dat"},          {FILTER_TAB, 0, "*.tab"},
        {FILTER_WK1, 0, "*.wk1"},         {FILTER_XLS, 0, "*.xls"},          {FILTER_FORMS, 0, "*.frm"},
        {FILTER_CUSTOM_GRAPHS, 0, "*.kgd"}, {FILTER_KALMAN, 0, "*.prm"},     {FILTER_SCREEN_TEXT, 0, "*.kcd"},
        {FILTER_TEXT, 0, "*.txt"},        {FILTER_PICTURES, 0, "*.png;*.pdf"}, {FILTER_GTX, 0, "*.gtx"},
        {FILTER_OPTIMIZE, 0, "*.koc"},    {FILTER_PAYOFF, 0, "*.kpd"},       {FILTER_SENSITIVITY, 0, "*.ksc"},
        {FILTER_SAVE_LISTS, 0, "*.lst"},  {FILTER_SCREENS, 0, "*.kcf"},      {FILTER_TOOL_SETS, 0, "*.kts"},
        {FILTER_GRAPH_FILES, 0, "*.kgf"}, {FILTER_ALL, 0, "*"},              {FILTER_COMMANDS, 0, "*.cmd"},
        {FILTER_DRIVERS, 0, "*.drv"},     {FILTER_GAME, 0, "*.gin"},         {FILTER_SKETCH_TOOLS, 0, "*.sts"},
        {FILTER_MODELS_510, 0, "*.kmf"},  {FILTER_MODELS_3, 0, "*.3km"},     {FILTER_MODELS_40, 0, "*.kmf"},
        {FILTER_MODELS_4, 0, "*.4km"},    {FILTER_DATA_INPUT, 0, "*.kdi"},
        {0, FILTER_B_REPORTS, "*.rep"},   {0, FILTER_B_PACKAGED_MODELS, "*.kpm"}, {0, FILTER_B_PACKAGED_APPS, "*.kpa"},
        {0, FILTER_B_CSV, "*.csv"},       {0, FILTER_B_XLSX, "*.xlsx"},
    };
    for (const auto &c : cases) {
        // The index is the position of the bit, counted on from 32 for the second word: the value
        // 8 gives 3 in a and 35 in b. The test of a also keeps __builtin_ctz from being called
        // with 0, for which its result is undefined.
        const int index = c.a ? __builtin_ctz(c.a) : 32 + __builtin_ctz(c.b);
        const std::string text = english(file_filter_text(index));
        SCOPED_TRACE(text);
        ASSERT_NE(text.find('|'), std::string::npos);
        EXPECT_EQ(text.substr(text.find('|') + 1), c.patterns) << index;
    }
}

TEST_F(ResourceFile, RecordsAreReadByNumberAndType) {
    ASSERT_EQ(vr_get_resource_file(0, nullptr), 1);
    // The word at offset 24 is the number of records, so m is the first index past the end.
    uint32_t m = krf_word(Res_header + 24);
    struct {
        // A record is found only if both number and type fit: 79 is a menu and is refused when
        // asked for as a dialog. Indexes below and past the table give null as well.
        int index;
        uint32_t type;
        bool found;
    } cases[] = {{79, RES_MENU, true}, {285, RES_DIALOG, true}, {79, RES_DIALOG, false}, {1, RES_MENU, false},
                 {-1, RES_MENU, false}, {(int)m, RES_DIALOG, false}, {0, RES_SIGNATURES, true}};
    for (auto &c : cases) {
        uint8_t *r = (uint8_t *)vr_read_resource(c.index, c.type);
        EXPECT_EQ(r != nullptr, c.found) << c.index;
        if (r) {
            // A record that is returned keeps its 12-byte header: the type, the length of the data
            // at 4 and the guard at 8. The data handed to the check starts at 12.
            EXPECT_EQ(krf_word(r), c.type);
            EXPECT_EQ(krf_word(r + 8), RES_GUARD);
            EXPECT_EQ(krf_check_record(c.type, r + 12, krf_word(r + 4), krf_word(Res_header + 20)), "");
        }
        // The caller owns the returned record. free accepts null, so cases that found nothing need
        // no branch.
        free(r);
    }
}

TEST_F(ResourceFile, TranslatedTextsWithOtherConversionsAreRefusedOneByOne) {
    // The default file comes first because it supplies the conversions that the translated texts
    // are compared with.
    ASSERT_EQ(vr_get_resource_file(0, nullptr), 1);
    std::string path = translated("de.krf", [](Krf_image &i) {
        i.language = "Deutsch";
        i.texts[2360] = "Sprache w\xC3\xA4hlen";
        i.texts[1059] = "Keine Konvergenz bei %s";            // %g expected
        i.texts[1098] = "Fehler bei %s zur Zeit %g";          // fits
        i.texts[1216] = "%d Unbekannte in %s zur Zeit %g %s";  // one too many
        i.texts[3002] = "&\xC3\x96" "ffnen...\\tStrg+O";       // longer: records move
    });
    // Lines logged while loading the default file would upset the exact comparison below.
    logged.clear();
    ASSERT_EQ(vr_get_resource_file(0, path.c_str()), 1);
    EXPECT_STREQ(fsid2str(2360), "Sprache w\xC3\xA4hlen");
    EXPECT_STREQ(fsid2str(1098), "Fehler bei %s zur Zeit %g");
    // A refused text falls back to the English one while the rest of the translation is used, and
    // the load as a whole still succeeds.
    EXPECT_STREQ(fsid2str(1059), english(1059).c_str());
    EXPECT_STREQ(fsid2str(1216), english(1216).c_str());
    // One log line (level 0) for each refused text, in number order.
    std::vector<std::pair<int, std::string>> expected;
    for (int n : {1059, 1216}) {
        char line[256];
        // The log line is itself a message, 2363, filled with the file name and the text number.
        // The translation leaves it in English, so the expected line can be built from the built
        // file.
        snprintf(line, sizeof line, english(2363).c_str(), "de.krf", n);
        expected.emplace_back(0, line);
    }
    EXPECT_EQ(logged, expected);
    // The translated file's records are its own, read at its own offsets.
    uint8_t *menu = (uint8_t *)vr_read_resource(79, RES_MENU);
    ASSERT_NE(menu, nullptr);
    // Entry 3, counting the root as 0, at 12 bytes an entry; its first word is the text number.
    // Reading it through offsets of the English file would miss, since the longer text has moved
    // the records.
    EXPECT_EQ(krf_word(menu + 12 + MENU_PREFIX_BYTES + 12 * 3), 3002u);  // File > Open
    free(menu);
}

TEST_F(ResourceFile, TranslatedFilesThatDoNotFitAreRefusedAndTheTextsStay) {
    ASSERT_EQ(vr_get_resource_file(0, nullptr), 1);
    // The written file is sound in itself; it is refused because its count of texts, like the
    // count of records in the next one, differs from that of the loaded file.
    std::string more_texts = translated("more.krf", [](Krf_image &i) { i.text_count += 1; });
    std::string more_records = translated("rec.krf", [](Krf_image &i) { i.record_count += 1; });
    std::vector<uint8_t> bytes = read_bytes(built_file());
    bytes[1] = 11;  // another version
    std::string version = write("ver.krf", bytes);
    bytes = read_bytes(built_file());
    bytes[8] = 102;  // another kind
    std::string kind = write("kind.krf", bytes);
    // Remembered to show that a refused file leaves the loaded block in place, at the same
    // address.
    const uint8_t *block = Res_header;
    for (auto &path : {more_texts, more_records, version, kind, dir + "/missing.krf"}) {
        EXPECT_EQ(vr_get_resource_file(0, path.c_str()), 0) << path;
        EXPECT_EQ(Res_header, block);
        EXPECT_STREQ(fsid2str(2360), english(2360).c_str());
    }
}

TEST_F(ResourceFile, LanguageFilesOfAFolderAreListedByName) {
    write("en05100201.krf", read_bytes(built_file()));
    translated("zz.krf", [](Krf_image &i) { i.language = "deutsch"; });
    translated("aa.KRF", [](Krf_image &i) { i.language = "Suomi"; });
    std::vector<uint8_t> bytes = read_bytes(built_file());
    // One changed bit in the word at offset 4 is enough for the file not to count as a language
    // file, so it must be left out of the list.
    bytes[4] ^= 1;
    write("broken.krf", bytes);
    // Ten bytes are fewer than the header needs; the listing must pass over such a file without
    // reading beyond its end.
    write("short.krf", std::vector<uint8_t>(10, 0));
    write("other.txt", read_bytes(built_file()));
    auto files = res_language_files(dir + "/");
    std::vector<std::pair<std::string, std::string>> expected = {
        {"deutsch", "zz.krf"}, {"English", "en05100201.krf"}, {"Suomi", "aa.KRF"}};
    // The names are sorted without regard to case: by plain byte order deutsch would come after
    // Suomi. The ending is matched without regard to case too, so aa.KRF is listed, but other.txt
    // is not, although its content is good.
    EXPECT_EQ(files, expected);
}

TEST_F(ResourceFile, RecordsAndTextsStayWholeWhileTheLanguageChanges) {
    ASSERT_EQ(vr_get_resource_file(0, nullptr), 1);
    std::string german = translated("de.krf", [](Krf_image &i) { i.texts[3002] = "\xC3\x96" "ffnen"; });
    std::atomic<bool> stop{false};
    // The readers only count, and the main thread judges the counts after they have ended.
    std::atomic<int> bad{0}, reads{0};
    auto reader = [&] {
        while (!stop) {
            // The record is a copy made for this call, so it must be whole even if the language
            // changes right after it was read.
            uint8_t *r = (uint8_t *)vr_read_resource(79, RES_MENU);
            const char *text = fsid2str(3002);
            // Either language's text is right here, but a mixture is not. The text is compared
            // some time after fsid2str returned it, so the test also relies on the pointer staying
            // readable across a change of language.
            if (!r || krf_word(r + 8) != RES_GUARD || !krf_check_record(RES_MENU, r + 12, krf_word(r + 4), 0).empty() ||
                (strcmp(text, "\xC3\x96" "ffnen") != 0 && strcmp(text, english(3002).c_str()) != 0))
                bad++;
            free(r);
            reads++;
        }
    };
    std::thread a(reader), b(reader);
    // Each round changes the language twice, so the readers run through 80 changes. The checks
    // inside are EXPECT, because an ASSERT would leave the function with both threads unjoined,
    // which ends the program.
    for (int i = 0; i < 40; i++) {
        EXPECT_EQ(vr_get_resource_file(0, german.c_str()), 1);
        EXPECT_EQ(vr_get_resource_file(0, built_file().c_str()), 1);
    }
    // This has to come before the joins, since the readers loop until they see it.
    stop = true;
    a.join();
    b.join();
    EXPECT_EQ(bad, 0);
    // Without a single read, the count of 0 bad ones would prove nothing.
    EXPECT_GT(reads, 0);
}

// ---------------------------------------------------------------- damaged files

struct Damage {
    // Printed with a failure, and also compared by the translated-file loop to pass over one case,
    // so a change of that name has to be made there too.
    const char *what;
    // Changes the bytes in place. The layout is that of the undamaged file, so its offsets
    // describe f as it was before the change.
    void (*apply)(std::vector<uint8_t> &f, const Krf_layout &l);
};

// Overwrites four bytes at any offset, aligned or not, in the machine's byte order. The caller
// must keep at + 4 within the file.
void put(std::vector<uint8_t> &f, size_t at, uint32_t v) { memcpy(&f[at], &v, 4); }
// The offset of record n as the table in f gives it at the moment, so it must be asked before a
// damage overwrites that table entry.
uint32_t record_at(const std::vector<uint8_t> &f, const Krf_layout &l, int n) {
    return krf_word(&f[l.record_table + 4 * n]);
}

// Each entry spoils one thing in a good file. The offsets follow the layout: text count at 20,
// record count at 24, and the offset of text n at 60 + 4 * n, so 4296 for text 1059. Within a
// record the length is at 4, the guard at 8 and the data at 12. Record 79 is a menu, 285 a dialog
// and 0 the recorded conversions. In the dialog, bytes 14 and 15 of the data are the low and high
// half of the item count, so 0x80 in the second makes it negative.
const Damage damages[] = {
    {"cut in the header", [](std::vector<uint8_t> &f, const Krf_layout &) { f.resize(40); }},
    {"cut in the block", [](std::vector<uint8_t> &f, const Krf_layout &l) { f.resize(l.block_size - 1); }},
    {"text count past the end", [](std::vector<uint8_t> &f, const Krf_layout &) { put(f, 20, 0x40000000); }},
    {"record count past the end", [](std::vector<uint8_t> &f, const Krf_layout &) { put(f, 24, 0xFFFFFFF0); }},
    {"string size past the end", [](std::vector<uint8_t> &f, const Krf_layout &) { put(f, 12, 0x7FFFFFFF); }},
    {"no texts at all", [](std::vector<uint8_t> &f, const Krf_layout &) { put(f, 20, 0); }},
    {"text offset past the block", [](std::vector<uint8_t> &f, const Krf_layout &l) { put(f, 60 + 4 * 1059, l.block_size + 4); }},
    {"text offset into the tables", [](std::vector<uint8_t> &f, const Krf_layout &l) { put(f, 60 + 4 * 1059, l.case_tables); }},
    {"last text without its end",
     [](std::vector<uint8_t> &f, const Krf_layout &l) { memset(&f[l.block_size - 8], 'x', 8); }},
    {"language name without its end", [](std::vector<uint8_t> &f, const Krf_layout &) { memset(&f[32], 'x', 28); }},
    {"record offset past the end",
     [](std::vector<uint8_t> &f, const Krf_layout &l) { put(f, l.record_table + 4 * 79, (uint32_t)f.size() - 4); }},
    {"record offset into the block", [](std::vector<uint8_t> &f, const Krf_layout &l) { put(f, l.record_table + 4 * 79, 64); }},
    {"record length past the end",
     [](std::vector<uint8_t> &f, const Krf_layout &l) { put(f, record_at(f, l, 79) + 4, 0xFFFFFFF0); }},
    {"record guard damaged", [](std::vector<uint8_t> &f, const Krf_layout &l) { put(f, record_at(f, l, 285) + 8, 0); }},
    {"unknown record type", [](std::vector<uint8_t> &f, const Krf_layout &l) { put(f, record_at(f, l, 285), 77); }},
    {"menu root count too large",
     [](std::vector<uint8_t> &f, const Krf_layout &l) { put(f, record_at(f, l, 79) + 12 + MENU_PREFIX_BYTES + 4, 1000); }},
    {"menu child count too large",
     [](std::vector<uint8_t> &f, const Krf_layout &l) { put(f, record_at(f, l, 79) + 12 + MENU_PREFIX_BYTES + 16, 500); }},
    {"menu nested without end",
     [](std::vector<uint8_t> &f, const Krf_layout &l) {
         // every entry a popup of one child: deeper than any menu may go
         uint32_t r = record_at(f, l, 79) + 12 + MENU_PREFIX_BYTES;
         // The number of entries follows from the data length: 72 bytes behind the prefix would be
         // 6 entries of 12.
         uint32_t n = (krf_word(&f[record_at(f, l, 79) + 4]) - MENU_PREFIX_BYTES) / 12;
         // The root at 0 is left as it is. From entry 1 on, the second word becomes a child count
         // of 1 and the third marks a popup, so each entry contains the next.
         for (uint32_t i = 1; i < n; i++) {
             put(f, r + 12 * i + 4, 1);
             put(f, r + 12 * i + 8, MENU_POPUP);
         }
     }},
    {"menu record not whole entries",
     [](std::vector<uint8_t> &f, const Krf_layout &l) { put(f, record_at(f, l, 79) + 4, krf_word(&f[record_at(f, l, 79) + 4]) - 5); }},
    {"dialog item count too large",
     [](std::vector<uint8_t> &f, const Krf_layout &l) { f[record_at(f, l, 285) + 12 + 14] = 60; }},
    {"dialog item count negative",
     [](std::vector<uint8_t> &f, const Krf_layout &l) { f[record_at(f, l, 285) + 12 + 15] = 0x80; }},
    {"dialog control class out of range",
     [](std::vector<uint8_t> &f, const Krf_layout &l) { f[record_at(f, l, 285) + 12 + 16 + 18] = 200; }},
    {"signature record missing", [](std::vector<uint8_t> &f, const Krf_layout &l) { put(f, l.record_table, 0); }},
    {"signature record cut short",
     [](std::vector<uint8_t> &f, const Krf_layout &l) { put(f, record_at(f, l, 0) + 4, 10); }},
    {"another version", [](std::vector<uint8_t> &f, const Krf_layout &) { f[0] = 4; }},
    {"another kind", [](std::vector<uint8_t> &f, const Krf_layout &) { put(f, 8, 100); }},
    {"not a language file", [](std::vector<uint8_t> &f, const Krf_layout &) { put(f, 4, 0x12345678); }},
};

TEST_F(ResourceFile, DamagedFilesAreRefusedWithAReason) {
    const std::vector<uint8_t> good = read_bytes(built_file());
    Krf_layout layout;
    // The offsets used by the damages come from this layout, so the undamaged file has to pass
    // first.
    ASSERT_EQ(krf_check_image(good.data(), good.size(), &layout), "");
    for (auto &d : damages) {
        // A fresh copy each time, so that damages do not add up.
        std::vector<uint8_t> bytes = good;
        d.apply(bytes, layout);
        logged.clear();
        std::string path = write("damaged.krf", bytes);
        EXPECT_EQ(res_load_default_file(path), 0) << d.what;
        // A refused default file leaves nothing loaded, and the reason can still be asked for
        // afterwards.
        EXPECT_EQ(Res_header, nullptr) << d.what;
        EXPECT_FALSE(res_last_problem().empty()) << d.what;
        // One refusal gives exactly one log line, and that line contains the reason. The count is
        // an ASSERT because the line is indexed next.
        ASSERT_EQ(logged.size(), 1u) << d.what;
        EXPECT_NE(logged[0].second.find(res_last_problem()), std::string::npos) << d.what;
    }
    // The same damage in a translated file leaves the English file in force
    // (a translated file needs no conversion record: the English one holds).
    ASSERT_EQ(res_load_default_file(built_file()), 1);
    for (auto &d : damages) {
        if (strstr(d.what, "signature record missing")) continue;
        std::vector<uint8_t> bytes = good;
        d.apply(bytes, layout);
        EXPECT_EQ(vr_get_resource_file(0, write("damaged.krf", bytes).c_str()), 0) << d.what;
        // Checked after each damage, so a refused translation that disturbs the texts in force is
        // found at the case that caused it.
        EXPECT_STREQ(fsid2str(2360), english(2360).c_str());
    }
}

TEST_F(ResourceFile, ADefaultTextThatDoesNotMatchItsRecordedConversionsIsLeftOut) {
    std::vector<uint8_t> bytes = read_bytes(built_file());
    Krf_layout l;
    ASSERT_EQ(krf_check_image(bytes.data(), bytes.size(), &l), "");
    // The text table gives the offset of text 1059 from the start of the file, and the text there
    // ends with a zero byte, so strstr can search it.
    uint32_t at = krf_word(&bytes[l.text_table + 4 * 1059]);
    char *text = (char *)&bytes[at];
    char *conv = strstr(text, "%g");
    ASSERT_NE(conv, nullptr);
    // Only one byte changes and the length stays the same, so the structure checks still pass.
    // What gives the text away is the comparison with the conversions recorded in the file.
    conv[1] = 's';  // now a string conversion where a number is given
    ASSERT_EQ(res_load_default_file(write("bad.krf", bytes)), 1);
    // The text becomes empty instead of being used, because a %s given a number would make printf
    // read that number as an address. The load still succeeds, and a neighbouring text keeps its
    // wording.
    EXPECT_STREQ(fsid2str(1059), "");
    EXPECT_STREQ(fsid2str(1061), english(1061).c_str());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, 0);
}

}  // namespace
