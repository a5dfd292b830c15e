// SPDX-License-Identifier: GPL-3.0-or-later
// Filling the declaration from the vehicle cards: the vehicles of the
// reverse side, the goods description with its supplement, weights and
// additional units, the goods characteristics, the commodity code, the
// documents of graph 44 and the DTS cost lines, per goods item and card.
#include "declaration/model/cardfill.h"

#include "declaration/model/currentrow_p.h"
#include "declaration/model/dd.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/dtssettingstypes.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/goodsrules.h"
#include "declaration/model/listservices.h"
#include "declaration/model/transportrules.h"

#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/intf/dbtools.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/field.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <QtCore/QDebug>
#include <QtCore/QHash>
#include <QtCore/QScopeGuard>
#include <QtGui/QGuiApplication>

namespace {

// The helpers below test the result for null, so a table without the field reads as an unset value
// there.
TField *CfField(TDataSet *t, const char *name)
{
    return t->FindField(QLatin1String(name));
}

// Set means present, not null and not blank: a text of spaces counts as unset. This decides which
// parts of a card reach the description and the declaration.
bool CfSet(TDataSet *t, const char *name)
{
    TField *f = CfField(t, name);
    return f && !f->IsNull() && !f->AsString().trimmed().isEmpty();
}

QString CfText(TDataSet *t, const char *name)
{
    TField *f = CfField(t, name);
    return f ? f->AsString() : QString();
}

// A missing or null field gives 0, so a caller that must tell "no value" from zero asks CfSet
// first.
double CfNumber(TDataSet *t, const char *name)
{
    TField *f = CfField(t, name);
    return f && !f->IsNull() ? f->AsFloat() : 0.0;
}

// A number as the description writes it: no trailing zeros.
QString CfNumberText(TDataSet *t, const char *name)
{
    // Up to 15 significant digits: 1998.0 gives "1998" and 110.50 gives "110.5".
    return QString::number(CfNumber(t, name), 'g', 15);
}

// The names already looked up while a filling runs (its cards share a few codes).
QHash<QString, QString> *s_cfNames = nullptr;

// Gives the NAME of a code from a reference table, empty when the code is empty or unknown. While
// FillDeclFromCards runs, s_cfNames points to its local cache; at other times the pointer is null
// and each call looks the code up.
QString CfRefName(const char *table, const QString &code)
{
    if (code.isEmpty())
        return QString();
    // The tab keeps table and code apart, so that two different pairs do not run together into one
    // key.
    const QString key = QLatin1String(table) + QLatin1Char('\t') + code;
    if (s_cfNames)
        if (const auto it = s_cfNames->constFind(key); it != s_cfNames->constEnd())
            return *it;
    const TRefValue v = RefLookup(QLatin1String(table), QStringLiteral("CODE"), code);
    const QString name = v.found() ? v.text("NAME") : QString();
    // An unknown code is kept as an empty name as well, which spares a second vain lookup.
    if (s_cfNames)
        s_cfNames->insert(key, name);
    return name;
}

// Copies a card value into a field of another table; null stays null.
void CfCopy(TDataSet *to, const char *target, TDataSet *from, const char *source)
{
    TField *t = CfField(to, target);
    TField *s = CfField(from, source);
    // A field missing on either side skips the pair without an error, so the target keeps its
    // value.
    if (!t || !s)
        return;
    if (s->IsNull())
        t->Clear();
    else
        t->SetAsVariant(s->AsVariant());
}

void CfPostPending(TDataSet *t)
{
    if (t && t->Active() && IsEditState(t->State()))
        t->Post();
}

// The details of the goods list the filling reads and writes, shown again
// for the current goods item: while the run's goods list has its controls
// off, its other details (and its windows) wait for the end.
void CfFollowGoods(const QList<TDataSet *> &details)
{
    // Setting the same master source again is deliberate: it makes the detail read its rows for
    // the current goods item. Closed tables and those without a master source are passed over.
    for (TDataSet *t : details)
        if (t && t->Active() && t->MasterSource())
            t->SetMasterSource(t->MasterSource());
}

void CfEdit(TDataSet *t)
{
    // A row already being edited or appended stays as it is, with the values set so far.
    if (!IsEditState(t->State()))
        t->Edit();
}

} // namespace

std::function<bool(TDeclLoadSettings &)> &DeclLoadSettingsHook()
{
    // Returned by reference, so that the part which has the settings window can assign its
    // function here. Until then the hook is empty.
    static std::function<bool(TDeclLoadSettings &)> hook;
    return hook;
}

bool ShowDeclLoadSettings(TDeclLoadSettings &settings)
{
    // Without a window the answer is the same as a refusal, and FillDeclFromCards returns before
    // it has changed anything.
    if (!DeclLoadSettingsHook()) {
        ShowInfoMsg(QStringLiteral("Окно \"Настройки загрузки данных в ДТ\" пока не входит в программу."));
        return false;
    }
    return DeclLoadSettingsHook()(settings);
}

TCardFillServices &CardFillServices()
{
    // One shared set of callbacks, which may be empty. TransferCardToDecl tests each one before
    // calling it and skips that step when it is not set.
    static TCardFillServices services;
    return services;
}

// Collects the parts of the text in a fixed order and joins them with one blank. A part without a
// value stays in the list as an empty string, so it leaves an additional blank between its
// neighbours.
QString CardTsDescription(TDataSet *card, bool releaseDateInName)
{
    QStringList items;
    // 1: new or not, the vehicle type, a car's suffix
    const bool old = CfSet(card, "GOD") && QDate::currentDate().year() - int(CfNumber(card, "GOD")) > 3;
    const QString type = CfText(card, "TIPTS");
    items << (old ? QString() : QStringLiteral("НОВЫЙ ")) + CfRefName("TipTs", type) +
                 (type == u"20" ? QStringLiteral(" АВТОМОБИЛЬ") : QString());
    // Both values go into one arg() call, so a percent sign with a digit in the first is not taken
    // for a place of the second.
    items << QStringLiteral("\"%1 %2\"").arg(CfText(card, "NAMEMRKCAR"), CfText(card, "MODEL"));
    if (releaseDateInName) {
        TField *date = CfField(card, "RELEASEDATE");
        items << (date && !date->IsNull()
                      ? DateTimeToQDate(date->AsDateTime()).toString(QStringLiteral("dd.MM.yyyy"))
                      : QString());
    } else {
        // The ending is written even when GOD is empty, unlike the parts below that depend on
        // CfSet.
        items << QStringLiteral("%1 Г.В.").arg(CfText(card, "GOD"));
    }
    items << CfText(card, "KUZOVTYPE");
    items << (CfSet(card, "KUZOV") ? QStringLiteral("КУЗОВ №") + CfText(card, "KUZOV") : QString());
    items << (CfSet(card, "SHASSI") ? QStringLiteral("Шасси №%1").arg(CfText(card, "SHASSI")) : QString());
    items << QStringLiteral("%1 ДВИГ.").arg(CfRefName("TipDv", CfText(card, "TIPDV")));
    items << QStringLiteral("%1 %2").arg(CfText(card, "MODDVIG"), CfText(card, "NUMDVIG"));
    items << (CfSet(card, "OBDVIG") ? QStringLiteral("%1см3").arg(CfNumberText(card, "OBDVIG")) : QString());
    // With 150 and 110 on the card the part reads "150Л.С./110КВТ". With one figure there is no
    // slash, with none the part is empty.
    QStringList power;
    if (CfSet(card, "POWERLS"))
        power << CfNumberText(card, "POWERLS") + QStringLiteral("Л.С.");
    if (CfSet(card, "POWERKW"))
        power << CfNumberText(card, "POWERKW") + QStringLiteral("КВТ");
    items << power.join(u'/');
    items << (CfSet(card, "ZVET") ? QStringLiteral("ЦВЕТ:%1").arg(CfRefName("Zvet", CfText(card, "ZVET")))
                                  : QString());
    items << QStringLiteral("VIN:%1").arg(CfText(card, "VIN"));
    const QString refrigerant = CfText(card, "xname").trimmed();
    // Gives an empty part unless the flag field exists and is true. The refrigerant named on the
    // card follows the heading, or the default when xname is blank.
    const auto cooling = [&](const char *field, const QString &head) {
        TField *f = CfField(card, field);
        if (!f || f->IsNull() || !f->AsBoolean())
            return QString();
        return head + (refrigerant.isEmpty() ? QStringLiteral("R134А") : refrigerant);
    };
    items << cooling("AC", QStringLiteral("КОНД.ЗАПР.ХЛАД."));
    items << cooling("CLCONT", QStringLiteral("КЛИМ.ЗАПР.ХЛАД."));
    items << (CfSet(card, "EKOCLASS") ? QStringLiteral("ЭК.КЛ.:") + CfText(card, "EKOCLASS") : QString());
    // The number of seats is cut to a whole number.
    items << (CfSet(card, "MEST") ? QStringLiteral("П/МЕСТ:%1").arg(int(CfNumber(card, "MEST"))) : QString());
    items << (CfSet(card, "MAXMASS") ? QStringLiteral("ПОЛНАЯ МАССА:%1КГ").arg(CfNumberText(card, "MAXMASS"))
                                     : QString());
    items << (CfSet(card, "WORK") ? QStringLiteral("ПРОБЕГ:%1КМ").arg(CfNumberText(card, "WORK"))
                                  : QString());
    items << (CfSet(card, "GlonassID")
                  ? QStringLiteral(
                        "Автомобиль оборудован системой вызова экстренных оперативных служб (ЭРА-ГЛОНАСС). "
                        "(ICCID ERA-GLONASS) УВЭОС %1")
                        .arg(CfText(card, "GlonassID"))
                  : QString());
    QString text = items.join(u' ');
    // blanks and control characters at either end
    qsizetype first = 0, last = text.size();
    // Only the ends are cut, blanks inside the text stay. The second loop stops at first, so a
    // text of nothing but blanks would give an empty string instead of a negative length.
    while (first < last && text[first] <= u' ')
        ++first;
    while (last > first && text[last - 1] <= u' ')
        --last;
    return text.mid(first, last - first);
}

// Names the characteristics by which the user can find the card: the type, the engine, and as the
// last figure the power for type 20 or the full mass for the other types. A missing one is written
// as not chosen.
QString DescribeUnmatchedCard(TDataSet *card, int g32)
{
    const QString type = CfRefName("TipTs", CfText(card, "TIPTS"));
    const QString engine = CfRefName("TipDv", CfText(card, "TIPDV"));
    QString figure;
    if (CfText(card, "TIPTS") == u"20")
        figure = CfSet(card, "POWERLS") ? QStringLiteral("%1 Л.С.").arg(CfNumberText(card, "POWERLS"))
                                        : QStringLiteral("Не выбрана");
    else
        figure = CfSet(card, "MAXMASS") ? QStringLiteral("%1 КГ").arg(CfNumberText(card, "MAXMASS"))
                                        : QStringLiteral("Не выбрана");
    // The number is filled in first and takes %1. The three texts follow in one call, so percent
    // signs in a reference name do no harm.
    return QStringLiteral("Товар № %1 (%2/%3/%4)")
        .arg(g32)
        .arg(type.isEmpty() ? QStringLiteral("Не выбран") : type,
             engine.isEmpty() ? QStringLiteral("Не выбран") : engine, figure);
}

QString UnmatchedCardsWarning(const QStringList &unmatched)
{
    // Up to 10 vehicles are listed line by line with the advice below. From 11 on only their
    // number is given.
    if (unmatched.size() > 10)
        return QStringLiteral("Не удалось подобрать код ТН ВЭД для %1 транспортных средств")
            .arg(unmatched.size());
    return QStringLiteral("Не удалось подобрать код ТН ВЭД для следующих транспортных средств:\r\n") +
           unmatched.join(QStringLiteral("\r\n")) +
           QStringLiteral(
               "\r\n\r\nПодбор кода осуществляется по справочнику (Главное меню: Карточка ТС\\Соответствие "
               "характеристик кодам ТН ВЭД). Справочник заполняется пользователем самостоятельно. Внесите "
               "необходимые данные и повторите операцию.");
}

// Looks for a row of the code list with the same six characteristics as the card. True means that
// code holds a commodity code; on false it is empty.
bool MatchCardG33(TDataSet *card, QString &code)
{
    code.clear();
    // A card lacking one of these is refused before the list is searched, and no row is added for
    // it. EKOCLASS is not required. MAXMASS only has to be non-null, so a mass of 0 takes part in
    // the search.
    if (!CfSet(card, "OBDVIG") || !CfSet(card, "TIPDV") || !CfSet(card, "TIPTS") || !CfSet(card, "KATEGTS") ||
        CfField(card, "MAXMASS")->IsNull())
        return false;
    TcdsTable *codes = dd->TSCODES;
    if (!codes->Active())
        codes->Open();
    // The values stand in the order of the field names below, with which they are paired by index.
    // The type chosen here also decides how they are compared: the volume and the mass as numbers,
    // the rest as text.
    const QVariantList key{CfNumber(card, "OBDVIG"), CfText(card, "TIPDV"),    CfText(card, "TIPTS"),
                           CfText(card, "KATEGTS"),  CfText(card, "EKOCLASS"), CfNumber(card, "MAXMASS")};
    const QString fields = QStringLiteral("OBEM;TIPDV;TIPTS;KATEG;EKOCLASS;MAXMASS");
    for (codes->First(); !codes->Eof(); codes->Next()) {
        bool equal = true;
        const QStringList names = fields.split(u';');
        for (int i = 0; i < names.size() && equal; ++i) {
            TField *f = codes->FieldByName(names[i]);
            // Numbers must be exactly equal, there are no ranges: 1998 does not match 2000. A null
            // number in the list matches nothing.
            equal = key[i].typeId() == QMetaType::Double ? (!f->IsNull() && f->AsFloat() == key[i].toDouble())
                                                         : f->AsString() == key[i].toString();
        }
        if (equal) {
            // The first equal row decides. If its code is still blank the answer is false, but no
            // further row is appended, so a second card with the same characteristics does not add
            // the row again.
            code = CfText(codes, "G33").trimmed();
            return !code.isEmpty();
        }
    }
    // the characteristics go to the list for the user to give them a code
    AddCardTsCodeRow(card, QString());
    return false;
}

// Appends the six characteristics of a card to the code list. MatchCardG33 calls it with an empty
// code for a combination the list does not have yet.
void AddCardTsCodeRow(TDataSet *card, const QString &code)
{
    TcdsTable *codes = dd->TSCODES;
    if (!codes->Active())
        codes->Open();
    codes->Append();
    // An empty code is left unset, and MatchCardG33 treats such a row as found but without a code.
    if (!code.isEmpty())
        codes->FieldByName(QStringLiteral("G33"))->SetAsString(code);
    // Each pair is the field of the list and the field of the card; some names differ, such as
    // OBEM and OBDVIG. Nulls are not copied.
    for (const auto &[target, source] :
         {std::pair{"OBEM", "OBDVIG"}, std::pair{"TIPDV", "TIPDV"}, std::pair{"TIPTS", "TIPTS"},
          std::pair{"KATEG", "KATEGTS"}, std::pair{"EKOCLASS", "EKOCLASS"}, std::pair{"MAXMASS", "MAXMASS"}})
        if (TField *from = CfField(card, source); from && !from->IsNull())
            codes->FieldByName(QLatin1String(target))->SetAsVariant(from->AsVariant());
    codes->Post();
}

// Writes the code into G33 of the current goods item, with the filling of the goods name switched
// on or off for just this change. The row stays in edit state, and posting it is left to the
// caller.
void SetGoodsG33FromCard(const QString &code, bool fillName)
{
    const QString setting = QStringLiteral("ЗаполнятьНаименТовара");
    const QString saved = ListValue(ProgramSettings(), setting);
    // The setting belongs to the whole program, so it must be in place before G33 is written and
    // go back afterwards. The guard restores it even when the field change raises an error.
    SetListValue(ProgramSettings(), setting, fillName ? QStringLiteral("Да") : QStringLiteral("Нет"));
    const auto restore = qScopeGuard([&] { SetListValue(ProgramSettings(), setting, saved); });
    TcdsTable *goods = dm->Doblist;
    CfEdit(goods);
    UpdateFieldString(goods->FieldByName(QStringLiteral("G33")), code);
}

// Keeps one row per manufacturer, trade mark, mark and model of a goods item and counts the
// vehicles in it. Three cards of which two are alike give two rows with KOLVO 2 and 1, and group
// numbers 1 and 2 when groupCounter starts at 0.
void AddVehicleGoodsRow(int g32, const QString &tradeMark, const QString &mark, int &groupCounter,
                        const QDate &releaseDate, const QString &manufacturer, const QString &model)
{
    TcdsTable *tovg = dm->TOVG;
    if (!tovg->Active())
        tovg->Open();
    // The release date is not compared: a further vehicle of the same model only raises KOLVO, and
    // the row keeps the date of the first.
    for (tovg->First(); !tovg->Eof(); tovg->Next())
        if (CfNumber(tovg, "G32") == g32 && CfText(tovg, "G31_11") == manufacturer &&
            CfText(tovg, "G31_12") == tradeMark && CfText(tovg, "G31_14") == mark &&
            CfText(tovg, "G31_15_MOD") == model) {
            tovg->Edit();
            tovg->FieldByName(QStringLiteral("KOLVO"))->SetAsFloat(CfNumber(tovg, "KOLVO") + 1);
            tovg->Post();
            return;
        }
    // every field of the row is given here, so the table's own numbering
    // (a query per row) stays out; the database numbers UNIQ, as the item's
    // own count would repeat the number of another goods item's row
    dm->PushChangeLock(true);
    const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
    tovg->Append();
    tovg->FieldByName(QStringLiteral("UNIQ"))->Clear();
    tovg->FieldByName(QStringLiteral("ND"))->SetAsString(CurrentText(CurrentField(dm->Decl, "ND")));
    tovg->FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
    // Counted up only for a new row. FillDeclFromCards starts the counter at 0 for each goods
    // item, so its first new row gets group 1.
    tovg->FieldByName(QStringLiteral("G32G"))->SetAsInteger(++groupCounter);
    tovg->FieldByName(QStringLiteral("KOLVO"))->SetAsFloat(1);
    tovg->FieldByName(QStringLiteral("G31_11"))->SetAsString(manufacturer);
    tovg->FieldByName(QStringLiteral("G31_12"))->SetAsString(tradeMark);
    tovg->FieldByName(QStringLiteral("G31_14"))->SetAsString(mark);
    tovg->FieldByName(QStringLiteral("G31_15_MOD"))->SetAsString(model);
    tovg->FieldByName(QStringLiteral("CODE_EDI"))->SetAsString(QStringLiteral("796"));
    tovg->FieldByName(QStringLiteral("NAME_EDI"))->SetAsString(QStringLiteral("ШТ"));
    // Without a valid date the field stays unset.
    if (releaseDate.isValid())
        tovg->FieldByName(QStringLiteral("G31_PRDT"))->SetAsDateTime(QDateToDateTime(releaseDate));
    tovg->Post();
}

// --- Tdd ---------------------------------------------------------------------------------------

bool Tdd::AddG44Document(int g32, const QString &number, const QDate &date, const QString &code,
                         bool clearFirst, const QDate &endDate, const QDate &startDate, const QString &g444,
                         const QString &g445, TDataSet *table)
{
    // Adds one document row to graph 44 of the goods item, or to the given table. The answer is
    // true when a row was added and false when the same document is already there;
    // FillDeclFromCards uses it to decide whether the texts of graph 44 must be built again.
    const QString nd = CurrentND();
    // the documents of this code of the goods item: the given table's rows,
    // else those of the declaration's graph 44 (whose new rows the database numbers)
    TDataSet *t = table ? table : m_dm->Decl_G44;
    if (!t->Active())
        t->Open();
    const QVariantList key{nd, g32, code};
    // Clearing takes the place of the duplicate check: the earlier documents of the code go, and
    // the new one is appended in any case.
    if (clearFirst) {
        if (table) {
            t->First();
            // A given table is emptied whatever codes its rows have, so it should hold only the
            // rows meant to be replaced.
            while (!t->IsEmpty())
                t->Delete();
        } else {
            // Located again after each deletion, since the remaining rows of this code need not
            // stand next to each other.
            while (t->Locate(QStringLiteral("ND;G32;G441"), key, {}))
                t->Delete();
        }
    } else if (t->Locate(QStringLiteral("ND;G32;G441;G442"), key + QVariantList{number}, {})) {
        // Locate stops at the first row with this number, which may have another date, so the rows
        // after it are compared too. The walk ends at the first row of another declaration, goods
        // item or code.
        for (; !t->Eof() && CfText(t, "ND") == nd && CfNumber(t, "G32") == g32 && CfText(t, "G441") == code;
             t->Next()) {
            TField *g443 = CfField(t, "G443");
            // A document without a date equals only a row without one. The same number with a
            // different date is a different document.
            const bool sameDate =
                date.isValid() ? (g443 && !g443->IsNull() && DateTimeToQDate(g443->AsDateTime()) == date)
                               : (!g443 || g443->IsNull());
            if (CfText(t, "G442") == number && sameDate)
                return false;
        }
    }
    t->Append();
    t->FieldByName(QStringLiteral("ND"))->SetAsString(nd);
    t->FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
    TField *kind = t->FieldByName(QStringLiteral("G441"));
    // The code goes in before the next two calls, which get nothing but the row and this field to
    // work from.
    kind->SetAsString(code);
    SetG44DocGroup(t);
    if (TransportRuleServices().FillG44DocName)
        TransportRuleServices().FillG44DocName(kind);
    t->FieldByName(QStringLiteral("G442"))->SetAsString(number);
    // An invalid date leaves its field unset instead of storing some default day.
    const auto setDate = [t](const char *name, const QDate &d) {
        if (d.isValid())
            t->FieldByName(QLatin1String(name))->SetAsDateTime(QDateToDateTime(d));
    };
    setDate("G443", date);
    // Mind the numbers: the end date belongs in G447 and the start date in G446.
    setDate("G447", endDate);
    setDate("G446", startDate);
    // The settings of the declaration's own graph 44 apply, even when the row goes to a given
    // table.
    const int type = GetDatasetSettingsType(m_dm->Decl_G44);
    if (!g444.isEmpty() && IsFieldAutoFill(type, QStringLiteral("ctG444")))
        t->FieldByName(QStringLiteral("G444"))->SetAsString(g444);
    if (!g445.isEmpty() && IsFieldAutoFill(type, QStringLiteral("ctG445")))
        t->FieldByName(QStringLiteral("G445"))->SetAsString(g445);
    // The defaults are applied while the row is still being edited, so they are posted together
    // with the values above.
    ApplyFieldDefaults(type, {t}, true, true);
    t->Post();
    return true;
}

// Transfers the current card into the current goods item; the caller must have positioned both
// tables. The steps keep the numbers of their list but run in another order: 6 comes after the
// goods item is posted. On return the card table may have lost its position.
void Tdd::TransferCardToDecl(bool fillCharacteristics, bool releaseDateInName, QStringList &unmatched,
                             int &groupCounter, const QString &separator, bool sumPower, bool matchCode)
{
    TcdsTable *card = CardTs;
    TcdsTable *goods = m_dm->Doblist;
    TcdsTable *avt = m_dm->Decl_avt;
    const int g32 = int(CfNumber(goods, "G32"));

    // 1. the vehicle on the reverse side
    if (!avt->Active())
        avt->Open();
    {
        // the vehicle's number is the card's (below): the table's own
        // numbering, a query per row, stays out, and so its rule sets the
        // mark itself
        m_dm->PushChangeLock(true);
        // The lock ends with this block, so it covers just the Append. The values below and the
        // Post run with the table's rules in force again.
        const auto unlock = qScopeGuard([this] { m_dm->PopChangeLock(); });
        avt->Append();
    }
    if (TField *f = avt->FindField(QStringLiteral("PRIMVC")))
        f->SetAsBoolean(false);
    avt->FieldByName(QStringLiteral("ND"))->SetAsString(CurrentND());
    avt->FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
    // Each pair is the target in Decl_avt and the source on the card. RECN takes the card's number
    // NPP, which is why the table's own numbering was kept out above.
    static const char *const s_avtPairs[][2] = {{"RECN", "NPP"},
                                                {"NUD", "UDVVOZ"},
                                                {"KODMRK", "KODMRK"},
                                                {"MODEL", "MODEL"},
                                                {"NAMEMRKCAR", "NAMEMRKCAR"},
                                                {"YEAR", "GOD"},
                                                {"PRICE", "F_STOIM"},
                                                {"PRICEVAL", "KOD_VAL"},
                                                {"OBEM", "OBDVIG"},
                                                {"ID", "VIN"},
                                                {"NKUZ", "KUZOV"},
                                                {"NSH", "SHASSI"},
                                                {"KABINA", "KABINA"},
                                                {"NDV", "NUMDVIG"},
                                                {"PROBEG", "WORK"},
                                                {"EmergencyDeviceID", "GlonassID"}};
    for (const auto &p : s_avtPairs)
        CfCopy(avt, p[0], card, p[1]);
    avt->FieldByName(QStringLiteral("OBEMC"))->SetAsString(QStringLiteral("111"));
    // The unit code must fit the figure taken. POWERLS comes first: with 150 there and 110 in
    // POWERKW, POWER1 gets 150 and POWER1C gets 251. Only when POWERLS is null does POWERKW go in,
    // with 214. Both null leave both fields unset.
    const auto power = [&](const char *value, const char *unit, const char *ls, const char *kw) {
        if (!CfField(card, ls)->IsNull()) {
            CfCopy(avt, value, card, ls);
            avt->FieldByName(QLatin1String(unit))->SetAsString(QStringLiteral("251"));
        } else if (!CfField(card, kw)->IsNull()) {
            CfCopy(avt, value, card, kw);
            avt->FieldByName(QLatin1String(unit))->SetAsString(QStringLiteral("214"));
        }
    };
    power("POWER1", "POWER1C", "POWERLS", "POWERKW");
    power("POWER2", "POWER2C", "POWERLS2", "POWERKW2");
    avt->Post();

    // 2. the description
    const QString text = CardTsDescription(card, releaseDateInName);

    // 3. weights without the goods rules
    CfEdit(goods);
    {
        // Both weights take MINMASS. The lock is limited to this block, so the changes from step 4
        // on start the goods rules as usual.
        m_dm->PushChangeLock(true);
        const auto unlock = qScopeGuard([this] { m_dm->PopChangeLock(); });
        CfCopy(goods, "G35", card, "MINMASS");
        CfCopy(goods, "G38", card, "MINMASS");
    }
    // 4. additional units
    const QString unit = CfText(goods, "G315CN"), unit2 = CfText(goods, "G315CN2");
    // Missing engines count as 0: 100, 50 and no third give 150 with sumPower, and 100 without it.
    const auto sum = [&](const char *a, const char *b, const char *c) {
        return sumPower ? CfNumber(card, a) + CfNumber(card, b) + CfNumber(card, c) : CfNumber(card, a);
    };
    // A zero is written as an empty text, which leaves the quantity blank instead of 0.
    const auto setQuantity = [&](const char *field, double value) {
        UpdateFieldString(goods->FieldByName(QLatin1String(field)),
                          value == 0 ? QString() : QString::number(value, 'g', 15));
    };
    if (unit == u"СМ3" && CfSet(card, "OBDVIG"))
        setQuantity("G315C", CfNumber(card, "OBDVIG"));
    // The unit already on the goods item picks the card's figure. If the card lacks that figure,
    // or the unit is another one, the quantity is not touched.
    if (unit == u"КВТ" && CfSet(card, "POWERKW"))
        setQuantity("G315C", sum("POWERKW", "POWERKW2", "POWERKW3"));
    else if (unit == u"Л.С." && CfSet(card, "POWERLS"))
        setQuantity("G315C", sum("POWERLS", "POWERLS2", "POWERLS3"));
    // The second unit is handled apart from the first: with КВТ in one and Л.С. in the other, both
    // quantities are filled from their own card fields.
    if (unit2 == u"КВТ" && CfSet(card, "POWERKW"))
        setQuantity("G315C2", CfNumber(card, "POWERKW"));
    else if (unit2 == u"Л.С." && CfSet(card, "POWERLS"))
        setQuantity("G315C2", CfNumber(card, "POWERLS"));
    // 5. the manufacturer and the country of origin
    if (CfSet(card, "IZGOTOV"))
        UpdateFieldString(goods->FieldByName(QStringLiteral("G317IZG")), CfText(card, "IZGOTOV"));
    if (CfSet(card, "STRIZG")) {
        const TRefValue country = FindCountry(CfText(card, "STRIZG"));
        // A country the reference does not know leaves the name and the code of the goods item as
        // they were.
        if (country.found()) {
            UpdateFieldString(goods->FieldByName(QStringLiteral("G31_13")), country.text("KRNAIM"));
            UpdateFieldString(goods->FieldByName(QStringLiteral("G34")), country.text("ABC2").toUpper());
        }
    }
    // 7. the commodity code
    if (matchCode) {
        // The code is set without filling the goods name, as the description fields get the card's
        // text just below. A card without a code does not stop the run; its characteristics are
        // collected for the warning at the end.
        QString code;
        if (MatchCardG33(card, code))
            SetGoodsG33FromCard(code, false);
        else
            unmatched.append(DescribeUnmatchedCard(card, g32));
    }
    // 8, 9. the description beside the earlier ones, the invoice value; the
    // goods item is posted once for the card, which spares its detail tables
    // a reload per field group
    CfEdit(goods);
    SetTextWithSupplement(goods->FieldByName(QStringLiteral("G312C")),
                          goods->FieldByName(QStringLiteral("G312OUTSIDE")), text, true, separator, false,
                          250);
    // Tested first because CfCopy would carry a null over and clear a value the goods item already
    // has.
    if (CfSet(card, "F_STOIM"))
        CfCopy(goods, "G42", card, "F_STOIM");
    goods->Post();

    // 6. the goods characteristics
    TField *release = CfField(card, "RELEASEDATE");
    // The manufacturer is taken from the goods item, so a card without IZGOTOV still gets the one
    // entered there. The card's mark name serves as both trade mark and mark.
    if (fillCharacteristics)
        AddVehicleGoodsRow(g32, CfText(card, "NAMEMRKCAR"), CfText(card, "NAMEMRKCAR"), groupCounter,
                           release && !release->IsNull() ? DateTimeToQDate(release->AsDateTime()) : QDate(),
                           CfText(goods, "G317IZG"), CfText(card, "MODEL"));

    // 10. the cost lines of the customs value declaration
    const TCardFillServices &services = CardFillServices();
    TcdsTable *sheets = m_dm->dts_dob;
    // The cost lines need an open, filled sheet of this settings type; otherwise the step is left
    // out and the sheet is not touched.
    if (sheets->Active() && !sheets->IsEmpty() && GetDtsSettingsType() == 2001) {
        // An amount that is not set gives no line. The currency is passed on as it stands, empty
        // if the card has none.
        const auto line = [&](const char *number, const char *amount, const char *currency) {
            if (CfSet(card, amount) && services.FillDTSGoodsDetails)
                services.FillDTSGoodsDetails(QLatin1String(number), CfText(card, currency),
                                             CfNumber(card, amount));
        };
        // The numbers repeat on purpose: 18 and 19 are each fed from two amounts of the card,
        // which may have different currencies.
        line("17", "D17A", "D17AKV");
        line("18", "D17B", "D17BKV");
        line("18", "D17B1", "D17B1KV");
        line("19", "D17C", "D17CKV");
        line("19", "D17C1", "D17C1KV");
        // Posted before the calculation, which is given only the declaration and the goods number
        // and not the pending row.
        CfPostPending(sheets);
        if (services.CalcDtsGoodsItem)
            services.CalcDtsGoodsItem(CurrentND(), g32);
    }
    // 11. the supplement as the additional information of graph 31
    QString supplement = CfText(goods, "G312OUTSIDE");
    // The pair goes first, so that a Windows line end becomes one blank and not two. Single line
    // feeds and returns follow.
    supplement.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ').replace(u'\r', u' ');
    if (services.AppendGoodsDInfo)
        services.AppendGoodsDInfo(supplement, QStringLiteral("01"), g32);
    // Posts the goods item if the service above has left it in edit state, so that the caller can
    // move on to another row.
    CfPostPending(goods);
}

// Runs all cards of all goods items through TransferCardToDecl and AddG44Document, then writes the
// version. Everything from the first deletion to the version is one transaction: a failure rolls
// it back, reloads the tables and goes on to the caller. Cards without a code are no failure and
// are reported after the commit.
void Tdd::FillDeclFromCards(const QString &version)
{
    TDeclLoadSettings s;
    if (!ShowDeclLoadSettings(s))
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    TcdsTable *cards = CardTs;
    TcdsTable *goods = m_dm->Doblist;
    TcdsTable *decl = m_dm->Decl;
    // Pending edits are posted before the transaction begins, so a later rollback does not take
    // the user's own entries with it.
    for (TDataSet *t : {static_cast<TDataSet *>(cards), static_cast<TDataSet *>(m_dm->Decl_avt),
                        static_cast<TDataSet *>(goods), static_cast<TDataSet *>(m_dm->DCLDINFO),
                        static_cast<TDataSet *>(m_dm->TOVG)})
        CfPostPending(t);
    const QString nd = CurrentND();
    QHash<QString, QString> names;
    // The cache lives on this stack frame, so the guard below must set the pointer back to null
    // before the function is left.
    s_cfNames = &names;
    bool g44Written = false;
    // Remembers the user's card, as the run moves through all of them. An empty bookmark stands
    // for a closed or empty table.
    const TBookmark cardAt = cards->Active() && !cards->IsEmpty() ? cards->GetBookmark() : TBookmark{};
    // Declared before the transaction, so it runs after the transaction is finished, on success as
    // well as on failure. The texts are therefore built from what was really kept.
    const auto finish = qScopeGuard([&] {
        goods->First();
        if (cards->Active())
            cards->First();
        GenerateAllOutsideTexts(31);
        if (g44Written)
            GenerateAllOutsideTexts(44);
        if (cards->Active()) {
            cards->Refresh();
            // After the refresh the remembered card may no longer be among the rows, hence the
            // test before going there.
            if (cards->BookmarkValid(cardAt))
                cards->GotoBookmark(cardAt);
        }
        QGuiApplication::restoreOverrideCursor();
        s_cfNames = nullptr;
    });
    // Clearing needs both settings: with fillCharacteristics off, clearG31 has no effect and the
    // old rows and descriptions stay.
    const bool clear = s.fillCharacteristics && s.clearG31;
    QStringList unmatched;
    // one transaction on the declaration database: the rows of every card go
    // in together, and a failure leaves the declaration as it was
    TcdsTransaction transaction(goods);
    try {
        // The vehicles are deleted on each run, since every card appends its own again. The other
        // two tables lose their rows only when clearing was chosen; otherwise the run adds to what
        // is there.
        m_dm->Decl_avt->DeleteWhere(QStringLiteral("ND"), {TVarRec(nd)}, true);
        if (clear) {
            m_dm->DCLDINFO->DeleteWhere(QStringLiteral("ND"), {TVarRec(nd)}, true);
            m_dm->TOVG->DeleteWhere(QStringLiteral("ND"), {TVarRec(nd)}, true);
        }
        if (!cards->Active())
            cards->Open();
        // the vehicles, the documents, the goods items and their
        // characteristics go to the database together at the end
        TcdsTable *avt = m_dm->Decl_avt, *g44 = m_dm->Decl_G44;
        const QList<TcdsTable *> batched{avt, g44, goods, m_dm->TOVG, m_dm->DCLDINFO};
        for (TcdsTable *t : batched) {
            if (!t->Active())
                t->Open();
            t->BeginBatchPost();
        }
        // after a failure the batches still end (inside the transaction the
        // rollback below undoes); the first failure is the one reported
        const auto endBatches = qScopeGuard([&] {
            // After a normal run the batches are already ended and this loop finds nothing to do.
            // It matters when an error leaves the block early.
            for (TcdsTable *t : batched)
                if (t->BatchMode()) {
                    // The guard may run while another exception is on its way, and a second one
                    // leaving it would end the program. So it is only logged.
                    try {
                        t->EndBatchPost();
                    } catch (const std::exception &e) {
                        qWarning().noquote() << "filling from the vehicle cards:" << e.what();
                    }
                }
        });
        TcdsTable *sheets = m_dm->dts_dob;
        // the goods items and their cards by number: posting a goods item
        // reopens its cards
        const QList<TDataSet *> details{cards, avt, g44, m_dm->TOVG, m_dm->DCLDINFO, m_dm->dts_dob};
        // the DTS cost lines only for a goods item with its DTS sheet of the first method
        const QList<TDataSet *> costLines{m_dm->DTSGDets, m_dm->DTS_GG};
        // the tables the run appends to keep their own details and windows
        // quiet as well (the characteristics' serial numbers, ...)
        const QList<TDataSet *> quiet{goods, avt, g44, m_dm->TOVG};
        for (TDataSet *t : quiet)
            t->DisableControls();
        // Declared after endBatches and therefore run before it. The controls are on again before
        // any leftover batch ends and before the rollback in the catch block.
        const auto enableGoods = qScopeGuard([&quiet] {
            for (TDataSet *t : quiet)
                t->EnableControls();
        });
        // The numbers are collected beforehand, as the work on an item edits and posts this same
        // table. Each item is then located anew and skipped if it is gone.
        QList<int> items;
        for (goods->First(); !goods->Eof(); goods->Next())
            items.append(int(CfNumber(goods, "G32")));
        for (const int g32 : std::as_const(items)) {
            if (!goods->Locate(QStringLiteral("G32"), g32, {}))
                continue;
            // The goods list has its controls off, so its details do not follow by themselves.
            // This has to come before the cards are read, or they would still be those of the
            // previous item.
            CfFollowGoods(details);
            if (sheets->Active() && !sheets->IsEmpty() && GetDtsSettingsType() == 2001)
                CfFollowGoods(costLines);
            // A goods item without cards is left before the clearing below, so it keeps its
            // description.
            if (cards->IsEmpty())
                continue;
            // Posting the goods item reopens the cards, so a plain walk with Next would lose its
            // place. The card numbers are listed first for that reason.
            QList<int> numbers;
            for (cards->First(); !cards->Eof(); cards->Next())
                numbers.append(int(CfNumber(cards, "NPP")));
            // Called once per goods item and before the card loop, so the cost lines the cards add
            // in step 10 come after it.
            if (sheets->Active() && !sheets->IsEmpty() && GetDtsSettingsType() == 2001)
                CalcDeleteDTSGoodsDetails(0, 2);
            // Cleared once, ahead of all cards of the item: each card adds its text beside the
            // earlier ones, and clearing inside the loop would leave only the last.
            if (clear) {
                goods->Edit();
                goods->FieldByName(QStringLiteral("G312C"))->Clear();
                goods->FieldByName(QStringLiteral("G312OUTSIDE"))->Clear();
                goods->Post();
            }
            int groupCounter = 0;
            for (const int npp : std::as_const(numbers)) {
                if (!cards->Locate(QStringLiteral("NPP"), npp, {}))
                    continue;
                TransferCardToDecl(s.fillCharacteristics, s.releaseDateInName, unmatched, groupCounter,
                                   s.separator, s.sumPower, s.matchCode);
                // The transfer has posted the goods item and so reopened the cards. The card is
                // located again before its document fields are read.
                if (!cards->Locate(QStringLiteral("NPP"), npp, {}))
                    continue;
                const auto date = [cards](const char *name) {
                    TField *f = CfField(cards, name);
                    return f && !f->IsNull() ? DateTimeToQDate(f->AsDateTime()) : QDate();
                };
                // The call stands on the right of |=, which does not short-circuit, so the
                // document is added even when the flag is already true. DATODOB2 is passed as the
                // end date and DATODOB1 as the start date.
                if (!s.skipApproval && CfSet(cards, "NUMODOB"))
                    g44Written |= AddG44Document(g32, CfText(cards, "NUMODOB"), date("DATODOB"),
                                                 s.certificateCode, true, date("DATODOB2"), date("DATODOB1"),
                                                 QString(), QString(), nullptr);
                // The same number and date are entered under the commercial code and, if one was
                // given in the settings, a second time under the transport code.
                if (CfSet(cards, "G442")) {
                    g44Written |= AddG44Document(g32, CfText(cards, "G442"), date("G443"), s.commercialCode,
                                                 true, QDate(), QDate(), QString(), QString(), nullptr);
                    if (!s.transportCode.isEmpty())
                        g44Written |=
                            AddG44Document(g32, CfText(cards, "G442"), date("G443"), s.transportCode, true,
                                           QDate(), QDate(), QString(), QString(), nullptr);
                }
            }
        }
        // Ended here and not left to the guard: an error from the database must reach the catch
        // block and undo the run, while the guard would only log it.
        for (TcdsTable *t : batched)
            t->EndBatchPost();
        // The version is written last, inside the transaction, so it changes only together with
        // the rows it stands for.
        decl->Edit();
        decl->FieldByName(QStringLiteral("Version"))->SetAsString(version);
        decl->Post();
        transaction.Commit();
    } catch (...) {
        // The rollback comes before the tables are refreshed, so that they read the restored rows.
        // The list includes TSCODES, to which MatchCardG33 may have added rows.
        transaction.Rollback();
        for (TcdsTable *t :
             {goods, m_dm->Decl_avt, m_dm->DCLDINFO, m_dm->TOVG, m_dm->Decl_G44, decl, dd->TSCODES})
            if (t->Active()) {
                // The order matters: the open edit is cancelled first, then the changes not yet
                // sent are dropped, and only then is the table read again.
                if (IsEditState(t->State()))
                    t->Cancel();
                // a row the database refused is dropped with what was rolled back
                if (t->ChangeCount() > 0)
                    t->CancelUpdates();
                t->Refresh();
            }
        // Passes on the original error, so the caller learns why nothing was filled in.
        throw;
    }
    // Reached only after the commit: the vehicles named here are in the declaration and lack just
    // their matched code.
    if (!unmatched.isEmpty())
        ShowWarningMsg(UnmatchedCardsWarning(unmatched));
}
