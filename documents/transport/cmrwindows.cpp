// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/transport/cmrwindows.h"

#include "data/client/cdstable.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/countries.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "printing/supplements/cmr.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

namespace {

// Builds the two CMR waybill windows over one shared table, dd->CMR, and fills their boxes from
// the declaration, the carrier directory, the country list and stored phrases. The base class
// decides by the field name of a box what a pick or an append means, and hands the names it does
// not handle to TfmTransportDoc. Carriers travel both ways: PickCarrier copies the current record
// of dd->Dov into the boxes, and AddCarrier writes the boxes back as a new directory record. The
// derived constructors lay out the boxes, in which one field may carry a different meaning, and
// finish with AfterConstruction. The layout number, 1 or 2, is kept in the record's FORM field.
const TTransportDocSpec &CmrSpec(int layout)
{
    // Both specs are built on the first call and live until the program ends, so the returned
    // reference stays valid. Their numbers follow the 2039 + FORM rule: 2040 for layout 1, 2041
    // for layout 2.
    static const TTransportDocSpec s_one{
        "fmCMR", QStringLiteral("CMR - Международная товарно-транспортная накладная"), 2040,
        QStringLiteral("{F97F75A5-2E25-41FE-9154-2D21E2EAAB1B}"), true};
    static const TTransportDocSpec s_two{
        "fmCMR2", QStringLiteral("CMR - Международная товарно-транспортная накладная"), 2041,
        QStringLiteral("{F5FADA67-FE62-457C-852B-AE3D01358CA2}"), true};
    // Every number other than 1 gets the second spec.
    return layout == 1 ? s_one : s_two;
}

// The carriers' boxes of the "DOV" groups, registered once per data module.
void CmrRegisterCarriers()
{
    // QPointer becomes null when the table is destroyed, so a table of a later data module is
    // registered anew even if it is created at the same address.
    static QPointer<TcdsTable> s_registered;
    if (!dd || s_registered == dd->CMR)
        return;
    s_registered = dd->CMR;
    // A field the table does not have is skipped. The last argument becomes the character '1' for
    // the country fields and '0' for name and address.
    const auto reg = [](int group, const char *key, const char *field, bool secondary) {
        if (TField *f = dd->CMR->FindField(QLatin1String(field)))
            RegisterDocField(MakeIndexedName(QStringLiteral("DOV"), group), QLatin1String(key), f,
                             QChar(secondary ? u'1' : u'0'));
    };
    reg(1, "NAIM", "G161", false);
    reg(1, "ADRES", "G162", false);
    reg(1, "COUNTRYNAME", "G163", true);
    reg(2, "NAIM", "G171", false);
    reg(2, "ADRES", "G172", false);
    reg(2, "COUNTRYNAME", "G173", true);
}

// The carrier group (1 or 2) of a box, 0 for another box.
int CmrCarrierGroup(const QString &field)
{
    // The country boxes count as part of their group; callers that must leave them out test for
    // the trailing 3 themselves.
    if (field == u"G161" || field == u"G162" || field == u"G163")
        return 1;
    if (field == u"G171" || field == u"G172" || field == u"G173")
        return 2;
    return 0;
}

} // namespace

// Expects the numeric country code, like the "643" passed by CopyParticipant, not the two-letter
// one that AddCarrier goes through.
QString CountryShortName(const QString &code)
{
    return GetCountryField(code, QStringLiteral("KRNAIM"), QString());
}

// A submenu is looked for first, because it is greyed through its menuAction, and a plain action
// of that name after it. A null popup or an unknown name changes nothing.
void DisableContextEntry(QMenu *popup, const QString &name)
{
    if (!popup)
        return;
    if (auto *menu = popup->findChild<QMenu *>(name))
        menu->menuAction()->setEnabled(false);
    else if (auto *action = popup->findChild<QAction *>(name))
        action->setEnabled(false);
}

// Without the data module the base gets a null table. The spec is chosen from the parameter,
// because m_layout is not set until the base constructor has finished. No box exists yet at this
// point; the derived constructors add them.
TfmCMRBase::TfmCMRBase(QWidget *owner, IUnknown *context, int layout)
    : TfmTransportDoc(owner, context, dd ? dd->CMR : nullptr, CmrSpec(layout)), m_layout(layout)
{
    CmrRegisterCarriers();
    AddToolItem(QStringLiteral("tbCMRList"), QStringLiteral("Список CMR"),
                [this] { ShowWindowDeferred(this, 65); });
}

// Stores the layout in the new record ahead of the fill, and does nothing when the record is not
// in an edit state.
void TfmCMRBase::PrepareNewRecord()
{
    // the fill reads the layout for the field settings of its type (2039 + FORM)
    if (IsEditState(Table()->State()))
        Table()->FieldByName(QStringLiteral("FORM"))->SetAsInteger(m_layout);
}

void TfmCMRBase::FillNewSheet()
{
    FillCMRFromDecl(nullptr);
    // Written again after the fill, so that the record keeps this window's layout whatever the
    // fill put into FORM. The record must still be open for editing here.
    Table()->FieldByName(QStringLiteral("FORM"))->SetAsInteger(m_layout);
}

// Fills name, address and country of one party, from the declaration after a Yes or from a
// directory after a No. Mind the equal field names in the two tables: G022 is the sender's name in
// the declaration but the receiver's address in the CMR.
void TfmCMRBase::CopyParticipant(bool sender)
{
    const QString name = sender ? QStringLiteral("G011") : QStringLiteral("G021");
    const QString address = sender ? QStringLiteral("G012") : QStringLiteral("G022");
    const QString country = sender ? QStringLiteral("G013") : QStringLiteral("G023");
    // the sender is the exporter's side, the receiver the importer's
    const bool home = sender ? IsDeclTypeCond2() : IsDeclTypeCond1();
    // The two conditions swap roles with the side: under IsDeclTypeCond1 the receiver is at home
    // and the sender abroad, under IsDeclTypeCond2 the other way round.
    const bool abroad = sender ? IsDeclTypeCond1() : IsDeclTypeCond2();
    if (AskYesNo(QStringLiteral("Скопировать из ДТ?"))) {
        Write(name, TransportText(dm->Decl, sender ? QStringLiteral("G022") : QStringLiteral("G082")));
        Write(address, TransportText(dm->Decl, sender ? QStringLiteral("G023") : QStringLiteral("G083")));
        // The home party gets the fixed code 643, the foreign one the country in the declaration's
        // G11. When neither condition holds, the country box keeps its text.
        if (home)
            Write(country, CountryShortName(QStringLiteral("643")));
        else if (abroad)
            Write(country, CountryShortName(TransportText(dm->Decl, QStringLiteral("G11"))));
        return;
    }
    // The directory is offered for the home party alone; after a No a foreign party's boxes stay
    // as they were.
    if (!home)
        return;
    QHash<QString, QString> chosen;
    // A cancelled choice returns before the first Write, so the party is replaced as a whole or
    // not at all.
    if (!PickParticipant(sender ? 16 : 32,
                         sender ? QStringLiteral("Выбор отправителя") : QStringLiteral("Выбор получателя"),
                         QString(), chosen))
        return;
    Write(name, chosen.value(QStringLiteral("ZAYV")));
    Write(address, chosen.value(QStringLiteral("ADRESS")));
    Write(country, CountryShortName(QStringLiteral("643")));
}

// The order of tests matters: country boxes of layout 1 first, then the name and address of a
// party, then whatever the base class knows. The picks return even when nothing was chosen, so a
// cancelled one does not open a second choice from the base class.
void TfmCMRBase::SelectDictValue(QWidget *control, TField *field)
{
    const QString name = BoxFieldName(control, field);
    static const QStringList countries{QStringLiteral("G013"), QStringLiteral("G023"), QStringLiteral("G032"),
                                       QStringLiteral("G163"), QStringLiteral("G173")};
    // Limited to layout 1 because layout 2 uses the same fields for other things: its G023, for
    // example, is the place of destination.
    if (m_layout == 1 && countries.contains(name)) {
        QString chosen;
        if (PickCountryName(Text(name), chosen))
            Write(name, chosen);
        return;
    }
    if (name == u"G011" || name == u"G012") {
        CopyParticipant(true);
        return;
    }
    if (name == u"G021" || name == u"G022") {
        CopyParticipant(false);
        return;
    }
    TfmTransportDoc::SelectDictValue(control, field);
}

// A pick in the name or address box of a party brings in the whole stored row of name, address and
// country; a pick in a carrier's name or address box opens the carrier directory instead.
void TfmCMRBase::SelectPhrase(QWidget *control, TField *field)
{
    const QString name = BoxFieldName(control, field);
    const bool sender = name == u"G011" || name == u"G012";
    const bool receiver = name == u"G021" || name == u"G022";
    if (sender || receiver) {
        QStringList values;
        if (!PickPhraseRow(
                QStringLiteral("CTG02"),
                sender ? QStringLiteral("Отправитель") : QStringLiteral("Получатель"),
                {QStringLiteral("F1=Наименование"), QStringLiteral("F2=Адрес"), QStringLiteral("F3=Страна")},
                values))
            return;
        const QString prefix = sender ? QStringLiteral("G01") : QStringLiteral("G02");
        // i runs from 0 to 2 and the field number from 1 to 3, so F1, F2 and F3 land in G011, G012
        // and G013 for the sender. The column order above and the field numbers have to stay in
        // step.
        for (int i = 0; i < 3; ++i)
            if (TField *f = Table()->FindField(prefix + QString::number(i + 1))) {
                // The values go straight to the fields, so the record has to be put into edit
                // state first; after the first field it already is.
                if (!IsEditState(Table()->State()))
                    Table()->Edit();
                // value(i) gives an empty string past the end of the list, so a short row clears
                // the remaining fields.
                f->SetText(values.value(i));
            }
        return;
    }
    // G161 gives group 1 and opens the directory; G163 belongs to the same group but ends in 3 and
    // goes on to the base class.
    if (const int group = CmrCarrierGroup(name); group && !name.endsWith(u'3')) {
        PickCarrier(group);
        return;
    }
    TfmTransportDoc::SelectPhrase(control, field);
}

void TfmCMRBase::AppendToPhrases(QWidget *control, TField *field)
{
    const QString name = BoxFieldName(control, field);
    const QString prefix = name.left(3);
    // The size test has to stand before name[3], which would read past the end of a
    // three-character name. G011 to G013 and G021 to G023 pass.
    if ((prefix == u"G01" || prefix == u"G02") && name.size() == 4 && name[3] >= u'1' && name[3] <= u'3') {
        // Pending input is posted before the three texts are read. They are stored together in the
        // order name, address, country, which SelectPhrase expects when it reads them back.
        PostChanges();
        OfferPhrase(QStringLiteral("CTG02"), {Text(prefix + u'1'), Text(prefix + u'2'), Text(prefix + u'3')});
        return;
    }
    TfmTransportDoc::AppendToPhrases(control, field);
}

bool TfmCMRBase::CanAppendToDict(QWidget *control)
{
    const QString name = BoxFieldName(control, nullptr);
    // Name and address of a carrier can be added to the directory, the country box by itself
    // cannot. Keep the choice of boxes in step with AppendToDict.
    if (CmrCarrierGroup(name))
        return !name.endsWith(u'3');
    return TfmTransportDoc::CanAppendToDict(control);
}

void TfmCMRBase::AppendToDict(QWidget *control)
{
    if (const int group = CmrCarrierGroup(BoxFieldName(control, nullptr))) {
        // AddCarrierToDirectory passes exceptions on after cancelling its record, so the call runs
        // inside Guarded. The group is captured by value.
        Guarded([this, group] { AddCarrier(group); });
        return;
    }
    TfmTransportDoc::AppendToDict(control);
}

namespace {

// The chosen carrier is not returned: it is the record on which dd->Dov stands when the dialog is
// accepted. After false the cursor may have moved as well, so callers must not read the table
// then.
bool CmrShowCarriers(QWidget *parent)
{
    TcdsTable *carriers = dd->Dov;
    if (!carriers->Active())
        carriers->Open();
    // An empty directory is reported and counts as no choice, so the caller leaves its boxes
    // alone.
    if (carriers->IsEmpty()) {
        ShowInfoMsg(QStringLiteral("Справочник перевозчиков пуст."));
        return false;
    }
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("fmDov"));
    dialog.setWindowTitle(QStringLiteral("Справочник перевозчиков"));
    auto *layout = new QVBoxLayout(&dialog);
    // Source and grid are children of the dialog and go with it when the function returns; the
    // carriers table stays open for the caller to read.
    auto *source = new TDataSource(&dialog);
    source->SetDataSet(carriers);
    auto *grid = new TZRNGrid(&dialog);
    grid->setObjectName(QStringLiteral("DovGrid"));
    grid->SetDataSource(source);
    grid->ClearColumns();
    grid->AddColumn(QStringLiteral("NAIM"), QStringLiteral("Наименование"), 240);
    grid->AddColumn(QStringLiteral("ADRES"), QStringLiteral("Адрес"), 240);
    grid->AddColumn(QStringLiteral("COUNTRYCOD"), QStringLiteral("Страна"), 60);
    layout->addWidget(grid);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // A double click on a row accepts the dialog just as OK does.
    QObject::connect(grid, &QAbstractItemView::doubleClicked, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.resize(640, 360);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

// Returns a reference to the one stored function, so assigning to it replaces the dialog for both
// windows. A replacement must leave dd->Dov open on the chosen record and return true, or return
// false for no choice, since PickCarrier reads the values from that table.
std::function<bool(QWidget *parent)> &CarrierChooser()
{
    static std::function<bool(QWidget *)> chooser = CmrShowCarriers;
    return chooser;
}

bool TfmCMRBase::PickCarrier(int group)
{
    if (!CarrierChooser()(this))
        return false;
    TcdsTable *carriers = dd->Dov;
    const QString base = group == 1 ? QStringLiteral("G16") : QStringLiteral("G17");
    Write(base + u'1', TransportText(carriers, QStringLiteral("NAIM")));
    Write(base + u'2', TransportText(carriers, QStringLiteral("ADRES")));
    // Layout 2 has no country box for the second carrier, so G173 is left out there; the other
    // three combinations of group and layout write the country.
    if (group == 1 || m_layout == 1)
        Write(base + u'3', CountryShortName(TransportText(carriers, QStringLiteral("COUNTRYCOD"))));
    return true;
}

// Appends one carrier under the trimmed name, with fill supplying the other fields. A blank name
// ends in a warning before the table is touched. fill runs between Append and Post, so it should
// set fields and leave posting to this function.
void AddCarrierToDirectory(const QString &name, const std::function<void(TcdsTable *)> &fill)
{
    if (name.trimmed().isEmpty()) {
        ShowWarningMsg(QStringLiteral("Не указано наименование перевозчика."));
        return;
    }
    TcdsTable *carriers = dd->Dov;
    if (!carriers->Active())
        carriers->Open();
    carriers->Append();
    try {
        carriers->FieldByName(QStringLiteral("NAIM"))->SetAsString(name.trimmed());
        fill(carriers);
        carriers->Post();
    } catch (...) {
        // A failure in fill or Post must not leave the shared table with a half-filled new record,
        // so it is cancelled before the exception goes on to the caller.
        carriers->Cancel();
        throw;
    }
    ShowInfoMsg(QStringLiteral("Перевозчик добавлен в справочник."));
}

void TfmCMRBase::AddCarrier(int group)
{
    // Posts what is being typed before the boxes are read.
    PostChanges();
    const QString base = group == 1 ? QStringLiteral("G16") : QStringLiteral("G17");
    // Capturing by reference works because the callback runs before this call returns.
    AddCarrierToDirectory(Text(base + u'1'), [&](TcdsTable *carriers) {
        carriers->FieldByName(QStringLiteral("ADRES"))->SetAsString(Text(base + u'2'));
        // The box holds a country name but the directory a code, so the name is turned into the
        // two-letter code and that into the numeric one, the reverse of what PickCarrier does. An
        // empty box leaves COUNTRYCOD unset.
        if (const QString country = Text(base + u'3').trimmed(); !country.isEmpty())
            carriers->FieldByName(QStringLiteral("COUNTRYCOD"))
                ->SetAsString(CountryAbc2ToCode(CountryNameToAbc2(country)));
    });
}

// --- layout 1 ---------------------------------------------------------------------------------

TfmCMR::TfmCMR(QWidget *owner, IUnknown *context) : TfmCMRBase(owner, context, 1)
{
    // The field names tie the boxes to the handlers of the base class: G011 to G023 are the
    // parties and G161 to G173 the carriers. A box given another field would lose its special
    // picks.
    AddSection(QStringLiteral("1 Отправитель (наименование, адрес, страна)"));
    AddBox("G011", QStringLiteral("Наименование"), bkMemo);
    AddBox("G012", QStringLiteral("Адрес"), bkMemo);
    AddBox("G013", QStringLiteral("Страна"));
    AddSection(QStringLiteral("2 Получатель (наименование, адрес, страна)"));
    AddBox("G021", QStringLiteral("Наименование"), bkMemo);
    AddBox("G022", QStringLiteral("Адрес"), bkMemo);
    AddBox("G023", QStringLiteral("Страна"));
    AddSection(QStringLiteral("3 Место разгрузки груза"));
    AddBox("G031", QStringLiteral("Место:"));
    AddBox("G032", QStringLiteral("Страна:"));
    AddBox("G033", QStringLiteral("Адрес"));
    AddSection(QStringLiteral("4 Место и дата погрузки груза"));
    AddBox("G041", QStringLiteral("Место:"));
    AddBox("G042", QStringLiteral("Страна:"));
    AddBox("G043", QStringLiteral("Дата:"), bkDate);
    AddBox("G051", QStringLiteral("5 Прилагаемые документы"), bkMemo);
    AddBox("G06", QStringLiteral("6 Знаки и номера"), bkMemo);
    AddBox("G07", QStringLiteral("7 Количество мест"), bkMemo);
    AddBox("G08", QStringLiteral("8 Род упаковки"), bkMemo);
    AddBox("G09", QStringLiteral("9 Наименование груза"), bkMemo);
    AddBox("G067", QStringLiteral("Класс"));
    AddBox("G077", QStringLiteral("Цифра"));
    AddBox("G087", QStringLiteral("Буква"));
    AddBox("G097", QStringLiteral("ДОПОГ"));
    AddBox("G10", QStringLiteral("10 Статист.№"), bkMemo);
    AddBox("G11", QStringLiteral("11 Вес брутто, кг"), bkMemo);
    AddBox("G12", QStringLiteral("12 Объем, м3"), bkMemo);
    AddBox("G13", QStringLiteral("13 Указания отправителя (таможенная и прочая обработка)"), bkMemo);
    AddBox("G135", QStringLiteral("Объявленная стоимость груза:"));
    AddBox("G14", QStringLiteral("14 Возврат"));
    AddSection(QStringLiteral("15 Условия оплаты"));
    AddBox("G151", QStringLiteral("франко"));
    AddBox("G152", QStringLiteral("нефранко"));
    AddBox("G153", QStringLiteral(""));
    // Applies to the boxes added after it, so moving a box across this line moves it to the other
    // column.
    SetColumn(1);
    AddBox("NUMCMR", QStringLiteral("№"));
    AddBox("DATCMR", QStringLiteral("Дата:"), bkDate);
    AddSection(QStringLiteral("16 Перевозчик (наименование, адрес, страна)"));
    AddBox("G161", QStringLiteral("Наименование"), bkMemo);
    AddBox("G162", QStringLiteral("Адрес"), bkMemo);
    AddBox("G163", QStringLiteral("Страна"));
    AddSection(QStringLiteral("17 Последующий перевозчик (наименование, адрес, страна)"));
    AddBox("G171", QStringLiteral("Наименование"), bkMemo);
    AddBox("G172", QStringLiteral("Адрес"), bkMemo);
    AddBox("G173", QStringLiteral("Страна"));
    AddBox("G18", QStringLiteral("18 Оговорки и замечания перевозчика"), bkMemo);
    AddSection(QStringLiteral("19 К оплате: Отправитель, Валюта, Получатель"));
    // One label for each pass of the loop below, which reads rows[r - 1] for r from 1 to 7; the
    // array and the bound must change together.
    const char *rows[] = {"Ставка", "Скидки  -", "Разность", "Надбавки", "Доп. сборы", "Прочие  +", "Итого:"};
    for (int r = 1; r <= 7; ++r) {
        QList<QByteArray> fields;
        for (int c = 1; c <= 3; ++c)
            for (int part = 1; part <= 2; ++part)
                fields << QStringLiteral("G19%1_%2%3").arg(c).arg(r).arg(part).toLatin1();
        AddLine(QString::fromUtf8(rows[r - 1]), fields);
    }
    AddBox("G20", QStringLiteral("20 Особые согласованные условия"), bkMemo);
    AddBox("G211", QStringLiteral("21 Составлена в"));
    AddBox("G212", QStringLiteral("Дата"), bkDate);
    AddLine(QStringLiteral("22 Прибытие под погрузку / Убытие"), {"G221", "G222", "G223", "G224"});
    AddSection(QStringLiteral("23 Путевой лист №"));
    AddBox("G231", QStringLiteral("№"));
    AddBox("G232", QStringLiteral("от"), bkDate);
    AddBox("G233", QStringLiteral("Водитель"));
    AddBox("G234", QStringLiteral("Водитель"));
    AddSection(QStringLiteral("24 Груз получен"));
    AddBox("G241", QStringLiteral("Дата"), bkDate);
    AddLine(QStringLiteral("Прибытие / Убытие"), {"G242", "G243", "G244", "G245"});
    AddSection(QStringLiteral("25 Регистрац.номер"));
    AddBox("G251", QStringLiteral("Тягач"), bkMemo);
    AddBox("G252", QStringLiteral("Полуприцеп"), bkMemo);
    AddSection(QStringLiteral("26 Марка"));
    AddBox("G261", QStringLiteral("Тягач"), bkMemo);
    AddBox("G262", QStringLiteral("Полуприцеп"), bkMemo);
    AddLine(QStringLiteral("27 Тариф I"), {"G271", "G272", "G273", "G274", "G275", "G276"});
    AddLine(QStringLiteral("28 Тариф II"), {"G281", "G282", "G283", "G284", "G285", "G286", "G287", "G288"});
    AddLine(QStringLiteral("Тариф III"), {"G291", "G292", "G293", "G294", "G295", "G296", "G297", "G298"});
    AddBox("GDop1", QStringLiteral("Отчисления"));
    AddBox("GDop2", QString());
    AddBox("GDop3", QStringLiteral("К оплате"));
    AddBox("GDop4", QStringLiteral("Валюта"));
    AddBox("GDop5", QStringLiteral("Код плательщика"));
    // Called here and not in the base constructor, because the boxes have to exist first.
    AfterConstruction();
}

void TfmCMR::UpdateContextMenu(QMenu *popup, QWidget *control, TField *field)
{
    // The inherited call comes first, so that its entries are already in the menu when one of them
    // is looked up and disabled.
    TfmCMRBase::UpdateContextMenu(popup, control, field);
    DisableContextEntry(popup, QStringLiteral("MDICopyItems"));
}

// --- layout 2 ---------------------------------------------------------------------------------

TfmCMR2::TfmCMR2(QWidget *owner, IUnknown *context) : TfmCMRBase(owner, context, 2)
{
    // The same table as layout 1 under other headings: G151 is here the transport conditions and
    // G033 the place of unloading. A change in how a shared field is filled therefore shows in
    // both windows.
    AddSection(QStringLiteral("Отправитель"));
    AddBox("G011", QStringLiteral("Наименование"), bkMemo);
    AddBox("G012", QStringLiteral("Адрес"), bkMemo);
    AddBox("G013", QStringLiteral("Страна"));
    AddSection(QStringLiteral("Получатель"));
    AddBox("G021", QStringLiteral("Наименование"), bkMemo);
    AddBox("G022", QStringLiteral("Адрес"), bkMemo);
    AddSection(QStringLiteral("Адрес разгрузки"));
    AddBox("G031", QString());
    AddBox("G032", QString());
    AddBox("G251", QStringLiteral("Регистрац.номер"), bkMemo);
    AddSection(QStringLiteral("Место погрузки"));
    AddBox("G041", QString());
    AddBox("G042", QString());
    AddBox("G033", QStringLiteral("Место разгрузки"));
    AddBox("G023", QStringLiteral("Место назначения"));
    AddBox("G06", QStringLiteral("Знаки и номера"), bkMemo);
    AddBox("G09", QStringLiteral("Количество товарных единиц, род упаковки, наименование груза"), bkMemo);
    SetColumn(1);
    AddBox("DATCMR", QStringLiteral("Дата:"), bkDate);
    AddBox("NUMCMR", QStringLiteral("№"));
    AddSection(QStringLiteral("Перевозчик"));
    AddBox("G161", QStringLiteral("Наименование"), bkMemo);
    AddBox("G162", QStringLiteral("Адрес"), bkMemo);
    AddBox("G163", QStringLiteral("Страна"));
    AddBox("G151", QStringLiteral("Транспортные условия"));
    AddBox("G20", QStringLiteral("Условия сдачи"), bkMemo);
    AddBox("G135", QStringLiteral("Фактурная стоимость груза:"));
    AddBox("G10", QStringLiteral("CCCN"), bkMemo);
    AddBox("G11", QStringLiteral("Вес брутто"), bkMemo);
    AddBox("G12", QStringLiteral("Объем"), bkMemo);
    AddSection(QStringLiteral("Последующий перевозчик"));
    AddBox("G171", QStringLiteral("Наименование"), bkMemo);
    AddBox("G172", QStringLiteral("Адрес"), bkMemo);
    AddBox("G13", QStringLiteral("Указания отправителя"), bkMemo);
    AddBox("G18", QStringLiteral("Инструкции и замечания перевозчика"), bkMemo);
    AddBox("G051", QStringLiteral("Дополнительные документы"), bkMemo);
    AddBox("G211", QStringLiteral("Составлена в"));
    // Has to follow the AddBox call for G135, which creates the control looked up here.
    if (QWidget *value = Box(QStringLiteral("G135")))
        value->removeEventFilter(this); // the invoice value has no pick of its own
    AfterConstruction();
}
