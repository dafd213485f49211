// Shared by the debugger link and its commands: the bounded request reader,
// the reply writer and the table of addresses handed out to the debugger.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/Code_Main.h"

class CCode;
class CInstance;
class ZVObjectBase;

// Reads little-endian fields of a request; a read past the end fails, sets
// bad and yields zeros, so a short packet can never be read beyond.
class DebugReader {
public:
    DebugReader(const uint8_t* bytes, int32_t length) : p_(bytes), n_(length < 0 ? 0 : length) {}
    bool bad = false;
    int32_t Left() const { return n_ - at_; }
    bool Skip(int32_t count) {
        if (count < 0 || count > Left()) return Fail();
        at_ += count;
        return true;
    }
    uint32_t U32() {
        uint32_t v = 0;
        Bytes(&v, 4);
        return v;
    }
    int32_t S32() { return static_cast<int32_t>(U32()); }
    uint64_t U64() {
        uint64_t v = 0;
        Bytes(&v, 8);
        return v;
    }
    double F64() {
        double v = 0;
        Bytes(&v, 8);
        return v;
    }
    // A string field: u32 (length + 1), the bytes, a NUL. The text points into
    // the packet; false (bad) when it runs past the end or lacks its NUL.
    bool String(const char** text, int32_t* length);
    const uint8_t* Here() const { return p_ + at_; }
    // A count of items of at least itemBytes each that the rest can hold.
    bool Count(uint32_t count, int32_t itemBytes) {
        if (itemBytes > 0 && static_cast<int64_t>(count) * itemBytes > Left()) return Fail();
        return !bad;
    }
    bool Fail() {
        bad = true;
        return false;
    }

private:
    void Bytes(void* out, int32_t size) {
        if (bad || size > Left()) {
            bad = true;
            return;
        }
        std::memcpy(out, p_ + at_, static_cast<size_t>(size));
        at_ += size;
    }
    const uint8_t* p_;
    int32_t n_;
    int32_t at_ = 0;
};

class DebugWriter {
public:
    explicit DebugWriter(std::vector<uint8_t>& out) : out_(out) {}
    void U16(uint16_t v) { Put(&v, 2); }
    void U32(uint32_t v) { Put(&v, 4); }
    void S32(int32_t v) { Put(&v, 4); }
    void U64(uint64_t v) { Put(&v, 8); }
    void F32(float v) { Put(&v, 4); }
    void F64(double v) { Put(&v, 8); }
    void Raw(const void* bytes, size_t size) { Put(bytes, size); }
    // u32 (byte length + 1), the bytes and a NUL; null is "<null>".
    void String(const char* text);
    size_t Size() const { return out_.size(); }
    // Reserves a u32 to patch later; its offset.
    size_t Reserve() {
        const size_t at = out_.size();
        U32(0);
        return at;
    }
    void Patch(size_t at, uint32_t v) { std::memcpy(out_.data() + at, &v, 4); }
    void Header(uint32_t command) {
        U32(0xBE11C0DEu);
        U32(0);
        U32(command);
    }
    void PatchLength() {
        if (out_.size() >= 8) Patch(4, static_cast<uint32_t>(out_.size()));
    }
    std::vector<uint8_t>& Bytes() { return out_; }

private:
    void Put(const void* bytes, size_t size) {
        const auto* b = static_cast<const uint8_t*>(bytes);
        out_.insert(out_.end(), b, b + size);
    }
    std::vector<uint8_t>& out_;
};

// ---- addresses handed out in this connection ----
enum DebugHandoutKind : uint8_t {
    HANDOUT_OBJECT = 1,  // a struct, method or other object (not an array)
    HANDOUT_ARRAY = 2,
    HANDOUT_CODE = 3,    // the instruction words of a code body
};
// Records an address sent to the debugger.
void Debug_HandOut(const void* address, DebugHandoutKind kind);
// The object or array at an address the debugger sent back: null unless it
// was handed out in this connection, is still in the collector's table and
// still has the kind it was sent as.
ZVObjectBase* Debug_TakeBackObject(uint64_t address, DebugHandoutKind kind);
// The instruction word at an address the debugger sent back: null unless it
// lies in code whose words were handed out, that code is still loaded, and
// the address starts an instruction.
uint32_t* Debug_TakeBackCodeWord(uint64_t address);
// Forgets every handed-out address (a new connection, a disconnect).
void Debug_ForgetHandouts();
int Debug_HandoutCount();

// Logs a refused request ("Debugger: refused ...") on the debug console.
void Debug_Refuse(const char* what, uint64_t value);

// ---- commands (Debug_Commands.cpp) ----
void Debug_WriteValue(DebugWriter& w, const RValue* value);
// Answers a read command or a batch; false (the packet dropped) when the
// request was refused.
bool Debug_ProcessReadPacket(int32_t command, std::vector<uint8_t>& reply, const uint8_t* packet, int32_t length);
bool Debug_SendGameData(std::vector<uint8_t>& reply);
bool Debug_SendZVDebug(std::vector<uint8_t>& reply);
bool Debug_SetBreakpoints(const uint8_t* packet, int32_t length);
// The status body's link part (frame samples, console lines, console text).
void Debug_WriteLinkStatus(DebugWriter& w);
void Debug_WriteConsoleText(DebugWriter& w);
// The pending error text (sent once; "" when none).
void Debug_WritePendingError(DebugWriter& w);
// The instance under the mouse (-1 none).
int32_t Debug_MouseInstance();
bool Debug_GameSpeedMode();
extern bool g_debugBreakpointsReceived;
extern int64_t g_debugNameLimit;
