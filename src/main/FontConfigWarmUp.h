#pragma once
// The font configuration read ahead: fontconfig's first use parses its configuration
// files and maps the caches of every installed font, a few milliseconds that the
// display panel's labels would otherwise wait for before the window can paint. A
// thread of its own does that while the application object and the window are made;
// Qt's font database then finds fontconfig ready (its set-up is safe to race: a later
// caller waits for nothing, at worst makes a copy of its own).
#include <thread>

class TFontConfigWarmUp {
public:
    TFontConfigWarmUp();
    // Waits for the thread, which by then has long finished.
    ~TFontConfigWarmUp();
    TFontConfigWarmUp(const TFontConfigWarmUp&) = delete;
    TFontConfigWarmUp& operator=(const TFontConfigWarmUp&) = delete;

private:
    std::thread m_thread;
};
