#include "PlayerProgram.h"

#include "CoverArt.h"
#include "CoverArtLookup.h"
#include "MprisService.h"
#include "ProgramEnd.h"
#include "UFormMain.h"

#include <QDBusConnection>
#include <QImageReader>
#include <QTimer>

TPlayerProgram::TPlayerProgram(const std::string& startPath)
{
    // No picture the program decodes may take more memory than a song's picture may:
    // Qt's image reader refuses larger ones everywhere, beside the picture lookup's own
    // checks. Set on this thread before the lookup's thread is made, so that every
    // reader sees it.
    QImageReader::setAllocationLimit(kPictureMaxMegabytes);
    // A copy that runs already takes the folder over the bus; the single-instance
    // guard then ends this start quietly while the window is made.
    if (!startPath.empty())
        OpenInRunningPlayer(QDBusConnection::sessionBus(), startPath);
    m_form = std::make_unique<TFormMain>();
    // The open song's picture, for the desktop and the About box: looked up off the
    // UI thread from the first song the start-up opens on, after the cache of
    // pictures has been cleaned.
    m_coverArt = std::make_unique<TCoverArtLookup>(&m_form->Player);
    // A signal or the session's end ends the program the way Exit does, in whatever
    // state the window is: shown, minimised, hidden in the notification area, with
    // a dialog or a message box open, also during the start-up's own message boxes.
    EndProgramOnRequest(m_shutdown, *m_form);
    m_shutdown.Watch();
    m_form->show();
    // Media keys and desktop widgets reach the player from here on; without a
    // session bus, or with the name taken, the player runs as it would without them.
    m_mpris = std::make_unique<TMprisService>(&m_form->Player, QDBusConnection::sessionBus(), m_coverArt.get());
    m_form->ConnectDesktop(*m_mpris);
    m_mpris->Register();
    // The folder from the command line loads once the loop runs, after the start-up
    // has read the settings, as Load would load it; its messages then show like
    // any other, and a signal can close them.
    if (!startPath.empty()) {
        TFormMain* form = m_form.get();
        QTimer::singleShot(0, form, [form, startPath] { form->OpenPath(startPath); });
    }
}

TPlayerProgram::~TPlayerProgram() = default;
