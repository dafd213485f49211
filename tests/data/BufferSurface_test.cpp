// Buffers and surfaces on the offscreen device: bytes set into a surface come
// back through buffer_get_surface row by row at the buffer's offset; a buffer
// too small for the surface changes nothing.
#include <gtest/gtest.h>

#include "core/ErrorReport.h"
#include "data/Buffer.h"
#include "support/SurfaceFixture.h"
#include "support/Values.h"

namespace BufferSurface_test {

namespace {

class BufferSurfaceTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        gpu_test::ResetSurfaceDrawing();
    }
    void TearDown() override { gpu_test::ResetSurfaceDrawing(); }
};

TEST_F(BufferSurfaceTest, SetThenGetRoundTripsThePixels) {
    const int32_t s = GR_Surface_Create(4, 2, -1, eSurface_RGBA8);
    ASSERT_GE(s, 0);
    Buffer_Standard in(3 + 4 * 2 * 4, eBuffer_Fixed, 1);
    for (int32_t i = 0; i < in.Size(); ++i) in.Data()[i] = static_cast<uint8_t>(i * 7 + 1);
    in.SetSurface(s, 3);
    Buffer_Standard out(0, eBuffer_Grow, 1);
    out.Seek(eBuffer_SeekStart, 2);
    out.GetSurface(s);
    EXPECT_EQ(out.Tell(), 2 + 32);
    ASSERT_GE(out.UsedSize(), 34);
    EXPECT_EQ(std::memcmp(out.Data() + 2, in.Data() + 3, 32), 0);
    // Too small a buffer uploads nothing.
    Buffer_Standard small(31, eBuffer_Fixed, 1);
    small.SetSurface(s, 0);
    Buffer_Standard again(0, eBuffer_Grow, 1);
    again.GetSurface(s);
    EXPECT_EQ(std::memcmp(again.Data(), in.Data() + 3, 32), 0);
    GR_Surface_Free(s, true);
}

}  // namespace

}  // namespace BufferSurface_test
