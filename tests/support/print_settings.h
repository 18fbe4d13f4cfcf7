// The print options a test prints with, put back when it ends: printing
// asks no question first unless the test says so, and the footer label,
// the printer (paper) and the option bytes it sets are its own.
#pragma once

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "runtime/globals.h"

class Print_settings {
public:
    Print_settings() {
        std::copy(EV.print_opts, EV.print_opts + 4, opts_);
        text_ = EV.print_text ? EV.print_text : "";
        had_text_ = EV.print_text != nullptr;
        name_ = EV.printer_name ? EV.printer_name : "";
        had_name_ = EV.printer_name != nullptr;
        EV.print_opts[1] = 0;
    }
    ~Print_settings() {
        std::copy(opts_, opts_ + 4, EV.print_opts);
        set(&EV.print_text, had_text_ ? text_.c_str() : nullptr);
        set(&EV.printer_name, had_name_ ? name_.c_str() : nullptr);
    }
    Print_settings(const Print_settings &) = delete;
    Print_settings &operator=(const Print_settings &) = delete;
    // A heap text option (null: none).
    static void set(char **option, const char *text) {
        free(*option);
        *option = text ? strdup(text) : nullptr;
    }

private:
    unsigned char opts_[4];
    std::string text_, name_;
    bool had_text_ = false, had_name_ = false;
};
