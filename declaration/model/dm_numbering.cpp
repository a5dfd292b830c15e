// SPDX-License-Identifier: GPL-3.0-or-later
// Numbering of new declarations and of the rows of other tables.
#include "declaration/model/dm.h"

#include "data/modules/zrn_datamodule.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/typeconditions.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/docnumber.h"
#include "framework/util/strutils.h"
#include "platform/db/field.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <QtCore/QDebug>

namespace {

// Gives a new declaration its number and first field values, and keeps that number from clashing
// until the row is stored. DeclBeforeInsert builds the key and leaves it in NewKey();
// DeclNewRecord copies it into the record and derives Valnum from it. DeclBeforePost swaps a taken
// number for the next free one, and RenumberAfterRefusedInsert posts again after a refusal. The
// flags m_newDeclPending, m_renumberNeeded and m_numberingIndex carry the state between these
// steps. Numbers for other tables are the highest stored one plus one.
const QDate s_dmTwoDigitYearsFrom(2023, 1, 1);

// One digit before 1 January 2023, two from then on.
int dmYearDigits(const QDate &date)
{
    return DocYearDigits(date < s_dmTwoDigitYearsFrom ? 1 : 0, date);
}

QString dmSetting(const char *name)
{
    return ListValue(ProgramSettings(), QString::fromUtf8(name));
}

QString dmRunningNumber(int n)
{
    // Pads with zeros to five digits, so 42 gives "00042"; a number above 99999 comes out longer
    // and is not cut.
    return QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'));
}

} // namespace

int Tdm::GetMaxDeclNumber(const QString &place, const QString &year)
{
    const QVariant max = dmsql::Scalar(
        Decl,
        dmsql::Text(Decl, QStringLiteral("SELECT MAX(%1) FROM %0 WHERE %2 = :YEAR AND %3 = :PLACE"),
                    {"Valnum", "Year", "Place"}),
        {{QStringLiteral("YEAR"), year}, {QStringLiteral("PLACE"), place}});
    bool ok = false;
    const int n = max.toString().toInt(&ok);
    // MAX over no rows is null, whose text is not a number, so 0 means that this place has no
    // numbered declaration in that year.
    return ok ? n : 0;
}

QString Tdm::GetNextDeclNumberText(const QString &place)
{
    const QDate today = Now().date();
    int n = GetMaxDeclNumber(place, QString::number(dmYearDigits(today)));
    // Last year matters only while this year has no number. If its highest is 120, the answer
    // "yes" gives "00001" and "no" gives "00121"; if last year is empty too, nothing is asked.
    if (n == 0) {
        // last year in its own form (one digit up to 2022)
        n = GetMaxDeclNumber(place, QString::number(dmYearDigits(today.addYears(-1))));
        if (n > 0 && AskYesNo(QStringLiteral("Начать нумерацию ДТ в новом году с единицы?\r\nПри ответе "
                                             "\"Нет\" продолжится сквозная нумерация ДТ прошлого года."),
                              QString(), idYes))
            n = 0;
    }
    return dmRunningNumber(n + 1);
}

void Tdm::DeclBeforeInsert(TDataSet *)
{
    // DeclNewRecord starts with the same test, so that it does not put a key left over from an
    // earlier insert into the record.
    if (Copying() || ChangeLock())
        return;
    EnsureNumberingIndex();
    const QString place = dmSetting("ДекларантРабочееМесто");
    const QString number = GetNextDeclNumberText(place);
    NewKey() = MakeDeclNumber(dmSetting("ДекларантТаможенныйПост").trimmed(), place, number, Now().date());
}

void Tdm::DeclNewRecord(TDataSet *)
{
    if (Copying() || ChangeLock())
        return;
    const auto field = [this](const char *name) { return Decl->FieldByName(QLatin1String(name)); };
    TField *g542 = field("G542");
    const QDateTime now = Now();
    const QDate d = g542->IsNull() ? now.date() : g542->AsVariant().toDate();
    field("ND")->SetAsString(NewKey());
    const int type = GetDeclType();
    // Only the day is compared. An empty G542 yields an invalid date with empty text, which
    // differs from today's, so today is written; a G542 already filled equals d and stays
    // untouched.
    if (IsFieldAutoFill(type, QStringLiteral("ctG542")) &&
        g542->AsVariant().toDate().toString(QStringLiteral("yyyyMMdd")) !=
            d.toString(QStringLiteral("yyyyMMdd")))
        g542->SetAsVariant(d);
    if (IsFieldAutoFill(type, QStringLiteral("ctG5421")))
        field("G5421")->SetAsVariant(d);

    const QString place = dmSetting("ДекларантРабочееМесто");
    // The year comes from the clock and not from G542, because the running number was drawn from
    // the group of the current year and the place.
    field("Year")->SetAsString(QString::number(dmYearDigits(now.date())));
    field("Place")->SetAsString(place);
    // The tail is the place followed by the running number: with a place of two characters,
    // cutting two leaves "00042", stored as 42.
    field("Valnum")->SetAsInteger(DocNumberTail(NewKey(), false).mid(place.size()).toInt());
    field("Version")->SetAsString(NomenclatureVersion());
    field("ELS")->SetAsBoolean(true);
    field("Corrected")->SetAsBoolean(false);
    field("NDUID")->SetAsString(NewGUIDString());
    field("Deposit")->SetAsBoolean(IsDeclType236());
    m_newDeclPending = true;
    m_renumberTries = 0;
}

QString Tdm::NomenclatureVersion()
{
    // Read once per opening of the databases: the nomenclature changes only
    // by an update, which closes the tables first.
    if (!m_nomenclatureVersion) {
        // A failure stores an empty string, which still counts as a value, so the lookup is not
        // repeated until OnCloseTables or OnStopServer resets it.
        try {
            m_nomenclatureVersion = GetTnvedVersion(QStringLiteral("ТН ВЭД"), m_server.get());
        } catch (const std::exception &e) {
            // a workplace without the nomenclature database still makes declarations
            m_nomenclatureVersion = QString();
            qWarning().noquote() << "nomenclature version unknown:" << dmsql::ErrorText(e);
        }
    }
    return *m_nomenclatureVersion;
}

// --- the number of a new declaration, checked against the database ------------------

void Tdm::EnsureNumberingIndex()
{
    if (m_numberingIndexChecked || !Decl->GetDBManager())
        return;
    // Set before the attempt, so a failed index is not tried again at each insert. The return
    // above leaves it unset, so a later call with a database manager still makes the attempt.
    m_numberingIndexChecked = true;
    m_numberingIndex = false;
    try {
        dmsql::Exec(Decl,
                    dmsql::Text(Decl,
                                QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS \"Decl_numbering\" ON %0 "
                                               "(%1, %2, %3)"),
                                {"Year", "Place", "Valnum"}),
                    {});
        m_numberingIndex = true;
    } catch (const std::exception &e) {
        // rows of earlier versions that share a number; the check before each post still holds
        qWarning().noquote() << "the numbering index of Decl was not made:" << dmsql::ErrorText(e);
    }
}

QString Tdm::NextNumberAfter(const QString &year, const QString &place, int taken)
{
    // Going past the taken number as well guarantees a change even if the query does not see it:
    // highest 41 and taken 42 give "00043".
    return dmRunningNumber(std::max(GetMaxDeclNumber(place, year), taken) + 1);
}

void Tdm::DeclBeforePost(TDataSet *)
{
    if (!m_newDeclPending || Copying())
        return;
    TField *nd = Decl->FieldByName(QStringLiteral("ND"));
    TField *year = Decl->FieldByName(QStringLiteral("Year"));
    TField *place = Decl->FieldByName(QStringLiteral("Place"));
    TField *valnum = Decl->FieldByName(QStringLiteral("Valnum"));
    // With the numbering index the database refuses a number taken meanwhile
    // (RenumberAfterRefusedInsert); without it the number is looked up first.
    if (valnum->IsNull() || !Decl->GetDBManager() || (m_numberingIndex && !m_renumberNeeded))
        return;
    // The number is taken when another workplace stored it since BeforeInsert
    // (or when the database refused it, m_renumberNeeded).
    const QVariant taken =
        m_renumberNeeded
            ? QVariant(1)
            : dmsql::Scalar(Decl,
                            dmsql::Text(Decl,
                                        QStringLiteral("SELECT COUNT(*) FROM %0 WHERE (%2 = :YEAR AND %3 = "
                                                       ":PLACE AND %4 = :VALNUM) OR %1 = :ND"),
                                        {"ND", "Year", "Place", "Valnum"}),
                            {{QStringLiteral("YEAR"), year->AsString()},
                             {QStringLiteral("PLACE"), place->AsString()},
                             {QStringLiteral("VALNUM"), valnum->AsInteger()},
                             {QStringLiteral("ND"), nd->AsString()}});
    // Cleared before the post goes on; left set, it would make RenumberAfterRefusedInsert treat a
    // stored row as refused and post it again.
    m_renumberNeeded = false;
    if (taken.toInt() == 0)
        return;
    const QString number = NextNumberAfter(year->AsString(), place->AsString(), valnum->AsInteger());
    const QString text = nd->AsString();
    // Everything up to the last slash is kept and only place and number are rebuilt: with place
    // "A", "X/Y/A00042" becomes "X/Y/A00043". ND, Valnum and NewKey() must change together.
    nd->SetAsString(text.left(text.lastIndexOf(u'/') + 1) + place->AsString() + number);
    valnum->SetAsInteger(number.toInt());
    NewKey() = nd->AsString();
}

void Tdm::RenumberAfterRefusedInsert(TDataSet *)
{
    if (!m_renumberNeeded) {
        // the row is in the database with its number
        m_newDeclPending = false;
        m_renumberTries = 0;
        return;
    }
    // m_newDeclPending stays set on this path, since DeclBeforePost would otherwise return at once
    // and the same number would be sent again.
    ++m_renumberTries;
    Decl->Edit();
    Decl->Post(); // DeclBeforePost gives it the next free number
}

// --- numbers of other tables --------------------------------------------------------

int Tdm::GetNextTableNumber(TcdsTable *table, const QString &field)
{
    const QVariant max =
        dmsql::Scalar(table, dmsql::Text(table, QStringLiteral("SELECT MAX(%1) FROM %0"), {field}), {});
    // An empty table starts at 1. Gaps are not filled: rows 1, 2 and 5 give 6.
    return max.isNull() ? 1 : max.toInt() + 1;
}

int Tdm::GetNextODocId()
{
    return GetNextTableNumber(ODoc, QStringLiteral("ID"));
}

void Tdm::SetNextNumberInGroup(const QVariant &groupValue, const QString &groupField, TField *field)
{
    // The field must belong to a TcdsTable; its own table is both the one searched and the one
    // edited.
    auto *table = qobject_cast<TcdsTable *>(field->DataSet());
    const QVariant max =
        dmsql::Scalar(table,
                      dmsql::Text(table, QStringLiteral("SELECT MAX(%1) FROM %0 WHERE %2 = :GROUPVALUE"),
                                  {field->FieldName(), groupField}),
                      {{QStringLiteral("GROUPVALUE"), groupValue}});
    // The record is left in edit state with the number set; posting it is up to the caller.
    EditIfBrowsing(table);
    try {
        field->SetAsInteger(max.isNull() ? 1 : max.toInt() + 1);
    } catch (const EZRNError &) {
        // When the field refuses the computed number with an EZRNError, numbering in the group
        // falls back to 1.
        field->SetAsInteger(1);
    }
}
