// Text of the batch scanner's outputs. Nothing here depends on timing or on the
// order in which inputs finished, except the progress line.
#include "zrvobatch/output.h"

#include <algorithm>
#include <cstdio>

namespace zrvobatch {

namespace {

// Bytes of one UTF-8 sequence at text[i], or 0 when it is not a valid one.
size_t Utf8Length(std::string_view text, size_t i) {
    // Bytes are read as unsigned, because plain char may be negative and the shifts and
    // comparisons below need values from 0 to 255.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    // The high bits of the first byte give the length: 0xC3 >> 5 is 6, so two bytes. A
    // continuation byte such as 0xA9 fits no pattern and gives 0.
    size_t length = lead < 0x80         ? 1
                    : (lead >> 5) == 6  ? 2
                    : (lead >> 4) == 14 ? 3
                    : (lead >> 3) == 30 ? 4
                                        : 0;
    // The size check comes before the loop, so a sequence cut off by the end of the text is
    // refused without reading past it. 0xC0 and 0xC1 are refused because they could only encode
    // characters that fit in one byte.
    if (length == 0 || i + length > text.size() || (length == 2 && lead < 0xC2))
        return 0;
    // Each following byte must have the form 10xxxxxx, which leaves 2 after the shift by 6.
    for (size_t k = 1; k < length; ++k)
        if ((byte(i + k) >> 6) != 2)
            return 0;
    return length;
}

// A JSON string; bytes that are not UTF-8 (host names can hold any) become U+FFFD.
void PutJson(std::string& out, std::string_view text) {
    out += '"';
    // The loop header does not advance i; each branch moves it past the bytes it has used.
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
            ++i;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
            ++i;
        } else if (const size_t length = Utf8Length(text, i); length > 0) {
            // A whole sequence is copied unchanged, plain ASCII being the case of length 1.
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += "\\ufffd";
            ++i;
        }
    }
    out += '"';
}

// An empty list gives [], so a reader finds an array whether or not there are entries.
void PutJsonList(std::string& out, const std::vector<std::string>& list) {
    out += '[';
    for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += ',';
        PutJson(out, list[i]);
    }
    out += ']';
}

void PutCsv(std::string& out, std::string_view text) {
    // A cell without commas, quotes or line breaks goes out bare; an empty cell therefore adds
    // nothing between its commas.
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += text;
        return;
    }
    out += '"';
    // A quote inside a quoted cell is doubled: 3" disk becomes "3"" disk".
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

std::string Duration(std::chrono::steady_clock::duration d) {
    // Fractions of a second are dropped. 75 seconds give 1:15 and 3725 seconds give 1:02:05; the
    // hours appear only from 3600 seconds on.
    const long seconds =
        static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
    return text;
}

// Where a find is, as one text: the member, the DOS path, the host path behind it.
std::string FindPlace(const Find& find) {
    // A boot find in a member a.img reads "a.img: C: boot sector"; a file find has its DOS path
    // there and, if known, the host path in brackets.
    std::string place = find.member.empty() ? "" : find.member + ": ";
    place += find.dosPath;
    if (find.type == Find::Type::Boot)
        place += " " + find.sector;
    if (!find.hostPath.empty())
        place += " (" + find.hostPath + ")";
    return place;
}

// Rows of cells as left-aligned columns, numbers in the marked columns aligned right.
std::string Columns(const std::vector<std::vector<std::string>>& rows,
                    const std::vector<bool>& right) {
    // The first pass finds the widest cell of each column, in bytes. It must see all rows before
    // the second pass can pad any of them.
    std::vector<size_t> width;
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) {
            if (width.size() <= c)
                width.push_back(0);
            width[c] = std::max(width[c], row[c].size());
        }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            if (c > 0)
                line += "  ";
            // This cannot wrap below zero, since the width is the largest size seen in the column.
            const size_t pad = width[c] - row[c].size();
            const bool last = c + 1 == row.size();
            // The list of marks may be shorter than the row; columns beyond it are aligned left,
            // so an empty list means no numbers.
            if (c < right.size() && right[c])
                line += std::string(pad, ' ') + row[c];
            else
                line += row[c] + (last ? "" : std::string(pad, ' '));
        }
        // An empty last cell, such as a find without a packer, would leave blanks at the end of
        // the line. For a line of blanks only, npos + 1 is 0 and everything is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    return out;
}

}  // namespace

std::string JsonLine(const InputResult& result) {
    std::string out = "{\"input\":";
    PutJson(out, result.input);
    out += ",\"kind\":";
    PutJson(out, result.kind);
    out += ",\"status\":";
    PutJson(out, result.Status());
    out += ",\"files_checked\":" + std::to_string(result.filesChecked);
    // -1 means that no run gave a status, and it is written as null so that it cannot be taken for
    // an exit status.
    out += ",\"scan_status\":" +
           (result.scanStatus < 0 ? std::string("null") : std::to_string(result.scanStatus));
    out += ",\"finds\":[";
    for (size_t i = 0; i < result.finds.size(); ++i) {
        const Find& find = result.finds[i];
        if (i > 0)
            out += ',';
        out += "{\"type\":";
        PutJson(out, find.type == Find::Type::Boot ? "boot" : "file");
        // Member, host path and packer are left out when empty, so a reader must expect these keys
        // to be absent.
        if (!find.member.empty()) {
            out += ",\"member\":";
            PutJson(out, find.member);
        }
        out += ",\"path\":";
        PutJson(out, find.dosPath);
        // The type decides here, not whether the text is empty: a boot find has a sector key in
        // any case.
        if (find.type == Find::Type::Boot) {
            out += ",\"sector\":";
            PutJson(out, find.sector);
        }
        if (!find.hostPath.empty()) {
            out += ",\"host_path\":";
            PutJson(out, find.hostPath);
        }
        out += ",\"virus\":";
        PutJson(out, find.virus);
        if (!find.packer.empty()) {
            out += ",\"packer\":";
            PutJson(out, find.packer);
        }
        out += '}';
    }
    out += "],\"unreadable\":";
    PutJsonList(out, result.unreadable);
    out += ",\"notes\":";
    PutJsonList(out, result.notes);
    out += ",\"problems\":";
    PutJsonList(out, result.problems);
    out += "}\n";
    return out;
}

// The names must stay in the order of the cells in CsvRows, which puts them out by position.
std::string CsvHeader() {
    return "input,kind,member,type,path,sector,host_path,virus,packer\r\n";
}

std::string CsvRows(const InputResult& result) {
    // An input without finds gives no rows at all, so the CSV does not tell a clean input from one
    // that failed.
    std::string out;
    for (const Find& find : result.finds) {
        const std::string cells[] = {result.input,  result.kind,
                                     find.member,   find.type == Find::Type::Boot ? "boot" : "file",
                                     find.dosPath,  find.sector,
                                     find.hostPath, find.virus,
                                     find.packer};
        for (size_t i = 0; i < std::size(cells); ++i) {
            if (i > 0)
                out += ',';
            PutCsv(out, cells[i]);
        }
        out += "\r\n";
    }
    return out;
}

std::string SummaryTable(const std::vector<InputResult>& results) {
    // Each list starts with its heading row, which is why a size above 1 below means that there is
    // something to show.
    std::vector<std::vector<std::string>> inputs = {{"Input", "Kind", "Files", "Finds", "Result"}};
    std::vector<std::vector<std::string>> finds = {{"Input", "Where", "Virus", "Packer"}};
    std::vector<std::vector<std::string>> faults = {{"Input", "Reason"}};
    size_t clean = 0, infected = 0, failed = 0, findCount = 0;
    uint64_t files = 0;
    for (const InputResult& result : results) {
        inputs.push_back({result.input, result.kind, std::to_string(result.filesChecked),
                          std::to_string(result.finds.size()), result.Status()});
        files += result.filesChecked;
        findCount += result.finds.size();
        // Failure is tested first, as in Status(): an input with a find and an unreadable file
        // counts as not scanned, yet its find is still listed and counted. Each input falls in one
        // of the three counts, so they add up to the number of inputs.
        if (result.Failed())
            ++failed;
        else if (result.finds.empty())
            ++clean;
        else
            ++infected;
        for (const Find& find : result.finds)
            finds.push_back({result.input, FindPlace(find), find.virus, find.packer});
        for (const std::string& problem : result.problems)
            faults.push_back({result.input, problem});
        for (const std::string& path : result.unreadable)
            faults.push_back({result.input, "could not be opened: " + path});
    }
    std::string out = Columns(inputs, {false, false, true, true, false});
    if (finds.size() > 1)
        out += "\nFinds\n" + Columns(finds, {});
    if (faults.size() > 1)
        out += "\nNot scanned\n" + Columns(faults, {});
    out += "\n" + std::to_string(results.size()) + " inputs: " + std::to_string(clean) +
           " clean, " + std::to_string(infected) + " infected, " + std::to_string(failed) +
           " not scanned; " + std::to_string(files) + " files checked, " +
           std::to_string(findCount) + " finds.\n";
    return out;
}

std::string ProgressLine(const Progress& progress) {
    std::string line =
        std::string("\r") + std::to_string(progress.done) + "/" + std::to_string(progress.total) +
        " inputs, " + std::to_string(progress.filesChecked) + " files checked, " +
        std::to_string(progress.finds) + " finds, " + Duration(progress.elapsed) + " elapsed";
    // The time left assumes that the remaining inputs take as long as those done: 12 of 48 inputs
    // in 12 seconds give 12 * 36 / 12 = 36 seconds. The test avoids a division by zero and leaves
    // the estimate out once all are done.
    if (progress.done > 0 && progress.done < progress.total) {
        const auto left = progress.elapsed * static_cast<long>(progress.total - progress.done) /
                          static_cast<long>(progress.done);
        line += ", about " + Duration(left) + " left";
    }
    line += "\x1b[K";  // the rest of a longer line before it
    return line;
}

}  // namespace zrvobatch
