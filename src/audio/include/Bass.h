#pragma once
// The audio engine: one output device and the file streams that play through it,
// decoded by libmpg123 (MPEG audio) or libsndfile (FLAC, Ogg Vorbis, Ogg Opus, WAV, AIFF)
// and heard through a PulseAudio server spoken to directly (libpulse), where the desktop's
// sound goes through one (PipeWire's pipewire-pulse too), or else through SDL2 audio.
//
// The output
// ----------
// BASS_Init chooses once: the engine's own server output when SDL_AUDIODRIVER is unset or
// names SDL's PulseAudio or PipeWire driver ("pulseaudio", "pipewire") first, the default
// device is asked for, and the desktop has a PulseAudio server (PULSE_SERVER, or the
// desktop's; none is started): one answers, or one is there that does not answer yet (its
// driver named, PULSE_SERVER set, its socket in place, or it took the connection and is
// silent). Such a server comes and goes (not up yet at log-in, stopped, restarting): the
// engine starts all the same, and each open of the device tries the server again, waiting
// for it a bounded while, so a server not reachable is met by the play that needs it, with
// its reason, and a later play finds it once it is up. SDL2 audio everywhere else
// (SDL_AUDIODRIVER=alsa, dummy, disk, a desktop without a server, or a device number), and
// SDL then speaks for itself, its reasons included; where the server did not answer and
// SDL_AUDIODRIVER names drivers after it, SDL plays through those, kept from the server,
// whose SDL drivers would wait on it without a limit.
//
// Threads
// -------
// Every BASS_* function must be called from one and the same thread (the UI thread),
// the one that called BASS_Init, with one exception: BASS_StreamCreateFile may also be
// called from any other thread, at the same time as the UI thread's calls and as other
// such threads, so that a file is opened and measured away from the UI thread. The handle
// it returns is then handed to the UI thread, which alone uses or frees it; a stream whose
// open straddles BASS_Free is freed inside the call, which then returns 0. BASS_ErrorText
// answers for the calling thread's own last failure.
// No call made on the UI thread reads a file or waits for a thread that does: opening a
// stream reads its file, on whichever thread asks, and everything else the file holds is
// read by the stream's own decoder thread.
// Inside the engine two more kinds of thread run:
//  - The output's thread (SDL's audio thread, or the server output's libpulse main loop)
//    calls the render function, which only copies decoded PCM that is already waiting,
//    applies the stream's volume, measures the level, applies the output volume (on SDL) and
//    notes where each block went. It never sleeps, allocates or touches a file, and never
//    waits for a caller: the callers read its notes with a sequence lock that they retry.
//  - Each stream has a decoder thread that reads the file, decodes ahead of playback and
//    carries out seeks. The engine's calls hand it requests and never wait for it, also not
//    while it waits for the disk; a stream freed meanwhile is released by that thread once
//    its read returns.
// The UI thread sees their work only through the results below; nothing here calls back but
// the output's thread with news of the desktop's mixer (BASS_SetMixerProc).
//
// Streams and positions
// ---------------------
// A stream decodes to signed 16-bit native-endian PCM at the file's own sample rate and
// channel count, mono or stereo: wider samples are scaled to 16 bits, and a file of more than
// two channels is mixed down to two. Every byte position and length is counted in that PCM,
// so a byte count is frames * channels * 2. At most one stream plays at a time: playing a
// stream stops the one that played before.
//
// A stream's sound is one fixed sequence of sample frames, known when the stream opens. For
// an MPEG file: every decoded frame of the file, less the encoder's delay and padding where
// the file's info frame records them, and converted into the format of the first audio frame
// where later frames have another rate or channel count (songs joined into one file). For a
// file that libsndfile reads: every sample frame it decodes, as many as the file's own count
// says where that count holds up (its last frame can be read), else as many as decoding the
// whole file gives; where damage inside the file leaves the decoder short of its count, what
// it cannot give is silence (in the place of the damage where the decoder can be moved past
// it, else at the end). Playing from the start produces exactly BASS_StreamGetLength bytes of
// it, and a seek continues with the sample frame of it that was asked for.
//
// The position is what has been heard: what the output handed to the device, less what the
// device (and the sound server behind it) still holds. It moves on only while what it plays
// of the stream is heard, and when playback has run out it equals BASS_StreamGetLength
// exactly, once the last sample has been heard, not when it was handed over; that is how the
// player notices the end of a song. It never goes back (but for a seek) and never passes what
// was handed out. Where the decoder thread has not caught up (right after a seek, or a disk
// that is slow to answer) the output hands out silence and the position waits, so no sample
// is skipped.
//
// What is heard
// -------------
// The server output keeps about half a second of sound in the server, which asks for more
// only when about half of it has played, so the engine and the server wake a few times a
// second. What is heard comes from the server's timing of the stream: what its sink has taken,
// less what the sink still holds (its latency), moved on by the time since while the stream
// plays. What the server holds can be taken back: a pause stops the stream in the server at
// once (corked: the sound stops within the sink's latency, a few tens of milliseconds, and
// what the server holds waits for the resume); a stop, a seek, a play of another stream, a
// stream volume change and the free of the playing stream drop what the server holds of the
// place before and are heard within the sink's latency (at most 50 ms). Only sound is
// written, never silence: while a stream waits for its decoder, or has played out, the server
// is left without data and plays nothing of it.
//
// SDL does not say what a device holds, so on SDL the engine reckons it from the device's
// block (SDL's buffer) and the moment of each output callback, by the way SDL's drivers play:
// a real device (SDL's PulseAudio, PipeWire and ALSA drivers, whose server or hardware buffer
// SDL sizes from its own) holds the block just handed over behind about one more, and plays
// them at its rate; SDL's dummy driver plays the block in its own time after the callback;
// SDL's disk driver writes each block to its file at once, so there what is handed out is
// heard. A device has not played the last sample frame of a block before it asks for the
// next one. The block is the largest power of two of sample frames that lasts at most 25 ms
// (1,024 frames at 44.1 and 48 kHz): the fewer the blocks, the fewer times the audio thread
// and the sound server wake, but SDL cannot take back what it was handed, so two blocks are
// what a pause, a stop or a seek may still let through: at most 50 ms.
//
// On SDL a pause, a stop or a seek hands the device nothing more of the place before; what it
// holds plays out. After a pause or a stop the position follows the sound to where it stopped
// and stays there; a resume goes on with the next sample frame, so nothing is played twice and
// nothing is skipped (on the server output the stream goes on with the first sample frame not
// heard). After a seek the position reads the place asked for at once, and waits there
// until the sound from there is heard. The level is that of the part of a block heard now.
//
// The output device
// -----------------
// The device (on the server output: its stream in the server) opens when a stream is to be
// heard (BASS_StreamPlay, BASS_ChannelResume, BASS_Start), at that stream's format. On SDL it
// keeps running while the player is quiet (a stream paused or stopped, output held by
// BASS_Stop, the stream freed): what was handed to it before plays out, then it is handed
// silence. So a pause loses nothing, and a resume goes on with the first sample frame not
// handed out, nothing repeated. A device that closes (idle, or for another format) first plays
// out what it holds: SDL's close waits for it. Once the device has been handed 5 seconds of
// silence since the last sound (its own time, longer than any device or sound server holds,
// so all of that sound has been heard), the next engine call closes it, and a quiet player
// keeps no audio thread awake; the next play opens it again. The server output's stream is
// corked at the first engine call that finds nothing more to be heard (so the server's sink
// may rest), and closed 5 seconds later; what the server still held then (a paused stream's)
// is dropped, and the stream goes on from what was heard when it plays again.
// A stream at another format closes the device and opens it again at the new one.
//
// A device that cannot be opened fails the call that needed it (BASS_StreamPlay,
// BASS_ChannelResume, BASS_Start) with 0; no device is left open, and BASS_ErrorText holds
// the audio system's own reason, in SDL's or libpulse's words, short enough to show under a
// line that says what could not be done. Every such call tries again: a device freed since,
// or a server that has come up, plays. On the server output the call waits for the
// server's connection at most 1.5 seconds and for its new stream at most 3 seconds; a
// server that took the connection and is silent (stopped) is asked again by the next call.
//
// A device that goes away while it is open (a headset unplugged, Bluetooth switched off,
// the sound server ended: SDL's device-removed event for it, SDL reporting it as no longer
// playing, or the server output's connection or stream failing) is noticed at the start of
// the next engine call: the playing stream is paused where the output left it (on SDL what was
// handed to the device counts as heard, nothing is played again; on the server output where
// the sound was last known to be heard), any queued stream is dropped as by
// BASS_ChannelPause, and the device is closed. BASS_ChannelIsActive then answers BASS_ACTIVE_PAUSED for that stream, and a later
// BASS_ChannelResume or BASS_StreamPlay opens the default device again and goes on from the
// kept position. Every BASS_* call looks; the player's caption tick, which reads the position
// every half second, bounds how long either takes. The engine reads only SDL's audio-device
// events (added, removed) from SDL's event queue and leaves every other event there.
//
// One stream after another without a gap
// ----------------------------------------
// BASS_ChannelSetNext queues a second stream to follow the playing one, for songs that run
// into each other. The output callback itself moves from one to the other: the block that
// carries the last sample frame of the playing stream carries the first sample frame of the
// queued one right after it, with no silence between, and no device is opened, no file read
// and no memory allocated at that moment. The queued stream has had its first 200 ms
// decoded since it opened (BASS_StreamCreateFile) and its decoder thread decodes on ahead,
// so it is ready before it is needed; BASS_ChannelSetNext itself decodes nothing.
//
// Positions stay those of the song being heard. The playing stream's position reaches its
// length exactly when its last byte has been heard, as at any end of a song; from that moment
// BASS_ChannelGetPlaying names the queued stream, which plays (BASS_ChannelIsActive: playing)
// with its position counting from 0, and the earlier one is stopped at its length. Between the
// seam handed out and the seam heard (at most two blocks on SDL, at most the server's buffer
// on the server output), the queued stream plays already
// but its position stays 0, BASS_ChannelGetPlaying still names the earlier stream and
// BASS_ChannelGetNext still names the queued one: to the caller, the queue stands until the
// seam is heard. A call that changes what plays (BASS_ChannelStop, BASS_ChannelPause,
// BASS_ChannelSetPosition, BASS_ChannelSetNext, BASS_StreamPlay, BASS_StreamFree, on any
// stream) made in that moment takes the seam as heard first, since the output cannot take it
// back: the earlier stream stands at its length, the queued one is the stream playing, and
// the call meets them so (the server output drops the rest of the earlier stream that it held
// for such a call, as for any stop or seek; a pause keeps it for the resume). A volume change
// of either stream in that moment leaves the queue as it stands: the server output takes back
// what it held, and the earlier stream plays on from what was heard with the queue restored.
// Nothing else carries over: the queued stream plays at its own volume, whatever the earlier
// one's was.
//
// The queue belongs to the playing stream and is dropped, and the queued stream left
// stopped where it was, by every call that changes what plays before the seam: a
// successful BASS_ChannelStop, BASS_ChannelPause or BASS_ChannelSetPosition on either
// stream, BASS_StreamPlay on any stream, BASS_StreamFree of either stream, and BASS_Free.
// BASS_Stop and BASS_Start keep it. After a pause or a seek the caller may queue the same
// stream again (at 0) once the first one plays. Each of these calls does its work while the
// output callback is held off, so a call made just as the seam passes lands wholly before
// it (and drops the queue) or wholly after it (and meets the earlier stream stopped at its
// length, where BASS_ChannelPause fails); a freed stream is never used again.
//
// Failure values
// --------------
// A call on handle 0, on a handle that was never returned, on a stream that was freed, or
// before BASS_Init does nothing and returns its failure value: 0 for every integer result,
// 0.0 for BASS_ChannelBytes2Seconds, -1.0 for BASS_GetVolume. BASS_ErrorText tells why the
// last call failed. (After BASS_Init such a call still makes the look at the output device
// that every call makes.)
#include <cstdint>

// Starts the engine and its output (see "The output" above): begins the connection to the
// sound server, or starts SDL's audio and its event queue. It never waits on the server for
// long: at most half a second, and only where nothing says whether the desktop has one. No
// device opens before something is to be heard (see "The output device" above), so a device
// that is busy or gone, or a server not up yet, is met by the call that needs it.
// device: -1 for the default output device, n >= 1 for SDL's output device n - 1.
// freq, flags and window are accepted and not used: streams play at their own rates.
// Returns non-zero on success; 0 when no audio system can be used at all: SDL's audio cannot
// start with any driver (BASS_ErrorText is then SDL's reason, in its words); for a device
// number that does not exist; or when the engine already runs.
int BASS_Init(int device, uint32_t freq, uint32_t flags, void* window);

// Lets output run: a playing stream is heard. Non-zero on success; 0 before BASS_Init, and 0
// when a stream plays and the device cannot be opened for it: that stream is then paused
// where it was (output runs all the same) and BASS_ErrorText holds SDL's reason.
int BASS_Start();

// Holds all output: nothing more is handed to the device until BASS_Start. Stream states
// are kept, and so is everything handed to the device before: it plays out, the position
// follows it and then stays (the device closes once idle). Non-zero on success, 0 before
// BASS_Init.
int BASS_Stop();

// Frees every stream, closes the device and ends the engine; BASS_Init may follow again.
// Non-zero if the engine was running.
int BASS_Free();

// Opens a stream on an audio file. The file's name decides how it is read: a name ending in
// .flac, .ogg, .oga, .opus, .wav, .aif or .aiff (in any case) is read by libsndfile, which
// finds the format inside (FLAC, Ogg Vorbis, Ogg Opus, WAV, AIFF); every other name, .mp1,
// .mp2 and .mp3 among them, is an MPEG audio file (MPEG 1, 2 and 2.5, Layers I, II and III)
// read by libmpg123. A file its reader cannot read is not tried with the other one.
// mem must be false and offset and length 0; file is the path as a byte string, passed to
// the file system unchanged. flags are accepted and not used.
// The file is measured once, so the length is exact from the start: an MPEG file of one
// format by walking its frame headers (a few milliseconds for a five-minute song), one whose
// format changes inside by decoding it once; a libsndfile file by its own count, checked by
// reading its last frame (a few milliseconds), or, where the count is missing or does not
// hold up (a truncated file, a header that claims more than there is), by decoding it once.
// Its first 200 ms are decoded before the call returns, so the stream can be heard, or queued
// with BASS_ChannelSetNext, at once. The new stream is stopped at 0. This is the one call
// that may be made from any thread (see "Threads"), so that a slow file system or a long
// file holds up no other work.
// Returns the stream's handle, or 0 when the file cannot be opened or holds no audio that
// its reader can decode (empty, garbage, only tags, no sample frames, a sample rate outside
// 1,000 to 768,000 Hz, not a regular file).
uint32_t BASS_StreamCreateFile(bool mem, const char* file, uint64_t offset, uint64_t length, uint32_t flags);

// Stops and releases the stream; its handle is never valid again. Non-zero on success.
int BASS_StreamFree(uint32_t handle);

// The stream's length in bytes: what playing from the start to the end produces, the same
// from the moment the stream opens, whatever was played or sought. Only when the file
// shrinks or cannot be read while the stream is open does decoding end earlier; from then
// on the length is the point where it ended.
uint64_t BASS_StreamGetLength(uint32_t handle);

// Starts playback at the stream's current position. flush non-zero first moves the stream
// back to 0. flags are accepted and not used. A paused stream continues. Non-zero on
// success. 0 also when the output device cannot be opened at the stream's format: the
// stream then stays as it was, stopped or paused at its position (at 0 after a flush), no
// device is open, and BASS_ErrorText holds SDL's reason; the stream that played before is
// stopped either way.
int BASS_StreamPlay(uint32_t handle, int flush, uint32_t flags);

// Playing -> paused: nothing more of the stream is handed out; on SDL what the device holds
// plays out, at most two blocks, and the position follows it to where the sound stops; the
// server output stops the sound at once and keeps what the server holds for the resume (see
// "What is heard"). Non-zero on success, 0 if it was not playing.
int BASS_ChannelPause(uint32_t handle);

// Paused -> playing from where the sound stopped: the first sample frame not heard comes
// next. Non-zero on success; 0 if it was not paused, and 0 when the output device cannot be
// opened: the stream then stays paused at its position, no device is open, and
// BASS_ErrorText holds SDL's reason.
int BASS_ChannelResume(uint32_t handle);

// Playing or paused -> stopped; the position is kept, following what the device still holds
// as after a pause (BASS_ChannelSetPosition(h, 0) then rewinds). Non-zero on success, also
// when the stream was already stopped.
int BASS_ChannelStop(uint32_t handle);

// Queues `next` to follow `handle` without a gap (see "One stream after another" above).
// handle must be the stream that plays now (not paused, stopped or played out); next must
// be another open stream, stopped at position 0, with the same sample rate and channel
// count, so that the output goes on at the same format: a format that would need the
// device opened again is refused, and the caller plays the next song the ordinary way.
// A second call replaces the stream queued before (which stays stopped at 0, as it was);
// next 0 clears the queue. A failing call leaves the queue as it was. Non-zero on
// success; 0 with the reason in BASS_ErrorText otherwise.
int BASS_ChannelSetNext(uint32_t handle, uint32_t next);

// The stream queued to follow `handle`, or 0 when none is (nothing was queued, the queue
// was dropped, or the seam has been heard and the queued stream plays).
uint32_t BASS_ChannelGetNext(uint32_t handle);

// The stream heard: the one BASS_StreamPlay started last or, once a seam has been heard, the
// one that was queued to follow it; playing, paused, stopped or played out. 0 when none is
// (nothing played yet, or that stream was freed). This is how the caller learns of a seam:
// the moment the device has played the seam, this names the queued stream, whatever its
// position reads (right at a seam that falls on a block's edge it is still 0).
uint32_t BASS_ChannelGetPlaying();

// What BASS_ChannelIsActive answers.
constexpr uint32_t BASS_ACTIVE_STOPPED = 0;
constexpr uint32_t BASS_ACTIVE_PLAYING = 1;
constexpr uint32_t BASS_ACTIVE_PAUSED = 3;

// Whether the stream is heard: BASS_ACTIVE_PLAYING while it plays and has sound left to be
// heard, BASS_ACTIVE_PAUSED while paused (also when the engine paused it because the
// output device went away, see "The output device"), BASS_ACTIVE_STOPPED when stopped, when
// it has played out to its length, for the stream a seam left once the seam is handed out,
// and for a bad handle. Holding the output with BASS_Stop changes nothing here.
uint32_t BASS_ChannelIsActive(uint32_t handle);

// The byte position of what has been heard (see "What is heard").
uint64_t BASS_ChannelGetPosition(uint32_t handle);

// Moves playing, paused and stopped streams alike to the sample frame that holds byte pos
// (pos rounded down to a whole frame); the sound continues with that frame of the stream's
// sequence; what the device holds of the place before still plays out. The call returns at
// once: the position reads pos from then on, and the stream's decoder thread moves the
// decoder there and decodes the first 200 ms from it (or the rest of the stream, if shorter)
// while the output hands out silence and the position waits, until the sound from there is
// heard.
// On a file of one format libmpg123 rebuilds its decoder state from a few frames before the
// target, so a few samples after a seek can differ from playing through by one step of the
// least significant bit; on a file whose format changes inside (another rate, channel
// count, frame size or layer: a Layer III song after a Layer II one counts), the seek
// decodes its way forward from the beginning and the samples are exact. On a libsndfile file
// the samples are exact; where the file's seek table or damage keeps libsndfile from landing
// there, the seek decodes its way forward from the beginning. A position at or
// past the length ends the stream: the position becomes the length and nothing more is
// decoded or played until the next seek. Non-zero on success.
int BASS_ChannelSetPosition(uint32_t handle, uint64_t pos);

// The peak per channel of the part of the output block heard now (a quarter of a block,
// about 6 ms), scaled to 0..128 and taken after the stream's volume and before the output
// volume (BASS_SetVolume): low 16 bits the left channel, high 16 bits the right. A mono
// stream gives both channels the same level. 0 while the stream is paused, stopped before
// its end, or output held, and where the device plays nothing of the stream (before its
// sound is heard, after its last block).
uint32_t BASS_ChannelGetLevel(uint32_t handle);

// Reads the stream's sample rate, volume (0..100) and pan (always 0); any pointer may be
// null. Non-zero on success.
int BASS_ChannelGetAttributes(uint32_t handle, int* freq, int* volume, int* pan);

// Sets the volume, 0 (silence) to 100 (the decoded samples unchanged); it applies to the
// samples as they go out, so it is heard at once (the server output takes back what the
// server held of the stream at the volume before, and makes it again). -1 leaves a value unchanged. The rate
// and pan cannot change: freq must be -1 or the stream's rate and pan -1 or 0. A value out
// of range fails and changes nothing. Non-zero on success.
int BASS_ChannelSetAttributes(uint32_t handle, int freq, int volume, int pan);

// The player's own volume on the output, 0.0 (silence) to 1.0 (the samples unchanged), on the
// scale of a desktop's mixer (PulseAudio's, which shows it as 0 to 100 %): the samples are
// scaled by the cube of it, so 0.5 is a gain of 1/8. It is kept in steps of 1/65536 (a
// PulseAudio volume: volume * 65536, rounded). On the server output the server applies it,
// as the volume of the engine's stream, the one the desktop's mixer shows for the program at
// the same percentage, with its own rounding, heard once the sink has played what it had
// mixed. On SDL the engine applies it as a gain on every output block, the cube in steps of
// 1/32768 (rounded), as sample * steps / 32768, rounded toward zero as the stream's volume
// is: it only ever makes a sample smaller, so nothing clips or wraps; it is heard from the
// next output block on. Either way it comes after the stream's volume
// (BASS_ChannelSetAttributes), so a stream at volume 0 stays silent at any output volume and
// each of the two keeps its own setting, it holds for the stream after a seam as for the one
// before, it leaves the level (BASS_ChannelGetLevel), which is measured before it, as it is,
// and at 1.0 the samples pass unchanged. BASS_Init starts it at 1.0; the streams and the
// device do not change it, but the desktop's mixer may (see BASS_SetMixerProc).
// Non-zero on success; 0 before BASS_Init, and for a value outside 0..1 or not a number,
// which leaves the volume as it was.
int BASS_SetVolume(float volume);

// The output volume now (see BASS_SetVolume): as set, or as the desktop's mixer set the
// engine's stream since, which may be above 1.0 where the mixer amplifies; -1.0 before
// BASS_Init.
float BASS_GetVolume();

// The output's mute, beside its volume: non-zero silences the output after the level is
// measured. On the server output it is the mute of the engine's stream in the server, the
// one the desktop's mixer shows and switches; on SDL the engine hands out silence. BASS_Init
// starts it off. Non-zero on success; 0 before BASS_Init.
int BASS_SetMute(int mute);

// The output's mute now: as set, or as the desktop's mixer set it since; 0 before BASS_Init.
int BASS_GetMute();

// Told that the desktop's mixer changed the output volume or mute (BASS_GetVolume and
// BASS_GetMute then answer the new ones). It runs on the output's own thread, the one place
// where the engine calls out: it must return at once and call no BASS_* function (hand the
// news to the caller's thread instead). Only the server output is seen by a mixer; on SDL it
// is never called. BASS_Free forgets it; before BASS_Init nothing is kept.
using BASS_MIXERPROC = void (*)(void* user);
void BASS_SetMixerProc(BASS_MIXERPROC proc, void* user);

// What a stream plays and what its file holds, for the player's display (say "FLAC, 44100 Hz,
// 16 bit, Stereo", "Opus, 48000 Hz, 64 kbit/s, Stereo", "5.1 to Stereo").
struct BASS_CHANNELINFO {
    uint32_t freq = 0; // the sample rate the stream plays at (as BASS_ChannelGetAttributes)
    uint32_t chans = 0; // the channels it plays, 1 or 2: its PCM's channel count
    uint32_t origchans = 0; // the file's own channel count; above 2 they are mixed down to 2
    // Bits per sample the file stores, for an uncompressed or lossless file (8, 16, 24, 32, or
    // 64), with BASS_ORIGRES_FLOAT set for floating-point samples; 0 for a lossy coding (MPEG,
    // Vorbis, Opus, ADPCM, u-law), whose bit rate says more.
    uint32_t origres = 0;
    uint32_t bitrate = 0; // kbit/s: the file's size over its playing time, rounded
    // The coding: "MPEG", "FLAC", "Vorbis", "Opus", "WAV" or "AIFF", or libsndfile's name for
    // another format it found inside a file of those names. A text that lives as long as the
    // program.
    const char* codec = "";
};
constexpr uint32_t BASS_ORIGRES_FLOAT = 0x10000;

// Fills info for the stream; all of it is known from the open on and never changes. Non-zero
// on success; 0 for a bad handle or a null info, which is then left as it was.
int BASS_ChannelGetInfo(uint32_t handle, BASS_CHANNELINFO* info);

// The playing time of a byte count of the stream's PCM, in seconds.
double BASS_ChannelBytes2Seconds(uint32_t handle, uint64_t bytes);

// Why the calling thread's most recent failing BASS_* call failed, in words (libmpg123's,
// libsndfile's, SDL's and libpulse's own texts where they gave the reason). When the output
// device could not be started or opened it is the audio system's reason alone, as SDL words
// it (say "Could not setup connection to PulseAudio" or "ALSA: Couldn't open audio device: No
// such file or directory"), or libpulse for a server that is not there (say "Connection
// refused"), or "The sound server did not answer." for one that took the connection and was
// silent, for the player to show under its own line.
// Empty before any failure; a successful call leaves it as is.
const char* BASS_ErrorText();
