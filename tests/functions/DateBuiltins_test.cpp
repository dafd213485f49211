// The date builtins under two time zones (a zone with daylight saving and one
// east of UTC), local time and UTC. Expected values are computed here with
// the C library for the same TZ.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/ErrorReport.h"
#include "functions/Function/Function_Date.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "support/BuiltinCalls.h"
#include "support/Values.h"

namespace DateBuiltins_test {

namespace {

using testvalues::Num;

// Turns seconds since 1970 into the builtins' day count, in which 25569 is 1 January 1970. The
// extra half second keeps a value that is cut back to whole seconds from landing one second early
// through rounding. For 43200 seconds the result is about 25569.5000058.
double DateTime(int64_t seconds) { return (static_cast<double>(seconds) + 0.5) / 86400.0 + 25569.0; }

// Seconds of local (or UTC) fields, as the C library joins them.
int64_t Join(int y, int mo, int d, int h, int mi, int s, bool utc) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // -1 leaves it to mktime to work out whether daylight saving applies on that date; a fixed 0
    // would put New York's summer times an hour off.
    t.tm_isdst = -1;
    return utc ? timegm(&t) : mktime(&t);
}

std::tm Split(int64_t seconds, bool utc) {
    const time_t t = static_cast<time_t>(seconds);
    std::tm out{};
    if (utc)
        gmtime_r(&t, &out);
    else
        localtime_r(&t, &out);
    return out;
}

// tz goes into the TZ variable and utc into date_set_timezone. With utc set the zone must make no
// difference to the results, which running each zone both ways can show.
struct ZoneCase {
    const char* tz;
    bool utc;
};

class DateBuiltinsTest : public ::testing::TestWithParam<ZoneCase>, protected BuiltinCalls {
protected:
    // The old TZ is copied into a string before setenv, which may change the text getenv points
    // to. tzset makes the C library take up the new zone, and the builtins must be registered
    // before date_set_timezone can be called by name.
    void SetUp() override {
        const char* old = std::getenv("TZ");
        hadTz = old != nullptr;
        if (hadTz) oldTz = old;
        setenv("TZ", GetParam().tz, 1);
        tzset();
        Function_FreeAll();
        Date_RegisterFunctions();
        Error_SetSuppressed(true);
        Call("date_set_timezone", {Num(GetParam().utc ? 1 : 0)});
    }
    // The UTC setting and TZ are global, so the first is switched off and the second restored for
    // the tests that follow. hadTz tells a TZ that was unset from one that was empty, so an unset
    // one is removed again.
    void TearDown() override {
        Date_SetUTC(false);
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        if (hadTz)
            setenv("TZ", oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    double Real(const char* name, std::initializer_list<RValue> args) {
        RValue r = Call(name, args);
        EXPECT_EQ(r.Kind(), VALUE_NUMBER) << name;
        return r.real;
    }
    bool utc() const { return GetParam().utc; }
    int64_t J(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return Join(y, mo, d, h, mi, s, utc()); }

    bool hadTz = false;
    std::string oldTz;
};

TEST_P(DateBuiltinsTest, CreateSplitsBackIntoTheSameFields) {
    // The rows start on 2 January 1970 because local midnight on the 1st falls before 1970 UTC in
    // Kolkata. 19 January 2038 at 03:14:08 UTC is one second past what a signed 32-bit count can
    // hold.
    struct Case {
        int y, mo, d, h, mi, s;
    } cases[] = {
        {1970, 1, 2, 0, 0, 0},  {2000, 2, 29, 12, 30, 45}, {2023, 3, 26, 2, 30, 0},
        {2024, 12, 31, 23, 59, 59}, {2038, 1, 19, 3, 14, 8}, {2999, 6, 15, 8, 0, 0},
    };
    for (const Case& c : cases) {
        const double dt = Real("date_create_datetime", {Num(c.y), Num(c.mo), Num(c.d), Num(c.h), Num(c.mi), Num(c.s)});
        const int64_t seconds = J(c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_DOUBLE_EQ(dt, DateTime(seconds)) << c.y << "-" << c.mo << "-" << c.d;
        // The fields are compared with the C library's split of the same seconds, not with the
        // row, so a daylight saving shift affects both sides alike. tm_year counts from 1900, and
        // tm_mon and tm_yday from 0, hence the additions below.
        const std::tm t = Split(seconds, utc());
        EXPECT_EQ(Real("date_get_year", {Num(dt)}), t.tm_year + 1900);
        EXPECT_EQ(Real("date_get_month", {Num(dt)}), t.tm_mon + 1);
        EXPECT_EQ(Real("date_get_day", {Num(dt)}), t.tm_mday);
        EXPECT_EQ(Real("date_get_hour", {Num(dt)}), t.tm_hour);
        EXPECT_EQ(Real("date_get_minute", {Num(dt)}), t.tm_min);
        EXPECT_EQ(Real("date_get_second", {Num(dt)}), t.tm_sec);
        EXPECT_EQ(Real("date_get_weekday", {Num(dt)}), t.tm_wday);
        EXPECT_EQ(Real("date_get_day_of_year", {Num(dt)}), t.tm_yday + 1);
    }
    // Month 13 is January of the next year; a year before 1900 is taken as 1900,
    // which no zone can join (before 1970): refused.
    EXPECT_DOUBLE_EQ(Real("date_create_datetime", {Num(2020), Num(13), Num(5), Num(0), Num(0), Num(0)}),
                     DateTime(J(2021, 1, 5)));
    EXPECT_EQ(Real("date_create_datetime", {Num(1850), Num(1), Num(1), Num(0), Num(0), Num(0)}), 0);
    EXPECT_EQ(RaisedError(), "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
    if (utc()) {
        EXPECT_DOUBLE_EQ(Real("date_create_datetime", {Num(1970), Num(1), Num(1), Num(0), Num(0), Num(0)}),
                         25569 + 0.5 / 86400);
    }
}

TEST_P(DateBuiltinsTest, ValidityOfFields) {
    // Nothing is carried here: month 13, hour 24, second 60 and day 0 are invalid, although
    // date_create_datetime accepts month 13. 1 June 1969 is a real date but is refused for being
    // before 1970. 29 February is valid in 2000, which 400 divides.
    struct Case {
        int y, mo, d, h, mi, s;
        double valid;
    } cases[] = {
        {2023, 2, 29, 0, 0, 0, 0}, {2024, 2, 29, 0, 0, 0, 1}, {1969, 6, 1, 0, 0, 0, 0}, {2024, 1, 1, 0, 0, 60, 0},
        {2024, 13, 1, 0, 0, 0, 0}, {2024, 4, 31, 0, 0, 0, 0}, {2000, 2, 29, 23, 59, 59, 1}, {1900, 2, 29, 0, 0, 0, 0},
        {-5, 1, 1, 0, 0, 0, 0},    {2024, 1, 0, 0, 0, 0, 0},  {2024, 1, 1, 24, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Real("date_valid_datetime", {Num(c.y), Num(c.mo), Num(c.d), Num(c.h), Num(c.mi), Num(c.s)}), c.valid)
            << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
}

TEST_P(DateBuiltinsTest, IncrementsCarryIntoLargerFields) {
    const double jan31 = DateTime(J(2023, 1, 31, 10));
    const double jan31Leap = DateTime(J(2024, 1, 31, 10));
    // A month is added to its field and the day then carries over: 31 January plus one month is 31
    // February, which becomes 3 March in 2023 and 2 March in the leap year 2024. Fifteen hours
    // after 10:00 gives 1:00 the next day.
    struct Case {
        const char* name;
        double from;
        int amount;
        int64_t expected;
    } cases[] = {
        {"date_inc_month", jan31, 1, J(2023, 3, 3, 10)},
        {"date_inc_month", jan31Leap, 1, J(2024, 3, 2, 10)},
        {"date_inc_year", jan31, 2, J(2025, 1, 31, 10)},
        {"date_inc_week", jan31, 1, J(2023, 2, 7, 10)},
        {"date_inc_day", jan31, -31, J(2022, 12, 31, 10)},
        {"date_inc_hour", jan31, 15, J(2023, 2, 1, 1)},
        {"date_inc_minute", jan31, 90, J(2023, 1, 31, 11, 30)},
        {"date_inc_second", jan31, 3600, J(2023, 1, 31, 11)},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(Real(c.name, {Num(c.from), Num(c.amount)}), DateTime(c.expected)) << c.name;
    // A date-time that cannot be split gives -1.
    EXPECT_EQ(Real("date_inc_day", {Num(-100000), Num(1)}), -1);
}

TEST_P(DateBuiltinsTest, FieldsOfTheYear) {
    // The expected weeks fit the day of the year divided by 7 and rounded down: day 6 gives 0, day
    // 13 gives 1 and day 365 gives 52. The hour is (day - 1) * 24 plus the hour of the day, so 31
    // December gives 364 * 24 = 8736.
    struct Case {
        int mo, d, h, mi;
        double week, day, hour;
    } cases[] = {
        {1, 1, 5, 30, 0, 1, 5}, {1, 6, 0, 0, 0, 6, 120}, {1, 7, 0, 0, 1, 7, 144}, {1, 13, 0, 0, 1, 13, 288},
        {12, 31, 0, 0, 52, 365, 8736},
    };
    for (const Case& c : cases) {
        const double dt = DateTime(J(2023, c.mo, c.d, c.h, c.mi));
        EXPECT_EQ(Real("date_get_week", {Num(dt)}), c.week) << c.mo << "/" << c.d;
        EXPECT_EQ(Real("date_get_day_of_year", {Num(dt)}), c.day) << c.mo << "/" << c.d;
        EXPECT_EQ(Real("date_get_hour_of_year", {Num(dt)}), c.hour) << c.mo << "/" << c.d;
        EXPECT_EQ(Real("date_get_minute_of_year", {Num(dt)}), c.hour * 60 + c.mi);
        EXPECT_EQ(Real("date_get_second_of_year", {Num(dt)}), (c.hour * 60 + c.mi) * 60);
    }
    EXPECT_EQ(Real("date_days_in_month", {Num(DateTime(J(2024, 2, 10)))}), 29);
    EXPECT_EQ(Real("date_days_in_month", {Num(DateTime(J(2023, 2, 10)))}), 28);
    EXPECT_EQ(Real("date_days_in_year", {Num(DateTime(J(2024, 2, 10)))}), 366);
    EXPECT_EQ(Real("date_leap_year", {Num(DateTime(J(2100, 2, 10)))}), 0);
    // Cannot be split: the last column's values.
    EXPECT_EQ(Real("date_days_in_year", {Num(-1e7)}), 365);
    EXPECT_EQ(Real("date_days_in_month", {Num(-1e7)}), 0);
    EXPECT_EQ(Real("date_get_day_of_year", {Num(-1e7)}), 0);
    EXPECT_EQ(Real("date_get_year", {Num(-1e7)}), -1);
    EXPECT_EQ(Call("date_datetime_string", {Num(-1e7)}).AsString(), std::string("invalid time"));
}

TEST_P(DateBuiltinsTest, SpansAndComparisons) {
    // 30.4375 is 365.25 / 12, the mean month behind these spans. The year span is called with the
    // later value first and must still be positive, so argument order doesn't matter there.
    const double a = 45000.25, b = a + 30.4375;
    EXPECT_NEAR(Real("date_month_span", {Num(a), Num(b)}), 1.0, 1e-12);
    EXPECT_NEAR(Real("date_year_span", {Num(b), Num(a)}), 30.4375 / 365.25, 1e-12);
    EXPECT_NEAR(Real("date_week_span", {Num(a), Num(a + 14)}), 2.0, 1e-12);
    EXPECT_EQ(Real("date_hour_span", {Num(a), Num(a + 0.5)}), 12);
    EXPECT_EQ(Real("date_second_span", {Num(a), Num(a + 1)}), 86400);
    EXPECT_EQ(Real("date_compare_datetime", {Num(b), Num(a)}), 1);
    EXPECT_EQ(Real("date_compare_datetime", {Num(a), Num(a)}), 0);
    EXPECT_EQ(Real("date_compare_datetime", {Num(a), Num(std::nan(""))}), -1);
    // New Year is the later date but the earlier time of day, 8:00 against 20:00, so comparing
    // dates gives 1 and comparing times gives -1.
    const double newYear = DateTime(J(2024, 1, 1, 8)), eve = DateTime(J(2023, 12, 31, 20));
    EXPECT_EQ(Real("date_compare_date", {Num(newYear), Num(eve)}), 1);
    EXPECT_EQ(Real("date_compare_date", {Num(eve), Num(newYear)}), -1);
    EXPECT_EQ(Real("date_compare_date", {Num(eve), Num(DateTime(J(2023, 12, 31, 1)))}), 0);
    EXPECT_EQ(Real("date_compare_time", {Num(newYear), Num(eve)}), -1);
    EXPECT_DOUBLE_EQ(Real("date_date_of", {Num(eve)}), DateTime(J(2023, 12, 31)));
    // The time alone is a full date-time on 1 January 1970, so 20:00 stays 20:00 in the current
    // setting.
    EXPECT_DOUBLE_EQ(Real("date_time_of", {Num(eve)}), DateTime(J(1970, 1, 1, 20)));
}

TEST_P(DateBuiltinsTest, CurrentTimeIsTheSameInstantInEitherSetting) {
    const int64_t before = std::time(nullptr);
    const double now = Real("date_current_datetime", {});
    const int64_t after = std::time(nullptr);
    // If the clock doesn't tick between the two reads, both bounds are equal and now must match
    // that whole second plus the half second exactly.
    EXPECT_GE(now, DateTime(before));
    EXPECT_LE(now, DateTime(after));
    EXPECT_EQ(Real("date_is_today", {Num(now)}), 1);
    EXPECT_EQ(Real("date_is_today", {Num(now - 2)}), 0);
    // The hour read back differs between the settings by the zone's offset.
    const int64_t s = static_cast<int64_t>((now - 25569.0) * 86400.0);
    EXPECT_EQ(Real("date_get_hour", {Num(now)}), Split(s, utc()).tm_hour);
    EXPECT_EQ(Real("date_get_timezone", {}), utc() ? 1 : 0);
}

TEST_P(DateBuiltinsTest, TextFormsFollowTheCLibrary) {
    const int64_t s = J(2024, 7, 4, 13, 5, 9);
    const std::tm t = Split(s, utc());
    char buffer[256];
    // The tests run in the C locale, so the user's default is the C locale's text.
    strftime(buffer, sizeof buffer, "%x", &t);
    EXPECT_EQ(Call("date_date_string", {Num(DateTime(s))}).AsString(), std::string(buffer));
    strftime(buffer, sizeof buffer, "%X", &t);
    EXPECT_EQ(Call("date_time_string", {Num(DateTime(s))}).AsString(), std::string(buffer));
    strftime(buffer, sizeof buffer, "%c", &t);
    EXPECT_EQ(Call("date_datetime_string", {Num(DateTime(s))}).AsString(), std::string(buffer));
}

INSTANTIATE_TEST_SUITE_P(Zones, DateBuiltinsTest,
                         ::testing::Values(ZoneCase{"America/New_York", false}, ZoneCase{"Asia/Kolkata", false},
                                           ZoneCase{"America/New_York", true}, ZoneCase{"Asia/Kolkata", true}),
                         [](const ::testing::TestParamInfo<ZoneCase>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // slash is replaced. The suffix keeps the names unique, as each zone
                             // occurs twice: America_New_York_local and America_New_York_utc.
                             std::string name = info.param.tz;
                             for (char& c : name)
                                 if (c == '/') c = '_';
                             return name + (info.param.utc ? "_utc" : "_local");
                         });

}  // namespace

}  // namespace DateBuiltins_test
