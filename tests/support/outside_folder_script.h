// Test support: a model's folder with a link out of it to the folder
// beside it, and a command script that tries to reach that folder: through
// a missing folder and "..", by the file-name options of the commands that
// copy, export, name the run and create, and by the names of the files the
// next run reads, which the folder beside holds too (a program run from
// there would read them if a name were taken from its current folder).
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/file_helpers.h"
#include "tests/support/run_program.h"
#include "tests/support/settings_section.h"

struct Outside_folder_script {
    std::string app, outside;  // the model's folder and the folder beside it

    // rate is 2 in the model, 5 in the model folder's changes file and 9 in
    // the other's; the save lists name Stock and inflow.
    static constexpr const char *Model =
        "{UTF-8}\n"
        "Stock = INTEG(inflow, 1)\n\t~\t\n\t~\t\n\t|\n\n"
        "inflow = rate\n\t~\t\n\t~\t\n\t|\n\n"
        "rate = 2\n\t~\t\n\t~\t\n\t|\n\n"
        "INITIAL TIME = 0\n\t~\t\n\t~\t\n\t|\n\n"
        "FINAL TIME = 10\n\t~\t\n\t~\t\n\t|\n\n"
        "TIME STEP = 1\n\t~\t\n\t~\t\n\t|\n\n"
        "SAVEPER = 1\n\t~\t\n\t~\t\n\t|\n\n";

    // Makes dir/app (the model m.kmf, c.cin, s.lst, the link out) and
    // dir/outside; false when the model cannot be compiled.
    bool make(const std::string &dir) {
        namespace fs = std::filesystem;
        app = dir + "/app";
        outside = dir + "/outside";
        fs::create_directories(app);
        fs::create_directories(outside);
        spit(dir + "/m.kmt", Model);
        if (run_program("kmt2kmf", {dir + "/m.kmt", app + "/m.kmf"}, dir) != 0) return false;
        fs::remove(dir + "/m.kmt");
        spit(app + "/c.cin", "rate = 5\n");
        spit(app + "/s.lst", "Stock\n");
        spit(outside + "/c.cin", "rate = 9\n");
        spit(outside + "/s.lst", "inflow\n");
        spit(outside + "/id_rsa", "secret key");
        spit(outside + "/victim.txt", "user's 14 byte");
        fs::create_directory_symlink("../outside", app + "/out");
        return true;
    }

    // The script: a first run, then each way out, a run from the changes
    // file and save list named as written, and the other files of later
    // runs named through the way out; its last line writes "ran" to log.
    std::string script(const std::string &log) const {
        const std::string out = "nonexist/../out/";
        return "SIMULATE>RUNNAME|Current\n"
               "MENU>RUN\n"
               "FILE>COPY|" + out + "id_rsa|stolen.txt\n"
               "MENU>KDF2TAB|Current|" + out + "victim.txt\n"
               "SIMULATE>RUNNAME|" + out + "planted&MENU>RUN\n"
               "FILE>CREATE|" + out + "created.txt\n"
               "SIMULATE>CHGFILE|c.cin\n"
               "SIMULATE>SAVELIST|s.lst\n"
               "SIMULATE>RUNNAME|checked\n"
               "MENU>RUN\n"
               "SIMULATE>OPTPARM|" + out + "c.cin\n"
               "SIMULATE>PAYOFF|" + out + "c.cin\n"
               "SIMULATE>SENSITIVITY|" + out + "c.cin\n"
               "SIMULATE>SENSSAVELIST|" + out + "s.lst\n"
               "LOG>MESSAGE|" + log + "|ran\n";
    }

    // The model's settings section names the files of its next run, its
    // loaded run, its custom graphs and a workbook alias in the folder
    // beside (by "..", through the link and through a missing folder),
    // where each such file lies; false when they cannot be made.
    bool give_outside_settings() {
        const std::string run = app + "/first";
        if (run_program("kesrun", {app + "/m.kmf", "--out", app, "--run", "first"}, app) != 0) return false;
        for (const char *copy : {"loaded.kdf", "data.kdf", "based.kdf"})
            std::filesystem::copy_file(run + ".kdf", outside + "/" + copy);
        std::filesystem::remove(run + ".kdf");
        spit(outside + "/graphs.kgd", "");
        spit(outside + "/people.tab", "people\t1\n");
        if (!add_settings_section(app + "/m.kmf")) return false;
        const std::string lines = "1:../outside/loaded.kdf\n"
                                  "8:../outside/graphs.kgd\n"
                                  "9:../outside/planted\n"
                                  "10:../outside/c.cin\n"
                                  "13:out/data.kdf\n"
                                  "14:nonexist/../out/based.kdf\n"
                                  "17:" + outside + "/s.lst\n"
                                  "30:?people=../outside/people.tab\n";
        FILE *f = fopen((app + "/m.kmf").c_str(), "ab");
        const bool ok = f && fputs(lines.c_str(), f) >= 0;
        return f && fclose(f) == 0 && ok;
    }
    static constexpr int OutsideSettings = 8;  // the names above, each refused

    // The same ways out written with '\', which the file layer reads as a
    // separator: the folder beside also holds a run, a table, a settings
    // file and a tool set for the commands that read or copy one in; false
    // when they cannot be made.
    bool plant_for_backslashes() {
        spit(outside + "/secret.tab", "Time\t1\t2\nX\t4\t5\n");
        spit(outside + "/kestro.ini", "[Settings]\n");
        spit(outside + "/tools.kts", "");
        return run_program("kesrun", {app + "/m.kmf", "--out", outside, "--run", "secret"}, app) == 0;
    }
    // A run as the model's settings set it up, each road of the commands
    // out through "..\" or the link, then a run named checked; its last
    // line writes "ran" to log.
    std::string backslash_script(const std::string &log) const {
        return "MENU>RUN\n"
               "LOG>MESSAGE|..\\outside\\victim.txt|TEXT\n"
               "LOG>CREATE|..\\outside\\victim.txt\n"
               "LOG>MESSAGE|out\\made.log|TEXT\n"
               "MENU>KDF2DAT|Current|..\\outside\\victim.txt\n"
               "MENU>KDF2WK1|Current|out\\victim.txt\n"
               "MENU>KDF2DLIST|Current|..\\outside\\victim.txt\n"
               "MENU>KDF2TAB|..\\outside\\secret.kdf|stolen.tab\n"
               "MENU>TAB2KDF|out\\secret.tab|stolen\n"
               "SIMULATE>CHGFILE|..\\outside\\c.cin\n"
               "SPECIAL>READINI|..\\outside\\kestro.ini\n"
               "SPECIAL>LOADTOOLSET|out\\tools.kts\n"
               "SIMULATE>RUNNAME|..\\outside\\planted&MENU>RUN\n"
               "SIMULATE>RUNNAME|checked\n"
               "MENU>RUN\n"
               "LOG>MESSAGE|" + log + "|ran\n";
    }
    static constexpr int BackslashCommands = 12;  // the lines above that lead out, each refused
    // The model's settings name its run, changes file and save list
    // through "..\" and the link.
    bool give_backslash_settings() {
        if (!add_settings_section(app + "/m.kmf")) return false;
        FILE *f = fopen((app + "/m.kmf").c_str(), "ab");
        const bool ok = f && fputs("9:..\\outside\\planted\n10:..\\outside\\c.cin\n17:out\\s.lst\n", f) >= 0;
        return f && fclose(f) == 0 && ok;
    }
    static constexpr int BackslashSettings = 3;
};
