/*
 * Parses the extension chunk into a table of packages with their files, functions and options, and
 * answers look-ups from that table. Loading runs top down: Extension_LoadChunk walks the list of
 * package offsets, ReadPackage follows one to its files and options, and ReadFile goes on to the
 * functions. One ChunkReader is passed through the whole walk, and its failed flag, once set,
 * stops the loops and makes the load return false. The option queries meet in
 * Extension_DecodeOption, which turns the stored Base64 text into a script value.
 */
#include "shell/extensions/Extension_Main.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Array.h"
#include "core/Digests.h"
#include "core/ObjectBase.h"
#include "core/ValueText.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"
#include "shell/GameData.h"

namespace {

std::vector<std::unique_ptr<CExtensionPackage>> g_packages;

// Checked reads of one chunk: every record offset must lie inside the chunk
// with room for its fixed part, every text inside the image.
struct ChunkReader {
    const uint8_t* image;
    size_t imageSize;
    size_t begin;
    size_t end;
    // A failed read hands back 0 or empty text, so callers test this flag before they act on a
    // value.
    bool failed = false;

    bool Inside(uint32_t offset, size_t bytes) {
        // Offsets count from the start of the image, so the lower bound is begin, not 0. Comparing
        // the room left with bytes avoids a sum that could wrap: with end 120, offset 118 leaves
        // 2, too few for a 4-byte read.
        if (offset < begin || offset > end || end - offset < bytes) {
            if (!failed) GameData_Fail("EXTN", "a record at offset %u lies outside the chunk", offset);
            failed = true;
            return false;
        }
        return true;
    }
    uint32_t U32(uint32_t offset) {
        uint32_t v = 0;
        if (!Inside(offset, 4)) return 0;
        GameData_ReadU32(image, imageSize, offset, &v);
        return v;
    }
    // The word at this position holds the offset of the text, not the text itself; that offset may
    // point outside the chunk as long as it stays in the image.
    std::string Text(uint32_t at) {
        const uint32_t offset = U32(at);
        const char* text = nullptr;
        if (failed) return {};
        if (!GameData_ReadText(image, imageSize, offset, &text)) {
            GameData_Fail("EXTN", "a text offset (%u) lies outside the file", offset);
            failed = true;
            return {};
        }
        return text != nullptr ? std::string(text) : std::string();
    }
    // A count of offsets that follows at: it must fit in the chunk.
    int Count(uint32_t at) {
        const uint32_t n = U32(at);
        if (failed) return 0;
        // U32 has shown that end - at is at least 4, so the subtraction cannot wrap. With at 100
        // and end 120, (20 - 4) / 4 = 4 offsets fit and a count of 5 fails, which also bounds what
        // callers allocate.
        if (n > (end - at - 4) / 4) {
            GameData_Fail("EXTN", "a count (%u) runs past the end of the chunk", n);
            failed = true;
            return 0;
        }
        return static_cast<int>(n);
    }
};

void ReadFunction(ChunkReader& r, uint32_t at, CExtensionFunction& f) {
    // The fixed part is six 32-bit fields; the last is the argument count, and the argument types
    // follow it from at + 24.
    if (!r.Inside(at, 24)) return;
    f.name = r.Text(at);
    f.id = static_cast<int32_t>(r.U32(at + 4));
    f.callKind = static_cast<int32_t>(r.U32(at + 8));
    f.returnType = static_cast<int32_t>(r.U32(at + 12));
    f.externalName = r.Text(at + 16);
    const int n = r.Count(at + 20);
    // Keeps the full count, while the loop stores at most the first 16 types.
    f.argCount = n;
    for (int i = 0; i < n && i < 16 && !r.failed; ++i)
        f.argTypes[i] = static_cast<int32_t>(r.U32(at + 24 + 4 * static_cast<uint32_t>(i)));
}

void ReadFile(ChunkReader& r, uint32_t at, CExtensionFile& file) {
    if (!r.Inside(at, 20)) return;
    file.fileName = r.Text(at);
    file.finalName = r.Text(at + 4);
    file.initName = r.Text(at + 8);
    file.kind = static_cast<int32_t>(r.U32(at + 12));
    const int n = r.Count(at + 16);
    // Must come before the loop, which dereferences the slot of each function.
    file.SetFunctionCount(n);
    for (int i = 0; i < n && !r.failed; ++i) {
        const uint32_t record = r.U32(at + 20 + 4 * static_cast<uint32_t>(i));
        // Unlike an empty package, file or option slot, a missing function record breaks the whole
        // load.
        if (record == 0) {
            GameData_Fail("EXTN", "a function record offset is 0");
            r.failed = true;
            return;
        }
        ReadFunction(r, record, *file.functions[static_cast<size_t>(i)]);
    }
}

void ReadPackage(ChunkReader& r, uint32_t at, CExtensionPackage& p) {
    if (!r.Inside(at, 24)) return;
    p.internalName = r.Text(at);
    p.name = r.Text(at + 4);
    p.version = r.Text(at + 8);
    p.fourthText = r.Text(at + 12);
    const uint32_t fileList = r.U32(at + 16);
    const uint32_t optionList = r.U32(at + 20);
    // A failed U32 also gives 0, so without this test a fault already reported would be followed
    // by a second message about a zero offset.
    if (r.failed) return;
    // A package without files or options still needs both lists, with a count of 0 in them.
    if (fileList == 0 || optionList == 0) {
        GameData_Fail("EXTN", "a package's file or option list offset is 0");
        r.failed = true;
        return;
    }
    if (!r.Inside(fileList, 4)) return;
    const int files = r.Count(fileList);
    p.SetFileCount(files);
    for (int i = 0; i < files && !r.failed; ++i) {
        const uint32_t record = r.U32(fileList + 4 + 4 * static_cast<uint32_t>(i));
        // A zero record leaves the slot as SetFileCount made it, so later files keep their index.
        if (record != 0) ReadFile(r, record, *p.files[static_cast<size_t>(i)]);
    }
    if (r.failed || !r.Inside(optionList, 4)) return;
    const int options = r.Count(optionList);
    p.SetOptionCount(options);
    for (int i = 0; i < options && !r.failed; ++i) {
        const uint32_t record = r.U32(optionList + 4 + 4 * static_cast<uint32_t>(i));
        // A zero record is skipped, but one outside the chunk sets the failed flag, and the loop
        // condition then ends the walk.
        if (record == 0 || !r.Inside(record, 12)) continue;
        CExtensionOption& o = *p.options[static_cast<size_t>(i)];
        o.name = r.Text(record);
        o.value = r.Text(record + 4);
        o.kind = static_cast<int32_t>(r.U32(record + 8));
    }
}

void SetUndefined(RValue* result) {
    RValue_Destroy(result);
    result->kind = VALUE_UNDEFINED;
}

ZVObjectBase* NewStruct(RValue* result) {
    ZVObjectBase* object = ZVObjectBase::Alloc(static_cast<uint32_t>(CompiledLinkage_InstanceVariableCount()),
                                               VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    JS_InitGenericObject(object);
    RValue_Destroy(result);
    result->obj = object;
    result->flags = 0;
    result->kind = VALUE_STRUCT;
    return object;
}

}  // namespace

bool Extension_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length) {
    // Emptied first, so a false return leaves no packages from an earlier load; a zero length is a
    // success with an empty table.
    g_packages.clear();
    if (length == 0) return true;
    if (image == nullptr || chunkOffset > imageSize || imageSize - chunkOffset < length) {
        GameData_Fail("EXTN", "the chunk runs past the end of the file");
        return false;
    }
    ChunkReader r{image, imageSize, chunkOffset, chunkOffset + length};
    const uint32_t at = static_cast<uint32_t>(chunkOffset);
    const int n = r.Count(at);
    // Filled as a local table and moved into place once the whole chunk has been read, so a fault
    // halfway leaves nothing partial behind.
    std::vector<std::unique_ptr<CExtensionPackage>> packages(static_cast<size_t>(n));
    for (int i = 0; i < n && !r.failed; ++i) {
        const uint32_t record = r.U32(at + 4 + 4 * static_cast<uint32_t>(i));
        // The null slot stays, so package indexes follow the order in the chunk and look-ups have
        // to test for null.
        if (record == 0) continue;
        auto package = std::make_unique<CExtensionPackage>();
        ReadPackage(r, record, *package);
        packages[static_cast<size_t>(i)] = std::move(package);
    }
    if (r.failed) return false;
    g_packages = std::move(packages);
    return true;
}

void Extension_Clear() { g_packages.clear(); }

// Counts empty slots too, so an index below this number can still give a null package.
int Extension_GetPackageCount() { return static_cast<int>(g_packages.size()); }

CExtensionPackage* Extension_GetPackage(int index) {
    if (index < 0 || index >= Extension_GetPackageCount()) return nullptr;
    return g_packages[static_cast<size_t>(index)].get();
}

int Extension_Find(const char* name) {
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_packages.size(); ++i)
        if (g_packages[i] && g_packages[i]->name == name) return static_cast<int>(i);
    return -1;
}

// Takes one function from a package: if the one FindFunction returns has a negative id, the search
// goes on with the next package.
int Extension_FindFunctionId(const char* name) {
    for (const auto& package : g_packages) {
        if (!package) continue;
        const CExtensionFunction* f = package->FindFunction(name);
        if (f != nullptr && f->id >= 0) return f->id;
    }
    return -1;
}

void Extension_DecodeOption(const CExtensionOption& option, RValue* result) {
    const size_t length = option.value.size();
    // Base64 turns 4 characters into 3 bytes, so 8 characters give at most 6 and the buffer has
    // 10. The decoder gets 9 as its limit, which leaves the last zero byte as terminator for the C
    // string calls below.
    std::vector<uint8_t> decoded((3 * length) / 4 + 4, 0);
    Base64_Decode(option.value.c_str(), static_cast<int32_t>(decoded.size() - 1), decoded.data(), true);
    const char* text = reinterpret_cast<const char*>(decoded.data());
    switch (option.kind) {
    case 0:
        RValue_Destroy(result);
        result->real = std::strcmp(text, "True") == 0 ? 1.0 : 0.0;
        result->flags = 0;
        result->kind = VALUE_BOOL;
        break;
    case 1:
        // Parsed as a float and then widened, so "0.1" becomes about 0.1000000015; text that is no
        // number gives 0.
        Builtin_SetNumber(*result, static_cast<double>(std::strtof(text, nullptr)));
        break;
    case 2:
        RValue_Destroy(result);
        RValue_InitString(result, text);
        break;
    default:
        SetUndefined(result);
        break;
    }
}

void Extension_GetVersion(int index, RValue* result) {
    const CExtensionPackage* p = Extension_GetPackage(index);
    if (p == nullptr) return SetUndefined(result);
    RValue_Destroy(result);
    RValue_InitString(result, p->version.c_str());
}

void Extension_GetOptionCount(int index, RValue* result) {
    const CExtensionPackage* p = Extension_GetPackage(index);
    if (p == nullptr) return SetUndefined(result);
    Builtin_SetNumber(*result, static_cast<double>(p->options.size()));
}

void Extension_GetOptionNames(int index, RValue* result) {
    const CExtensionPackage* p = Extension_GetPackage(index);
    if (p == nullptr) return SetUndefined(result);
    RefDynamicArrayOfRValue* array = Array_Create(static_cast<int32_t>(p->options.size()));
    for (size_t i = 0; i < p->options.size(); ++i) RValue_InitString(&array->items[i], p->options[i]->name.c_str());
    RValue_Destroy(result);
    result->arr = array;
    result->flags = 0;
    result->kind = VALUE_ARRAY;
}

// The first option whose name matches exactly, case included, wins; a bad index, a null name and
// an unknown option fall through to undefined.
void Extension_GetOptionValue(int index, const char* name, RValue* result) {
    const CExtensionPackage* p = Extension_GetPackage(index);
    if (p != nullptr && name != nullptr)
        for (const auto& option : p->options)
            if (option->name == name) return Extension_DecodeOption(*option, result);
    SetUndefined(result);
}

void Extension_GetOptions(int index, RValue* result) {
    const CExtensionPackage* p = Extension_GetPackage(index);
    if (p == nullptr) return SetUndefined(result);
    ZVObjectBase* object = NewStruct(result);
    for (const auto& option : p->options) {
        RValue value;
        // Looked up again by name, so two options that share a name both take the value of the
        // first.
        Extension_GetOptionValue(index, option->name.c_str(), &value);
        object->AddRValue(option->name.c_str(), &value);
        RValue_Destroy(&value);
    }
}

void Extension_GetOptionByName(RValue* result, const char* extension, const char* option) {
    // Extension_Find gives -1 for a null or unknown name and Extension_GetPackage turns that into
    // null, so the result becomes undefined without a test here.
    Extension_GetOptionValue(Extension_Find(extension), option, result);
}

// Tests the kind and does not convert: a bool option holding "True" or a string option holding "5"
// gives 0.0, the same as a missing option.
double Extension_GetOptionReal(const char* extension, const char* option) {
    RValue v;
    Extension_GetOptionByName(&v, extension, option);
    return v.Kind() == VALUE_NUMBER ? v.real : 0.0;
}

char* Extension_GetOptionString(const char* extension, const char* option) {
    RValue v;
    Extension_GetOptionByName(&v, extension, option);
    return RValue_TextDup(&v);
}
