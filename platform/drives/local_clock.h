// Local time of host time stamps, as localtime_r gives it, for many stamps in a
// row (the files of a directory listing) at a fraction of its cost.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

// The date and time fields of struct tm, with their meanings (tm_year from 1900,
// tm_mon from 0).
struct LocalFields {
    int year = 0;
    int mon = 0;
    int mday = 0;
    int hour = 0;
    int min = 0;
    int sec = 0;
};

// Gives localtime_r's date and time for a host time. Within an hour of host
// time whose local time runs as its UTC time does, moved by the same amount at
// its first and its last second, every stamp is that UTC time moved by that
// amount: worked out with no time-zone lookup. An hour is looked at so only when
// a second stamp falls in it, so stamps all hours apart cost localtime_r alone.
// Meant for one listing: the time zone is taken as it stands while the clock lives.
class LocalClock {
  public:
    // What localtime_r gives (all fields 0 when it fails, as for a zeroed tm).
    void Convert(time_t when, LocalFields& out);

  private:
    enum class Hour : uint8_t { Unknown, SeenOnce, Steady, Changing };
    struct Slot {
        int64_t hour = INT64_MIN;
        Hour state = Hour::Unknown;
        int64_t offset = 0;  // local minus UTC, in seconds, for a Steady hour
        // The local day last worked out in the hour, and its date.
        int64_t day = INT64_MIN;
        int year = 0, mon = 0, mday = 0;
    };
    static constexpr int kSlots = 8;
    Slot slots_[kSlots];
    // The last stamp worked out with arithmetic, and its fields: files often
    // share their stamp.
    time_t lastWhen_ = 0;
    bool haveLast_ = false;
    LocalFields last_;
};

}  // namespace platform
