// The debugger's console lines as a connected debugger receives them: the
// link keeps lines only while its server is open, so the capture opens one
// on a free port, and Take() drains the lines through the link's own reply
// writer ({u16 kind, string} entries after a u16 count).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "shell/Debug_Internal.h"
#include "script/Debug_NetworkInterface.h"

void Debug_WriteConsoleLines(DebugWriter& w);

class DebugLinesCapture {
public:
    using Line = std::pair<int, std::string>;

    DebugLinesCapture() {
        Debug_ResetForTest();
        open_ = Debug_OpenServer(0) > 0;
        EXPECT_TRUE(open_) << "the debugger server could not listen";
    }
    ~DebugLinesCapture() {
        Debug_CloseServer();
        Debug_ResetForTest();
    }
    DebugLinesCapture(const DebugLinesCapture&) = delete;
    DebugLinesCapture& operator=(const DebugLinesCapture&) = delete;

    // The lines added since the last Take, in order; the link forgets them.
    std::vector<Line> Take() {
        std::vector<uint8_t> bytes;
        DebugWriter w(bytes);
        Debug_WriteConsoleLines(w);
        std::vector<Line> lines;
        size_t at = 0;
        auto u16 = [&](uint16_t* v) {
            if (at + 2 > bytes.size()) return false;
            std::memcpy(v, bytes.data() + at, 2);
            at += 2;
            return true;
        };
        uint16_t count = 0;
        if (!u16(&count)) return lines;
        for (uint16_t i = 0; i < count; ++i) {
            uint16_t kind = 0;
            uint32_t length = 0;  // text bytes + 1, then the text and its NUL
            if (!u16(&kind) || at + 4 > bytes.size()) break;
            std::memcpy(&length, bytes.data() + at, 4);
            at += 4;
            if (length == 0 || at + length > bytes.size()) break;
            lines.emplace_back(kind, std::string(reinterpret_cast<const char*>(bytes.data() + at), length - 1));
            at += length;
        }
        return lines;
    }

private:
    bool open_ = false;
};
