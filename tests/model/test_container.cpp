// The binary container: writing and reading a whole model (every section),
// byte-identical round trips, the record that lands on the first page
// boundary of the Model_block, name lookup after reading, run-file regions
// and datasets, stored blocks and sized handles, the container header, the
// protection test, writing through a temporary file, writing that leaves
// the model untouched meanwhile, and the kesdump listing of the small
// fixture against its golden file.
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "model/store/container.h"
#include "model/model.h"
#include "runtime/handle_ids.h"
#include "runtime/pools.h"
#include "runtime/utf8.h"
#include "runtime/vfile.h"
#include "tests/model/container_fixture.h"

// Each test builds a model in memory with Model_builder, has it written to a scratch path, and
// reads it back with _read_st or inspects the bytes directly, so writer and reader are checked
// against each other and against fixed offsets and sizes. The fixture's cap collects the messages
// raised on the way, and many tests compare its exact list, which also proves that nothing else
// was reported. Descriptors returned by _write_st stay open until the test closes them, and a
// model that was read is given back with _free_st. The command-line tools are run as child
// processes through run_program.
extern char **environ;

namespace {

// Changes ASCII letters alone, so the bytes of a multi-byte UTF-8 character pass through as they
// are.
std::string upper(const std::string &s) {
    std::string out = s;
    for (char &c : out)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return out;
}

// Looks a name up through _hfind on a private, zero-terminated copy, because the lookup takes a
// writable buffer and must not reach into the caller's string. The result is the symbol's word
// offset in its block, or 0 when there is no such name.
uint32_t find_name(Block_slot st, const std::string &name) {
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back(0);
    return _hfind(st, buf.data());
}

// Runs a program with arguments; its standard output and exit status.
int run_program(const std::vector<std::string> &argv, std::string *out, std::string *err) {
    // The process id keeps test processes running side by side apart. Two calls within one process
    // share the same two files, so they must follow one another, as they do here.
    std::string out_file = std::filesystem::temp_directory_path() / ("kesdump-out-" + std::to_string(getpid()));
    std::string err_file = out_file + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC drops whatever an earlier run with the same process id left behind, so the caller
    // gets the output of this run alone.
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char *> args;
    // posix_spawn wants an array of writable char pointers ended by a null one. The pointers refer
    // to the strings in argv, which outlive the call. args[0] also serves as the path, and
    // posix_spawn does not search PATH, so callers pass a full path to the tool.
    for (auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    // Stays -1 if the program cannot be started. In the usual status encoding that value does not
    // count as a normal exit, so the function returns -1, as it also does for a child ended by a
    // signal.
    int status = -1;
    // Waiting for the child comes before reading the two files, since they are complete only once
    // it has ended.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    *out = read_file_bytes(out_file);
    *err = read_file_bytes(err_file);
    unlink(out_file.c_str());
    unlink(err_file.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ------------------------------------------------------------ whole models

TEST_F(Container_test, WriteReadWriteGivesTheSameBytes) {
    Model_builder b("small.kmf");
    build_small_model(b, true);
    // The first file comes from the builder's model, the second from the model read back. A field
    // that is lost or changed in reading and that the writer stores therefore shows up as a
    // difference between the files.
    ASSERT_TRUE(b.write(path("a.kmf")));
    Block_slot st = _read_st(path("a.kmf").c_str(), READ_ST_MODEL);
    ASSERT_NE(st, nullptr) << ::testing::PrintToString(cap.numbers());
    int fd = _write_st(st, -1, path("b.kmf").c_str(), 1);
    ASSERT_GE(fd, 0);
    _v_close(fd);
    std::string a = read_file_bytes(path("a.kmf"));
    std::string bytes = read_file_bytes(path("b.kmf"));
    // Keeps two empty or nearly empty files from passing as equal.
    ASSERT_GT(a.size(), 1000u);
    // Compared as a plain truth value, so that a failure prints the two sizes and not the binary
    // contents.
    EXPECT_TRUE(a == bytes) << "sizes " << a.size() << " and " << bytes.size();
    EXPECT_TRUE(errors().empty());
    _free_st(st);
}

// Writing a model (a live run writes its run file on its own thread while
// the window thread reads the model) changes nothing in it, not even for a
// moment: a thread watching the model's header sees it unchanged.
TEST_F(Container_test, WritingLeavesTheModelUntouched) {
    Model_builder b("small.kmf");
    build_small_model(b, true);
    Block_slot st = b.table();
    // The first write settles what the writer keeps in the header.
    int first = _write_st(st, -1, path("written.kmf").c_str(), 1);
    ASSERT_GE(first, 0);
    _v_close(first);
    // The reference copy has to be taken after the settling write and before the watcher starts,
    // because the watcher compares every later state of the header with it.
    const Model_header before = *model_header(st);
    std::atomic<bool> done{false};
    std::atomic<int> changed{0};
    std::thread watcher([&] {
        while (!done) {
            Model_header now;
            // A copy is taken first and compared afterwards. A change that the writer undoes again
            // before it returns can still be caught here, which a single comparison after each
            // write would miss.
            memcpy(&now, (const void *)model_header(st), sizeof now);
            if (memcmp(&now, &before, sizeof now) != 0) changed++;
        }
    });
    for (int i = 0; i < 200; i++) {
        // Both modes are written in each round, which makes 400 writes for the watcher to look at.
        for (int mode : {0, 1}) {
            int fd = _write_st(st, -1, path("written.kmf").c_str(), mode);
            ASSERT_GE(fd, 0);
            _v_close(fd);
        }
    }
    // The flag ends the watcher's loop, and the join must come before the count is read and before
    // the locals captured by reference go out of scope.
    done = true;
    watcher.join();
    EXPECT_EQ(changed.load(), 0);
}

TEST_F(Container_test, ReadingKeepsEverySection) {
    Model_builder b("small.kmf");
    build_small_model(b, true);
    ASSERT_TRUE(b.write(path("a.kmf")));
    Block_slot st = _read_st(path("a.kmf").c_str(), READ_ST_MODEL);
    ASSERT_NE(st, nullptr);
    Model_header *hd = model_header(st);
    Block_slot src = b.table();
    const Model_header *sh = model_header(src);
    EXPECT_EQ(hd->n_symbols, sh->n_symbols);
    // The sorted table holds symbol offsets, 4 bytes each, and not addresses, so the two models
    // can be compared byte for byte although they lie in different memory.
    EXPECT_EQ(0, memcmp(st_sorted(st), st_sorted(src), 4 * sh->n_symbols));
    // Symbol records come back as they were written.
    for (uint32_t k = 0; k < sh->n_symbols; k++) {
        uint32_t s = st_sorted(src)[k];
        EXPECT_EQ(0, memcmp(symbol_at(st, s), symbol_at(src, s), sizeof(Symbol_record))) << symbol_name(src, s);
    }
    // Each section has its own new handle.
    for (uint32_t id : {hd->names, hd->shapes, hd->units_recs, hd->ranges, hd->user_lists, hd->equations, hd->lex_forms,
                        hd->comments, hd->lookup_data, hd->string_values, hd->protection})
        EXPECT_NE(st_block(id), nullptr);
    // These ids stand for plain handles without a block around them, so they are resolved with
    // handle_id_get where the sections above go through st_block.
    for (uint32_t id : {hd->values, hd->slot_kinds, hd->lookups, hd->views, hd->settings_rec, hd->sorted, hd->hash})
        EXPECT_NE(handle_id_get(id), nullptr);
    // Both models are alive at this point, so equal ids would mean that the read model shares its
    // names with the source.
    EXPECT_NE(hd->names, sh->names);
    EXPECT_EQ(hd->n_lookups, 1u);
    // Reading also points the global lookup table at the model just read.
    EXPECT_EQ(GV.lookups, handle_id_get(hd->lookups));
    const float *values = (const float *)st_words(hd->values);
    EXPECT_EQ(values[1], 100.0f);
    EXPECT_EQ(values[3], 0.03f);
    // Views keep their objects and picture data.
    ASSERT_EQ(hd->view_count, 1);
    Sketch_view_header *v = (Sketch_view_header *)st_words(hd->views);
    EXPECT_EQ(v->n_objects, 4);
    EXPECT_EQ(v->capacity, 8);
    // The offset table must have room for the capacity of 8, not just for the 4 objects in use: 32
    // bytes where 16 would hold the present ones. Otherwise adding a fifth object would write past
    // its end.
    EXPECT_GE(_handle_size(st_words(v->offsets)), 8u * 4);
    Block_slot objects = st_block(v->objects);
    const uint32_t *offsets = st_words(v->offsets);
    // Object k starts offsets[k] words into the objects block. Its reference is a handle id, which
    // has a meaning only within the running process, so reading must give it the id of a newly
    // made handle.
    const Sketch_object_head *pic = (const Sketch_object_head *)(*objects + offsets[2]);
    const uint8_t *data = (const uint8_t *)st_words(pic->reference);
    ASSERT_NE(data, nullptr);
    // The picture data is a sized handle whose first word is its full size, that word included.
    // With a size of 10, byte 9 is the last one, so checking it shows that the end was read too.
    EXPECT_EQ(*(const uint32_t *)data, 10u);
    EXPECT_EQ(data[9], 6);
    const Sketch_object_head *blk = (const Sketch_object_head *)(*objects + offsets[3]);
    ASSERT_NE(st_block(blk->reference), nullptr);
    EXPECT_EQ((*st_block(blk->reference))[7], 9u);
    // The extension holds the header as read.
    Model_extension *ext = st_extension(st);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->owner, st);
    EXPECT_EQ(ext->header.kind, 'H');
    EXPECT_STREQ(ext->header.stamp, "(fixture) From small.kmf");
    EXPECT_EQ(hd->stored_mark & 1, 1);
    EXPECT_EQ(hd->tool_set_index, 0);
    _free_st(st);
}

TEST_F(Container_test, EveryNameIsFoundWithoutCaseAfterReading) {
    Model_builder b("small.kmf");
    build_small_model(b, false);
    // Adds 300 names to the fixture's own, so that lookup and sort order are tested on a table of
    // some size.
    for (int i = 0; i < 300; i++) b.symbol(("Var_" + std::to_string(i)).c_str(), SYM_CONSTANT).constant((float)i);
    b.finish();
    ASSERT_TRUE(b.write(path("many.kmf")));
    Block_slot st = _read_st(path("many.kmf").c_str(), READ_ST_MODEL);
    ASSERT_NE(st, nullptr);
    const Model_header *hd = model_header(st);
    const uint32_t *sorted = st_sorted(st);
    uint32_t named = 0;
    for (uint32_t k = 0; k < hd->n_symbols; k++) {
        uint32_t s = sorted[k];
        std::string name = symbol_name(st, s);
        if (name.empty()) continue;
        named++;
        // The upper-case spelling must lead to the very record that the sorted table names, so the
        // hash table and the sorted table are checked against each other.
        EXPECT_EQ(find_name(st, upper(name)), s) << name;
        if (k > 0) {
            // Strictly less, so two neighbours that are equal without regard to case would fail as
            // well.
            EXPECT_LT(str_ics_cmp(symbol_name(st, sorted[k - 1]), name.c_str()), 0) << name;
        }
    }
    // The loop skips empty names, and this count makes sure that it skipped none.
    EXPECT_EQ(named, hd->n_symbols);
    // A space and an underscore are the same to the lookup, and a run of them counts as one.
    EXPECT_EQ(find_name(st, "var 17"), find_name(st, "VAR__17"));
    // Needed beside the line above, because two failed lookups would both give 0 and compare
    // equal.
    EXPECT_NE(find_name(st, "var 17"), 0u);
    EXPECT_EQ(find_name(st, "no such name"), 0u);
    _free_st(st);
}

TEST_F(Container_test, RecordOnTheFirstPageBoundarySurvives) {
    Model_builder b;
    // _new_st made Time, the four control names and the group.
    uint32_t i = 0;
    while (model_header(b.table())->n_symbols < 1021) b.symbol(("filler " + std::to_string(i++)).c_str(), SYM_AUX);
    b.symbol("on the boundary", SYM_CONSTANT).constant(42.0f).comment("the 1022nd record");
    uint32_t boundary = b.current();
    // Records take 16 words. The last filler starts at word 16364 and ends at 16380, and another
    // 16 words from there would run across word 16384, which is byte 65536. The record is
    // therefore moved up to the boundary itself, leaving a gap of 4 words that a walk over the
    // records has to skip.
    EXPECT_EQ(boundary, 16384u);
    // The equation refers to the record on the boundary, so that offset is stored in the file as a
    // reference and not just as a position.
    b.symbol("after the boundary", SYM_AUX).sum_of({"on the boundary"});
    EXPECT_EQ(b.current(), 16400u);
    b.finish();
    ASSERT_TRUE(b.write(path("paged.kmf")));
    Block_slot st = _read_st(path("paged.kmf").c_str(), READ_ST_MODEL);
    ASSERT_NE(st, nullptr) << ::testing::PrintToString(cap.numbers());
    EXPECT_EQ(find_name(st, "ON THE BOUNDARY"), 16384u);
    EXPECT_EQ(find_name(st, "after the boundary"), 16400u);
    EXPECT_EQ(symbol_at(st, 16384)->type, SYM_CONSTANT);
    Block_slot comments = st_block(model_header(st)->comments);
    EXPECT_STREQ((const char *)(*comments + symbol_at(st, 16384)->comment), "the 1022nd record");
    // The record before the boundary ends 4 words short of it.
    EXPECT_EQ(find_name(st, "filler " + std::to_string(i - 1)), 16364u);
    // A record inserted after reading goes where the walk expects it.
    std::string name = "inserted later";
    // The last record was at 16400, and 16 words on gives 16416. Writing and reading once more
    // then shows that the gap is handled in the same way for a model that has been changed after
    // reading.
    EXPECT_EQ(_hinsert(st, &name[0]), 16416u);
    int fd = _write_st(st, -1, path("again.kmf").c_str(), 1);
    ASSERT_GE(fd, 0);
    _v_close(fd);
    _free_st(st);
    st = _read_st(path("again.kmf").c_str(), READ_ST_MODEL);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(find_name(st, "Inserted Later"), 16416u);
    _free_st(st);
}

TEST_F(Container_test, ModelWithoutOptionalSectionsHasNoneInTheFile) {
    Model_builder b;
    b.symbol("x", SYM_CONSTANT).constant(1.0f);
    b.finish();
    ASSERT_TRUE(b.write(path("bare.kmf")));
    Block_slot st = _read_st(path("bare.kmf").c_str(), READ_ST_MODEL);
    ASSERT_NE(st, nullptr);
    const Model_header *hd = model_header(st);
    EXPECT_EQ(hd->ranges, 0u);
    EXPECT_EQ(hd->user_lists, 0u);
    EXPECT_EQ(hd->values, 0u);
    EXPECT_EQ(hd->lookups, 0u);
    EXPECT_EQ(hd->view_count, 0);
    Model_extension *ext = st_extension(st);
    // Nothing follows the equations: every position is the end of the file.
    uint32_t size = (uint32_t)read_file_bytes(path("bare.kmf")).size();
    // With no section behind the equations, the recorded positions have nothing to point at, yet
    // they are not 0: they hold the file size.
    EXPECT_EQ(ext->header.sect1_pos, size);
    EXPECT_EQ(ext->header.sect3_pos, size);
    EXPECT_EQ(ext->header.data_pos, size);
    _free_st(st);
}

TEST_F(Container_test, ModeOneReadsNoTextsViewsOrSettings) {
    Model_builder b("small.kmf");
    build_small_model(b, true);
    ASSERT_TRUE(b.write(path("a.kmf")));
    Block_slot st = _read_st(path("a.kmf").c_str(), READ_ST_NO_TEXTS);
    ASSERT_NE(st, nullptr);
    const Model_header *hd = model_header(st);
    EXPECT_EQ(hd->equations, 0u);
    EXPECT_EQ(hd->comments, 0u);
    EXPECT_EQ(hd->lex_forms, 0u);
    EXPECT_EQ(hd->protection, 0u);
    EXPECT_EQ(hd->view_count, 0);
    EXPECT_EQ(hd->settings_rec, 0u);
    // Values and lookups are found at their positions all the same.
    ASSERT_NE(st_words(hd->values), nullptr);
    // The sections left out lie in the file all the same, so reading in sequence would land on the
    // wrong bytes. A correct value here shows that the reader went to the recorded position.
    EXPECT_EQ(((const float *)st_words(hd->values))[1], 100.0f);
    EXPECT_NE(st_block(hd->lookup_data), nullptr);
    EXPECT_NE(find_name(st, "BIRTH RATE"), 0u);
    _free_st(st);
}

TEST_F(Container_test, RunFileRegionLeavesTheFileOpenBehindTheBlocks) {
    Model_builder b("small.kmf");
    build_small_model(b, true);
    // The last argument becomes the kind letter in the header, and that letter decides which read
    // modes accept the file.
    ASSERT_TRUE(b.write(path("run.kdf"), 0, 'R'));
    Block_slot st = _read_st(path("run.kdf").c_str(), READ_ST_RUN);
    ASSERT_NE(st, nullptr) << ::testing::PrintToString(cap.numbers());
    const Model_header *hd = model_header(st);
    EXPECT_EQ(hd->equations, 0u);
    EXPECT_EQ(hd->comments, 0u);
    EXPECT_EQ(hd->view_count, 0);
    EXPECT_EQ(hd->settings_rec, 0u);
    EXPECT_EQ(hd->values, 0u);
    EXPECT_NE(hd->slot_kinds, 0u);
    Model_extension *ext = st_extension(st);
    EXPECT_EQ(ext->header.kind, 'R');
    // In this mode the reader hands the open file over in the header, and the caller has to close
    // it. _free_st comes afterwards because ext belongs to the model.
    int fd = (int)ext->header.open_fd;
    // The run data reader goes on right after the slot kinds: for a run
    // file that is where the value array was recorded.
    EXPECT_EQ(_v_lseek(fd, 0, 1), (long)ext->header.sect1_pos);
    EXPECT_EQ(_v_close(fd), 1);
    _free_st(st);
    // A run file is not a model.
    EXPECT_EQ(_read_st(path("run.kdf").c_str(), READ_ST_MODEL), nullptr);
    // Just the last message is looked at here, and it must be the refusal of the run file.
    EXPECT_EQ(errors().back(), std::make_pair(5, 1733));
}

TEST_F(Container_test, DatasetHasAllFourSectionPositionsEqual) {
    Model_builder b("small.kmf");
    build_small_model(b, false);
    ASSERT_TRUE(b.write(path("data.kdf"), 0, 'A'));
    // The writer leaves the header it wrote in the extension of the source model, so the positions
    // can be checked without reading the file back.
    const Container_header &h = st_extension(b.table())->header;
    EXPECT_EQ(h.sect1_pos, h.sect2_pos);
    EXPECT_EQ(h.sect2_pos, h.sect3_pos);
    EXPECT_EQ(h.sect3_pos, h.data_pos);
    EXPECT_EQ(h.data_pos, (uint32_t)read_file_bytes(path("data.kdf")).size());
    Block_slot st = _read_st(path("data.kdf").c_str(), READ_ST_RUN);
    ASSERT_NE(st, nullptr);
    // READ_ST_RUN leaves the file open for a dataset too, so it is closed here before the model
    // goes.
    _v_close((int)st_extension(st)->header.open_fd);
    _free_st(st);
}

TEST_F(Container_test, CommentBeyondTheCommentBlockLosesOnlyItself) {
    Model_builder b("small.kmf");
    build_small_model(b, false);
    uint32_t births = b.sym("births");
    uint32_t rate = b.sym("birth rate");
    // Set 40 words past the end of the comment block. The writer lets the value through, and the
    // reader clears the reference to 0 without a message, while a valid comment of another symbol
    // is kept.
    symbol_at(b.table(), births)->comment = block_header(st_block(model_header(b.table())->comments))->capacity + 40;
    ASSERT_TRUE(b.write(path("c.kmf")));
    Block_slot st = _read_st(path("c.kmf").c_str(), READ_ST_MODEL);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(symbol_at(st, births)->comment, 0u);
    EXPECT_NE(symbol_at(st, rate)->comment, 0u);
    EXPECT_TRUE(errors().empty());
    _free_st(st);
}

TEST_F(Container_test, FunctionSymbolsKeepTheirDescriptorWords) {
    Model_builder b("small.kmf");
    build_small_model(b, false);
    // Bytes 20 to 60 of function symbols are descriptors, not indexes: none
    // of them is checked or changed, for any of the function types.
    std::vector<uint32_t> funcs;
    for (uint8_t type : {143, 144, 145, 146, 147, 148, 159, 160, 161, 162, 163}) {
        b.symbol(("function " + std::to_string(type)).c_str(), type);
        Symbol_record *r = symbol_at(b.table(), b.current());
        // These values lie far beyond the end of the blocks. If they were taken for indexes, the
        // reader would clear them, as it does with a comment that is out of range.
        r->comment = 0x7FFF0001;
        r->store_index = 0x7FFF0002;
        r->group = 0x7FFF0003;
        r->attr_list = 0x7FFF0004;
        funcs.push_back(b.current());
    }
    ASSERT_TRUE(b.write(path("f.kmf")));
    Block_slot st = _read_st(path("f.kmf").c_str(), READ_ST_MODEL);
    ASSERT_NE(st, nullptr) << ::testing::PrintToString(cap.numbers());
    for (uint32_t f : funcs) {
        EXPECT_EQ(symbol_at(st, f)->comment, 0x7FFF0001u) << symbol_name(st, f);
        EXPECT_EQ(symbol_at(st, f)->attr_list, 0x7FFF0004u);
    }
    _free_st(st);
}

TEST_F(Container_test, RunTimeWordsAreNotTakenFromTheFile) {
    Model_builder b("small.kmf");
    build_small_model(b, false);
    Block_slot src = b.table();
    uint32_t pop = b.sym("population");
    Eq_record *e = (Eq_record *)(*st_block(model_header(src)->equations) + symbol_at(src, pop)->first_eq);
    // Both words get values that mean something just while a model is running. They must come back
    // as 0, since what one run left there would mislead the next.
    e->code = 12345;
    uint32_t *lookup = st_words(model_header(src)->lookups);
    lookup[9] = 0xDEADBEEF;  // warning flags of its first user
    ASSERT_TRUE(b.write(path("r.kmf")));
    Block_slot st = _read_st(path("r.kmf").c_str(), READ_ST_MODEL);
    ASSERT_NE(st, nullptr);
    // Looked up afresh in the model just read; the pointer used above still leads into the source
    // model's equations.
    e = (Eq_record *)(*st_block(model_header(st)->equations) + symbol_at(st, pop)->first_eq);
    EXPECT_EQ(e->code, 0u);
    EXPECT_EQ(st_words(model_header(st)->lookups)[9], 0u);
    _free_st(st);
}

// ------------------------------------------------------------ writing

TEST_F(Container_test, WriterGivesTheModelEndingAndLeavesNoTemporaryFile) {
    Model_builder b;
    b.symbol("x", SYM_CONSTANT).constant(1.0f);
    ASSERT_TRUE(b.write(path("plain.txt")));  // mode 1 forces the ending
    EXPECT_TRUE(std::filesystem::exists(path("plain.kmf")));
    int fd = _write_st(b.table(), -1, path("kept.mod").c_str(), 4);  // mode 4 keeps an ending
    ASSERT_GE(fd, 0);
    _v_close(fd);
    EXPECT_TRUE(std::filesystem::exists(path("kept.mod")));
    int files = 0;
    for (auto &entry : std::filesystem::directory_iterator(dir)) {
        files++;
        EXPECT_EQ(entry.path().extension().string().find("tmp"), std::string::npos) << entry.path();
    }
    // Exactly plain.kmf and kept.mod: the forced ending replaced .txt and was not written as a
    // second file, and nothing from the writing itself stayed behind.
    EXPECT_EQ(files, 2);
    EXPECT_EQ(model_header(b.table())->stored_mark & 1, 1);
}

TEST_F(Container_test, FailedWriteLeavesTheUsersFileAsItWas) {
    Model_builder good;
    good.symbol("x", SYM_CONSTANT).constant(1.0f);
    ASSERT_TRUE(good.write(path("user.kmf")));
    std::string before = read_file_bytes(path("user.kmf"));

    // A view whose object block is missing cannot be written.
    Model_builder bad;
    bad.symbol("y", SYM_CONSTANT).constant(2.0f);
    bad.view(4).object(10, 0);
    Sketch_view_header *v = (Sketch_view_header *)st_words(model_header(bad.table())->views);
    uint32_t objects = v->objects;
    // With the id gone, the writer finds a view without its objects and gives up with one message
    // and a negative result. The target path names a good file, so a writer that opened it
    // directly would have destroyed it by then.
    v->objects = 0;
    EXPECT_LT(_write_st(bad.table(), -1, path("user.kmf").c_str(), 1), 0);
    EXPECT_EQ(errors(), (std::vector<std::pair<int, int>>{{5, 1730}}));
    // Puts the id back, so that the view leads to its block again and the bad model is whole when
    // it is released.
    v->objects = objects;
    EXPECT_EQ(read_file_bytes(path("user.kmf")), before);
    int files = 0;
    for (auto &entry : std::filesystem::directory_iterator(dir)) files += entry.is_regular_file() ? 1 : 0;
    // One file means that the failed attempt also removed its temporary file.
    EXPECT_EQ(files, 1);
}

TEST_F(Container_test, WriterAppendsToAnOpenFileAndRecordsAbsolutePositions) {
    Model_builder b("small.kmf");
    build_small_model(b, false);
    int fd = _v_create(path("kmt.tmp").c_str(), 0, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(_v_write(fd, "settings text\n", 14), 14);
    // A descriptor in place of -1 makes the writer go on at the current position of that file, and
    // it returns the same descriptor. The path plays no part in where the bytes go.
    ASSERT_EQ(_write_st(b.table(), fd, path("kmt.tmp").c_str(), 4), fd);
    long end = _v_lseek(fd, 0, 1);
    _v_close(fd);
    std::string bytes = read_file_bytes(path("kmt.tmp"));
    EXPECT_EQ((long)bytes.size(), end);
    Container_header h;
    // The container starts behind the 14 bytes of text. The header is copied out because that
    // offset need not be aligned for it.
    memcpy(&h, bytes.data() + 14, sizeof h);
    EXPECT_EQ(h.kind, 'H');
    // Counted from the start of the file. A position relative to the container would be 14 less.
    EXPECT_EQ(h.data_pos, (uint32_t)end);
    const Container_header &mem = st_extension(b.table())->header;
    EXPECT_EQ(h.sect1_pos, mem.sect1_pos);
    EXPECT_GT(h.sect1_pos, 14u + sizeof h);
}

// ------------------------------------------------------------ blocks and handles

TEST_F(Container_test, StoredBlockHoldsOnlyItsUsedWords) {
    Block_slot b = _hblk_start_raw(4000, 0, 0);
    // The block header takes 5 words, so 12 bytes occupy words 5 to 7 and the next free word is 8.
    // The 4000 bytes asked for give a capacity of 1000 + 5 = 1005 words, of which 8 are stored.
    uint32_t w = _hblk_alloc_raw(b, 12, 0);
    (*b)[w] = 7;
    (*b)[w + 2] = 9;
    int fd = _v_create(path("blk").c_str(), 0, 0);
    ASSERT_EQ(_write_blk(b, fd), 1);
    // A null block counts as written and adds no bytes, as the file size below confirms.
    ASSERT_EQ(_write_blk(nullptr, fd), 1);
    _v_close(fd);
    EXPECT_EQ(read_file_bytes(path("blk")).size(), 8u * 4);
    EXPECT_EQ(block_header(b)->capacity, 1005u);  // restored after the write
    fd = _v_open(path("blk").c_str(), O_RDONLY);
    Block_slot r = _read_blk(fd);
    _v_close(fd);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(block_header(r)->capacity, 8u);
    EXPECT_EQ(block_header(r)->next_free, 8u);
    EXPECT_EQ((*r)[w + 2], 9u);
    // The block grows like any other.
    uint32_t more = _hblk_alloc_raw(r, 4, 0);
    // Read back with a capacity of 8 and all 8 words used, the block has no room left, so this
    // allocation has to enlarge it first.
    EXPECT_EQ(more, 8u);
    _hblk_clear(r);
    _hblk_clear(b);
}

TEST_F(Container_test, CompactBlockRoundTripsThroughBytes) {
    Block_slot c = _cblk_start_raw(0, 0, 1);
    uint32_t a = _cblk_alloc_strcpy(c, "alpha", 0);
    uint32_t d = _cblk_alloc_strcpy(c, "delta", 0);
    // Freeing the first string puts a gap in front of the second, which gives the stored block a
    // free list that is not trivial.
    _cblk_free(c, a);
    // Without a buffer the call just returns the size needed. Unlike a block written with
    // _write_blk, a compact block is stored with its full capacity, because its free space is part
    // of the list.
    uint32_t size = _blk_to_bytes(c, nullptr, 1u << 30);
    EXPECT_EQ(size, block_header(c)->capacity * 4);
    // A limit one word below the size gives 0, so a caller learns of too little room and gets no
    // partial copy.
    EXPECT_EQ(_blk_to_bytes(c, nullptr, size - 4), 0u);
    std::vector<char> bytes(size);
    ASSERT_EQ(_blk_to_bytes(c, bytes.data(), size), size);
    Block_slot copy = nullptr;
    EXPECT_EQ(_blk_from_bytes(bytes.data(), size, &copy), size);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ((const char *)(*copy + d), "delta");
    EXPECT_EQ(block_header(copy)->compact_mark, 'H');
    // The copy's free list still works.
    EXPECT_EQ(_cblk_alloc_strcpy(copy, "alpha", 0), a);
    _hblk_clear(copy);
    // Too short, or a wrong guard, is refused.
    EXPECT_EQ(_blk_from_bytes(bytes.data(), size - 1, &copy), 0u);
    EXPECT_EQ(copy, nullptr);
    bytes[4] ^= 1;
    EXPECT_EQ(_blk_from_bytes(bytes.data(), size, &copy), 0u);
    // Flipping the same bit again restores the guard, so the refusal that follows can have no
    // other cause than the free list.
    bytes[4] ^= 1;
    // A free list that runs backwards is refused.
    uint32_t head;
    memcpy(&head, bytes.data() + 20, 4);
    uint32_t bad = 6;
    memcpy(bytes.data() + 20, &bad, 4);
    EXPECT_EQ(_blk_from_bytes(bytes.data(), size, &copy), 0u);
    _hblk_clear(c);
    // No block needs no bytes, so 0 stands for null here as well as for a refusal.
    EXPECT_EQ(_blk_to_bytes(nullptr, nullptr, 100), 0u);
}

TEST_F(Container_test, BlockWithDamagedGuardIsRepairedAndWritten) {
    Block_slot b = _hblk_start_raw(100, 0, 0);
    _hblk_alloc_raw(b, 8, 0);
    block_header(b)->guard = 0x12345678;
    // The true end of the used part was word 7 (5 for the header and 2 for the 8 bytes). Once this
    // field is spoilt that can no longer be known, so the writer falls back on the capacity, 5 +
    // 25 = 30 words, and stores the whole block.
    block_header(b)->next_free = 500;  // beyond the capacity of 30
    int fd = _v_create(path("g").c_str(), 0, 0);
    ASSERT_EQ(_write_blk(b, fd), 1);
    _v_close(fd);
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{10, 2586}}));
    // The repair is made in the block in memory and not just in the file.
    EXPECT_EQ(block_header(b)->guard, BLOCK_GUARD);
    EXPECT_EQ(block_header(b)->next_free, 30u);
    EXPECT_EQ(read_file_bytes(path("g")).size(), 30u * 4);
    _hblk_clear(b);
}

TEST_F(Container_test, SizedHandlesAreReadWithinTheirBounds) {
    uint32_t size = 10;
    uint8_t *h = (uint8_t *)_handle_alloc(size);
    memcpy(h, &size, 4);
    h[9] = 0x5A;
    int fd = _v_create(path("sized").c_str(), 0, 0);
    ASSERT_EQ(_sized_handle_write(h, fd), 1);
    // Bare size words with no body behind them: 4 leaves no room for data after the size word
    // itself, and the other is one above the limit. A refused size uses up just its 4 bytes, so
    // the next read starts at the next size word.
    for (uint32_t bad : {4u, SIZED_HANDLE_MAX + 1}) ASSERT_EQ(_v_write(fd, &bad, 4), 4);
    uint32_t too_long = 1000;
    ASSERT_EQ(_v_write(fd, &too_long, 4), 4);
    _v_close(fd);
    _handle_free(h);

    fd = _v_open(path("sized").c_str(), O_RDONLY);
    uint8_t *r = (uint8_t *)_sized_handle_read(fd);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(*(uint32_t *)r, 10u);
    EXPECT_EQ(r[9], 0x5A);
    _handle_free(r);
    EXPECT_EQ(_sized_handle_read(fd), nullptr);  // size 4
    EXPECT_EQ(_sized_handle_read(fd), nullptr);  // above 16 MB
    EXPECT_EQ(_sized_handle_read(fd), nullptr);  // body beyond the file: no message
    EXPECT_EQ(_sized_handle_read(fd), nullptr);  // nothing left
    _v_close(fd);
    // Four reads fail and three report it. The size of 1000 is within the bounds, and the missing
    // body behind it is passed over in silence.
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{5, 1740}, {5, 1740}, {5, 1740}}));
}

// ------------------------------------------------------------ header

TEST_F(Container_test, OpeningProbesReadsAndCreatesHeaders) {
    Container_header h;
    memset(&h, 0, sizeof h);
    h.kind = 'H';
    h.byte_order = 0x1234;  // an unknown byte-order mark: probing looks at the magic only
    int fd = _open_kmf_file(path("h.kmf").c_str(), &h, KMF_CREATE, -1);
    ASSERT_GE(fd, 0);
    _v_close(fd);
    fd = _open_kmf_file(path("h.kmf").c_str(), &h, KMF_PROBE, -1);
    ASSERT_GE(fd, 0);
    // Probing puts the position back to the start, so the caller can read the file from its
    // beginning.
    EXPECT_EQ(_v_lseek(fd, 0, 1), 0);
    _v_close(fd);
    Container_header r;
    fd = _open_kmf_file(path("h.kmf").c_str(), &r, KMF_READ, -1);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(r.kind, 'H');
    EXPECT_EQ(r.byte_order, 0x1234);
    _v_close(fd);

    ASSERT_TRUE(write_file_bytes(path("text.kmf"), "{UTF-8}\n" + std::string(300, 'x')));
    // -2 means that the file was opened but is no container, and -1 that it could not be opened or
    // read. Callers can thus try another format after -2.
    EXPECT_EQ(_open_kmf_file(path("text.kmf").c_str(), &r, KMF_PROBE, -1), -2);
    EXPECT_EQ(_open_kmf_file(path("text.kmf").c_str(), &r, KMF_READ, -1), -2);
    EXPECT_EQ(_open_kmf_file(path("missing.kmf").c_str(), &r, KMF_PROBE, -1), -1);
    // Up to here there must be silence: a file of another format is not reported in either mode,
    // nor is a missing file when probing.
    EXPECT_TRUE(cap.numbers().empty());
    EXPECT_EQ(_open_kmf_file(path("missing.kmf").c_str(), &r, KMF_READ, -1), -1);
    // The last argument is the level under which a failure is reported, hence the 7 in the list
    // below.
    EXPECT_EQ(_open_binary_file(path("missing.bin").c_str(), 0, 7), -1);
    // The length is given explicitly. These four bytes end long before the header does, which
    // counts as a failed read with a message and not as a file of another kind.
    ASSERT_TRUE(write_file_bytes(path("short.kmf"), std::string("\x7f\xf7\x17H", 4)));
    EXPECT_EQ(_open_kmf_file(path("short.kmf").c_str(), &r, KMF_READ, -1), -1);
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{5, 1727}, {7, 1739}, {5, 1729}}));
}

// ------------------------------------------------------------ protection

// Answers the password question from a buffer of its own, which the
// reader must have wiped once it compared the answer.
struct Password_answer {
    static const char *text;
    static int asked;
    static char typed[32];
    // Counts the question first, so a cancelled one counts too. A null text stands for the user
    // cancelling.
    static char *answer(const char *) {
        asked++;
        if (!text) return nullptr;
        snprintf(typed, sizeof typed, "%s", text);
        return typed;
    }
    // Looks at the whole buffer and not just at its first byte, since ending the string early
    // would leave the rest of the password in memory. It also holds when nothing was typed, as the
    // buffer starts out zeroed.
    static bool wiped() {
        for (char c : typed)
            if (c) return false;
        return true;
    }
};
char Password_answer::typed[32];
const char *Password_answer::text = nullptr;
int Password_answer::asked = 0;

// Runs each case through a fresh model and file. A null answer is not a refusal in itself: it
// opens the model whose password is null, and fails for the one with "secret".
TEST_F(Container_test, ProtectionTest) {
    struct Case {
        const char *what;
        bool is_protected;
        const char *password;  // of the model
        bool damage_check;     // the stored check value is wrong
        bool hook;             // a password hook answers
        const char *answer;
        bool app_check;  // a screen registered the check value
        bool opens;
        int asked;
    } cases[] = {
        {"not protected", false, nullptr, false, false, nullptr, false, true, 0},
        {"not protected, wrong check", false, nullptr, true, false, nullptr, false, false, 0},
        {"protected, headless", true, "secret", false, false, nullptr, false, false, 0},
        {"protected, cancelled", true, "secret", false, true, nullptr, false, false, 1},
        {"protected, wrong password", true, "secret", false, true, "guess", false, false, 1},
        {"protected, right password", true, "secret", false, true, "secret", false, true, 1},
        {"protected by an empty password", true, nullptr, false, true, nullptr, false, true, 1},
        {"protected, screen knows it", true, "secret", false, true, "guess", true, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cap.clear();
        Model_builder b;
        b.symbol("x", SYM_CONSTANT).constant(1.0f);
        b.protection(c.is_protected, c.password, "A notice for the reader");
        Block_slot p = st_block(model_header(b.table())->protection);
        // The guard word of this block carries the check value. A single wrong bit closes even a
        // model that is not protected, and no error is reported for it.
        if (c.damage_check) block_header(p)->guard ^= 0x100;
        ASSERT_TRUE(b.write(path("p.kmf")));
        Password_answer::text = c.answer;
        Password_answer::asked = 0;
        // Without a hook nobody can be asked, so a protected model stays closed and the count
        // remains 0.
        password_entry_hook = c.hook ? Password_answer::answer : nullptr;
        EV.app_mode = c.app_check ? 1 : 0;
        // The registered value is the block's check value combined with the mask by XOR. When it
        // matches, the model opens without a question, so the wrong answer prepared in that case
        // is never used.
        GV.password_checks[2] = c.app_check ? (block_header(p)->guard ^ PASSWORD_CHECK_MASK) : 0;
        Block_slot st = _read_st(path("p.kmf").c_str(), READ_ST_MODEL);
        EXPECT_EQ(st != nullptr, c.opens);
        EXPECT_EQ(Password_answer::asked, c.asked);
        EXPECT_TRUE(Password_answer::wiped()) << "the typed password is kept: " << Password_answer::typed;
        EXPECT_TRUE(errors().empty()) << ::testing::PrintToString(cap.numbers());
        auto msgs = cap.messages();
        if (c.opens) {
            ASSERT_EQ(msgs.size(), 1u);
            EXPECT_EQ(msgs[0].level, 6);
            // Found at position 0, so the message begins with the notice. It appears for each
            // model that opens, protected or not, and for none that is refused.
            EXPECT_EQ(msgs[0].text.find("A notice for the reader"), 0u);
        } else {
            EXPECT_TRUE(msgs.empty());
        }
        _free_st(st);
    }
}

TEST_F(Container_test, CheckValueUsesAtMostTheBoundedPayload) {
    std::string a(300, 'a');
    std::string b = a;
    b[299] = 'b';
    // The strings differ at byte 299 alone, and that byte does not count. The change at byte 255
    // below does, so the bound lies somewhere from 256 to 299 bytes.
    EXPECT_EQ(protection_check_value(a.data(), 300), protection_check_value(b.data(), 300));
    b[255] = 'b';
    EXPECT_NE(protection_check_value(a.data(), 300), protection_check_value(b.data(), 300));
    // With no bytes to mix in, the seed comes out unchanged.
    EXPECT_EQ(protection_check_value("", 0), PROTECTION_SEED);
}

// ------------------------------------------------------------ kesdump

TEST_F(Container_test, KesdumpListingMatchesTheGoldenFile) {
    Model_builder b("small.kmf");
    build_small_model(b, true);
    ASSERT_TRUE(b.write(path("small.kmf")));
    std::string out, err;
    int status = run_program({std::string(KES_BUILD_DIR) + "/kesdump", path("small.kmf")}, &out, &err);
    EXPECT_EQ(status, 0) << err;
    std::string golden_path = std::string(KES_TEST_DATA) + "/fixtures/small_model.txt";
    // With the variable set, the golden file is replaced by the present listing before it is read,
    // so the comparison then passes for any listing that is not empty. Look through the changed
    // file before keeping it.
    if (getenv("KES_UPDATE_GOLDEN")) write_file_bytes(golden_path, out);
    std::string golden = read_file_bytes(golden_path);
    // A missing golden file stops the test here with its path, where the comparison would print
    // the whole listing.
    ASSERT_FALSE(golden.empty()) << golden_path;
    EXPECT_EQ(out, golden);
}

TEST_F(Container_test, KesdumpReportsOneLineAndFailsOnADamagedFile) {
    Model_builder b("small.kmf");
    build_small_model(b, false);
    ASSERT_TRUE(b.write(path("small.kmf")));
    std::string bytes = read_file_bytes(path("small.kmf"));
    // Half the bytes leave the start of the file in place, so the tool gets some way into the
    // model before the data runs out.
    bytes.resize(bytes.size() / 2);
    ASSERT_TRUE(write_file_bytes(path("half.kmf"), bytes));
    std::string out, err;
    EXPECT_EQ(run_program({std::string(KES_BUILD_DIR) + "/kesdump", path("half.kmf")}, &out, &err), 1);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // The error line is the language file's text, naming the file.
    EXPECT_NE(err.find("half.kmf: "), std::string::npos) << err;
    // The listing tool must give the readable text and not a bare message number.
    EXPECT_EQ(err.find("message "), std::string::npos) << err;
    EXPECT_EQ(run_program({std::string(KES_BUILD_DIR) + "/kesdump", path("none.kmf")}, &out, &err), 1);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// ------------------------------------------------------------ kescode

// kescode prints a model's generated code with each address named by what
// it points at, so that two runs, whose memory lies elsewhere each time,
// print the same text, and two builds of the generator can be compared.
TEST_F(Container_test, KescodePrintsTheSameCodeOnEveryRun) {
    const std::string tool = std::string(KES_BUILD_DIR) + "/kescode";
    // This model is taken from the build directory and not made here, so it must be there before
    // the test runs.
    const std::string model = std::string(KES_BUILD_DIR) + "/kesread.kmf";
    std::string first, second, err;
    ASSERT_EQ(run_program({tool, model}, &first, &err), 0) << err;
    ASSERT_EQ(run_program({tool, model}, &second, &err), 0) << err;
    EXPECT_EQ(first, second);
    // rfind with a start of 0 can match nowhere but at the beginning, which makes this a test of
    // how the output starts.
    EXPECT_EQ(first.rfind("equation records ", 0), 0u) << first.substr(0, 80);
    EXPECT_NE(first.find("\n  code p1\n"), std::string::npos) << first.substr(0, 200);
    EXPECT_NE(first.find(" v1\n"), std::string::npos) << first.substr(0, 200);  // a value slot, named
    EXPECT_NE(first.find("\nsection aux\n"), std::string::npos);
    // Called without a model the tool exits with 2, and with a file it cannot read with 1, so a
    // script can tell wrong usage from a bad file.
    EXPECT_EQ(run_program({tool}, &first, &err), 2);
    EXPECT_EQ(run_program({tool, path("none.kmf")}, &first, &err), 1);
}

}  // namespace
