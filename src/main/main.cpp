// Program entry: create the main window and run the message loop until it closes.
#include "UFormMain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TFormMain form;
    form.show();
    return QApplication::exec();
}
