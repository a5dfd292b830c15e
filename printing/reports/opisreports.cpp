// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/reports/opisreports.h"

#include "data/client/cdstable.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/dm.h"
#include "declaration/model/typeconditions.h"
#include "framework/util/docnumber.h"
#include "framework/util/strutils.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "printing/reports/dclsheets.h"
#include "printing/reports/dtsreports.h"
#include "printing/reports/kdtreports.h"
#include "printing/reports/reportsdata.h"
#include "printing/reports/reportshelpers.h"
#include "services/config/fieldutils.h"

// Prints the inventory of a declaration's documents and assembles the declaration's whole set of
// printed documents. TOpisCustomReport answers script functions from the current rows of shared
// tables; TOpisReport adds the checks, opening and positioning needed before a run.
// TDocumentSet::Build puts the declaration package first and adds further documents according to
// record counts, settings and declaration type. Driver names are shortened to the first word and
// up to two initials: "Aaa Bbb Ccc Ddd" gives "Aaa B. C.", and blank input gives empty text.
QString DriverShortName(const QString &name)
{
    const QStringList words = name.simplified().split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QString();
    QString result = words.at(0);
    if (words.size() > 1)
        result = QStringLiteral("%1 %2.").arg(result, words.at(1).left(1));
    if (words.size() > 2)
        result = QStringLiteral("%1 %2.").arg(result, words.at(2).left(1));
    return result;
}

// ---- TOpisCustomReport ----

TOpisCustomReport::TOpisCustomReport()
    : TZRNCustomReport(QStringLiteral("Опись документов"), QStringLiteral("ОПИСЬ_ВТТ"),
                       QStringLiteral("FileName1"), ReportTemplate(QStringLiteral("frxOpis")))
{
    Tdm &m = ReportsDm();
    AddDataSet(m.Decl, QStringLiteral("DECL"));
    AddDataSet(m.decl_reg, QStringLiteral("DECL_REG"));
    AddDataSet(m.opis_h, QStringLiteral("OPIS_H"));
    AddDataSet(m.Opis, QStringLiteral("OPIS"));
    Functions << QStringLiteral("function TBL_FIELD(const DataSetName, FieldName: String): String")
              << QStringLiteral("function GET_DOC: String") << QStringLiteral("function CARRIER: String")
              << QStringLiteral("function DRIVER: String");
}

TOpisCustomReport::~TOpisCustomReport() = default;

// Script names match in any letter case, and an unknown one gives empty text. GET_DOC follows the
// current inventory row, while CARRIER and DRIVER read whichever DECL_G50 row is current, so that
// table has to be positioned beforehand.
QVariant TOpisCustomReport::CallFunction(const QString &name, const QVariant &params)
{
    const QString upper = name.toUpper();
    const QVariantList args = params.toList();
    Tdm &m = ReportsDm();
    QString text;
    if (upper == u"TBL_FIELD")
        text = GetFieldText(args.value(0).toString(), args.value(1).toString());
    else if (upper == u"GET_DOC")
        text = JoinNonEmptyArray(QStringLiteral(" от "),
                                 {GetFieldTextByName(m.Opis, QStringLiteral("G442"), {}),
                                  GetFieldTextByName(m.Opis, QStringLiteral("G443"), {})});
    else if (upper == u"CARRIER")
        text = GetFieldTextByName(m.DECL_G50, QStringLiteral("NAME"), QString());
    else if (upper == u"DRIVER")
        text = DriverShortName(GetFieldTextByName(m.DECL_G50, QStringLiteral("DRIVER"), QString()).trimmed());
    else
        return QString();
    return IsUpperCase() ? text.toUpper() : text;
}

HRESULT TOpisCustomReport::QueryInterfaceMore(REFIID iid, void **object)
{
    if (iid == IID_IZRNPagedDocument) {
        *object = static_cast<IZRNPagedDocument *>(this);
        AddRef();
        return S_OK;
    }
    return TZRNCustomReport::QueryInterfaceMore(iid, object);
}

// ---- TOpisReport ----

HRESULT TOpisReport::BeforePrepare()
{
    // The type check comes before any table is opened, so an unsupported declaration is refused
    // without side effects on the shared tables.
    if (!IsDeclTypeCond7())
        throw EZRNError(QStringLiteral("Печать описи документов не поддерживается"));
    Tdm &m = ReportsDm();
    if (!m.DECL_G50->Active())
        m.DECL_G50->Open();
    // CARRIER and DRIVER take the current row, so the first one is selected here for the whole
    // run.
    m.DECL_G50->First();
    if (!m.Opis->Active())
        m.Opis->Open();
    // An inventory without rows stops the print with its own exception type, which lets callers
    // tell nothing to print from the unsupported case above.
    if (m.Opis->IsEmpty())
        throw EEmptyDocument(
            QStringLiteral("%1: %2").arg(GetCaption(), QStringLiteral("отсутствуют данные для печати")));
    return TOpisCustomReport::BeforePrepare();
}

HRESULT TOpisReport::QueryInterfaceMore(REFIID iid, void **object)
{
    if (ReportsAnswerType(iid, IID_TOpisReport, AsDocument(), object))
        return S_OK;
    return TOpisCustomReport::QueryInterfaceMore(iid, object);
}

// ---- TDocumentSet ----

TDocumentSet::TDocumentSet() : TZRNCustomPackage(QStringLiteral("ДТ")) {}

QString TDocumentSet::GetCaption()
{
    const QString number = GetFieldTextByName(ReportsDm().Decl, QStringLiteral("G07"), QString());
    // A number from which no tail can be taken is not shown; the caption then carries the internal
    // key ND instead.
    return QStringLiteral("%1 %2").arg(GetName(), DocNumberTail(number, false).isEmpty() ? ND : number);
}

void TDocumentSet::Build()
{
    // Comes first because the steps below work with the shared tables and the type condition,
    // which have to refer to this declaration.
    ReportsLocateDecl(ND);
    Tdm &m = ReportsDm();
    Add(MakeCom<TDCLPackage>()->AsDocument());

    const TSchemaSqlNames dts(m.dts);
    const int dtsCount = ReportsQueryInt(
        m.dts, {dts.Text(QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND"), {QStringLiteral("ND")})},
        {{QStringLiteral("ND"), ND}});
    if (dtsCount > 0) {
        bool archived = false;
        // The archive is queried only when the setting asks for all of them. Without the setting,
        // or without a matching archive row, the ordinary package is added, so exactly one of the
        // two documents goes in.
        if (IsSettingYes(QStringLiteral("ПечататьВсеДТС"))) {
            const TSchemaSqlNames arc(QStringLiteral("decl_arc"));
            archived =
                ReportsQueryInt(
                    m.Decl,
                    {arc.Text(QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND AND %2 = "
                                             ":DOCID AND %3 = :VERSION"),
                              {QStringLiteral("ND"), QStringLiteral("DOCID"), QStringLiteral("VERSION")})},
                    {{QStringLiteral("ND"), ND},
                     {QStringLiteral("DOCID"), 1001},
                     {QStringLiteral("VERSION"), 1}}) > 0;
        }
        if (archived)
            Add(MakeCom<TDTSList>(QStringLiteral("Список ДТС"))->AsDocument());
        else
            Add(MakeCom<TDTSPackage>()->AsDocument());
    }

    const QList<int> adjustments = KdtNumbers(ND);
    if (!adjustments.isEmpty()) {
        // The list needs both the setting and at least two adjustments. With numbers 1, 2, 3 and
        // the setting off, only the package for 3, the last entry, is added; a single adjustment
        // takes that path whatever the setting.
        if (IsSettingYes(QStringLiteral("ПечататьВсеКДТ")) && adjustments.size() > 1)
            Add(MakeCom<TKDTList>(QStringLiteral("Список КДТ"))->AsDocument());
        else
            Add(MakeCom<TKDTPackage>(adjustments.last())->AsDocument());
    }

    // Here an unsuitable declaration type or an empty header table just leaves the inventory out
    // of the set, whereas TOpisReport::BeforePrepare raises an error for an unsupported type.
    if (IsDeclTypeCond7()) {
        if (!m.opis_h->Active())
            m.opis_h->Open();
        if (!m.opis_h->IsEmpty())
            Add(MakeCom<TOpisCustomReport>()->AsDocument());
    }
}

HRESULT TDocumentSet::QueryInterfaceMore(REFIID iid, void **object)
{
    if (ReportsAnswerType(iid, IID_TDocumentSet, AsDocument(), object))
        return S_OK;
    return TZRNCustomPackage::QueryInterfaceMore(iid, object);
}
