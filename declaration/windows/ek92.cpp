// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/windows/ek92.h"

#include "data/client/cdstable.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/typeconditions.h"
#include "declaration/windows/windowservices.h"
#include "framework/controls/zrn_controls.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/menus/tbitem.h"
#include "platform/db/dataset.h"
#include "platform/db/dbtypes.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "services/config/zrn_stringsadapter.h"
#include "services/modules/appserver.h"
#include "services/python/scripthostintf.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace {

// Each value names one table. Ek92Table turns it into a data set, and buildSheet turns it into a
// data source through a chain whose last branch is the invoice source. A new value therefore has
// to be added in both places, or its controls would be bound to m_dsInvoice.
enum TEk92Source { ek92Decl, ek92Reg, ek92Goods, ek92Invoice };

// One row of a panel. buildSheet picks the control class from this entry: a TDBText when `text` is
// set, a TDBDateEdit when the table says the field is a date, a TDBEdit otherwise.
struct TEk92Control
{
    // Becomes the object name, by which SelectDictValue, SelectPhrase and AppendToPhrases decide
    // what to do; renaming a control here means changing those comparisons as well.
    const char *name;
    TEk92Source source;
    // The field actually bound, which can differ from the control's name: ctG1811 shows G281 and
    // ctG444L shows G447L.
    const char *field;
    // UTF-8 text for the left column of the grid. An empty string makes no label, and the control
    // still stands in the right column.
    const char *label;
    bool text = false; // a read-only text of the sender
};

// One framed box of the sheet with its rows from top to bottom.
struct TEk92Panel
{
    const char *name;
    const char *caption;
    // 0 leaves the panel without a click action; any other value is handed to GPanel4Click, which
    // acts on 2 and 3.
    int tag;
    // An initializer_list does not own its elements. Here they live as long as the program because
    // the table is a brace-initialised constant at namespace scope; a TEk92Panel filled inside a
    // function and returned would point at dead elements.
    std::initializer_list<TEk92Control> controls;
};

// The order matters: buildSheet puts the first seven entries, G7 to GPanel6, into the left column
// and the others, from GPanel7 on, into the right. An entry inserted near the top pushes GPanel6
// over to the right unless that limit is changed too.
const TEk92Panel Ek92Panels[] = {
    {"G7", "Регистрационный номер", 0, {{"ctG07", ek92Decl, "G07", ""}}},
    {"GPanel1", "Режим", 0, {{"ctG011", ek92Decl, "G011", ""}, {"ctG012", ek92Decl, "G012", ""}}},
    {"GPanel2",
     "Поручение на погрузку",
     0,
     {{"ctG531", ek92Decl, "G531", "Номер"}, {"ctG542", ek92Decl, "G542", "Дата"}}},
    {"GPanel3",
     "Транспорт",
     0,
     {{"ctG211", ek92Decl, "G211", "Судно"},
      {"ctG181", ek92Decl, "G181", "Флаг"},
      {"ctG1811", ek92Decl, "G281", "Тип судна"}}},
    {"GPanel4",
     "Отправитель",
     2,
     {{"ctG020", ek92Reg, "G020", "", true},
      {"ctG02Bottom", ek92Reg, "G02Bottom", "", true},
      {"ctG022", ek92Decl, "G022", "", true}}},
    {"GPanel5",
     "Контракт",
     0,
     {{"ctG444A", ek92Goods, "G444A", "Номер"}, {"ctG444B", ek92Goods, "G444B", "Дата"}}},
    {"GPanel6",
     "Порт назначения",
     0,
     {{"ctGC", ek92Reg, "GC", "Порт"}, {"ctFAGENTNAME", ek92Reg, "FAGENTNAME", "Агент"}}},
    {"GPanel7",
     "Погрузка",
     0,
     {{"ctG27", ek92Reg, "G27", "Место"},
      {"ctG2711", ek92Reg, "G2711", ""},
      {"ctG2712", ek92Reg, "G2712", ""}}},
    {"GPanel8",
     "Декларант",
     3,
     {{"ctG541fio", ek92Decl, "G541FIO", "Фамилия"},
      {"ctG5441NM", ek92Reg, "G5441NM", "Имя"},
      {"ctG5441MDNM", ek92Reg, "G5441MDNM", "Отчество"},
      {"ctG5442", ek92Decl, "G5442", "Телефон"},
      {"ctG5447", ek92Decl, "G5447", "Должность"},
      {"ctG54MAILTO", ek92Reg, "G54MAILTO", "E-mail"},
      {"ctG5451", ek92Decl, "G5451", "Документ"},
      {"ctG5451NAME", ek92Decl, "G5451NAME", ""},
      {"ctG54521", ek92Reg, "G54521", "Серия"},
      {"ctG5452", ek92Decl, "G5452", "Номер"},
      {"ctG5453", ek92Decl, "G5453", "Дата"},
      {"ctG54523", ek92Reg, "G54523", "Кем выдан"},
      {"ctG5443", ek92Decl, "G5443", "Доверенность"},
      {"ctG5444", ek92Decl, "G5444", "Номер"},
      {"ctG5445", ek92Decl, "G5445", "Дата"},
      {"ctG5446", ek92Decl, "G5446", "Действует до"}}},
    {"GPanel9", "Валюта", 0, {{"ctG221", ek92Decl, "G221", ""}}},
    {"GPanel10",
     "Условия поставки",
     0,
     {{"ctG202", ek92Decl, "G202", ""}, {"ctG2021", ek92Decl, "G2021", ""}}},
    {"GPanel11",
     "Паспорт сделки",
     0,
     {{"ctG444L", ek92Goods, "G447L", "Номер"}, {"ctG44LA", ek92Goods, "G447LA", "Дата"}}},
    {"GPanel12",
     "Счет",
     0,
     {{"ctG441A", ek92Goods, "G441A", "Номер"}, {"ctG441B", ek92Goods, "G441B", "Дата"}}},
    {"GPanel13",
     "ДЛЯ ОТЧЕТА ТАМОЖЕННОГО ПРЕДСТАВИТЕЛЯ",
     0,
     {{"ctNAKT", ek92Invoice, "NAKT", "Номер акта"},
      {"ctDAKT", ek92Invoice, "DAKT", "Дата акта"},
      {"ctCERTNUMBER", ek92Reg, "CERTNUMBER", "Квалиф. аттестат"},
      {"ctCERTDATE", ek92Reg, "CERTDATE", "Дата"},
      {"G512", ek92Decl, "G512", ""},
      {"G512D", ek92Decl, "G512D", ""}}},
};

// The declarant's controls that open the declarant directory.
const char *const Ek92DeclarantControls[] = {"ctG541fio", "ctG5441NM",    "ctG5441MDNM", "ctG5442",
                                             "ctG5443",   "ctG5444",      "ctG5445",     "ctG5446",
                                             "ctG5447",   "ctG5451",      "ctG5451NAME", "ctG5452",
                                             "ctG5453",   "ctCERTNUMBER", "ctCERTDATE",  "ctG54MAILTO"};

// The vessel's name, flag and type form one phrase, so these three controls share the same
// dictionary handling. A null control gives an empty name and so false.
bool Ek92IsVesselControl(const QWidget *control)
{
    const QString name = control ? control->objectName() : QString();
    return name == u"ctG211" || name == u"ctG181" || name == u"ctG1811";
}

// Looks the table up anew on each call and gives null when its data module does not exist, so
// callers have to test the result.
TDataSet *Ek92Table(TEk92Source source)
{
    switch (source) {
    case ek92Decl:
        return dm ? dm->Decl : nullptr;
    case ek92Reg:
        return dm ? dm->decl_reg : nullptr;
    case ek92Goods:
        return dm ? dm->Doblist : nullptr;
    case ek92Invoice:
        return dd ? dd->Factura : nullptr;
    }
    return nullptr;
}

// Goes by the field's type in the table, not by its name. A missing table or field counts as no
// date: the control becomes a plain edit, which buildSheet then disables.
bool Ek92IsDate(const TEk92Control &control)
{
    const TDataSet *table = Ek92Table(control.source);
    const TField *field = table ? table->FindField(QLatin1String(control.field)) : nullptr;
    return field && (field->DataType() == ftDate || field->DataType() == ftDateTime);
}

// Shared by reading and adding phrases; with two different keys, vessels added from the sheet
// would not be offered in its own list.
const QString Ek92PhraseKey = QStringLiteral("CTG2192");

// Tells the user itself when the dictionary is unavailable, so a caller only has to stop quietly
// on a null result.
ComPtr<IZRNPhraseDictionary> Ek92Phrases()
{
    ComPtr<IZRNPhraseDictionary> phrases;
    // The returned status is not looked at; whether the pointer was filled decides.
    Server_QueryInterface(IIDOf<IZRNPhraseDictionary>, phrases.putVoid());
    if (!phrases)
        ShowInfoMsg(QStringLiteral("Список фраз пока не входит в программу."));
    return phrases;
}

// Null stands for a missing data module, a missing table or a missing field alike; callers treat
// all three as an empty value.
TField *Ek92DeclField(const char *name)
{
    return dm && dm->Decl ? dm->Decl->FindField(QLatin1String(name)) : nullptr;
}

} // namespace

// The data sources must have their tables before buildSheet runs, because it asks each source for
// its data set and disables a control whose field it cannot find there.
TfmEk92::TfmEk92(QWidget *owner, IUnknown *context) : TMDIChildForm(owner, context)
{
    setObjectName(QStringLiteral("fmEk92"));
    setWindowTitle(QStringLiteral("Погрузка судовых припасов"));
    // Parented to the window and deleted with it. Decl has no source here: its controls use the
    // shared dm->dsDecl.
    m_dsDecl_reg = new TDataSource(this);
    m_dsDoblist = new TDataSource(this);
    m_dsInvoice = new TDataSource(this);
    if (dm) {
        m_dsDecl_reg->SetDataSet(dm->decl_reg);
        m_dsDoblist->SetDataSet(dm->Doblist);
    }
    if (dd)
        m_dsInvoice->SetDataSet(dd->Factura);
    buildSheet();
    buildCommands();
    // The window's general print command has a report id of its own, different from those of the
    // two menu items.
    OnPrint = [this](QObject *) { print("{A65EBCF6-4B6E-418D-986E-B9D8ADDDCDE9}"); };
    // The contract, deal passport and invoice boxes show the current goods record, so the sheet
    // starts at the first one. This moves the cursor of the shared table, not of a private copy.
    if (dm && dm->Doblist && dm->Doblist->Active())
        dm->Doblist->First();
    AfterConstruction();
}

// Edits still pending are posted on closing. An exception must not leave a destructor, since that
// would end the program, so a failure is shown as a message instead.
TfmEk92::~TfmEk92()
{
    try {
        PostChanges();
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
}

void TfmEk92::buildSheet()
{
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("formClient"));
    auto *columns = new QHBoxLayout(sheet);
    // Both columns get the same stretch factor of 1 and so share the spare width equally.
    QVBoxLayout *halves[2] = {new QVBoxLayout, new QVBoxLayout};
    for (QVBoxLayout *half : halves)
        columns->addLayout(half, 1);
    int index = 0;
    for (const TEk92Panel &p : Ek92Panels) {
        auto *panel = new TZRNGPanel(sheet);
        panel->setObjectName(QLatin1String(p.name));
        panel->SetCaption(QString::fromUtf8(p.caption));
        panel->setProperty("Tag", p.tag);
        auto *grid = new QGridLayout(panel);
        // The top margin leaves room for the panel's caption: with a font 16 pixels high the first
        // row starts 22 pixels down.
        grid->setContentsMargins(6, panel->fontMetrics().height() + 6, 6, 6);
        int row = 0;
        for (const TEk92Control &c : p.controls) {
            QWidget *control = nullptr;
            // The same object as `control`, seen through its data side: `control` serves naming,
            // enabling and layout, `data` the binding to source and field.
            TDBControl *data = nullptr;
            if (c.text) {
                auto *text = new TDBText(panel);
                text->setWordWrap(true);
                // The text covers part of its panel, so it carries the panel's tag and sends its
                // mouse events through eventFilter; a click on the text then does the same as a
                // click on the panel around it.
                text->setProperty("Tag", p.tag);
                text->installEventFilter(this);
                control = text;
                data = text;
            } else if (Ek92IsDate(c)) {
                // a date gets its date control here, in its place of the layout
                auto *date = new TDBDateEdit(panel);
                date->setButtonSymbols(QAbstractSpinBox::NoButtons);
                date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
                control = date;
                data = date;
            } else {
                auto *edit = new TDBEdit(panel);
                control = edit;
                data = edit;
            }
            control->setObjectName(QLatin1String(c.name));
            // Decl, decl_reg and the goods are named explicitly; what remains is the invoice.
            TDataSource *source = c.source == ek92Decl    ? (dm ? dm->dsDecl : nullptr)
                                  : c.source == ek92Reg   ? m_dsDecl_reg
                                  : c.source == ek92Goods ? m_dsDoblist
                                                          : m_dsInvoice;
            // a field this database does not hold leaves its control empty and closed
            TDataSet *table = source ? source->DataSet() : nullptr;
            if (table && table->FindField(QLatin1String(c.field))) {
                data->SetDataSource(source);
                data->SetDataField(QLatin1String(c.field));
            } else {
                control->setEnabled(false);
            }
            // These two are created and bound, so they can be found by name, but they stay hidden.
            // Leaving the loop step before `++row` keeps them from taking a grid row.
            if (QLatin1String(c.name) == QLatin1String("G512") ||
                QLatin1String(c.name) == QLatin1String("G512D")) {
                control->hide();
                continue;
            }
            if (*c.label)
                grid->addWidget(new QLabel(QString::fromUtf8(c.label), panel), row, 0);
            grid->addWidget(control, row, 1);
            ++row;
        }
        // One handler serves all clickable panels and tells them apart by the tag captured here.
        if (p.tag != 0)
            connect(panel, &TZRNCustomGPanel::clicked, this, [this, tag = p.tag] { GPanel4Click(tag); });
        // two columns: the order, transport and sender left, the declarant and the rest right
        halves[index < 7 ? 0 : 1]->addWidget(panel);
        m_panels.append(panel);
        ++index;
    }
    for (QVBoxLayout *half : halves)
        half->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(sheet);
    if (ClientArea()) {
        // A widget can have only one layout, so one already present in the client area is used and
        // a new one is made only when there is none.
        QLayout *client = ClientArea()->layout();
        if (!client) {
            client = new QVBoxLayout(ClientArea());
            client->setContentsMargins(0, 0, 0, 0);
        }
        client->addWidget(scroll);
    }
}

void TfmEk92::buildCommands()
{
    TTBCustomItem *root = MainMenuRootItem();
    root->SetCaption(QStringLiteral("Поручение"));
    auto *printing = new TTBSubmenuItem(MainToolbar(), QStringLiteral("Печать"));
    printing->setObjectName(QStringLiteral("tiPrint"));
    MainToolbar()->Add(printing);
    // Makes one item of the print submenu: the handler is a member function pointer called on this
    // window, and the item is also kept in m_items for Item().
    const auto add = [this, printing](const char *name, const QString &caption, const QString &hint,
                                      void (TfmEk92::*click)()) {
        auto *item = new TTBItem(printing, caption);
        item->setObjectName(QLatin1String(name));
        item->SetHint(hint);
        // Exceptions are caught here because Qt does not support throwing them through its event
        // handling.
        item->OnClick = [this, click](QObject *) {
            try {
                (this->*click)();
            } catch (const std::exception &e) {
                ShowErrorMsg(QString::fromUtf8(e.what()));
            }
        };
        printing->Add(item);
        m_items.append(item);
    };
    add("TBItem1", QStringLiteral("Поручение на погрузку"),
        QStringLiteral("Поручение на погрузку судовых припасов"), &TfmEk92::TBItem1Click);
    add("TBItem2", QStringLiteral("Заявление на припасы"), QStringLiteral("Заявление на припасы"),
        &TfmEk92::TBItem2Click);
}

TZRNGPanel *TfmEk92::Panel(const QString &name) const
{
    for (TZRNGPanel *panel : m_panels)
        if (panel->objectName() == name)
            return panel;
    return nullptr;
}

// Finds only the items made by the helper in buildCommands; the submenu tiPrint is not in this
// list. An unknown name gives null.
TTBItem *TfmEk92::Item(const QString &name) const
{
    for (TTBItem *item : m_items)
        if (item->objectName() == name)
            return item;
    return nullptr;
}

// The type is asked for only while the declaration table is open; otherwise the answer is 0.
int TfmEk92::GetDocumentType()
{
    return dm && dm->Decl && dm->Decl->Active() ? GetDeclType() : 0;
}

// An exception from one table leaves those after it unposted and goes on to the caller.
void TfmEk92::PostChanges()
{
    if (!dm)
        return;
    PostIfEditing(dm->Decl);
    PostIfEditing(dm->Doblist);
    PostIfEditing(dm->decl_reg);
}

bool TfmEk92::GetHelpContext(QString &helpFile, int &command, int &data)
{
    helpFile = QStringLiteral("decl.chm::/pripasy.htm");
    command = 0;
    data = 0;
    return true;
}

// Posting comes first so that what was just typed is in the tables when the report is requested.
// Without the ND field the report gets an empty number.
void TfmEk92::print(const char *reportType)
{
    PostChanges();
    const TField *nd = Ek92DeclField("ND");
    DeclWindowServices().PrintReport(QLatin1String(reportType), nd ? nd->AsString() : QString());
}

void TfmEk92::TBItem1Click()
{
    print("{5D9D8DCC-F36E-42DA-A399-E205A710F1B8}");
}

void TfmEk92::TBItem2Click()
{
    print("{DA7C8D7D-0705-4F4C-A6E0-7FE4BC57FAB1}");
}

// Edits are posted before any editor or directory opens, so that it does not start from a
// half-edited record. A tag other than 2 or 3 does nothing beyond that.
void TfmEk92::GPanel4Click(int tag)
{
    PostChanges();
    if (tag == 2) {
        // The built-in box editor opens only when the routine reports that it did not handle the
        // box.
        if (!RunBoxEditorRoutine(*this, 2, 2))
            DeclWindowServices().OpenBoxEditor(2, 2, QStringLiteral("GPanel4"));
    } else if (tag == 3) {
        const TBoxDirectories &directories = BoxDirectories();
        // The directory is an optional hook; it is tested before the call because an unset one
        // cannot be called.
        if (!directories.SelectDeclarant) {
            ShowInfoMsg(QStringLiteral("Справочник декларантов пока не входит в программу."));
            return;
        }
        const TField *surname = Ek92DeclField("G541FIO");
        directories.SelectDeclarant(GetDeclType(), surname ? surname->AsString() : QString());
    }
}

bool TfmEk92::eventFilter(QObject *watched, QEvent *event)
{
    // The type is tested before the cast, since only these events are known to be QMouseEvent
    // objects.
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // A widget without the property yields 0, and its event goes on to the base class. A
        // handled click is consumed.
        if (const int tag = watched->property("Tag").toInt(); tag != 0) {
            GPanel4Click(tag);
            return true;
        }
    }
    return TMDIChildForm::eventFilter(watched, event);
}

// Dispatches by the control's object name. The declarant's controls come first because their
// directory needs no field; the pickers below read `field`, so a null one goes to the base before
// them.
void TfmEk92::SelectDictValue(QWidget *control, TField *field)
{
    const QString name = control ? control->objectName() : QString();
    for (const char *declarant : Ek92DeclarantControls)
        if (name == QLatin1String(declarant)) {
            GPanel4Click(3);
            return;
        }
    if (!dm || !field) {
        TMDIChildForm::SelectDictValue(control, field);
        return;
    }
    QString code, chosenName;
    const TField *g542 = Ek92DeclField("G542");
    // The currency picker is given the date in G542; when that is missing or null, it gets an
    // invalid QDate.
    const QDate rateDate = g542 && !g542->IsNull() ? DateTimeToQDate(g542->AsDateTime()) : QDate();
    TDeclWindowServices &services = DeclWindowServices();
    if (name == u"ctG221") {
        if (services.PickValue(
                {TDeclWindowServices::pkCurrency, QString(), QString(), field->AsString(), rateDate}, code,
                chosenName))
            SetFieldString(field, code);
        return;
    }
    if (name == u"ctG202") {
        if (services.PickValue({TDeclWindowServices::pkCode, QStringLiteral("5021"), QString(),
                                field->AsString(), GetDeclCalcDate()},
                               code, chosenName))
            SetFieldString(field, code);
        return;
    }
    if (name == u"ctG181") {
        // The current country is taken from G10, because the flag field holds combined text and
        // not a bare code. The choice is written as name/code: name ПАНАМА with code PA gives
        // "ПАНАМА/PA". G10 itself is not changed.
        const TField *country = Ek92DeclField("G10");
        if (services.PickValue({TDeclWindowServices::pkCountry, QString(),
                                QStringLiteral("Выбор флага страны судна"),
                                country ? country->AsString() : QString(), GetDeclCalcDate()},
                               code, chosenName))
            SetFieldString(field, QStringLiteral("%1/%2").arg(chosenName, code));
        return;
    }
    TMDIChildForm::SelectDictValue(control, field);
}

// One chosen phrase fills all three vessel fields, whichever of the three controls it was called
// from.
void TfmEk92::SelectPhrase(QWidget *control, TField *field)
{
    if (!Ek92IsVesselControl(control)) {
        TMDIChildForm::SelectPhrase(control, field);
        return;
    }
    const ComPtr<IZRNPhraseDictionary> phrases = Ek92Phrases();
    if (!phrases || !dm || !dm->Decl)
        return;
    // Each entry is key=title: the key before the sign is the name under which the chosen record
    // later returns that column.
    ComPtr<TZRNStringsAdapter> columns = TZRNStringsAdapter::Create();
    for (const char *column : {"F1=Наименование", "F2=Флаг", "F3=Тип судна"})
        columns->Add(QString::fromUtf8(column));
    ComPtr<TZRNStringsAdapter> record = TZRNStringsAdapter::Create();
    // Compared with S_OK exactly, because S_FALSE is also a success code in COM; any other answer
    // leaves the declaration untouched.
    if (phrases->ShowPhrases(Ek92PhraseKey, QStringLiteral("Наименование судна"), columns.get(),
                             record.get()) != S_OK)
        return;
    dm->Decl->Edit();
    // The pairing of fields with F1 to F3 must match the column titles above and the pairs in
    // AppendToPhrases, or flag and vessel type would change places.
    for (const auto &[fieldName, column] :
         {std::pair{"G211", "F1"}, std::pair{"G181", "F2"}, std::pair{"G281", "F3"}})
        if (TField *target = dm->Decl->FindField(QLatin1String(fieldName)))
            target->SetAsString(record->GetValue(QLatin1String(column)));
    dm->Decl->Post();
}

// The reverse of SelectPhrase: the three fields are read from the declaration record, not from the
// controls, hence the posting beforehand.
void TfmEk92::AppendToPhrases(QWidget *control, TField *field)
{
    if (!Ek92IsVesselControl(control)) {
        TMDIChildForm::AppendToPhrases(control, field);
        return;
    }
    PostChanges();
    const ComPtr<IZRNPhraseDictionary> phrases = Ek92Phrases();
    if (!phrases)
        return;
    ComPtr<TZRNStringsAdapter> values = TZRNStringsAdapter::Create();
    for (const auto &[fieldName, column] :
         {std::pair{"G211", "F1"}, std::pair{"G181", "F2"}, std::pair{"G281", "F3"}}) {
        const TField *source = Ek92DeclField(fieldName);
        // A field the table lacks still gets its column, with an empty value, so the record always
        // has F1 to F3.
        values->SetValue(QLatin1String(column), source ? source->AsString() : QString());
    }
    phrases->ShowWithValues(Ek92PhraseKey, values.get());
}

// The window is made without owner or context, and the caller receives it only as an IZRNWindow,
// so it does not depend on the class.
ComPtr<IZRNWindow> CreateEk92Window()
{
    ComPtr<TfmEk92> window(new TfmEk92(nullptr, nullptr));
    return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
}
