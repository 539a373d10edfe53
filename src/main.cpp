#include "app/app.h"
#include "ui/style.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ambrel"));
    style::apply_application_look(application);

    App window;
    window.show();
    return application.exec();
}
