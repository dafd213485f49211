// A display device for tests: one hidden main window (the offscreen video
// driver under CTest) with the GL device behind it, opened once per test
// program and kept until the program ends, plus small drawing helpers.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/device/GR_D3D.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/RenderTarget.h"
#include "graphics/device/StateManagerM.h"
#include "platform/Gpu.h"
#include "platform/Window.h"
#include "shell/GameOptions.h"
#include "shell/Window.h"

namespace gpu_test {

constexpr int kWindowW = 160;
constexpr int kWindowH = 96;

struct Device {
    bool open = false;
    std::string why;
};

// Opens the window and the device on first use.
inline Device& OpenDevice() {
    static Device device = [] {
        Device d;
        if (!PlatformWindow_VideoAvailable(&d.why)) return d;
        GR_DisplayFlags = 0;
        if (!Window_Create(kWindowW, kWindowH)) {
            d.why = "the window could not be made";
            return d;
        }
        if (!GR_D3D_Init(Window_Get(), kWindowW, kWindowH, 0)) {
            d.why = std::string("no device: ") + GR_D3D_GetLastReport();
            return d;
        }
        d.open = true;
        return d;
    }();
    return device;
}

// A pixel as read back: red, green, blue, alpha.
struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Rgba& p) {
    return os << "(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ", " << int(p.a) << ")";
}

inline std::vector<Rgba> ReadTarget(const GpuTarget* target, int x, int y, int w, int h) {
    std::vector<Rgba> out(static_cast<size_t>(w) * h);
    if (!Gpu_ReadPixels(target, x, y, w, h, reinterpret_cast<uint8_t*>(out.data()))) out.clear();
    return out;
}

inline Rgba PixelAt(const GpuTarget* target, int x, int y) {
    std::vector<Rgba> p = ReadTarget(target, x, y, 1, 1);
    return p.empty() ? Rgba{0, 0, 0, 0} : p[0];
}

// Vertex position (clip space, y up) and colour.
struct Vertex {
    float x, y, z;
    float r, g, b, a;
};

// Two triangles covering the clip-space rectangle (x0, y0)-(x1, y1) at depth z.
inline std::vector<Vertex> Quad(float x0, float y0, float x1, float y1, float z, float r, float g, float b, float a) {
    return {{x0, y0, z, r, g, b, a}, {x1, y0, z, r, g, b, a}, {x0, y1, z, r, g, b, a},
            {x1, y0, z, r, g, b, a}, {x1, y1, z, r, g, b, a}, {x0, y1, z, r, g, b, a}};
}

inline void Draw(const std::vector<Vertex>& v) {
    Gpu_DrawTriangles(reinterpret_cast<const float*>(v.data()), static_cast<int>(v.size()));
}

// A program that draws positions as given with the vertex colour.
inline uint32_t ColourProgram() {
    static uint32_t program = 0;
    if (!program) {
        std::string log;
        program = Gpu_CreateProgram(
            "#version 450 core\n"
            "layout(location = 0) in vec3 pos;\n"
            "layout(location = 1) in vec4 col;\n"
            "out vec4 vcol;\n"
            "void main() { vcol = col; gl_Position = vec4(pos, 1.0); }\n",
            "#version 450 core\n"
            "in vec4 vcol;\n"
            "out vec4 frag;\n"
            "void main() { frag = vcol; }\n",
            &log);
        EXPECT_NE(program, 0u) << log;
    }
    return program;
}

// Sends drawing to the target with a viewport (and scissor) covering it.
inline void UseTarget(GR_RenderTarget* target) {
    GR_RenderTarget_Bind(target);
    const int w = target ? target->width : 0, h = target ? target->height : 0;
    Gpu_SetViewport(0, 0, w, h);
    Gpu_SetScissor(0, 0, w, h);
}

}  // namespace gpu_test

// Tests that need the device derive from this; a missing device fails them.
class GpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        const gpu_test::Device& d = gpu_test::OpenDevice();
        ASSERT_TRUE(d.open) << "no offscreen GL device: " << d.why;
    }
};
