// libzip, loaded when the first archive is opened instead of linked: it pulls
// in libcrypto (about 1.5 MB of pages made resident and a few milliseconds of
// relocations), which every start of a program that opens no archive would
// otherwise pay for. Main thread (or one thread at a time).
#pragma once
#include <zip.h>

// The libzip functions the archive reader calls.
#define TW_ZIP_FUNCTIONS(X)                                                                                       \
    X(zip_discard) X(zip_error_fini) X(zip_error_init) X(zip_fclose) X(zip_file_get_external_attributes)        \
    X(zip_fopen_index) X(zip_fread) X(zip_get_name) X(zip_get_num_entries) X(zip_open) X(zip_open_from_source) \
    X(zip_source_buffer_create) X(zip_source_free) X(zip_stat_index) X(zip_stat_init)

struct ZipApi {
#define TW_ZIP_MEMBER(name) decltype(&::name) name = nullptr;
    TW_ZIP_FUNCTIONS(TW_ZIP_MEMBER)
#undef TW_ZIP_MEMBER
};

// The loaded library's functions; null when it cannot be loaded or lacks a
// function, with the reason on the debug console ("zip: cannot load ...") the
// first time. A failed load is not retried.
const ZipApi* ZipLibrary_Get();
// The library name loaded from now on (null: the one the program was built
// against); forgets an earlier result so the next use loads again. Tests.
void ZipLibrary_UseForTesting(const char* soname);
