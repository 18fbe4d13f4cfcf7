// Numeric routines: autocorrelation against hand-worked and directly
// computed coefficients, the FFT amplitudes against a plain DFT, bad counts
// and spans, a flat series under trapping masks, and the pair search.
#include <gtest/gtest.h>
#include <math.h>
#include <sys/wait.h>
#include <unistd.h>

#include <complex>
#include <limits>
#include <vector>

#include "runtime/fpmask.h"
#include "runtime/numeric.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "tests/support/message_capture.h"

namespace {

// These tests run the autocorrelation, the FFT amplitudes and the pair search against hand-worked
// values or slow direct formulas. Both numeric routines take the series length through a pointer
// and overwrite it with the length of the result, so tests reload the count before a call and
// check it before indexing the result. SetUp clears the exception flags after masking, so a later
// check for zero flags speaks about the test's own calls. Trapping behaviour is tried in a forked
// child, since a trap would end the process.
class Numeric : public ::testing::Test {
protected:
    void SetUp() override {
        setup_mutex();
        v_fpmask();
        v_fpclear();
    }
};

// Coefficients straight from the definition, with the variance taken as the
// mean squared deviation (two passes).
std::vector<double> autocorr_by_definition(const std::vector<float> &x, int lags) {
    double n = (double)x.size(), m = 0, c0 = 0;
    for (float v : x) m += v;
    m /= n;
    for (float v : x) c0 += (v - m) * (v - m);
    c0 /= n;
    std::vector<double> r;
    for (int k = 0; k < lags; k++) {
        double c = 0;
        // Starting at k keeps i - k from going below zero, which would wrap around in an unsigned
        // index.
        for (size_t i = (size_t)k; i < x.size(); i++) c += (x[i] - m) * (x[i - (size_t)k] - m);
        // Each lag is averaged over its own n - k products, not over n. The series must vary and
        // be longer than the largest lag, or this divides by zero.
        r.push_back(c / (n - k) / c0);
    }
    return r;
}

TEST_F(Numeric, AutocorrOfARampByHand) {
    // Mean 3, variance 11 - 9 = 2; lag 1: (2 + 0 + 0 + 2) / 4 / 2;
    // lag 2: (0 - 1 + 0) / 3 / 2.
    std::vector<float> x = {1, 2, 3, 4, 5};
    int count = 5;
    // A span of 2 with step 1 asks for lags 0, 1 and 2, hence the count of 3 that replaces the 5.
    float *r = _autocorr(x.data(), &count, 2, 1);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(r[0], 1.0f);
    EXPECT_NEAR(r[1], 0.5, 1e-6);
    EXPECT_NEAR(r[2], -1.0 / 6, 1e-6);
}

TEST_F(Numeric, AutocorrMatchesTheDefinition) {
    // The last series has a large mean and a variance below 3. Its squares are near 1e8, where
    // neighbouring floats are 8 apart, so sums held in single precision would lose the variance
    // altogether.
    const std::vector<std::vector<float>> series = {
        {2, 7, 1, 8, 2, 8, 1, 8, 2, 8},
        {0.5f, -1.25f, 3, 3, -2, 0.75f, 10, -4},
        {1e4f, 1e4f + 1, 1e4f + 3, 1e4f + 2, 1e4f + 5, 1e4f + 4, 1e4f + 1},
    };
    for (const std::vector<float> &x : series) {
        int count = (int)x.size();
        // The span of 5 is below the length of the shortest series, 7, so the number of lags is
        // not cut here.
        float *r = _autocorr(x.data(), &count, 5, 1);
        ASSERT_EQ(count, 6);
        std::vector<double> want = autocorr_by_definition(x, count);
        for (int k = 0; k < count; k++) EXPECT_NEAR(r[k], want[(size_t)k], 1e-4) << "lag " << k;
    }
}

// The count is span / step rounded to the nearest whole number, plus one for lag 0, then held
// between 1 and n. So 2.6 gives 3 + 1 = 4, 2.4 gives 2 + 1 = 3, and a span of 100 is cut to 10.
// Negative or NaN quotients give 1, and a series length of zero or less gives 0.
TEST_F(Numeric, AutocorrNumberOfLags) {
    struct Case {
        int n;
        float span, step;
        int want;
    } cases[] = {
        {10, 3, 1, 4},
        {10, 2.6f, 1, 4},
        {10, 2.4f, 1, 3},
        {10, 1, 0.5f, 3},
        {10, 0.4f, 1, 1},
        {10, 9, 1, 10},
        {10, 100, 1, 10},
        {10, 3, 0, 10},  // span / 0: every lag
        {10, -5, 1, 1},
        {10, 3, -1, 1},
        {10, std::numeric_limits<float>::quiet_NaN(), 1, 1},
        {1, 3, 1, 1},
        {0, 3, 1, 0},
        {-4, 3, 1, 0},
    };
    std::vector<float> x = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " span " << c.span << " step " << c.step);
        int count = c.n;
        float *r = _autocorr(x.data(), &count, c.span, c.step);
        // Even an empty result has a non-null pointer, but with a count of 0 there is no element
        // to read, which is why the check of r[0] is guarded.
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(count, c.want);
        if (count > 0) {
            EXPECT_EQ(r[0], 1.0f);
        }
    }
    // The rows divide by zero and pass NaN, yet no exception flag may remain set for the caller.
    EXPECT_EQ(v_fpflags(), 0u);
}

TEST_F(Numeric, AutocorrOfAFlatSeriesIsNotFiniteBeyondTheFirst) {
    // Levels such as 0.1 fill the whole float mantissa, where rounding could leave a tiny variance
    // and so finite quotients. The zero and small whole levels have no such residue.
    for (float level : {0.0f, 0.1f, 5.0f, -3.3f}) {
        std::vector<float> x(10, level);
        int count = 10;
        float *r = _autocorr(x.data(), &count, 3, 1);
        ASSERT_EQ(count, 4);
        EXPECT_EQ(r[0], 1.0f);
        for (int k = 1; k < 4; k++) EXPECT_FALSE(std::isfinite(r[k])) << level << " lag " << k;
    }
    // The caller's flags are left as they were.
    EXPECT_EQ(v_fpflags(), 0u);
}

// Runs body in a child with the run's traps unmasked; 0 when it finished.
template <class F>
int exit_status_unmasked(F body) {
    // A trap kills only the child, and the parent turns that into a number: the child's exit code,
    // 1000 plus the signal number if it was killed, or -1 if fork or wait failed.
    pid_t pid = fork();
    if (pid == 0) {
        // Flags left by earlier arithmetic are dropped before traps are enabled, so what follows
        // is judged on its own operations.
        v_fpclear();
        v_fpunmask();
        body();
        // Leaving through _exit keeps the child from returning into the test runner and from
        // flushing output buffers copied from the parent.
        _exit(0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// A failed expectation inside the child would not reach the parent's results, so the body reports
// by exit code: 2 for a finite coefficient, 3 for a changed mask state.
TEST_F(Numeric, OddSeriesDoNotTrapUnderRunMasks) {
    EXPECT_EQ(exit_status_unmasked([] {
                  std::vector<float> flat(10, 2.0f);
                  int count = 10;
                  float *r = _autocorr(flat.data(), &count, 3, 1);
                  if (std::isfinite(r[1])) _exit(2);
                  // The caller's unmasked state comes back.
                  if ((v_fpstate() & FP_MASK_ALL) != FP_MASK_RUN) _exit(3);
                  float inf = std::numeric_limits<float>::infinity();
                  // Adding inf and -inf is an invalid operation, and products of values near 3e38
                  // overflow a float. The zero step below adds a division by zero.
                  std::vector<float> wild = {inf, -inf, 3e38f, -3e38f, 1};
                  count = 5;
                  _autocorr(wild.data(), &count, 2, 0);
                  // The previous call replaced the count with its number of lags, so it must be
                  // set again.
                  count = 5;
                  _four1(wild.data(), &count, 1);
              }),
              0);
}

// Amplitudes of the DFT with a positive exponent over x zero-padded to n.
std::vector<double> dft_amplitudes(const std::vector<float> &x, size_t n) {
    std::vector<double> out;
    for (size_t k = 0; k < n; k++) {
        std::complex<double> s = 0;
        // Stopping at x.size() is the zero padding: missing samples would add nothing to the sum,
        // while n still sets the bin spacing.
        for (size_t j = 0; j < x.size(); j++) s += (double)x[j] * std::polar(1.0, 2 * M_PI * (double)(k * j) / (double)n);
        out.push_back(std::abs(s));
    }
    return out;
}

// The amplitudes are not divided by the length, so four ones give 4 in bin 0. Short input is
// padded: {1, 2, 3} becomes four values, bin 1 is |1 + 2i - 3| = sqrt(8) and bin 2 is 1 - 2 + 3 =
// 2.
TEST_F(Numeric, Four1AgainstValuesWorkedByHand) {
    const double half = sqrt(0.5);
    struct Case {
        std::vector<float> x;
        std::vector<double> want;
    } cases[] = {
        {{1, 0, 0, 0}, {1, 1, 1, 1}},
        {{1, 1, 1, 1}, {4, 0, 0, 0}},
        {{0, 1, 0, 0}, {1, 1, 1, 1}},
        {{1, -1, 1, -1}, {0, 0, 4, 0}},
        // cos(2 pi 2 n / 8): half the length at bins 2 and 6.
        {{1, 0, -1, 0, 1, 0, -1, 0}, {0, 0, 4, 0, 0, 0, 4, 0}},
        // cos(2 pi n / 8).
        {{1, (float)half, 0, -(float)half, -1, -(float)half, 0, (float)half}, {0, 4, 0, 0, 0, 0, 0, 4}},
        {{3}, {3, 3}},
        {{1, 2}, {3, 1}},
        {{1, 2, 3}, {6, sqrt(8.0), 2, sqrt(8.0)}},
    };
    for (const Case &c : cases) {
        std::vector<float> x = c.x;  // exactly sized: reading past it shows under ASan
        int count = (int)x.size();
        float *a = _four1(x.data(), &count, 0);
        ASSERT_EQ(count, (int)c.want.size());
        for (int k = 0; k < count; k++) EXPECT_NEAR(a[k], c.want[(size_t)k], 1e-5) << "bin " << k;
        // With a last argument of 0 the caller's samples must stay exactly as they were.
        EXPECT_EQ(x, c.x);
    }
}

// The length grows to the next power of two and is at least 2: 5 becomes 8, 8 stays, 17 becomes 32
// and 1 becomes 2.
TEST_F(Numeric, Four1MatchesADirectTransformWithZeroPadding) {
    struct Case {
        int n;
        int want;
    } cases[] = {{1, 2}, {2, 2}, {5, 8}, {8, 8}, {11, 16}, {16, 16}, {17, 32}, {100, 128}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        std::vector<float> x;
        for (int i = 0; i < c.n; i++) x.push_back((float)(sin(0.7 * i) * 3 + (i % 3) - 0.25 * i));
        int count = c.n;
        float *a = _four1(x.data(), &count, 0);
        ASSERT_EQ(count, c.want);
        std::vector<double> want = dft_amplitudes(x, (size_t)count);
        // The tolerance grows with the amplitude, as float error does, and the added 1 keeps it
        // usable for bins near zero.
        for (int k = 0; k < count; k++) EXPECT_NEAR(a[k], want[(size_t)k], 1e-4 * (1 + want[(size_t)k])) << "bin " << k;
    }
}

TEST_F(Numeric, Four1RemovesTheMeanInTheCallersArray) {
    const std::vector<float> before = {1, 2, 3, 4, 6};
    std::vector<float> x = before;
    int count = 5;
    float *a = _four1(x.data(), &count, 1);
    ASSERT_EQ(count, 8);
    // The mean is taken over the 5 real samples, not the 8 padded slots: 16 / 5 = 3.2.
    const float mean = 16.0f / 5;
    for (size_t i = 0; i < x.size(); i++) EXPECT_EQ(x[i], before[i] - mean);
    EXPECT_NEAR(a[0], 0, 1e-5);
    // The array now holds the deviations, so the direct transform of it must match. Bin 0 is their
    // sum, which is why it is near zero.
    std::vector<double> want = dft_amplitudes(x, 8);
    for (int k = 0; k < 8; k++) EXPECT_NEAR(a[k], want[(size_t)k], 1e-4) << "bin " << k;
}

TEST_F(Numeric, Four1EmptyAndNegativeCounts) {
    for (int n : {0, -1, -1000}) {
        int count = n;
        // The null pointer shows that no sample is read for these counts; the result is still a
        // valid pair of zeros.
        float *a = _four1(nullptr, &count, 1);
        ASSERT_EQ(count, 2);
        EXPECT_EQ(a[0], 0.0f);
        EXPECT_EQ(a[1], 0.0f);
    }
}

TEST_F(Numeric, Four1RefusesASeriesTooLongForScratchMemory) {
    Message_capture cap;
    float x[4] = {1, 2, 3, 4};
    // The count claims far more samples than x holds, so the refusal has to come before any of
    // them is read.
    int count = (1 << 28) + 1;
    EXPECT_EQ(run_with_top_recovery([&] { _four1(x, &count, 1); }), 9);
    std::vector<std::pair<int, int>> want = {{9, 205}};
    EXPECT_EQ(cap.numbers(), want);
}

// The result is the index of the pair, not of the word, or -1 if the key is absent. Keys compare
// as unsigned: taken as signed, 0x80000000 would sort before 3 and break the order. The row with
// length 5 asks for a key stored at index 5, which must stay out of reach.
TEST_F(Numeric, FindPosoffIndex) {
    // Pairs sorted by their second word.
    const uint32_t pairs[] = {10, 3, 11, 7, 12, 9, 13, 20, 14, 31, 15, 0x80000000u, 16, 0xFFFFFFFFu};
    const int n = 7;
    struct Case {
        int n;
        uint32_t key;
        int want;
    } cases[] = {
        {n, 3, 0},          {n, 0xFFFFFFFFu, 6}, {n, 9, 2},   {n, 20, 3},  {n, 0x80000000u, 5},
        {n, 8, -1},         {n, 0, -1},          {n, 2, -1},  {n, 32, -1}, {n, 0xFFFFFFFEu, -1},
        {5, 0x80000000u, -1}, {1, 3, 0},         {1, 7, -1},  {0, 3, -1},  {-5, 3, -1},
    };
    for (const Case &c : cases) EXPECT_EQ(find_posoff_index(pairs, c.n, c.key), c.want) << c.n << " " << c.key;
    EXPECT_EQ(find_posoff_index(nullptr, 0, 3), -1);

    // Every key of a longer array is found; the gaps between them are not.
    std::vector<uint32_t> many;
    // The keys are the odd numbers 5 to 2005, and the first words run from 0 to 1000.
    for (uint32_t i = 0; i < 1001; i++) {
        many.push_back(i);
        many.push_back(5 + 2 * i);
    }
    for (int i = 0; i < 1001; i++) {
        ASSERT_EQ(find_posoff_index(many.data(), 1001, 5 + 2 * (uint32_t)i), i);
        // Probes such as 6 lie between keys but do occur as first words, so a search that looked
        // at the wrong word would be caught. The last probe, 2006, is past the end.
        ASSERT_EQ(find_posoff_index(many.data(), 1001, 6 + 2 * (uint32_t)i), -1);
    }
}

}  // namespace
