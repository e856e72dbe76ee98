// The listing's local-time conversion gives localtime_r's fields, across DST changes too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/drives/local_clock.h"

namespace {

using platform::LocalClock;
using platform::LocalFields;

// Sets TZ for the test and puts the old value back afterwards.
class ZoneGuard {
  public:
    explicit ZoneGuard(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::optional<std::string> old_;
};

void ExpectLikeLocaltime(LocalClock& clock, time_t when, const char* zone) {
    struct tm host {};
    localtime_r(&when, &host);
    LocalFields got;
    clock.Convert(when, got);
    EXPECT_EQ(got.year, host.tm_year) << zone << " " << when;
    EXPECT_EQ(got.mon, host.tm_mon) << zone << " " << when;
    EXPECT_EQ(got.mday, host.tm_mday) << zone << " " << when;
    EXPECT_EQ(got.hour, host.tm_hour) << zone << " " << when;
    EXPECT_EQ(got.min, host.tm_min) << zone << " " << when;
    EXPECT_EQ(got.sec, host.tm_sec) << zone << " " << when;
}

// Times around DST and offset changes in each zone (UTC seconds), stepped through
// second by second near the change and in larger steps around it, each twice so
// that every hour is met again (the clock trusts an hour only then).
TEST(LocalClock, GivesLocaltimesFieldsAcrossDstChanges) {
    struct Zone {
        const char* tz;
        std::vector<time_t> changes;
    } zones[] = {
        // On the hour of UTC: the hours on either side are steady.
        {"Europe/Berlin", {1711846800, 1729990800}},
        {"America/New_York", {1710054000, 1730613600}},
        // Half an hour of DST, changing at half past in spring: an hour that changes.
        {"Australia/Lord_Howe", {1712415600, 1728142200}},
        // From 5:30 to 5:45 at 18:30 UTC.
        {"Asia/Kathmandu", {504901800}},
        // A POSIX rule changing at odd seconds.
        {"XST3XDT,M3.5.0/2:30:17,M10.5.0/3:10:05", {1711863017, 1730005805}},
        {"UTC", {1711846800}},
    };
    for (const Zone& zone : zones) {
        ZoneGuard guard(zone.tz);
        for (time_t change : zone.changes) {
            LocalClock clock;
            for (int pass = 0; pass < 2; ++pass) {
                for (time_t t = change - 3600; t <= change + 3600; t += 1)
                    ExpectLikeLocaltime(clock, t, zone.tz);
                for (time_t t = change - 3 * 86400; t <= change + 3 * 86400; t += 599)
                    ExpectLikeLocaltime(clock, t, zone.tz);
            }
        }
    }
}

TEST(LocalClock, GivesLocaltimesFieldsFarFromNow) {
    ZoneGuard guard("Europe/Berlin");
    LocalClock clock;
    for (time_t t : {time_t{0}, time_t{-1}, time_t{-86401}, time_t{315532800}, time_t{4102444800},
                     time_t{7258118400}, time_t{-2208988800}, time_t{253402300799}})
        for (int i = 0; i < 3; ++i) {
            ExpectLikeLocaltime(clock, t, "Europe/Berlin");
            ExpectLikeLocaltime(clock, t + 1800, "Europe/Berlin");
        }
}

}  // namespace
