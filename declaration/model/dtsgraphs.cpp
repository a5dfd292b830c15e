// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/dtsgraphs.h"

#include "data/intf/dbtools.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"

namespace {

// A box whose four fields follow its stem: the stem, stem + "S", + "K", + "KV".
TDTSGraphList::TGraph DtsGraphsStem(const char *label, const char *caption, const char *stem)
{
    TDTSGraphList::TGraph g;
    // The label and caption hold Cyrillic text, so they go through UTF-8 decoding; reading them as
    // Latin-1 would garble them and break label look-ups. The field names below are plain ASCII.
    g.Columns[TDTSGraphList::colLabel] = QString::fromUtf8(label);
    g.Columns[TDTSGraphList::colCaption] = QString::fromUtf8(caption);
    // A null or empty stem leaves the four field columns empty, for a box that has only a label
    // and a caption. Stem "D13A" gives "D13A", "D13AS", "D13AK" and "D13AKV".
    if (stem && *stem) {
        const QString s = QLatin1String(stem);
        g.Columns[TDTSGraphList::colRouble] = s;
        g.Columns[TDTSGraphList::colAmount] = s + u'S';
        g.Columns[TDTSGraphList::colRate] = s + u'K';
        g.Columns[TDTSGraphList::colCurrency] = s + QStringLiteral("KV");
    }
    return g;
}

// Serves boxes whose field names do not follow one stem. The null stem makes DtsGraphsStem fill
// only the label and caption, then the four names are set one by one; an empty literal means the
// box has no such field.
TDTSGraphList::TGraph DtsGraphsFields(const char *label, const char *caption, const char *rouble,
                                      const char *amount, const char *rate, const char *currency)
{
    TDTSGraphList::TGraph g = DtsGraphsStem(label, caption, nullptr);
    g.Columns[TDTSGraphList::colRouble] = QLatin1String(rouble);
    g.Columns[TDTSGraphList::colAmount] = QLatin1String(amount);
    g.Columns[TDTSGraphList::colRate] = QLatin1String(rate);
    g.Columns[TDTSGraphList::colCurrency] = QLatin1String(currency);
    return g;
}

TDTSGraphList::TGraph DtsGraphsBase11(const char *label, const char *caption)
{
    return DtsGraphsFields(label, caption, "D112", "D111", "D113K", "D113KV");
}

// Boxes 13а to 16 of the forms 1 and 3 (and of the first lists of form 2).
QList<TDTSGraphList::TGraph> DtsGraphsAdditions(const char *box15)
{
    // The caption of box 15 is a parameter because it is the one thing that differs between the
    // kinds sharing these eight boxes.
    return {
        DtsGraphsStem("13а", "Комиссионные", "D13A"),
        DtsGraphsStem("13б", "Контейнеры, тара и упаковка", "D13B"),
        DtsGraphsStem("14а", "Сырье, материалы и др. комплектующие", "D14A"),
        DtsGraphsStem("14б", "Инструменты и др.", "D14B"),
        DtsGraphsStem("14в", "Материалы, израсходованные при производстве", "D14C"),
        DtsGraphsStem("14г", "Инженерная проработка, чертежи", "D14D"),
        DtsGraphsStem("15", box15, "D15"),
        DtsGraphsStem("16", "Часть дохода, которая подлежит возврату", "D16"),
    };
}

// Builds the box table of one kind. The same field can sit in different boxes from kind to kind:
// "D17A" belongs to box 17 in kind 0 but to 12а in kind 1. A field name therefore tells a box only
// together with its kind.
QList<TDTSGraphList::TGraph> DtsGraphsOfKind(int kind)
{
    switch (kind) {
    case 0:
    case 5: {
        QList<TDTSGraphList::TGraph> rows{
            DtsGraphsBase11("11а", "Основа для определения таможенной стоимости"),
            DtsGraphsFields("11б", "Косвенные платежи", "D114", "D114", "", ""),
        };
        // Appending in this order keeps the boxes in form order, which is also the index order
        // seen through GetGraph and FindRow. In kind 0 the additions take indexes 2 to 9, so box
        // 17 has index 10.
        rows += DtsGraphsAdditions("Лицензионные и подобные платежи");
        rows += {
            DtsGraphsStem("17", "Расходы на транспортировку", "D17A"),
            DtsGraphsStem("18", "Расходы на погрузку,выгрузку и обработк", "D17B"),
            DtsGraphsStem("19", "Страхование", "D17C"),
            DtsGraphsStem("21", "Расходы по монтажу, сборке...", "D19"),
            DtsGraphsStem("22", "Расходы по доставке после ввоза", "D20"),
            DtsGraphsStem("23", "Таможенные пошлины, налоги и сборы", "D21"),
        };
        return rows;
    }
    case 1:
        return {
            DtsGraphsStem("12а", "корректировка на количество (-)", "D17A"),
            DtsGraphsStem("12б", "корректировка на коммерческий уровень (-)", "D17B"),
            DtsGraphsStem("12в", "корректировка на разницу в расходах по перевозке (-)", "D17C"),
            DtsGraphsStem("12г", "корректировка на разницу в расходах по погрузке (-)", "D17T"),
            DtsGraphsStem("12д", "корректировка на разницу в расходах на страхование (-)", "D13A"),
            DtsGraphsStem("14а", "корректировка на количество (+)", "D14A"),
            DtsGraphsStem("14б", "корректировка на коммерческий уровень (+)", "D14B"),
            DtsGraphsStem("14в", "корректировка на разницу в расходах по перевозке (+)", "D14C"),
            DtsGraphsStem("14г", "корректировка на разницу в расходах по погрузке (+)", "D14D"),
            DtsGraphsStem("14д", "корректировка на разницу в расходах на страхование (+)", "D13B"),
        };
    case 2:
        return {
            DtsGraphsStem("12", "Прибыль, комиссионные, торговые и иные подобные наценки", "D12"),
            DtsGraphsStem("13", "Ввозные таможенные пошлины, налоги, сборы и иные платежи", "D13A"),
            DtsGraphsStem("14", "Расходы по транспортировке и иные накладные расходы", "D14A"),
            DtsGraphsStem("15", "Стоимость переработки товаров в Российской Федерации", "D15"),
        };
    case 3:
        // The label "11" is special here: CollectFieldNames matches it exactly, so D112, D111,
        // D113K and D113KV of this box are left out, while 11а and 11б of the same list are
        // collected.
        return {
            DtsGraphsBase11("11", "Расходы по изготовлению/приобретению материалов ..."),
            DtsGraphsStem("11а", "Расходы на тару и упаковку", "D17B"),
            DtsGraphsStem("11б", "Проектир., разработка, ... на территории РФ", "D17C"),
            DtsGraphsStem("12а", "Расходы на сырье, материалы и комплектующие", "D12"),
            DtsGraphsStem("12б", "Расходы на инструменты, штампы, формы для производства", "D13A"),
            DtsGraphsStem("12в", "Материалы, израсходованные при производстве", "D13B"),
            DtsGraphsStem("12г", "Проектир., разработка, ... вне территории РФ", "D13C"),
            DtsGraphsStem("12ж", "Иные расходы, связанные с производством ввозимых товаров", "D12G"),
            DtsGraphsStem("13", "Сумма прибыли и коммерческих и управленческих расходов", "D14C"),
            DtsGraphsStem("14", "Расходы по перевозке товаров до места прибытия", "D14D"),
            DtsGraphsStem("15", "Расходы по погрузке, выгрузке/перегрузке", "D15"),
            DtsGraphsStem("16", "Расходы на страхование", "D16"),
        };
    case 4: // form 2 method 6 has no boxes, as form 4 method 6: its sheet and the totals open
        return {};
    case 6:
    case 7:
    case 8:
        return DtsGraphsAdditions("Платежи за использование ОИС");
    case 9:
        // Box 17б has no stem here, so it is found by label or caption but adds no field names to
        // collect or clear.
        return {
            DtsGraphsStem("13а", "корректировка на количество (±)", "D17A"),
            DtsGraphsStem("13б", "корректировка на коммерческий уровень (±)", "D17B"),
            DtsGraphsStem("17б", "таможенная стоимость в долларах", nullptr),
        };
    case 10:
        // Box 17б of this kind has a currency field only, "D18K"; its rouble, amount and rate
        // columns stay empty.
        return {
            DtsGraphsBase11("12а", "Расходы на изгот./приобретение материалов. производство, ..."),
            DtsGraphsStem("12б", "Суммы прибыли и коммерческих и управленческих расходов", "D14C"),
            DtsGraphsFields("17б", "таможенная стоимость в долларах", "", "", "", "D18K"),
        };
    default:
        return {};
    }
}

} // namespace

TDTSGraphList::TDTSGraphList(int kind) : m_kind(kind), m_rows(DtsGraphsOfKind(kind)) {}

// The reference points into the list's own rows, so it must not outlive this object.
const TDTSGraphList::TGraph &TDTSGraphList::GetGraph(int index) const
{
    if (index < 0 || index >= Count())
        throw EZRNError(QStringLiteral("Некорректный индекс графы"));
    return m_rows[index];
}

namespace {

bool DtsGraphsSameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

bool TDTSGraphList::ContainsName(const QString &name) const
{
    int index = -1;
    return FindRow(name, index);
}

bool TDTSGraphList::HasInColumn(const QString &name, int column) const
{
    int index = -1;
    return FindRowInColumn(name, column, index);
}

bool TDTSGraphList::FindRow(const QString &name, int &index) const
{
    index = -1;
    // Unused columns are stored as empty text, so without this check an empty name would match the
    // first box with a gap, such as 11б in kind 0.
    if (name.isEmpty())
        return false;
    // Every column is compared, label and caption included, so a box can be found by a field name
    // or by its label. In kind 0 "d17as" gives index 10, through the amount field of box 17.
    for (int r = 0; r < Count(); ++r)
        for (const QString &column : m_rows[r].Columns)
            if (DtsGraphsSameName(column, name)) {
                index = r;
                return true;
            }
    return false;
}

bool TDTSGraphList::FindRowInColumn(const QString &name, int column, int &index) const
{
    index = -1;
    if (name.isEmpty() || column < 0 || column >= colCount)
        return false;
    for (int r = 0; r < Count(); ++r)
        if (DtsGraphsSameName(m_rows[r].Columns[column], name)) {
            index = r;
            return true;
        }
    return false;
}

QString TDTSGraphList::MapName(const QString &name, int column) const
{
    int index = -1;
    // The name comes back unchanged only when the column is out of range or no box matches. A
    // match with an empty column gives empty text: in kind 0 "D17A" with colCurrency gives
    // "D17AKV", but "D114" with colRate gives "".
    if (column < 0 || column >= colCount || !FindRow(name, index))
        return name;
    return m_rows[index].Columns[column];
}

bool TDTSGraphList::FindByLabel(const QString &label, TGraph &graph) const
{
    // Only the argument is lowered, because the labels in the tables are already lower case; a new
    // label with a capital letter would never be found. The letters must be Cyrillic, as a Latin
    // "a" does not equal "а".
    const QString lower = label.toLower();
    for (const TGraph &g : m_rows)
        if (g.Columns[colLabel] == lower) {
            // The caller's graph is written only on a match and keeps its old content otherwise.
            graph = g;
            return true;
        }
    return false;
}

QString TDTSGraphList::ColumnOfLabel(const QString &label, int column) const
{
    TGraph g;
    if (column < 0 || column >= colCount || !FindByLabel(label, g))
        return QString();
    return g.Columns[column];
}

QString TDTSGraphList::LabelOfField(const QString &field) const
{
    QString label;
    if (field.isEmpty())
        return label;
    // The loops do not stop at a match, so a later box overwrites the label of an earlier one.
    // Labels and captions are not searched, unlike in FindRow.
    for (const TGraph &g : m_rows)
        for (int c = colRouble; c <= colCurrency; ++c)
            if (DtsGraphsSameName(g.Columns[c], field))
                label = g.Columns[colLabel];
    return label;
}

void TDTSGraphList::CollectFieldNames(QStringList &list) const
{
    for (const TGraph &g : m_rows) {
        if (g.Columns[colLabel] == u"11")
            continue;
        // The check against the list drops repeats within a box, such as "D114" in both the rouble
        // and amount columns of 11б, and also names the caller had already put there. One list can
        // thus gather several kinds.
        for (int c = colRouble; c <= colCurrency; ++c)
            if (!g.Columns[c].isEmpty() && !list.contains(g.Columns[c]))
                list.append(g.Columns[c]);
    }
}

void TDTSGraphList::ClearFields(TDataSet *table) const
{
    QStringList names;
    CollectFieldNames(names);
    for (const QString &name : std::as_const(names)) {
        TField *f = table->FindField(name);
        // Fields the table lacks are passed over, and so are fields already null, so a row with
        // nothing to clear is not put into edit state.
        if (!f || f->IsNull())
            continue;
        EditDataSet(table);
        // The row is not posted here; that is left to the caller.
        f->Clear();
    }
}

QList<int> DtsFormGraphKinds(int form)
{
    switch (form) {
    case 1:
        return {0};
    case 2:
        return {1, 2, 3, 5};
    case 3:
        return {6, 7};
    case 4:
        // Kind 11 has no boxes in DtsGraphsOfKind, so code that walks these kinds must cope with a
        // Count of 0.
        return {8, 9, 10, 11};
    default:
        return {};
    }
}

QString LatinizeSuffix(const QString &text)
{
    QString t = text.toUpper();
    // Taking the last character of an empty string is not allowed in Qt, so empty text leaves
    // before back() is used.
    if (t.isEmpty())
        return t;
    static const QString cyrillic = QStringLiteral("АБВГДЕЖ");
    // The letter is replaced by its position in the Cyrillic row, not by sound or shape: "14г"
    // becomes "14Г", index 3, and so "14D". Text ending in a digit or another letter is only
    // upper-cased, and Cyrillic letters before the last one stay.
    if (const qsizetype i = cyrillic.indexOf(t.back()); i >= 0)
        t.back() = QChar(char16_t(u'A' + i));
    return t;
}
