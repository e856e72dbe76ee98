// Every file specimen of the shipped set, packed by each encoder that takes
// its type, is found by ScanFile with the plain specimen's number and the
// packer's kind, and unpacks to exactly the plain program.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/pattern_tables.h"
#include "tests/support/test_machine.h"
#include "tests/tools/packers/unpack_as_scanned.h"
#include "tools/packers/encoders.h"
#include "tools/zrvoptn/pattern_source.h"
#include "tools/zrvospec/specimens.h"

namespace tools::packers {
namespace {

using Bytes = std::vector<uint8_t>;

struct Result {
    uint16_t number = 0;
    std::string name;
    uint8_t kind = 0;
};

class SpecimenPacking : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ifstream source(ZORVO_SOURCE_DIR "/patterns/zorvo.toml");
        std::stringstream text;
        text << source.rdbuf();
        Bytes pattern = zrvoptn::CompilePatternSource(text.str(), "zorvo.toml");
        Write("HVX$PTN.101", pattern);
        engine::MutableTables().installedTotal = 0;
        std::string name = "C:\\HVX$PTN.*";
        ASSERT_EQ(engine::ReadPatternFile(0, name, 0x0F), 0);
    }
    void TearDown() override { engine::FreePatternTables(); }

    void Write(const std::string& name, const Bytes& bytes) {
        machine_.folder('C').Write(
            name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    Result Scan(const Bytes& file) {
        Write("SPECIMEN.BIN", file);
        engine::VirusName name{};
        Result r;
        r.number = engine::ScanFile("C:\\SPECIMEN.BIN", name, r.kind);
        r.name = name.data();
        return r;
    }

    zorvo::testing::TestMachine machine_;
};

// Found in the plain file only, by the rules of the scan: the wrapper is
// undone for plain COM files alone, and the length window of 5011 and 5012
// counts the file scanned, which is the packed one.
bool PlainOnly(std::string_view name) {
    return name == "Spec.Wrapped" || name == "Spec.Det5011" || name == "Spec.Det5012";
}

TEST_F(SpecimenPacking, PackedSpecimensReportThePlainNumberAndTheKind) {
    struct Kind {
        Packer packer;
        uint8_t kind;
    };
    int packed = 0;
    for (const auto& info : specimens::Specimens()) {
        if (info.kind != specimens::SpecimenKind::kFile &&
            info.kind != specimens::SpecimenKind::kBuiltin)
            continue;
        SCOPED_TRACE(std::string(info.name));
        Bytes plain = specimens::MakeSpecimen(info.name);
        ASSERT_FALSE(plain.empty());
        Result expected = Scan(plain);
        ASSERT_EQ(expected.number, info.number);
        if (PlainOnly(info.name))
            expected = {};
        std::vector<Kind> kinds = {{Packer::kPklite, engine::kPklite}};
        if (info.exeType)
            kinds.push_back({Packer::kLzexe, engine::kLzexe});
        else
            kinds.insert(kinds.end(), {{Packer::kZ1, engine::kZ1}, {Packer::kZ2, engine::kZ2}});
        for (const Kind& k : kinds) {
            SCOPED_TRACE(k.kind);
            Bytes file = Pack(k.packer, plain);
            testing::Unpacked u = testing::UnpackAsScanned(k.packer, file);
            ASSERT_TRUE(u.recognised);
            Bytes program = plain;
            if (info.exeType) {
                // The load module: from the header's end to the size the header gives.
                size_t size = size_t{testing::Word(plain, 4)} * 512;
                if (testing::Word(plain, 2) != 0)
                    size -= 512 - testing::Word(plain, 2);
                program.assign(plain.begin() + testing::Word(plain, 8) * 16,
                               plain.begin() + static_cast<long>(std::min(size, plain.size())));
            }
            ASSERT_GE(u.image.size(), program.size());
            EXPECT_TRUE(std::equal(program.begin(), program.end(), u.image.begin()));
            uint32_t entry = uint32_t{testing::Word(plain, 0x16)} * 16 + testing::Word(plain, 0x14);
            if (k.packer == Packer::kPklite)
                entry &= 0xFFFF;
            EXPECT_EQ(u.entry, info.exeType ? entry : 0);
            Result r = Scan(file);
            EXPECT_EQ(r.kind, k.kind);
            EXPECT_EQ(r.number, expected.number);
            EXPECT_EQ(r.name, expected.name);
            ++packed;
        }
    }
    EXPECT_GT(packed, 60);
}

}  // namespace
}  // namespace tools::packers
