// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/tnvedreport.h"

#include "data/client/cdsquery.h"
#include "data/intf/zrn_recordintf.h"
#include "framework/core/hostserver.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"
#include "platform/error/zrnerror.h"
#include "reference/nomenclature/dm_tnved.h"

#include <QtCore/QDate>

namespace {

// The base record's notes flag of each kind the sheet marks.
struct TTnvedReportFlag
{
    int Kind;
    const char *Field;
};
// Kind is the same number that indexes the rate texts. A kind missing here, such as 10, gets no
// mark for notes; kind 30 is missing because rateText decides it from the countries record.
constexpr TTnvedReportFlag s_tnvedReportFlags[] = {
    {0, "EXP_PR"},     {1, "IMP_PR"},     {2, "AKC_PR"},     {3, "NDS_PR"},      {4, "Deposit_PR"},
    {5, "Nopref_PR"},  {6, "LicExp_PR"},  {7, "LicImp_PR"},  {8, "KvotaExp_PR"}, {9, "KvotaImp_PR"},
    {11, "Safety_PR"}, {13, "Double_PR"}, {14, "Klass_PR"},  {16, "IMPTMP_PR"},  {17, "IMPDOP_PR"},
    {21, "Reg_PR"},    {28, "MARK_PR"},   {32, "PREF92_PR"},
};

QString TnvedReportField(IZRNDataRecord *record, const QString &name)
{
    // No record and no such field both read as an empty text, which toInt turns into 0, so an
    // absent flag counts as not set.
    ComPtr<IZRNDataField> field;
    if (!record || record->FindField(name, field.put()) != S_OK || !field)
        return QString();
    QString text;
    field->GetAsString(&text);
    return text;
}

} // namespace

QString TnvedReportKindName(int kind)
{
    switch (kind) {
    case 0:
        return QStringLiteral("экспортной пошлине");
    case 1:
        return QStringLiteral("импортной пошлине");
    case 2:
        return QStringLiteral("акцизному налогу");
    case 3:
        return QStringLiteral("ставкам НДС");
    case 4:
        return QStringLiteral("ставкам обеспечения");
    case 5:
        return QStringLiteral("преференциальным режимам");
    case 6:
        return QStringLiteral("лицензированию на экспорт");
    case 7:
        return QStringLiteral("лицензированию на импорт");
    case 8:
        return QStringLiteral("квотированию на экспорт");
    case 9:
        return QStringLiteral("квотированию на импорт");
    case 10:
        return QStringLiteral("регистрации контракта");
    case 11:
        return QStringLiteral("сертификации");
    case 12:
        return QStringLiteral("стратегическим товарам");
    case 13:
        return QStringLiteral("товарам двойного применения (импорт)");
    case 14:
        return QStringLiteral("прочим разрешительным (импорт)");
    case 15:
        return QStringLiteral("прочим особенностям");
    case 16:
        return QStringLiteral("временной специальной пошлине");
    case 17:
        return QStringLiteral("дополнительной пошлине");
    case 19:
        return QStringLiteral("антидемпинговой пошлине");
    case 20:
        return QStringLiteral("компенсационной пошлине");
    case 21:
        return QStringLiteral("товарам двойного применения (экспорт)");
    case 28:
        return QStringLiteral("маркировке");
    case 30:
        return QStringLiteral("пошлине др. стран");
    default:
        return QString();
    }
}

// Everything the sheet prints is gathered here: the two records, the rate texts made from them and
// the open notes query. CallFunction later only reads this state, so a step that fails raises
// before the report exists.
TTNVEDReport::TTNVEDReport(int version, TfrxReport *templateReport, const QString &name, const QString &code)
    : TZRNReport(QStringLiteral("Справка по товару"), QStringLiteral("ПРОЧ_ТНВЭД_СПРАВКА"),
                 QStringLiteral("FileName1"), templateReport),
      m_version(version), m_code(code), m_name(name)
{
    m_manager = HostService<IZRNTnvedManager3>();
    if (!m_manager)
        throw EZRNError(QStringLiteral("Интерфейс IZRNTnvedManager3 не поддерживается"));
    SafeCallCheck(m_manager->GetTnvedRecord(version, code, m_base.put()));
    SafeCallCheck(m_manager->GetTnvedCCRecord(version, code, QStringLiteral("???"), m_countries.put()));
    FillRateTextsFromRecords(m_base.get(), m_countries.get(), m_texts, QStringLiteral("643"));

    // The notes query is made from a table of this module, so the module must exist before the
    // query is built.
    if (!dm_tnved)
        throw EZRNError(QStringLiteral("Модуль ТН ВЭД не создан"));
    // Conditions common to both halves of the UNION. The list ends in "and", so a range condition
    // has to follow it directly. The separate IS NULL test is needed because "isprim<>1" is not
    // true for a null in SQL, and such rows must stay.
    const QStringList half{QStringLiteral("select * from Tnvedall where"),
                           QStringLiteral("((prim=1) or (priznak = 15) or (priznak = 30))"),
                           QStringLiteral("and"),
                           QStringLiteral("((priznak <> 24) and (priznak <> 25) and (priznak <> 26))"),
                           QStringLiteral("and"),
                           QStringLiteral("((isprim<>1) or (isprim IS NULL))"),
                           QStringLiteral("and")};
    QStringList lines = half;
    // Rows with a range of codes. Both bounds are padded to ten characters and compared as text:
    // codemin 0101 becomes 0101000000, codemax 0102 becomes 0102999999, and the code 0101210000
    // lies between them. A :CODE shorter than ten characters sorts before a padded minimum with
    // the same digits, so 0101 would miss this row.
    lines << QStringLiteral("codemax is not Null") << QStringLiteral("and")
          << QStringLiteral("substr(codemin || '0000000000', 1, 10) <= :CODE") << QStringLiteral("and")
          << QStringLiteral("substr(codemax || '9999999999', 1, 10) >= :CODE")
          << QStringLiteral("and version = :VERSION") << QStringLiteral("UNION");
    lines << half;
    // Rows without an upper bound cover everything under codemin: 8471 stands for 8471000000 to
    // 8471999999. UNION also drops rows that are equal in every column.
    lines << QStringLiteral("codemax is Null") << QStringLiteral("and")
          << QStringLiteral("substr(codemin || '0000000000', 1, 10) <= :CODE") << QStringLiteral("and")
          << QStringLiteral("substr(codemin || '9999999999', 1, 10) >= :CODE")
          << QStringLiteral("and version = :VERSION");
    m_notes = TcdsQuery::CreateFromTable(dm_tnved->TnvedAll);
    m_notes->SetSQLText(lines.join(u'\n'));
    m_notes->ParamByName(QStringLiteral("CODE"))->SetAsString(code);
    m_notes->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(version);
    m_notes->Open();
    if (TnvedReportField(m_base.get(), QStringLiteral("SAFETY_PR")) == QStringLiteral("2")) {
        // certification notes of this code are those of the indicator 2 only
        m_notes->OnFilterRecord = [](TDataSet *ds, bool &accept) {
            const TField *isprim = ds->FindField(QStringLiteral("ISPRIM"));
            // Rows of other kinds pass unchanged. A row of kind 11 needs ISPRIM equal to 2; with a
            // null or any other number it is hidden.
            accept = ds->FieldByName(QStringLiteral("PRIZNAK"))->AsInteger() != 11 ||
                     (isprim && !isprim->IsNull() && isprim->AsInteger() == 2);
        };
        m_notes->SetFiltered(true);
    }
    // The report's template reaches the note rows under this name.
    AddDataSet(m_notes.get(), QStringLiteral("TNVEDALL"));
    // The declarations the template's script may call. Each name has a branch in CallFunction; a
    // function added here without one would return an empty text. STAVKA without an argument means
    // kind -1, which gives an empty text.
    Functions << QStringLiteral("function GET_CODE : String") << QStringLiteral("function GET_NAME : String")
              << QStringLiteral("function STAVKA(P : Integer = -1) : String")
              << QStringLiteral("function PRIMNAME : String") << QStringLiteral("function PRIMDOC  : String")
              << QStringLiteral("function PRIMNOTE : String");
}

// Defined here because the header only declares TcdsQuery, and the unique_ptr needs the full type
// to delete it.
TTNVEDReport::~TTNVEDReport() = default;

QString TTNVEDReport::notesText(const char *field) const
{
    // Reads the row the notes query stands on, so PRIMNAME, PRIMDOC and PRIMNOTE follow the cursor
    // of the data set TNVEDALL as it moves. A closed query or an unknown field gives an empty
    // text.
    const TField *f = m_notes && m_notes->Active() ? m_notes->FindField(QLatin1String(field)) : nullptr;
    return f ? f->AsString() : QString();
}

QString TTNVEDReport::rateText(int kind)
{
    // Guards the index into m_texts; the number comes from the template.
    if (kind < 0 || kind >= TnvSignCount)
        return QString();
    QString text = m_texts[kind];
    bool flagged = false;
    // Kind 30 has no flag in the base record. A row in the countries record is what counts, and
    // its prepared text is then replaced by a plain "Есть".
    if (kind == 30) {
        if (!TnvRecordHasNoRow(m_countries.get())) {
            flagged = true;
            text = QStringLiteral("Есть");
        }
    } else {
        // Any flag above 0 marks the kind, so SAFETY_PR with 2 is marked just as with 1.
        for (const TTnvedReportFlag &f : s_tnvedReportFlags)
            if (f.Kind == kind)
                flagged = TnvedReportField(m_base.get(), QLatin1String(f.Field)).toInt() > 0;
    }
    if (flagged)
        text += QStringLiteral("  (см.примечание)");
    // The document text goes last, after the mark, and is left out when the module is gone.
    if (dm_tnved)
        text += dm_tnved->GetRateDocText(m_version, kind, m_code);
    return text;
}

QVariant TTNVEDReport::CallFunction(const QString &name, const QVariant &params)
{
    // A value that is not a list gives no arguments, so STAVKA then falls back to -1.
    const QVariantList args = params.toList();
    if (name == u"GET_CODE")
        return m_code;
    if (name == u"GET_NAME")
        return m_name;
    if (name == u"STAVKA")
        return rateText(args.isEmpty() ? -1 : args.at(0).toInt());
    if (name == u"PRIMNAME")
        return TnvedReportKindName(notesText("PRIZNAK").toInt());
    if (name == u"PRIMDOC") {
        // The note's rate is built by the same kind of call for every row: the parts come from the
        // current row as texts, and a missing field simply passes an empty one.
        QString text = BuildRateText(notesText("PRIZNAK").toInt(), notesText("MIN"), notesText("TYPEMIN"),
                                     notesText("MAX"), notesText("TYPEMAX"), notesText("MIN2"),
                                     notesText("TYPEMIN2"), notesText("PREF"), notesText("SIGN"),
                                     notesText("SIGN2"), QString(), notesText("TAMPLAT"), QString());
        // The document's date is printed only together with its number; a date alone adds nothing.
        if (const QString number = notesText("DOC_N"); !number.isEmpty()) {
            const TDateTime date = m_notes ? TnvedFieldDate(m_notes->FindField(QStringLiteral("DOC_D"))) : 0;
            text += QStringLiteral(" № ") + number + QStringLiteral(" от ") +
                    (date > 0 ? DateTimeToQDate(date).toString(QStringLiteral("dd.MM.yyyy")) : QString());
        }
        return text;
    }
    if (name == u"PRIMNOTE")
        return notesText("NOTE");
    return QString();
}
