// InputResult as length-prefixed fields: a worker process hands its record to the
// batch over a pipe in this form.
#include "zrvobatch/input_result.h"

#include <cstring>

namespace zrvobatch {

namespace {

void PutNumber(std::string& out, uint32_t value) {
    char bytes[4];
    std::memcpy(bytes, &value, sizeof bytes);
    out.append(bytes, sizeof bytes);
}

void PutText(std::string& out, const std::string& text) {
    PutNumber(out, static_cast<uint32_t>(text.size()));
    out += text;
}

void PutList(std::string& out, const std::vector<std::string>& list) {
    PutNumber(out, static_cast<uint32_t>(list.size()));
    for (const std::string& text : list)
        PutText(out, text);
}

class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool Number(uint32_t& value) {
        if (bytes_.size() < sizeof value)
            return false;
        std::memcpy(&value, bytes_.data(), sizeof value);
        bytes_.remove_prefix(sizeof value);
        return true;
    }
    bool Text(std::string& text) {
        uint32_t size = 0;
        if (!Number(size) || bytes_.size() < size)
            return false;
        text.assign(bytes_.substr(0, size));
        bytes_.remove_prefix(size);
        return true;
    }
    bool List(std::vector<std::string>& list) {
        uint32_t count = 0;
        if (!Number(count) || count > bytes_.size())
            return false;
        list.resize(count);
        for (std::string& text : list)
            if (!Text(text))
                return false;
        return true;
    }
    bool AtEnd() const { return bytes_.empty(); }

  private:
    std::string_view bytes_;
};

}  // namespace

std::string Serialize(const InputResult& result) {
    std::string out;
    PutText(out, result.input);
    PutText(out, result.kind);
    PutNumber(out, result.filesChecked);
    PutNumber(out, static_cast<uint32_t>(result.scanStatus));
    PutNumber(out, static_cast<uint32_t>(result.finds.size()));
    for (const Find& find : result.finds) {
        PutNumber(out, static_cast<uint32_t>(find.type));
        PutText(out, find.member);
        PutText(out, find.dosPath);
        PutText(out, find.hostPath);
        PutText(out, find.sector);
        PutText(out, find.virus);
        PutText(out, find.packer);
    }
    PutList(out, result.unreadable);
    PutList(out, result.notes);
    PutList(out, result.problems);
    return out;
}

bool Deserialize(std::string_view bytes, InputResult& result) {
    Reader in(bytes);
    uint32_t count = 0, status = 0;
    if (!in.Text(result.input) || !in.Text(result.kind) || !in.Number(result.filesChecked) ||
        !in.Number(status) || !in.Number(count) || count > bytes.size())
        return false;
    result.scanStatus = static_cast<int>(status);
    result.finds.resize(count);
    for (Find& find : result.finds) {
        uint32_t type = 0;
        if (!in.Number(type) || type > 1 || !in.Text(find.member) || !in.Text(find.dosPath) ||
            !in.Text(find.hostPath) || !in.Text(find.sector) || !in.Text(find.virus) ||
            !in.Text(find.packer))
            return false;
        find.type = static_cast<Find::Type>(type);
    }
    return in.List(result.unreadable) && in.List(result.notes) && in.List(result.problems) &&
           in.AtEnd();
}

}  // namespace zrvobatch
