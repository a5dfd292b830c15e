// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/transport/railwindows.h"

#include "data/client/cdstable.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/typeconditions.h"
#include "documents/transport/cmrwindows.h"
#include "documents/transport/transportfills.h"
#include "platform/db/field.h"

#include <QtWidgets/QMenu>

namespace {

// Boxes 1, 3, 5, 7 and 8 of the rail note: the code field first.
struct TRailBox
{
    // Both names are written in upper case, because RailBoxOf compares them case-sensitively with
    // names that are already in upper case.
    const char *code;
    const char *name;
    bool phraseAppend; // offered to "CTG085" (box 3 is not)
};
// In box 3 the numbering is the other way round: the code is G032 and the name is G031. Callers
// must therefore take the fields from the entry and not derive them from the last digit.
constexpr TRailBox RailBoxes[] = {{"G011", "G012", true},
                                  {"G032", "G031", false},
                                  {"G051", "G052", true},
                                  {"G071", "G072", true},
                                  {"G081", "G082", true}};

// Either half of a pair finds its entry, so both "G031" and "G032" give the entry of box 3. The
// result points into the constant table and stays valid for the whole run; a field outside the
// table gives null, which callers must test.
const TRailBox *RailBoxOf(const QString &field)
{
    for (const TRailBox &box : RailBoxes)
        if (field == QLatin1String(box.code) || field == QLatin1String(box.name))
            return &box;
    return nullptr;
}

// The column order is a contract with the callers, which read values.value(0) as the code and
// values.value(1) as the name. The list is built on the first call and then shared.
const QStringList &RailStationColumns()
{
    static const QStringList s_columns{QStringLiteral("F1=Код"), QStringLiteral("F2=Наименование")};
    return s_columns;
}

} // namespace

bool RailStationPair(const QString &field, QString &code, QString &name)
{
    // The field may come in any letter case, as it is raised before the search. "g031" gives the
    // code field "G032" and the name field "G031". For an unknown field the result is false and
    // both output strings keep their old content.
    const TRailBox *box = RailBoxOf(field.toUpper());
    if (!box)
        return false;
    code = QLatin1String(box->code);
    name = QLatin1String(box->name);
    return true;
}

// --- the rail consignment note ------------------------------------------------------------------

TfmRWNakl::TfmRWNakl(QWidget *owner, IUnknown *context)
    : TfmTransportDoc(owner, context, dd ? dd->RWNakl : nullptr,
                      {"fmRWNakl", QStringLiteral("Железнодорожная накладная"), 2070,
                       QStringLiteral("{1C81801E-A968-47BE-BF7E-5530DE76D938}"), true})
{
    // The table passed to the base is null when dd does not exist. The field names of boxes 1, 3,
    // 5, 7 and 8 must match RailBoxes, which the pick methods use to find the partner of a box.
    AddSection(QStringLiteral("1 / 50 Отправитель, почтовый адрес"));
    AddBox("G011", QStringLiteral("Код"));
    AddBox("G012", QStringLiteral("Наименование, адрес"), bkMemo);
    AddBox("G26", QStringLiteral("Отправка №"));
    AddBox("G02", QStringLiteral("Договор на поставку №"));
    AddSection(QStringLiteral("5 / 51 Получатель, почтовый адрес"));
    AddBox("G051", QStringLiteral("Код"));
    AddBox("G052", QStringLiteral("Наименование, адрес"), bkMemo);
    AddSection(QStringLiteral("3 Станция и дорога отправления"));
    AddBox("G031", QStringLiteral("Станция"));
    AddBox("G032", QStringLiteral("Код"));
    AddBox("G04", QStringLiteral("Особые заявления отправителя"), bkMemo);
    AddBox("G06", QStringLiteral("Отметки, необязательные для железной дороги"));
    AddSection(QStringLiteral("7 Пограничные станции перехода"));
    AddBox("G071", QStringLiteral("Код"));
    AddBox("G072", QStringLiteral("Станция"));
    AddSection(QStringLiteral("8 Станция и дорога назначения"));
    AddBox("G081", QStringLiteral("Код"));
    AddBox("G082", QStringLiteral("Станция"));
    // Both choices map their captions to a boolean value: true stands for the first caption and
    // false for the second.
    AddChoice("G22", QStringLiteral("Род отправки"),
              {{QStringLiteral("Мелкая"), true}, {QStringLiteral("Повагонная"), false}});
    AddChoice("G23", QStringLiteral("Погружено"),
              {{QStringLiteral("отправителем"), true}, {QStringLiteral("жел. дорогой"), false}});
    SetColumn(1);
    AddBox("G28", QStringLiteral("Вагон"));
    AddBox("G29", QStringLiteral("Подъемная сила"));
    AddBox("G30", QStringLiteral("Оси"));
    AddBox("G31", QStringLiteral("Вес тары"));
    AddBox("G32", QStringLiteral("Тара перевеска"));
    AddBox("G10", QStringLiteral("Число мест"));
    AddBox("G12", QStringLiteral("Наименование груза"), bkMemo);
    AddBox("G13", QStringLiteral("Код"), bkMemo);
    AddBox("G14", QStringLiteral("Объем"), bkMemo);
    AddBox("G15", QStringLiteral("Вес, определенный отправителем"), bkMemo);
    AddBox("G33", QStringLiteral("Вес, определенный жел. дорогой"), bkMemo);
    AddBox("G17", QStringLiteral("Итого вес прописью"));
    AddBox("G16", QStringLiteral("Итого мест прописью"));
    AddBox("G24", QStringLiteral("Документы, приложенные отправителем"), bkMemo);
    AddBox("G25", QStringLiteral("Объявленная ценность груза, руб."));
    AddBox("G48", QStringLiteral("Способ определения веса"));
    AddBox("G53", QStringLiteral("Сообщение"));
    AddBox("G60", QStringLiteral("№ позиции"));
    AddBox("G61", QStringLiteral("Класс"));
    AddBox("G63", QStringLiteral("Расчетный вес ,кг"));
    AddBox("G18", QStringLiteral("Подпись отправителя"), bkMemo);
    AddSection(QStringLiteral("21 Перевозку оплачивает"));
    AddBox("G211", QStringLiteral("по ж.д. других стран"));
    AddBox("G212", QStringLiteral("по ж.д. России"));
    AddBox("G213", QStringLiteral("Код клиента"));
    AddSection(QStringLiteral("45 Пломбы"));
    AddBox("G451", QStringLiteral("Кол-во"), bkMemo);
    AddBox("G452", QStringLiteral("Знаки"), bkMemo);
    AfterConstruction();
}

void TfmRWNakl::FillNewSheet()
{
    FillRWNaklFromDecl(Table());
}

void TfmRWNakl::UpdateContextMenu(QMenu *popup, QWidget *control, TField *field)
{
    // The base class goes first, so that its own handling of the menu cannot enable the entry
    // again after it has been disabled here.
    TfmTransportDoc::UpdateContextMenu(popup, control, field);
    DisableContextEntry(popup, QStringLiteral("MDICopyItems"));
}

void TfmRWNakl::SelectDictValue(QWidget *control, TField *field)
{
    const QString name = BoxFieldName(control, field);
    const bool sender = name == u"G012" && IsDeclTypeCond2();
    // This test has to come before the RailBoxOf lookup, because G012 and G052 are also in
    // RailBoxes and would be taken there for station fields. The sender's register needs
    // IsDeclTypeCond2, the receiver's IsDeclTypeCond1.
    if (sender || (name == u"G052" && IsDeclTypeCond1())) {
        QHash<QString, QString> chosen;
        if (PickParticipant(16,
                            sender ? QStringLiteral("Выбор отправителя") : QStringLiteral("Выбор получателя"),
                            QString(), chosen))
            Write(name,
                  JoinLines({chosen.value(QStringLiteral("ZAYV")), chosen.value(QStringLiteral("ADRESS"))}));
        return;
    }
    if (const TRailBox *box = RailBoxOf(name)) {
        QString code, station;
        // The current code is handed to the picker. Code and name are written only after a
        // successful pick, and together, so a cancelled dialog leaves the old pair intact.
        if (PickStation(Text(QLatin1String(box->code)), code, station)) {
            Write(QLatin1String(box->code), code);
            Write(QLatin1String(box->name), station);
        }
        return;
    }
    TfmTransportDoc::SelectDictValue(control, field);
}

void TfmRWNakl::SelectPhrase(QWidget *control, TField *field)
{
    const QString name = BoxFieldName(control, field);
    // For these two boxes a phrase is added to the text, not put in its place. The old text is
    // trimmed and the phrase follows on a new line, so "A " with the phrase "B" becomes "A" and
    // "B" on two lines.
    if (name == u"G12" || name == u"G24") {
        QStringList values;
        // The phrase list is keyed by the control's object name and titled with its tooltip, so
        // each of the two boxes has a list of its own. The control must not be null here, and
        // renaming it would lead to a different list.
        if (PickPhraseRow(control->objectName(), control->toolTip(), {QStringLiteral("F1=Фразы")}, values))
            Write(name, Text(name).trimmed() + QStringLiteral("\r\n") + values.value(0));
        return;
    }
    if (const TRailBox *box = RailBoxOf(name)) {
        QStringList values;
        if (!PickPhraseRow(QStringLiteral("CTG085"), QStringLiteral("Ж/Д станции"), RailStationColumns(),
                           values))
            return;
        // The fields are set directly on the table below, which requires edit state. A record
        // already being edited or inserted is left as it is, so its other unsaved values are kept.
        // The new values are not posted here.
        if (!IsEditState(Table()->State()))
            Table()->Edit();
        Table()->FieldByName(QLatin1String(box->code))->SetText(values.value(0));
        Table()->FieldByName(QLatin1String(box->name))->SetText(values.value(1));
        return;
    }
    TfmTransportDoc::SelectPhrase(control, field);
}

void TfmRWNakl::AppendToPhrases(QWidget *control, TField *field)
{
    const TRailBox *box = RailBoxOf(BoxFieldName(control, field));
    if (box && box->phraseAppend) {
        // Changes are posted before the texts are read, so that the phrase offered is made from
        // the values the record now holds. Box 3 has phraseAppend set to false and goes on to the
        // base class instead.
        PostChanges();
        OfferPhrase(QStringLiteral("CTG085"),
                    {Text(QLatin1String(box->code)), Text(QLatin1String(box->name))});
        return;
    }
    TfmTransportDoc::AppendToPhrases(control, field);
}

// --- the small-speed rail bill ------------------------------------------------------------------

TfmSMGS::TfmSMGS(QWidget *owner, IUnknown *context)
    : TfmTransportDoc(owner, context, dd ? dd->SMGS : nullptr,
                      {"fmSMGS", QStringLiteral("Ж/д накладная малой скорости"), 2075,
                       QStringLiteral("{17E82856-B325-4194-8339-D2284D5B1BD8}"), true})
{
    // Several field names also occur in the rail note with a different meaning. G012 is the
    // station code here but the sender's name and address there, so RailBoxes must not be used for
    // this window.
    AddSection(QStringLiteral("1 Отправитель, почтовый адрес"));
    AddBox("G01zip", QStringLiteral("Индекс"));
    AddBox("G01", QStringLiteral("Наименование, адрес"), bkMemo);
    AddSection(QStringLiteral("5 Получатель, почтовый адрес"));
    AddBox("G05zip", QStringLiteral("Индекс"));
    AddBox("G05", QStringLiteral("Наименование, адрес"), bkMemo);
    AddBox("G02", QStringLiteral("2 Договор"));
    AddSection(QStringLiteral("3 Станция отправления"));
    AddBox("G03", QStringLiteral("Станция"));
    AddBox("G011", QStringLiteral("Дорога"));
    AddBox("G012", QStringLiteral("Код станции"));
    AddBox("G04", QStringLiteral("4 Особые заявления отправителя"), bkMemo);
    AddBox("G06", QStringLiteral("6 Отметки, необязательные для железной дороги"));
    AddBox("G07", QStringLiteral("7 Пограничные станции"), bkMemo);
    AddSection(QStringLiteral("8 Дорога и станция назначения"));
    AddBox("G081", QStringLiteral("Дорога"));
    AddBox("G082", QStringLiteral("Код станции"));
    AddBox("G083", QStringLiteral("Станция"));
    SetColumn(1);
    AddBox("G27", QStringLiteral("Вагон"), bkMemo);
    AddBox("G28", QStringLiteral("Подъемная сила"), bkMemo);
    AddBox("G29", QStringLiteral("Оси"), bkMemo);
    AddBox("G30", QStringLiteral("Вес тары"), bkMemo);
    AddBox("G31", QStringLiteral("Вес груза после перегрузки"), bkMemo);
    AddBox("G09", QStringLiteral("Знаки, марки и номера"), bkMemo);
    AddBox("G10", QStringLiteral("Род упаковки"), bkMemo);
    AddBox("G11", QStringLiteral("Наименование товара"), bkMemo);
    AddBox("G12", QStringLiteral("Число мест"), bkMemo);
    AddBox("G13", QStringLiteral("Вес (кг) - опр. отправ"), bkMemo);
    AddBox("G32", QStringLiteral("Вес (кг) опр ж. д"), bkMemo);
    AddBox("G14", QStringLiteral("Количество мест прописью"));
    AddBox("G15", QStringLiteral("Итого вес прописью"));
    AddBox("G17", QStringLiteral("Обменные поддоны"));
    AddBox("G18", QStringLiteral("Вид"));
    AddBox("G19", QStringLiteral("Владелец"));
    AddBox("G20", QStringLiteral("Провозные платежи отправителя"), bkMemo);
    AddBox("G24", QStringLiteral("Объявленная ценность груза"));
    AddBox("G23", QStringLiteral("Документы, приложенные отправителем"), bkMemo);
    AddSection(QStringLiteral("45 Пломбы"));
    AddBox("G451", QStringLiteral("Количество"), bkMemo);
    AddBox("G452", QStringLiteral("Знаки"), bkMemo);
    AddBox("G48", QStringLiteral("Способ определения веса"));
    AfterConstruction();
}

void TfmSMGS::FillNewSheet()
{
    FillSMGSFromDecl(Table());
}

void TfmSMGS::UpdateContextMenu(QMenu *popup, QWidget *control, TField *field)
{
    TfmTransportDoc::UpdateContextMenu(popup, control, field);
    // Both entries are disabled after the base class has handled the menu, for the same reason as
    // in TfmRWNakl.
    DisableContextEntry(popup, QStringLiteral("MDICopyItems"));
    DisableContextEntry(popup, QStringLiteral("MDIAppDict"));
}

void TfmSMGS::SelectDictValue(QWidget *control, TField *field)
{
    const QString name = BoxFieldName(control, field);
    // Names are compared in upper case, although the box was added as G01zip. A new test in this
    // method has to use upper case as well, or it will not match.
    const bool sender = name == u"G01" || name == u"G01ZIP";
    if (sender || name == u"G05" || name == u"G05ZIP") {
        // The first argument of the picker depends on the side and the declaration type together.
        // A sender with IsDeclTypeCond2 true gives 16, a receiver with IsDeclTypeCond1 false gives
        // 32. A cancelled pick returns before anything is written.
        const bool home = sender ? IsDeclTypeCond2() : IsDeclTypeCond1();
        QHash<QString, QString> chosen;
        if (!PickParticipant(home ? 16 : 32,
                             sender ? QStringLiteral("Выбор отправителя")
                                    : QStringLiteral("Выбор получателя"),
                             QString(), chosen))
            return;
        const QString memo = sender ? QStringLiteral("G01") : QStringLiteral("G05");
        Write(memo,
              JoinLines({chosen.value(QStringLiteral("ZAYV")), chosen.value(QStringLiteral("ADRESS"))}));
        // The index field is named after its memo, so G05 leads to G05zip. It is written on every
        // pick, even when the chosen participant has no ZIP; the empty text then replaces the
        // index of the previous participant.
        Write(memo + QStringLiteral("zip"), chosen.value(QStringLiteral("ZIP")));
        return;
    }
    QString code, station;
    // Code and name of the destination station have separate boxes, so a pick from either one
    // fills both.
    if (name == u"G082" || name == u"G083") {
        if (PickStation(Text(QStringLiteral("G082")), code, station)) {
            Write(QStringLiteral("G082"), code);
            Write(QStringLiteral("G083"), station);
        }
        return;
    }
    if (name == u"G03") {
        // This box holds name and code in one text: station "X" with code "123" is stored as "X
        // 123". The picker gets an empty code because the box has no pure code to start from.
        if (PickStation(QString(), code, station))
            Write(QStringLiteral("G03"), station + u' ' + code);
        return;
    }
    if (name == u"G012") {
        // Only the code is kept; the station name from the picker is dropped, and G03 is not
        // changed.
        if (PickStation(Text(QStringLiteral("G012")), code, station))
            Write(QStringLiteral("G012"), code);
        return;
    }
    TfmTransportDoc::SelectDictValue(control, field);
}

// --- the reverse side ---------------------------------------------------------------------------

TfmSMGSadd::TfmSMGSadd(QWidget *owner, IUnknown *context)
    : TfmTransportDoc(owner, context, dd ? dd->SMGSAdd : nullptr,
                      {"fmSMGSadd", QStringLiteral("Оборотная сторона ж/д накладной малой скорости"), 2076,
                       QString(), true})
{
    AddBox("Country1", QStringLiteral("Код стран"));
    AddBox("Country2", QString());
    AddSection(QStringLiteral("Провозная плата от"));
    AddBox("RWcodeD", QStringLiteral("Код"));
    AddBox("RWnameD", QStringLiteral("Станция"));
    AddSection(QStringLiteral("до"));
    AddBox("RWcodeA", QStringLiteral("Код"));
    AddBox("RWnameA", QStringLiteral("Станция"));
    AddBox("Class", QStringLiteral("Класс"));
    AddBox("Tariff", QStringLiteral("Ставка"));
    AddBox("Cost", QStringLiteral("Провозная плата"));
    AfterConstruction();
}

QString TfmSMGSadd::SheetCounterSuffix() const
{
    // The counter names the master sheet by its NPP and ND, read from the current record of
    // dd->SMGS. NPP 2 and ND "15" give " по накладной 2 15". Both values are inserted by one arg()
    // call, so a percent sign in the first is not taken for a placeholder.
    return QStringLiteral(" по накладной %1 %2")
        .arg(TransportText(dd->SMGS, QStringLiteral("NPP")), TransportText(dd->SMGS, QStringLiteral("ND")));
}

void TfmSMGSadd::PrepareNewRecord()
{
    // Links the new reverse side to the current SMGS record: ND is copied to ND and NPP to
    // MasterId. With the master at NPP 2, MasterId becomes "2". SMGS must therefore already stand
    // on the right sheet. Fields that already have a value are not touched, and fields absent from
    // the table are skipped.
    for (const auto &[field, master] : {std::pair{"ND", "ND"}, {"MasterId", "NPP"}})
        if (TField *f = Table()->FindField(QLatin1String(field)); f && f->IsNull())
            f->SetAsString(TransportText(dd->SMGS, QLatin1String(master)));
}

void TfmSMGSadd::SelectPhrase(QWidget *control, TField *field)
{
    const QString name = BoxFieldName(control, field);
    // The last letter of the field tells the two stations apart, A for the one after "до" and D
    // for the one after "Провозная плата от".
    const bool arrival = name == u"RWCODEA" || name == u"RWNAMEA";
    if (arrival || name == u"RWCODED" || name == u"RWNAMED") {
        QStringList values;
        if (!PickPhraseRow(QStringLiteral("SMGSadd:CTRW"), QStringLiteral("Код/наименование ж/д станций"),
                           RailStationColumns(), values))
            return;
        // The side letter completes both field names, so a pick made in RWnameD fills RWcodeD and
        // RWnameD and leaves the A pair alone.
        const QChar side = arrival ? u'A' : u'D';
        Write(QStringLiteral("RWcode") + side, values.value(0));
        Write(QStringLiteral("RWname") + side, values.value(1));
        return;
    }
    TfmTransportDoc::SelectPhrase(control, field);
}
