// Market and allocation built-ins: single rectangular allocations, the
// clearing priority of requesters of one width and the allocations at it,
// the amounts of every profile type, allocation of an available quantity,
// market prices, the buyer-seller matching, and their argument errors.
#include <math.h>

#include <algorithm>

#include "tests/engine/bi_test_support.h"
#include "tests/engine/code_asm.h"
#include "tests/support/message_capture.h"

namespace {

using Numbers = std::vector<std::pair<int, int>>;

class Markets : public Builtin_test {};

double sum_alloc(const std::vector<float> &r, const std::vector<float> &p, double w, double x) {
    double s = 0;
    for (size_t i = 0; i < r.size(); i++) s += ALLOC_P(r[i], p[i], w, x);
    return s;
}

// ------------------------------------------------------------ one width
TEST_F(Markets, SingleAllocation) {
    struct {
        double width, x, want;
    } cases[] = {{2, 5, 5}, {2, 4, 10}, {2, 4.5, 7.5}, {2, 6, 0}, {2, 7, 0}, {2, 3, 10}, {0, 5, 0}, {0, 4.9, 10}};
    for (auto &c : cases) EXPECT_DOUBLE_EQ(ALLOC_P(10, 5, c.width, c.x), c.want) << c.width << " " << c.x;
}

TEST_F(Markets, MarketpClearsTheSupply) {
    const std::vector<float> r = {10, 20, 30}, p = {1, 5, 3};
    Test_var rq({3}, r), pr({3}, p);
    EXPECT_DOUBLE_EQ(_MARKETP(rq.at(), pr.at(), 3, 2, 0), 6);    // nothing to give: highest + h
    EXPECT_DOUBLE_EQ(_MARKETP(rq.at(), pr.at(), 3, 2, -1), 6);
    EXPECT_DOUBLE_EQ(_MARKETP(rq.at(), pr.at(), 3, 2, 60), 0);   // enough for all: lowest - h
    EXPECT_DOUBLE_EQ(_MARKETP(rq.at(), pr.at(), 3, 2, 90), 0);
    for (double supply : {0.5, 5.0, 15.0, 25.0, 29.5, 45.0, 59.0}) {
        double x = _MARKETP(rq.at(), pr.at(), 3, 2, supply);
        EXPECT_NEAR(sum_alloc(r, p, 2, x), supply, 1e-4) << supply;
    }
    Test_var same({3}, {4, 4, 4});
    EXPECT_DOUBLE_EQ(_MARKETP(rq.at(), same.at(), 3, 2, 30), 4);
    // Without width each requester is all or nothing: the priority at which
    // what is left first fits the supply.
    EXPECT_DOUBLE_EQ(_MARKETP(rq.at(), pr.at(), 3, 0, 25), 3);
    EXPECT_EQ(v_fpflags() & (FP_FLAG_ZERO_DIVIDE | FP_FLAG_INVALID), 0u);
}

// Many overlapping requesters: the total served at the clearing priority
// must be the supply also just below the upper edges of the highest
// priorities, where little is left to serve and a running sum of slopes
// between edges had lost most of it.
TEST_F(Markets, MarketpNearAnUpperEdge) {
    const int n = 400;
    const double w = 4, h = w / 2;
    std::vector<float> r(n), p(n);
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (float)((seed >> 8) & 0xFFFF) / 65536.0f;
    };
    for (int i = 0; i < n; i++) {
        r[(size_t)i] = 1 + 99 * next();
        p[(size_t)i] = 100 * next();
    }
    Test_var rq({n}, r), pr({n}, p);
    // The exact total served at x, in doubles.
    auto served = [&](double x) {
        double s = 0;
        for (int i = 0; i < n; i++) {
            double f = (p[(size_t)i] + h - x) / w;
            s += r[(size_t)i] * (f < 0 ? 0 : f > 1 ? 1 : f);
        }
        return s;
    };
    std::vector<float> sorted = p;
    std::sort(sorted.begin(), sorted.end());
    for (int k : {n / 2, n - 40, n - 10, n - 3}) {
        const double edge = (double)sorted[(size_t)k] + (float)h;
        for (double below : {1e-3, 1e-2, 0.3}) {
            const double supply = served(edge - below);
            const double x = _MARKETP(rq.at(), pr.at(), n, w, supply);
            EXPECT_NEAR(served(x), supply, 1e-4 * supply) << k << " " << below;
        }
    }
}

TEST_F(Markets, AllocateByPriority) {
    Message_capture cap;
    Test_var rq({3}, {10, 20, 30}), pr({3}, {1, 5, 3}), out({3}, {9, 9, 9});
    EXPECT_NEAR(_ALLOCATE_BY_PRIORITY(out.at(), rq.at(), pr.at(), 3, 2, 25), 0, 1e-6);
    EXPECT_NEAR(out.values[0], 0, 1e-5);
    EXPECT_NEAR(out.values[1], 20, 1e-5);  // the highest priority first
    EXPECT_NEAR(out.values[2], 5, 1e-4);
    _ALLOCATE_BY_PRIORITY(out.at(), rq.at(), pr.at(), 3, 2, 0);
    EXPECT_EQ(out.values, (std::vector<float>{0, 0, 0}));
    _ALLOCATE_BY_PRIORITY(out.at(), rq.at(), pr.at(), 3, 2, 100);
    EXPECT_EQ(out.values, (std::vector<float>{10, 20, 30}));
    EXPECT_TRUE(cap.numbers().empty());
    // Fewer than one requester: message 1214 and NA.
    EXPECT_TRUE(is_na(_ALLOCATE_BY_PRIORITY(out.at(), rq.at(), pr.at(), 0, 2, 5)));
    EXPECT_EQ(cap.numbers(), (Numbers{{5, BI_MSG_MARKETP_COUNT}}));
    // More requesters than the vectors hold, or than the results fit: the run stops.
    Test_var short_out({2});
    for (auto *o : {out.at(), short_out.at()}) {
        cap.clear();
        int n = o == short_out.at() ? 3 : 4;
        EXPECT_TRUE(leaves_run([&] { _ALLOCATE_BY_PRIORITY(o, rq.at(), pr.at(), n, 2, 5); }));
        EXPECT_EQ(cap.numbers(), (Numbers{{5, BI_MSG_VECTOR_ARG}}));
    }
}

// ------------------------------------------------------------ profiles
TEST_F(Markets, AmountsOfEveryProfileType) {
    struct {
        std::vector<float> profile;
        double q, x;
        int side;
        double want, tol;
    } cases[] = {
        {{0}, 7, 3, 1, 7, 0},           {{0}, -5, 3, 1, 0, 0},           {{0}, 7, 3, 0, 7, 0},
        {{1, 10, 4}, 100, 10, 1, 50, 1e-9}, {{1, 10, 4}, 100, 10, 0, 50, 1e-9}, {{1, 10, 4}, 100, 12, 1, 0, 0},
        {{1, 10, 4}, 100, 7, 1, 100, 0}, {{1, 10, 4}, 100, 7, 0, 0, 0},
        {{1, 10, 0}, 100, 10.01, 1, 30, 1e-6},  // a width below 0.05 counts as 0.05
        {{2, 10, 4}, 100, 10, 1, 50, 1e-9}, {{2, 10, 4}, 100, 9, 1, 87.5, 1e-9},
        {{3, 10, 2}, 100, 10, 1, 50, 1e-9}, {{3, 10, 2}, 100, 12, 1, 15.87, 2e-2},
        {{3, 10, 2}, 100, 8, 1, 84.13, 2e-2},
        {{4, 10, 2}, 100, 10, 1, 50, 1e-9}, {{4, 10, 2}, 100, 8, 1, 100 * (1 - 0.5 * exp(-1.0)), 1e-9},
        {{5, 10, 2, 0.5f}, 100, 20, 1, 100 / sqrt(2.0), 1e-9}, {{5, 10, 2, 0.5f}, 100, 20, 0, 100 * sqrt(0.2), 1e-9},
        {{5, 10, 2, 0}, 100, 20, 1, 100, 0},    {{5, 10, 2, 0.5f}, 100, 1e-7, 0, 0, 0},
    };
    for (auto &c : cases) {
        int k = (int)c.profile.size();
        Test_var q({1}, {(float)c.q}), prof({k}, c.profile);
        EXPECT_NEAR(_MARKET_DS(q.at(), prof.at(), c.x, c.side), c.want, c.tol)
            << "type " << c.profile[0] << " x " << c.x << " side " << c.side;
    }
}

TEST_F(Markets, ProfileErrorsStopTheRun) {
    Message_capture cap({{1171, "#1171 %s"}});
    struct {
        std::vector<float> profile;
        const char *detail;
    } cases[] = {{{7, 1, 1}, "#1176"}, {{-1, 1, 1}, "#1176"}, {{1, 10}, "#1172"}, {{2, 10}, "#1172"},
                 {{3, 10}, "#1173"},   {{4, 10}, "#1174"},    {{5, 10, 2}, "#1175"}, {{5, 0, 2, 0.5f}, "#1175"}};
    for (auto &c : cases) {
        cap.clear();
        Test_var q({1}, {1}), prof({(int)c.profile.size()}, c.profile);
        EXPECT_TRUE(leaves_run([&] { _MARKET_DS(q.at(), prof.at(), 1, 1); })) << c.detail;
        auto msgs = cap.messages();
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs[0].level, 5);
        EXPECT_EQ(msgs[0].text.substr(0, 11), std::string("#1171 ") + c.detail);
    }
}

// ------------------------------------------------------------ allocate available
TEST_F(Markets, AllocateAvailableServesEveryoneWhenThereIsEnough) {
    Test_var out({3}), req({3}, {10, 20, 30}), prof({3, 3}, {1, 1, 2, 1, 5, 2, 1, 3, 2}, {900, 950});
    out.shape.ranges[0] = 900;
    req.shape.ranges[0] = 900;
    EXPECT_EQ(_ALLOCATE_AVAILABLE(out.at(), req.at(), prof.at(), 100), 10.0);
    EXPECT_EQ(out.values, (std::vector<float>{10, 20, 30}));
    // Scarce: rectangular profiles of one width clear as MARKETP does.
    _ALLOCATE_AVAILABLE(out.at(), req.at(), prof.at(), 25);
    EXPECT_NEAR(out.values[0], 0, 1e-3);
    EXPECT_NEAR(out.values[1], 20, 1e-3);
    EXPECT_NEAR(out.values[2], 5, 1e-3);
    // Nothing available: nothing allocated.
    _ALLOCATE_AVAILABLE(out.at(), req.at(), prof.at(), 0);
    for (float v : out.values) EXPECT_NEAR(v, 0, 1e-6);
}

TEST_F(Markets, AllocateAvailableShapeErrors) {
    Message_capture cap;
    Test_var out({3}, {}, {900}), req({3}, {1, 1, 1}, {900}), other({3}, {1, 1, 1}, {901}),
        prof({3, 3}, {1, 1, 2, 1, 5, 2, 1, 3, 2}, {900}), flat({9}, {}, {900}), shortp({3, 2}, {}, {900}),
        scalar({}, {1});
    scalar.shape.n_dims = 0;
    // Each argument: a variable and the element its argument starts at.
    struct Arg {
        Test_var *v;
        int first;
    };
    struct {
        Arg out, req, prof;
        int number;
    } cases[] = {{{&out, 0}, {&scalar, 0}, {&prof, 0}, 1181}, {{&out, 0}, {&req, 1}, {&prof, 0}, 1182},
                 {{&scalar, 0}, {&req, 0}, {&prof, 0}, 1183}, {{&out, 1}, {&req, 0}, {&prof, 0}, 1184},
                 {{&out, 0}, {&other, 0}, {&prof, 0}, 1185},  {{&out, 0}, {&req, 0}, {&flat, 0}, 1186},
                 {{&out, 0}, {&req, 0}, {&prof, 3}, 1187},    {{&out, 0}, {&req, 0}, {&shortp, 3}, 1187}};
    for (auto &c : cases) {
        cap.clear();
        EXPECT_TRUE(leaves_run([&] {
            _ALLOCATE_AVAILABLE(c.out.v->at(c.out.first), c.req.v->at(c.req.first), c.prof.v->at(c.prof.first), 5);
        })) << c.number;
        EXPECT_EQ(cap.numbers(), (Numbers{{5, c.number}}));
    }
}

// ------------------------------------------------------------ market price
TEST_F(Markets, FindMarketPriceBalancesDemandAndSupply) {
    Test_var dq({1}, {100}, {900}), dp({1, 3}, {1, 10, 4}, {900}), sq({1}, {100}, {901}),
        sp({1, 3}, {1, 10, 4}, {901});
    EXPECT_NEAR(_FIND_MARKET_PRICE(dq.at(), dp.at(), sq.at(), sp.at()), 10, 1e-4);
    // Mixed profile types: demand and supply agree at the price.
    Test_var dq2({2}, {100, 50}, {900}), dp2({2, 3}, {2, 12, 4, 3, 8, 2}, {900}), sq2({1}, {80}, {901}),
        sp2({1, 3}, {4, 10, 2}, {901});
    double x = _FIND_MARKET_PRICE(dq2.at(), dp2.at(), sq2.at(), sp2.at());
    double demand = 0;
    for (int i = 0; i < 2; i++) demand += _MARKET_DS(dq2.at(i), dp2.at(3 * i), x, 1);
    double supply = _MARKET_DS(sq2.at(), sp2.at(), x, 0);
    EXPECT_NEAR(demand, supply, 1e-3) << "price " << x;
    // Profiles without a priority range: no price.
    Test_var zp({1, 1}, {0}, {900}), zs({1, 1}, {0}, {901});
    EXPECT_TRUE(is_na(_FIND_MARKET_PRICE(dq.at(), zp.at(), sq.at(), zs.at())));
    // A profile variable over the wrong range stops the run.
    Message_capture cap;
    EXPECT_TRUE(leaves_run([&] { _FIND_MARKET_PRICE(dq.at(), sp.at(), sq.at(), sp.at()); }));
    EXPECT_EQ(cap.numbers(), (Numbers{{5, BI_MSG_PRICE_FIRST + 2}}));
}

// ------------------------------------------------------------ matching
TEST_F(Markets, MarketMatchSettles) {
    // Two buyers (range 900), two sellers (range 901), profile width 3.
    Test_var matches({2, 2}, {}, {900, 901}), bq({2}, {10, 6}, {900}), bp({2, 3}, {1, 10, 4, 1, 11, 4}, {900}),
        bsp({2, 2, 3}, {1, 10, 4, 1, 10, 4, 1, 10, 4, 1, 10, 4}, {900, 901}), sq({2}, {8, 5}, {901}),
        sp({2, 3}, {1, 9, 4, 1, 10, 4}, {901}), ssp({2, 2, 3}, {1, 10, 4, 1, 10, 4, 1, 10, 4, 1, 10, 4}, {901, 900}),
        conv({2, 2}, {1, 1, 1, 0}, {900, 901});
    Message_capture cap;
    EXPECT_FALSE(leaves_run([&] { _MARKET_MATCH(matches.at(), bq.at(), bp.at(), bsp.at(), sq.at(), sp.at(), ssp.at(),
                                                conv.at()); }));
    EXPECT_TRUE(cap.numbers().empty());
    for (float m : matches.values) {
        EXPECT_TRUE(isfinite(m));
        EXPECT_GE(m, 0);
    }
    EXPECT_EQ(matches.values[3], 0);  // a pair without a conversion factor trades nothing
    EXPECT_LE(matches.values[0] + matches.values[1], 10 + 1e-3);
    EXPECT_LE(matches.values[0] + matches.values[2], 8 + 1e-3);
    EXPECT_GT(matches.values[0] + matches.values[1] + matches.values[2], 0);
    // A matches variable over the wrong ranges stops the run.
    Test_var wrong({2, 2}, {}, {901, 900});
    cap.clear();
    EXPECT_TRUE(leaves_run(
        [&] { _MARKET_MATCH(wrong.at(), bq.at(), bp.at(), bsp.at(), sq.at(), sp.at(), ssp.at(), conv.at()); }));
    EXPECT_EQ(cap.numbers(), (Numbers{{5, BI_MSG_MATCH_FIRST + 4}}));
}

// ------------------------------------------------------------ through code
TEST_F(Markets, InterpreterPassesTheRequesterCountAsAnInteger) {
    Test_var out({3}), rq({3}, {10, 20, 30}), pr({3}, {1, 5, 3});
    Vecarg_record recs[3] = {out.arg, rq.arg, pr.arg};
    GV.vecarg_info = recs;
    Code_asm a;
    a.dest(values).op(OP_PUSH_VECARG).num(0).addr(out.values.data());
    a.op(OP_PUSH_VECARG).num(1).addr(rq.values.data()).op(OP_PUSH_VECARG).num(2).addr(pr.values.data());
    a.push(2.6f).push(2).push(25).op(OP_ALLOCATE_BY_PRIORITY).end();  // 2.6 requesters: 3
    _eval_eq(a.block());
    EXPECT_NEAR(out.values[1], 20, 1e-5);
    EXPECT_NEAR(out.values[2], 5, 1e-4);
    GV.vecarg_info = nullptr;
}

}  // namespace
