#include "app/app.h"
#include "look/style.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ambrel"));
    // Names the desktop entry, so the windows group under it, and the theme icon.
    QApplication::setDesktopFileName(QStringLiteral(AMBREL_APP_ID));
    style::apply_application_look(application);

    App window;
    window.show();
    return application.exec();
}
