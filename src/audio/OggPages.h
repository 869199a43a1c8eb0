#pragma once
// The pages of an Ogg stream as the engine checks them: the end of the stream (its last two
// whole pages), and the gaps in one logical stream, where pages went missing or arrived
// damaged. A page is whole when its checksum holds.
#include "FileReader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The end of an Ogg stream as its last two pages give it: their granule positions (the sample
// count up to the end of each) and how many packets end on the last one.
struct OggEnd {
    int64_t last = -1;
    int64_t before = -1;
    int packets = 0;
};

// The last two pages (with a granule position) of the file's last 128 KiB that are whole, of
// the stream with serial number `serial` (any stream when it is negative); a page is at most
// 65,307 bytes, so that holds the last two there are. Read through a FileReader of its own.
OggEnd readOggEnd(int fd, int64_t serial = -1);

// Walks the pages of one logical stream from the start of the file, as far as it is asked to,
// through a FileReader of its own. A whole page is in its place when its sequence number
// follows the one before and its granule position is not below any before it. Anything else
// (pages lost or broken, so that the sequence numbers skip; copies of pages from elsewhere)
// opens a gap, which the next page in its place closes, or the one after that where the next
// begins with the rest of a packet (which was lost in the gap). Bytes between pages that are
// no page cost nothing: the library passes over them too.
class OggPageWalk {
public:
    struct Gap {
        int64_t before; // the highest granule position before the gap opened
        int64_t low; // the lowest and highest granule positions of the pages in it, and of the
        int64_t high; // ones around it; INT64_MAX when it runs to the end of the file
        uint64_t from; // where it begins in the file: the end of the page before it
    };
    struct Page {
        int64_t granule;
        uint64_t start; // where it lies in the file
        uint64_t end;
        bool continued; // it begins with the rest of a packet from the page before
    };

    // `headerPackets`: how many packets the stream's header takes (Vorbis 3, Opus 2).
    OggPageWalk(int fd, uint32_t serial, int headerPackets);
    // Walks on until a page in its place ends past granule position `granule` with no gap
    // open, or to the end of the file.
    void walkTo(int64_t granule);
    const std::vector<Gap>& gaps() const { return m_gaps; }
    // The last page in its place that ends at or before granule position `granule` and begins
    // with a packet of its own; null when none is walked.
    const Page* freshPageBefore(int64_t granule) const;
    // The file offset where the header's pages end; 0 when a page holds both the end of the
    // header and sound (the header is read from the start of the file on).
    uint64_t headerEnd() const { return m_headerEnd; }
    // Opus: the page of the stream's first header as it would be with no pre-skip (which the
    // library drops only at the start of a stream, but counts off its length wherever it
    // starts), and where it lies; empty for other codecs.
    const std::vector<unsigned char>& headWithoutPreSkip() const { return m_head; }
    uint64_t headAt() const { return m_headAt; }

private:
    // Takes whole pages (and what is no page) off the front of the bytes at hand.
    void parse();

    FileReader m_reader;
    uint32_t m_serial;
    int m_headerPacketsLeft; // header packets not yet seen
    uint64_t m_headerEnd = 0;
    std::vector<unsigned char> m_head;
    uint64_t m_headAt = 0;
    bool m_done = false; // the end of the file is reached
    std::vector<unsigned char> m_held; // bytes not yet taken, from m_from on
    size_t m_from = 0;
    uint64_t m_heldAt = 0; // the file offset of m_held[0]
    int64_t m_lastSequence = -1; // of the last whole page of the stream
    int64_t m_highest = -1; // the highest granule position so far
    uint64_t m_lastEnd = 0; // the file offset right after the last whole page of the stream
    bool m_broken = false; // a gap is open
    Gap m_gap {};
    int m_pagesAfter = 0; // pages in their place since the gap opened
    std::vector<Gap> m_gaps;
    std::vector<Page> m_pages;
};
