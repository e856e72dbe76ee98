// The local-time conversion behind folder listings' stamps: localtime_r once or
// twice per hour of stamps, calendar arithmetic for the rest.
#include "platform/drives/local_clock.h"

namespace platform {
namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12), and back.
int64_t DaysFromCivil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = FloorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
    z += 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

void FromTm(const struct tm& local, LocalFields& out) {
    out.year = local.tm_year;
    out.mon = local.tm_mon;
    out.mday = local.tm_mday;
    out.hour = local.tm_hour;
    out.min = local.tm_min;
    out.sec = local.tm_sec;
}

void Direct(time_t when, LocalFields& out) {
    struct tm local {};
    localtime_r(&when, &local);
    FromTm(local, out);
}

// Local minus UTC at a moment, as the local fields show it; false when
// localtime_r fails or shows a leap second.
bool OffsetAt(time_t when, int64_t& offset) {
    struct tm local {};
    if (!localtime_r(&when, &local) || local.tm_sec > 59)
        return false;
    int64_t days = DaysFromCivil(int64_t{local.tm_year} + 1900, local.tm_mon + 1, local.tm_mday);
    offset = days * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec - when;
    return true;
}

}  // namespace

void LocalClock::Convert(time_t when, LocalFields& out) {
    // Far from the ends of time_t, so that the hour's seconds and the offset fit.
    if (haveLast_ && when == lastWhen_) {
        out = last_;
        return;
    }
    constexpr int64_t kFar = int64_t{1} << 50;
    if (when > kFar || when < -kFar) {
        Direct(when, out);
        return;
    }
    const int64_t hour = FloorDiv(when, 3600);
    Slot& slot = slots_[static_cast<uint64_t>(hour) % kSlots];
    if (slot.hour != hour) {
        slot = Slot{};
        slot.hour = hour;
        slot.state = Hour::SeenOnce;
        Direct(when, out);
        return;
    }
    if (slot.state == Hour::SeenOnce) {
        // A second stamp in the hour: does the local time run steadily through it?
        int64_t first = 0, last = 0;
        const time_t start = static_cast<time_t>(hour * 3600);
        slot.state = OffsetAt(start, first) && OffsetAt(start + 3599, last) && first == last
                         ? Hour::Steady
                         : Hour::Changing;
        slot.offset = first;
    }
    if (slot.state != Hour::Steady) {
        Direct(when, out);
        return;
    }
    const int64_t local = when + slot.offset;
    const int64_t days = FloorDiv(local, 86400);
    const int64_t seconds = local - days * 86400;
    if (slot.day != days) {
        int64_t year = 0;
        int month = 0, day = 0;
        CivilFromDays(days, year, month, day);
        slot.day = days;
        slot.year = static_cast<int>(year - 1900);
        slot.mon = month - 1;
        slot.mday = day;
    }
    out.year = slot.year;
    out.mon = slot.mon;
    out.mday = slot.mday;
    out.hour = static_cast<int>(seconds / 3600);
    out.min = static_cast<int>(seconds / 60 % 60);
    out.sec = static_cast<int>(seconds % 60);
    haveLast_ = true;
    lastWhen_ = when;
    last_ = out;
}

}  // namespace platform
