// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"

#include <QtCore/QObject>

class TImageList;

// The image data module: the image lists that windows use by name.
// KlassFormImages (the classifier forms' commands), KlassPNGImages (named
// pictures such as "yellow_star", "Filter2", "Calculator", "lock", "car"),
// MenuImages (the main window's menus and tool bar), CheckBoxImages
// (unchecked, checked, grayed) and mailImages. Every picture is read from the
// program's resources when it is first drawn. One per process, made on first
// use and owned by the application object; main thread.
class FRAMEWORK_EXPORT Tdm_kfImages : public QObject
{
    Q_OBJECT

public:
    // MenuImages keeps these pictures at these indexes, which the main
    // window's items use by number.
    static constexpr int miPrint = 0;
    static constexpr int miOutput = 1;
    static constexpr int miExists = 6;           // the document exists
    static constexpr int miInventoryExists = 33; // the inventory exists

    static Tdm_kfImages *Instance();

    TImageList *KlassFormImages() const { return m_klassFormImages; }
    TImageList *KlassPNGImages() const { return m_klassPngImages; }
    TImageList *MenuImages() const { return m_menuImages; }
    TImageList *CheckBoxImages() const { return m_checkBoxImages; }
    TImageList *MailImages() const { return m_mailImages; }

    // The index of the picture `name` in MenuImages; -1 when it has none.
    static int MenuImageIndex(const QString &name);

private:
    explicit Tdm_kfImages(QObject *owner);

    TImageList *m_klassFormImages;
    TImageList *m_klassPngImages;
    TImageList *m_menuImages;
    TImageList *m_checkBoxImages;
    TImageList *m_mailImages;
};
