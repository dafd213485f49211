// The date and time builtins: date-times are days since 30 December 1899
// 00:00 UTC (1 January 1970 is 25569); one process-wide setting splits and
// joins calendar fields in local time (the start-up choice) or in UTC.
#pragma once
#include <cstdint>
#include <ctime>

// The calendar fields of the current system time, split by the setting.
std::tm Date_CurrentTime();
// Seconds from 1 January 00:00:00 of year to the given month (1..12), day,
// hour, minute and second of it; 0 for a negative year.
int32_t Date_SecondsOfYear(int year, int month, int day, int hour, int minute, int second);
// The setting: false local time, true UTC.
void Date_SetUTC(bool utc);
bool Date_IsUTC();
// A date-time split into fields by the setting; false when its seconds fall
// outside the range the conversion accepts.
bool Date_Split(double datetime, std::tm* out);
// Fields joined into seconds by the setting (overflowing fields carried); -1
// when refused (before 1970 or beyond the upper limit).
int64_t Date_Join(std::tm fields);
double Date_FromSeconds(int64_t seconds);

// Registers the date builtins in their place in the "Misc.." family.
void Date_RegisterFunctions();
