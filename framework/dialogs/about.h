// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"

#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <functional>

class QLabel;
class TZRNLabel;

// The window "О программе": product name, version and revision, the
// contact lines and links, and the program's legal texts. Labels for tests:
// "lblProduct", "lblVersion", "lblContact", "lblRights", "lblNotice",
// "lnkSite", "lnkMail", "lblModuleList" (the loaded modules, one a line);
// "btnOk" closes, as does Esc.
class FRAMEWORK_EXPORT TAboutBox1 : public QDialog
{
    Q_OBJECT

public:
    // `programFile`: whose version is shown (empty: the running program).
    explicit TAboutBox1(QWidget *parent = nullptr, const QString &programFile = QString());

    // "Версия: %s  Ревизия: %s" with the file's version, or "N/A" without one.
    static QString VersionText(const QString &programFile, const QString &revision);
    // "Программные продукты для работы с таможней." and the contact lines.
    static QString ContactText();
};

// The lines of the box's module list, asked each time a box is made. The host
// installs it while it knows its modules (it lives in a library above this
// one); an empty function removes it. Returns the previous one. Main thread.
using TAboutModuleLister = std::function<QStringList()>;
FRAMEWORK_EXPORT TAboutModuleLister SetAboutModuleLister(TAboutModuleLister lister);
