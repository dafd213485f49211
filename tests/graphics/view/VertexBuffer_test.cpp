// Vertex formats and vertex buffers through their builtins, as scripts call
// them: format ids, element offsets and limits; the checked writers (element
// order, repeats, colour bytes, unfinished vertices), the unchecked writers'
// silent refusals, buffers made from binary buffers, how large submits are
// cut for the batch, and the pixels each primitive kind draws, frozen and
// not, also as the window presents them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "data/buffer/Buffer_Table.h"
#include "graphics/DrawState.h"
#include "graphics/device/Present.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/view/VertexBuffer.h"
#include "graphics/view/VertexFormat.h"
#include "script/Code_Function.h"
#include "support/BuiltinCalls.h"
#include "support/CaptureConsole.h"
#include "support/GpuFixture.h"
#include "support/Values.h"
#include "world/MainLoop.h"

namespace VertexBuffer_test {

namespace {

using gpu_test::Rgba;
using testvalues::Num;

// The target is small but large enough for each shape in DrawKinds to have its own place: the
// rightmost one ends at x 58 and the lowest at y 41.
constexpr int W = 64, H = 48;
// The clear colour is packed with alpha in the top byte and red in the lowest, so 0xFF302010 reads
// back as red 0x10, green 0x20, blue 0x30. kClearPixel is the same colour in readback form, and
// the two must change together.
constexpr uint32_t kClear = 0xFF302010;
const Rgba kClearPixel{0x10, 0x20, 0x30, 0xFF};

// Each test drives the builtins by name through BuiltinCalls and then looks at the result in one
// of four places: the text from RaisedError, the captured consoles, the buffer's own storage
// through VertexBuffer_Get, or pixels read back from target_. The helpers keep to the script order
// of making a format, beginning a buffer, writing vertices, ending and submitting.
class VertexBufferTest : public GpuTest, protected BuiltinCalls {
protected:
    // A fatal failure in the base SetUp only returns from that function, so it has to be asked for
    // here before the device is used. The function table is emptied first, so a test sees just the
    // builtins registered here or by itself.
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        Function_FreeAll();
        InitVertexBufferFunctions();
        Error_SetSuppressed(true);
        saved_ = NormalConsole;
        savedDebug_ = DebugConsole;
        NormalConsole = &output_;
        DebugConsole = &debug_;
        target_ = gpu_test::OpenPixelTarget(W, H, kClear);
        ASSERT_NE(target_, nullptr);
    }
    // Googletest runs this even when SetUp failed fatally, which is why target_ is checked for
    // null. The batch is flushed before the buffers and the target go. The writers are set back to
    // the checked ones because one test switches them for the whole process, and the consoles are
    // put back because output_ and debug_ die with the fixture.
    void TearDown() override {
        VertexBuilder_Flush();
        VertexBuffer_SelectWriters(true);
        VertexBuffer_DeleteAll();
        VertexFormat_DeleteAll();
        if (target_ != nullptr) gpu_test::FreeTarget(target_);
        DrawState_Reset();
        NormalConsole = saved_;
        DebugConsole = savedDebug_;
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
    }
    // A format of the named add builtins, in order.
    int Format(std::initializer_list<const char*> adds) {
        // The begin must find no format under construction, and the end closes this one, so calls
        // to Format can follow one another. An empty list gives a format with no elements, which
        // still has an id.
        Call("vertex_format_begin");
        for (const char* add : adds) Call(add);
        return static_cast<int>(Call("vertex_format_end").real);
    }
    // The buffer comes back open for writing. The caller has to finish with vertex_end before it
    // can be submitted, frozen or copied from.
    int NewBuffer(int format) {
        const int b = static_cast<int>(Call("vertex_create_buffer").real);
        Call("vertex_begin", {Num(b), Num(format)});
        return b;
    }
    // Suits formats made of a 2D position followed by a colour, 12 bytes in all; with more
    // elements the vertex would stay unfinished. The colour has blue in its high byte, so 0x0000FF
    // is red, and alpha 1 adds 0xFF on top.
    void Vertex(int b, float x, float y, uint32_t bgr) {
        Call("vertex_position", {Num(b), Num(x), Num(y)});
        Call("vertex_colour", {Num(b), Num(bgr), Num(1)});
    }
    // Submitted vertices may still be waiting in the batch, so they are flushed before the pixel
    // is read. A failed readback gives a pixel with alpha 0, which matches none of the opaque
    // colours the tests expect.
    Rgba At(int x, int y) {
        VertexBuilder_Flush();
        std::vector<Rgba> p = gpu_test::ReadTexture(target_, x, y, 1, 1);
        return p.empty() ? Rgba{0, 0, 0, 0} : p[0];
    }
    // Copies the value out, so the offset needs no alignment. Nothing checks the range: the offset
    // plus the size of T must lie within the storage. The data pointer is fetched on each call,
    // because a buffer that grows may move its storage.
    template <class T>
    T Read(int b, size_t at) {
        T v;
        std::memcpy(&v, VertexBuffer_Get(b)->data + at, sizeof v);
        return v;
    }

    GRTexture* target_ = nullptr;
    CaptureConsole output_, debug_;
    tagIConsole* saved_ = nullptr;
    tagIConsole* savedDebug_ = nullptr;
};

// ---- formats ----

TEST_F(VertexBufferTest, FormatsPackTheirElementsAndTakeIdsInOrder) {
    // Two position floats take 8 bytes, the colour 4 and two texture coordinates 8, which puts the
    // elements at 0, 8 and 12 and makes the stride 20.
    const int first = Format({"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_textcoord"});
    // Format ids carry 1 in their top byte, so small numbers are not format ids. The binary buffer
    // test relies on this when it passes 12 as a format that doesn't exist.
    EXPECT_EQ(first & 0xFF000000, 0x1000000);
    const VertexFormat* f = VertexFormat_Find(first);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->elements.size(), 3u);
    EXPECT_EQ(f->elements[0].offset, 0);
    EXPECT_EQ(f->elements[1].offset, 8);
    EXPECT_EQ(f->elements[2].offset, 12);
    EXPECT_EQ(f->stride, 20);
    // 0x16 has bits 1, 2 and 4 set, three bits for three different elements.
    EXPECT_EQ(f->usageMask, 0x16u);
    const int empty = Format({});
    EXPECT_EQ(empty, first + 1);
    EXPECT_EQ(VertexFormat_Find(empty)->stride, 0);
    EXPECT_EQ(VertexFormat_Find(empty)->usageMask, 0u);

    Call("vertex_format_begin");
    Call("vertex_format_add_custom", {Num(4), Num(6)});
    const VertexFormat* custom = VertexFormat_Find(static_cast<int>(Call("vertex_format_end").real));
    ASSERT_NE(custom, nullptr);
    // The script's numbers are not the stored ones throughout: usage 6 is kept as usage 4. Type 4
    // is four floats, hence the stride of 16.
    EXPECT_EQ(custom->elements[0].type, VERTEX_TYPE_FLOAT4);
    EXPECT_EQ(custom->elements[0].usage, 4);
    EXPECT_EQ(custom->stride, 16);

    // 32 elements, then the limit.
    Call("vertex_format_begin");
    for (int i = 0; i < 32; ++i) Call("vertex_format_add_normal");
    EXPECT_EQ(RaisedError(), "");
    Call("vertex_format_add_normal");
    EXPECT_EQ(RaisedError(), "vertex_format_add_normal(): Too many elements");
    // The American spelling is the same builtin under another name, and its message uses the
    // British one.
    Call("vertex_format_add_color");
    EXPECT_EQ(RaisedError(), "vertex_format_add_colour(): Too many elements");
    // The two refused adds left the format usable and added nothing to it: 32 normals of 12 bytes
    // give 384.
    EXPECT_EQ(VertexFormat_Find(static_cast<int>(Call("vertex_format_end").real))->stride, 32 * 12);

    // Deleting twice is harmless; the id is not reused.
    Call("vertex_format_delete", {Num(first)});
    Call("vertex_format_delete", {Num(first)});
    EXPECT_EQ(VertexFormat_Find(first), nullptr);
    // By now first + 1 is the empty format, first + 2 the custom one and first + 3 the one with 32
    // normals, so a new id has to lie above them and cannot fall back to the deleted one.
    EXPECT_GT(Format({}), first + 2);
}

TEST_F(VertexBufferTest, FormatBuilderMisuseRaisesItsMessages) {
    // The calls run in order, and the error is read after each one, so the message compared is
    // that of the last call. Earlier calls just set the stage.
    struct Case {
        std::vector<std::pair<const char*, std::vector<double>>> calls;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{{"vertex_format_end", {}}}, "vertex_format_end(): Can't end format, you haven't started one yet."},
        {{{"vertex_format_add_position", {}}}, "vertex_format_add_position(): haven't started a new format."},
        {{{"vertex_format_begin", {}}, {"vertex_format_begin", {}}},
         "vertex_format_begin(): Can't start a new format, still creating another one."},
        {{{"vertex_format_begin", {}}, {"vertex_format_add_custom", {7, 1}}}, "vertex_format_add_custom(): illegal types"},
        {{{"vertex_format_begin", {}}, {"vertex_format_add_custom", {1, 15}}}, "vertex_format_add_custom(): illegal usage"},
        {{{"vertex_format_begin", {1}}}, "vertex_format_begin(): Illegal argument count"},
    };
    for (const Case& c : cases) {
        // Several cases leave a format begun. Without this, the next case's vertex_format_begin
        // would find it still open.
        VertexFormat_DeleteAll();  // no format under construction
        std::string error;
        for (const auto& call : c.calls) {
            std::vector<RValue> args;
            for (double a : call.second) args.push_back(Num(a));
            CallArgs(call.first, args);
            error = RaisedError();
        }
        EXPECT_EQ(error, c.error);
    }
}

// ---- writing ----

TEST_F(VertexBufferTest, CheckedWritersPlaceElementsAtTheirOffsets) {
    const int f = Format({"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_textcoord"});
    const int b = NewBuffer(f);
    // The size is that of the storage, not of the data: a new buffer has 32768 bytes before a
    // vertex is written.
    EXPECT_EQ(Call("vertex_get_buffer_size", {Num(b)}).real, 32768);
    // Out of order: a warning, and the data still at the format offsets.
    Call("vertex_texcoord", {Num(b), Num(0.25), Num(0.75)});
    EXPECT_EQ(output_.text,
              "warning - vertex_texcoord - vertex buffer is being filled out of order, should be filled in same order as "
              "format declaration\n");
    Call("vertex_position", {Num(b), Num(3), Num(4)});
    Call("vertex_colour", {Num(b), Num(0x0000FF), Num(1.5)});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(Read<float>(b, 0), 3.0f);
    EXPECT_EQ(Read<float>(b, 4), 4.0f);
    EXPECT_EQ(Read<uint32_t>(b, 8), 0xFF0000FFu);  // alpha 1.5 stores 255
    EXPECT_EQ(Read<float>(b, 12), 0.25f);
    EXPECT_EQ(Read<float>(b, 16), 0.75f);
    // A vertex counts once all its elements are written, whatever their order. Here the colour,
    // written last, completes it.
    EXPECT_EQ(VertexBuffer_Get(b)->vertexCount, 1);
    // The second vertex: alpha -1 stores 0; position twice is refused.
    Call("vertex_position", {Num(b), Num(5), Num(6)});
    Call("vertex_colour", {Num(b), Num(0x00FF00), Num(-1)});
    // The second vertex starts at 20 and its colour lies 8 bytes in, at 28. An alpha below 0 is
    // held at 0, as one above 1 is held at 255.
    EXPECT_EQ(Read<uint32_t>(b, 28), 0x0000FF00u);
    Call("vertex_position", {Num(b), Num(7), Num(8)});
    EXPECT_EQ(RaisedError(), "VERTEX BUILDER: element already written, must write the whole vertex first\n\n");
    Call("vertex_normal", {Num(b), Num(0), Num(0), Num(1)});
    EXPECT_EQ(RaisedError(), "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    // Position and colour are written but the texture coordinate is not, so the end is refused.
    // The buffer stays open with contentFormat at -1, and writing the last element below lets a
    // second vertex_end succeed.
    Call("vertex_end", {Num(b)});
    EXPECT_EQ(RaisedError(), "Must finish writing vertex before end.");
    EXPECT_EQ(VertexBuffer_Get(b)->contentFormat, -1);
    Call("vertex_texcoord", {Num(b), Num(0), Num(0)});
    Call("vertex_end", {Num(b)});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(Call("vertex_get_number", {Num(b)}).real, 2);
    // After a successful end the buffer is closed to writers until the next vertex_begin. This has
    // a message of its own, apart from that for a buffer that doesn't exist.
    Call("vertex_position", {Num(b), Num(1), Num(1)});
    EXPECT_EQ(RaisedError(), "VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
    Call("vertex_position", {Num(b + 40), Num(1), Num(1)});
    EXPECT_EQ(RaisedError(), "VERTEX BUILDER: Illegal vertex buffer specified.");
    // A missing buffer gives a count of 0 as well as an error, so 0 alone doesn't tell a missing
    // buffer from an empty one.
    EXPECT_EQ(Call("vertex_get_number", {Num(b + 40)}).real, 0);
    EXPECT_EQ(RaisedError(), "vertex_get_number: specified vertex buffer doesn't exists");
}

TEST_F(VertexBufferTest, StorageGrowsByHalfPlusAVertex) {
    const int f = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    // Asking for 10 bytes gives 256, the least this builtin hands out.
    const int b = static_cast<int>(Call("vertex_create_buffer_ext", {Num(10)}).real);
    EXPECT_EQ(Call("vertex_get_buffer_size", {Num(b)}).real, 256);
    Call("vertex_begin", {Num(b), Num(f)});
    // 21 vertices fill 252 of the 256 bytes, so the 22nd is the one that makes the storage grow,
    // to 256 plus its half 128 plus one stride of 12, which is 396.
    for (int i = 0; i < 22; ++i) Vertex(b, float(i), 0, 0xFFFFFF);  // 264 bytes
    EXPECT_EQ(Call("vertex_get_buffer_size", {Num(b)}).real, 256 + 128 + 12);
    // The last vertex lies at 252, across the old end of the storage, so this shows that the write
    // landed in the grown part.
    EXPECT_EQ(Read<float>(b, 21 * 12), 21.0f);
}

TEST_F(VertexBufferTest, UncheckedWritersWriteInOrderAndRefuseBadBuffersSilently) {
    const int f = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    const int b = NewBuffer(f);
    // This buffer exists but has had no vertex_begin, a different kind of bad target from an id
    // that is too high or negative.
    const int idle = static_cast<int>(Call("vertex_create_buffer").real);
    // The switch replaces the writers behind the same builtin names, so the calls below look just
    // like those in the checked tests. TearDown switches back.
    VertexBuffer_SelectWriters(false);
    for (const double bad : {double(b + 100), -1.0, double(idle)}) {
        Call("vertex_position", {Num(bad), Num(1), Num(2)});
        Call("vertex_colour", {Num(bad), Num(0), Num(1)});
        EXPECT_EQ(RaisedError(), "");
    }
    // An empty error string would not show a stray write, so the length of the unbegun buffer is
    // checked too.
    EXPECT_EQ(VertexBuffer_Get(idle)->length, 0u);
    Vertex(b, 1, 2, 0x0000FF);
    Vertex(b, 3, 4, 0x00FF00);
    EXPECT_EQ(VertexBuffer_Get(b)->vertexCount, 2);
    // With a stride of 12 the second vertex starts at 12 and its colour at 20.
    EXPECT_EQ(Read<float>(b, 12), 3.0f);
    EXPECT_EQ(Read<uint32_t>(b, 20), 0xFF00FF00u);
    Call("vertex_end", {Num(b)});
    // With the unchecked writers selected, submitting a missing buffer is silent as well. With the
    // checked ones the same call raises an error, as SubmitChecksItsBufferAndPrimitive shows.
    Call("vertex_submit", {Num(b + 100), Num(4), Num(-1)});
    Call("vertex_freeze", {Num(b + 100)});
    EXPECT_EQ(RaisedError(), "");
}

TEST_F(VertexBufferTest, BuffersFromBinaryBuffers) {
    const int f = Format({"vertex_format_add_position_3d", "vertex_format_add_colour", "vertex_format_add_textcoord"});
    const int32_t binary = Buffer_New(128, 1, 1);
    // The vertex count comes from the used size, not from the 128 bytes reserved. At 24 bytes a
    // vertex, 100 used bytes hold 4 whole vertices and the last 4 bytes are left over; 128 would
    // have given 5.
    Buffer_Get(binary)->RaiseUsedSize(100);
    Buffer_Get(binary)->Data()[0] = 7;
    const int v = static_cast<int>(Call("vertex_create_buffer_from_buffer", {Num(binary), Num(f)}).real);
    ASSERT_GE(v, 0);
    EXPECT_EQ(Call("vertex_get_number", {Num(v)}).real, 4);
    EXPECT_EQ(Call("vertex_get_buffer_size", {Num(v)}).real, 256);
    EXPECT_EQ(VertexBuffer_Get(v)->data[0], 7);
    EXPECT_EQ(VertexBuffer_Get(v)->contentFormat, f);
    // The extended form: count vertices from an offset, within the buffer only.
    const int e = static_cast<int>(Call("vertex_create_buffer_from_buffer_ext", {Num(binary), Num(f), Num(120), Num(2)}).real);
    ASSERT_GE(e, 0);
    EXPECT_EQ(Call("vertex_get_buffer_size", {Num(e)}).real, 48);
    EXPECT_EQ(Call("vertex_get_number", {Num(e)}).real, 2);
    Call("vertex_create_buffer_from_buffer", {Num(binary + 50), Num(f)});
    EXPECT_EQ(RaisedError(), "vertex_create_buffer_from_buffer: specified buffer doesn't exists");
    Call("vertex_create_buffer_from_buffer", {Num(binary), Num(12)});
    EXPECT_EQ(RaisedError(), "vertex_create_buffer_from_buffer: specified vertex format doesn't exist");
    Buffer_Delete(binary);
}

// Binary buffers made from and filled with a vertex buffer's vertices, as
// they are; counts are cut to the vertices there are, and a destination
// grows, wraps or is cut as its type says.
TEST_F(VertexBufferTest, BinaryBuffersFromVertexBuffers) {
    // The fixture registers the vertex builtins; the buffer_ ones used here have to be added.
    InitBufferFunctions();
    const int f = Format({"vertex_format_add_position", "vertex_format_add_colour"});  // 12 bytes a vertex
    const int v = NewBuffer(f);
    Vertex(v, 1, 2, 0x0000FF);
    Vertex(v, 3, 4, 0x00FF00);
    Vertex(v, 5, 6, 0xFF0000);
    Call("vertex_end", {Num(v)});
    // This pointer is into v's own storage and is used to the end of the copies, so v must not be
    // written to or deleted before then.
    const uint8_t* vertices = VertexBuffer_Get(v)->data;
    // A missing buffer gives an empty vector, so a failed create shows up as a failed comparison
    // rather than a null access.
    const auto bytes = [](int32_t index) {
        IBuffer* b = Buffer_Get(index);
        return b == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(b->Data(), b->Data() + b->Size());
    };
    const auto part = [&](int from, int count) {
        return std::vector<uint8_t>(vertices + from * 12, vertices + (from + count) * 12);
    };

    const int32_t whole =
        static_cast<int32_t>(Call("buffer_create_from_vertex_buffer", {Num(v), Num(eBuffer_Fixed), Num(4)}).real);
    EXPECT_EQ(RaisedError(), "");
    ASSERT_NE(Buffer_Get(whole), nullptr);
    EXPECT_EQ(Buffer_Get(whole)->Type(), eBuffer_Fixed);
    EXPECT_EQ(Buffer_Get(whole)->Alignment(), 4);
    EXPECT_EQ(bytes(whole), part(0, 3));
    // From vertex 1, five asked for: the two there are.
    const int32_t tail = static_cast<int32_t>(
        Call("buffer_create_from_vertex_buffer_ext", {Num(v), Num(eBuffer_Grow), Num(1), Num(1), Num(5)}).real);
    EXPECT_EQ(bytes(tail), part(1, 2));

    // Into an empty grow buffer at 4: it grows; into a wrap buffer of 16 at
    // 10: the second vertex runs on from its start; into a fixed buffer of
    // 16 at 10: cut at its end.
    const int32_t grow = Buffer_New(0, eBuffer_Grow, 1), wrap = Buffer_New(16, eBuffer_Wrap, 1),
                  fixed = Buffer_New(16, eBuffer_Fixed, 1);
    // The arguments are source, first vertex, vertex count, destination and byte offset. One
    // vertex at 4 makes the empty buffer 16 bytes long, with the 4 skipped bytes at zero.
    Call("buffer_copy_from_vertex_buffer", {Num(v), Num(2), Num(1), Num(grow), Num(4)});
    std::vector<uint8_t> expect(4, 0);
    for (uint8_t b : part(2, 1)) expect.push_back(b);
    EXPECT_EQ(bytes(grow), expect);
    Call("buffer_copy_from_vertex_buffer", {Num(v), Num(0), Num(2), Num(wrap), Num(10)});
    const std::vector<uint8_t> two = part(0, 2);
    expect.assign(16, 0);
    // Byte i lands at (10 + i) % 16. The 24 bytes are more than the 16 there is room for, so bytes
    // 16 to 23 overwrite bytes 0 to 7, and the loop must run upwards to give the same result.
    for (size_t i = 0; i < two.size(); ++i) expect[(10 + i) % 16] = two[i];
    EXPECT_EQ(bytes(wrap), expect);
    Call("buffer_copy_from_vertex_buffer", {Num(v), Num(0), Num(3), Num(fixed), Num(10)});
    expect.assign(16, 0);
    // From 10 to the end of a 16 byte buffer there is room for 6 of the 36 bytes.
    for (size_t i = 0; i < 6; ++i) expect[10 + i] = vertices[i];
    EXPECT_EQ(bytes(fixed), expect);
    EXPECT_EQ(RaisedError(), "");

    // The checks, in their order.
    const int empty = static_cast<int>(Call("vertex_create_buffer").real);
    const int frozen = NewBuffer(f);
    Vertex(frozen, 0, 0, 0);
    Call("vertex_end", {Num(frozen)});
    ASSERT_EQ(Call("vertex_freeze", {Num(frozen)}).real, 0);
    // This buffer has a finished vertex, but its format is deleted afterwards, so there is no
    // stride left to measure the vertices by.
    const int orphan = NewBuffer(Format({"vertex_format_add_position"}));
    Vertex(orphan, 0, 0, 0);
    Call("vertex_end", {Num(orphan)});
    Call("vertex_format_delete", {Num(VertexBuffer_Get(orphan)->contentFormat)});
    const std::string create = "buffer_create_from_vertex_buffer: ", ext = "buffer_create_from_vertex_buffer_ext: ",
                      copy = "buffer_copy_from_vertex_buffer: ";
    // A start outside 0 to 2 or a count below 1 is refused, although a count that is too large is
    // merely cut. Alignments of 0 and above 1024 are refused. The plain create reports the orphan
    // as an empty vertex buffer, while the extended form and the copy name its format as invalid.
    const struct {
        const char* builtin;
        std::vector<RValue> args;
        std::string error;
    } cases[] = {
        {"buffer_create_from_vertex_buffer", {Num(v + 50), Num(0), Num(1)}, create + "Specified vertex buffer doesn't exist."},
        {"buffer_create_from_vertex_buffer", {Num(frozen), Num(0), Num(1)}, create + "Can't create buffer from frozen vertex buffer."},
        {"buffer_create_from_vertex_buffer", {Num(empty), Num(0), Num(1)}, create + "Can't create buffer from empty vertex buffer."},
        {"buffer_create_from_vertex_buffer", {Num(v), Num(0), Num(0)}, create + "Illegal alignment size"},
        {"buffer_create_from_vertex_buffer", {Num(v), Num(0), Num(1025)}, create + "Illegal alignment size"},
        {"buffer_create_from_vertex_buffer", {Num(orphan), Num(0), Num(1)}, create + "Can't create buffer from empty vertex buffer."},
        {"buffer_create_from_vertex_buffer_ext", {Num(-1), Num(0), Num(1), Num(0), Num(1)}, ext + "Specified vertex buffer doesn't exist."},
        {"buffer_create_from_vertex_buffer_ext", {Num(frozen), Num(0), Num(1), Num(0), Num(1)}, ext + "Can't create buffer from frozen vertex buffer."},
        {"buffer_create_from_vertex_buffer_ext", {Num(empty), Num(0), Num(1), Num(0), Num(1)}, ext + "Can't create buffer from empty vertex buffer."},
        {"buffer_create_from_vertex_buffer_ext", {Num(v), Num(0), Num(2000), Num(0), Num(1)}, ext + "Illegal alignment size"},
        {"buffer_create_from_vertex_buffer_ext", {Num(v), Num(0), Num(1), Num(0), Num(0)}, ext + "Specified number of verts invalid."},
        {"buffer_create_from_vertex_buffer_ext", {Num(v), Num(0), Num(1), Num(3), Num(1)}, ext + "Specified start vertex out of range."},
        {"buffer_create_from_vertex_buffer_ext", {Num(v), Num(0), Num(1), Num(-1), Num(1)}, ext + "Specified start vertex out of range."},
        {"buffer_create_from_vertex_buffer_ext", {Num(orphan), Num(0), Num(1), Num(0), Num(1)}, ext + "vertex format is invalid."},
        {"buffer_copy_from_vertex_buffer", {Num(v + 50), Num(0), Num(1), Num(grow), Num(0)}, copy + "Illegal Vertex Buffer Index"},
        {"buffer_copy_from_vertex_buffer", {Num(frozen), Num(0), Num(1), Num(grow), Num(0)}, copy + "Can't copy from frozen vertex buffer."},
        {"buffer_copy_from_vertex_buffer", {Num(empty), Num(0), Num(1), Num(grow), Num(0)}, copy + "Can't copy from empty vertex buffer."},
        {"buffer_copy_from_vertex_buffer", {Num(v), Num(0), Num(-2), Num(grow), Num(0)}, copy + "Specified number of verts invalid."},
        {"buffer_copy_from_vertex_buffer", {Num(v), Num(5), Num(1), Num(grow), Num(0)}, copy + "Specified start vertex out of range."},
        {"buffer_copy_from_vertex_buffer", {Num(orphan), Num(0), Num(1), Num(grow), Num(0)}, copy + "vertex format is invalid."},
        {"buffer_copy_from_vertex_buffer", {Num(v), Num(0), Num(1), Num(grow + 40), Num(0)}, copy + "Illegal Destination Buffer Index"},
    };
    int32_t last = 0;
    // The count is taken after the valid buffers are made, so a buffer left behind by a refused
    // create would show as a difference.
    const int before = Buffer_Count(&last, nullptr);
    for (const auto& c : cases) {
        RValue r = CallArgs(c.builtin, c.args);
        EXPECT_EQ(RaisedError(), c.error) << c.builtin;
        if (std::string(c.builtin) != "buffer_copy_from_vertex_buffer") {
            EXPECT_EQ(r.real, -1) << c.error;
        }
    }
    EXPECT_EQ(Buffer_Count(&last, nullptr), before) << "a refused call makes no buffer";
    // The 16 bytes are the 4 skipped and 12 copied earlier.
    EXPECT_EQ(bytes(grow).size(), 16u) << "and copies nothing";
    // TearDown clears vertex buffers and formats but not binary buffers.
    Buffer_DeleteAll();
}

// ---- submitting ----

TEST_F(VertexBufferTest, LargeSubmitsAreCutIntoWholePrimitives) {
    // The arguments are vertex count, stride and primitive kind. 16383 is 3 times 5461, so the cut
    // falls between triangles, and the last piece takes the remaining 3617.
    EXPECT_EQ(VertexBuffer_SplitForBatch(20000, 24, PRIMITIVE_TRIANGLELIST), (std::vector<int>{16383, 3617}));
    // A strip's triangles share vertices across any cut, so one that is too long gives no pieces
    // at all. One of 16383 still goes through whole.
    EXPECT_EQ(VertexBuffer_SplitForBatch(20000, 24, PRIMITIVE_TRIANGLESTRIP), std::vector<int>{});
    EXPECT_EQ(VertexBuffer_SplitForBatch(16383, 24, PRIMITIVE_TRIANGLESTRIP), std::vector<int>{16383});
    // Larger vertices make smaller pieces: 14744 vertices of 40 bytes are 589760 bytes, and the
    // even number keeps both ends of a line together. Two such pieces and 512 make 30000.
    EXPECT_EQ(VertexBuffer_SplitForBatch(30000, 40, PRIMITIVE_LINELIST), (std::vector<int>{14744, 14744, 512}));

    const int f = Format({"vertex_format_add_position_3d", "vertex_format_add_colour", "vertex_format_add_textcoord"});
    const int b = NewBuffer(f);
    for (int i = 0; i < 20000; ++i) {
        Call("vertex_position_3d", {Num(b), Num(0), Num(0), Num(0)});
        Call("vertex_colour", {Num(b), Num(0), Num(0)});
        Call("vertex_texcoord", {Num(b), Num(0), Num(0)});
    }
    Call("vertex_end", {Num(b)});
    VertexBuilder_Flush();
    // The counter runs on across submits, so only differences mean anything. The list adds 2, one
    // for each piece of the split above.
    const uint64_t before = VertexBuilder_GetStats().reservations;
    Call("vertex_submit", {Num(b), Num(PRIMITIVE_TRIANGLELIST), Num(-1)});
    EXPECT_EQ(VertexBuilder_GetStats().reservations - before, 2u);
    VertexBuilder_Flush();
    Call("vertex_submit", {Num(b), Num(PRIMITIVE_TRIANGLESTRIP), Num(-1)});
    // Still 2 since the same starting point: the strip was dropped before it reserved anything.
    EXPECT_EQ(VertexBuilder_GetStats().reservations - before, 2u);
    EXPECT_EQ(debug_.text, "vertex_submit()::size exceeds maximum allowable size\n");
}

TEST_F(VertexBufferTest, SubmitChecksItsBufferAndPrimitive) {
    const int f = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    const int noColour = Format({"vertex_format_add_position"});
    const int b = NewBuffer(f);
    Vertex(b, 1, 1, 0);
    // The vertex itself is complete; what is missing is vertex_end.
    Call("vertex_submit", {Num(b), Num(4), Num(-1)});
    EXPECT_EQ(RaisedError(), "vertex_submit: Must finish with vertex_end() before submitting.");
    Call("vertex_end", {Num(b)});
    Call("vertex_submit", {Num(b), Num(7), Num(-1)});
    EXPECT_EQ(RaisedError(), "vertex_submit: Primitive type error.");
    Call("vertex_submit", {Num(b + 9), Num(4), Num(-1)});
    EXPECT_EQ(RaisedError(), "vertex_submit: Illegal vertex buffer specified.");
    // Ending a buffer without colour is allowed. It is the submit that refuses the format.
    const int p = NewBuffer(noColour);
    Call("vertex_position", {Num(p), Num(1), Num(1)});
    Call("vertex_end", {Num(p)});
    Call("vertex_submit", {Num(p), Num(1), Num(-1)});
    EXPECT_EQ(RaisedError(),
              "vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need position "
              "and colour)");
    EXPECT_EQ(Call("vertex_freeze", {Num(b)}).real, 0);
    // Freezing narrows what can be drawn: kind 6 is refused here for a frozen buffer, which is why
    // DrawKinds leaves fans out of its frozen pass.
    Call("vertex_submit", {Num(b), Num(6), Num(-1)});
    EXPECT_EQ(RaisedError(), "vertex_submit: Primitive type error.");
    // A frozen buffer can't be opened for writing again, but it can still be deleted, as the next
    // call does.
    Call("vertex_begin", {Num(b), Num(f)});
    EXPECT_EQ(RaisedError(), "Illegal vertex buffer specified");
    Call("vertex_delete_buffer", {Num(b)});
    EXPECT_EQ(VertexBuffer_Get(b), nullptr);
    Call("vertex_delete_buffer", {Num(b)});
    EXPECT_EQ(RaisedError(), "vertex_delete_buffer: Invalid vertex buffer specified");
}

// Every primitive kind in its own place and colour; frozen buffers draw the same (no fans).
void DrawKinds(VertexBufferTest* t, BuiltinCalls* calls, int format, bool frozen,
               const std::function<void(int, float, float, uint32_t)>& vertex, const std::function<int(int)>& buffer) {
    // Points are in target pixels and the colour has blue in its high byte, so 0xFFFF00 is cyan.
    struct Kind {
        int primitive;
        std::vector<std::pair<float, float>> points;
        uint32_t bgr;
    };
    // The shapes don't overlap, so each checked pixel can have been drawn by one kind only. Points
    // and lines use half coordinates to run through pixel centres; the filled shapes use whole
    // ones, so that their edges fall between pixels.
    const std::vector<Kind> kinds = {
        {PRIMITIVE_POINTLIST, {{2.5f, 40.5f}, {6.5f, 40.5f}}, 0x0000FF},
        {PRIMITIVE_LINELIST, {{2, 5.5f}, {11, 5.5f}}, 0x00FF00},
        {PRIMITIVE_LINESTRIP, {{2, 20.5f}, {10.5f, 20.5f}, {10.5f, 29}}, 0xFF0000},
        {PRIMITIVE_TRIANGLELIST, {{20, 2}, {30, 2}, {20, 12}, {30, 2}, {30, 12}, {20, 12}}, 0xFFFF00},
        {PRIMITIVE_TRIANGLESTRIP, {{34, 2}, {44, 2}, {34, 12}, {44, 12}}, 0x00FFFF},
        {PRIMITIVE_TRIANGLEFAN, {{48, 2}, {58, 2}, {58, 12}, {48, 12}}, 0xFF00FF},
    };
    (void)t;
    // The fixture's helpers are protected, so this free function is handed them as callbacks. The
    // buffers made here are left for TearDown to delete.
    for (const Kind& k : kinds) {
        if (frozen && k.primitive == PRIMITIVE_TRIANGLEFAN) continue;
        const int b = buffer(format);
        for (auto [x, y] : k.points) vertex(b, x, y, k.bgr);
        calls->Call("vertex_end", {Num(b)});
        if (frozen) {
            EXPECT_EQ(calls->Call("vertex_freeze", {Num(b)}).real, 0);
        }
        calls->Call("vertex_submit", {Num(b), Num(k.primitive), Num(-1)});
        EXPECT_EQ(calls->RaisedError(), "") << k.primitive;
    }
}

TEST_F(VertexBufferTest, EachPrimitiveKindDrawsItsPixelsFrozenOrNot) {
    const int f = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    for (const bool frozen : {false, true}) {
        // The target has to be cleared for each pass. Otherwise the pixels of the batched pass
        // would satisfy the checks of the frozen one, and the fan from the first pass would still
        // be there.
        gpu_test::UsePixelTarget(target_, W, H, kClear);
        DrawKinds(this, this, f, frozen, [this](int b, float x, float y, uint32_t c) { Vertex(b, x, y, c); },
                  [this](int format) { return NewBuffer(format); });
        const std::string what = frozen ? "frozen" : "batched";
        EXPECT_EQ(At(2, 40), (Rgba{255, 0, 0, 255})) << what;
        EXPECT_EQ(At(6, 40), (Rgba{255, 0, 0, 255})) << what;
        // The pixel between the two points stays clear, so they were not joined into a line.
        EXPECT_EQ(At(4, 40), kClearPixel) << what;
        for (int x = 3; x <= 9; ++x) EXPECT_EQ(At(x, 5), (Rgba{0, 255, 0, 255})) << what << " line " << x;
        EXPECT_EQ(At(5, 7), kClearPixel) << what;
        EXPECT_EQ(At(5, 20), (Rgba{0, 0, 255, 255})) << what;
        // This pixel is on the strip's second segment, down from the corner at x 10.5, so it shows
        // that the strip goes on past its first line.
        EXPECT_EQ(At(10, 25), (Rgba{0, 0, 255, 255})) << what;
        // The two triangles meet along x + y = 32. This pixel's centre, 25.5 and 7.5, adds up to
        // 33, so it is in the second triangle and the check fails if just the first is drawn.
        EXPECT_EQ(At(25, 7), (Rgba{0, 255, 255, 255})) << what;
        EXPECT_EQ(At(31, 7), kClearPixel) << what;
        EXPECT_EQ(At(39, 7), (Rgba{255, 255, 0, 255})) << what;
        const Rgba fan = frozen ? kClearPixel : Rgba{255, 0, 255, 255};
        EXPECT_EQ(At(53, 7), fan) << what;
    }
}

TEST_F(VertexBufferTest, ATexturedFormatSamplesItsTexture) {
    const int f = Format({"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_textcoord"});
    // Left half red, right half blue.
    const int texture = gpu_test::PatternTexture(2, 1, [](int x, int) { return x == 0 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255}; });
    ASSERT_GE(texture, 0);
    const int b = NewBuffer(f);
    // Each row is x, y, u, v. Two triangles stretch the 2 by 1 texture over 32 by 16 pixels, and
    // the white vertex colour leaves its texels as they are.
    const float quad[6][4] = {{0, 0, 0, 0}, {32, 0, 1, 0}, {0, 16, 0, 1}, {32, 0, 1, 0}, {32, 16, 1, 1}, {0, 16, 0, 1}};
    for (const auto& v : quad) {
        Call("vertex_position", {Num(b), Num(v[0]), Num(v[1])});
        Call("vertex_colour", {Num(b), Num(0xFFFFFF), Num(1)});
        Call("vertex_texcoord", {Num(b), Num(v[2]), Num(v[3])});
    }
    Call("vertex_end", {Num(b)});
    Call("vertex_submit", {Num(b), Num(PRIMITIVE_TRIANGLELIST), Num(texture)});
    EXPECT_EQ(RaisedError(), "");
    // The centre of pixel 4 has u = 4.5 / 32, about 0.14, in the red texel; that of pixel 28 has
    // about 0.89, in the blue one. Both keep away from the border at 16, where filtering could mix
    // them.
    EXPECT_EQ(At(4, 8), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(At(28, 8), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(At(40, 8), kClearPixel);
    // TearDown doesn't free this texture. The reads above have already flushed the batch that uses
    // it.
    Texture_Free(texture);
}

// The present observer takes no arguments and returns nothing, so it leaves the pixels here for
// the test to check once the frame has ended.
std::vector<Rgba> g_presented;
void TakePresented() { g_presented = gpu_test::ReadTarget(nullptr, 0, 0, gpu_test::kWindowW, gpu_test::kWindowH); }

TEST_F(VertexBufferTest, ASubmittedBufferIsWhatTheWindowPresents) {
    const int f = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    // A frame may still be open at this point. It is closed without presenting, so that
    // Start_Frame below begins one of the test's own.
    if (GR_GetFramePacing().frameOpen) End_Frame(false);
    Run_Pacing().timingMethod = 0;
    GR_D3D_SetVSync(false);
    ASSERT_TRUE(Start_Frame());
    // Drawing goes to the main render target at window size instead of target_, since that is what
    // ends up in the window.
    gpu_test::UsePixelTarget(GR_GetMainRenderTarget(), gpu_test::kWindowW, gpu_test::kWindowH, kClear);
    const int b = NewBuffer(f);
    for (auto [x, y] : {std::pair{10.0f, 10.0f}, {50.0f, 10.0f}, {10.0f, 30.0f}, {50.0f, 30.0f}})
        Vertex(b, x, y, 0x00FF00);
    Call("vertex_end", {Num(b)});
    Call("vertex_submit", {Num(b), Num(PRIMITIVE_TRIANGLESTRIP), Num(-1)});
    VertexBuilder_Flush();
    // Emptied first, so that if the observer is not called the size check fails instead of passing
    // on old pixels.
    g_presented.clear();
    GR_SetPresentObserver(TakePresented);
    const bool presented = End_Frame(true);
    // The observer is removed before the assertion, which may leave the test early and would
    // otherwise keep it installed for later frames.
    GR_SetPresentObserver(nullptr);
    ASSERT_TRUE(presented);
    ASSERT_EQ(g_presented.size(), size_t(gpu_test::kWindowW) * gpu_test::kWindowH);
    const auto shown = [](int x, int y) { return g_presented[size_t(y) * gpu_test::kWindowW + size_t(x)]; };
    // The rectangle runs from 10 to 50 and from 10 to 30, and a pixel is covered when its centre
    // is inside. So 49 and 29 are the last ones drawn, while 9, 50 and 30 are clear; an image
    // moved by one pixel would fail.
    for (auto [x, y] : {std::pair{10, 10}, {49, 10}, {10, 29}, {49, 29}, {30, 20}})
        EXPECT_EQ(shown(x, y), (Rgba{0, 255, 0, 255})) << x << ", " << y;
    for (auto [x, y] : {std::pair{9, 20}, {50, 20}, {30, 9}, {30, 30}})
        EXPECT_EQ(shown(x, y), kClearPixel) << x << ", " << y;
}

}  // namespace

}  // namespace VertexBuffer_test
