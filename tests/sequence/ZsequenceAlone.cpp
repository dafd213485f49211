// Every object of zsequence linked with core only: the link fails if the
// sequence layer needs a symbol of the runtime library above it. Run, it
// checks the sequence tables and head wrapping on their own.
#include "sequence/Sequence_Records.h"
#include "support/LinksAlone.h"

int main() {
    LinksAlone alone("zsequence");
    CSequence sequence;
    SequenceManager::SetSequence(3, &sequence);
    alone.Check(SequenceManager::GetSequence(3) == &sequence && sequence.index == 3, "a stored sequence is not found");
    alone.Check(SequenceManager::GetSequence(2) == nullptr && SequenceManager::GetSequence(4) == nullptr,
                "an empty slot holds a sequence");
    sequence.length = 10.0f;
    sequence.loopMode = eSLM_Loop;
    float head = 12.5f, direction = 1.0f;
    bool finished = false, wrapped = false;
    sequence.WrapHeadPosition(&head, &direction, &finished, &wrapped);
    alone.Check(head == 2.5f && wrapped && !finished, "a looping head did not wrap");
    SequenceManager::Reset();
    alone.Check(SequenceManager::GetSequence(3) == nullptr, "the tables kept a sequence after the reset");
    return alone.ExitCode();
}
