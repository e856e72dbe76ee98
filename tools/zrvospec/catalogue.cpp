// The list of specimens and the dispatch from a name to its layout builder.
#include <algorithm>
#include <array>

#include "tools/zrvospec/builders.h"
#include "tools/zrvospec/specimens.h"

namespace tools::specimens {
namespace {

using detail::FileBuilder;
using K = SpecimenKind;

// Maps a specimen name to its description and its layout builder, and hands out the descriptions
// alone to callers that list or look up specimens. One constant table holds both halves, and a
// copy of the descriptions is made from it so that they can be exposed without the builder
// pointers. To make a specimen, the name is looked up, sector specimens are refused, a host is
// chosen and its type checked, and then the builder lays out the bytes. Failures come back as an
// empty vector, with the reason in the caller's error string if one was passed.
struct Entry {
    // The exeType flag in here does double duty in MakeSpecimen: it picks the built-in host and
    // decides which kind of supplied host is accepted.
    SpecimenInfo info;
    FileBuilder build;  // null for sector specimens
};

// clang-format off
constexpr std::array kEntries = {
    Entry{{"Spec.ComJump", K::kFile, 1001, "Spec.ComJump", false, true, false,
           "COM, near jump at the start to a body appended to the host"}, detail::ComJump},
    Entry{{"Spec.ComNoHop", K::kFile, 1002, "Spec.ComNoHop", false, true, false,
           "COM, body in front of the host, matched without following the jump"}, detail::ComNoHop},
    Entry{{"Spec.ComTwoHop", K::kFile, 1003, "Spec.ComTwoHop", false, false, false,
           "COM, two near jumps in a row before the body"}, detail::ComTwoHop},
    Entry{{"Spec.ComShort", K::kFile, 1004, "Spec.ComShort", false, false, false,
           "COM, two chained short jumps into a body in front of the host"}, detail::ComShort},
    Entry{{"Spec.RuleA", K::kFile, 1010, "Spec.RuleA", false, false, false,
           "COM, a one-byte instruction before a near jump"}, detail::RuleA},
    Entry{{"Spec.RuleB", K::kFile, 1011, "Spec.RuleB", false, false, false,
           "COM, push segment / mov / push / far return stub"}, detail::RuleB},
    Entry{{"Spec.RuleC", K::kFile, 1012, "Spec.RuleC", false, true, false,
           "COM, segment arithmetic and far return stub (locator 12h)"}, detail::RuleC},
    Entry{{"Spec.RuleD", K::kFile, 1013, "Spec.RuleD", false, true, false,
           "COM, mov / push / return stub (locator 18h)"}, detail::RuleD},
    Entry{{"Spec.RuleE", K::kFile, 1014, "Spec.RuleE", false, true, false,
           "COM, mov / jump through register stub (locator 18h)"}, detail::RuleE},
    Entry{{"Spec.RuleF", K::kFile, 1015, "Spec.RuleF", false, true, false,
           "COM, mov before a near jump (locator 24h)"}, detail::RuleF},
    Entry{{"Spec.RuleG", K::kFile, 1016, "Spec.RuleG", false, true, false,
           "COM, push / pop segment before a near call (locator 14h)"}, detail::RuleG},
    Entry{{"Spec.RuleH", K::kFile, 1017, "Spec.RuleH", false, false, false,
           "COM, push / xor before a near call"}, detail::RuleH},
    Entry{{"Spec.RuleI", K::kFile, 1018, "Spec.RuleI", false, false, false,
           "COM, jump-if-not-carry taken as a short jump"}, detail::RuleI},
    Entry{{"Spec.RuleJ", K::kFile, 1019, "Spec.RuleJ", false, false, false,
           "COM, jump through a word loaded from the program"}, detail::RuleJ},
    Entry{{"Spec.Wrapped", K::kFile, 1020, "Spec.Wrapped", false, false, false,
           "COM, an infected program inside the known call wrapper"}, detail::Wrapped},
    Entry{{"Spec.Loc10", K::kFile, 1116, "Spec.Loc10", false, true, false,
           "COM, body over the host's start, placed by locator 10h"}, detail::LocatorFront},
    Entry{{"Spec.Loc11", K::kFile, 1117, "Spec.Loc11", false, true, false,
           "COM, body over the host's start, placed by locator 11h"}, detail::LocatorFront},
    Entry{{"Spec.Loc13", K::kFile, 1119, "Spec.Loc13", false, true, false,
           "COM, body over the host's start, placed by locator 13h"}, detail::LocatorFront},
    Entry{{"Spec.Loc15", K::kFile, 1121, "Spec.Loc15", false, true, false,
           "COM, body over the host's start, placed by locator 15h"}, detail::LocatorFront},
    Entry{{"Spec.Loc16", K::kFile, 1122, "Spec.Loc16", false, true, false,
           "COM, body over the host's start, placed by locator 16h"}, detail::LocatorFront},
    Entry{{"Spec.Loc17", K::kFile, 1123, "Spec.Loc17", false, true, false,
           "COM, body over the host's start, placed by locator 17h"}, detail::LocatorFront},
    Entry{{"Spec.Loc19", K::kFile, 1125, "Spec.Loc19", false, true, false,
           "COM, body over the host's start, placed by locator 19h"}, detail::LocatorFront},
    Entry{{"Spec.Loc1A", K::kFile, 1126, "Spec.Loc1A", false, true, false,
           "COM, body over the host's start, placed by locator 1Ah"}, detail::LocatorFront},
    Entry{{"Spec.Loc1B", K::kFile, 1127, "Spec.Loc1B", false, true, false,
           "COM, body over the host's start, placed by locator 1Bh"}, detail::LocatorFront},
    Entry{{"Spec.Loc1C", K::kFile, 1128, "Spec.Loc1C", false, true, false,
           "COM, body over the host's start, placed by locator 1Ch"}, detail::LocatorFront},
    Entry{{"Spec.Loc1D", K::kFile, 1129, "Spec.Loc1D", false, true, false,
           "COM, body over the host's start, placed by locator 1Dh"}, detail::LocatorFront},
    Entry{{"Spec.Loc1E", K::kFile, 1130, "Spec.Loc1E", false, true, false,
           "COM, body over the host's start, placed by locator 1Eh"}, detail::LocatorFront},
    Entry{{"Spec.Loc1F", K::kFile, 1131, "Spec.Loc1F", false, true, false,
           "COM, body over the host's start, placed by locator 1Fh"}, detail::LocatorFront},
    Entry{{"Spec.Loc20", K::kFile, 1132, "Spec.Loc20", false, true, false,
           "COM, body over the host's start, placed by locator 20h"}, detail::LocatorFront},
    Entry{{"Spec.Loc21", K::kFile, 1133, "Spec.Loc21", false, true, false,
           "COM, body over the host's start, placed by locator 21h"}, detail::LocatorFront},
    Entry{{"Spec.Loc22", K::kFile, 1134, "Spec.Loc22", false, true, false,
           "COM, body over the host's start, placed by locator 22h"}, detail::LocatorFront},
    Entry{{"Spec.Loc23", K::kFile, 1135, "Spec.Loc23", false, true, false,
           "COM, body over the host's start, placed by locator 23h"}, detail::LocatorFront},
    Entry{{"Spec.Loc25", K::kFile, 1137, "Spec.Loc25", false, true, false,
           "COM, body over the host's start, placed by locator 25h"}, detail::LocatorFront},
    Entry{{"Spec.Loc26", K::kFile, 1138, "Spec.Loc26", false, true, false,
           "COM, body over the host's start, placed by locator 26h"}, detail::LocatorFront},
    Entry{{"Spec.Loc27", K::kFile, 1139, "Spec.Loc27", false, true, false,
           "COM, body over the host's start, placed by locator 27h"}, detail::LocatorFront},
    Entry{{"Spec.Loc28", K::kFile, 1140, "Spec.Loc28", false, true, false,
           "COM, body over the host's start, placed by locator 28h"}, detail::LocatorFront},
    Entry{{"Spec.ExeAppend", K::kFile, 1030, "Spec.ExeAppend", true, true, false,
           "EXE, body appended, header repaired by methods 2, 3, 0 and 1"}, detail::ExeAppend},
    Entry{{"Spec.ExePrepend", K::kFile, 1031, "Spec.ExePrepend", true, true, false,
           "EXE, body at the start of the load image, cut out (method 16)"}, detail::ExePrepend},
    Entry{{"Spec.MemFile", K::kFile, 1040, "Spec.MemFile", false, true, true,
           "COM, near jump to an appended body; also found in memory"}, detail::ComJump},
    Entry{{"Spec.SwitchOff", K::kFile, 0, "", false, false, false,
           "COM, appended body whose record is switched off: reported clean"}, detail::ComJump},
    Entry{{"Spec.Enc150", K::kFile, 150, "Spec.Enc150", false, true, false,
           "COM, keeps the host bytes encoded; repaired by the dedicated routine"}, detail::Encoded150},
    Entry{{"Spec.Boot", K::kBoot, 2001, "Spec.Boot", false, false, false,
           "boot sector code replaced; BIOS parameter block kept"}, nullptr},
    Entry{{"Spec.Mbr", K::kPartition, 2002, "Spec.Mbr", false, false, false,
           "partition record code replaced; partition table kept"}, nullptr},
    Entry{{"Spec.MemBoot", K::kBoot, 2003, "Spec.MemBoot", false, false, true,
           "boot sector code replaced; also found in memory"}, nullptr},
    Entry{{"Spec.Det5000", K::kBuiltin, 5000, "Spec.Det5000", false, false, false,
           "built-in detection 5000: block decoded with AX xor CX"}, detail::Builtin},
    Entry{{"Spec.Det5001", K::kBuiltin, 5001, "Spec.Det5001", false, false, false,
           "built-in detection 5001: block decoded through register loads"}, detail::Builtin},
    Entry{{"Spec.Det5002", K::kBuiltin, 5002, "Spec.Det5002", false, false, false,
           "built-in detection 5002: bytes at fixed places"}, detail::Builtin},
    Entry{{"Spec.Det5003", K::kBuiltin, 5003, "Spec.Det5003", false, false, false,
           "built-in detection 5003: call to the next instruction, counted walk"}, detail::CallNext5003},
    Entry{{"Spec.Det5003J", K::kBuiltin, 5003, "Spec.Det5003", true, false, false,
           "built-in detection 5003: EXE, fixed pattern met at a jump"}, detail::ExeJump5003},
    Entry{{"Spec.Det5004", K::kBuiltin, 5004, "Spec.Det5004", false, false, false,
           "built-in detection 5004: register loads with matching low bits"}, detail::Builtin},
    Entry{{"Spec.Det5005", K::kBuiltin, 5005, "Spec.Det5005", false, false, false,
           "built-in detection 5005: push through a word and return"}, detail::Builtin},
    Entry{{"Spec.Det5008", K::kBuiltin, 5008, "Spec.Det5008", false, false, false,
           "built-in detection 5008: decoding loop with fillers"}, detail::Builtin},
    Entry{{"Spec.Det5009", K::kBuiltin, 5009, "Spec.Det5009", false, false, false,
           "built-in detection 5009: pop / add / mov with fillers"}, detail::Builtin},
    Entry{{"Spec.Det5011", K::kBuiltin, 5011, "Spec.Det5011", false, false, false,
           "built-in detection 5011: searched mark in a body of 3000 bytes"}, detail::Builtin},
    Entry{{"Spec.Det5012", K::kBuiltin, 5012, "Spec.Det5012", false, false, false,
           "built-in detection 5012: decoding loop heuristic"}, detail::Builtin},
    Entry{{"Spec.Det5013", K::kBuiltin, 5013, "Spec.Det5013", false, false, false,
           "built-in detection 5013: byte decoding loop"}, detail::Builtin},
    Entry{{"Spec.Det5014", K::kBuiltin, 5014, "Spec.Det5014", false, false, false,
           "built-in detection 5014: compare-and-loop pattern"}, detail::Builtin},
};
// clang-format on

const std::array<SpecimenInfo, kEntries.size()> kInfos = [] {
    // A span needs SpecimenInfo elements side by side, but in kEntries a builder pointer lies
    // between them, so the descriptions are copied out once. Index i here is index i in kEntries,
    // which keeps the listing in table order.
    std::array<SpecimenInfo, kEntries.size()> infos{};
    for (size_t i = 0; i < kEntries.size(); ++i)
        infos[i] = kEntries[i].info;
    return infos;
}();

// Compares the whole name, case included, and returns the first match, so a second entry under the
// same name would never be reached. The match is on the entry's own name: "Spec.Det5003J" is found
// apart from "Spec.Det5003", although both carry number 5003. The pointer leads into the static
// table and stays valid for the whole run; null means an unknown name.
const Entry* FindEntry(std::string_view name) {
    for (const Entry& e : kEntries)
        if (e.info.name == name)
            return &e;
    return nullptr;
}

// Lets callers pass null when they don't want the reason. The text is built by the caller before
// this test, so a null error saves only the store.
void SetError(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
}

}  // namespace

// The view covers static storage, so callers may keep it but must not expect to change it. Its
// elements are copies: the address of one differs from what FindSpecimen returns for the same
// name, so compare names rather than pointers.
std::span<const SpecimenInfo> Specimens() {
    return kInfos;
}

// Returns owned strings in table order. Sector specimens are included, so a loop that feeds these
// names to MakeSpecimen must expect a refusal for Spec.Boot, Spec.Mbr and Spec.MemBoot.
std::vector<std::string> SpecimenNames() {
    std::vector<std::string> names;
    for (const Entry& e : kEntries)
        names.emplace_back(e.info.name);
    return names;
}

// Points into kEntries itself, not into the copied list behind Specimens, and gives null for an
// unknown name.
const SpecimenInfo* FindSpecimen(std::string_view name) {
    const Entry* e = FindEntry(name);
    return e ? &e->info : nullptr;
}

// Tells a caller how to size a host before it calls MakeSpecimen, which does not consult these
// needs itself. The two needs are set independently, so a locator specimen can have both, and an
// unknown name is not reported as an error here.
HostNeeds HostNeedsOf(std::string_view name) {
    HostNeeds needs;
    // Zero means that no locator sets a minimum; the default in HostNeeds must then stand rather
    // than be overwritten with 0.
    if (const size_t minimum = detail::LocatorHostMinimum(name))
        needs.minimum = minimum;
    // RuleC's stub adds a count of whole 16-byte paragraphs to the code segment, so its appended
    // part has to start on a multiple of 16. A host of 0x200 bytes gives segment 0x20 with no
    // padding, while one of 0x1F5 bytes is first padded to 0x200.
    if (name == "Spec.RuleC" || detail::LocatorAligns(name))
        needs.alignment = 16;
    return needs;
}

// An absent host selects a built-in one, but a present, empty span counts as a supplied host and
// is passed on as such. Test the result for emptiness to detect failure: this function does not
// clear *error on success, so an old message may still be there.
std::vector<uint8_t> MakeSpecimen(std::string_view name,
                                  std::optional<std::span<const uint8_t>> host,
                                  std::string* error) {
    const Entry* e = FindEntry(name);
    if (!e) {
        SetError(error, "unknown specimen: " + std::string(name));
        return {};
    }
    // Must come before the call at the end, since calling through a null builder is undefined.
    // Only the boot and partition kinds have none; the built-in detection entries are files and do
    // have builders.
    if (!e->build) {
        SetError(error, std::string(name) + " is a sector specimen: use the boot verb");
        return {};
    }
    // Declared outside the branch because host becomes a view of it: the bytes must live until the
    // builder has returned. Assigning the temporary straight to host would leave the span
    // dangling.
    std::vector<uint8_t> builtinHost;
    if (!host) {
        builtinHost = e->info.exeType ? BuiltinExeHost() : BuiltinComHost();
        host = builtinHost;
    }
    // Both byte orders of the EXE signature count, "MZ" and "ZM". The size test comes first so
    // that a host of zero or one byte is never indexed; such a host is taken as COM-type.
    const bool hostIsExe = host->size() >= 2 && (((*host)[0] == 'M' && (*host)[1] == 'Z') ||
                                                 ((*host)[0] == 'Z' && (*host)[1] == 'M'));
    // Refuses a mismatch in either direction. Spec.Det5003J with a COM host, for example, fails
    // with "Spec.Det5003J needs an EXE-type host".
    if (hostIsExe != e->info.exeType) {
        SetError(error, std::string(name) + " needs " + (e->info.exeType ? "an EXE" : "a COM") +
                            "-type host");
        return {};
    }
    // The name goes along because one builder can serve several entries: ComJump lays out
    // Spec.ComJump, Spec.MemFile and Spec.SwitchOff. Size limits are left to the builder, which
    // may still fail: ComJump turns down a 10-byte host as shorter than 16, and one of 65,250
    // bytes because 64 more would pass the limit of 65,280.
    return e->build(name, *host, error);
}

}  // namespace tools::specimens
