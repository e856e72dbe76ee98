// Any pattern file back to pattern source. Fields are written wherever they
// express the bytes exactly; what they cannot express (damaged headers, odd
// records, a cut-off tail) is written through the source's escape hatches, so
// that compiling the dump gives the same file byte for byte.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/crc32.h"
#include "tools/zrvoptn/pattern_layout.h"
#include "tools/zrvoptn/pattern_source.h"

namespace zrvoptn {
namespace {

// Turns stored pattern bytes back into source text. DumpPatternFile walks the sections from the
// front, undoes the complementing in a copy, and writes header fields where they differ from what
// the compiler would fill in by itself. DumpRecord asks FieldsExpress whether named fields can
// carry a record and otherwise writes its bytes in hex. Where no further section can be read,
// DumpRaw takes the rest of the file and the walk ends. The checks here must match the compiler's
// limits and defaults, or a dump would not compile back to the same bytes.
std::string Format(const char* format, unsigned value) {
    char text[32];
    // The result is cut at 31 characters. The longest line formatted here, such as "entry_distance
    // = 0x1234" with its line end, takes 24.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string HexBytes(const uint8_t* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i)
            text += ' ';
        text += Format("%02X", bytes[i]);
    }
    return text;
}

// A text field the source can hold: printable ASCII ended by a zero, zero-filled.
bool PlainText(const uint8_t* field, size_t size, size_t longest) {
    size_t length = 0;
    while (length < size && field[length] != 0)
        ++length;
    // A field without any zero gives length equal to size, 16 for the callers here, and so fails
    // against longest, 15.
    if (length > longest)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (field[i] < 0x20 || field[i] > 0x7E)
            return false;
    // Bytes behind the terminator must be zero, because the compiler fills that space with zeros
    // and leftovers there would be lost.
    for (size_t i = length; i < size; ++i)
        if (field[i] != 0)
            return false;
    return true;
}

// A quote or backslash must be escaped in a TOML basic string. Control characters are not handled,
// so the field must have passed PlainText.
std::string Quoted(const uint8_t* field) {
    std::string text = "\"";
    for (size_t i = 0; i < 16 && field[i]; ++i) {
        if (field[i] == '"' || field[i] == '\\')
            text += '\\';
        text += static_cast<char>(field[i]);
    }
    return text + "\"";
}

// Accepts a record when the compiler would rebuild it exactly from fields. A signature record
// therefore needs a zero in byte 16, a number other than 0, a length of 1 to 15 and zeros behind
// the signature; with length 3 these are bytes 30 to 41.
bool FieldsExpress(const SectionKind& kind, const uint8_t* p) {
    switch (kind.shape) {
        case RecordShape::Signature: {
            const size_t length = p[26];
            if (!PlainText(p, 16, 15) || p[16] != 0 || Get16(p + 20) == 0 || length < 1 ||
                length > 15)
                return false;
            for (size_t i = 27 + length; i < 42; ++i)
                if (p[i] != 0)
                    return false;
            return true;
        }
        case RecordShape::VirusName:
            return PlainText(p + 2, 16, 15);
        case RecordShape::FourText:
            return PlainText(p + 2, 16, 15) && PlainText(p + 18, 16, 15) &&
                   PlainText(p + 34, 16, 15) && PlainText(p + 50, 16, 15);
        case RecordShape::ComRepair:
        case RecordShape::ExeRepair:
            return true;
    }
    return false;
}

void DumpRecord(const SectionKind& kind, const uint8_t* p, std::string& out) {
    out += "\n[[section.record]]\n";
    // The bytes written here are in plain form, which is how the compiler reads a raw record
    // before it complements it.
    if (!FieldsExpress(kind, p)) {
        out += "raw = \"" + HexBytes(p, kind.recordSize) + "\"\n";
        return;
    }
    switch (kind.shape) {
        case RecordShape::Signature:
            out += "name = " + Quoted(p) + "\n";
            out += Format("flags = 0x%02X\n", p[17]);
            // Outside the table with tag 0xA81A the two fields are left out when both are zero,
            // and the compiler then sets them to 0 again.
            if (kind.tag == 0xA81A || p[18] || p[19]) {
                out += Format("key = 0x%02X\n", p[18]);
                out += Format("hops = %u\n", p[19]);
            }
            out += Format("number = %u\n", Get16(p + 20));
            out += Format("offset = 0x%04X\n", Get16(p + 22));
            out += Format("memory_offset = 0x%04X\n", Get16(p + 24));
            out += "signature = \"" + HexBytes(p + 27, p[26]) + "\"\n";
            break;
        case RecordShape::VirusName:
            out += Format("number = %u\n", Get16(p));
            out += "name = " + Quoted(p + 2) + "\n";
            break;
        case RecordShape::FourText:
            out += Format("number = %u\n", Get16(p));
            out += "texts = [" + Quoted(p + 2) + ", " + Quoted(p + 18) + ", " + Quoted(p + 34) +
                   ", " + Quoted(p + 50) + "]\n";
            out += "extra = \"" + HexBytes(p + 66, 7) + "\"\n";
            break;
        case RecordShape::ComRepair:
            out += Format("number = %u\n", Get16(p));
            out += Format("method = %u\n", p[2]);
            out += Format("locator = 0x%02X\n", p[3]);
            out += Format("entry_distance = 0x%04X\n", Get16(p + 4));
            out += Format("saved_count = %u\n", Get16(p + 6));
            out += Format("saved_offset = 0x%04X\n", Get16(p + 8));
            break;
        case RecordShape::ExeRepair:
            out += Get16(p) == 0xFFFF ? std::string("number = 0xFFFF\n")
                                      : Format("number = %u\n", Get16(p));
            out += Format("method = %u\n", Get16(p + 2));
            out += Format("entry_distance = 0x%04X\n", Get16(p + 4));
            out += Format("count = %u\n", Get16(p + 6));
            out += Format("header_offset = 0x%04X\n", Get16(p + 8));
            out += Format("saved_offset = 0x%04X\n", Get16(p + 10));
            break;
    }
}

void DumpRaw(std::span<const uint8_t> bytes, std::string& out) {
    out += "\n# Bytes that do not form a section the loader reads on from.\n";
    out += "[[section]]\ntype = \"raw\"\nbytes = \"\"\"\n";
    // Sixteen bytes go on a line, and the last line takes what is left. The line breaks end up
    // inside the string, where the compiler's hex reader skips them.
    for (size_t i = 0; i < bytes.size(); i += 16)
        out += HexBytes(bytes.data() + i, std::min<size_t>(16, bytes.size() - i)) + "\n";
    out += "\"\"\"\n";
}

}  // namespace

std::string DumpPatternFile(std::span<const uint8_t> bytes, std::optional<uint16_t> fileVersion) {
    // This version is the default for the sections. A first header above 999 cannot serve, since
    // the source refuses such a version; 0 is used then, and section_version carries the real
    // value.
    uint16_t version = 0;
    if (fileVersion)
        version = *fileVersion;
    else if (bytes.size() >= kHeaderSize && Get16(bytes.data() + 10) <= 999)
        version = Get16(bytes.data() + 10);
    std::string out = "# Pattern source written by zrvoptn dump.\n";
    out += "version = " + std::to_string(version) + "\n";

    size_t position = 0;
    while (position < bytes.size()) {
        const uint8_t* header = bytes.data() + position;
        // A remainder shorter than a header, or an unknown tag, gives no record size to step by,
        // so the rest of the file becomes one raw section.
        const SectionKind* kind =
            bytes.size() - position >= kHeaderSize ? KindByTag(Get16(header)) : nullptr;
        if (!kind) {
            DumpRaw(bytes.subspan(position), out);
            break;
        }
        const uint16_t mark = Get16(header + 2);
        const uint16_t count = Get16(header + 4);
        const uint32_t crc = Get16(header + 6) | uint32_t{Get16(header + 8)} << 16;
        const uint16_t sectionVersion = Get16(header + 10);
        const size_t available = bytes.size() - position - kHeaderSize;
        // Limits the count to whole records that are there. With 42-byte records, a count of 10
        // and 100 bytes left, 2 records are present and 16 bytes remain for the raw section.
        const size_t present = std::min<size_t>(count, available / kind->recordSize);
        std::span<const uint8_t> stored =
            bytes.subspan(position + kHeaderSize, present * kind->recordSize);
        // Works on a copy, because the CRC test below needs the stored bytes as they are in the
        // file.
        std::vector<uint8_t> plain(stored.begin(), stored.end());
        for (size_t i = 0; i < present; ++i)
            ToggleStoredBytes(kind->shape, {plain.data() + i * kind->recordSize, kind->recordSize});

        out += "\n[[section]]\ntype = \"" + std::string(kind->name) + "\"\n";
        if (mark != kMark)
            out += Format("mark = 0x%04X\n", mark);
        // Written when records are missing, as the compiler would otherwise put the number of
        // records present into the header.
        if (present != count)
            out += Format("count = %u\n", count);
        if (sectionVersion != version)
            out += Format("section_version = %u\n", sectionVersion);
        if (crc != engine::Crc32(stored))
            out += Format("crc = 0x%08X\n", crc);
        // The compiler would refuse these records under the same rules, so the section has to
        // waive them.
        if (FindTableFault(*kind, plain, present))
            out += "unchecked = true\n";
        for (size_t i = 0; i < present; ++i)
            DumpRecord(*kind, plain.data() + i * kind->recordSize, out);
        position += kHeaderSize + stored.size();
        // After a cut-off section the leftover is part of a record, not a new header, so the walk
        // stops. With nothing left over, no raw section is written.
        if (present < count) {
            if (position < bytes.size())
                DumpRaw(bytes.subspan(position), out);
            break;
        }
    }
    return out;
}

}  // namespace zrvoptn
