// The EXTN chunk: the package table and the look-ups of the extension
// builtins (extension_exists, extension_get_version, the option queries).
// Main thread; the table lives from the pre-pass until the process ends.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/Code_Main.h"
#include "shell/extensions/Extension_Class.h"

// Reads the chunk (payload at chunkOffset of the image) into the package
// table. Every count and record offset is checked against the chunk and every
// text against the image; false (with the load error set) for a broken chunk,
// which then leaves the table empty.
bool Extension_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
// Drops every package.
void Extension_Clear();

int Extension_GetPackageCount();
// The package in slot index, null for an empty slot or a bad index.
CExtensionPackage* Extension_GetPackage(int index);

// The first package of that script-visible name; -1 when none.
int Extension_Find(const char* name);
// The id of the first function of that name (over the packages in order)
// whose id is not negative; -1 when none.
int Extension_FindFunctionId(const char* name);

// The builtins' back ends; each leaves the result undefined for a bad index.
void Extension_GetVersion(int index, RValue* result);
void Extension_GetOptionCount(int index, RValue* result);
void Extension_GetOptionNames(int index, RValue* result);
void Extension_GetOptionValue(int index, const char* option, RValue* result);
void Extension_GetOptions(int index, RValue* result);
// The option's decoded value: a bool for kind 0 ("True" only), the real of a
// single-precision parse for kind 1, a string for kind 2, undefined otherwise.
void Extension_DecodeOption(const CExtensionOption& option, RValue* result);

// Extension options: the result is the option's decoded value, undefined when
// the extension or the option does not exist.
void Extension_GetOptionByName(RValue* result, const char* extension, const char* option);
double Extension_GetOptionReal(const char* extension, const char* option);
// The text of the option (a number or bool printed; "undefined" when missing);
// a new memory-manager block the caller frees.
char* Extension_GetOptionString(const char* extension, const char* option);
