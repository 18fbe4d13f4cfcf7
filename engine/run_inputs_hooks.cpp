// Puts the run-input, payoff and Kalman services into the run's hooks
// (a hook already set, by a test or a tool, is left as it is).
#include "analysis/kalman.h"
#include "analysis/payoff.h"
#include "analysis/sensitivity.h"
#include "engine/game.h"
#include "engine/interp.h"
#include "engine/run_inputs.h"

void run_inputs_install() {
    Run_hooks &h = run_hooks;
    if (!h.setup_payoff) h.setup_payoff = setup_payoff;
    if (!h.hold_payoff) h.hold_payoff = hold_payoff;
    if (!h.pay_report) h.pay_report = pay_report;
    if (!h.setup_kalman) h.setup_kalman = _setup_kalman;
    if (!h.kalman_predict) h.kalman_predict = kalman_predict;
    if (!h.setup_resume) h.setup_resume = setup_resume;
    if (!h.restore_held_delays) h.restore_held_delays = restore_held_delays;
    if (!h.restart_game) h.restart_game = _restart_game;
    if (!h.read_game_delays) h.read_game_delays = read_game_delays;
    // The data equations' marks (ops 15, 16, 77) and reads of missing points (op 97).
    if (!interp_builtins.find_exog) interp_builtins.find_exog = find_exog;
    if (!interp_builtins.check_time_shift_usage) interp_builtins.check_time_shift_usage = check_time_shift_usage;
    analysis_install();
}
