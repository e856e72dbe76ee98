// A tiny program of the suite's shape, run as a child process by the host tests:
// it exercises RunOnHost (machine file, key script, exit status, stdout bytes).
#include <csignal>
#include <string>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/program.h"

namespace {

int ProbeMain(std::string_view tail) {
    using namespace platform;
    if (tail == " hello") {
        console::Printf("Hello \xC4\n");
        return 0;
    }
    if (tail == " key") {
        console::Printf("%04X\n", bios::ReadKey());
        return 0;
    }
    if (tail == " interrupt") {
        // The terminal's interrupt key: a break while checking is on, else Ctrl-C.
        dos::SetBreakChecking(true);
        SetBreakHandler(true);
        std::raise(SIGINT);
        try {
            dos::GetVersion();
            console::Printf("no break\n");
        } catch (const BreakInterrupt&) {
            console::Printf("break\n");
        }
        dos::SetBreakChecking(false);
        std::raise(SIGINT);
        dos::GetVersion();
        bool waiting = bios::KeyWaiting();
        console::Printf("%d %04X\n", waiting, bios::ReadKey());
        return 0;
    }
    if (tail == " terminate") {
        console::Printf("waiting\n");
        bios::ReadKey();  // ended here by the test's signal
        console::Printf("not reached\n");
        return 0;
    }
    if (tail == " crash") {
        bios::KeyWaiting();  // the terminal is in raw mode now
        std::raise(SIGSEGV);
    }
    if (tail.rfind(" exit ", 0) == 0)
        return std::stoi(std::string(tail.substr(6)));
    if (tail == " where") {
        std::string full;
        static_cast<void>(dos::Truename(".", full));
        console::Printf("%s %s\n", full.c_str(), ProgramPath().c_str());
        dos::FindRecord record;
        for (DosError e = dos::FindFirst("C:\\*.*", 0, record); e == DosError::None;
             e = dos::FindNext(record))
            console::Printf("%s\n", record.name);
        return 0;
    }
    console::Printf("tail [%.*s]\n", static_cast<int>(tail.size()), tail.data());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    return platform::RunOnHost(argc, argv, "probe.exe", ProbeMain);
}
