// Test support: the exit statuses a program's usage and its manual page
// list, as a reader finds them.
#pragma once

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "tests/support/file_helpers.h"

// The manual page of the program in man/ with the escaped hyphens plain
// ("" when it has none).
inline std::string man_text(const std::string &program) {
    std::string text = slurp(std::string(KES_TEST_DATA) + "/../../man/" + program + ".1");
    for (size_t at; (at = text.find("\\-")) != std::string::npos;) text.replace(at, 2, "-");
    return text;
}

// The programs that have a manual page in man/.
inline std::set<std::string> manual_pages() {
    std::set<std::string> programs;
    for (const auto &e : std::filesystem::directory_iterator(std::string(KES_TEST_DATA) + "/../../man"))
        if (e.path().extension() == ".1") programs.insert(e.path().stem().string());
    return programs;
}

// The exit statuses the usage lists ("Exit status: 0 ..., 1 ..., 2 ...").
inline std::set<int> exit_statuses_of_usage(const std::string &usage) {
    std::set<int> statuses;
    const size_t at = usage.find("Exit status:");
    if (at == std::string::npos) return statuses;
    const std::string line = usage.substr(at, usage.find(".\n", at) - at);
    static const std::regex status(R"([:,]\s+([0-9]+) )");
    for (std::sregex_iterator it(line.begin(), line.end(), status), end; it != end; ++it)
        statuses.insert(std::stoi((*it)[1]));
    return statuses;
}

// The exit statuses of the manual page's EXIT STATUS section.
inline std::set<int> exit_statuses_of_page(const std::string &man) {
    std::set<int> statuses;
    const size_t at = man.find(".SH EXIT STATUS\n");
    if (at == std::string::npos) return statuses;
    const std::string section = man.substr(at, man.find(".SH ", at + 4) - at);
    static const std::regex status(R"(\n\.B ([0-9]+)\n)");
    for (std::sregex_iterator it(section.begin(), section.end(), status), end; it != end; ++it)
        statuses.insert(std::stoi((*it)[1]));
    return statuses;
}
