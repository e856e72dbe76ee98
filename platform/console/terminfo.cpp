// Terminfo entries through ncurses' low-level interface.
#include "platform/console/terminfo.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {
namespace {

// Makes an entry current for one query and puts the outer one back.
class Current {
  public:
    // The ncurses queries read the global cur_term, so the outer entry is saved before the switch
    // and put back when the query's scope ends.
    explicit Current(void* entry) : outer_(cur_term) { set_curterm(static_cast<TERMINAL*>(entry)); }
    ~Current() { set_curterm(outer_); }
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;

  private:
    TERMINAL* outer_;
};

}  // namespace

Terminfo::Terminfo(const char* term) {
    const char* name = term ? term : std::getenv("TERM");
    if (!name || !*name)
        return;
    TERMINAL* const outer = cur_term;
    int fault = 0;
    // With standard output redirected, setupterm is given standard input instead.
    const int fd = isatty(STDOUT_FILENO) ? STDOUT_FILENO : STDIN_FILENO;
    // Passing the address of fault makes setupterm return its errors; with a null pointer it would
    // print a message and end the program.
    if (setupterm(const_cast<char*>(name), fd, &fault) == OK)
        entry_ = cur_term;
    // Needed after success and failure alike, so that building an entry never changes the caller's
    // current terminal.
    set_curterm(outer);
}

Terminfo::~Terminfo() {
    if (entry_)
        del_curterm(static_cast<TERMINAL*>(entry_));
}

std::string Terminfo::String(const char* name, const char* fallback) const {
    if (!entry_)
        return fallback;
    Current current(entry_);
    const char* value = tigetstr(const_cast<char*>(name));
    // tigetstr gives null for a capability the entry lacks and -1 for a name that is not a string
    // capability.
    if (value == nullptr || value == reinterpret_cast<const char*>(-1))
        return fallback;
    return value;
}

int Terminfo::Number(const char* name, int fallback) const {
    if (!entry_)
        return fallback;
    Current current(entry_);
    const int value = tigetnum(const_cast<char*>(name));
    // Both failure results of tigetnum, -1 and -2, are negative.
    return value < 0 ? fallback : value;
}

bool Terminfo::Flag(const char* name) const {
    if (!entry_)
        return false;
    Current current(entry_);
    return tigetflag(const_cast<char*>(name)) > 0;
}

std::string Terminfo::Expand(const std::string& capability, int first, int second) {
    if (capability.empty())
        return {};
    // The result lies in a buffer that ncurses reuses, so it is returned as a string of its own.
    const char* out = tiparm(capability.c_str(), first, second);
    return out ? out : "";
}

}  // namespace platform
