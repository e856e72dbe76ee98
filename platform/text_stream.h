// DOS text streams (report files, AUTOEXEC.BAT): '\n' is written as CR LF;
// reading drops CR and ends at Ctrl-Z. Over the DOS file services.
#pragma once

#include <cstdarg>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace platform {

class TextStream {
  public:
    TextStream() = default;
    ~TextStream();
    TextStream(TextStream&& other) noexcept;
    TextStream& operator=(TextStream&& other) noexcept;
    TextStream(const TextStream&) = delete;
    TextStream& operator=(const TextStream&) = delete;

    // fopen-like: "w" creates or truncates, "a" appends, "r" reads.
    static std::optional<TextStream> Open(std::string_view path, const char* mode);

    bool IsOpen() const { return open_; }
    // Writes text with '\n' as CR LF; false when the disk took fewer bytes.
    bool Write(std::string_view text);
    bool Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Next line without its end; nullopt at the end of the stream or at Ctrl-Z.
    std::optional<std::string> ReadLine();
    // Whole remaining text with CRs dropped, up to Ctrl-Z.
    std::string ReadAll();
    void Close();

  private:
    dos::Handle handle_ = 0;
    bool open_ = false;
    bool atEnd_ = false;
    std::string pending_;  // read-ahead
};

}  // namespace platform
