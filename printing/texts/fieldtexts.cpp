// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/texts/fieldtexts.h"

#include "data/client/cdsquery.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/corrections.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/outtypes.h"
#include "declaration/model/printtexts.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "framework/util/strutils.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "printing/texts/documenttexts.h"
#include "printing/texts/paymenttexts.h"
#include "printing/texts/transittexts.h"
#include "printing/texts/transporttexts.h"

namespace {

const QString s_fieldCrLf = QStringLiteral("\r\n");

// The first row's column of the declaration's rows with those texts.
QString FieldFirstRowText(const QString &table, const QString &column, const QString &nd,
                          const QList<QPair<QString, QString>> &keys)
{
    // Column and table names pass through the schema names, while the placeholders keep the
    // caller's names. For DECL_DKD with the key NGR the conditions are ND = :ND and NGR = :NGR.
    const TSchemaSqlNames names(table);
    QStringList where{names.Column(QStringLiteral("ND")) + QStringLiteral(" = :ND")};
    // Each key names its own placeholder, so a column may appear only once in keys, and ND must
    // not be among them.
    for (const auto &k : keys)
        where << QStringLiteral("%1 = :%2").arg(names.Column(k.first), k.first);
    std::unique_ptr<TcdsQuery> q = CreatePrintTextQuery();
    // Ordering by UNIQ is what makes "first" definite; with LIMIT 1 alone the database could
    // return any matching row.
    q->SetSQLText(QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %4 LIMIT 1")
                      .arg(names.Column(column), names.Table(), where.join(QStringLiteral(" AND ")),
                           names.Column(QStringLiteral("UNIQ"))));
    q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    // The same keys are walked again to bind their values, so every placeholder is filled before
    // the query opens.
    for (const auto &k : keys)
        q->ParamByName(k.first)->SetValue(k.second);
    q->OpenRows();
    // No matching row and an empty column both give an empty string; callers cannot tell them
    // apart.
    return q->IsEmpty() ? QString() : q->Fields(0)->Text();
}

} // namespace

// --- TFLDPrintText -----------------------------------------------------------------------------------

TFLDPrintText::TFLDPrintText(const QString &nd, int npp, quint32 flags)
    : TPrintText(nd, npp, flags), DeclKind(npp != 0 ? GetKdtSettingsType() : GetDeclType())
{}

// The common gate for box fields: a missing field and one switched off in the settings both give
// empty text, so results of FindFieldIn can be passed in unchecked. The settings are those of
// DeclKind, fixed in the constructor: the adjustment's type for a nonzero npp, otherwise the
// declaration's.
QString TFLDPrintText::GetPrintedFieldText(TField *field) const
{
    if (!field || !IsFieldPrinted(DeclKind, QStringLiteral("ct") + field->FieldName()))
        return QString();
    return field->Text();
}

QString TFLDPrintText::JoinFields(const QString &separator, const QList<TField *> &fields,
                                  const QString &initial) const
{
    // The initial text is treated like another part. With ", " as separator, "A" as initial text
    // and the values "" and "B", the result is "A, B".
    QString text = initial;
    for (TField *f : fields)
        text = JoinNonEmptyArray(separator, {text, GetPrintedFieldText(f)});
    return text;
}

// The order of the data sets is a priority. The first one that has the column wins even if its
// value is empty, and null data sets are passed over.
TField *TFLDPrintText::FindFieldIn(const QString &name, const QList<TDataSet *> &dataSets)
{
    for (TDataSet *ds : dataSets)
        if (TField *f = ds ? ds->FindField(name) : nullptr)
            return f;
    return nullptr;
}

QString TFLDPrintText::JoinFieldsByName(const QString &initial, const QString &separator,
                                        const QStringList &names, const QList<TDataSet *> &dataSets) const
{
    QList<TField *> fields;
    // The text follows the order of names, not that of the columns. A name found nowhere leaves a
    // null in the list, which later prints as nothing.
    for (const QString &n : names)
        fields << FindFieldIn(n, dataSets);
    return JoinFields(separator, fields, initial);
}

// --- boxes 2, 8 and 14 ---------------------------------------------------------------------------------

TPartyPrintText::TPartyPrintText(const QString &nd, int npp, quint32 flags, int box)
    : TFLDPrintText(nd, npp, flags), m_box(box)
{}

// Builds the party's box line by line: the leading line, the name, the address, the mark and the
// last group of numbers. Fields are looked up by box prefix and suffix, so one method serves boxes
// 2, 8 and 14.
QString TPartyPrintText::GetBoxText(int)
{
    if (!dm)
        return QString();
    // Single-digit boxes are padded: box 2 gives "G02", so the suffix "3A" finds G023A; box 14
    // gives "G14".
    const QString p = m_box == 14 ? QStringLiteral("G14") : QStringLiteral("G0%1").arg(m_box);
    // An adjustment has all these fields in kdt. A declaration splits them between Decl, read
    // through h, and decl_reg, read through r.
    const QList<TDataSet *> head = NPP != 0 ? QList<TDataSet *>{dm->kdt} : QList<TDataSet *>{dm->Decl};
    const QList<TDataSet *> reg = NPP != 0 ? QList<TDataSet *>{dm->kdt} : QList<TDataSet *>{dm->decl_reg};
    const auto h = [&](const char *suffix) { return FindFieldIn(p + QLatin1String(suffix), head); };
    const auto r = [&](const char *suffix) { return FindFieldIn(p + QLatin1String(suffix), reg); };
    QStringList lines;
    QString top;
    // The field with suffix 3A decides for the whole group: if it is empty or hidden, the two
    // fields before it are left out too. Box 14 takes suffix 31A where the others take 31AA.
    if (!GetPrintedFieldText(h("3A")).isEmpty())
        top = m_box == 14 ? JoinFields(QStringLiteral(", "), {r("31A"), r("31AN"), h("3A")})
                          : JoinFields(QStringLiteral(", "), {r("31AA"), r("31AN"), h("3A")});
    // With the setting on, the 2A field and the group after it are separated by a line break; with
    // it off, by a comma.
    const QString sep = GetSettingFlag(QStringLiteral("ГоловнаяНаОднойСтроке2011"), false)
                            ? s_fieldCrLf
                            : QStringLiteral(", ");
    top = JoinNonEmptyArray(sep, {GetPrintedFieldText(h("2A")), top});
    if (!top.isEmpty())
        lines << top;
    if (const QString name = GetPrintedFieldText(h("2")); !name.isEmpty())
        lines << name;
    // Same rule as for 3A: the codes print only together with a visible address.
    if (!GetPrintedFieldText(h("3")).isEmpty())
        lines << JoinFields(QStringLiteral(", "), {r("31"), r("31N"), h("3")});
    // The mark is read directly, not through the field settings, so hiding the field there does
    // not suppress the wording. "1" counts for boxes 2 and 8, "2" only for box 8.
    if (m_box != 14) {
        TField *mark = r("9");
        const QString value = mark ? mark->Text() : QString();
        if (value == u"1")
            lines << QStringLiteral("контрагент");
        else if (m_box == 8 && value == u"2")
            lines << QStringLiteral("разные по списку");
    }
    // This line is added without a test for emptiness, so the list always has at least one line,
    // and a party with no data still gives one CR LF.
    lines << JoinFields(QStringLiteral(" "), {r("81A"), r("821"), r("822"), r("823"), r("83")});
    QString text;
    // Every line is ended, not merely separated, so the text always finishes with CR LF.
    for (const QString &line : lines)
        text += line + s_fieldCrLf;
    return text;
}

QString TG02PrintText::GetTitle() const
{
    return QStringLiteral("Графа 2");
}

QString TG02PrintText::GetCaption() const
{
    return QStringLiteral("Отправитель");
}

QString TG08PrintText::GetTitle() const
{
    return QStringLiteral("Графа 8");
}

QString TG08PrintText::GetCaption() const
{
    return QStringLiteral("Получатель");
}

QString TG14PrintText::GetTitle() const
{
    return QStringLiteral("Графа 14");
}

QString TG14PrintText::GetCaption() const
{
    return QStringLiteral("Декларант");
}

// --- box 16 --------------------------------------------------------------------------------------------

QString TG16PrintText::GetTitle() const
{
    return QStringLiteral("Графа 16");
}

QString TG16PrintText::GetCaption() const
{
    return QStringLiteral("Местонахождение товара");
}

QString TG16PrintText::GetBoxText(int)
{
    // This box is filled from the declaration's data sets only; an adjustment gets empty text.
    if (NPP != 0 || !dm)
        return QString();
    // For each name decl_reg is tried before Decl, and hidden fields drop out.
    QString place = JoinFieldsByName(
        QString(), QStringLiteral(", "),
        {QStringLiteral("G300"), QStringLiteral("G3012"), QStringLiteral("G30ZONE"), QStringLiteral("G30")},
        {dm->decl_reg, dm->Decl});
    // The number is attached to the place without a space: "A" and "5" give "A(5)". It is read
    // without the visibility check that the place fields go through.
    if (const QString number = PrintFieldText(dm->decl_reg, "G30121"); !number.isEmpty())
        place = QStringLiteral("%1(%2)").arg(place, number);
    place = JoinNonEmptyArray(s_fieldCrLf,
                              {place, PrintFieldText(dm->decl_reg, "G30Addr"),
                               PrefixIfNotEmpty(QStringLiteral("Рег. № свидетельства о включении в реестр:"),
                                                PrintFieldText(dm->decl_reg, "G30AEODocID"))});
    // The setting is off by default, which also spares the two queries below.
    if (GetSettingFlag(QStringLiteral("PRINT_NTRANS"), false)) {
        // Only the first row by UNIQ is shown, however many rows the declaration has under NGR
        // "18"; the container below follows the same rule with its two keys.
        const QString vehicle = FieldFirstRowText(QStringLiteral("DECL_DKD"), QStringLiteral("NTRANS"), ND,
                                                  {{QStringLiteral("NGR"), QStringLiteral("18")}});
        const QString container = FieldFirstRowText(QStringLiteral("DCLDINFO"), QStringLiteral("TEXT1"), ND,
                                                    {{QStringLiteral("NGR"), QStringLiteral("31")},
                                                     {QStringLiteral("TYP_NGR"), QStringLiteral("03")}});
        place =
            JoinNonEmptyArray(s_fieldCrLf, {place, PrefixIfNotEmpty(QStringLiteral("Транспорт: "), vehicle),
                                            PrefixIfNotEmpty(QStringLiteral("Контейнер: "), container)});
    }
    return place;
}

// --- box 30 --------------------------------------------------------------------------------------------

QString TG30PrintText::GetTitle() const
{
    return QStringLiteral("Графа 30");
}

QString TG30PrintText::GetCaption() const
{
    return QStringLiteral("Местонахождение товара");
}

// This setting decides where the address goes: off, it stands in the box; on, it moves to the
// supplement. GetBoxText and GetSupplementText must both ask here, or the address would print
// twice or not at all.
bool TG30PrintText::IsSupplementOn()
{
    return GetSettingFlag(QStringLiteral("Гр30Дополнение"), false);
}

bool TG30PrintText::IsPrinted(int)
{
    // The correction is looked up with goods number 0 whatever the argument, as box 30 is treated
    // as belonging to the declaration as a whole.
    return (Flags & ptfCorrected) == 0 || IsFieldCorrectedOrGroup(ND, NPP, 0, QStringLiteral("G30"));
}

QString TG30PrintText::Place() const
{
    if (!dm)
        return QString();
    // The parts are the same as in box 16, but here an adjustment is served too, from kdt alone.
    return JoinFieldsByName(
        QString(), QStringLiteral(", "),
        {QStringLiteral("G300"), QStringLiteral("G3012"), QStringLiteral("G30ZONE"), QStringLiteral("G30")},
        NPP != 0 ? QList<TDataSet *>{dm->kdt} : QList<TDataSet *>{dm->decl_reg, dm->Decl});
}

QString TG30PrintText::Address() const
{
    if (!dm)
        return QString();
    // For an adjustment each part is sought in kdt first and in kdt_reg only if kdt lacks the
    // column; a declaration uses decl_reg alone.
    return JoinFieldsByName(
        QString(), QStringLiteral(", "),
        {QStringLiteral("G30CNTRY"), QStringLiteral("G30CNTRYN"), QStringLiteral("G30POST"),
         QStringLiteral("G30SUBD"), QStringLiteral("G30DISTRICT"), QStringLiteral("G30TOWN"),
         QStringLiteral("G30CITY"), QStringLiteral("G30STREET"), QStringLiteral("G30HOUSE"),
         QStringLiteral("G30ROOM")},
        NPP != 0 ? QList<TDataSet *>{dm->kdt, dm->kdt_reg} : QList<TDataSet *>{dm->decl_reg});
}

QString TG30PrintText::Document() const
{
    if (!dm)
        return QString();
    // The casts give both branches of the conditional the same pointer type.
    TDataSet *docs = NPP != 0 ? static_cast<TDataSet *>(dm->kdt_reg) : dm->decl_reg;
    TDataSet *own = NPP != 0 ? static_cast<TDataSet *>(dm->kdt) : dm->decl_reg;
    QString number = GetPrintedFieldText(FindFieldIn(QStringLiteral("G30AEODOCID"), {docs}));
    // G301 steps in when G30AEODOCID is missing, empty or hidden by the settings. The date below
    // is G301D whichever number was taken.
    if (number.isEmpty())
        number = GetPrintedFieldText(FindFieldIn(QStringLiteral("G301"), {own}));
    // The word " от " appears only between a number and a date; either one alone prints without
    // it.
    return JoinNonEmptyArray(QStringLiteral(" от "),
                             {number, GetPrintedFieldText(FindFieldIn(QStringLiteral("G301D"), {own}))});
}

QString TG30PrintText::GetBoxText(int)
{
    const QString address = Address();
    QString box = Place();
    // With the supplement off the address follows the place, and the document comes last in either
    // case.
    if (!IsSupplementOn())
        box = JoinNonEmptyArray(QStringLiteral(", "), {box, address});
    box = JoinNonEmptyArray(QStringLiteral(", "), {box, Document()});
    // The mark needs the caller's flag, the setting and an address to refer to. It is joined with
    // a space, so it is not set off by a comma like the parts.
    if ((Flags & ptfG30Supplement) && IsSupplementOn() && !address.isEmpty())
        box += u' ' + SupplementMark();
    return box;
}

QString TG30PrintText::GetSupplementText(int g32)
{
    // Only an adjustment is asked whether it was corrected; a declaration's supplement depends on
    // the setting and the address alone.
    if (!IsSupplementOn() || (NPP != 0 && !IsPrinted(g32)))
        return QString();
    const QString address = Address();
    // An empty address returns as it is, so no header is left standing without text.
    return address.isEmpty() ? address : GetHeader(g32) + address;
}

// --- the header and footer documents -------------------------------------------------------------------

THDRPrintText::THDRPrintText(const QString &nd, int npp, quint32 flags) : TPrintDoc(nd, npp, flags)
{
    // The texts are handed over to the document as unique pointers and added in box order: 18, 20,
    // 21, 29, 30. Box 20 takes part only when IsDeclTypeCond7 holds at construction.
    Add(std::make_unique<TG18PrintText>(nd, npp, flags));
    if (IsDeclTypeCond7())
        Add(std::make_unique<TEECG20PrintText>(nd, npp, flags));
    Add(std::make_unique<TG21PrintText>(nd, npp, flags));
    Add(std::make_unique<TG29PrintText>(nd, npp, flags));
    Add(std::make_unique<TG30PrintText>(nd, npp, flags));
}

TFTRPrintText::TFTRPrintText(const QString &nd, int npp, quint32 flags) : TPrintDoc(nd, npp, flags)
{
    Add(std::make_unique<TIPOPrintText>(nd, npp, flags));
    Add(std::make_unique<TG40PrintText>(nd, npp, flags));
    Add(std::make_unique<TG44PrintText>(nd, npp, flags));
    // This text is optional and off by default. It is built with flags 0 instead of the
    // document's, so ptfCorrected and the other flags do not reach it.
    if (GetSettingFlag(QStringLiteral("Гр47Дополнение"), false))
        Add(std::make_unique<TG47PrintText>(nd, npp, 0));
}
