// krfdump: prints a language resource file as resource source text, which
// krfc compiles back to the same bytes.
//
//   krfdump FILE.krf     exit 0; a damaged file gives the reason on
//                        standard error and exit 1.
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devtools/krf/krf_image.h"

int main(int argc, char **argv) {
    if (argc != 2 || argv[1][0] == '-') {
        fprintf(stderr, "usage: krfdump FILE.krf\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        fprintf(stderr, "krfdump: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Krf_image image;
    std::string why;
    if (!krf_read(file, &image, &why)) {
        fprintf(stderr, "krfdump: %s: %s\n", argv[1], why.c_str());
        return 1;
    }
    fputs(krf_dump(image).c_str(), stdout);
    return 0;
}
