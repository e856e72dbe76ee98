// DOS text streams over the handle services: CR LF line ends on the disk,
// Ctrl-Z as the end of the text.
#include "platform/text_stream.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// Reads and writes DOS text through the handle services, turning '\n' into CR LF on the way out
// and dropping CR on the way in. Input arrives in blocks: ReadLine keeps what follows the current
// line in pending_, and ReadAll starts with that remainder. Ctrl-Z, a failed read or a read of no
// bytes ends the input. open_ marks which object owns the handle, so moves must clear it in the
// source.
constexpr char kCtrlZ = 0x1A;
constexpr size_t kBlock = 4096;

}  // namespace

TextStream::~TextStream() {
    Close();
}

TextStream::TextStream(TextStream&& other) noexcept
    : handle_(other.handle_),
      open_(other.open_),
      atEnd_(other.atEnd_),
      pending_(std::move(other.pending_)) {
    // The source gives up the handle here; otherwise its destructor would close it under the new
    // owner.
    other.open_ = false;
}

TextStream& TextStream::operator=(TextStream&& other) noexcept {
    // Without this test, assigning a stream to itself would close it.
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        open_ = other.open_;
        atEnd_ = other.atEnd_;
        pending_ = std::move(other.pending_);
        other.open_ = false;
    }
    return *this;
}

std::optional<TextStream> TextStream::Open(std::string_view path, const char* mode) {
    TextStream stream;
    // Stays in force for a mode other than "w", "r" or "a", so such a call fails without touching
    // the disk.
    DosError e = DosError::InvalidFunction;
    if (std::strcmp(mode, "w") == 0) {
        e = dos::Create(path, 0, stream.handle_);
    } else if (std::strcmp(mode, "r") == 0) {
        e = dos::Open(path, dos::kOpenRead, stream.handle_);
    } else if (std::strcmp(mode, "a") == 0) {
        // Appending needs read access as well, to look at the last byte of the file.
        e = dos::Open(path, dos::kOpenReadWrite, stream.handle_);
        if (e == DosError::FileNotFound)
            e = dos::Create(path, 0, stream.handle_);
        uint32_t position = 0;
        if (!Failed(e) && !Failed(dos::Seek(stream.handle_, 0, dos::kSeekEnd, position)) &&
            position > 0) {
            // Text appended after a closing Ctrl-Z would never be read: write over it.
            uint8_t last = 0;
            uint16_t count = 0;
            // Steps back one byte to read the last one. In a 100-byte file that ends in Ctrl-Z,
            // writing then starts at offset 99, otherwise at 100. If the read fails, last stays 0
            // and the text goes to the end.
            static_cast<void>(dos::Seek(stream.handle_, -1, dos::kSeekEnd, position));
            static_cast<void>(dos::Read(stream.handle_, {&last, 1}, count));
            static_cast<void>(
                dos::Seek(stream.handle_, last == kCtrlZ ? -1 : 0, dos::kSeekEnd, position));
        }
    }
    // open_ is still false here, so the destructor does not close a handle that was never
    // obtained.
    if (Failed(e))
        return std::nullopt;
    stream.open_ = true;
    return stream;
}

bool TextStream::Write(std::string_view text) {
    if (!open_)
        return false;
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    for (char c : text) {
        // A CR goes in before each '\n', even one that already has a CR: "a\nb" becomes four
        // bytes.
        if (c == '\n')
            out += '\r';
        out += c;
    }
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    while (!bytes.empty()) {
        // The service counts bytes in 16 bits, so longer text goes out in pieces of at most 0xFFF0
        // bytes: 70,000 bytes take one of 65,520 and one of 4,480.
        std::span<const uint8_t> chunk = bytes.first(std::min<size_t>(bytes.size(), 0xFFF0));
        uint16_t count = 0;
        // DOS reports a full disk as a short count without an error, so both are tested. Pieces
        // already written stay in the file.
        if (Failed(dos::Write(handle_, chunk, count)) || count < chunk.size())
            return false;
        bytes = bytes.subspan(chunk.size());
    }
    return true;
}

bool TextStream::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass uses up its argument list, so it gets a copy and args stays fresh for the
    // second pass.
    va_copy(copy, args);
    int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return Write(text);
}

std::optional<std::string> TextStream::ReadLine() {
    if (!open_)
        return std::nullopt;
    for (;;) {
        // Buffered text is searched before the end is considered, so lines read ahead of a Ctrl-Z
        // still come out one by one.
        size_t newline = pending_.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            std::erase(line, '\r');
            return line;
        }
        // A last line without a line end is still returned; the call after it gives nullopt.
        if (atEnd_) {
            if (pending_.empty())
                return std::nullopt;
            std::string line = std::move(pending_);
            pending_.clear();
            std::erase(line, '\r');
            return line;
        }
        std::vector<uint8_t> block(kBlock);
        uint16_t count = 0;
        if (Failed(dos::Read(handle_, block, count)) || count == 0) {
            atEnd_ = true;
            continue;
        }
        std::string_view got(reinterpret_cast<const char*>(block.data()), count);
        size_t stop = got.find(kCtrlZ);
        if (stop != std::string_view::npos) {
            // The Ctrl-Z and what follows it in the block are dropped, and atEnd_ prevents further
            // reads.
            got = got.substr(0, stop);
            atEnd_ = true;
        }
        pending_ += got;
    }
}

std::string TextStream::ReadAll() {
    std::string all = std::move(pending_);
    pending_.clear();
    std::vector<uint8_t> block(kBlock);
    while (open_ && !atEnd_) {
        uint16_t count = 0;
        if (Failed(dos::Read(handle_, block, count)) || count == 0)
            break;
        std::string_view got(reinterpret_cast<const char*>(block.data()), count);
        size_t stop = got.find(kCtrlZ);
        if (stop != std::string_view::npos) {
            got = got.substr(0, stop);
            atEnd_ = true;
        }
        all += got;
    }
    // Set after a failed read too, so a later ReadLine finds nothing left.
    atEnd_ = true;
    std::erase(all, '\r');
    return all;
}

void TextStream::Close() {
    if (open_) {
        static_cast<void>(dos::Close(handle_));
        open_ = false;
    }
}

}  // namespace platform
