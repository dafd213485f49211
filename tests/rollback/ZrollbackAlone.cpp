// Every object of zrollback linked with core (and the sequence library it
// reads curves of) only: the link fails if the rollback layer needs a symbol
// of the runtime library above it. Run, it answers as a world without
// instances: no lock, a holder without a back-end, values that round-trip.
#include <cstring>

#include "rollback/Rollback_Session.h"
#include "rollback/Rollback_State.h"
#include "rollback/Rollback_Sync.h"
#include "support/LinksAlone.h"

int main() {
    LinksAlone alone("zrollback");
    alone.Check(!Rollback_ManagedObjectsLocked(), "managed objects are locked without a session");
    alone.Check(std::strcmp(Rollback_StatusText(), "No error") == 0, "a status without a session is an error");
    RollbackSession holder;
    alone.Check(holder.StartGame() == 1 && holder.GetConfirmedFrame() == -1, "a holder without a back-end answers");
    const uint8_t abc[3] = {'a', 'b', 'c'};
    alone.Check(Rollback_Checksum(abc, 3) == 0xC52562C4u, "the checksum of abc");
    RollbackWriteBuffer out;
    RollbackStateWriter writer;
    writer.WriteValue(out, nullptr, RValue(2.5));
    RollbackReadBuffer in(out.bytes.data(), out.bytes.size());
    RollbackStateReader reader;
    RValue back;
    alone.Check(reader.ReadValue(in, nullptr, nullptr, &back) && back.real == 2.5, "a number round-trips");
    RollbackWriteBuffer section;
    std::vector<int32_t> ids;
    int32_t idBytes = 0, count = -1;
    Rollback_WriteManagedInstances(section, &ids, &idBytes, &count);
    alone.Check(count == 0 && idBytes == 4 && section.bytes.size() == 4, "no instances without a world");
    return alone.ExitCode();
}
