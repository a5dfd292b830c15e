// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"

#include <QtCore/QList>
#include <QtGui/QPixmap>
#include <QtWidgets/QDialog>

class QListWidget;

// The settings profile of the process. All settings live under one registry
// key per profile; the profile is fixed at the first call: the default one,
// or, when the program was started with "BVS" or "NEW" as its first
// parameter, the one the user picks in TfmProfileManager. Make the first call
// on the main thread (it may show the dialog); later calls from any thread
// only read the fixed title.

// The title of the current profile.
FRAMEWORK_EXPORT QString GetProfileName();
// "Software\Borvane\" + GetProfileName(), a key under HKEY_CURRENT_USER.
FRAMEWORK_EXPORT QString GetProfileRegKey();
// The key GetProfileRegKey answers, when that needs no choice of the user;
// empty while the chooser is still to be shown. Fixes nothing.
FRAMEWORK_EXPORT QString GetProfileRegKeyUnasked();
// Shows the chooser with the titles (CR LF separated), the first selected,
// and answers the line selected when it closes, confirmed or not.
FRAMEWORK_EXPORT QString ChooseProfile(const QString &titles);

// The small dialog "Профили запуска": a list of profile titles, each drawn
// with a picture; a double click or Enter confirms.
class FRAMEWORK_EXPORT TfmProfileManager : public QDialog
{
    Q_OBJECT

public:
    explicit TfmProfileManager(QWidget *parent = nullptr);

    QListWidget *List() const { return m_list; }
    const QList<QPixmap> &Images() const { return m_images; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QListWidget *m_list;
    QList<QPixmap> m_images;
};
