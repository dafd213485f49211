// The display record without a device: the fixed format table, the failure
// reporter's text, the multisample request and the size bookkeeping.
#include <gtest/gtest.h>

#include <string>

#include "graphics/device/GR_D3D.h"
#include "graphics/device/StateManagerM.h"
#include "platform/Gpu.h"

namespace DisplayRecord_test {

namespace {

TEST(DisplayRecord, FormatSupportWithoutADeviceAnswersFromTheFixedTable) {
    GR_D3D_ResetForTest();
    ASSERT_FALSE(GR_D3D_IsReady());
    for (int f = -1; f <= 17; ++f) {
        const bool expected = f == 6 || f == 9 || f == 10 || f == 12 || f == 13 || f == 14 || f == 15;
        EXPECT_EQ(GR_D3D_GetFormatSupport(f), expected) << "format " << f;
    }
}

TEST(DisplayRecord, ReporterTextNamesCodeCallLineAndFileTail) {
    struct Case {
        uint32_t code;
        const char* call;
        const char* file;
        int line;
        const char* text;
    } cases[] = {
        {0x887A0005u, "pDXGIFactory->CreateSwapChain", "/home/u/src/GR_D3D.cpp", 377,
         "Win32 function failed: HRESULT: 0x887a0005\n\nCall: pDXGIFactory->CreateSwapChain at line 377 in file "
         "/GR_D3D.cpp"},
        {0x500u, "", "C:\\src\\device\\StateManagerM.cpp", 234,
         "Win32 function failed: HRESULT: 0x500\n\nCall:  at line 234 in file \\StateManagerM.cpp"},
        {0x505u, "glNamedBufferData", "Bare.cpp", 1,
         "Win32 function failed: HRESULT: 0x505\n\nCall: glNamedBufferData at line 1 in file Bare.cpp"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(GR_D3D_CheckHResult(c.code, c.call, c.file, c.line));
        EXPECT_STREQ(GR_D3D_GetLastReport(), c.text);
    }
    // Success reports nothing: the last text stays.
    EXPECT_FALSE(GR_D3D_CheckHResult(0, "ok", "x.cpp", 2));
    EXPECT_STREQ(GR_D3D_GetLastReport(), cases[2].text);
}

// A device that cannot be made stops start-up: the failure is reported and
// the display is not ready.
TEST(DisplayRecord, InitWithoutADeviceReportsAndFails) {
    GR_D3D_ResetForTest();
    EXPECT_FALSE(GR_D3D_Init(nullptr, 320, 200, 0));
    EXPECT_FALSE(GR_D3D_IsReady());
    EXPECT_FALSE(Gpu_HasContext());
    const std::string report = GR_D3D_GetLastReport();
    EXPECT_EQ(report.rfind("Win32 function failed: HRESULT: 0x80004005\n\nCall: SDL_GL_CreateContext", 0), 0u)
        << report;
    EXPECT_EQ(GR_D3D_GetMainRenderTarget(), nullptr);
}

TEST(DisplayRecord, NoMultisamplingWithoutSupportedCounts) {
    GR_D3D_ResetForTest();
    ASSERT_EQ(GR_D3D_GetAAMask(), 0u);
    for (int count : {0, 2, 4, 8, 16, 3}) {
        GR_D3D_SetAALevel(count);
        EXPECT_EQ(GR_D3D_GetAALevel(), 0) << count;
    }
}

TEST(DisplayRecord, WithoutADeviceNothingTouchesGl) {
    GR_D3D_ResetForTest();
    ASSERT_FALSE(Gpu_HasContext());
    const uint64_t calls = Gpu_CallCount();
    GR_D3D_MarkDirty(GR_DIRTY_ALL_STATES | GR_DIRTY_CONSTANTS);
    GR_D3D_FlushStates(true);
    int w = 4, h = 4, format = 0;
    EXPECT_EQ(GR_ReadPixels(0, 0, &w, &h, &format), nullptr);
    double value = 1;
    EXPECT_FALSE(GR_GetPixel(0, 0, &value));
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(Gpu_CallCount(), calls);
    // The states stay pending for the first draw once a device exists.
    EXPECT_EQ(GR_D3D_GetDirty(), GR_DIRTY_ALL_STATES | GR_DIRTY_CONSTANTS);
}

}  // namespace

}  // namespace DisplayRecord_test
