// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/contracts/contractreport.h"

#include "calc/contracts/dm_con.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/intf/zrn_recordintf.h"
#include "declaration/model/dm.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "report/manager/printcalls.h"
#include "reference/nomenclature/dm_tnved.h"
#include "reference/nomenclature/tnvedintf.h"

#include <QtCore/QDate>
#include <QtCore/QLocale>

namespace {

// Supplies the printed contract forms with data: it registers the contract tables as report data
// sets and answers the functions a template may call. A call enters through CallFunction, which
// normalises the name and catches errors, and goes on to the virtual Evaluate. The
// maximum-payments report answers two more functions there and leaves the rest to its base class.
// Many answers depend on the current rows of Kon and KonDop, so code that walks a table has to put
// its position back. PrintContract posts pending edits, picks the report class from MAX_PLAT and
// sends the document to print.
const QString s_contractReportKind = QStringLiteral("ПРОЧ_КОНТРАКT"); // the last letter is a Latin T

// A null data set or an absent field reads as empty text, so the callers can ask for optional
// fields without checking.
QString ContractReportText(const TDataSet *ds, const QString &field)
{
    const TField *f = ds ? ds->FindField(field) : nullptr;
    return f ? f->AsString().trimmed() : QString();
}

// A missing field and a null value both count as 0, so the result cannot tell them from a stored
// zero.
double ContractReportNumber(const TDataSet *ds, const QString &field)
{
    const TField *f = ds ? ds->FindField(field) : nullptr;
    return f && !f->IsNull() ? f->AsFloat() : 0.0;
}

// Each failure on the way, from a null record to an unknown field, ends in empty text.
QString ContractRecordText(IZRNDataRecord *record, const QString &name)
{
    ComPtr<IZRNDataField> field;
    if (!record || record->FindField(name, field.put()) != S_OK || !field)
        return QString();
    QString text;
    field->GetAsString(&text);
    return text.trimmed();
}

// Template arguments arrive as a date, a date with time, a serial day number or ISO text, and are
// tried in that order. Of a text only the first ten characters count: "2024-03-05T10:00" gives 5
// March 2024. What fits none of these gives an invalid date.
QDate ContractReportDate(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate();
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().date();
    bool ok = false;
    const double serial = value.toDouble(&ok);
    // Serials of 1 and below are not taken as dates; they fall through to the text form, which
    // does not parse either.
    if (ok && serial > 1)
        return DateTimeToQDateTime(serial).date();
    return QDate::fromString(value.toString().left(10), Qt::ISODate);
}

// These signatures only announce the functions to the report. Each name needs a matching branch in
// Evaluate, or the call answers an empty value.
const QStringList &ContractReportDeclarations()
{
    static const QStringList list{
        QStringLiteral("function GET_PAYMENT_TYPE(Letter : String): Extended"),
        QStringLiteral("function KONT47(Letter : String) : Extended"),
        QStringLiteral("function KONT47_SUM() : Extended"),
        QStringLiteral("function CALC_VAL(P1, P2 : String; P3 : TDateTime): Extended"),
        QStringLiteral("function VAL_QTY(P1: String; P2: TDateTime): Extended"),
        QStringLiteral("function CALC_23(Code : String; P2 : TDateTime) : Extended"),
        QStringLiteral("function LIMIT(Letter : String) : String;"),
        QStringLiteral("function GETSUM(P1, P2 : String) : Extended"),
        QStringLiteral("function KON(P1 : Integer; S2 : String) : String"),
        QStringLiteral("function KONPRIM : String"),
        QStringLiteral("function RECORDCOUNT(S1 : String): Integer"),
        QStringLiteral("function OKSMTNAME(S1 : String): String"),
    };
    return list;
}

// The goods row's sum field of a payment letter on the maximum page.
QString ContractMaxSumField(const QString &letter)
{
    // Letter "7" leads to G474C, for example. An unlisted letter gives an empty name, which the
    // callers turn into a sum of 0.
    static const QHash<QString, QString> fields{
        {QStringLiteral("2"), QStringLiteral("G474B")}, {QStringLiteral("7"), QStringLiteral("G474C")},
        {QStringLiteral("4"), QStringLiteral("G474G")}, {QStringLiteral("5"), QStringLiteral("G474J")},
        {QStringLiteral("6"), QStringLiteral("G474K")}, {QStringLiteral("8"), QStringLiteral("G474D")}};
    return fields.value(letter.trimmed());
}

} // namespace

// The ordinary form takes its blank from FileName1; the maximum form passes FileName2 to the other
// constructor.
TContractReport::TContractReport(TfrxReport *templateReport, Tdm_con &con)
    : TContractReport(templateReport, con, QStringLiteral("FileName1"))
{}

TContractReport::TContractReport(TfrxReport *templateReport, Tdm_con &con, const QString &blankField)
    : TZRNReport(QStringLiteral("Данные по контракту"), s_contractReportKind, blankField, templateReport),
      m_con(con)
{
    // Templates refer to the tables by these names, so renaming one here breaks the blanks that
    // use it.
    AddDataSet(con.Kon, QStringLiteral("Kon"));
    AddDataSet(con.KonDop, QStringLiteral("KonDop"));
    AddDataSet(con.kont47, QStringLiteral("kont47"));
    // The nomenclature version and manager are fetched once per report for Limit, which copes with
    // a null manager.
    m_version = con.GetTnvedVersion();
    m_manager = ComPtr<IZRNTnvedManager3>(con.Manager());
    Functions = ContractReportDeclarations();
}

// An empty Type reads as 0, which KON treats like type 1 and KonPrim does not.
int TContractReport::ContractType() const
{
    return int(ContractReportNumber(m_con.Kon, QStringLiteral("Type")));
}

bool TContractReport::MaxMode() const
{
    return int(ContractReportNumber(m_con.Kon, QStringLiteral("MAX_PLAT"))) == 1;
}

// Upper-casing makes the template's spelling of a function name irrelevant. A standard exception
// becomes a message and an empty value, so it does not travel up into the report engine.
QVariant TContractReport::CallFunction(const QString &name, const QVariant &params)
{
    try {
        return Evaluate(name.trimmed().toUpper(), params.toList());
    } catch (const std::exception &e) {
        ShowErrorMsg(
            QStringLiteral("Ошибка при вызове функции %1 (%2)").arg(name, QString::fromUtf8(e.what())));
        return QVariant();
    }
}

QVariant TContractReport::Evaluate(const QString &name, const QVariantList &args)
{
    // An argument the template left out reads as empty text, as value() answers a default for an
    // index past the end.
    const auto text = [&](int i) { return args.value(i).toString().trimmed(); };
    const int num = int(ContractReportNumber(m_con.Kon, QStringLiteral("NUM")));
    if (name == u"GET_PAYMENT_TYPE") {
        const QString letter = text(0);
        // Letter 2 is the one whose name depends on the contract: types above 1 print it as
        // security, the others as duty.
        if (letter == u"2")
            return ContractType() > 1 ? QStringLiteral("Обеспечение") : QStringLiteral("Пошлина");
        // The empty letter stands for the fees; a letter not listed prints nothing.
        static const QHash<QString, QString> names{
            {QStringLiteral("7"), QStringLiteral("Акциз")},
            {QStringLiteral("4"), QStringLiteral("Временная специальная пошлина")},
            {QStringLiteral("5"), QStringLiteral("Антидемпинговая пошлина")},
            {QStringLiteral("6"), QStringLiteral("Компенсационная пошлина")},
            {QString(), QStringLiteral("Сборы")},
            {QStringLiteral("8"), QStringLiteral("НДС")}};
        return names.value(letter);
    }
    if (name == u"KONT47")
        return Kont47Sum(QStringLiteral("\"NUM\" = :NUM and \"Letter\" = :LETTER"), {num, text(0)});
    if (name == u"KONT47_SUM")
        return Kont47Sum(QStringLiteral("(\"NUM\" = :NUM)"), {num});
    if (name == u"CALC_VAL")
        return ContractRefs().CrossRate(text(0), text(1), ContractReportDate(args.value(2)));
    if (name == u"VAL_QTY") {
        const QDate date = ContractReportDate(args.value(1));
        const double rate = ContractRefs().Rate(text(0), date);
        // A zero rate answers 0 instead of dividing by it. With a cross rate of 0.5 and a rate of
        // 50 the result is 0.01.
        return rate == 0 ? 0.0 : ContractRefs().CrossRate(text(0), QStringLiteral("643"), date) / rate;
    }
    if (name == u"CALC_23")
        return ContractRefs().Rate(text(0), ContractReportDate(args.value(1)));
    if (name == u"LIMIT")
        return Limit(text(0));
    if (name == u"GETSUM")
        return GetSum(text(0), text(1));
    // Passes its text through only for matching contract types: 1 for types 0 and 1, 2 for type 2.
    // A template can thus hold both variants of a line and print just one; for a type above 2 both
    // stay blank.
    if (name == u"KON") {
        const int n = args.value(0).toInt();
        const int type = ContractType();
        if (n == 1)
            return type == 0 || type == 1 ? args.value(1).toString() : QString();
        if (n == 2)
            return type == 2 ? args.value(1).toString() : QString();
        return QString();
    }
    if (name == u"KONPRIM")
        return KonPrim();
    if (name == u"RECORDCOUNT")
        return RecordCount(text(0));
    if (name == u"OKSMTNAME")
        return ContractRefs().CountryField(text(0), QStringLiteral("KRNAIM"));
    // An unknown name is not an error; the expression gets an empty value.
    return QVariant();
}

// Sums G474 over the payment rows that meet the condition. The condition's text is composed by the
// callers, while the values travel as parameters.
double TContractReport::Kont47Sum(const QString &where, const QVariantList &values) const
{
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(m_con.kont47);
    // The statement already carries its names in double quotes, so the query is told not to
    // convert them.
    q->ConvertQuotes = false;
    q->SetSQLText(QStringLiteral("select sum(\"G474\") as \"G474\" from \"%1\" where %2")
                      .arg(m_con.kont47->TableName, where));
    // Values are bound by position: the first is NUM, the second LETTER, then G32 and CU. A caller
    // must keep this order, leave no gap and pass no more than four.
    const QStringList names{QStringLiteral("NUM"), QStringLiteral("LETTER"), QStringLiteral("G32"),
                            QStringLiteral("CU")};
    for (qsizetype i = 0; i < values.size(); ++i)
        if (TParam *p = q->Params().FindParam(names[i]))
            p->SetValue(values[i]);
    q->Open();
    // A sum over no rows is null in SQL and is reported as 0.
    const TField *f = q->Fields(0);
    return f && !f->IsNull() ? f->AsFloat() : 0.0;
}

// Finds the customs value at which the percentage part of a combined rate equals its specific
// part. With 10 percent, 0.5 per unit, 200 units and all rates 1, the specific part is 100 and the
// boundary is 100 * 100 / 10 = 1000. The answer is text with the currency's letters, or empty when
// there is no such boundary.
QString TContractReport::Limit(const QString &letter)
{
    TDataSet *goods = m_con.KonDop;
    struct TLimitFields
    {
        const char *percent, *specific, *sign, *unit;
    };
    // The letter selects which four goods fields describe the rate: percentage, specific amount,
    // sign and unit. Other letters have no limit to show.
    TLimitFields f{};
    if (letter == u"2")
        f = {"Imp", "Imp2", "ImpSign", "Impedi2"};
    else if (letter == u"7")
        f = {"Akc", "Akc2", "AkcSign", "AkcEdi2"};
    else if (letter == u"4")
        f = {"ImpTmp", "ImpTmp2", "ImpTmpSign", "ImpTmpEdi2"};
    else
        return QString();
    ComPtr<IZRNDataRecord> record;
    // The nomenclature record supplies the unit compared below, so an unknown goods code ends the
    // search without a limit.
    if (!m_manager ||
        m_manager->GetTnvedRecord(m_version, ContractReportText(goods, QStringLiteral("G33")),
                                  record.put()) != S_OK ||
        !record)
        return QString();
    const QString edi2 = ContractRecordText(record.get(), QStringLiteral("EDI2"));
    const TField *specificField = goods->FindField(QLatin1String(f.specific));
    // A boundary is shown only for a rate joined by ">" with a specific part present, and not for
    // contracts of type 1.
    if (!specificField || specificField->IsNull() ||
        ContractReportText(goods, QLatin1String(f.sign)) != u">" || ContractType() == 1)
        return QString();
    const double a = ContractReportNumber(goods, QLatin1String(f.percent));
    if (a == 0) // no ad valorem part: no boundary value
        return QString();
    const double p = specificField->AsFloat();
    const QString u = ContractReportText(goods, QLatin1String(f.unit));
    // The fourth character of the unit tells the currency of the specific part: a Cyrillic Er
    // (U+0420) means 643, anything else or a shorter unit means 978.
    const QString currencyP =
        u.size() > 3 && u.at(3) == QChar(0x0420) ? QStringLiteral("643") : QStringLiteral("978");
    const QString g221 = ContractReportText(m_con.Kon, QStringLiteral("G221"));
    const QString g45v = ContractReportText(goods, QStringLiteral("G45v"));
    const QDate date = m_con.CalcDate();
    const auto cross = [&](const QString &from, const QString &to) {
        return ContractRefs().CrossRate(from, to, date);
    };
    double s = 0;
    // The unit decides what the specific amount is multiplied by, and the first match wins: the
    // nomenclature's own unit takes Gedi1, "166" the weight G38, "1" a percentage of G45, and the
    // rest Gedi2. Each result is in the contract's currency G221.
    if (!edi2.isEmpty() && u.left(3) == edi2.left(3))
        s = p * ContractReportNumber(goods, QStringLiteral("Gedi1")) * cross(currencyP, g221);
    else if (u.left(3) == u"166")
        s = p * ContractReportNumber(goods, QStringLiteral("G38")) * cross(currencyP, g221);
    else if (u == u"1")
        s = p * ContractReportNumber(goods, QStringLiteral("G45")) * cross(g45v, g221) / 100;
    else
        s = p * ContractReportNumber(goods, QStringLiteral("Gedi2")) * cross(currencyP, g221);
    // Turns the specific sum back into a value by dividing by the percentage, then converts it
    // from the contract's currency to that of the goods row.
    const double value = s * 100 / a * cross(g221, g45v);
    return QLocale::c().toString(value, 'f', 2) + u' ' +
           ContractRefs().CurrencyField(g45v, QStringLiteral("BUK"));
}

// Searches the declaration's module first, then the nomenclature module, then the contract tables.
// The first match wins, so a name present in several places resolves to the earliest one. A
// contract table answers to both its object name and its table name.
TDataSet *TContractReport::FindDataSetByName(const QString &name) const
{
    if (dm)
        if (auto *ds = qobject_cast<TDataSet *>(dm->FindComponentByName(name)))
            return ds;
    if (dm_tnved)
        for (QObject *c : dm_tnved->children())
            if (auto *ds = qobject_cast<TDataSet *>(c);
                ds && c->objectName().compare(name, Qt::CaseInsensitive) == 0)
                return ds;
    for (TcdsTable *t : m_con.ContractTables())
        if (t->objectName().compare(name, Qt::CaseInsensitive) == 0 ||
            t->TableName.compare(name, Qt::CaseInsensitive) == 0)
            return t;
    return nullptr;
}

double TContractReport::GetSum(const QString &dataset, const QString &field)
{
    TDataSet *ds = FindDataSetByName(dataset);
    // An unknown or closed data set, or an absent field, sums to 0 without an error.
    if (!ds || !ds->Active() || !ds->FindField(field))
        return 0;
    ds->DisableControls();
    // The report may be standing on a row of this very table, so the position is saved before the
    // walk and restored on every way out.
    const TBookmark mark = ds->GetBookmark();
    const auto back = qScopeGuard([ds, mark] {
        // The row is restored before the controls are enabled, so bound controls do not follow the
        // walk.
        ds->GotoBookmark(mark);
        ds->EnableControls();
    });
    double sum = 0;
    for (ds->First(); !ds->Eof(); ds->Next())
        sum += ContractReportNumber(ds, field);
    return sum;
}

// As in GetSum, an unknown or closed data set counts as 0.
int TContractReport::RecordCount(const QString &name)
{
    TDataSet *ds = FindDataSetByName(name.trimmed());
    return ds && ds->Active() ? ds->RecordCount() : 0;
}

// Builds the note on the expected documents from the flags of the current goods row. Contracts of
// type 1 look at the export licence alone; other types go through the import list.
QString TContractReport::KonPrim() const
{
    const TDataSet *g = m_con.KonDop;
    // A flag is compared as text, so an absent or null field counts as not set.
    const auto is1 = [g](const char *field) { return ContractReportText(g, QLatin1String(field)) == u"1"; };
    QString text;
    if (ContractType() == 1) {
        if (is1("LicExp"))
            text += QStringLiteral(" лицензии,");
    } else {
        if (is1("LicImp"))
            text += QStringLiteral(" лицензии,");
        if (is1("Reg"))
            text += QStringLiteral(" регистрации контракта,");
        if (is1("Klass"))
            text += QStringLiteral(" подтверждения классификации товара,");
        // The four codes exclude one another, so at most one safety document is named; other codes
        // add nothing.
        switch (int(ContractReportNumber(g, QStringLiteral("Safety")))) {
        case 1:
            text += QStringLiteral(" сертификата соответствия,");
            break;
        case 2:
            text += QStringLiteral(" декларации соответствия,");
            break;
        case 3:
            text += QStringLiteral(" сертификата или декларации соответствия,");
            break;
        case 4:
            text += QStringLiteral(" сертификата безопасности,");
            break;
        default:
            break;
        }
        const TField *sert = g->FindField(QStringLiteral("Sert"));
        // A certificate of origin is named only if Sert is true and Nopref is not "1".
        if (!is1("Nopref") && sert && !sert->IsNull() && sert->AsBoolean())
            text += QStringLiteral(" сертификата происхождения,");
    }
    if (text.isEmpty())
        return QStringLiteral("Нет");
    // Each piece begins with a space and ends with a comma, so one chop removes the trailing
    // comma: " лицензии," prints as "Предполагается наличие: лицензии".
    text.chop(1);
    return QStringLiteral("Предполагается наличие:") + text;
}

TContractMaxReport::TContractMaxReport(TfrxReport *templateReport, Tdm_con &con)
    : TContractReport(templateReport, con, QStringLiteral("FileName2"))
{
    // Appended to the list the base constructor has already filled, so the common functions remain
    // available to this form.
    Functions << QStringLiteral("function GET_G47(P1 : String) : String")
              << QStringLiteral("function SUM_G47(P1 : String): Extended");
}

// Handles its own two names first and passes the others on, so an unknown name still ends as an
// empty value in the base class.
QVariant TContractMaxReport::Evaluate(const QString &name, const QVariantList &args)
{
    if (name == u"GET_G47")
        return GetG47(args.value(0).toString().trimmed());
    if (name == u"SUM_G47")
        return SumG47(args.value(0).toString().trimmed());
    return TContractReport::Evaluate(name, args);
}

// Answers one payment for the current goods row. In maximum mode it comes from the calculated sum
// fields and is converted to currency 643; otherwise it is added up from the stored payment rows.
double TContractMaxReport::GetG47(const QString &letter)
{
    const QDate date = m_con.CalcDate();
    const QString g221 = ContractReportText(m_con.Kon, QStringLiteral("G221"));
    if (MaxMode()) {
        // The empty letter takes the fees from the contract's header, as they are not kept per
        // goods row; a letter without a field gives 0.
        const double sum = letter.isEmpty() ? ContractReportNumber(m_con.Kon, QStringLiteral("G474"))
                           : ContractMaxSumField(letter).isEmpty()
                               ? 0.0
                               : ContractReportNumber(m_con.KonDop, ContractMaxSumField(letter));
        return sum * ContractRefs().CrossRate(g221, QStringLiteral("643"), date);
    }
    // The four values follow the parameter order of Kont47Sum. The condition on CU already
    // restricts the rows to currency 643, so no conversion follows.
    return Kont47Sum(
        QStringLiteral("\"NUM\" = :NUM and \"Letter\" = :LETTER and \"G32\" = :G32 and \"CU\" = :CU"),
        {ContractReportNumber(m_con.Kon, QStringLiteral("NUM")), letter,
         ContractReportNumber(m_con.KonDop, QStringLiteral("G32")), QStringLiteral("643")});
}

// Totals over the whole contract, where GetG47 answers for one goods row. Two special letters
// exist: "-1" asks for everything, "-2" for the payments without the fees.
double TContractMaxReport::SumG47(const QString &letter)
{
    const int num = int(ContractReportNumber(m_con.Kon, QStringLiteral("NUM")));
    if (!MaxMode()) {
        if (letter == u"-1")
            return Kont47Sum(QStringLiteral("\"NUM\" = :NUM"), {num});
        // Fee rows carry no letter, stored either as null or as empty text, so both forms are
        // excluded.
        if (letter == u"-2")
            return Kont47Sum(QStringLiteral("\"NUM\" = :NUM and \"Letter\" is not null and \"Letter\" <> ''"),
                             {num});
        return Kont47Sum(QStringLiteral("\"NUM\" = :NUM and \"Letter\" = :LETTER"), {num, letter});
    }
    const double rate = ContractRefs().CrossRate(ContractReportText(m_con.Kon, QStringLiteral("G221")),
                                                 QStringLiteral("643"), m_con.CalcDate());
    const double fees = ContractReportNumber(m_con.Kon, QStringLiteral("G474"));
    if (letter.isEmpty())
        return fees;
    // Both special letters read the row total sum47; the difference between them is made at the
    // return.
    const QString field =
        letter == u"-1" || letter == u"-2" ? QStringLiteral("sum47") : ContractMaxSumField(letter);
    if (field.isEmpty())
        return 0;
    // GetSum walks all goods rows and returns to the current one, so the printed row does not
    // change. Rows of 100 and 50 at a rate of 2 give 300.
    const double sum = GetSum(QStringLiteral("KonDop"), field) * rate;
    return letter == u"-1" ? sum + fees : sum;
}

void PrintContract(Tdm_con &con)
{
    // Kont47Sum reads the payments with a query of its own, so edits not yet posted could be
    // absent from the printed sums.
    for (TcdsTable *t : con.ContractTables())
        if (t->Active() && (t->State() == dsEdit || t->State() == dsInsert))
            t->Post();
    // Read after posting, so a change of MAX_PLAT just made already decides which form is printed.
    const bool max = int(ContractReportNumber(con.Kon, QStringLiteral("MAX_PLAT"))) == 1;
    // The derived report is converted to a pointer of the base type, so both branches yield one
    // type and printing goes through virtual calls.
    const ComPtr<TContractReport> report =
        max ? ComPtr<TContractReport>(MakeCom<TContractMaxReport>(nullptr, con))
            : MakeCom<TContractReport>(nullptr, con);
    // Any failure code from printing is raised as an error, so the caller does not take the
    // contract for printed.
    if (FAILED(PrintDocument(report->AsDocument())))
        throw EZRNError(QStringLiteral("Интерфейс IZRNReportManager не поддерживается."));
}
