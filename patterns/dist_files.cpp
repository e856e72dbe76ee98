// zrvo_dist: writes the distribution folder's files besides the pattern set
// (the DOS-side program files, the sensor and its default settings, the text
// files), and builds the diskette image ZORVO.IMG from the folder.
//   zrvo_dist files DIST_DIR TEXT_DIR
//   zrvo_dist diskette DIST_DIR IMAGE
// The host programs run the machine, so the DOS-side program files are small,
// honest DOS programs that say where the real one is started.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/images/make_image.h"
#include "tools/packers/exe_program.h"
#include "zrvocfg/sensor_settings.h"

namespace {

namespace fs = std::filesystem;

// The files of the diskette, by DOS path, in the order they are copied.
const std::vector<std::string> kDisketteFiles = {
    "ZRVO.EXE",   "ZRVOSCAN.EXE",       "ZRVOCFG.EXE",          "ZRVOVT.IMG",
    "ZRVOVT.CFG", "HVX$PTN.101",        "VRSLIST.DOC",          "CHKLIST.DOC",
    "README.DOC", "ZRVOUTIL\\PART.EXE", "ZRVOUTIL\\README.DOC",
};

// Standard floppy sizes, smallest first.
constexpr uint32_t kFloppySizesKb[] = {160, 180, 320, 360, 720, 1200, 1440, 2880};

void WriteFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error(file.string() + ": cannot write");
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error(file.string() + ": cannot read");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A DOS text file: CR LF line ends.
std::string DosText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\r')
            continue;
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Code that shows the '$'-terminated message at offset `message` of DS and
// ends with return code 0: MOV DX,msg / MOV AH,09h / INT 21h / MOV AX,4C00h / INT 21h.
std::vector<uint8_t> ShowAndExit(uint16_t message) {
    return {0xBA,
            static_cast<uint8_t>(message),
            static_cast<uint8_t>(message >> 8),
            0xB4,
            0x09,
            0xCD,
            0x21,
            0xB8,
            0x00,
            0x4C,
            0xCD,
            0x21};
}

std::string Message(const std::string& what, const std::string& command) {
    return what + " runs on the Zorvo machine, a virtual DOS PC.\r\n" +
           "Start it from the host with the command:  " + command + "\r\n$";
}

// An EXE-type program: PUSH CS / POP DS, then the message, with a small stack.
std::string ExeProgram(const std::string& message) {
    std::vector<uint8_t> module = {0x0E, 0x1F};
    const std::vector<uint8_t> code = ShowAndExit(static_cast<uint16_t>(2 + 12));
    module.insert(module.end(), code.begin(), code.end());
    module.insert(module.end(), message.begin(), message.end());
    tools::packers::ExeHeader header;
    header.headerParagraphs = 2;
    header.fileSize = static_cast<uint32_t>(32 + module.size());
    header.ss = static_cast<uint16_t>((module.size() + 15) / 16);
    header.sp = 0x100;
    header.minAlloc = 0x10;
    std::vector<uint8_t> bytes = tools::packers::WriteExeHeader(header);
    bytes.insert(bytes.end(), module.begin(), module.end());
    return {bytes.begin(), bytes.end()};
}

// A COM-type program: loaded at offset 100h with DS = CS.
std::string ComProgram(const std::string& message) {
    std::vector<uint8_t> bytes = ShowAndExit(static_cast<uint16_t>(0x100 + 12));
    bytes.insert(bytes.end(), message.begin(), message.end());
    return {bytes.begin(), bytes.end()};
}

void WriteFiles(const fs::path& dist, const fs::path& texts) {
    WriteFile(dist / "ZRVO.EXE", ExeProgram(Message("ZRVO, the Zorvo menu program,", "zrvo")));
    WriteFile(dist / "ZRVOSCAN.EXE",
              ExeProgram(Message("ZRVOSCAN, the Zorvo command-line scanner,", "zrvoscan C: /S")));
    WriteFile(dist / "ZRVOCFG.EXE",
              ExeProgram(Message("ZRVOCFG, the Zorvo sensor configuration,", "zrvocfg")));
    WriteFile(dist / "ZRVOUTIL" / "PART.EXE",
              ExeProgram(Message("PART, the Zorvo rescue-file maker,", "zrvopart")));
    WriteFile(dist / "ZRVOVT.IMG",
              ComProgram("ZRVOVT, the Zorvo resident sensor, is part of the Zorvo machine:\r\n"
                         "it is resident there once AUTOEXEC.BAT has started it.\r\n$"));
    const zrvocfg::SettingsBytes record = zrvocfg::EncodeSettings(zrvocfg::DefaultSensorSettings());
    WriteFile(dist / "ZRVOVT.CFG", std::string(record.begin(), record.end()));
    WriteFile(dist / "CHKLIST.DOC", DosText(ReadFile(texts / "CHKLIST.DOC")));
    WriteFile(dist / "README.DOC", DosText(ReadFile(texts / "README.DOC")));
    WriteFile(dist / "ZRVOUTIL" / "README.DOC", DosText(ReadFile(texts / "ZRVOUTIL.DOC")));
}

fs::path HostPath(const fs::path& dist, const std::string& dosPath) {
    std::string relative = dosPath;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return dist / relative;
}

void WriteDiskette(const fs::path& dist, const fs::path& image) {
    images::FileSystem volume;
    volume.label = "ZORVO";
    volume.serial = 0x19920307;
    volume.directories = {"ZRVOUTIL"};
    // Every file gets the builder's stamp: the suite's release date.
    for (const std::string& name : kDisketteFiles)
        volume.files.push_back({name, ReadFile(HostPath(dist, name))});
    const fs::path partial = fs::path(image).concat(".new");
    std::string lastError;
    for (uint32_t size : kFloppySizesKb) {
        volume.sizeKb = size;
        fs::remove(partial);
        try {
            images::MakeFloppyImage(partial, volume);
        } catch (const std::runtime_error& error) {
            lastError = error.what();
            continue;  // too small: the next standard size
        }
        fs::rename(partial, image);
        return;
    }
    fs::remove(partial);
    throw std::runtime_error("the distribution does not fit on a 2.88 MB diskette: " + lastError);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::string(argv[1]) != "files" && std::string(argv[1]) != "diskette")) {
        std::cerr << "usage: zrvo_dist files DIST_DIR TEXT_DIR\n"
                     "       zrvo_dist diskette DIST_DIR IMAGE\n";
        return 2;
    }
    try {
        if (std::string(argv[1]) == "files")
            WriteFiles(argv[2], argv[3]);
        else
            WriteDiskette(argv[2], argv[3]);
    } catch (const std::exception& error) {
        std::cerr << "zrvo_dist: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
