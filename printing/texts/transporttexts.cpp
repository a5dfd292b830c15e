// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/texts/transporttexts.h"

#include "data/client/cdsquery.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <limits>

QString TDKDCustomPrintText::GetBoxNumber() const
{
    return QString();
}

QString TDKDCustomPrintText::GetTitle() const
{
    return QStringLiteral("Графа %1").arg(GetBoxNumber());
}

QString TDKDCustomPrintText::GetTableName() const
{
    return NPP != 0 ? QStringLiteral("KDT_DKD") : QStringLiteral("DECL_DKD");
}

int TDKDCustomPrintText::GetCount(int g32)
{
    if (NPP != 0 && !IsPrinted(g32))
        return 0;
    TPrintTextKeys keys = DeclKeys();
    keys.append({QStringLiteral("NGR"), GetBoxNumber()});
    return CountRows(GetTableName(), keys);
}

bool TDKDCustomPrintText::OpenRows(TcdsQuery *query, int limit, int offset, int g32)
{
    TPrintTextKeys keys = DeclKeys();
    keys.append({QStringLiteral("NGR"), GetBoxNumber()});
    return OpenTableRows(query, GetTableName(), keys, {QStringLiteral("UNIQ")}, limit, offset, g32);
}

bool TDKDCustomPrintText::IsColumnMode() const
{
    return ColumnMode;
}

// --- box 18 ----------------------------------------------------------------------------------------

QString TG18PrintText::GetBoxNumber() const
{
    return QStringLiteral("18");
}

int TG18PrintText::GetPointCode() const
{
    return 31;
}

QString TG18PrintText::GetCaption() const
{
    return QStringLiteral("Транспортное средство при отправлении");
}

QString TG18PrintText::FormatValue(TField *field, const QString &format)
{
    if (format == u"BOOL")
        return field->AsBoolean() ? QStringLiteral("1") : QStringLiteral("0");
    return TDKDCustomPrintText::FormatValue(field, format);
}

void TG18PrintText::FillFields(TDataSet *dataSet, int g32)
{
    if (!dataSet)
        return;
    SetFieldValueIfChanged(dataSet->FindField(QStringLiteral("G181")), GetBoxText(g32));
    std::unique_ptr<TcdsQuery> q = CreatePrintTextQuery();
    if (!OpenRows(q.get(), std::numeric_limits<int>::max(), 0, g32))
        return;
    int count = 0;
    QString country;
    for (; !q->Eof(); q->Next()) {
        if (PrintFieldText(q.get(), "MTHTRANS").isEmpty()) {
            ++count;
            if (!PrintFieldText(q.get(), "NTRANS1").isEmpty())
                ++count;
            if (!PrintFieldText(q.get(), "NTRANS2").isEmpty())
                ++count;
        }
        const QString g212 = PrintFieldText(q.get(), "G212");
        if (country.isEmpty())
            country = g212;
        else if (!g212.isEmpty() && g212 != country)
            country = QStringLiteral("99");
    }
    SetFieldValueIfChanged(dataSet->FindField(QStringLiteral("G180")),
                           count ? QString::number(count) : QString());
    SetFieldValueIfChanged(dataSet->FindField(QStringLiteral("G182")), country);
}

// --- boxes 21 and 29 -------------------------------------------------------------------------------

QString TG21PrintText::GetBoxNumber() const
{
    return QStringLiteral("21");
}

int TG21PrintText::GetPointCode() const
{
    return 32;
}

QString TG21PrintText::GetCaption() const
{
    return QStringLiteral("Транспортное средство на границе");
}

QString TG29PrintText::GetBoxNumber() const
{
    return QStringLiteral("29");
}

int TG29PrintText::GetPointCode() const
{
    return 33;
}

QString TG29PrintText::GetCaption() const
{
    return QStringLiteral("Орган выезда/въезда");
}
