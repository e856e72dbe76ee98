// Pattern source (TOML) to pattern file bytes: plain field values in, stored
// records with their complementing, counts and CRCs out. Every refusal names the
// source line and the reason.
#include <toml++/toml.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/crc32.h"
#include "platform/machine/toml_reader.h"
#include "tools/zrvoptn/pattern_layout.h"
#include "tools/zrvoptn/pattern_source.h"

namespace zrvoptn {
namespace {

// Parses pattern source text and builds the file's bytes section by section. CompilePattern checks
// the top-level fields and hands the section tables to CompileSection in source order. There
// PlainRecord fills zeroed records, the table rules run on them, and after that they are
// complemented, summed and appended behind their header. That order matters: fields and rules work
// on plain bytes, the CRC on stored ones. Reader supplies the checked field reads, and its Fail
// throws PatternSourceError, so a refused source yields no output. The last two functions convert
// between a version and a file name.
constexpr size_t kNameField = 16;
constexpr size_t kLongestName = 15;
constexpr size_t kLongestSignature = 15;

// Checked access to TOML tables. An absent optional field gives an empty result, while a field of
// the wrong type or range ends in Fail, so a caller can add a default with value_or without hiding
// a mistyped value.
class Reader {
  public:
    explicit Reader(std::string_view sourceName) : source_(sourceName) {}

    // Throws and does not come back. The checks in this file rely on that: they use a pointer or
    // value straight after calling Fail for the bad case. A message begins like "name:12: ".
    [[noreturn]] void Fail(const toml::source_region& where, const std::string& reason) const {
        throw PatternSourceError(source_ + ":" + std::to_string(where.begin.line) + ": " + reason);
    }

    // Refuses any key of table that is not one of allowed.
    void OnlyFields(const toml::table& table, std::initializer_list<std::string_view> allowed,
                    std::string_view what) const {
        // Without this check a misspelled optional field would go unnoticed: "hop = 3" would leave
        // hops at its default of 0.
        for (auto&& [key, node] : table) {
            bool known = false;
            for (std::string_view name : allowed)
                known = known || key.str() == name;
            if (!known)
                Fail(key.source(),
                     "unknown field '" + std::string(key.str()) + "' in " + std::string(what));
        }
    }

    // Both bounds are inclusive, and they are what makes the callers' casts to 8, 16 or 32 bits
    // lossless. A float such as 1.0 is refused, not converted.
    std::optional<int64_t> Integer(const toml::table& table, std::string_view key, int64_t low,
                                   int64_t high) const {
        const toml::node* node = table.get(key);
        if (!node)
            return std::nullopt;
        const auto* value = node->as_integer();
        if (!value)
            Fail(node->source(), "field '" + std::string(key) + "' must be an integer");
        const int64_t v = value->get();
        if (v < low || v > high)
            Fail(node->source(), "field '" + std::string(key) + "' is " + std::to_string(v) +
                                     "; it must lie between " + std::to_string(low) + " and " +
                                     std::to_string(high));
        return v;
    }

    // A missing field has no node of its own, so the error points at the table that should hold
    // it.
    int64_t Required(const toml::table& table, std::string_view key, int64_t low, int64_t high,
                     std::string_view what) const {
        auto v = Integer(table, key, low, high);
        if (!v)
            Fail(table.source(),
                 "missing field '" + std::string(key) + "' in " + std::string(what));
        return *v;
    }

    // Null means the field is absent. The pointer refers into the parsed table, so it must not
    // outlive the document.
    const toml::value<std::string>* String(const toml::table& table, std::string_view key) const {
        const toml::node* node = table.get(key);
        if (!node)
            return nullptr;
        const auto* value = node->as_string();
        if (!value)
            Fail(node->source(), "field '" + std::string(key) + "' must be a string");
        return value;
    }

    // The node must already be known to hold a string, because the result of as_string() is used
    // without a test; the callers check this first. An empty text gives an empty vector, and any
    // length limit is up to the caller.
    std::vector<uint8_t> Hex(const toml::node& node, std::string_view key) const {
        const std::string& text = node.as_string()->get();
        std::vector<uint8_t> bytes;
        // Holds the high digit of a byte until its low digit arrives, or -1 between bytes. White
        // space is skipped even inside a pair, so "4D 5A", "4D5A" and "4 D5A" give the same two
        // bytes.
        int pending = -1;
        for (char c : text) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
                continue;
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                               : -1;
            if (digit < 0)
                Fail(node.source(), "field '" + std::string(key) + "': '" + std::string(1, c) +
                                        "' is not a hex digit");
            if (pending < 0) {
                pending = digit;
            } else {
                // For "4D" the pending 4 becomes 0x40, and the digit 13 completes it to 0x4D.
                bytes.push_back(static_cast<uint8_t>(pending << 4 | digit));
                pending = -1;
            }
        }
        // A text such as "4D 5" leaves the 5 pending; it is refused here because dropping it would
        // shorten the data silently.
        if (pending >= 0)
            Fail(node.source(),
                 "field '" + std::string(key) + "' ends in half a byte; write two hex digits each");
        return bytes;
    }

    // A zero-terminated text field of 16 bytes holding at most 15 printable characters.
    void Text(const toml::node& node, std::string_view key, uint8_t* field) const {
        const std::string& text = node.as_string()->get();
        // Fifteen characters leave at least one byte of the 16-byte field for the terminating
        // zero. The size counts bytes.
        if (text.size() > kLongestName)
            Fail(node.source(), "field '" + std::string(key) + "' \"" + text + "\" has " +
                                    std::to_string(text.size()) +
                                    " characters; a name has at most 15");
        // Bytes from 0x80 up are refused whether char is signed or not: as negative values they
        // fail the first test, as large ones the second.
        for (char c : text)
            if (c < 0x20 || c > 0x7E)
                Fail(node.source(), "field '" + std::string(key) +
                                        "' holds a character that is not printable ASCII");
        // The whole field is written, so the bytes behind the text are zero. The dump's PlainText
        // accepts a field on the same condition.
        for (size_t i = 0; i < kNameField; ++i)
            field[i] = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
    }

    void Name(const toml::table& table, std::string_view key, uint8_t* field,
              std::string_view what) const {
        const auto* value = String(table, key);
        if (!value)
            Fail(table.source(),
                 "missing field '" + std::string(key) + "' in " + std::string(what));
        Text(*value, key, field);
    }

  private:
    std::string source_;
};

// Expects p to point at a zeroed record of at least 42 bytes. Byte 16 and the unused end of the
// signature field are not written here and must already be zero.
void PlainSignature(const Reader& in, const toml::table& t, std::string_view what, uint8_t* p) {
    in.OnlyFields(
        t, {"name", "flags", "key", "hops", "number", "offset", "memory_offset", "signature"},
        what);
    in.Name(t, "name", p, what);
    // Optional fields fall back to 0. The dump relies on this when it leaves out key and hops that
    // are both zero.
    p[17] = static_cast<uint8_t>(in.Integer(t, "flags", 0, 0xFF).value_or(0));
    p[18] = static_cast<uint8_t>(in.Integer(t, "key", 0, 0xFF).value_or(0));
    p[19] = static_cast<uint8_t>(in.Integer(t, "hops", 0, 0xFF).value_or(0));
    const int64_t number = in.Required(t, "number", 0, 0xFFFF, what);
    if (number == 0)
        in.Fail(t.get("number")->source(),
                "virus number 0 is not allowed: every caller reads 0 as no virus");
    Put16(p + 20, static_cast<uint32_t>(number));
    Put16(p + 22, static_cast<uint32_t>(in.Integer(t, "offset", 0, 0xFFFF).value_or(0)));
    Put16(p + 24, static_cast<uint32_t>(in.Integer(t, "memory_offset", 0, 0xFFFF).value_or(0)));
    const auto* signature = in.String(t, "signature");
    if (!signature)
        in.Fail(t.source(), "missing field 'signature' in " + std::string(what));
    std::vector<uint8_t> bytes = in.Hex(*signature, "signature");
    // The signature field runs from byte 27 to byte 41, so a sixteenth byte would be written past
    // it.
    if (bytes.empty() || bytes.size() > kLongestSignature)
        in.Fail(signature->source(), "the signature has " + std::to_string(bytes.size()) +
                                         " bytes; it must have 1 to 15");
    // The length byte tells how much of the field counts. A signature of 3 bytes stores 3 here,
    // fills bytes 27 to 29 and leaves 30 to 41 zero.
    p[26] = static_cast<uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), p + 27);
}

// Fills one record in plain form. Raw bytes are taken as plain too, since CompileSection
// complements the record afterwards whichever way it was given; bytes copied from a stored file
// would have to be complemented first.
void PlainRecord(const Reader& in, const SectionKind& kind, const toml::table& t, uint8_t* p) {
    const std::string what = "a " + std::string(kind.name) + " record";
    if (const toml::node* raw = t.get("raw")) {
        in.OnlyFields(t, {"raw"}, what + " given as raw bytes");
        if (!raw->as_string())
            in.Fail(raw->source(), "field 'raw' must be a string");
        std::vector<uint8_t> bytes = in.Hex(*raw, "raw");
        // The size must match exactly: p addresses a slot of recordSize bytes inside the section's
        // buffer, so a longer text would run past it and a shorter one would leave a partly filled
        // record.
        if (bytes.size() != kind.recordSize)
            in.Fail(raw->source(), "field 'raw' has " + std::to_string(bytes.size()) +
                                       " bytes; a " + std::string(kind.name) + " record has " +
                                       std::to_string(kind.recordSize));
        std::copy(bytes.begin(), bytes.end(), p);
        return;
    }
    switch (kind.shape) {
        case RecordShape::Signature:
            PlainSignature(in, t, what, p);
            break;
        case RecordShape::VirusName:
            in.OnlyFields(t, {"number", "name"}, what);
            Put16(p, static_cast<uint32_t>(in.Required(t, "number", 0, 0xFFFF, what)));
            in.Name(t, "name", p + 2, what);
            break;
        case RecordShape::FourText: {
            in.OnlyFields(t, {"number", "texts", "extra"}, what);
            Put16(p, static_cast<uint32_t>(in.Required(t, "number", 0, 0xFFFF, what)));
            const toml::node* texts = t.get("texts");
            if (!texts)
                in.Fail(t.source(), "missing field 'texts' in " + what);
            const toml::array* list = texts->as_array();
            if (!list || list->size() != 4)
                in.Fail(texts->source(), "field 'texts' must be an array of four strings");
            for (size_t i = 0; i < 4; ++i) {
                const toml::node& text = *list->get(i);
                if (!text.as_string())
                    in.Fail(text.source(), "field 'texts' must be an array of four strings");
                // The four fields follow one another without gaps, at bytes 2, 18, 34 and 50,
                // which puts the extra bytes at 66.
                in.Text(text, "texts", p + 2 + 16 * i);
            }
            // When extra is absent, bytes 66 to 72 keep the zeros of the new record.
            if (const auto* extra = in.String(t, "extra")) {
                std::vector<uint8_t> bytes = in.Hex(*extra, "extra");
                if (bytes.size() != 7)
                    in.Fail(extra->source(), "field 'extra' must hold 7 bytes");
                std::copy(bytes.begin(), bytes.end(), p + 66);
            }
            break;
        }
        case RecordShape::ComRepair:
            in.OnlyFields(
                t, {"number", "method", "locator", "entry_distance", "saved_count", "saved_offset"},
                what);
            Put16(p, static_cast<uint32_t>(in.Required(t, "number", 0, 0xFFFF, what)));
            // In this shape method is one byte and locator takes the next one; in ExeRepair method
            // fills both bytes, hence its wider range.
            p[2] = static_cast<uint8_t>(in.Integer(t, "method", 0, 0xFF).value_or(0));
            p[3] = static_cast<uint8_t>(in.Integer(t, "locator", 0, 0xFF).value_or(0));
            Put16(p + 4,
                  static_cast<uint32_t>(in.Integer(t, "entry_distance", 0, 0xFFFF).value_or(0)));
            Put16(p + 6,
                  static_cast<uint32_t>(in.Integer(t, "saved_count", 0, 0xFFFF).value_or(0)));
            Put16(p + 8,
                  static_cast<uint32_t>(in.Integer(t, "saved_offset", 0, 0xFFFF).value_or(0)));
            break;
        case RecordShape::ExeRepair:
            in.OnlyFields(
                t, {"number", "method", "entry_distance", "count", "header_offset", "saved_offset"},
                what);
            Put16(p, static_cast<uint32_t>(in.Required(t, "number", 0, 0xFFFF, what)));
            Put16(p + 2, static_cast<uint32_t>(in.Integer(t, "method", 0, 0xFFFF).value_or(0)));
            Put16(p + 4,
                  static_cast<uint32_t>(in.Integer(t, "entry_distance", 0, 0xFFFF).value_or(0)));
            Put16(p + 6, static_cast<uint32_t>(in.Integer(t, "count", 0, 0xFFFF).value_or(0)));
            Put16(p + 8,
                  static_cast<uint32_t>(in.Integer(t, "header_offset", 0, 0xFFFF).value_or(0)));
            Put16(p + 10,
                  static_cast<uint32_t>(in.Integer(t, "saved_offset", 0, 0xFFFF).value_or(0)));
            break;
    }
}

// Appends one section to out. The version parameter is the default for the section header, so a
// section need not repeat it.
void CompileSection(const Reader& in, const toml::table& section, uint16_t version,
                    CompiledPatternFile& out) {
    const auto* type = in.String(section, "type");
    if (!type)
        in.Fail(section.source(), "missing field 'type' in a section");
    // Handled before the lookup by kind, because a raw section has no kind. Its bytes go out as
    // written, without header, complementing or CRC, and the section and record totals do not
    // count it.
    if (type->get() == "raw") {
        in.OnlyFields(section, {"type", "bytes"}, "a raw section");
        const auto* bytes = in.String(section, "bytes");
        if (!bytes)
            in.Fail(section.source(), "missing field 'bytes' in a raw section");
        std::vector<uint8_t> raw = in.Hex(*bytes, "bytes");
        out.bytes.insert(out.bytes.end(), raw.begin(), raw.end());
        return;
    }
    const SectionKind* kind = KindByName(type->get());
    if (!kind)
        in.Fail(type->source(), "unknown section type '" + type->get() + "'");
    in.OnlyFields(section,
                  {"type", "record", "crc", "section_version", "mark", "count", "unchecked"},
                  "a section");

    std::vector<uint8_t> records;
    // Keeps the source position of each record, so that a fault found by index can be reported at
    // the right line. Its size is also the record count.
    std::vector<toml::source_region> places;
    if (const toml::node* list = section.get("record")) {
        const toml::array* array = list->as_array();
        if (!array)
            in.Fail(list->source(), "field 'record' must be a list of [[section.record]] tables");
        for (const toml::node& element : *array) {
            const toml::table* record = element.as_table();
            if (!record)
                in.Fail(element.source(), "a record must be a [[section.record]] table");
            size_t at = records.size();
            // The resize zero-fills the new record, which PlainRecord depends on. It may also move
            // the buffer, so the pointer is formed from data() after it.
            records.resize(at + kind->recordSize);
            PlainRecord(in, *kind, *record, records.data() + at);
            places.push_back(record->source());
        }
    }
    const size_t count = places.size();
    // The header's count is 16 bits wide, unchecked or not.
    if (count > 0xFFFF)
        in.Fail(section.source(), "the section has " + std::to_string(count) +
                                      " records; a section holds at most 65535");
    bool unchecked = false;
    if (const toml::node* flag = section.get("unchecked")) {
        if (!flag->as_boolean())
            in.Fail(flag->source(), "field 'unchecked' must be true or false");
        unchecked = flag->as_boolean()->get();
    }
    // The unchecked field waives the table rules alone; field types, ranges and record sizes have
    // been enforced by now.
    if (!unchecked) {
        // Record index 0 stands for a fault of the section as a whole and is reported at the
        // section. The ordering rules compare a record with its predecessor, so their index is at
        // least 1.
        if (auto fault = FindTableFault(*kind, records, count))
            in.Fail(fault->record == 0 ? section.source() : places[fault->record], fault->reason);
    }
    // From here on the records are in stored form, and the CRC below covers them that way, as the
    // dump does when it compares.
    for (size_t i = 0; i < count; ++i)
        ToggleStoredBytes(kind->shape, {records.data() + i * kind->recordSize, kind->recordSize});

    uint8_t header[kHeaderSize];
    Put16(header, kind->tag);
    Put16(header + 2,
          static_cast<uint32_t>(in.Integer(section, "mark", 0, 0xFFFF).value_or(kMark)));
    // An explicit count may differ from the records given. Seven records with "count = 10"
    // reproduce a file cut short after the seventh.
    Put16(header + 4,
          static_cast<uint32_t>(
              in.Integer(section, "count", 0, 0xFFFF).value_or(static_cast<int64_t>(count))));
    // An explicit crc replaces the computed one, which lets a wrong CRC survive a dump and a new
    // compile.
    const uint32_t crc = static_cast<uint32_t>(
        in.Integer(section, "crc", 0, 0xFFFFFFFF).value_or(engine::Crc32(records)));
    // The low half comes first: 0x12345678 puts 0x5678 at byte 6 and 0x1234 at byte 8.
    Put16(header + 6, crc & 0xFFFF);
    Put16(header + 8, crc >> 16);
    Put16(header + 10, static_cast<uint32_t>(
                           in.Integer(section, "section_version", 0, 0xFFFF).value_or(version)));
    out.bytes.insert(out.bytes.end(), header, header + kHeaderSize);
    out.bytes.insert(out.bytes.end(), records.begin(), records.end());
    out.sections += 1;
    out.records += count;
}

}  // namespace

// Returns the bytes together with the version and the totals. Sections are appended in source
// order, so the order of the tables is the order in the file. A source without sections gives an
// empty file.
CompiledPatternFile CompilePattern(std::string_view toml, std::string_view sourceName) {
    Reader in(sourceName);
    toml::table document;
    try {
        document = platform::ParseToml(toml, sourceName);
    } catch (const toml::parse_error& error) {
        // Turns a syntax error into the same exception type and message form as the other
        // refusals.
        in.Fail(error.source(), std::string(error.description()));
    }
    in.OnlyFields(document, {"version", "section"}, "the pattern source");
    CompiledPatternFile out;
    const toml::source_region top{{1, 1}, {1, 1}, nullptr};
    if (!document.get("version"))
        in.Fail(top, "missing field 'version' (the pattern version, 0 to 999)");
    // The dereference is sound because the field is known to exist, and Integer throws on a bad
    // value. The limit of 999 is what a three-digit extension can hold.
    out.version = static_cast<uint16_t>(*in.Integer(document, "version", 0, 999));
    if (const toml::node* sections = document.get("section")) {
        const toml::array* array = sections->as_array();
        if (!array)
            in.Fail(sections->source(), "field 'section' must be a list of [[section]] tables");
        for (const toml::node& element : *array) {
            const toml::table* section = element.as_table();
            if (!section)
                in.Fail(element.source(), "a section must be a [[section]] table");
            CompileSection(in, *section, out.version, out);
        }
    }
    return out;
}

std::vector<uint8_t> CompilePatternSource(std::string_view toml, std::string_view sourceName) {
    return CompilePattern(toml, sourceName).bytes;
}

// The remainder keeps the extension at three digits: 7 gives HVX$PTN.007 and 1234 gives
// HVX$PTN.234.
std::string PatternFileName(uint16_t version) {
    char name[16];
    std::snprintf(name, sizeof name, "HVX$PTN.%03u", version % 1000u);
    return name;
}

// Reads the version from a three-digit extension, so "dir/HVX$PTN.042" gives 42. Anything else,
// including "PTN.42" or "PTN.04A", gives no value, which differs from version 0 in "PTN.000".
std::optional<uint16_t> ExtensionVersion(std::string_view fileName) {
    size_t slash = fileName.find_last_of("/\\");
    // The folder part goes first, so that a dot in a folder name is not taken for the start of the
    // extension.
    if (slash != std::string_view::npos)
        fileName.remove_prefix(slash + 1);
    size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    std::string_view extension = fileName.substr(dot + 1);
    if (extension.size() != 3)
        return std::nullopt;
    uint16_t value = 0;
    for (char c : extension) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = static_cast<uint16_t>(value * 10 + (c - '0'));
    }
    return value;
}

}  // namespace zrvoptn
