// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The phrase dictionary's data routines: frequently used texts kept in
// dd.Frase by group (GRAFA, stored in upper case) with the columns F1 ... F9
// and D1 ... D3, the duplicate test, adding values or a record as a phrase,
// and the last phrase the user chose. The window is TfmFrase
// (declaration/editors/frase.h). Main thread only.

#include "declaration/declaration_global.h"

#include <QtCore/QDate>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

class TDataSet;
class TcdsTable;

// The order in which phrase values are passed.
DECLARATION_EXPORT const QStringList &PhraseColumns();

// The last chosen phrase, held until the next choice: F1 and F2 with every
// "|" as a line break, F3 ... F9 as stored, the dates, and every field as
// NAME=VALUE lines.
struct DECLARATION_EXPORT TLastPhrase
{
    QStringList texts;  // F1 ... F9
    QList<QDate> dates; // D1 ... D3
    QStringList fields;
    QString Text(int column) const
    {
        return column >= 1 && column <= texts.size() ? texts[column - 1] : QString();
    }
};
DECLARATION_EXPORT TLastPhrase &LastChosenPhrase();
// Takes the current row of a phrase table as the last chosen phrase.
DECLARATION_EXPORT void SetLastChosenPhrase(TDataSet *row);
// The NAME=VALUE lines of the row (as the last chosen phrase keeps them).
DECLARATION_EXPORT QStringList PhraseFieldLines(TDataSet *row);

// A value as the phrase routines store it: integers in decimal, floating
// values by the standard conversion, texts as they are; other kinds empty.
DECLARATION_EXPORT QString PhraseValueText(const QVariant &value);

// Whether dd.Frase holds a row whose named columns (not the dates) have the
// values; an empty value matches an empty or null column.
DECLARATION_EXPORT bool PhraseExists(const QStringList &names, const QVariantList &values);
// Adds a row with the named columns (names that are not columns are
// skipped). mode 0 asks before cutting a text and tells what happened; mode
// 1 is silent. Answers 1 when a row was added, else 0.
DECLARATION_EXPORT int AddPhrase(const QStringList &names, const QVariantList &values, int mode);
// As AddPhrase with the names GRAFA, F1, F2 ... and the values group, values[0], ...
DECLARATION_EXPORT int AddPhraseValues(const QString &group, const QVariantList &values, int mode);
// As AddPhrase with the record's fields named by the table's phrase list
// (field=phrase column lines); null fields are left out.
DECLARATION_EXPORT int AddRecordAsPhrase(const QString &group, TcdsTable *table, int mode);
