// PDF dates: the local clock, and the offset of the zone's standard time
// (never the daylight-saving one). Zones are POSIX TZ strings, whose offsets
// count west of Greenwich: "<-0330>3:30" is 3 h 30 min behind UTC.
#include "scanlib/output/pdf_date.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "test_fs.h"

namespace {

// Seconds since 1970 of a UTC date.
std::time_t Utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return ::timegm(&tm);
}

struct Zone {
    const char* tz;
    std::time_t when;
    const char* date;
};

TEST(PdfDate, LocalTimeWithStandardOffset) {
    const std::time_t january = Utc(2007, 1, 26, 4, 55, 43);
    const std::time_t july = Utc(2007, 7, 15, 12, 0, 0);
    const Zone zones[] = {
        {"JST-9", january, "(D:20070126135543+09'00')"},
        {"<-0330>3:30", january, "(D:20070126012543-03'30')"},
        {"<+0530>-5:30", january, "(D:20070126102543+05'30')"},
        {"UTC0", january, "(D:20070126045543+00'00')"},
        // Less than an hour west still says west.
        {"<-0030>0:30", january, "(D:20070126042543-00'30')"},
        // Summer: the clock is daylight-saving time, the offset is not.
        {"EST5EDT,M3.2.0,M11.1.0", july, "(D:20070715080000-05'00')"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", july, "(D:20070715140000+01'00')"},
        {"EST5EDT,M3.2.0,M11.1.0", january, "(D:20070125235543-05'00')"},
    };
    for (const Zone& zone : zones) {
        ScopedEnv tz("TZ", zone.tz);
        EXPECT_EQ(PdfDate(zone.when), zone.date) << zone.tz;
    }
}

TEST(PdfDate, NowIsTheDateOfTheCurrentSecond) {
    ScopedEnv tz("TZ", "JST-9");
    const std::time_t before = std::time(nullptr);
    const std::string now = PdfDate();
    const std::time_t after = std::time(nullptr);
    EXPECT_TRUE(now == PdfDate(before) || now == PdfDate(after)) << now;
    EXPECT_TRUE(std::regex_match(now, std::regex(R"(\(D:[0-9]{14}\+09'00'\))"))) << now;
}

}  // namespace
