// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/phrases.h"

#include "declaration/model/dd.h"
#include "declaration/model/dm_p.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/strutils.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"

namespace {

// Keeps frequently used texts as rows of dd->Frase and remembers the last one chosen.
// AddPhraseValues and AddRecordAsPhrase build parallel lists of column names and values and hand
// them to AddPhrase, which asks PhraseExists for a duplicate before it appends and posts a row.
// Both the test and the store turn values into text with PhraseValueText and put GRAFA in upper
// case, so that like is compared with like. Date columns take part in storing but not in the test.
// The last choice lives apart, in a function static that SetLastChosenPhrase replaces as a whole.
bool PhraseIsDate(const TField *f)
{
    return f->DataType() == ftDate || f->DataType() == ftDateTime;
}

} // namespace

const QStringList &PhraseColumns()
{
    static const QStringList s_columns{QStringLiteral("GRAFA"), QStringLiteral("F1"), QStringLiteral("F2"),
                                       QStringLiteral("F3"),    QStringLiteral("F4"), QStringLiteral("F5"),
                                       QStringLiteral("F6"),    QStringLiteral("F7"), QStringLiteral("F8"),
                                       QStringLiteral("F9"),    QStringLiteral("D1"), QStringLiteral("D2"),
                                       QStringLiteral("D3")};
    return s_columns;
}

TLastPhrase &LastChosenPhrase()
{
    static TLastPhrase s_last;
    return s_last;
}

QStringList PhraseFieldLines(TDataSet *row)
{
    return GetFieldValues(row).lines;
}

void SetLastChosenPhrase(TDataSet *row)
{
    TLastPhrase last;
    for (int i = 1; i <= 9; ++i) {
        TField *f = row->FindField(QStringLiteral("F%1").arg(i));
        // A missing column still adds an empty text, so the list keeps nine entries and Text(3)
        // stays F3.
        QString text = f ? f->AsString() : QString();
        if (i <= 2)
            text.replace(u'|', QStringLiteral("\r\n"));
        last.texts.append(text);
    }
    for (int i = 1; i <= 3; ++i) {
        TField *f = row->FindField(QStringLiteral("D%1").arg(i));
        // A null or missing date is kept as an invalid QDate, so that D2 stays at index 1.
        last.dates.append(f && !f->IsNull() ? DateTimeToQDate(f->AsDateTime()) : QDate());
    }
    last.fields = PhraseFieldLines(row);
    LastChosenPhrase() = last;
}

QString PhraseValueText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QChar:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    // A QDate or QDateTime ends here as an empty text, so dates must be passed as serial numbers.
    default:
        return QString();
    }
}

bool PhraseExists(const QStringList &names, const QVariantList &values)
{
    TcdsTable *frase = dd->Frase;
    QStringList conditions;
    dmsql::TValues params;
    for (int i = 0; i < names.size() && conditions.size() < 13; ++i) {
        TField *f = frase->FindField(names[i]);
        if (!f || PhraseIsDate(f) || f->FieldKind() != fkData)
            continue;
        const QString column = dmsql::Column(frase, f->FieldName());
        // The parameter is numbered by the position in names, so it stays unique when columns are
        // skipped: names 0 and 2 give P0 and P2.
        const QString param = QStringLiteral("P%1").arg(i);
        QString text = PhraseValueText(values.value(i));
        if (f->FieldName().compare(QStringLiteral("GRAFA"), Qt::CaseInsensitive) == 0)
            text = text.toUpper();
        // an empty text is stored as null
        if (text.isEmpty())
            conditions << QStringLiteral("(%1 IS NULL OR %1 = :%2)").arg(column, param);
        else
            conditions << QStringLiteral("%1 = :%2").arg(column, param);
        params.append({param, text});
    }
    // With nothing to compare, as with dates alone, the phrase counts as new.
    if (conditions.isEmpty())
        return false;
    const QString sql = dmsql::Text(frase, QStringLiteral("SELECT COUNT(*) FROM %0\nWHERE "), {}) +
                        conditions.join(QStringLiteral(" AND "));
    return dmsql::Scalar(frase, sql, params).toInt() > 0;
}

int AddPhrase(const QStringList &names, const QVariantList &values, int mode)
{
    if (PhraseExists(names, values)) {
        if (mode == 0)
            ShowWarningMsg(QStringLiteral("Запись уже находится в списке фраз"));
        return 0;
    }
    TcdsTable *frase = dd->Frase;
    if (!frase->Active())
        frase->Open();
    frase->Append();
    // In mode 0 one "yes" covers the later columns of the same row; in the other modes texts are
    // cut without a question.
    bool cutAllowed = mode != 0;
    for (int i = 0; i < names.size(); ++i) {
        TField *f = frase->FindField(names[i]);
        if (!f || f->FieldKind() != fkData)
            continue;
        QString text = PhraseValueText(values.value(i));
        if (f->FieldName().compare(QStringLiteral("GRAFA"), Qt::CaseInsensitive) == 0)
            text = text.toUpper();
        if (PhraseIsDate(f)) {
            bool ok = false;
            const double serial = text.toDouble(&ok);
            if (ok)
                f->SetAsDateTime(serial);
            continue;
        }
        if (text.isEmpty())
            continue;
        if (f->DataType() != ftMemo && f->Size() > 0 && text.size() > f->Size()) {
            if (!cutAllowed) {
                if (!AskYesNo(QStringLiteral("В справочнике фраз можно сохранить сведения длиной не более %1 "
                                             "символов. Часть данных будет потеряна. Продолжить?")
                                  .arg(f->Size()))) {
                    // The row was already appended, so it must be dropped before leaving.
                    frase->Cancel();
                    return 0;
                }
                cutAllowed = true;
            }
            text = text.left(f->Size());
        }
        f->SetAsString(text);
    }
    // The identifier must be set before Post, since SetFavourite then names the stored row by it.
    // One that the row already has is kept.
    TField *guid = frase->FieldByName(QStringLiteral("GUID"));
    if (guid->IsNull() || guid->AsString().isEmpty())
        guid->SetAsString(NewGUIDString());
    frase->Post();
    dd->SetFavourite(frase->TableName, guid->AsString(), true);
    if (mode == 0)
        ShowInfoMsg(QStringLiteral("Запись добавлена в список"));
    return 1;
}

int AddPhraseValues(const QString &group, const QVariantList &values, int mode)
{
    QStringList names{QStringLiteral("GRAFA")};
    QVariantList all{group};
    // GRAFA takes the first of the thirteen columns, so at most twelve values are used and later
    // ones are ignored.
    for (int i = 0; i < values.size() && i + 1 < PhraseColumns().size(); ++i) {
        names << PhraseColumns()[i + 1];
        all << values[i];
    }
    return AddPhrase(names, all, mode);
}

int AddRecordAsPhrase(const QString &group, TcdsTable *table, int mode)
{
    QStringList names{QStringLiteral("GRAFA")};
    QVariantList values{group};
    for (const QString &entry : std::as_const(table->FraseList)) {
        // An entry "NAME=F1" copies the table's field NAME to the phrase column F1; lines without
        // "=" are passed over.
        const qsizetype eq = entry.indexOf(u'=');
        if (eq < 0)
            continue;
        TField *f = table->FindField(entry.left(eq).trimmed());
        if (!f || f->IsNull())
            continue;
        names << entry.mid(eq + 1).trimmed();
        // A date goes as its serial number, because PhraseValueText gives an empty text for date
        // values.
        values << (PhraseIsDate(f) ? QVariant(f->AsFloat()) : f->AsVariant());
    }
    return AddPhrase(names, values, mode);
}
