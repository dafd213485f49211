// Bytecode in tests: scripts written in the test assembler, put into a data
// file by the writer (format version 15, so the words are used as written),
// loaded through the loader with no compiled code, and run in the
// interpreter with a result, arguments and a self.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Code_Main.h"
#include "core/Error.h"
#include "core/GC.h"
#include "core/ErrorReport.h"
#include "core/ObjectBase.h"
#include "datawriter/Assembler.h"
#include "datawriter/DataWriter.h"
#include "core/VariableNames.h"
#include "script/Code_Class.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "script/Exception.h"
#include "script/Script_Class.h"
#include "script/Script_Main.h"
#include "script/Variable_BuiltIn.h"
#include "shell/Runner.h"
#include "support/WorldGame.h"
#include "vm/VM_Exec.h"

// The text of a member of an exception struct ("" when there is none).
inline std::string ExceptionMember(const RValue& exception, const char* member) {
    if (exception.Kind() != VALUE_STRUCT || exception.obj == nullptr) return "";
    const RValue* v = ZVObjectBase::FindSlotByName(exception.obj, member);
    return v != nullptr ? v->AsString() : "";
}

// A case: its script and what it must give: "n:<number>", "s:<text>",
// "l:<int64>", "x:<bits of a number>", "i:<int32>" (kind 7), "b:<number>" (kind 13), "u" (undefined),
// "e:<start of the error message>", "E:<the whole error message>",
// "R:<message of the reference error left pending>", or
// "S:<interpreter error>|<raised error>": with errors suppressed, the
// interpreter's last error text and the last raised one (either may be
// empty: no such error).
struct Case {
    const char* name;
    const char* source;
    const char* expect;
};

class VMTest : public WorldGameTest {
protected:
    VMTest() { Header(); }

    static void SetUpTestSuite() {
        // The runner's builtins, registered when the first file loads.
        static bool added = false;
        if (!added) Runner_AddBuiltinRegistrars();
        added = true;
        BuiltinVar_Init();
    }

    // A script of the data file holding the assembled code; returns its
    // script index (also its code index while only scripts are added).
    int Script(const std::string& name, const std::string& source, uint16_t args = 0, uint16_t locals = 0) {
        std::string error;
        const int code = twdata::AddAssembledCode(*w, refs, name, source, &error, locals, args);
        EXPECT_GE(code, 0) << error;
        scripts.push_back(name);
        w->AddScript({.name = name, .codeIndex = static_cast<uint32_t>(code)});
        return static_cast<int>(scripts.size()) - 1;
    }
    // The header of a bytecode game: format version 15, rooms in order.
    void Header(std::vector<uint32_t> roomOrder = {}) {
        twdata::General g;
        g.version = 15;
        g.roomOrder = std::move(roomOrder);
        g.lastInstanceId = 100010;
        w->SetGeneral(g);
        w->SetOptions(twdata::Options());
        headerSet = true;
    }
    // Builds and loads the file (with the compiled code of link, if any).
    void Load(CompiledLinkageFunction link = nullptr) {
        if (!headerSet) Header();
        refs.Flush(*w);
        w->IncludeEmpty("FUNC");
        w->IncludeEmpty("VARI");
        DropGlobalObject();
        LoadGame(BuildGameFile(*w), link);
    }
    // Each game loads with a global object and shared prototypes of its
    // own, as a restart makes them: variable ids are given per game, so the
    // members of a game loaded before (the global's variables, the members
    // the struct prototype took by name) would otherwise show under this
    // game's names.
    static void DropGlobalObject() {
        if (g_pGlobal == nullptr) return;
        GC_ReleaseRoots();
        GC_CollectAll();
    }
    // The bytes of the file, for tests that break them.
    std::vector<uint8_t> Build() {
        if (!headerSet) Header();
        refs.Flush(*w);
        w->IncludeEmpty("FUNC");
        w->IncludeEmpty("VARI");
        return BuildGameFile(*w);
    }
    CCode* Code(int script) {
        CScript* s = Script_GetByIndex(script);
        return s != nullptr ? s->code : nullptr;
    }
    // Runs a script with arguments (self and other: self, else the global
    // object) and gives its result.
    RValue Run(int script, std::vector<RValue> args = {}, ZVObjectBase* self = nullptr) {
        RValue result;
        CCode* code = Code(script);
        EXPECT_NE(code, nullptr) << script;
        if (self == nullptr) self = g_pGlobal;
        VM_ExecCode(code, self, self, &result, nullptr, static_cast<int>(args.size()), args.empty() ? nullptr : args.data());
        return result;
    }
    // The message of the script exception the run raises ("" when none).
    std::string RunError(int script, std::vector<RValue> args = {}, ZVObjectBase* self = nullptr) {
        try {
            Run(script, std::move(args), self);
        } catch (const ZVTWLException& e) {
            return ExceptionMember(e.value, "message");
        }
        return "";
    }

    // Runs every case in one file and checks its result or error.
    void RunCases(const std::vector<Case>& cases, std::vector<RValue> args = {},
                  const std::function<void()>& afterLoad = nullptr) {
        std::vector<int> ids;
        for (const Case& c : cases) ids.push_back(Script(c.name, c.source, 2));
        Load();
        if (afterLoad) afterLoad();
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.name);
            const std::string expect = c.expect;
            if (expect.rfind("e:", 0) == 0) {
                const std::string message = RunError(ids[i], args);
                EXPECT_EQ(message.rfind(expect.substr(2), 0), 0u) << message;
                continue;
            }
            if (expect.rfind("E:", 0) == 0) {
                EXPECT_EQ(RunError(ids[i], args), expect.substr(2));
                continue;
            }
            if (expect.rfind("R:", 0) == 0) {
                // A reference error that no try catches leaves the run as
                // the error that names it, and stays the pending value.
                Exception_ClearPending();
                const std::string message = RunError(ids[i], args);
                // (the error's call stack follows on the next line)
                const std::string named = "Unable to find a handler for exception ReferenceError: " + expect.substr(2) + "\n";
                EXPECT_EQ(message.substr(0, named.size()), named);
                EXPECT_TRUE(Exception_IsPending());
                if (Exception_IsPending()) {
                    EXPECT_EQ(ExceptionMember(*Exception_GetPending(), "name"), "ReferenceError");
                    EXPECT_EQ(ExceptionMember(*Exception_GetPending(), "message"), expect.substr(2));
                }
                Exception_ClearPending();
                continue;
            }
            if (expect.rfind("S:", 0) == 0) {
                const size_t bar = expect.find('|');
                const std::string vmError = expect.substr(2, bar - 2);
                const std::string raised = bar == std::string::npos ? "" : expect.substr(bar + 1);
                VM_ClearLastError();
                const int raisedBefore = Error_RaisedCount();
                Error_SetSuppressed(true);
                try {
                    Run(ids[i], args);
                } catch (const ZVTWLException& e) {
                    ADD_FAILURE() << "thrown while suppressed: " << ExceptionMember(e.value, "message");
                }
                Error_SetSuppressed(false);
                EXPECT_EQ(std::string(VM_LastErrorText()), vmError);
                if (raised.empty()) {
                    EXPECT_EQ(Error_RaisedCount(), raisedBefore);
                } else {
                    EXPECT_GT(Error_RaisedCount(), raisedBefore);
                    EXPECT_EQ(std::string(Error_LastRaised()), raised);
                }
                continue;
            }
            RValue r;
            try {
                r = Run(ids[i], args);
            } catch (const ZVTWLException& e) {
                ADD_FAILURE() << ExceptionMember(e.value, "message");
                continue;
            }
            if (expect.rfind("l:", 0) == 0) {
                EXPECT_EQ(r.Kind(), VALUE_INT64);
                EXPECT_EQ(static_cast<uint64_t>(r.i64), std::stoull(expect.substr(2), nullptr, 0));
            } else if (expect.rfind("i:", 0) == 0) {
                EXPECT_EQ(r.Kind(), VALUE_INT32);
                EXPECT_EQ(r.i32, static_cast<int32_t>(std::stoll(expect.substr(2), nullptr, 0)));
            } else if (expect.rfind("x:", 0) == 0) {
                uint64_t bits = 0;
                std::memcpy(&bits, &r.real, 8);
                EXPECT_EQ(r.Kind(), VALUE_NUMBER);
                EXPECT_EQ(bits, std::stoull(expect.substr(2), nullptr, 0));
            } else if (expect.rfind("b:", 0) == 0) {
                EXPECT_EQ(r.Kind(), VALUE_BOOL);
                EXPECT_EQ(r.real, std::stod(expect.substr(2)));
            } else if (expect == "u") {
                EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
            } else if (expect.rfind("s:", 0) == 0) {
                EXPECT_EQ(r.Kind(), VALUE_STRING);
                EXPECT_EQ(std::string(r.AsString()), expect.substr(2));
            } else {
                EXPECT_EQ(r.Kind(), VALUE_NUMBER);
                EXPECT_EQ(r.real, std::stod(expect.substr(2)));
            }
        }
    }

    // A variable of an object by name (unset when it has none).
    static RValue Get(ZVObjectBase* obj, const char* name) {
        RValue out;
        const int id = Variable_LookupId(name);
        if (obj != nullptr && id >= 0) Variable_GetValue(obj, id, VARIABLE_ARRAY_INDEX_NONE, &out);
        return out;
    }

    // Starts a new file.
    void Reset() {
        w = std::make_unique<twdata::Writer>();
        refs = twdata::BytecodeRefs();
        scripts.clear();
        Header();
    }

    std::unique_ptr<twdata::Writer> w = std::make_unique<twdata::Writer>();
    twdata::BytecodeRefs refs;
    std::vector<std::string> scripts;
    bool headerSet = false;
};

// Makes a test builtin known to every game this process loads: through a
// registrar for tables filled later, and at once when the table is already
// filled (a suite that runs after another has loaded its game).
inline void VM_AddTestBuiltin(FunctionRegistrar registrar, const char* name) {
    Function_AddRegistrar(FUNCTION_FAMILY_MISC, 90, registrar);
    int id = -1;
    if (Function_GetCount() > 0 && !Function_Find(name, &id)) registrar();
}

// A string value (tests build their arguments with it).
inline RValue Str(const char* text) {
    RValue v;
    v.flags = 0;
    RValue_InitString(&v, text);
    v.kind = VALUE_STRING;
    return v;
}
