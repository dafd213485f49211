// The machine's audio output through SDL2: the default playback device,
// 32-bit float (or signed 16-bit when that is what the device takes), the
// rate and channel count the device gives. SDL's audio thread calls the
// render function for every block it wants. The only place that includes
// SDL's audio header.
#pragma once
#include <cstdint>

class PlatformAudioOutput {
public:
    // Fills `out` with `frames` frames in the opened format.
    using RenderFunction = void (*)(void* user, void* out, int frames);

    struct Format {
        int frequency = 0;
        int channels = 0;
        bool isFloat = true;  // else signed 16-bit
        int periodFrames = 0;
    };

    PlatformAudioOutput() = default;
    ~PlatformAudioOutput();
    PlatformAudioOutput(const PlatformAudioOutput&) = delete;
    PlatformAudioOutput& operator=(const PlatformAudioOutput&) = delete;

    // Opens the default output asking for the rate, stereo and a period of
    // `periodFrames`; starts paused. False (with SDL's reason in Error())
    // when no output can be opened.
    bool Open(int frequency, int periodFrames, RenderFunction render, void* user);
    const Format& GetFormat() const { return m_format; }
    // Starts or pauses the callbacks.
    void Start();
    void Pause();
    // Closes the device; returns after the last callback has finished.
    void Close();
    bool IsOpen() const { return m_device != 0; }
    const char* Error() const { return m_error; }

private:
    static void Callback(void* user, uint8_t* stream, int len);
    uint32_t m_device = 0;
    bool m_subsystemStarted = false;
    Format m_format;
    RenderFunction m_render = nullptr;
    void* m_user = nullptr;
    char m_error[256] = {};
};
