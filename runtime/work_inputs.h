// The work's inputs: the files the work under way reads beyond those one
// call names itself (which the call hands to the question with its
// output): the open package, the current model's file with every file its
// equations name, and the command scripts being run. No output takes the
// place of one of them: output_is_input (runtime/trust.h) asks these on
// every road that writes.
#pragma once

#include <string>
#include <vector>

// Who keeps a set of inputs up to date.
enum Work_input_source {
    WORK_PACKAGE,  // the file package open now
    WORK_MODEL,    // the current model: its file and the files its equations name
    WORK_INPUT_SOURCES
};

// What source reads now, in place of what it read before (empty: nothing).
// A relative name is taken from the current folder as it is now.
void set_work_inputs(Work_input_source source, const std::vector<std::string> &files);

// A file the work reads while the hold lives: a command script while its
// lines run (a script a script starts holds its own).
class Work_input_hold {
public:
    explicit Work_input_hold(const std::string &file);
    ~Work_input_hold();
    Work_input_hold(const Work_input_hold &) = delete;
    Work_input_hold &operator=(const Work_input_hold &) = delete;

private:
    unsigned long id_;
};

// Every input of the work now, each by its full name.
std::vector<std::string> work_inputs();
