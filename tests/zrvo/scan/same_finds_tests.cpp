// The menu program finds what the command-line scanner finds: over a tree of every
// file specimen of the shipped pattern set, packed ones and clean programs, the
// infected files in ZRVO's report are those in ZRVOSCAN's record file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "engine/pattern_tables.h"
#include "menu_scan_machine.h"
#include "tools/packers/encoders.h"
#include "tools/zrvospec/specimens.h"
#include "zrvo/scan/run_scan.h"

namespace zrvo_scan_test {
namespace {

namespace spec = tools::specimens;

std::string ShippedPatterns() {
    std::ifstream in(ZORVO_SHIPPED_PATTERNS);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The paths after "in " on every line that begins with "Found Virus '", with the
// virus name; the menu program ends its line with a full stop.
std::set<std::string> Finds(const std::string& report, bool fullStop) {
    std::set<std::string> finds;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.starts_with("Found Virus '"))
            continue;
        const size_t nameEnd = line.find('\'', 13);
        const size_t in = line.find(" in ", nameEnd);
        std::string name = line.substr(13, nameEnd - 13);
        name.erase(name.find_last_not_of(' ') + 1);
        std::string path = line.substr(in + 4);
        if (fullStop)
            path = path.substr(0, path.find('.', path.rfind('\\')) + 4);
        finds.insert(path + " " + name);
    }
    return finds;
}

TEST(SameFinds, MenuProgramFindsWhatTheCommandLineScannerFinds) {
    MenuScanMachine machine;
    machine.WritePatterns(ShippedPatterns());
    unsigned n = 0;
    for (const spec::SpecimenInfo& info : spec::Specimens()) {
        if (info.kind != spec::SpecimenKind::kFile && info.kind != spec::SpecimenKind::kBuiltin)
            continue;
        const std::vector<uint8_t> bytes = spec::MakeSpecimen(info.name);
        ASSERT_FALSE(bytes.empty()) << info.name;
        char name[24];
        std::snprintf(name, sizeof name, "D%u\\S%02u.%s", n % 3, n, info.exeType ? "EXE" : "COM");
        machine.WriteFile('C', name, bytes);
        if (n % 4 == 0) {
            std::snprintf(name, sizeof name, "D%u\\P\\S%02u.%s", n % 3, n,
                          info.exeType ? "EXE" : "COM");
            machine.WriteFile('C', name,
                              tools::packers::Pack(tools::packers::Packer::kPklite, bytes));
        }
        ++n;
    }
    machine.WriteFile('C', "CLEAN.COM", CleanCom());
    machine.WriteFile('C', "D1\\CLEAN.EXE", CleanCom());

    machine.Run("C: /S /NM /NB /R");
    const std::set<std::string> commandLine = Finds(machine.ReadFile('P', "ZORIDUZ.RPT"), false);

    zrvo::ScanOptions options = Options("C:\\");
    machine.Run([&] {
        zrvo::ScanState state;
        state.memoryAndBootChecked = true;
        zrvo::RunScan(state, options);
    });
    const std::set<std::string> menu = Finds(machine.ReadFile('C', "ZRVO.RPT"), true);
    EXPECT_GT(commandLine.size(), 20u);
    EXPECT_EQ(menu, commandLine);
    // The engine remembers the largest set installed in the process and refuses a
    // smaller one; the other tests load the small test set.
    engine::MutableTables() = {};
}

}  // namespace
}  // namespace zrvo_scan_test
