// Finding the machine a program runs on: the machine file (TOML) named by
// ZORVO_MACHINE, or the default machine around the distribution folder.
//
// Keys (paths relative to the machine file, "~/" for the home folder):
//   start = 'A:\'   program_dir = 'C:\ZRVO'   video = "colour" | "mono"
//   dos = "6.22"   lastdrive = "E"   clock = 1992-03-07T09:05:03   wait = false
//   [drives]  X = { folder = "dir" | image = "file", partition = 1..4, label = "NAME",
//                   serial = "1A2B-3C4D" | 0x1A2B3C4D, removable, remote, readonly,
//                   write_protected }   (neither folder nor image: removable = true,
//                   an empty diskette drive)
//   [memory]  dump = "mem.bin", first_mcb = 0x0253, size = 640 (KB)
//   [cmos]    0x19 = 0x2F          [sensor]  loaded = true, word = 0xFBFF
//   [keyboard] script = "DOWN ENTER"
//   [geometry] 0x80 = { cylinders = 615, heads = 4, sectors = 17 }  (BIOS unit)
// The state file is the machine file's name with the extension ".state".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/machine.h"

namespace platform {

// Text for one line of the terminal: control characters as \u00XX escapes.
std::string EscapeControlCharacters(std::string_view text);

// The suite's distribution folder, found from the running executable: <exe>/../dist
// in the build tree, <exe>/../share/zorvo when installed. Throws MachineError.
std::filesystem::path FindDistributionFolder();

}  // namespace platform
