// SPDX-License-Identifier: MIT
// The sound server's sample cache, on a thread of its own: the effects are made and uploaded to
// the server once it answers, and a play is one short request that never waits for it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "window/sound_effects.h"

struct pa_context;
struct pa_proplist;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;

namespace zorvani {

// Whether libpulse can share its pool of memory with the server: it makes the pool a memory file
// of 64 MiB, which a smaller limit on the size of files forbids, and then says so on standard
// error each time it connects.
bool sharedPoolAllowed();

class PulseSound {
public:
    // Starts the sound thread, which connects to the sound server; returns at once. With no
    // server the thread tries again now and then, silently.
    PulseSound();
    ~PulseSound();
    PulseSound(const PulseSound&) = delete;
    PulseSound& operator=(const PulseSound&) = delete;

    // Asks the server to play the effect; nothing while the server has not got it.
    void play(SoundEffect effect);

private:
    struct Upload {
        PulseSound* sound = nullptr;
        SoundEffect effect{};
        pa_stream* stream = nullptr;
    };

    // These run on the sound thread, under its lock.
    void connect();
    void contextChanged();
    void uploadAll();
    void uploadChanged(Upload& upload);
    void tryAgainLater();
    void forgetContext();

    pa_threaded_mainloop* loop_;
    pa_context* context_ = nullptr;
    pa_time_event* retry_ = nullptr;
    std::array<std::vector<std::int16_t>, AllSoundEffects.size()> samples_;
    std::array<Upload, AllSoundEffects.size()> uploads_;
    std::array<pa_proplist*, AllSoundEffects.size()> playProperties_{};
    // The effects the server holds, a bit each; read without the lock, so that a play before the
    // server has them costs nothing.
    std::atomic<std::uint32_t> uploaded_{0};
};

}  // namespace zorvani
