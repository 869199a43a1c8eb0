#pragma once
// The shuffle order. With Shuffle on, Next Song opens a random song of the whole
// play list instead of the next one, and no song comes twice until every song has
// had its turn. There is no precomputed order: each pick draws at random and draws
// again while the song drawn is in the history (TPlayList::ShuffleHistory).
#include "PlayList.h"

#include <cstdint>
#include <functional>
#include <random>

// The random source of the picks: uniform whole numbers below a bound.
class TShuffleRandom {
public:
    // Draw(n) must return one of 0 .. n - 1; n is at least 1.
    using Draw = std::function<std::uint32_t(std::uint32_t n)>;

    // A Mersenne twister seeded once, here, from std::random_device.
    TShuffleRandom();
    // Every draw asks `draw`; for tests, which choose what comes up.
    explicit TShuffleRandom(Draw draw);

    // One of 0 .. n - 1, each equally likely. n must be at least 1.
    std::uint32_t Below(std::uint32_t n);

private:
    std::mt19937 m_engine;
    Draw m_draw;
};

// Picks the next song of the shuffle cycle, selects it in both lists, opens it
// once through the list's OpenSong hook and adds its key to the history. Returns
// false, and does nothing, when the play list is empty.
//
// When the history holds at least as many keys as the play list has files, the
// cycle is over: the history is emptied first, so the first pick of a new cycle
// may be the song that just ended. A draw takes an album uniformly, then a song of
// that album uniformly, so the songs of small albums come up more often than those
// of large ones. A history of fewer keys than files leaves at least one song out,
// whatever keys it holds, so the draws end.
//
// The selection changes with SkipOpen set, so neither change handler opens
// anything; afterwards the picked song is the current song, so the song change
// handler that Next Song runs next finds nothing to do and the song is not opened
// a second time.
bool PickShuffleSong(TPlayList& list, TShuffleRandom& random);
