// Every object of zsequence linked with core only: the link fails if the
// sequence layer needs a symbol of the runtime library above it. Run, it
// checks the sequence objects, curves, key lookups and the chunk reader on
// their own (its hooks unset: no function is found, no room instance known).
#include <cstring>
#include <vector>

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "sequence/AnimCurve.h"
#include "sequence/Sequence_Load.h"
#include "sequence/TimeLine_Main.h"
#include "support/LinksAlone.h"

int main() {
    LinksAlone alone("zsequence");
    MemoryManager::Init();
    GC_SetActive(false);  // owners destroy what they own

    auto* q = new CSequence();
    alone.Check(SequenceManager::AddSequence(q) == 0 && SequenceManager::GetSequence(0) == q,
                "a sequence entered in the table is not found at its slot");
    CSequenceBaseTrack* t = SequenceTrack_Create(eSTT_SpriteFrames);
    q->AddTrackFront(t);
    IKeyframeStore* s = t->GetKeyframeStore();
    for (float frame : {10.0f, 5.0f, 20.0f}) s->AddKeyframe(frame, 1.0f, false, false, nullptr);
    alone.Check(!s->AddKeyframe(5.0f, 1.0f, false, false, nullptr), "a second key at one frame was taken");
    alone.Check(s->count == 3 && s->keys[0]->frame == 5.0f && s->keys[2]->frame == 20.0f, "keys out of frame order");
    alone.Check(s->FindKeyAt(10.5f, 30.0f) == 1 && s->FindKeyAt(12.0f, 30.0f) == -1, "the key at a position");

    q->length = 10.0f;
    q->loopmode = eSLM_Loop;
    float head = 12.5f, direction = 1.0f;
    bool finished = false, wrapped = false;
    q->WrapHeadPosition(&head, &direction, &finished, &wrapped);
    alone.Check(head == 2.5f && wrapped && !finished, "a looping head did not wrap");

    CAnimCurve* c = AnimCurveManager::CreateCurve();
    auto* ch = new CAnimCurveChannel();
    CCurvePoint* points[2] = {new CCurvePoint(), new CCurvePoint()};
    points[1]->posx = 1.0f;
    points[1]->value = 10.0f;
    ch->SetPoints(points, 2);
    c->SetChannels(&ch, 1);
    alone.Check(ch->Evaluate(0.25f) == 2.5f, "a linear channel's value between its points");

    // A chunk of one curve, read from bytes laid here.
    std::vector<uint8_t> file(64, 0);
    const uint32_t words[] = {0, 1, 16, 0, 0, 0, 0, 0};  // chunk at 0: count 1, record at 16: no name, no channels
    std::memcpy(file.data(), words, sizeof words);
    alone.Check(AnimCurve_LoadChunk(file.data(), file.size(), 0, 16) && AnimCurveManager::Count() == 2,
                "a curve chunk did not load");
    const uint32_t lying = 0x40000000u;
    std::memcpy(&file[4], &lying, 4);
    alone.Check(!AnimCurve_LoadChunk(file.data(), file.size(), 0, 16), "a lying curve count loaded");

    SequenceManager_Shutdown();
    alone.Check(SequenceManager::GetSequence(0) == nullptr && AnimCurveManager::Count() == 0,
                "the tables kept entries after the shutdown");
    return alone.ExitCode();
}
