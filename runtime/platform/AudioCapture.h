// Audio capture devices through SDL2: the names of the machine's capture
// devices and one opened device that hands every captured packet, in the
// format the device gives (float or 16-bit, its rate and channels), to a
// function on SDL's audio thread. The only other place that includes SDL's
// audio header besides the output.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class PlatformAudioCapture {
public:
    // Called on SDL's capture thread with one packet of `frames` frames.
    using DeliverFunction = void (*)(void* user, const uint8_t* data, int frames);

    struct Format {
        int frequency = 0;
        int channels = 0;
        int bits = 0;  // 16 (signed) or 32 (float)
    };

    PlatformAudioCapture() = default;
    ~PlatformAudioCapture();
    PlatformAudioCapture(const PlatformAudioCapture&) = delete;
    PlatformAudioCapture& operator=(const PlatformAudioCapture&) = delete;

    // The capture devices' names in the system's order; empty when audio
    // cannot start or there is no capture device.
    static std::vector<std::string> ListDevices();

    // Opens the named device asking for mono float at the rate (the device
    // may give another rate, channel count or 16-bit samples), paused.
    // False (reason in Error()) when it cannot be opened.
    bool Open(const char* name, int frequency, DeliverFunction deliver, void* user);
    const Format& GetFormat() const { return m_format; }
    // Starts the deliveries.
    void Start();
    // Returns after the last delivery has finished.
    void Close();
    bool IsOpen() const { return m_device != 0; }
    const char* Error() const { return m_error; }

private:
    static void Callback(void* user, uint8_t* stream, int len);
    uint32_t m_device = 0;
    bool m_subsystemStarted = false;
    Format m_format;
    DeliverFunction m_deliver = nullptr;
    void* m_user = nullptr;
    char m_error[256] = {};
};
