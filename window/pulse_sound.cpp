// SPDX-License-Identifier: MIT
#include "window/pulse_sound.h"

#include <pulse/context.h>
#include <pulse/proplist.h>
#include <pulse/scache.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>
#include <sys/resource.h>

#include <string>

namespace zorvani {
namespace {

// In microseconds, the unit pa_timeval_add() takes, so 3000000. The wait runs from the latest
// failure.
constexpr pa_usec_t RetryAfter = 3 * PA_USEC_PER_SEC;
// 64 shifted by 20 bits is 67108864 bytes. The shift is done in rlim_t, the type of the limit it
// is compared with.
constexpr rlim_t SharedPoolBytes = rlim_t{64} << 20;
// One channel of 16-bit samples in the machine's own byte order, which is how the std::int16_t
// vectors lie in memory, so they go to the server unconverted.
constexpr pa_sample_spec SampleSpec{PA_SAMPLE_S16NE, SoundRate, 1};

std::size_t indexOf(SoundEffect effect) {
    return static_cast<std::size_t>(effect);
}

// The effect with index 2 has bit 1 << 2 = 4. The mask is 32 bits wide, so an index must stay
// below 32.
std::uint32_t bitOf(SoundEffect effect) {
    return 1u << indexOf(effect);
}

// What the server and a mixer show of the game and its sounds.
pa_proplist* gameProperties() {
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Zorvani");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "example.zorvani.Zorvani");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "zorvani");
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "game");
    return properties;
}

// The caller owns the list and must free it. The name's data() goes to libpulse as a C string, so
// it has to end in a null character.
pa_proplist* effectProperties(SoundEffect effect) {
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "game");
    pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, soundEffectName(effect).data());
    return properties;
}

}  // namespace

// The soft limit decides: 32 MiB gives false, exactly 64 MiB gives true. A limit that cannot be
// read counts as no limit.
bool sharedPoolAllowed() {
    rlimit fileSize{};
    return getrlimit(RLIMIT_FSIZE, &fileSize) != 0 || fileSize.rlim_cur == RLIM_INFINITY ||
           fileSize.rlim_cur >= SharedPoolBytes;
}

// When the loop cannot be made or started, loop_ stays null and no effect ever gets its bit, so
// play() returns before it would touch the loop.
PulseSound::PulseSound() : loop_(pa_threaded_mainloop_new()) {
    if (!loop_) {
        return;
    }
    for (SoundEffect effect : AllSoundEffects) {
        // The stream callbacks get the addresses of these elements, which hold because the array
        // is a member and the object cannot be copied.
        uploads_[indexOf(effect)] = {this, effect, nullptr};
    }
    pa_threaded_mainloop_set_name(loop_, "zorvani-sound");
    if (pa_threaded_mainloop_start(loop_) < 0) {
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
        return;
    }
    // Reading the client's configuration and finding the server take their time: on the sound
    // thread, not the caller's.
    pa_threaded_mainloop_lock(loop_);
    // The loop is already running, so the one-shot event is added under its lock; connect() then
    // runs on the sound thread.
    pa_mainloop_api_once(
        pa_threaded_mainloop_get_api(loop_),
        [](pa_mainloop_api*, void* sound) { static_cast<PulseSound*>(sound)->connect(); }, this);
    pa_threaded_mainloop_unlock(loop_);
}

PulseSound::~PulseSound() {
    if (!loop_) {
        return;
    }
    pa_threaded_mainloop_lock(loop_);
    if (retry_) {
        pa_threaded_mainloop_get_api(loop_)->time_free(retry_);
    }
    if (context_) {
        // Disconnecting changes the state, and contextChanged() would answer that by setting a new
        // retry timer, so the callback goes first.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        forgetContext();
    }
    // Stopping waits for the sound thread to end, and that thread needs the lock to get there.
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    // Freed once the thread is gone. Entries are still null when no server ever became ready.
    for (pa_proplist* properties : playProperties_) {
        if (properties) {
            pa_proplist_free(properties);
        }
    }
}

void PulseSound::play(SoundEffect effect) {
    // This test also keeps a null loop_ away from the lock. The acquire pairs with the release in
    // uploadChanged(), so the effect's play properties are seen filled in.
    if (!(uploaded_.load(std::memory_order_acquire) & bitOf(effect))) {
        return;
    }
    pa_threaded_mainloop_lock(loop_);
    // The context may have failed between the test of the bit and the taking of the lock.
    if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) {
        // The server's default volume for the game's sounds, which the player sets in a mixer.
        pa_operation* operation = pa_context_play_sample_with_proplist(
            context_, soundEffectName(effect).data(), nullptr, PA_VOLUME_INVALID,
            playProperties_[indexOf(effect)], nullptr, nullptr);
        if (operation) {
            // Drops only our reference; the request goes on and nobody waits for its answer.
            pa_operation_unref(operation);
        }
    }
    pa_threaded_mainloop_unlock(loop_);
}

void PulseSound::connect() {
    // The context that failed before is let go only here: never inside its own calls.
    forgetContext();
    pa_proplist* properties = gameProperties();
    context_ =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Zorvani", properties);
    pa_proplist_free(properties);
    if (!context_) {
        tryAgainLater();
        return;
    }
    pa_context_set_state_callback(
        context_,
        [](pa_context*, void* sound) { static_cast<PulseSound*>(sound)->contextChanged(); }, this);
    // A game never starts a sound server of its own: without one it stays silent.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        // A state change may have set the timer already; setting it again only moves it.
        tryAgainLater();
    }
}

// States on the way to READY need nothing. A failed context stays in context_ until the timer runs
// connect().
void PulseSound::contextChanged() {
    switch (pa_context_get_state(context_)) {
        case PA_CONTEXT_READY:
            uploadAll();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            // The server went away, or never was: its samples with it.
            uploaded_.store(0, std::memory_order_release);
            tryAgainLater();
            break;
        default:
            break;
    }
}

// Clears the bits even when there is no context, as on the first connect(), so that play() stops
// at its first test.
void PulseSound::forgetContext() {
    uploaded_.store(0, std::memory_order_release);
    if (!context_) {
        return;
    }
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_unref(context_);
    context_ = nullptr;
}

// One timer serves all retries: it is made at the first failure and restarted at later ones.
void PulseSound::tryAgainLater() {
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), RetryAfter);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    if (retry_) {
        api->time_restart(retry_, &when);
        return;
    }
    retry_ = api->time_new(
        api, &when,
        [](pa_mainloop_api* api, pa_time_event* event, const timeval*, void* sound) {
            // A null time disarms the event but keeps it for reuse. This comes before connect(),
            // which may arm it again; the other way round, that new retry would be cancelled.
            api->time_restart(event, nullptr);
            static_cast<PulseSound*>(sound)->connect();
        },
        this);
}

// Runs each time a context becomes ready, so a server that comes back gets every effect again from
// the samples already made.
void PulseSound::uploadAll() {
    // The effects are made once, on this thread, when a server first wants them.
    if (samples_.front().empty()) {
        for (SoundEffect effect : AllSoundEffects) {
            samples_[indexOf(effect)] = synthesize(effect);
            playProperties_[indexOf(effect)] = effectProperties(effect);
        }
    }
    for (Upload& upload : uploads_) {
        // A stream still set belongs to an upload that has not ended.
        if (upload.stream) {
            continue;
        }
        pa_proplist* properties = effectProperties(upload.effect);
        upload.stream = pa_stream_new_with_proplist(context_, soundEffectName(upload.effect).data(),
                                                    &SampleSpec, nullptr, properties);
        pa_proplist_free(properties);
        if (!upload.stream) {
            continue;
        }
        pa_stream_set_state_callback(
            upload.stream,
            [](pa_stream*, void* upload) {
                auto* own = static_cast<Upload*>(upload);
                own->sound->uploadChanged(*own);
            },
            &upload);
        const std::vector<std::int16_t>& samples = samples_[indexOf(upload.effect)];
        // The length is in bytes: 1000 samples make 2000.
        if (pa_stream_connect_upload(upload.stream, samples.size() * sizeof samples[0]) < 0) {
            pa_stream_unref(upload.stream);
            upload.stream = nullptr;
        }
    }
}

// A good upload passes here twice: READY writes the samples and finishes, then TERMINATED sets the
// effect's bit.
void PulseSound::uploadChanged(Upload& upload) {
    switch (pa_stream_get_state(upload.stream)) {
        case PA_STREAM_READY: {
            const std::vector<std::int16_t>& samples = samples_[indexOf(upload.effect)];
            // The stream copies the samples at once and keeps none of ours.
            pa_stream_write(upload.stream, samples.data(), samples.size() * sizeof samples[0],
                            nullptr, 0, PA_SEEK_RELATIVE);
            pa_stream_finish_upload(upload.stream);
            break;
        }
        case PA_STREAM_TERMINATED:
            // A finished upload ends its stream; the server keeps the samples.
            if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) {
                // A stream also ends when its context does, and then the server is gone, hence the
                // test for READY.
                uploaded_.fetch_or(bitOf(upload.effect), std::memory_order_release);
            }
            [[fallthrough]];
        case PA_STREAM_FAILED:
            pa_stream_set_state_callback(upload.stream, nullptr, nullptr);
            pa_stream_unref(upload.stream);
            // Null lets the next uploadAll() open a new stream for this effect.
            upload.stream = nullptr;
            break;
        default:
            break;
    }
}

}  // namespace zorvani
