// Data-definition functions whose source is a stored run.
#include "tests/exchange/small_run.h"

#include "rundata/exchange/data_links.h"

namespace {

// Asks kdf_get_dc_matrix for values from a small stored run, through either a data request or a
// constant request, the other being null. A data request gets a column of x and y points per
// element; a constant request gets rows of values taken at one time. Success returns 1, while a
// refusal returns 0 and leaves a numbered message.
typedef Small_run_test Run_links;

std::vector<float> column_x(void *c) {
    auto *col = (Datadef_column *)c;
    return std::vector<float>(col->x, col->x + col->n_points);
}
std::vector<float> column_y(void *c) {
    auto *col = (Datadef_column *)c;
    return std::vector<float>(col->y, col->y + col->n_points);
}

}  // namespace

TEST_F(Run_links, SeriesOfEveryElementAndConstantsNearATime) {
    std::vector<void *> cols(2);
    Datadef_request req{DATADEF_MARK, "v", nullptr, cols.data(), 2, 0};
    ASSERT_EQ(kdf_get_dc_matrix(&req, nullptr, run.c_str(), "x[r]", 0, 0), 1);
    EXPECT_EQ(column_y(cols[0]), (std::vector<float>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(column_y(cols[1]), (std::vector<float>(6, 10)));
    // Times scaled: t x 2 + 100.
    std::vector<void *> one(1);
    Datadef_request scaled{DATADEF_MARK, "v", nullptr, one.data(), 1, 0};
    // The offset comes before the factor: times 0 and 5 become 100 and 110.
    ASSERT_EQ(kdf_get_dc_matrix(&scaled, nullptr, run.c_str(), "rate", 100, 2), 1);
    EXPECT_EQ(column_x(one[0]), (std::vector<float>{100, 110}));  // a constant over the run's first and last times
    EXPECT_EQ(column_y(one[0]), (std::vector<float>{0.5f, 0.5f}));

    // Only the row pointer is declared here; the call sets it.
    float *rows[1];
    Constdef_request c{CONSTDEF_MARK, "k", rows, 1, 1};
    ASSERT_EQ(kdf_get_dc_matrix(nullptr, &c, run.c_str(), "stock", 3.2f, 0), 1);
    EXPECT_EQ(rows[0][0], 106);  // the saved time nearest 3.2
    // The result is the number passed in the time's place, 4.
    ASSERT_EQ(kdf_get_dc_matrix(nullptr, &c, "", "anything", 4, 0), 1);
    EXPECT_EQ(rows[0][0], 4);
}

TEST_F(Run_links, Refusals) {
    float *rows[2];
    // This asks for two values while rate has one, so even an existing name is refused, with 2025.
    Constdef_request c{CONSTDEF_MARK, "k", rows, 1, 2};
    struct Case {
        const char *file, *name;
        int message;
    } cases[] = {
        {"none.kdf", "rate", 2021}, {nullptr, "nothing", 2022}, {nullptr, "rate", 2025}, {nullptr, "x[", 2020}};
    for (const Case &k : cases) {
        // Cleared for each case, so the last message belongs to this call.
        cap.clear();
        std::string file = k.file ? path(k.file) : run;
        EXPECT_EQ(kdf_get_dc_matrix(nullptr, &c, file.c_str(), k.name, 0, 0), 0) << k.name;
        EXPECT_EQ(cap.numbers().back(), std::make_pair(5, k.message)) << k.name;
    }
}
