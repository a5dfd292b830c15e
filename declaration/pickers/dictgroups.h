// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class QWidget;
class TDataSet;
class TField;
struct IZRNDataRecord;

// Dictionary groups: fields of a window that take their values from one row
// of one dictionary. Picking on any member fills the whole group from the
// chosen row; adding stores the group's values as a new row. Main thread.

// One registered field of a window.
struct TFieldInfo
{
    TField *Field = nullptr;
    QString ControlName; // the window's control bound to the field; empty when none
    QString Key;         // the dictionary column the field takes ("F1", "BIC", "ADM_FIELD")
    int DocType = 0;
    bool Secondary = false; // filled with its group, never starts its dictionary
};

// A window's field-info list: the group name ("CTG2021_2") with its field.
struct TFieldInfoItem
{
    QString Group;
    TFieldInfo Info;
};
using TFieldInfoList = QList<TFieldInfoItem>;

// The process-wide registry (DocFieldRegistry, RegisterDocField and
// MakeIndexedName) is the declaration data module's, which registers its own
// groups when it is made.

// The text before the first "_", upper-cased (the whole name without one).
DECLARATION_EXPORT QString DictGroupName(const QString &group);

// Copies every registration into `list` (cleared first): the control name
// from `controlName` (empty when the window has no control for the field),
// the document type `docType`.
DECLARATION_EXPORT void CopyDocFieldRegistry(TFieldInfoList &list, int docType,
                                             const std::function<QString(TField *)> &controlName);

DECLARATION_EXPORT int FindFieldInfo(const TField *field, const TFieldInfoList &list);
DECLARATION_EXPORT const TFieldInfo &FieldInfoAt(const TFieldInfoList &list, int i);
// True when the field is not registered or is a secondary member.
DECLARATION_EXPORT bool AllowsPhraseAppend(const TField *field, const TFieldInfoList &list);
// Action 1 adds to the dictionary, 2 picks from it; true when the dictionary handled it.
DECLARATION_EXPORT bool RunFieldDictAction(TField *field, const TFieldInfoList &list, int action);
DECLARATION_EXPORT bool DispatchDictAction(const QString &dictionary, const TFieldInfoList &group,
                                           int action);
// The field of the first entry whose key equals `key` ignoring case; null when none.
DECLARATION_EXPORT TField *FindFieldByKey(const QString &key, const TFieldInfoList &group);
// `values`: "Key=value" lines.
DECLARATION_EXPORT void FillFieldsFromValues(const TFieldInfoList &group, const QStringList &values);
DECLARATION_EXPORT void FillFieldsFromRecord(const TFieldInfoList &group, IZRNDataRecord *record);
DECLARATION_EXPORT void CollectFieldValues(const TFieldInfoList &group, QStringList &list);

// A balloon "Внимание" with the text at the control, through the host's hint
// service; nothing without the service.
DECLARATION_EXPORT void ShowGridWarning(QWidget *control, const QString &text);
// The fields of a client table's current index.
DECLARATION_EXPORT int IndexFieldCount(TDataSet *table);
DECLARATION_EXPORT QString IndexFieldName(TDataSet *table, int i);

// The phrase list the text dictionaries live in (the phrase window installs
// its own; until then each says that the phrase list is not in the program).
struct DECLARATION_EXPORT TDictPhraseList
{
    // Shows list `listName` with the columns and their titles; 1 = chosen,
    // with `row` the chosen row's "column=value" lines.
    std::function<int(const QString &title, const QString &listName, const QStringList &columns,
                      const QStringList &titles, QStringList &row)>
        Show;
    // Appends a row F1.. = values to the list (it reports a duplicate itself).
    std::function<void(const QString &listName, const QStringList &values)> Append;
};
DECLARATION_EXPORT TDictPhraseList &DictPhraseList();
