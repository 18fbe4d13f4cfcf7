// Test support: an environment variable set for a while (a home, a search
// path, a folder for temporary files) and given back as it was, however the
// test leaves: a failed assertion must not leave it to the tests after.
#pragma once

#include <stdlib.h>

#include <string>

// An environment variable set (or, named alone, unset) for the object's
// life and given back as it was when it goes, however the test leaves.
class Environment_set {
public:
    Environment_set(const char *name, const std::string &value) : Environment_set(name) {
        setenv(name, value.c_str(), 1);
    }
    explicit Environment_set(const char *name) : name_(name) {
        const char *before = getenv(name);
        had_ = before != nullptr;
        if (before) before_ = before;
        unsetenv(name);
    }
    ~Environment_set() {
        if (had_)
            setenv(name_, before_.c_str(), 1);
        else
            unsetenv(name_);
    }
    Environment_set(const Environment_set &) = delete;
    Environment_set &operator=(const Environment_set &) = delete;

private:
    const char *name_;
    std::string before_;
    bool had_ = false;
};
