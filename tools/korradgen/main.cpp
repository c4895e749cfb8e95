// korradgen --output <scene folder>: writes the korrad scene into the folder.
#include "korrad_scene.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    std::string folder;
    // Arguments are read as name and value pairs: a later --output replaces an earlier one, and a
    // lone --output with no value leaves folder empty, which ends in the usage text.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--output") == 0)
            folder = argv[i + 1];
    }
    if (folder.empty()) {
        std::fprintf(stderr, "usage: %s --output <scene folder>\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!korrad::WriteScene(folder, error)) {
        std::fprintf(stderr, "korradgen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
