// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>

class QComboBox;
class QWidget;
class TDataSet;
class TField;

// Small helpers that many windows share: settings kept per user under the
// profile's key "\Пользователь" (section = subkey, name = value), and a few
// record, control and keyboard routines of the document windows. Main thread.

// The key of the per-user settings of the current profile.
DECLARATION_EXPORT QString UserSettingsKey();

// Each opens the key, does one read or write and closes it; a missing value
// answers the default.
DECLARATION_EXPORT QString ReadUserSettingString(const QString &section, const QString &name,
                                                 const QString &defaultValue);
DECLARATION_EXPORT void WriteUserSettingString(const QString &section, const QString &name,
                                               const QString &text);
DECLARATION_EXPORT bool ReadUserSettingBool(const QString &section, const QString &name, bool defaultValue);
DECLARATION_EXPORT void WriteUserSettingBool(const QString &section, const QString &name, bool value);
// By type letter: "S" a string, "I" an integer, anything else a Boolean
// (letter case ignored). The default is converted to the type first.
DECLARATION_EXPORT void ReadUserSettingVar(const QString &type, const QString &section, const QString &name,
                                           QVariant &value, const QVariant &defaultValue);
DECLARATION_EXPORT void WriteUserSettingVar(const QString &type, const QString &section, const QString &name,
                                            const QVariant &value);

// An empty text is ignored; a text in the list moves to the top, another is
// inserted there. The combo box form keeps the edit text.
DECLARATION_EXPORT void MoveToTopOfList(const QString &text, QStringList &list);
DECLARATION_EXPORT void MoveToTopOfList(const QString &text, QComboBox *list);

// Exchanges the values of two fields: date-times when the first is a date
// or time field, texts otherwise. Each is written only when it differs.
DECLARATION_EXPORT void SwapFieldValues(TField *a, TField *b);

// For every field of the source's current record the same-named field of the
// target's current record; missing, calculated, lookup and auto-increment
// targets are skipped, and without `overwrite` targets that hold a value.
// Dates and times go as date-times, the rest as texts. A value the target
// refuses leaves that field empty and the others are still copied.
DECLARATION_EXPORT void CopyRecordFields(TDataSet *source, TDataSet *target, bool overwrite);

// Editable (enabled and not read-only) edits get the light yellow box and a
// tab stop, the others the read-only face and none; data edits, memos,
// combo boxes, date edits and grids follow `readOnly || !enabled`; panels,
// check boxes and other controls are enabled when editable (a panel: when
// enabled). Nothing happens for a missing control.
DECLARATION_EXPORT void SetControlEditable(QWidget *control, bool readOnly, bool enabled);

// One value collected from a control: the field and its text (empty for null).
struct TControlValue
{
    TField *field = nullptr;
    QString text;
};
// The values of the controls with a field behind them; false (and no list)
// when none has one. Without a dataset, the dataset of the first field.
DECLARATION_EXPORT bool CollectControlValues(const QList<QWidget *> &controls, TDataSet *dataSet,
                                             QList<TControlValue> &values, TDataSet *&valuesDataSet);
// Writes the collected values into every record of the dataset, from the
// first, with the callbacks before and after each record (either may be
// empty), in one batch; the position comes back and "Данные скопированы" is
// shown.
DECLARATION_EXPORT void CopyControlValuesToAllRecords(const QList<QWidget *> &controls, TDataSet *dataSet,
                                                      const std::function<void(TDataSet *)> &afterRecord,
                                                      const std::function<void(TDataSet *)> &beforeRecord);

// The edit control of a control with its field: a data edit or memo itself;
// an in-place editor itself with its grid's selected field; a grid its
// in-place editor (when open) and its selected field; else null.
DECLARATION_EXPORT QWidget *GetEditControlField(QWidget *control, TField *&field);
// Puts the text into the control's edit: at the cursor (replacing the
// selection, the cursor after the text) or as the whole value; through the
// field when there is one. False without an edit.
DECLARATION_EXPORT bool InsertTextIntoControl(QWidget *control, const QString &text, bool atCursor);

// The navigator of a document window: its prior and next buttons.
struct TNavigatorButtons
{
    std::function<void()> prior;
    std::function<void()> next;
};
// Ctrl alone with the next or the prior key presses that button; true then.
// The windows pass Qt::Key_Down/Qt::Key_Up or Qt::Key_Right/Qt::Key_Left.
DECLARATION_EXPORT bool NavigateByCtrlArrow(const TNavigatorButtons &navigator, int key,
                                            Qt::KeyboardModifiers shift, int nextKey, int priorKey);

// The grid find dialog on a data grid with the in-place editor's text as the
// pattern (empty outside edit mode); false for any other control.
DECLARATION_EXPORT bool ShowGridFind(QWidget *control);
