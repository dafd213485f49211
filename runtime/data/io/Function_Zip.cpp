#include "data/io/Function_Zip.h"

#include <string>

#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/Fetch.h"
#include "platform/Files.h"
#include "script/Code_Function.h"
#include "data/io/Zip_Extract.h"

void F_zip_unzip(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    (void)self, (void)other, (void)argc;
    Builtin_SetNumber(result, 0);
    const char* archiveName = ZVGS(args, 0);
    const char* folderName = ZVGS(args, 1);
    std::string archive = File_FindForReading(archiveName);
    if (archive.empty()) archive = File_MapWrite(archiveName);
    const std::string folder = File_MapWrite(folderName);
    // A refused folder would leave entries to be written from the file-system
    // root: nothing is unpacked (the write rule has said why on the console).
    if (folder.empty()) {
        DebugConsole->Output("zip_unzip: the destination folder \"%s\" is not in the save area\n",
                             folderName != nullptr ? folderName : "");
        return;
    }
    Builtin_SetNumber(result, Zip_Extract(archive.c_str(), folder.c_str(), 0, 0, nullptr));
}
