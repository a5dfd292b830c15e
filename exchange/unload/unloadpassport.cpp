// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/unload/unloadpassport.h"

#include "declaration/model/declrefdata.h"
#include "exchange/unload/unloadfields.h"
#include "exchange/unload/unloadfiles.h"
#include "exchange/unload/unloadrowfields.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/dbf/dbftable.h"
#include "platform/error/zrnerror.h"
#include "services/python/zrn_unloadmap.h"

#include <QtCore/QDate>
#include <QtCore/QFileInfo>

namespace {

// Writes the current passport row as one new record of an open unload file and repeats it to the
// receivers. UnloadPassportRecord drives the work: it picks the layout, marks earlier records of
// the same number as deleted, appends a record, lets one of the two fill functions set its fields
// and reads the result back for the receivers. The fill functions read through the small Passport
// helpers and store through PassportSet. The bank layout keeps the number cut into pieces and the
// other keeps it whole, so the search for earlier records has to mirror the filling.
QString PassportText(TDataSet *p, const char *name)
{
    return UnloadText(p, QLatin1String(name));
}

// A date value; null for a missing or zero date.
QVariant PassportDate(TDataSet *p, const char *name)
{
    TField *f = UnloadField(p, QLatin1String(name));
    if (!f || f->IsNull())
        return QVariant();
    // A value that does not convert to a valid date becomes a null variant, so callers need to
    // test just for null.
    const QVariant v = f->AsVariant();
    const QDate d = v.toDate();
    return d.isValid() ? QVariant(d) : QVariant();
}

// A missing field and a null one both read as 0.0, so a caller cannot tell them from a stored
// zero.
double PassportFloat(TDataSet *p, const char *name)
{
    TField *f = UnloadField(p, QLatin1String(name));
    return f && !f->IsNull() ? f->AsFloat() : 0.0;
}

// Keeps up to 15 significant digits and drops trailing zeros: 1234.50 gives "1234.5" and 0 gives
// "0". From 1e15 upwards the 'g' format switches to an exponent, such as "1e+15".
QString PassportNumberText(double value)
{
    return QString::number(value, 'g', 15);
}

// A blank code returns before the lookup, and a code the reference does not know gives an empty
// name as well. The code is trimmed because padding would otherwise be part of the key.
QString PassportCountryName(const QString &code)
{
    if (code.trimmed().isEmpty())
        return QString();
    const TRefValue country = FindCountry(code.trimmed());
    return country.found() ? country.text("KRNAIM") : QString();
}

QString PassportCurrencyName(const QString &code)
{
    if (code.trimmed().isEmpty())
        return QString();
    const TRefValue currency = RefLookup(QStringLiteral("Valname"), QStringLiteral("KOD"), code.trimmed());
    return currency.found() ? currency.text("KRNAIM") : QString();
}

// The record's field when the file has it.
void PassportSet(TUnloadDbf &dbf, const char *field, const QVariant &value)
{
    const int i = dbf.FieldIndex(QLatin1String(field));
    if (i < 0)
        return;
    // A value the record refuses is noted as a problem with file, field, value and message, and
    // the filling goes on with the next field. Without the catch one bad value would stop the
    // whole record.
    try {
        dbf.EditRecord().SetValue(i, value);
    } catch (const EZRNError &e) {
        AddUnloadValueProblem(
            {QFileInfo(dbf.Path()).fileName(), QLatin1String(field), value.toString(), e.message()});
    }
}

// Reads from the record being edited, so it sees what PassportSet stored a moment ago. A column
// the file lacks gives a null variant.
QVariant PassportRecordValue(TUnloadDbf &dbf, const char *field)
{
    const int i = dbf.FieldIndex(QLatin1String(field));
    return i < 0 ? QVariant() : dbf.EditRecord().Value(i);
}

} // namespace

bool IsBankPassportLayout(TDataSet *passport)
{
    const QString number = PassportText(passport, "PASP_S");
    if (number.left(2) == u"3/")
        return true;
    // The type decides when the number does not begin with "3/". Text that is no number converts
    // to 0 and so selects the ordinary layout.
    return PassportText(passport, "PASP_TYPE").toInt() == 3;
}

void FillBartPassportRecord(TUnloadDbf &dbf, TDataSet *p)
{
    // The number is cut at fixed positions, stepping over the slashes at 1, 10 and 14.
    // "3/12345678/001/0000000042" gives "3", "12345678", "001" and "0000000042".
    // UnloadPassportRecord joins the same four columns with slashes to find earlier records, so a
    // change here must be made there too.
    const QString number = PassportText(p, "PASP_S");
    PassportSet(dbf, "PB_PRIZ_B", number.left(1));
    PassportSet(dbf, "PB_INNU", number.mid(2, 8));
    PassportSet(dbf, "PB_N_DL", number.mid(11, 3));
    PassportSet(dbf, "PB_N_PC", number.mid(15, 10));
    if (const QVariant d = PassportDate(p, "DATA_PS"); !d.isNull())
        PassportSet(dbf, "PB_D_PC", d);
    // Pairs of file column and passport field. The order of the pairs does not matter, but the
    // columns are plain text copies, and an empty source writes empty text.
    const std::pair<const char *, const char *> texts[] = {
        {"PB_UPR", "P2"},      {"PB_ADRU", "P3"},     {"PB_OKPOR", "OKPOU"}, {"PB_OKPOB", "BANK_OKPO"},
        {"PB_INNR", "VAL_S"},  {"PB_NAMER", "P5"},    {"PB_ADRR", "P6"},     {"PB_NAMEP", "FIRMA"},
        {"PB_ADRP", "ADR"},    {"PB_KSTRP", "KSP"},   {"PB_NKONT", "KONTR"}, {"PB_FORMA", "F_RAS"},
        {"PB_CROK", "POST_V"}, {"PB_KWALK", "VAL_Z"}, {"PB_N_LIZ", "NOM_L"}, {"PB_K_OTCR", "DO_LIZ"},
        {"PB_OTCROK", "P_OT"}, {"PBY1", "PO1"},       {"PBY2", "PO2"},       {"PBY4", "PO3"},
        {"PBY5", "PO4"},       {"PB_N_DLV", "UPK"},   {"PBZAK", "PO5"},      {"PB_PRIZ_V", "PO6"},
        {"PB_PRIM", "P27"},    {"PB_KPP", "P_KPP"},   {"OGRN", "OGRN"}};
    for (const auto &[field, source] : texts)
        PassportSet(dbf, field, PassportText(p, source));
    const std::pair<const char *, const char *> dates[] = {{"PB_DKONT", "DAT_K"}, {"PB_D_END", "SROK_PL"},
                                                           {"PB_D_LIZ", "DAT_L"}, {"PBY3", "DA1"},
                                                           {"PBY6", "DA2"},       {"PBDZAK", "DA3"}};
    // Unlike PB_D_PC above, these columns are set even when the date is missing, with a null
    // value.
    for (const auto &[field, source] : dates)
        PassportSet(dbf, field, PassportDate(p, source));
    PassportSet(dbf, "PB_NSTRP", PassportCountryName(PassportText(p, "KSP")));
    PassportSet(dbf, "PB_NWALK", PassportCurrencyName(PassportText(p, "VAL_Z")));
    // This layout takes the sum in thousands: a SUM_K of 1500000 is stored as 1500.
    // FillPassportRecord writes the same sum undivided.
    PassportSet(dbf, "PB_OSUMK", PassportFloat(p, "SUM_K") / 1000);
    // With no UPK, the PCV pair repeats the number piece and date already stored in this record,
    // so these lines must stay below the setting of PB_N_PC and PB_D_PC. With an UPK, both are
    // cleared.
    if (PassportText(p, "UPK").isEmpty()) {
        PassportSet(dbf, "PB_N_PCV", PassportRecordValue(dbf, "PB_N_PC"));
        PassportSet(dbf, "PB_D_PCV", PassportRecordValue(dbf, "PB_D_PC"));
    } else {
        PassportSet(dbf, "PB_N_PCV", QString());
        PassportSet(dbf, "PB_D_PCV", QVariant());
    }
    PassportSet(dbf, "PB_IMP", PassportNumberText(PassportFloat(p, "PB_IMP")));
    PassportSet(dbf, "PB_EXP", PassportNumberText(PassportFloat(p, "PB_EXP")));
}

void FillPassportRecord(TUnloadDbf &dbf, TDataSet *p)
{
    // File column first, passport field second. Several columns draw on a field with an unrelated
    // name, for instance P_32 on G11X, so a pair must not be "corrected" by likeness of names.
    const std::pair<const char *, const char *> texts[] = {
        {"P0", "PASP_S"},        {"p2", "P2"},        {"p02", "P02"},     {"p3", "P3"},
        {"p4", "OKPOU"},         {"p5", "P5"},        {"p6", "P6"},       {"p7", "VAL_S"},
        {"p8", "FIRMA"},         {"KSP", "KSP"},      {"p10", "ADR"},     {"p11", "KONTR"},
        {"p14", "VAL_Z"},        {"p17", "VAL_P"},    {"p19", "F_RAS"},   {"p20", "POST_V"},
        {"p21", "PO1"},          {"p22", "PO2"},      {"p24", "PO3"},     {"p25", "PO4"},
        {"p27", "P27"},          {"p28", "PO5"},      {"p29", "PO6"},     {"p_VO", "P_VO"},
        {"p_NL", "NUM_PER"},     {"p_OT", "P_OT"},    {"P_INN", "INN"},   {"P_REGN", "BANK_REGNUM"},
        {"P_KEM", "VID_PER"},    {"P_32", "G11X"},    {"P_KPP", "P_KPP"}, {"OGRN", "OGRN"},
        {"P_OKPO", "BANK_OKPO"}, {"P_ADRF", "P_ADRF"}};
    for (const auto &[field, source] : texts)
        PassportSet(dbf, field, PassportText(p, source));
    const std::pair<const char *, const char *> dates[] = {
        {"P01", "DATA_PS"},  {"p12", "DAT_K"},     {"p16", "SROK_PL"},
        {"p23", "DA1"},      {"p26", "DA2"},       {"p30", "DA3"},
        {"p_DL", "DAT_PER"}, {"P_DLK", "END_PER"}, {"P_DAT_REG", "DATAREG"}};
    for (const auto &[field, source] : dates)
        PassportSet(dbf, field, PassportDate(p, source));
    PassportSet(dbf, "p9", PassportCountryName(PassportText(p, "KSP")));
    PassportSet(dbf, "p13", PassportNumberText(PassportFloat(p, "SUM_K")));
    PassportSet(dbf, "p15", PassportCurrencyName(PassportText(p, "VAL_Z")));
    PassportSet(dbf, "p18", PassportCurrencyName(PassportText(p, "VAL_P")));
    PassportSet(dbf, "P_SUM_OP", PassportNumberText(PassportFloat(p, "SUM_PER")));
    PassportSet(dbf, "P_33", UnloadFlag(p, QStringLiteral("IsLiability")) ? QStringLiteral("*") : QString());

    // what only the receivers get
    const QString t = QStringLiteral("PASPORT");
    // Settings type -1 skips the export check, and nothing here touches `dbf`, so these values
    // reach the receivers without being stored in the file.
    const auto send = [&t](const char *name, const QVariant &value) {
        SendUnloadValue(t, QLatin1String(name), value, QString(), -1);
    };
    if (const QVariant d = PassportDate(p, "ZAKR_D"); !d.isNull())
        send("ZAKR_D", d);
    for (const char *name : {"ZAKR", "PASP_OTHER", "PASP_OLD", "P6_1", "P6_2", "P6_3", "P6_4", "P6_5",
                             "P6_61", "P6_62", "P6_63", "PASP_A"})
        send(name, PassportText(p, name));
    send("PASP_AD", PassportDate(p, "PASP_AD"));
    send("P13_WS", UnloadFlag(p, QStringLiteral("SUM_K_WS")) ? 1 : 0);
    // The receivers get these six values under the column names of the bank layout as well, from
    // the same sources that FillBartPassportRecord uses.
    send("PBY1", PassportText(p, "PO1"));
    send("PBY2", PassportText(p, "PO2"));
    send("PBY3", PassportDate(p, "DA1"));
    send("PBY4", PassportText(p, "PO3"));
    send("PBY5", PassportText(p, "PO4"));
    send("PBY6", PassportDate(p, "DA2"));
}

void UnloadPassportRecord(TDataSet *passport)
{
    const bool bank = IsBankPassportLayout(passport);
    const QString member = bank ? QStringLiteral("Bart_pc.Dbf") : QStringLiteral("Pasport.Dbf");
    // The file is looked up before anything is changed, so a missing member raises with no record
    // marked and no receiver called.
    TUnloadDbf *dbf = FindUnloadFile(member);
    if (!dbf)
        throw EZRNError(QStringLiteral("Не найден файл выгрузки %1").arg(member.toUpper()));
    const QString number = PassportText(passport, "PASP_S");
    const bool bankNumber = number.left(2) == u"3/";
    bool deleted = false;
    TDbfTable *table = dbf->Table();
    // Marking a record leaves it in its place, so the indexes hold during the walk. Packing waits
    // until the new record is posted.
    for (qint64 i = 0; i < table->RecordCount(); ++i) {
        if (table->IsDeleted(i))
            continue;
        const TDbfRecord r = table->ReadRecord(i);
        // A column the file lacks reads as empty text. Values are trimmed because the padding of a
        // stored field would spoil the comparison.
        const auto text = [&r, table](const char *name) {
            return table->FieldIndex(QString::fromLatin1(name)) < 0
                       ? QString()
                       : r.Value(QString::fromLatin1(name)).toString().trimmed();
        };
        bool same = false;
        if (bank)
            same = text("PB_PRIZ_B") + u'/' + text("PB_INNU") + u'/' + text("PB_N_DL") + u'/' +
                       text("PB_N_PC") ==
                   number;
        else if (!bankNumber)
            same = text("P0") == number;
        if (same) {
            table->SetDeleted(i, true);
            deleted = true;
        }
    }
    const QString receiver = QFileInfo(dbf->Path()).fileName();
    UnloadStartTable(receiver);
    UnloadStartRecord(receiver);
    dbf->Append();
    if (bank)
        FillBartPassportRecord(*dbf, passport);
    else
        FillPassportRecord(*dbf, passport);
    // The receivers are fed from the finished record rather than from the passport, so they see
    // the values as the file took them, including columns that no fill function set. This has to
    // come before Post, while the record is still under edit.
    const TDbfRecord &record = dbf->EditRecord();
    for (int i = 0; i < table->FieldCount(); ++i)
        UnloadSetField(receiver, table->Fields().at(i).name, record.Value(i));
    dbf->Post();
    UnloadEndRecord(receiver);
    UnloadEndTable(receiver);
    // The file is packed just when this run marked something, which spares rewriting it for a new
    // number.
    if (deleted) {
        try {
            dbf->Table()->Pack();
        } catch (const EZRNError &) {
            // the deleted records stay marked; the workstation skips them
        }
    }
}
