/*
 * Table-driven CRC-32, one byte per step; the first calculation builds the table if nothing has
 * built it earlier.
 */
#include "core/CRC32.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {
uint32_t g_crcTable[256];
std::atomic<bool> g_crcTableBuilt{false};
std::once_flag g_crcTableOnce;
}  // namespace

void CRC32_BuildTable() {
    std::call_once(g_crcTableOnce, [] {
        for (uint32_t v = 0; v < 256; ++v) {
            uint32_t c = v;
            // For v = 128, seven plain shifts leave 1, and the eighth gives 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1u) ? 0xEDB88320u : 0u);
            g_crcTable[v] = c;
        }
        // Stored after the last entry: a thread whose acquire load sees true also sees the full
        // table.
        g_crcTableBuilt.store(true, std::memory_order_release);
    });
}

uint32_t CRC32_Calc(const void* bytes, int64_t length) {
    if (!g_crcTableBuilt.load(std::memory_order_acquire)) CRC32_BuildTable();
    uint32_t c = 0xFFFFFFFFu;
    if (!bytes || length <= 0) return c;
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (int64_t i = 0; i < length; ++i) c = (c >> 8) ^ g_crcTable[(c ^ p[i]) & 0xFFu];
    return c;
}

uint32_t CRC32_CalcString(const char* text) {
    if (!text) return 0xFFFFFFFFu;
    return CRC32_Calc(text, static_cast<int64_t>(std::strlen(text)));
}
