// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "reference/classifiers/formklass.h"

#include <QtCore/QString>

class QPlainTextEdit;
class QTabBar;

// The preference classifier Kod_pref (box 36) and the classifier of payment
// and delivery terms Sroki as pickers. Main thread.

// Kod_pref restricted to one TYPE; the flags column SIGN shows in the service mode only.
class DECLARATION_EXPORT TfmPref : public TFormKlass
{
    Q_OBJECT
public:
    TfmPref(TDataSet *table, const QString &type, QWidget *owner = nullptr);
    void AfterFilter(const QString &fields) override;
    QString TransformSortFields(const QString &fields) override;
    // The sort marker follows the index field after TYPE.
    bool IsSortColumn(TColumnEh *column) override;
    void done(int result) override;
    void dsKlassDataChange(TField *field) override;
    // A new row takes the filter's TYPE.
    void dsKlassStateChange() override;
    // The sort markers, and bold titles while the current row's NAME and TYPE
    // begin with the same character.
    void RefreshPrefTitles();
    // The service mode's edit of the current row's SIGN (SelectFlags).
    void EditSign();

    QPlainTextEdit *DBMemo1 = nullptr;

private:
    QString m_type;
};

DECLARATION_EXPORT int SelectPrefCode(const QString &type, const QString &code, const QString &caption,
                                      bool selectable);
DECLARATION_EXPORT extern QString PrefSelectedCode;

// Sroki by tab: 0 "Экспорт" (GRYP "00"), 1 and 2 the import groups "20" and "21".
class DECLARATION_EXPORT TfmSroki : public TFormKlass
{
    Q_OBJECT
public:
    explicit TfmSroki(TDataSet *table, QWidget *owner = nullptr);
    void SelectTab(int index);
    QString Group() const;
    // A new row takes the current tab's group.
    void dsKlassStateChange() override;
    QTabBar *TabControl = nullptr;
};

// direction "ЭК": export; otherwise import, on the tab of the group that has the code.
DECLARATION_EXPORT int SelectSrok(const QString &code, const QString &direction, const QString &caption);
DECLARATION_EXPORT extern QString SrokSelectedCode;
DECLARATION_EXPORT extern QString SrokSelectedName;
