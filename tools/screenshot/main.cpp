// zrvoshot: a headless screen file (ZORVO_SCREEN's final.txt or snap-N.txt) as a
// PNG, drawn with a code page 437 font in DOS colours, for the documentation.
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/screenshot/screen_file_image.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: zrvoshot SCREEN-FILE PNG-FILE\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "zrvoshot: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string fault;
    const auto cells = screenshot::ReadScreenFile(text.str(), fault);
    if (!cells) {
        std::cerr << "zrvoshot: " << argv[1] << ": " << fault << "\n";
        return 1;
    }
    if (!screenshot::RenderPng(*cells, argv[2], fault)) {
        std::cerr << "zrvoshot: " << fault << "\n";
        return 1;
    }
    return 0;
}
