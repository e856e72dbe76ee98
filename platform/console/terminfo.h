// A terminal type's terminfo description, read through ncurses and kept apart
// from the rest of the platform (the terminfo header defines many short names).
#pragma once

#include <string>

namespace platform {

class Terminfo {
  public:
    // term: a terminal type name; nullptr: $TERM. Loaded() says whether it is known.
    explicit Terminfo(const char* term);
    ~Terminfo();
    Terminfo(const Terminfo&) = delete;
    Terminfo& operator=(const Terminfo&) = delete;

    bool Loaded() const { return entry_ != nullptr; }
    // A string capability; fallback when the type lacks it or is not known.
    std::string String(const char* name, const char* fallback = "") const;
    int Number(const char* name, int fallback) const;
    bool Flag(const char* name) const;
    // A parameterised string capability with its parameters filled in.
    static std::string Expand(const std::string& capability, int first, int second = 0);

  private:
    void* entry_ = nullptr;  // the ncurses TERMINAL
};

}  // namespace platform
