// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/texts/printorderdefaults.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstransaction.h"
#include "data/schema/schemasqlnames.h"
#include "platform/db/field.h"

#include <QtCore/QFile>

namespace {

// Reads the print order shipped as application resources and uses it to fill a table that has no
// rows yet. Both public functions get their text through PrintOrderResource, which raises when a
// resource cannot be opened. The seeding counts the rows first, then builds one INSERT from the
// header line of the tab-separated resource and runs it for the data lines inside a single
// transaction.
QString PrintOrderResource(const char *name)
{
    QFile file(QStringLiteral(":/printorder/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        throw EZRNError(QStringLiteral("Нет файла %1").arg(file.fileName()));
    return QString::fromUtf8(file.readAll());
}

} // namespace

QString ShippedG44PrintOrder()
{
    return PrintOrderResource("decl_g44.txt").trimmed();
}

void EnsureShippedPrintOrder(TcdsTable *printOrder)
{
    const TSchemaSqlNames names(printOrder);
    std::unique_ptr<TcdsQuery> any = TcdsQuery::CreateFromTable(printOrder);
    any->ConvertQuotes = false;
    any->SetSQLText(QStringLiteral("SELECT COUNT(*) FROM %1").arg(names.Table()));
    any->OpenRows();
    if (!any->IsEmpty() && any->Fields(0)->AsInteger() > 0)
        return;
    const QStringList lines = PrintOrderResource("printorder.tsv").split(u'\n', Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return;
    const QStringList header = lines.first().split(u'\t');
    QStringList columns, marks;
    for (const QString &c : header) {
        columns << names.Column(c);
        // The parameter keeps the plain header name while the column goes through names.Column, so
        // ParamByName(name) below finds it: a header of ID and POS gives ":ID, :POS".
        marks << u':' + c;
    }
    const QString insert =
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(names.Table(), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    TcdsTransaction transaction(printOrder);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(u'\t');
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(printOrder);
        q->ConvertQuotes = false;
        q->SetSQLText(insert);
        for (qsizetype c = 0; c < header.size(); ++c) {
            const QString &name = header[c];
            // A line with fewer cells than the header yields a default string here, which becomes
            // 0 for the numeric columns and false for VISIBLE.
            const QString cell = cells.value(c);
            QVariant value = cell;
            if (name == u"ID" || name == u"FLAG" || name == u"POS")
                value = cell.toInt();
            else if (name == u"VISIBLE")
                value = cell == u"1";
            q->ParamByName(name)->SetValue(value);
        }
        q->ExecSQL();
    }
    transaction.Commit();
}
