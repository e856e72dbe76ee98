// zrvoimg: builds a FAT floppy image or a partitioned hard-disk image in one call.
//   zrvoimg floppy IMAGE [options]
//   zrvoimg disk IMAGE --disk-size KB --partition KB[:TYPE] ... [options]
// Options for the (first) file system: --size KB, --fat 12|16, --label TEXT,
// --serial HEX, --dir DOSDIR, --file DOSPATH=HOSTFILE[:ATTRS] (ATTRS of r h s a).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/host_options.h"
#include "tools/images/make_image.h"

namespace {

// Turns a command line into the FileSystem and HardDisk descriptions that MakeFloppyImage and
// MakeHardDiskImage build from. main fills both descriptions option by option, reading each host
// file into memory as it goes, and calls a maker only once the whole line has been parsed. A wrong
// option therefore ends the run before the image path is touched. Bad numbers and failing tools
// arrive as exceptions at one handler, which prints the message and returns 1.
constexpr const char* kHelp =
    "usage: zrvoimg floppy IMAGE [options]\n"
    "       zrvoimg disk IMAGE --disk-size KB --partition KB[:TYPE]... [options]\n"
    "options: --size KB  --fat 12|16  --label TEXT  --serial HEX\n"
    "         --dir DOSDIR  --file DOSPATH=HOSTFILE[:ATTRS]  (ATTRS: r h s a)\n"
    "A disk's first FAT partition (type 1, 4, 6 or E) gets the file system.\n"
    "An image that cannot be finished is removed.\n"
    "--help shows this text, --version the suite's and the pattern set's versions.\n"
    "Exit status: 0 done, 1 a failure, 64 a wrong command line.\n";

int Usage() {
    std::cerr << kHelp;
    return platform::kHostUsageStatus;
}

// stoul itself throws when there are no digits or the value overflows unsigned long. The check on
// used also refuses trailing text, so "12x", where only 2 of 3 characters are read, is an error
// and not 12. Since this throws, a bad number exits with 1 and not with the usage status.
uint32_t Number(const std::string& text, int base = 10) {
    size_t used = 0;
    unsigned long value = std::stoul(text, &used, base);
    if (used != text.size() || value > UINT32_MAX)
        throw std::invalid_argument("bad number: " + text);
    return static_cast<uint32_t>(value);
}

}  // namespace

int main(int argc, char** argv) {
    // Asked before the argument count is checked, because "zrvoimg --help" has an argc of only 2
    // and would otherwise end in Usage.
    if (auto answered = platform::AnswerHostOptions(argc, argv, "zrvoimg", kHelp))
        return *answered;
    if (argc < 3)
        return Usage();
    std::string kind = argv[1];
    std::string image = argv[2];
    if (kind != "floppy" && kind != "disk")
        return Usage();
    bool started = false;
    try {
        images::FileSystem fs;
        images::HardDisk disk;
        for (int i = 3; i < argc; ++i) {
            std::string option = argv[i];
            // Each option takes a value, so one left alone at the end of the line is an error. The
            // ++i below consumes the value, and the loop then steps to the next option.
            if (i + 1 >= argc)
                return Usage();
            std::string value = argv[++i];
            if (option == "--size") {
                fs.sizeKb = Number(value);
            } else if (option == "--fat") {
                fs.fatBits = static_cast<int>(Number(value));
                // Zero is refused here too; leaving the option out is how mkfs.fat gets to choose.
                if (fs.fatBits != 12 && fs.fatBits != 16)
                    return Usage();
            } else if (option == "--label") {
                fs.label = value;
            } else if (option == "--serial") {
                fs.serial = Number(value, 16);
            } else if (option == "--dir") {
                fs.directories.push_back(value);
            } else if (option == "--file") {
                // Split at the first '=', so the host path may contain more of them but the DOS
                // path may not.
                size_t eq = value.find('=');
                if (eq == std::string::npos)
                    return Usage();
                images::ImageFile file;
                file.path = value.substr(0, eq);
                std::string host = value.substr(eq + 1);
                // A suffix counts as attributes only if all its letters are among r, h, s and a.
                // In "A.TXT=C:\notes.txt:rh" the last colon is followed by "rh", giving 0x01 |
                // 0x02 = 0x03, while in "A.TXT=C:\notes.txt" the text after the colon has other
                // characters and stays part of the path.
                size_t colon = host.rfind(':');
                if (colon != std::string::npos &&
                    host.find_first_not_of("rhsa", colon + 1) == std::string::npos) {
                    // The letters replace the default 0x20, so archive is set only when 'a' is
                    // given.
                    file.attributes = 0;
                    for (char c : host.substr(colon + 1))
                        file.attributes |= c == 'r'   ? 0x01
                                           : c == 'h' ? 0x02
                                           : c == 's' ? 0x04
                                                      : 0x20;
                    host.resize(colon);
                }
                std::ifstream in(host, std::ios::binary);
                if (!in) {
                    std::cerr << "zrvoimg: cannot read " << host << "\n";
                    return 1;
                }
                std::ostringstream contents;
                // An empty host file sets the fail bit of contents, yet str() still returns an
                // empty string, so the file is added with no bytes.
                contents << in.rdbuf();
                file.contents = contents.str();
                fs.files.push_back(std::move(file));
            } else if (option == "--disk-size" && kind == "disk") {
                disk.sizeKb = Number(value);
            } else if (option == "--partition" && kind == "disk") {
                images::PartitionSpec p;
                size_t colon = value.find(':');
                // Without a colon, substr gets npos as its length and takes the whole value. The
                // size is decimal and the type hexadecimal: "4096:E" is 4096 KB of type 0x0E.
                p.sizeKb = Number(value.substr(0, colon));
                if (colon != std::string::npos)
                    p.type = static_cast<uint8_t>(Number(value.substr(colon + 1), 16));
                // Tested before the push, so only the first partition becomes active.
                p.active = disk.partitions.empty();
                disk.partitions.push_back(p);
            } else {
                return Usage();
            }
        }
        started = true;  // from here on a failure leaves a half-made image behind
        if (kind == "floppy") {
            images::MakeFloppyImage(image, fs);
            return 0;
        }
        // This leaves by return and not by exception, so the handler's removal does not run; no
        // image has been made at this point.
        if (disk.partitions.empty())
            return Usage();
        // Only the first match is formatted; later FAT partitions keep an empty fileSystem.
        for (images::PartitionSpec& p : disk.partitions) {
            if (p.type == 0x01 || p.type == 0x04 || p.type == 0x06 || p.type == 0x0E) {
                p.fileSystem = fs;
                break;
            }
        }
        images::MakeHardDiskImage(image, disk);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "zrvoimg: " << error.what() << "\n";
        // While started is false the failure came from parsing, and a file already at that path is
        // left alone. The error_code overload keeps a failed removal from throwing out of the
        // handler.
        if (started) {
            std::error_code ignored;
            std::filesystem::remove(image, ignored);
        }
        return 1;
    }
}
