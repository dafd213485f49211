#include "data/DsList.h"

#include "script/Error.h"

DsList* DsList_Find(int id) {
    (void)id;
    Error_Raise("Data structure with index does not exist.");
    return nullptr;
}

void DsList_Append(DsList* list, const RValue& value) {
    (void)list;
    (void)value;
}
