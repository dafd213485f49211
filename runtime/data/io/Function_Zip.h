// zip_unzip: unpacks an archive into a folder of the save area.
#pragma once

class CInstance;
struct RValue;

// zip_unzip(archive, folder): the archive is looked up in the save area, then
// the game folder, else taken by the write rule; the folder is write-mapped.
// The result is the archive's entry count (0 when it cannot be opened or the
// folder is refused).
void F_zip_unzip(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
