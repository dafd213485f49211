// The ds_list store that builtins hand list results to.
#pragma once

struct RValue;

// Stand-in until the data-structure library exists: no ds_list is ever found.
struct DsList;

// The list with the id; null, with "Data structure with index does not
// exist." raised, when there is none.
DsList* DsList_Find(int id);
// Appends a copy of the value at the end of the list.
void DsList_Append(DsList* list, const RValue& value);
