// The table of the ten best scores with a name each, and its file
// "hiscore.dat" in the save area. Main thread only.
#pragma once
#include <cstdint>

constexpr int HIGHSCORE_PLACES = 10;

// Every place gets the default name "<nobody>" and the score 0; the changed
// flag is not touched.
void Highscore_Reset();
// Reads "hiscore.dat" from the save area when it is there and well formed;
// clears the changed flag.
void Highscore_Load();
// Writes "hiscore.dat" when the table changed since it was loaded; clears the flag.
void Highscore_Save();
// Inserts before the first place with a strictly lower score (ties stay
// above); a score lower than all ten changes nothing.
void Highscore_Add(const char* name, int32_t value);
// Places 1 to 10; any other place gives "" and 0.
const char* Highscore_GetName(int place);
int32_t Highscore_GetValue(int place);
bool Highscore_Changed();
