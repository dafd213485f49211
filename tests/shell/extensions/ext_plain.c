/* A native extension library for the extension tests: plain C entry points
   that record what reached them, so the tests can check each argument's
   kind and position. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

static char g_text[512];
static int g_calls;
static int g_registered;
static void* g_services[4];
static void* g_table[99];
static size_t g_tableSize;
static int g_initialised;

double ext_add(double a, double b) {
    ++g_calls;
    return a + b;
}

/* Both texts joined with '|'; a null text shows as "(null)". */
const char* ext_join(const char* a, const char* b) {
    ++g_calls;
    snprintf(g_text, sizeof g_text, "%s|%s", a ? a : "(null)", b ? b : "(null)");
    return g_text;
}

/* Real (text, real, text): the real, and the texts recorded. */
double ext_text_real_text(const char* a, double x, const char* b) {
    ++g_calls;
    snprintf(g_text, sizeof g_text, "%s|%g|%s", a ? a : "(null)", x, b ? b : "(null)");
    return x;
}

const char* ext_null_text(void) { return NULL; }

double ext_sum5(double a, double b, double c, double d, double e) { return a + 2 * b + 3 * c + 4 * d + 5 * e; }

double ext_sum16(double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9,
                 double a10, double a11, double a12, double a13, double a14, double a15, double a16) {
    return a1 + 2 * a2 + 3 * a3 + 4 * a4 + 5 * a5 + 6 * a6 + 7 * a7 + 8 * a8 + 9 * a9 + 10 * a10 + 11 * a11 +
           12 * a12 + 13 * a13 + 14 * a14 + 15 * a15 + 16 * a16;
}

const char* ext_text5(double a, double b, double c, double d, double e) {
    snprintf(g_text, sizeof g_text, "%g,%g,%g,%g,%g", a, b, c, d, e);
    return g_text;
}

double ext_count_init(void) { return ++g_initialised; }

void ext_RegisterCallbacks(void* post, void* create, void* addReal, void* addString) {
    ++g_registered;
    g_services[0] = post;
    g_services[1] = create;
    g_services[2] = addReal;
    g_services[3] = addString;
}

void ZVExtensionInitialise(const void* table, size_t size) {
    g_tableSize = size;
    if (size == sizeof g_table) memcpy(g_table, table, sizeof g_table);
}

/* What the library saw. */
int ext_call_count(void) { return g_calls; }
const char* ext_last_text(void) { return g_text; }
int ext_registered(void) { return g_registered; }
void* ext_service(int i) { return g_services[i]; }
void* ext_table_entry(int i) { return g_table[i]; }
size_t ext_table_size(void) { return g_tableSize; }
int ext_initialised(void) { return g_initialised; }
