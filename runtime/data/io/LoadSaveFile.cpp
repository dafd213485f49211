/*
 * Loads a script's file whole into a grow buffer at open and moves that buffer's position for each
 * read, write and seek, so the handle carries the state from call to call. Nothing reaches the
 * disk before the close, which saves the buffer if the mode had a writing letter and then frees
 * buffer and handle. The close accepts a null handle; the calls between open and close dereference
 * it at once and need one that is still open.
 */
#include "data/io/LoadSaveFile.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>

#include "core/Convert.h"
#include "core/MemoryManager.h"
#include "data/buffer/IBuffer.h"
#include "platform/Files.h"

// The "C" locale object is made once and kept. uselocale switches the calling thread alone, and
// the old locale goes back before the return. Text past 511 characters is cut.
std::string Format_NumberC(const char* format, double value) {
    static locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    locale_t old = c ? uselocale(c) : static_cast<locale_t>(0);
    char text[512];
    std::snprintf(text, sizeof text, format, value);
    if (c) uselocale(old);
    return text;
}

LoadSaveFile* LoadSave_FOpen(const char* name, const char* mode) {
    if (name == nullptr || mode == nullptr) return nullptr;
    const bool read = std::strchr(mode, 'r') || std::strchr(mode, 'a');
    const bool write = std::strchr(mode, 'w') || std::strchr(mode, 'a') || std::strchr(mode, '+');
    const bool text = std::strchr(mode, 't') != nullptr;
    if (write && name[0] == '\0') return nullptr;
    IBuffer* buffer = nullptr;
    if (read) {
        size_t length = 0;
        uint8_t* data = File_LoadFromBundle(name, &length);
        if (data == nullptr) data = File_LoadFromSaveArea(name, &length);
        if (data != nullptr) {
            // Must come before the casts to int32_t below, which a larger length would not
            // survive.
            if (length > static_cast<size_t>(BUFFER_MAX_SIZE)) {
                MemFree(data);
                return nullptr;
            }
            buffer = new Buffer_Standard(static_cast<int32_t>(length), eBuffer_Grow, 1);
            if (length) std::memcpy(buffer->Data(), data, length);
            buffer->RaiseUsedSize(static_cast<int32_t>(length));
            MemFree(data);
            // The mark stays in the buffer and just the position moves, so the first text byte is
            // read at position 3.
            if (text && length >= 3 && std::memcmp(buffer->Data(), "\xEF\xBB\xBF", 3) == 0)
                buffer->Seek(eBuffer_SeekStart, 3);
        }
    }
    // A writing mode that found no file goes on and gets an empty buffer below.
    if (buffer == nullptr && !write) return nullptr;
    auto* file = new LoadSaveFile();
    file->textMode = text;
    if (write) {
        if (buffer != nullptr && std::strchr(mode, 'a')) buffer->Seek(eBuffer_SeekStart, buffer->Size());
        if (buffer == nullptr) buffer = new Buffer_Standard();
        buffer->RaiseUsedSize(buffer->Tell());
        file->fileName = name;
        file->writeBack = true;
    }
    file->buffer = buffer;
    return file;
}

bool LoadSave_FClose(LoadSaveFile* file) {
    if (file == nullptr) return false;
    bool ok = true;
    if (file->writeBack && !file->fileName.empty()) ok = file->buffer->Save(file->fileName.c_str(), 0, -1);
    delete file->buffer;
    delete file;
    return ok;
}

int LoadSave_ReadByte(LoadSaveFile* file) {
    IBuffer* b = file->buffer;
    int32_t pos = b->Tell();
    // 0xFF is also a legal byte value, so a caller needs LoadSave_Eof before the read to tell the
    // end from data.
    if (pos >= 0 && pos < b->Size()) {
        uint8_t v = b->Data()[pos];
        b->Seek(eBuffer_SeekStart, pos + 1);
        return v;
    }
    if (pos < INT32_MAX) b->Seek(eBuffer_SeekStart, pos + 1);
    return 0xFF;
}

int32_t LoadSave_Read(LoadSaveFile* file, void* out, int32_t size, int32_t count) {
    return file->buffer->ReadBytes(out, size, count);
}

int32_t LoadSave_Write(LoadSaveFile* file, const void* bytes, int32_t size, int32_t count) {
    return file->buffer->WriteBytes(bytes, size, count);
}

int32_t LoadSave_WriteText(LoadSaveFile* file, const char* text) {
    if (text == nullptr) return 0;
    std::string out;
    for (size_t i = 0; text[i] != '\0'; ++i) {
        // "a\nb" gives four bytes (a, CR, LF, b) and "a\r\nb" passes unchanged. The test for i ==
        // 0 keeps text[-1] from being read.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    if (out.size() > static_cast<size_t>(BUFFER_MAX_SIZE)) return 0;
    return LoadSave_Write(file, out.data(), 1, static_cast<int32_t>(out.size()));
}

double LoadSave_ReadReal(LoadSaveFile* file) {
    IBuffer* b = file->buffer;
    // strchr also finds the zero that ends its set, so the loop tests for a zero byte separately;
    // otherwise zero bytes would be skipped as white space.
    int32_t pos = b->Tell();
    while (pos >= 0 && pos < b->Size() && std::strchr(" \t\n\v\f\r", b->Data()[pos]) && b->Data()[pos] != 0) ++pos;
    b->Seek(eBuffer_SeekStart, pos);
    if (pos < 0 || pos >= b->Size()) return 0.0;
    // A number is short: a bounded, terminated copy is enough to parse it.
    int32_t n = b->Size() - pos;
    if (n > 400) n = 400;
    std::string text(reinterpret_cast<const char*>(b->Data() + pos), static_cast<size_t>(n));
    text = text.c_str();
    char* end = nullptr;
    double v = String_StrtodC(text.c_str(), &end);
    if (end == nullptr || end == text.c_str()) return 0.0;
    // With "  12.5x" read from position 0, pos is 2, the number takes 4 characters and the
    // position becomes 6, on the "x".
    b->Seek(eBuffer_SeekStart, pos + static_cast<int32_t>(end - text.c_str()));
    return v;
}

int32_t LoadSave_FSeek(LoadSaveFile* file, int32_t offset, int origin) {
    if (origin < 0 || origin > 2) return file->buffer->Tell();
    return file->buffer->Seek(origin, offset);
}

int32_t LoadSave_Tell(LoadSaveFile* file) { return file->buffer->Tell(); }

bool LoadSave_Eof(LoadSaveFile* file) { return file->buffer->Tell() >= file->buffer->Size(); }

bool LoadSave_Eoln(LoadSaveFile* file) {
    IBuffer* b = file->buffer;
    if (LoadSave_Eof(file) || b->Tell() < 0) return true;
    uint8_t c = b->Data()[b->Tell()];
    return c == '\r' || c == '\n';
}
