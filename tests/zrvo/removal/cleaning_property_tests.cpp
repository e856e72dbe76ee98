// The cleaning property: every repairable specimen of the shipped set, around
// generated COM and EXE hosts of many sizes, is found by the scan, cleaned,
// and the file is then its host again, byte for byte, dated as the infected
// file was, with nothing left beside it and nothing found on a rescan.
#include <gtest/gtest.h>

#include "cleaner_machine.h"
#include "engine/engine.h"
#include "platform/dos.h"
#include "tools/zrvospec/specimens.h"
#include "zrvo/removal/clean_infected_file.h"
#include "zrvo/removal/clean_virus150.h"

namespace cleaner_test {
namespace {

namespace sp = tools::specimens;

struct Host {
    std::string label;
    Bytes bytes;
};

std::vector<Host> ComHosts() {
    std::vector<Host> hosts = {{"built-in COM", sp::BuiltinComHost()}};
    // The sizes mix multiples of 16, such as 800 and 6000, with odd ones. The size is also the
    // seed, so each host has the same bytes on every run.
    for (size_t size : {777u, 800u, 1601u, 3001u, 6000u, 20011u, 32000u})
        hosts.push_back(
            {"COM of " + std::to_string(size), ComHost(size, static_cast<uint32_t>(size))});
    return hosts;
}

std::vector<Host> ExeHosts() {
    std::vector<Host> hosts = {{"built-in EXE", sp::BuiltinExeHost()}};
    struct Size {
        size_t size;
        uint16_t relocations;
    };
    // 4608 is an exact number of 512-byte pages, 9 relocations fill the header ExeHost builds to
    // its end, and 70001 is longer than a 64 KB segment.
    for (Size s : {Size{1000, 0}, Size{3001, 3}, Size{4608, 0}, Size{9000, 9}, Size{70001, 2}})
        hosts.push_back({"EXE of " + std::to_string(s.size) + " with " +
                             std::to_string(s.relocations) + " relocations",
                         ExeHost(s.size, s.relocations, static_cast<uint32_t>(s.size))});
    return hosts;
}

TEST(CleaningProperty, EveryRepairableSpecimenCleansBackToItsHost) {
    // One machine serves all rounds, so each round has to delete its file before the next one
    // lists the drive.
    CleanerMachine m;
    int cleaned = 0;
    for (const sp::SpecimenInfo& s : sp::Specimens()) {
        if (!s.repairable)
            continue;
        const sp::HostNeeds needs = sp::HostNeedsOf(s.name);
        for (const Host& host : s.exeType ? ExeHosts() : ComHosts()) {
            // A host below the specimen's minimum is passed over; the count at the end keeps such
            // skips from emptying the test.
            if (host.bytes.size() < needs.minimum)
                continue;
            SCOPED_TRACE(std::string(s.name) + " around the " + host.label);
            std::string error;
            const Bytes infected =
                sp::MakeSpecimen(s.name, std::span<const uint8_t>(host.bytes), &error);
            ASSERT_FALSE(infected.empty()) << error;
            const std::string path = s.exeType ? "C:\\APPS\\PROG.EXE" : "C:\\APPS\\PROG.COM";
            m.Put(path, infected);

            engine::VirusName name{};
            uint8_t packer = 0;
            // The scan has to report the specimen's own number, and the name it fills in is what
            // the cleaner is given below.
            ASSERT_EQ(engine::ScanFile(path, name, packer), s.number);
            // Number 150 has its own routine, which returns true on success, whereas
            // CleanInfectedFile returns 0.
            if (s.number == 150) {
                ASSERT_TRUE(zrvo::removal::CleanVirus150(path));
            } else {
                int notified = 0;
                ASSERT_EQ(zrvo::removal::CleanInfectedFile(
                              path, name.data(), s.number,
                              [&](int, std::string_view, std::string_view) { ++notified; }),
                          0);
                // The callback only counts, so a clean that succeeds must not have called it.
                EXPECT_EQ(notified, 0);
            }
            // Some specimens pad their host before attaching, and the clean keeps that padding.
            // The expected bytes are therefore the host with zeros up to the alignment: 3001 at an
            // alignment of 16 becomes (3001 + 15) / 16 * 16 = 3008, while an alignment of 1
            // changes nothing.
            Bytes expected = host.bytes;
            expected.resize(
                (expected.size() + needs.alignment - 1) / needs.alignment * needs.alignment, 0);
            EXPECT_EQ(m.Get(path), expected);
            EXPECT_EQ(m.Stamp(path).date, kOldStamp.date);
            EXPECT_EQ(m.Stamp(path).time, kOldStamp.time);
            // The two pieces give "APPS/PROG.EXE" or "APPS/PROG.COM". As this is the whole list, a
            // working copy left anywhere on the drive fails the test.
            EXPECT_EQ(m.Files(),
                      std::vector<std::string>{path.substr(3, 4) + "/" + path.substr(8)});
            EXPECT_EQ(engine::ScanFile(path, name, packer), 0);
            static_cast<void>(platform::dos::Delete(path));
            ++cleaned;
        }
    }
    // Guards against a pass in which the filters above let too few pairs through.
    EXPECT_GE(cleaned, 200);
}

}  // namespace
}  // namespace cleaner_test
