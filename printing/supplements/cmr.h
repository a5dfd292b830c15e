// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/windows/toolframe.h"
#include "printing/prints_global.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <functional>

class TDataSet;
class TDataSource;
class TTBItem;
class TZRNGrid;

// The international consignment notes (CMR) of the current declaration:
// table CMR of the secondary documents' module `dd`, form 1 or 2 (FORM).
// A note is filled from the declaration or from one of its other documents
// (a record of dm.ODoc with its goods in ODoc_d); each field only when its
// control "ctcmr" + field name may be filled automatically under the note's
// settings type (2040 form 1, 2041 otherwise). Main thread only.

// The answer's bits: 1 always; 2 notes existed before the call; 4 a form-1
// note was made now, 8 one of form 2. Not forced, with notes present, nothing
// is made; not forced, the user is asked whether to make one and of which
// form. A blocked declaration raises "Невозможно создать CMR: декларация
// заблокирована."; the new note is written in one transaction.
PRINTS_EXPORT int CreateCMR(bool forced, int form, TDataSet *source);
// Fills the current CMR record (in edit state) from the declaration, or from
// the source document when one is given.
PRINTS_EXPORT void FillCMRFromDecl(TDataSet *source);
// The part of a number before its first "/", or the whole number.
PRINTS_EXPORT QString CopyBeforeSlash(const QString &number);

// "Список CMR по декларации": the notes of the declaration; opens, adds,
// copies and deletes them. A note opens as window kind 66 (form 1) or 67
// (form 2) through the main window.
class PRINTS_EXPORT TfmCMRList : public TfrToolFrame
{
    Q_OBJECT
public:
    TfmCMRList(QWidget *owner, IUnknown *context);

    QString DocumentName() override;

    void NewCMR();
    void DelCMR();
    void EditCMR();
    void CopyCMR();

    TZRNGrid *Grid() const { return m_grid; }
    TTBItem *Item(const QString &name) const { return m_items.value(name); }
    // The window kind the last open asked for (66 or 67; 0 none yet).
    int RequestedKind() const { return m_requested; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addAction(const QString &name, const QString &caption, int image, void (TfmCMRList::*click)());
    void guarded(void (TfmCMRList::*work)());

    TDataSource *m_source = nullptr;
    TZRNGrid *m_grid = nullptr;
    QHash<QString, TTBItem *> m_items;
    int m_requested = 0;
};

// Registers TfmCMRList and the CMR routine of the main window's services.
PRINTS_EXPORT void InstallCmr();
