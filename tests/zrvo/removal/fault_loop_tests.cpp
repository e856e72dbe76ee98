// Fault loops: the cleaner runs with the allocator failing at block N and with
// the drive refusing change N, for N = 1, 2, ... until it gets through. After
// every run the file holds either the infected bytes or the cleaned ones, with
// its date, no working copy is left, and no block is left allocated.
#include <gtest/gtest.h>

#include "cleaner_machine.h"
#include "engine/engine.h"
#include "platform/heap.h"
#include "platform/write_faults.h"
#include "tools/zrvospec/specimens.h"
#include "zrvo/removal/clean_infected_file.h"
#include "zrvo/removal/clean_virus150.h"

namespace cleaner_test {
namespace {

namespace sp = tools::specimens;

struct Specimen {
    const char* name;
    Bytes host;
};

std::vector<Specimen> Specimens() {
    return {{"Spec.ComJump", ComHost(5000, 1)},      {"Spec.ComNoHop", ComHost(5000, 2)},
            {"Spec.RuleC", ComHost(4096, 3)},        {"Spec.Loc15", ComHost(5000, 4)},
            {"Spec.ExeAppend", ExeHost(6000, 2, 5)}, {"Spec.ExePrepend", ExeHost(6000, 3, 6)},
            {"Spec.Enc150", ComHost(3000, 7)}};
}

enum class Fault { kAllocation, kWrite };

// One clean under a fault at N; true when the fault did not come into play.
bool RunWithFault(CleanerMachine& m, const Specimen& s, Fault fault, long n, bool& cleaned) {
    const sp::SpecimenInfo* info = sp::FindSpecimen(s.name);
    const std::string path = info->exeType ? "C:\\W\\P.EXE" : "C:\\W\\P.COM";
    const Bytes infected = sp::MakeSpecimen(s.name, std::span<const uint8_t>(s.host));
    m.Put(path, infected);
    const long blocks = platform::heap::LiveBlocks();
    if (fault == Fault::kAllocation)
        platform::heap::FailAfter(n - 1);
    else
        platform::write_faults::FailWrite(n);
    if (info->number == 150) {
        cleaned = zrvo::removal::CleanVirus150(path);
    } else {
        cleaned = zrvo::removal::CleanInfectedFile(path, info->reported, info->number, {}) == 0;
    }
    const bool untouched = fault == Fault::kAllocation
                               ? cleaned  // the cleaner takes no block it can do without
                               : platform::write_faults::WritesSeen() < n;
    platform::heap::FailAfter(-1);
    platform::write_faults::FailWrite(0);

    const Bytes after = m.Get(path);
    const Bytes expected = cleaned ? s.host : infected;
    EXPECT_EQ(after, expected) << "cleaned: " << cleaned;
    EXPECT_EQ(m.Stamp(path).date, kOldStamp.date);
    EXPECT_EQ(m.Stamp(path).time, kOldStamp.time);
    EXPECT_EQ(m.Files(), std::vector<std::string>{path.substr(3, 1) + "/" + path.substr(5)});
    EXPECT_EQ(platform::heap::LiveBlocks(), blocks);
    return untouched;
}

TEST(FaultLoops, TheFileIsInfectedOrCleanedAfterEveryFault) {
    for (Fault fault : {Fault::kAllocation, Fault::kWrite}) {
        for (const Specimen& s : Specimens()) {
            CleanerMachine m;
            long n = 1;
            for (;; ++n) {
                SCOPED_TRACE(std::string(s.name) +
                             (fault == Fault::kAllocation ? " failing block " : " failing write ") +
                             std::to_string(n));
                bool cleaned = false;
                const bool done = RunWithFault(m, s, fault, n, cleaned);
                if (::testing::Test::HasFailure())
                    return;
                if (done) {
                    EXPECT_TRUE(cleaned);
                    break;
                }
                ASSERT_LT(n, 200);
            }
            EXPECT_GT(n, 1) << s.name;  // at least one fault was met
        }
    }
}

}  // namespace
}  // namespace cleaner_test
