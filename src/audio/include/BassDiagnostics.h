#pragma once
// What the engine's own tests look at beside the BASS_* contract; the player does not use
// any of it.
#include <cstdint>

// How long the output device stays open after the last sound was handed to it, counted in
// the device's own time: the silence handed to it since then. Longer than any device or sound
// server holds in its buffers, so everything handed to the device has been heard when it
// closes; longer than the player's three-second countdown between songs, so an automatic
// song change keeps the device; short enough that a paused or stopped player soon stops
// waking the audio thread about ninety times a second.
constexpr int kBassIdleCloseSeconds = 5;

// The SDL audio device id the engine has open now (1 for the server output's stream), 0 when
// none. It reads and changes nothing: the engine closes an idle or lost device only inside its
// BASS_* calls.
uint32_t BassDiagnosticOpenDevice();

// Makes the next BASS_Init play through SDL (SDL's own PulseAudio driver, say) even where the
// engine would speak to a PulseAudio server itself; false goes back to the engine's choice.
void BassDiagnosticUseSdlOutput(bool sdlOnly);

// Whether the running engine plays through its own PulseAudio output (PulseOutput) rather
// than SDL.
bool BassDiagnosticServerOutput();

// The byte position of what the output has handed to the device of the stream (its position
// counts what the device has played of it); 0 for a bad handle.
uint64_t BassDiagnosticHandedOut(uint32_t handle);

// The output block the engine asks SDL for at a rate, in sample frames.
int BassDiagnosticBlockFrames(int rate);

// Makes the next device open ask SDL for blocks of `frames` sample frames instead of the
// engine's own size (0 goes back to it), for a benchmark that compares block sizes.
void BassDiagnosticSetBlockFrames(int frames);
