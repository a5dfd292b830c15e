// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "declaration/pickers/codenamwindow.h"
#include "reference/classifiers/formklass.h"

class QPlainTextEdit;

// The code picker's window: a code/name list over a table with CODE and NAME
// (and COMMENT) columns, the NAME (or FULLNAME) of the current row in a memo
// under the grid. Heading rows of the classifiers that have them show bold
// and cannot be chosen. Lives inside one SelectFromCodenam call.
class DECLARATION_EXPORT TfmCodenam : public TFormKlass
{
    Q_OBJECT
public:
    TfmCodenam(const QString &caption, bool showAllColumns, TDataSet *table, QWidget *owner = nullptr);
    ~TfmCodenam() override;

    // Each caption keeps its own layout.
    QString GetSectionName() const override;
    void AfterFilter(const QString &fields) override;
    void SetEditMode(bool on) override;
    void done(int result) override;
    void dsKlassDataChange(TField *field) override;
    // The CODE column of a typed table sorts by the typed index fields.
    QString TransformSortFields(const QString &fields) override;
    bool IsSortColumn(TColumnEh *column) override;

    void Prepare(const TCodenamRequest &request);
    // Whether "Выбор" takes the current row (KL30: always; else a row with a code).
    bool CanSelect() const;
    // Whether a row of this table is a heading drawn bold.
    bool IsHeadingRow() const;
    // Whether the heading rows of this table also show an empty code.
    bool HidesHeadingCode() const;
    // "Показать весь справочник": the filter on or off.
    void FilterItemClick();
    // With exactly two grid columns the NAME column takes the grid's width
    // less the other column's and 40 pixels; called on every grid resize.
    void FitNameColumn();

    QAction *FilterItem = nullptr;
    QPlainTextEdit *DBMemo1 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildColumns(bool showAll);
    void showMemo();

    QString m_tableName;
    QString m_typeValue;
    bool m_hasType = false;
    bool m_filtered = false;
    TCodenamFilterProc m_filterProc;
    QString m_typedIndexFields;
    QString m_memoField = QStringLiteral("NAME");
    QString m_codeField = QStringLiteral("CODE");
    QString m_nameField = QStringLiteral("NAME");
};

// The read-only memo under a picker's grid.
DECLARATION_EXPORT QPlainTextEdit *AddPickerMemo(QDialog *form);
// Installs the window as the code picker's (CodenamRunner).
DECLARATION_EXPORT void InstallCodenamWindow();
