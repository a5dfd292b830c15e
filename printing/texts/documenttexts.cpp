// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/texts/documenttexts.h"

#include "data/client/cdsquery.h"
#include "declaration/model/corrections.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/outtypes.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "framework/core/hostserver.h"
#include "framework/util/strutils.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/modulekit/zrn_tlb.h"
#include "report/engine/frxexpr.h"
#include "printing/texts/printorderdefaults.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

// --- box 40 ----------------------------------------------------------------------------------------

QString TG40PrintText::GetTitle() const
{
    return QStringLiteral("Графа 40");
}

bool TG40PrintText::IsPrinted(int g32)
{
    return (Flags & ptfCorrected) == 0 || IsG40Corrected(ND, NPP, g32);
}

int TG40PrintText::GetPointCode() const
{
    return 43;
}

// A nonzero NPP selects the adjustment's table, zero the declaration's own. OpenRows asks here, so
// both cases share one query.
QString TG40PrintText::GetTableName() const
{
    return NPP != 0 ? QStringLiteral("KDT_G40") : QStringLiteral("DECL_G40");
}

bool TG40PrintText::OpenRows(TcdsQuery *query, int limit, int offset, int g32)
{
    // The goods item joins the declaration's keys, so the rows and their numbering stay within one
    // box 40.
    TPrintTextKeys keys = DeclKeys();
    keys.append({QStringLiteral("G32"), g32});
    // The fixed order by UNIQ matters for paging: FormatRows numbers a row from offset, which
    // holds only if each page is cut from the same sequence.
    return OpenTableRows(query, GetTableName(), keys, {QStringLiteral("UNIQ")}, limit, offset, g32);
}

void TG40PrintText::LoadPrintOrder()
{
    // The inherited load has to come first, because Find can only meet entries that are already in
    // the list. The format set here then replaces the loaded one; without a G40_2 entry nothing
    // changes.
    TG32OrderedPrintText::LoadPrintOrder();
    if (TPrintInfo *date = PrintOrder->Find(QStringLiteral("G40_2")))
        date->Format = QStringLiteral("ddmmyy");
}

QString TG40PrintText::GetItemSeparator(TDataSet *dataSet, const TPrintInfo &entry)
{
    if (entry.FieldName == u"G40_3") {
        // The kind is read from the current row, not from the print order, so the rule does not
        // depend on G40_21 being listed itself.
        const QString kind = PrintFieldText(dataSet, "G40_21");
        if (kind == u"ЗВ" || kind == u"В")
            return QString();
    }
    return TG32OrderedPrintText::GetItemSeparator(dataSet, entry);
}

QString TG40PrintText::FormatRows(TcdsQuery *query, int, int, int offset, int)
{
    BindPrintOrder(query);
    QString text;
    // Numbering continues from the rows already printed: with offset 3 and two rows the lines
    // begin "4/" and "5/". The limit is not needed here, as OpenRows has already applied it.
    int number = offset;
    for (; !query->Eof(); query->Next()) {
        ++number;
        // The row goes in with the last arg call, so a percent sign in its text is not taken for a
        // placeholder.
        text = JoinNonEmptyArray(QStringLiteral("\r\n"),
                                 {text, QStringLiteral("%1/%2").arg(number).arg(FormatRow(query))});
    }
    return text;
}

// --- box 44 ----------------------------------------------------------------------------------------

QString TG44PrintText::GetTitle() const
{
    return QStringLiteral("Графа 44");
}

// The corrections are looked up only when ptfCorrected is set; otherwise the box prints whatever
// they say.
bool TG44PrintText::IsPrinted(int g32)
{
    return (Flags & ptfCorrected) == 0 || IsG44Corrected(ND, NPP, g32);
}

int TG44PrintText::GetPointCode() const
{
    return 130;
}

QString TG44PrintText::GetTableName() const
{
    return NPP != 0 ? QStringLiteral("KDT_G44") : QStringLiteral("DECL_G44");
}

bool TG44PrintText::OpenRows(TcdsQuery *query, int limit, int offset, int g32)
{
    TPrintTextKeys keys = DeclKeys();
    keys.append({QStringLiteral("G32"), g32});
    // UNIQ comes last to settle ties between documents of the same group and code, which keeps the
    // pages consistent.
    return OpenTableRows(query, GetTableName(), keys,
                         {QStringLiteral("GR_DOC"), QStringLiteral("G441"), QStringLiteral("UNIQ")}, limit,
                         offset, g32);
}

// The number is read as decimal after trimming, so "07" gives 137 and "10" gives 140, while an
// empty or lettered group gives 130.
int TG44PrintText::GroupPoint(const QString &grDoc)
{
    bool ok = false;
    const int n = grDoc.trimmed().toInt(&ok);
    return 130 + (ok ? n : 0);
}

int TG44PrintText::RecordPoint(TDataSet *dataSet)
{
    return GroupPoint(PrintFieldText(dataSet, "GR_DOC"));
}

void TG44PrintText::LoadPrintOrder()
{
    const ComPtr<IZRNConfig> config = HostService<IZRNConfig>();
    // Without the service the inherited loader fills the order, and none of the separators and
    // format marks below are set.
    if (!config) {
        TG32OrderedPrintText::LoadPrintOrder();
        return;
    }
    // the in-memory print settings hold the same value, and its default
    QString fallback = ListValue(PrintSettings(), QStringLiteral("DECL_G44"));
    // The list is sought in three steps: the configuration, then the in-memory settings, then the
    // shipped order.
    if (fallback.isEmpty())
        fallback = ShippedG44PrintOrder();
    const QString list =
        config->ReadString(QStringLiteral("Настройки\\Печать"), QStringLiteral("DECL_G44"), fallback);
    // Clearing first keeps a second load from appending the same fields again.
    PrintOrder->Clear();
    for (const QString &raw : list.split(u';')) {
        const QString name = raw.trimmed();
        // Doubled or trailing semicolons give empty names, which are skipped. G32REF gets no entry
        // of its own because FormatValue writes it in front of G444.
        if (name.isEmpty() || name == u"G32REF")
            continue;
        TPrintInfo info;
        info.FieldName = name;
        // Names are matched exactly, including case. G441 keeps the defaults of TPrintInfo, and an
        // unlisted name gets a plain space as separator.
        if (name == u"G44INDMARK" || name == u"G44MDP1" || name == u"G44MDP2") {
            info.Separator = QStringLiteral("/");
        } else if (name == u"G441") {
        } else if (name == u"G443") {
            info.Prefix = QStringLiteral(" от ");
        } else if (name == u"G444") {
            info.Separator = QStringLiteral(" ");
            // This is a mark for FormatValue, not a format pattern; so is "EXT" below. Renaming
            // either means changing both methods.
            info.Format = QStringLiteral("GR_DOC");
        } else if (name == u"G44DD") {
            info.Separator = QStringLiteral(" ");
            info.Format = QStringLiteral("EXT");
        } else {
            info.Separator = QStringLiteral(" ");
        }
        PrintOrder->Add(info);
    }
}

bool TG44PrintText::IsColumnMode() const
{
    return ColumnMode;
}

void TG44PrintText::BindPrintOrder(TDataSet *dataSet)
{
    // Nothing can be filtered at this stage: the deciding settings depend on each row's group, so
    // a field hidden for one document may print for the next. IsEntryPrinted makes that choice row
    // by row.
    Order().BindFields(dataSet, false);
}

QString TG44PrintText::FormatValue(TField *field, const QString &format)
{
    // Both marked formats read other columns of the row through m_record, which is set only while
    // FormatRow runs.
    if (format == u"GR_DOC" && field->FieldName().compare(QStringLiteral("G444"), Qt::CaseInsensitive) == 0) {
        QString value = field->Text();
        const QString ref = PrintFieldText(m_record, "G32REF");
        // G32REF has its own visibility check at point 137 (130 + 7), since it is dropped from the
        // configured list. A reference "2" and a number "15" give "2/15"; if the reference is
        // empty or hidden, "15" stays alone.
        if (PrintFieldText(m_record, "GR_DOC") == u"07" && !ref.isEmpty() &&
            ::IsFieldPrinted(GetFieldSettingsType(GetDeclType(), 137),
                             GetOutTypeKey(137, QStringLiteral("G32REF"))))
            value = QStringLiteral("%1/%2").arg(ref, value);
        return value;
    }
    if (format == u"EXT" && field->FieldName().compare(QStringLiteral("G44DD"), Qt::CaseInsensitive) == 0) {
        if (PrintFieldText(m_record, "G44INDMARK") == u"3")
            return QStringLiteral("ОРИГИНАЛ ОБЯЗУЮСЬ ПРЕДСТАВИТЬ ДО %1")
                .arg(FrxFormatDateTime(QStringLiteral("dd.mm.yyyy"),
                                       DateTimeToQDateTime(field->AsDateTime())));
        // no promise: the field's own text
        return field->Text();
    }
    return TG32OrderedPrintText::FormatValue(field, format);
}

QString TG44PrintText::FormatRow(TDataSet *dataSet)
{
    // The record, its point and its settings type must be in place before the inherited FormatRow,
    // as IsEntryPrinted and FormatValue rely on them for this row.
    m_record = dataSet;
    m_point = RecordPoint(dataSet);
    // the declaration's own type, also for an adjustment
    m_settingsType = GetFieldSettingsType(GetDeclType(), m_point);
    const QString text = TG32OrderedPrintText::FormatRow(dataSet);
    // The pointer is dropped so that it does not outlast the call; the point and settings type
    // keep the last row's values.
    m_record = nullptr;
    return text;
}

bool TG44PrintText::IsEntryPrinted(TDataSet *, const TPrintInfo &entry)
{
    // The answer comes from the state FormatRow stored, not from the data set passed in, so it
    // holds only for the row being formatted.
    return ::IsFieldPrinted(m_settingsType, GetOutTypeKey(m_point, entry.FieldName));
}
