/*
 * Implements the script date builtins as arithmetic on day-count doubles. Handlers that need
 * calendar fields pass the number through Date_Split, read or change the std::tm, and those that
 * return a new date rebuild it with Date_Join and Date_FromSeconds. Spans and the full comparison
 * work on the raw doubles instead. The shared flag g_utc picks UTC or local time for splitting,
 * joining and the current fields, so a value split under one setting and joined under the other
 * shifts by the zone offset. Date_RegisterFunctions binds the handlers to their script names.
 */
#include "functions/Function/Function_Date.h"

#include <clocale>
#include <cmath>
#include <locale.h>
#include <time.h>

#include "core/Code_Main.h"
#include "core/Fetch.h"
#include "script/Code_Function.h"
#include "script/Error.h"

namespace {

// Changing it converts no existing date-time; the same number simply splits into different fields
// afterwards.
bool g_utc = false;  // main thread only

constexpr double kUnixEpochDays = 25569.0;
// The accepted seconds of the local and UTC splitting, and the last second
// a join accepts (31 December 3000 23:59:59 UTC).
constexpr int64_t kLocalSplitMax = 32536799999LL;
// The UTC range is wider than the local one at both ends: it starts 12 hours (43200 s) before the
// epoch and ends 14 hours (50400 s) after kLocalSplitMax.
constexpr int64_t kUtcSplitMin = -43200LL;
constexpr int64_t kUtcSplitMax = 32536850399LL;
// Lower than both split limits, so a date-time in the first days of 3001 can still be split but
// its fields are refused when joined again.
constexpr int64_t kJoinMax = 32535215999LL;

// Whole seconds since 1970, with the fraction cut toward zero: 25569.5 gives 43200.
int64_t SecondsOf(double datetime) {
    const double s = (datetime - kUnixEpochDays) * 86400.0;
    // Out-of-range values (and NaN) land outside every accepted range.
    if (!(s > -9.2e18 && s < 9.2e18)) return INT64_MIN;
    // The range test above must come first, because casting a double that does not fit in int64_t
    // is undefined.
    return static_cast<int64_t>(s);
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool IsLeap(int year) { return year % 4 == 0 && (year % 400 == 0 || year % 100 != 0); }

// The month is zero-based, as in tm_mon. A month outside 0..11 has length 0, which also keeps the
// table index in bounds.
int MonthLength(int year, int month0) {
    static const int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month0 < 0 || month0 > 11) return 0;
    return month0 == 1 && IsLeap(year) ? 29 : kLengths[month0];
}


// The bodies below use result, argc and args without declaring them, so TW_BUILTIN has to supply
// those names.
#define BUILTIN(name) TW_BUILTIN(name)

// The system clock already counts from the epoch, so the UTC setting plays no part here.
BUILTIN(F_date_current_datetime) { Builtin_SetNumber(result, Date_FromSeconds(static_cast<int64_t>(std::time(nullptr)))); }

BUILTIN(F_date_create_datetime) {
    if (!Builtin_HasArgs(argc, 6)) return;
    std::tm t{};
    const int year = ZVGI32(args, 0);
    // tm_year counts from 1900. Earlier years are clamped to 1900, which Date_Join then refuses
    // like other dates before 1970.
    t.tm_year = year - 1900 < 0 ? 0 : year - 1900;
    // Out-of-range fields are not rejected here; Date_Join carries them, so month 13 of 2020
    // becomes January 2021.
    t.tm_mon = ZVGI32(args, 1) - 1;
    t.tm_mday = ZVGI32(args, 2);
    t.tm_hour = ZVGI32(args, 3);
    t.tm_min = ZVGI32(args, 4);
    t.tm_sec = ZVGI32(args, 5);
    const int64_t s = Date_Join(t);
    // -1 can only mean refusal, since Date_Join returns no other negative value.
    if (s == -1) {
        Builtin_SetNumber(result, 0.0);
        Error_Raise("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
        return;
    }
    Builtin_SetNumber(result, Date_FromSeconds(s));
}

// Checks the fields one by one rather than through Date_Join, because joining would carry a wrong
// day into the next month: 29 February 2023 is invalid here, while date_create_datetime turns it
// into 1 March.
BUILTIN(F_date_valid_datetime) {
    if (!Builtin_HasArgs(argc, 6)) return;
    const int year = ZVGI32(args, 0), month = ZVGI32(args, 1), day = ZVGI32(args, 2);
    const int hour = ZVGI32(args, 3), minute = ZVGI32(args, 4), second = ZVGI32(args, 5);
    // The month is tested before MonthLength is asked for the day limit.
    bool valid = year >= 0 && month >= 1 && month <= 12 && day >= 1 && day <= MonthLength(year, month - 1) &&
                 year >= 1970 && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 &&
                 second <= 59;
    Builtin_SetNumber(result, valid ? 1.0 : 0.0);
}

// Chooses the tm field at compile time, so one template serves the seven date_inc builtins.
enum Field { F_YEAR, F_MONTH, F_WEEK, F_DAY, F_HOUR, F_MINUTE, F_SECOND };

template <Field Which>
BUILTIN(F_date_inc) {
    if (!Builtin_HasArgs(argc, 2)) return;
    std::tm t{};
    const double dt = ZVGR(args, 0);
    const int amount = ZVGI32(args, 1);
    if (!Date_Split(dt, &t)) {
        Builtin_SetNumber(result, -1.0);
        return;
    }
    // The sum may leave the field's normal range; Date_Join carries it. 31 January 2023 plus one
    // month becomes 31 February, which ends up as 3 March.
    switch (Which) {
    case F_YEAR: t.tm_year += amount; break;
    case F_MONTH: t.tm_mon += amount; break;
    case F_WEEK: t.tm_mday += 7 * amount; break;
    case F_DAY: t.tm_mday += amount; break;
    case F_HOUR: t.tm_hour += amount; break;
    case F_MINUTE: t.tm_min += amount; break;
    case F_SECOND: t.tm_sec += amount; break;
    }
    // Joining works on whole seconds, so a fraction of a second in the input is replaced by the
    // half second that Date_FromSeconds adds.
    Builtin_SetNumber(result, Date_FromSeconds(Date_Join(t)));
}

enum Getter { G_YEAR, G_MONTH, G_DAY, G_HOUR, G_MINUTE, G_SECOND, G_WEEKDAY };

template <Getter Which>
BUILTIN(F_date_get) {
    if (!Builtin_HasArgs(argc, 1)) return;
    std::tm t{};
    if (!Date_Split(ZVGR(args, 0), &t)) {
        Builtin_SetNumber(result, -1.0);
        return;
    }
    // std::tm counts years from 1900 and months from 0, so those two are shifted to calendar
    // numbering. The weekday stays as it is, with 0 for Sunday.
    int v = 0;
    switch (Which) {
    case G_YEAR: v = t.tm_year + 1900; break;
    case G_MONTH: v = t.tm_mon + 1; break;
    case G_DAY: v = t.tm_mday; break;
    case G_HOUR: v = t.tm_hour; break;
    case G_MINUTE: v = t.tm_min; break;
    case G_SECOND: v = t.tm_sec; break;
    case G_WEEKDAY: v = t.tm_wday; break;
    }
    Builtin_SetNumber(result, v);
}

// One-based day number. Passing the day plus one makes 1 January give (0 + 2 - 1) * 86400 / 86400
// = 1, and the integer division drops the time of day.
int DayOfYear(const std::tm& t) {
    return Date_SecondsOfYear(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday + 1, t.tm_hour, t.tm_min, t.tm_sec) / 86400;
}

enum OfYear { Y_WEEK, Y_DAY, Y_HOUR, Y_MINUTE, Y_SECOND };

template <OfYear Which>
BUILTIN(F_date_get_of_year) {
    if (!Builtin_HasArgs(argc, 1)) return;
    std::tm t{};
    if (!Date_Split(ZVGR(args, 0), &t)) {
        // The failure value differs by unit: -1 for the week, 0 for the others.
        Builtin_SetNumber(result, Which == Y_WEEK ? -1.0 : 0.0);
        return;
    }
    const int32_t s = Date_SecondsOfYear(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    double v = 0;
    // Weeks are the one-based day divided by 7, so 1 to 6 January are week 0 and 7 January starts
    // week 1. Hours, minutes and seconds count from zero: 2 January 03:00 is 97200 s, hour 27.
    switch (Which) {
    case Y_WEEK: v = std::floor(DayOfYear(t) / 7.0); break;
    case Y_DAY: v = DayOfYear(t); break;
    case Y_HOUR: v = s / 3600; break;
    case Y_MINUTE: v = s / 60; break;
    case Y_SECOND: v = s; break;
    }
    Builtin_SetNumber(result, v);
}

// The difference in days times the units per day, always non-negative and with its fraction kept:
// dates 1.5 days apart are 36 hours apart with <24, 1>. Nothing is split, so the range limits and
// the UTC setting do not matter.
template <int Numerator, int Denominator>
BUILTIN(F_date_span) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const double a = ZVGR(args, 0), b = ZVGR(args, 1);
    Builtin_SetNumber(result, std::fabs(a - b) * (static_cast<double>(Numerator) / Denominator));
}

// The factor equals 1 / 365.25, an average year, so dates 365 days apart give about 0.9993 rather
// than 1.
BUILTIN(F_date_year_span) {
    if (!Builtin_HasArgs(argc, 2)) return;
    Builtin_SetNumber(result, std::fabs(ZVGR(args, 0) - ZVGR(args, 1)) * 0.0027378507871321013);
}
// The factor equals 12 / 365.25, an average month; 30 days give about 0.986.
BUILTIN(F_date_month_span) {
    if (!Builtin_HasArgs(argc, 2)) return;
    Builtin_SetNumber(result, std::fabs(ZVGR(args, 0) - ZVGR(args, 1)) * 0.03285420944558522);
}
BUILTIN(F_date_week_span) {
    if (!Builtin_HasArgs(argc, 2)) return;
    Builtin_SetNumber(result, std::fabs(ZVGR(args, 0) - ZVGR(args, 1)) * 0.14285714285714285);
}

// Sign of the comparison as 1, 0 or -1.
double Order(double a, double b) { return a > b ? 1.0 : (a == b ? 0.0 : -1.0); }

// Compares the raw numbers, so differences below one second count and the split range does not
// apply.
BUILTIN(F_date_compare_datetime) {
    if (!Builtin_HasArgs(argc, 2)) return;
    Builtin_SetNumber(result, Order(ZVGR(args, 0), ZVGR(args, 1)));
}

template <bool Time>
BUILTIN(F_date_compare_part) {
    if (!Builtin_HasArgs(argc, 2)) return;
    std::tm a{}, b{};
    // A date-time that cannot be split orders before one that can.
    const bool okA = Date_Split(ZVGR(args, 0), &a), okB = Date_Split(ZVGR(args, 1), &b);
    if (!okA || !okB) {
        // Two date-times that both fail to split compare as equal.
        Builtin_SetNumber(result, okA == okB ? 0.0 : (okA ? 1.0 : -1.0));
        return;
    }
    double x, y;
    if (Time) {
        x = a.tm_hour * 3600 + a.tm_min * 60 + a.tm_sec;
        y = b.tm_hour * 3600 + b.tm_min * 60 + b.tm_sec;
    } else {
        // Packs year, month and day into one ordered key. The factor 32 exceeds the longest month,
        // so a day never spills into the next one: 31 January 2024 gives 47647 and 1 February 2024
        // gives 47649.
        x = (a.tm_year * 12.0 + a.tm_mon) * 32.0 + a.tm_mday;
        y = (b.tm_year * 12.0 + b.tm_mon) * 32.0 + b.tm_mday;
    }
    Builtin_SetNumber(result, Order(x, y));
}

template <bool TimeOf>
BUILTIN(F_date_part_of) {
    if (!Builtin_HasArgs(argc, 1)) return;
    std::tm t{};
    if (!Date_Split(ZVGR(args, 0), &t)) {
        Builtin_SetNumber(result, -1.0);
        return;
    }
    // The time form moves the clock fields onto 1 January 1970, the date form keeps the day and
    // goes to midnight. In UTC, 18:30 becomes 66600 s, about 25569.77.
    if (TimeOf) {
        t.tm_year = 70;
        t.tm_mon = 0;
        t.tm_mday = 1;
    } else {
        t.tm_hour = t.tm_min = t.tm_sec = 0;
    }
    Builtin_SetNumber(result, Date_FromSeconds(Date_Join(t)));
}

// Formats in the user's default locale through a locale object for this one
// call, so the process (and other threads) stay in the "C" locale.
template <char Conversion>
BUILTIN(F_date_string) {
    if (!Builtin_HasArgs(argc, 1)) return;
    std::tm t{};
    if (!Date_Split(ZVGR(args, 0), &t)) {
        Builtin_SetString(result, "invalid time");
        return;
    }
    char buffer[1024];
    const char format[3] = {'%', Conversion, 0};
    locale_t user = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
    // The "C" locale is the fallback when the first locale object cannot be created.
    if (user == static_cast<locale_t>(0)) user = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    size_t n = 0;
    if (user != static_cast<locale_t>(0)) {
        n = strftime_l(buffer, sizeof buffer, format, &t, user);
        freelocale(user);
    }
    // strftime_l returns 0 when the text does not fit and leaves the buffer unspecified.
    // Terminating at n turns that case, and the case of no locale, into an empty string.
    buffer[n < sizeof buffer ? n : 0] = 0;
    Builtin_SetString(result, buffer);
}

BUILTIN(F_date_days_in_month) {
    if (!Builtin_HasArgs(argc, 1)) return;
    std::tm t{};
    // Gives 0 when the date-time cannot be split.
    Builtin_SetNumber(result, Date_Split(ZVGR(args, 0), &t) ? MonthLength(t.tm_year + 1900, t.tm_mon) : 0);
}
BUILTIN(F_date_days_in_year) {
    if (!Builtin_HasArgs(argc, 1)) return;
    std::tm t{};
    // A date-time that cannot be split counts as a common year and gives 365.
    Builtin_SetNumber(result, Date_Split(ZVGR(args, 0), &t) && IsLeap(t.tm_year + 1900) ? 366 : 365);
}
BUILTIN(F_date_leap_year) {
    if (!Builtin_HasArgs(argc, 1)) return;
    std::tm t{};
    Builtin_SetNumber(result, Date_Split(ZVGR(args, 0), &t) && IsLeap(t.tm_year + 1900) ? 1 : 0);
}
BUILTIN(F_date_is_today) {
    if (!Builtin_HasArgs(argc, 1)) return;
    std::tm t{};
    if (!Date_Split(ZVGR(args, 0), &t)) {
        Builtin_SetNumber(result, 0);
        return;
    }
    // Both sides are split under the same setting, so the day changes at local or UTC midnight
    // accordingly.
    const std::tm now = Date_CurrentTime();
    Builtin_SetNumber(result, now.tm_year == t.tm_year && now.tm_mon == t.tm_mon && now.tm_yday == t.tm_yday ? 1 : 0);
}
BUILTIN(F_date_set_timezone) {
    if (!Builtin_HasArgs(argc, 1)) return;
    // Any non-zero argument selects UTC.
    Date_SetUTC(ZVGI32(args, 0) != 0);
    Builtin_SetNumber(result, 0);
}
BUILTIN(F_date_get_timezone) { Builtin_SetNumber(result, g_utc ? 1 : 0); }

#undef BUILTIN

}  // namespace

void Date_SetUTC(bool utc) { g_utc = utc; }
bool Date_IsUTC() { return g_utc; }

// The added half second places the value in the middle of its second. Rounding in the double then
// cannot push it below the boundary, and SecondsOf truncates back to the same second: 10 is stored
// as 10.5 and read as 10.
double Date_FromSeconds(int64_t seconds) { return (static_cast<double>(seconds) + 0.5) / 86400.0 + kUnixEpochDays; }

// The range is tested before the conversion, and out stays untouched when that test fails.
bool Date_Split(double datetime, std::tm* out) {
    const int64_t s = SecondsOf(datetime);
    const time_t t = static_cast<time_t>(s);
    if (g_utc) {
        if (s < kUtcSplitMin || s > kUtcSplitMax) return false;
        return gmtime_r(&t, out) != nullptr;
    }
    if (s < 0 || s > kLocalSplitMax) return false;
    return localtime_r(&t, out) != nullptr;
}

// Taken by value because timegm and mktime normalise the struct they are given; the caller's
// fields stay unchanged.
int64_t Date_Join(std::tm fields) {
    time_t s;
    if (g_utc) {
        s = timegm(&fields);
    } else {
        // -1 lets mktime work out daylight saving for the new date. A flag left over from the
        // split could be wrong after a month or hour was changed.
        fields.tm_isdst = -1;
        s = mktime(&fields);
    }
    // The negative test covers both the library's error value and real times before 1970.
    if (s < 0 || static_cast<int64_t>(s) > kJoinMax) return -1;
    return static_cast<int64_t>(s);
}

// Reads the clock directly and so does not go through the range test of Date_Split.
std::tm Date_CurrentTime() {
    const time_t now = std::time(nullptr);
    std::tm t{};
    if (g_utc)
        gmtime_r(&now, &t);
    else
        localtime_r(&now, &t);
    return t;
}

int32_t Date_SecondsOfYear(int year, int month, int day, int hour, int minute, int second) {
    if (year < 0) return 0;
    int64_t days = 0;
    // Adds the full months before the given one: 1 March 2024 gives 31 + 29 = 60 days, or 5184000
    // s.
    for (int m = 0; m < month - 1 && m < 12; ++m) days += MonthLength(year, m);
    // The day is not checked against the month length, which DayOfYear relies on when it passes
    // day 32. The sum is 64-bit until the final cast.
    const int64_t s = (days + day - 1) * 86400 + hour * 3600LL + minute * 60LL + second;
    return static_cast<int32_t>(s);
}

void Date_RegisterFunctions() {
    struct Entry {
        const char* name;
        BuiltinHandler handler;
        int argc;
    };
    // Each argument count matches the Builtin_HasArgs check in its handler, so the two must change
    // together. The week comes from the of-year template because it derives from the day number.
    static const Entry kTable[] = {
        {"date_current_datetime", F_date_current_datetime, 0},
        {"date_create_datetime", F_date_create_datetime, 6},
        {"date_valid_datetime", F_date_valid_datetime, 6},
        {"date_inc_year", F_date_inc<F_YEAR>, 2},
        {"date_inc_month", F_date_inc<F_MONTH>, 2},
        {"date_inc_week", F_date_inc<F_WEEK>, 2},
        {"date_inc_day", F_date_inc<F_DAY>, 2},
        {"date_inc_hour", F_date_inc<F_HOUR>, 2},
        {"date_inc_minute", F_date_inc<F_MINUTE>, 2},
        {"date_inc_second", F_date_inc<F_SECOND>, 2},
        {"date_get_year", F_date_get<G_YEAR>, 1},
        {"date_get_month", F_date_get<G_MONTH>, 1},
        {"date_get_week", F_date_get_of_year<Y_WEEK>, 1},
        {"date_get_day", F_date_get<G_DAY>, 1},
        {"date_get_hour", F_date_get<G_HOUR>, 1},
        {"date_get_minute", F_date_get<G_MINUTE>, 1},
        {"date_get_second", F_date_get<G_SECOND>, 1},
        {"date_get_weekday", F_date_get<G_WEEKDAY>, 1},
        {"date_get_day_of_year", F_date_get_of_year<Y_DAY>, 1},
        {"date_get_hour_of_year", F_date_get_of_year<Y_HOUR>, 1},
        {"date_get_minute_of_year", F_date_get_of_year<Y_MINUTE>, 1},
        {"date_get_second_of_year", F_date_get_of_year<Y_SECOND>, 1},
        {"date_year_span", F_date_year_span, 2},
        {"date_month_span", F_date_month_span, 2},
        {"date_week_span", F_date_week_span, 2},
        {"date_day_span", F_date_span<1, 1>, 2},
        {"date_hour_span", F_date_span<24, 1>, 2},
        {"date_minute_span", F_date_span<1440, 1>, 2},
        {"date_second_span", F_date_span<86400, 1>, 2},
        {"date_compare_datetime", F_date_compare_datetime, 2},
        {"date_compare_date", F_date_compare_part<false>, 2},
        {"date_compare_time", F_date_compare_part<true>, 2},
        {"date_date_of", F_date_part_of<false>, 1},
        {"date_time_of", F_date_part_of<true>, 1},
        {"date_datetime_string", F_date_string<'c'>, 1},
        {"date_date_string", F_date_string<'x'>, 1},
        {"date_time_string", F_date_string<'X'>, 1},
        {"date_days_in_month", F_date_days_in_month, 1},
        {"date_days_in_year", F_date_days_in_year, 1},
        {"date_leap_year", F_date_leap_year, 1},
        {"date_is_today", F_date_is_today, 1},
        {"date_set_timezone", F_date_set_timezone, 1},
        {"date_get_timezone", F_date_get_timezone, 0},
    };
    for (const Entry& e : kTable) Function_Add(e.name, e.handler, e.argc, 0);
}
