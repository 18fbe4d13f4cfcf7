// A generated model with a large diagram: variables v0 .. v(words-1), each
// the one before plus, for even ones, the one before that; its view holds
// a word for each on a grid 50 words wide and an arrow for every cause
// (every tenth an arc through its point). Used by tests, screenshots and
// benchmarks of sketch views.
#pragma once

#include <stdio.h>

#include <string>

inline std::string generated_sketch_model(int words) {
    std::string eq = "{UTF-8}\nv0 = 1\n\t~\t\n\t~\t\n\t|\n\n", sk = "\\\\\\---///\nV300\n*generated\n";
    char line[200];
    for (int i = 0; i < words; i++) {
        if (i > 0) {
            snprintf(line, sizeof line, "v%d = v%d%s\n\t~\t\n\t~\t\n\t|\n\n", i, i - 1,
                     i % 2 == 0 && i > 1 ? (" + v" + std::to_string(i - 2)).c_str() : "");
            eq += line;
        }
        snprintf(line, sizeof line, "10,%d,v%d,%d,%d,30,10,8,3,0,0,0,0,0,0\n", i + 1, i, 60 + (i % 50) * 120,
                 40 + (i / 50) * 70);
        sk += line;
    }
    int slot = words + 1;
    for (int i = 1; i < words; i++) {
        int from[2] = {i - 1, i - 2};
        for (int k = 0; k < (i % 2 == 0 && i > 1 ? 2 : 1); k++, slot++) {
            int form = slot % 10 == 0 ? 1 : 0;
            snprintf(line, sizeof line, "1,%d,%d,%d,%d,0,43,0,0,0,0,-1--1--1,,1|(%d,%d)|\n", slot, from[k] + 1, i + 1, form,
                     60 + (i % 50) * 120 - 60, 40 + (i / 50) * 70 - 25);
            sk += line;
        }
    }
    return eq + sk + "///---\\\\\\\n";
}
