// The object table: loading the OBJT chunk, linking parents, look-ups,
// run-time additions and the instance lists of each definition.
#pragma once
#include <cstddef>
#include <cstdint>

class CObjectDef;
class CInstance;

void Object_Init();
// Reads the OBJT chunk (payload at chunkOffset of the image) into a fresh
// table; the definitions of an earlier read are freed first. False, with a
// load error, when any offset leaves the image or the parent chain has a cycle.
bool Object_Load(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
void Object_FreeAll();

bool Object_Exists(int index);
// The definitions by index in a flat array (null where none), kept beside
// the table for the look-ups of every event; read through Object_Get.
extern CObjectDef** g_ObjectByIndex;
extern size_t g_ObjectByIndexSize;
CObjectDef* Object_GetFromTable(int index);
inline CObjectDef* Object_Get(int index) {
    if (static_cast<size_t>(index) < g_ObjectByIndexSize) return g_ObjectByIndex[index];
    return Object_GetFromTable(index);
}
const char* Object_GetName(int index);
int Object_FindByName(const char* name);
// True when index names a strict ancestor of def. Bounded by the object count.
bool Object_HasAncestor(const CObjectDef* def, int index);
// Number of objects (loaded slots, the internal object and added ones).
int Object_GetCount();
int Object_GetInternalIndex();
// Whether any loaded object is managed.
bool Object_AnyManaged();
// The marker bits taken from sprite indices.
uint32_t Object_GetSpriteMarker();

int Object_Add();
bool Object_Delete(int index);

// Links every definition: parents, inherited events, collision lists.
void Object_LinkAll();

void Object_AddInstance(CObjectDef* def, CInstance* inst);
void Object_RemoveInstance(CObjectDef* def, CInstance* inst);
void Object_LogPrepare();
void Object_ClearInstanceLists();

// Adapters in the form the instances' world access takes.
struct InstanceObjectInfo;
bool Object_GetInfo(CObjectDef* def, InstanceObjectInfo* out);
// Whether def has the index itself or as an ancestor (bounded walk).
bool Object_IsA(CObjectDef* def, int index);
// Walk of def's allInstances list.
void* Object_FirstNode(CObjectDef* def);
void* Object_NodeNext(void* node);
CInstance* Object_NodeInstance(void* node);
