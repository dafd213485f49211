// CRC-32 over bytes and strings (reflected polynomial 0xEDB88320).
#pragma once
#include <cstdint>

// Builds the 256-entry table once; later calls do nothing.
void CRC32_BuildTable();
// Runs the register from 0xFFFFFFFF over the bytes and returns it without the
// final inversion: the standard CRC-32 of the data is ~CRC32_Calc(...).
// A null pointer or a length of 0 or less covers no bytes.
uint32_t CRC32_Calc(const void* bytes, int64_t length);
// The same over the bytes before the terminator; null gives 0xFFFFFFFF.
uint32_t CRC32_CalcString(const char* text);
