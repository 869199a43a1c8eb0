// Program entry: fix the settings file's name, create the main window and run the
// message loop until it closes.
#include "ShutdownSignals.h"
#include "UFormMain.h"
#include "UZKApps.h"
#include "ZKApplication.h"

int main(int argc, char** argv)
{
    InitializeZKApps();
    TZKApplication app(argc, argv);
    TShutdownSignals shutdown;
    TFormMain form;
    // A signal closes the program the way Exit does. A dialog that is open then is
    // closed first, as its Cancel or Close would, so that nothing holds the program
    // once the main window has closed.
    QObject::connect(&shutdown, &TShutdownSignals::Received, &form, [&form] {
        QWidget* modal = QApplication::activeModalWidget();
        while (modal && modal->close()) {
            QWidget* next = QApplication::activeModalWidget();
            modal = next != modal ? next : nullptr;
        }
        form.close();
    });
    form.show();
    shutdown.Watch();
    return TZKApplication::exec();
}
