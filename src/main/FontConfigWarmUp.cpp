#include "FontConfigWarmUp.h"

#include <fontconfig/fontconfig.h>
#include <system_error>

TFontConfigWarmUp::TFontConfigWarmUp()
{
    try {
        m_thread = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread to spare: Qt reads the configuration itself, as it always can.
    }
}

TFontConfigWarmUp::~TFontConfigWarmUp()
{
    if (m_thread.joinable())
        m_thread.join();
}
