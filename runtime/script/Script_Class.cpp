#include "script/Script_Class.h"

#include "script/Code_Class.h"
#include "script/CompiledLinkage.h"

CScript::CScript(const char* nameArg) : name(nameArg) {}

CScript::~CScript() {
    delete code;
    code = nullptr;
    compiledEntry = nullptr;
    functionObject = nullptr;
    codeIndex = 0;
    name = nullptr;
}

bool CScript::SetFromRecord(const ScriptRecord* record) {
    delete code;
    code = nullptr;
    compiledEntry = nullptr;
    functionObject = nullptr;
    codeIndex = 0;
    name = nullptr;
    if (record == nullptr) return false;
    name = record->name;
    // With compiled scripts (or a code chunk) the second word is the code index.
    codeIndex = static_cast<int32_t>(record->codeIndex);
    return true;
}

bool CScript::Bind() {
    const int index = static_cast<int>(static_cast<uint32_t>(codeIndex) & ~CODE_INDEX_STATICS_BIT);
    if (Code_UsesBytecode(index)) {
        // No compiled function: the script's bytecode runs in the interpreter.
        delete code;
        code = new CCode(codeIndex, 0);
        return true;
    }
    compiledEntry = CompiledLinkage_GetEntry(index);
    return compiledEntry != nullptr;
}
