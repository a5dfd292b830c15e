// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

class TDataSet;

// The cost boxes ("graphs") of a customs value declaration's goods sheet for
// one graph-list kind (0..12, see GetDtsKind): per box its label, caption and
// the four dts_dob fields that hold it. Main thread only.
class DECLARATION_EXPORT TDTSGraphList
{
public:
    enum TColumn { colLabel = 0, colCaption, colRouble, colAmount, colRate, colCurrency, colCount };
    struct TGraph
    {
        QString Columns[colCount];
    };

    // Kind 4 (method 6) and the kinds above 10 give no boxes.
    explicit TDTSGraphList(int kind);

    int Kind() const { return m_kind; }
    int Count() const { return int(m_rows.size()); }
    // Raises "Некорректный индекс графы" outside 0..Count - 1.
    const TGraph &GetGraph(int index) const;
    // Look-ups over every box; names are compared without regard to case.
    // Some column of some box is the name (never for an empty name).
    bool ContainsName(const QString &name) const;
    // That column (0..5) of some box is the name.
    bool HasInColumn(const QString &name, int column) const;
    // The first box with some column equal to the name; -1 and false when none.
    bool FindRow(const QString &name, int &index) const;
    // The first box whose given column is the name; -1 and false when none.
    bool FindRowInColumn(const QString &name, int column, int &index) const;
    // The given column of the first box with some column equal to the name;
    // the name itself when there is none.
    QString MapName(const QString &name, int column) const;
    // The first box labelled with the label in lower case ("11А" finds "11а").
    bool FindByLabel(const QString &label, TGraph &graph) const;
    // That box's column; empty when there is no such box.
    QString ColumnOfLabel(const QString &label, int column) const;
    // The label of the last box holding the field in one of its four fields.
    QString LabelOfField(const QString &field) const;
    // The non-empty field names of every box but "11", each once, appended to `list`.
    void CollectFieldNames(QStringList &list) const;
    // Empties those fields of the table's current row (edit state as needed).
    void ClearFields(TDataSet *table) const;

private:
    int m_kind;
    QList<TGraph> m_rows;
};

// The graph-list kinds of the goods sheets of a DTS form: 1 -> 0; 2 -> 1, 2,
// 3, 5; 3 -> 6, 7; 4 -> 8, 9, 10, 11; none for another form.
DECLARATION_EXPORT QList<int> DtsFormGraphKinds(int form);

// "12Б" -> "12B": a last Cyrillic capital А..Ж becomes the Latin A..G, after
// upper-casing (the position texts NPOZ of the DTS information rows).
DECLARATION_EXPORT QString LatinizeSuffix(const QString &text);
