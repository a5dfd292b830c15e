// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "declaration/goods/g312services.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <map>
#include <memory>
#include <utility>

class TDataSet;

// The print preview of box 31 in the goods description editor: the row texts
// and group descriptions of one goods item kept in memory (the editor keeps
// them current as its tables change), composed as the print text composes
// the stored box: the box part (the name and the groups that fit) and the
// supplement part (the supplement text and the rest). Without a row printer
// (the print texts not installed) rows have no text. One per editor; main thread.
class DECLARATION_EXPORT TG31PrintTextWrapper
{
public:
    TG31PrintTextWrapper(const QString &nd, int npp);
    // A printer of the caller's (tests); may be null.
    TG31PrintTextWrapper(const QString &nd, int npp, std::unique_ptr<IG31RowPrinter> printer);
    ~TG31PrintTextWrapper();

    void Clear();
    void SetGroupText(int g32g, const QString &text);
    void DeleteRowText(int g32g, int uniq);
    // The texts of the current row of `rows` (its RECORDID names its permit documents).
    void SetRowText(int g32, int g32g, int uniq, const QString &recordId, TDataSet *rows);
    // The serial-number texts of the rows that have entries, rebuilt.
    void RefreshSerials(int g32);
    QString BuildBoxText(const QString &name);
    QString BuildSupplementText(const QString &name, const QString &supplement);

    int RowCount() const { return int(m_rows.size()); }
    bool HasRow(int g32g, int uniq) const { return m_rows.count({g32g, uniq}) != 0; }
    IG31RowPrinter *Printer() const { return m_printer.get(); }

private:
    struct TRowText
    {
        QString text, serial, permit;
        QString recordId;
    };
    // The groups in number order, each as printed ("N: description, rows").
    QList<QString> composedGroups();

    QString m_nd;
    int m_npp = 0;
    std::unique_ptr<IG31RowPrinter> m_printer;
    std::map<int, QString> m_groups;
    std::map<std::pair<int, int>, TRowText> m_rows;
};

// One unit of the quantity summary: the total KOLVO of a unit of measure.
struct TSummaryItem
{
    double Value = 0;
    QString Code;
    QString Name;
};
