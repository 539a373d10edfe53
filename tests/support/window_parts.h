#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QTabWidget>
#include <QtGlobal>

// The window's parts as automation and screen readers find them: by type, and by the object
// name the program gives each control. A part that is not there ends the test program, since no
// check could go on without it.
template <typename Part>
Part *find_part(const QObject *root, const char *object_name = nullptr)
{
    const QString name = object_name ? QString::fromLatin1(object_name) : QString();
    Part *part = root->findChild<Part *>(name);
    if (!part)
        qFatal("no %s named \"%s\" in the window", Part::staticMetaObject.className(), qPrintable(name));
    return part;
}

template <typename Part>
Part *find_part(const QObject &root, const char *object_name = nullptr)
{
    return find_part<Part>(&root, object_name);
}
