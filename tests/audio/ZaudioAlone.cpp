// Every object of zaudio linked with the layers below it only: the link
// fails if the audio layer needs a symbol of a layer above it. Run, audio
// started with "-noaudio" is off and opens nothing, and no video player
// exists until a clip is opened.
#include "audio/Audio_System.h"
#include "audio/Video.h"
#include "core/MemoryManager.h"
#include "support/LinksAlone.h"

int main() {
    LinksAlone alone("zaudio");
    MemoryManager::Init();
    Audio_InitWith(true, true);
    alone.Check(Audio_NoAudio() && Audio_Off(), "audio is on under -noaudio");
    Audio_Tick();
    alone.Check(Video_GetOpenState() == -1, "a video player exists");
    Audio_Quit();
    return alone.ExitCode();
}
