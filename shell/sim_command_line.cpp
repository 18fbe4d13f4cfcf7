// The run set-up summary. See sim_command_line.h.
#include "shell/sim_command_line.h"

#include "runtime/globals.h"

namespace {

void add(std::string &out, const char *flag, const char *text) {
    if (!text) return;
    out += flag;
    out += text;
}

}  // namespace

const std::string &_form_comline(Run_setup *setup) {
    std::string out = "sim  ";
    if (setup->run_name) out += setup->run_name;
    if (setup->changes_in_place) out += " -I";
    add(out, " -c ", setup->changes);
    // A null control file becomes empty text, since add() would otherwise drop the flag and hide
    // that the run optimises.
    if (setup->optimise) add(out, " -o ", setup->optimise_control ? setup->optimise_control : "");
    add(out, " -p ", setup->payoff);
    add(out, " -d ", setup->data);
    add(out, " -a ", setup->post_process);
    add(out, " -b ", setup->pre_process);
    // With based_on null neither flag is written, even when resume is set.
    add(out, setup->resume ? " -s " : " -b ", setup->based_on);
    if (EV.quiet_level) out += " -w ";
    if (setup->kalman) out += " -k ";
    setup->command_line = out;
    // The reference is to the set-up's own string: it lives no longer than the set-up, and the
    // next call rewrites it.
    return setup->command_line;
}
