#include "ProgramEnd.h"

#include "ShutdownSignals.h"
#include "UFormMain.h"

#include <QCoreApplication>

void EndProgramOnRequest(TShutdownSignals& shutdown, TFormMain& form)
{
    QObject::connect(&shutdown, &TShutdownSignals::Received, &form, [&form] { form.EndProgram(); });
    // At the session's end Qt's session management asks the application to quit
    // without closing its windows: the window closes first, so the settings are
    // saved as at Exit. After any other end it has closed already.
    QObject::connect(
        QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &form, [&form] { form.EndProgram(); });
}
