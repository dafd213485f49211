// Operating-system services behind the runtime's platform and debugging
// builtins: the clipboard (SDL), opening a URL with the desktop's opener,
// the machine identifier, environment variables, the user's language and
// region, the system version, the process's private memory and whether the
// machine has a route to the internet. Texts are UTF-8 throughout.
#pragma once
#include <cstdint>
#include <string>

// ---- clipboard (needs SDL's video subsystem; false/empty without it) ----
bool System_ClipboardHasText();
std::string System_ClipboardGetText();
void System_ClipboardSetText(const char* text);

// ---- URLs ----

// Starts the opener with the URL as its single argument; true when it was
// started. The default runs "xdg-open" without a shell. Tests install their
// own so that no browser is ever started; null restores the default.
using UrlOpener = bool (*)(const char* url);
void System_SetUrlOpener(UrlOpener opener);
bool System_DefaultUrlOpener(const char* url);

// 0 when the opener was started, 1 otherwise (reasons on the debug console).
// Backslashes become slashes and runs of slashes shrink to one, except the
// run right after a colon. A URL holding control characters is refused.
double OpenURL(const char* url);
// The slash normalisation of OpenURL, alone.
std::string OS_NormaliseUrlSlashes(const char* url);

// ---- machine and environment ----

// The machine identifier from /etc/machine-id (or the D-Bus copy); "NOT
// SUPPORTED" when neither can be read. The caller frees the block.
char* OS_GetMachineGuid();
// A new memory-manager copy of the variable's value, or null when it is not set.
char* OS_GetEnvironmentVariable(const char* name);
// The text up to the last '\\' or '/', with that separator when
// keepSeparator; "" when there is none or the result would be empty. The
// caller frees the block.
char* ExtractFilePath(const char* path, bool keepSeparator);

// The user's default locale (LC_ALL, LC_MESSAGES, LANG): its ISO 639
// language and ISO 3166 country, at most 15 bytes each; "en" and "US" for
// the C and POSIX locales.
std::string System_GetLanguage();
std::string System_GetRegion();
// The kernel version as major * 65536 + minor; -1 when unknown.
double System_GetOsVersion();
// The process's private (anonymous resident) bytes; -1 when unknown.
int64_t System_GetPrivateBytes();
// True when the routing table holds a default route.
bool System_HasInternetRoute();
