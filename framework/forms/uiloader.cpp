// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/forms/uiloader.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtUiTools/QUiLoader>
#include <QtWidgets/QWidget>

namespace {

// The process's one loader. Qt's loader opens every designer plugin under the
// library paths when it is made, and those of the system (the web view's, the
// Quick widget's) bring all of Qt WebEngine and Qt Quick with them: some two
// thousand pages to map, a good part of a start. No form of the program uses
// a plugin's widget, so the loader is made while the paths are empty, once.
QUiLoader &uiLoaderInstance()
{
    static QPointer<QUiLoader> s_loader;
    if (!s_loader) {
        const QStringList paths = QCoreApplication::libraryPaths();
        QCoreApplication::setLibraryPaths({});
        s_loader = new QUiLoader(QCoreApplication::instance());
        QCoreApplication::setLibraryPaths(paths);
    }
    return *s_loader;
}

} // namespace

QWidget *DecldeskLoadUiForm(QIODevice *device, QWidget *parent, QString *error)
{
    QUiLoader &loader = uiLoaderInstance();
    QWidget *root = loader.load(device, parent);
    if (!root && error)
        *error = loader.errorString();
    return root;
}
