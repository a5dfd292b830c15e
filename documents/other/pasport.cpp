// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/other/pasport.h"
#include "documents/other/klass204b.h"
#include "documents/other/scheta.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_recordintf.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/phrases.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/dictgroups.h"
#include "declaration/pickers/smallpickers.h"
#include "declaration/windows/windowservices.h"
#include "exchange/excel/excelimport.h"
#include "exchange/unload/declexport.h"
#include "exchange/unload/unloadfiles.h"
#include "exchange/unload/unloadpassport.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/menus/tbitem.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "printing/reports/accompanyreports.h"
#include "reference/registers/reg_tiintf.h"
#include "report/manager/printcalls.h"
#include "services/config/settingsaccessors.h"
#include "services/python/zrn_unloadmap.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QAction>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <optional>

namespace {

// Shows and edits the current record of the Pasport table in a form built from the s_pasportGroups
// description. Controls are bound to fields through one data source, whose change events call
// LayoutByType to fit captions and visibility to PASP_TYPE. Pickers and phrase lists write their
// result into the table's fields, from where the bound controls show it. Edits stay pending until
// something posts them: printing, unloading, adding a phrase, filling in the liability flag or
// destroying the window. The table is fetched anew through PasportTable by each method and may be
// null.
TcdsTable *PasportTable()
{
    return dm && dm->SecondaryDocs() ? dm->SecondaryDocs()->Pasport : nullptr;
}

// Gives an empty string for a null or closed table, a missing field and a null value alike, so
// callers need no checks of their own.
QString PasportText(const TDataSet *table, const char *name)
{
    const TField *f = table && table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsString() : QString();
}

// The type is read as text and converted, so a null, missing or non-numeric value gives 0, which
// is none of the three types: 1 export, 2 import, 3 barter.
int PasportType()
{
    return PasportText(PasportTable(), "PASP_TYPE").toInt();
}

// One row of the window: the control, its field and its label.
struct TPasportRow
{
    // Becomes the object name. SelectDictValue and PasportPhrases recognise a control by this name
    // in upper case, so renaming one here also cuts it off from its picker.
    const char *Control;
    // The data type of this field decides whether the row gets a check box, a date edit or a plain
    // edit.
    const char *Field;
    const char *Caption;
};

// One group box; LayoutByType finds it by Name to retitle or hide it.
struct TPasportGroup
{
    const char *Name;
    const char *Title;
    std::initializer_list<TPasportRow> Rows;
};

// PO5, PO6 and DA3 each appear twice, once among the authorised persons and once in gbBarter.
// LayoutByType shows one of the two places according to the type, so a new row for a shared field
// has to be hidden there as well.
const TPasportGroup s_pasportGroups[] = {
    {"gbPasp", "Паспорт сделки:", {{"ctG281", "PASP_S", "№"}, {"ctG281D", "DATA_PS", "от"}}},
    {"gbBank",
     "Банк:",
     {{"ctG282", "P2", "Наименование:"},
      {"ctG283", "P3", "Адрес:"},
      {"ctP_OT", "P_OT", "Отсрочка:"},
      {"ctBANK_OKPO", "BANK_OKPO", "Код ОКПО банка"},
      {"ctBANK_REGNUM", "BANK_REGNUM", "Регистрационный номер банка"}}},
    {"gbRus",
     "Экспортер:",
     {{"ctG022", "P5", "Наименование:"},
      {"ctG023", "P6", "Адрес:"},
      {"ctG021", "OKPOU", "Код ОКПО:"},
      {"ctG284", "VAL_S", "Номер счета"},
      {"ctG024C", "INN", "ИНН"},
      {"ctDATAREG", "DATAREG", "Дата гос. регистрации"},
      {"ctKPP", "P_KPP", "КПП"},
      {"ctG020", "OGRN", "ОГРН"},
      {"ctG023_1", "P6_1", "Субъект РФ:"},
      {"ctG023_2", "P6_2", "Район"},
      {"ctG023_3", "P6_3", "Город"},
      {"ctG023_4", "P6_4", "Населенный пункт"},
      {"ctG023_5", "P6_5", "Улица (проспект, переулок)"},
      {"ctG023_61", "P6_61", "Номер дома (владения)"},
      {"ctG023_62", "P6_62", "Корпус (строение)"},
      {"ctG023_63", "P6_63", "Офис (квартира)"}}},
    {"gbPartner",
     "Покупатель:",
     {{"ctG082", "FIRMA", "Наименование:"}, {"ctG083", "ADR", "Адрес:"}, {"ctG11", "KSP", "Страна:"}}},
    {"gbKontr",
     "Условия контракта",
     {{"ctG444A", "KONTR", "Номер контракта:"},
      {"ctG444B", "DAT_K", "от"},
      {"ctG12", "SUM_K", "Стоимость:"},
      {"DBBitCheckBox1", "SUM_K_WS", "без суммы"},
      {"ctG221", "VAL_Z", "- в валюте контракта:"},
      {"ctGB34", "VAL_P", "- валюта платежа:"},
      {"ctSROK_PL", "SROK_PL", "Дата последнего платежа:"},
      {"ctG204", "F_RAS", "Код формы расчета:"},
      {"ctG203", "POST_V", "Код срока поступления выручки:"},
      {"ctP_VO", "P_VO", "Валютная оговорка:"}}},
    {"gbSpecial",
     "Особые условия контракта",
     {{"ctIsliability", "IsLiability", "наличие обязательства об оплате ин. партнером штрафных санкций"},
      {"ctG11X", "G11X", "Код страны грузополучателя"}}},
    {"gbPersons",
     "Уполномоченные лица:",
     {{"ctPO1", "PO1", "- от банка:"},
      {"ctPO2", "PO2", ""},
      {"ctDA1", "DA1", ""},
      {"ctPO3", "PO3", "- от экспортера:"},
      {"ctPO4", "PO4", ""},
      {"ctDA2", "DA2", ""},
      {"ctPO5", "PO5", "- копия верна:"},
      {"ctPO6", "PO6", ""},
      {"ctDA3Copy", "DA3", ""}}},
    {"gbBankMarks", "", {{"ctP27", "P27", "Особые отметки банка:"}}},
    {"gbBarter",
     "Прочее по бартеру:",
     {{"ctNumDop", "UPK", "Номер добавочного листа:"},
      {"DBComboBoxEh2", "PO5", "Признак для смешанных контрактов:"},
      {"DBComboBoxEh1", "PO6", "Признак закрытия:"},
      {"ctDA3", "DA3", "Дата закрытия:"},
      {"ctPB_EXP", "PB_EXP", "Исполненные части (в тыс.единиц) < - Экспорта"},
      {"ctPB_IMP", "PB_IMP", "- Импорта"}}},
    {"gbPer",
     "Разрешения на предварительную оплату (отсрочку)",
     {{"ctNUM_PER", "NUM_PER", "Номер"},
      {"ctDAT_PER", "DAT_PER", "Дата "},
      {"ctSUM_PER", "SUM_PER", "Сумма"},
      {"ctEND_PER", "END_PER", "Дата окончания разрешения"},
      {"ctVID_PER", "VID_PER", "Кем выдано"}}},
    {"gbFilial",
     "Банк, подписавщий ПС (филиал)",
     {{"ctP02", "P02", "Наименование"}, {"ctP_ADRF", "P_ADRF", "Адрес:"}}},
    {"gbRef",
     "Справочная информация:",
     {{"ctPASP_OLD", "PASP_OLD", "Номер паспорта сделки, оформленного до 18 июня 2004 года"},
      {"ctPASP_OTHER", "PASP_OTHER", "Номер паспорта сделки, оформленного в другом банке"},
      {"ctPASP_A", "PASP_A", "Номер и дата переоформления паспорта сделки"},
      {"ctPASP_AD", "PASP_AD", "от"}}},
    {"gbZakr", "Закрытие паспорта сделки", {{"ctZAKR", "ZAKR", "Основание"}, {"ctZAKR_D", "ZAKR_D", "Дата"}}},
};

} // namespace

// Controls are chosen once, from the field types found at this moment. If the table is closed,
// each row falls back to a plain text edit, so it should be open before the window is made.
TfmPasport::TfmPasport(QWidget *owner, IUnknown *context) : TfmGtdDocument(owner, context)
{
    setObjectName(QStringLiteral("fmPasport"));
    setWindowTitle(DocumentName());
    TcdsTable *table = PasportTable();
    m_source = new TDataSource(this);
    m_source->SetDataSet(table);
    QWidget *area = ClientPanel() ? ClientPanel() : ClientArea();
    auto *outer = area->layout() ? qobject_cast<QVBoxLayout *>(area->layout()) : new QVBoxLayout(area);
    auto *scroll = new QScrollArea(area);
    scroll->setObjectName(QStringLiteral("ScrollBox1"));
    scroll->setWidgetResizable(true);
    auto *page = new QWidget(scroll);
    auto *pageLayout = new QVBoxLayout(page);
    scroll->setWidget(page);
    // A layout that is already there and is not a vertical box takes the scroll area through its
    // own addWidget.
    if (outer)
        outer->addWidget(scroll);
    else
        area->layout()->addWidget(scroll);

    auto *typeBox = new QGroupBox(QStringLiteral("Тип "), page);
    typeBox->setObjectName(QStringLiteral("DBRadioGroup1"));
    auto *typeLayout = new QHBoxLayout(typeBox);
    m_type = new QButtonGroup(this);
    // Button ids are the PASP_TYPE values themselves, so the order of the captions matters: 1
    // export, 2 import, 3 barter.
    int value = 1;
    for (const char *caption : {"Экспорт", "Импорт", "Бартер"}) {
        auto *button = new QRadioButton(QString::fromUtf8(caption), typeBox);
        button->setObjectName(QStringLiteral("rbType%1").arg(value));
        m_type->addButton(button, value++);
        typeLayout->addWidget(button);
    }
    // idClicked comes from a user's click and not from setChecked, so LayoutByType can check a
    // button without changing the record.
    connect(m_type, &QButtonGroup::idClicked, this, [this](int id) { SetPassportType(id); });
    pageLayout->addWidget(typeBox);
    for (const TPasportGroup &g : s_pasportGroups) {
        auto *box = new QGroupBox(QString::fromUtf8(g.Title), page);
        box->setObjectName(QLatin1String(g.Name));
        m_groups.insert(box->objectName(), box);
        auto *grid = new QGridLayout(box);
        for (const TPasportRow &r : g.Rows) {
            const QString field = QLatin1String(r.Field);
            const TField *f = table && table->Active() ? table->FindField(field) : nullptr;
            // An unknown field is treated as text, which leads to a plain edit.
            const TFieldType type = f ? f->DataType() : ftString;
            QWidget *control = nullptr;
            if (type == ftBoolean) {
                auto *c = new TDBCheckBox(box);
                c->setText(QString::fromUtf8(r.Caption));
                c->SetDataSource(m_source);
                c->SetDataField(field);
                control = c;
            } else if (type == ftDate || type == ftDateTime) {
                auto *c = new TDBDateEdit(box);
                c->SetDataSource(m_source);
                c->SetDataField(field);
                control = c;
            } else {
                auto *c = new TDBEdit(box);
                c->SetDataSource(m_source);
                c->SetDataField(field);
                control = c;
            }
            control->setObjectName(QLatin1String(r.Control));
            // Controls are keyed in upper case, while groups and labels keep their case as
            // written.
            m_controls.insert(control->objectName().toUpper(), control);
            // An empty QGridLayout already reports one row, so the first control lands on row 1,
            // the next on row 2, and row 0 stays empty.
            const int row = grid->rowCount();
            // A check box carries its own caption and gets no label, so a later search for its
            // "lbl" name finds nothing; LayoutByType allows for that.
            if (type != ftBoolean) {
                auto *label = new QLabel(QString::fromUtf8(r.Caption), box);
                label->setObjectName(QStringLiteral("lbl") + QLatin1String(r.Control));
                m_labels.insert(label->objectName(), label);
                grid->addWidget(label, row, 0);
            }
            grid->addWidget(control, row, 1);
        }
        pageLayout->addWidget(box);
    }
    pageLayout->addStretch(1);

    TTBCustomItem *menu = MainMenuRootItem();
    menu->SetCaption(QStringLiteral("Паспорт сделки"));
    // The same command goes into the menu and onto the tool bar; the parent decides its object
    // name.
    for (TTBCustomItem *parent : {menu, ToolbarItems()}) {
        auto *item = new TTBItem(parent, QStringLiteral("Удалить"));
        item->setObjectName(parent == menu ? QStringLiteral("miDelete") : QStringLiteral("tbDelete"));
        item->OnClick = [this](QObject *) {
            // Errors are caught here and shown, since an exception must not pass through Qt's
            // event handling.
            try {
                DeleteClick();
            } catch (const std::exception &e) {
                ShowErrorMsg(QString::fromUtf8(e.what()));
            }
        };
        parent->Add(item);
    }
    OnPrint = [this](QObject *) { PrintClick(); };
    OnOutput = [this](QObject *) { UnloadClick(); };
    OnCheck = [this](QObject *sender) { CheckDeclaration(sender); };
    m_source->OnDataChange = [this](TDataSource *, TField *field) {
        // A null field means the whole record changed. Edits to fields other than the number and
        // the type do not rebuild the layout.
        if (!field || field->FieldName() == u"PASP_S" || field->FieldName() == u"PASP_TYPE")
            LayoutByType();
    };
    AfterConstruction();
    // The handler was attached after the table, so the first layout is asked for directly.
    LayoutByType();
}

TfmPasport::~TfmPasport()
{
    // Posting below can raise a data change, which would run LayoutByType on a window being
    // destroyed; the handler goes first.
    m_source->OnDataChange = {};
    if (TcdsTable *table = PasportTable()) {
        // An exception leaving a destructor ends the program, so a failed post is shown instead of
        // passed on.
        try {
            PostIfEditing(table);
        } catch (const std::exception &e) {
            ShowErrorMsg(QString::fromUtf8(e.what()));
        }
    }
}

QString TfmPasport::DocumentName()
{
    return QStringLiteral("Паспорт сделки");
}

// Opens the table if need be, because the answer depends on the current record. Type 1 gives 2030
// and type 3 gives 2032; import and an unset type both give 2031.
int TfmPasport::GetDocumentType()
{
    TcdsTable *table = PasportTable();
    if (table && !table->Active())
        table->Open();
    const int type = PasportType();
    return type == 1 ? 2030 : type == 3 ? 2032 : 2031;
}

void TfmPasport::UpdateContextMenu(QMenu *popup, QWidget *control, TField *field)
{
    TfmGtdDocument::UpdateContextMenu(popup, control, field);
    if (!popup)
        return;
    // The base class has just filled the menu, and its items are found by their text, so these two
    // captions must match the base's wording exactly.
    for (QAction *action : popup->actions())
        if (action->text() == u"Копировать содержимое графы" || action->text() == u"Добавить в справочник")
            action->setEnabled(false);
}

void TfmPasport::showEvent(QShowEvent *event)
{
    TfmGtdDocument::showEvent(event);
    LayoutByType();
}

// Does nothing without a current record. The change is left pending in the record and is not
// posted here.
void TfmPasport::SetPassportType(int type)
{
    TcdsTable *table = PasportTable();
    if (!table || !table->Active() || table->IsEmpty())
        return;
    TField *field = table->FieldByName(QStringLiteral("PASP_TYPE"));
    // Choosing the same type again does not put the record into edit. Null is tested separately,
    // so that an unset type is not mistaken for a stored value.
    if (field->AsInteger() == type && !field->IsNull())
        return;
    if (table->State() == dsBrowse)
        table->Edit();
    field->SetAsInteger(type);
    LayoutByType();
}

// Fits the window to the record's type. It can also write: a null IsLiability is stored as false
// and posted, along with other pending edits of the record.
void TfmPasport::LayoutByType()
{
    TcdsTable *table = PasportTable();
    if (m_layingOut || !table || !table->Active() || table->IsEmpty())
        return;
    // Editing and posting below raise data changes that lead back here; the flag stops that
    // recursion, and the guard clears it even if the post throws.
    m_layingOut = true;
    const auto done = qScopeGuard([this] { m_layingOut = false; });
    if (TField *liability = table->FieldByName(QStringLiteral("IsLiability")); liability->IsNull()) {
        // A record already being edited or inserted is used as it is; Edit is called from the
        // browse state alone.
        if (table->State() == dsBrowse)
            table->Edit();
        liability->SetAsBoolean(false);
        table->Post();
    }
    const int type = PasportType();
    const bool barter = type == 3;
    // An unset type has no button, so the checked state is then left as it was.
    if (QAbstractButton *button = m_type->button(type))
        button->setChecked(true);
    const auto label = [this](const char *name, const char *text) {
        if (QLabel *l = Label(QLatin1String(name)))
            l->setText(QString::fromUtf8(text));
    };
    const auto title = [this](const char *name, const char *text) {
        if (QGroupBox *g = Group(QLatin1String(name)))
            g->setTitle(QString::fromUtf8(text));
    };
    // Switches each control together with its label; a name that lacks either one is skipped.
    const auto show = [this](std::initializer_list<const char *> names, bool on) {
        for (const char *name : names) {
            if (QWidget *c = Control(QLatin1String(name)))
                c->setVisible(on);
            if (QLabel *l = Label(QStringLiteral("lbl") + QLatin1String(name)))
                l->setVisible(on);
        }
    };
    // These rows repeat fields shown in gbBarter or have no use for barter, so they are visible
    // exactly when that group is not.
    show({"ctPO5", "ctPO6", "ctDA3Copy", "ctGB34"}, !barter);
    if (QGroupBox *g = Group(QStringLiteral("gbBarter")))
        g->setVisible(barter);
    // The type can change while the window is open, so each caption set for barter is set back in
    // the other branch. A new barter caption needs its counterpart there.
    if (barter) {
        label("lblctG284", "ИНН:");
        title("gbBank", "Упр.уполномоч.МВЭС:");
        title("gbKontr", "Условия договора:");
        label("lblctG444A", "Номер договора:");
        label("lblctG203", "Код срока встречной поставки:");
        label("lblctPO1", "- от упр.уполн.МВЭС:");
        title("gbRus", "Российская сторона:");
    } else {
        label("lblctG284", "Номер счета");
        title("gbBank", "Банк:");
        title("gbKontr", "Условия контракта");
        label("lblctG444A", "Номер контракта:");
        label("lblctG203", "Код срока поступления выручки:");
        label("lblctPO1", "- от банка:");
        // Type 2 gives "Импортер" and "Продавец". An unset type also comes this way and gets the
        // same titles.
        title("gbRus", type == 1 ? "Экспортер" : "Импортер");
        title("gbPartner", type == 1 ? "Покупатель" : "Продавец");
    }
}

void TfmPasport::DeleteClick()
{
    TcdsTable *table = PasportTable();
    if (!table || !table->Active() || table->IsEmpty())
        return;
    if (!AskYesNo(QStringLiteral("Удалить паспорт сделки?")))
        return;
    // A pending edit is thrown away, not posted, since the record is about to go.
    CancelIfEditing(table);
    table->Delete();
    // Without its record the window has nothing to show.
    close();
}

void TfmPasport::PrintClick()
{
    TcdsTable *table = PasportTable();
    if (!table || !table->Active() || table->IsEmpty())
        return;
    // The report receives the ND key and not the values on screen, so pending edits must be in the
    // table before it runs.
    PostIfEditing(table);
    const int type = PasportType();
    // A passport without a valid type is not printed, and no message is shown.
    if (type < 1 || type > 3)
        return;
    if (FAILED(PrintReport(IID_TPasport, {QStringLiteral("ND")}, {PasportText(table, "ND")})))
        ShowErrorMsg(QStringLiteral("Печать недоступна: служба отчетов не найдена."));
}

// Unloads either the passport alone or, if the user answers no, hands over to the declaration's
// export. Both ways start from the posted record.
void TfmPasport::UnloadClick()
{
    TcdsTable *table = PasportTable();
    if (!table || !table->Active() || table->IsEmpty())
        return;
    PostIfEditing(table);
    if (!AskYesNo(QStringLiteral("Выгрузить паспорт сделки без выгрузки ДТ?"))) {
        RunDeclarationExport(false);
        return;
    }
    const QString folder =
        SelectOutFolder(QStringLiteral("Выберите путь для выгрузки паспорта"), QStringLiteral("Pasport"));
    // An empty folder means none was chosen, so nothing is opened or written.
    if (folder.isEmpty())
        return;
    // Set before the file is opened, so the files are closed even if one of the next steps throws.
    const auto closeFiles = qScopeGuard([] { CloseUnloadFiles(); });
    // The layout test decides the file name, Bart_pc.Dbf or Pasport.Dbf.
    const QString member =
        IsBankPassportLayout(table) ? QStringLiteral("Bart_pc.Dbf") : QStringLiteral("Pasport.Dbf");
    int mode = ucmKeep;
    OpenUnloadFile(1, CfgArmTiUnloadFormat(), member, QString(), true, mode, folder);
    // The order matters: the file is open first, then the declaration number and the kind of
    // content are set, and the record is written between UnloadStart and UnloadEnd.
    SetUnloadDeclNumber(GetDeclarationNumber());
    UnloadSetInfo(QStringLiteral("dealpasp"));
    UnloadStart(folder, 0);
    UnloadPassportRecord(table);
    UnloadEnd(folder, 1);
    // The folder is remembered after the unload has finished, so a failed one leaves the earlier
    // path in place.
    WriteUserSettingText(QStringLiteral("Pasport"), QStringLiteral("OutPath"), folder);
    ShowInfoMsg(QStringLiteral("Паспорт сделки выгружен успешно"));
}

// Chooses a picker by the control's name in upper case. Each branch returns even when the user
// cancels or the service is absent, so the base class's picker opens just for controls not handled
// here.
void TfmPasport::SelectDictValue(QWidget *control, TField *field)
{
    const QString name = control ? control->objectName().toUpper() : QString();
    TcdsTable *table = PasportTable();
    // One choice of organisation fills six fields at once, whichever of these five controls it was
    // started from.
    if (table && (name == u"CTG022" || name == u"CTG023" || name == u"CTG021" || name == u"CTG024C" ||
                  name == u"CTKPP")) {
        const ComPtr<IZRNReg_ti> reg = HostService<IZRNReg_ti>();
        // The register hands the chosen record back through this pointer; S_OK without a record
        // counts as no choice.
        ComPtr<IZRNDataRecord> record;
        if (!reg ||
            reg->SelectOrganisation(QString(), QString(), 16, record.put(),
                                    QStringLiteral("Выбор российского участника")) != S_OK ||
            !record)
            return;
        // Each pair is the passport field followed by the register field it is filled from, so
        // ZAYV goes into P5 and NOMR3 into OKPOU.
        for (const auto &[to, from] : {std::pair{"OKPOU", "NOMR3"},
                                       {"INN", "INN"},
                                       {"P5", "ZAYV"},
                                       {"P6", "ADRESS"},
                                       {"P_KPP", "KPP"},
                                       {"OGRN", "OGRN"}})
            UpdateFieldString(table->FieldByName(QLatin1String(to)), RegisterRecordText(record.get(), from));
        return;
    }
    // The account is picked for the organisation now in the passport: its OKPOU goes into the call
    // and its name, P5, into the title. The bank's name, address and code are then filled
    // together.
    if (table && (name == u"CTG282" || name == u"CTG283")) {
        const ComPtr<IZRNReg_tiAccounts> accounts = HostService<IZRNReg_tiAccounts>();
        ComPtr<IZRNDataRecord> record;
        if (!accounts ||
            accounts->SelectAccount(PasportText(table, "OKPOU"), QString(), record.put(),
                                    QStringLiteral("Выбор счета для \"%1\"").arg(PasportText(table, "P5"))) !=
                S_OK ||
            !record)
            return;
        for (const auto &[to, from] : {std::pair{"P2", "NAME"}, {"P3", "ADDR"}, {"BANK_OKPO", "OKPO"}})
            UpdateFieldString(table->FieldByName(QLatin1String(to)), RegisterRecordText(record.get(), from));
        return;
    }
    // the classifier pickers: the chosen code into the field
    struct TPasportPick
    {
        // Must be written in upper case, since it is compared with the upper-cased object name.
        const char *Control;
        const char *Field;
        TDeclWindowServices::TPickerKind Kind;
        const char *Key;
        const char *Title;
    };
    static const TPasportPick s_picks[] = {
        {"CTG11", "KSP", TDeclWindowServices::pkCountry, "", "Выбор торгующей страны"},
        {"CTG11X", "G11X", TDeclWindowServices::pkCountry, "", "Выбор страны грузополучателя"},
        {"CTG221", "VAL_Z", TDeclWindowServices::pkCurrency, "", ""},
        {"CTGB34", "VAL_P", TDeclWindowServices::pkCurrency, "", ""},
    };
    for (const TPasportPick &pick : s_picks) {
        if (!table || name != QLatin1String(pick.Control))
            continue;
        TField *target = table->FieldByName(QLatin1String(pick.Field));
        QString code, chosen;
        // The current code is passed in as the starting value, and the field is written when the
        // picker reports a choice.
        if (DeclWindowServices().PickValue({pick.Kind, QLatin1String(pick.Key), QString::fromUtf8(pick.Title),
                                            target->AsString(), GetDeclCalcDate()},
                                           code, chosen))
            UpdateFieldString(target, code);
        return;
    }
    // F_RAS takes its codes from two different lists: a general code list here, and the barter
    // classifier for type 3 further down.
    if (table && name == u"CTG204" && PasportType() != 3) {
        TField *target = table->FieldByName(QStringLiteral("F_RAS"));
        QString code, chosen;
        if (DeclWindowServices().PickValue({TDeclWindowServices::pkCode, QStringLiteral("5010"),
                                            QStringLiteral("Выбор формы расчетов"), target->AsString(),
                                            QDate()},
                                           code, chosen))
            UpdateFieldString(target, code);
        return;
    }
    if (table && name == u"CTG203") {
        TField *target = table->FieldByName(QStringLiteral("POST_V"));
        // The direction comes from the declaration's G011 and not from the passport's own type;
        // without a declaration it is empty.
        const QString direction =
            dm && dm->Decl ? dm->Decl->FieldByName(QStringLiteral("G011"))->AsString().toUpper() : QString();
        if (SelectSrok(target->AsString(), direction, QStringLiteral("Выбор срока оплаты/поставки")) ==
                QDialog::Accepted &&
            !SrokSelectedCode.isEmpty()) // OK on an empty list chooses nothing
            UpdateFieldString(target, SrokSelectedCode);
        return;
    }
    if (table && name == u"CTG204" && PasportType() == 3) {
        // Starts as the stored code, on which the classifier opens, and comes back as the chosen
        // one after OK.
        QString code = PasportText(table, "F_RAS");
        if (SelectBarterForm(code) == QDialog::Accepted)
            UpdateFieldString(table->FieldByName(QStringLiteral("F_RAS")), code);
        return;
    }
    TfmGtdDocument::SelectDictValue(control, field);
}

namespace {

// A phrase list of the passport: its title, key and the fields its columns F1 and F2 (or F4) fill.
struct TPasportPhrases
{
    QString Title;
    QString Key;
    // Fields of the passport record, in the order of the list's two columns.
    const char *Fields[2];
    bool Contract; // the second column is F4, the contract date as text
};

// Gives no value for a control without a phrase list, and the callers then fall back to the base
// class.
std::optional<TPasportPhrases> PasportPhrases(QWidget *control)
{
    const QString name = control ? control->objectName().toUpper() : QString();
    // Decides which key belongs to which party: when true the Russian side uses CTG02 and the
    // foreign one CTG08, otherwise the two are swapped. It comes from the declaration's type, not
    // from PASP_TYPE.
    const bool exportType = IsDeclTypeCond2();
    // Compared in full, because a test for the start "CTG02" would also catch CTG021 and CTG024C,
    // which are codes and not names or addresses.
    if (name == u"CTG022" || name == u"CTG023")
        return TPasportPhrases{QStringLiteral("Российская сторона"),
                               exportType ? QStringLiteral("CTG02") : QStringLiteral("CTG08"),
                               {"P5", "P6"},
                               false};
    if (name.startsWith(u"CTG08"))
        return TPasportPhrases{QStringLiteral("Иностранный партнер"),
                               exportType ? QStringLiteral("CTG08") : QStringLiteral("CTG02"),
                               {"FIRMA", "ADR"},
                               false};
    // Matches both the number and the date control, so either one opens the list that fills the
    // pair.
    if (name.startsWith(u"CTG444"))
        return TPasportPhrases{
            QStringLiteral("Номер договора/контракта"), QStringLiteral("CTG444"), {"KONTR", "DAT_K"}, true};
    return std::nullopt;
}

} // namespace

void TfmPasport::SelectPhrase(QWidget *control, TField *field)
{
    const std::optional<TPasportPhrases> list = PasportPhrases(control);
    TcdsTable *table = PasportTable();
    if (!list || !table || !table->Active() || table->IsEmpty()) {
        TfmGtdDocument::SelectPhrase(control, field);
        return;
    }
    const QString second = list->Contract ? QStringLiteral("F4") : QStringLiteral("F2");
    QStringList row;
    const int answer =
        DictPhraseList().Show(list->Title, list->Key, {QStringLiteral("F1"), second},
                              {list->Contract ? QStringLiteral("Номер") : QStringLiteral("Наименование"),
                               list->Contract ? QStringLiteral("Дата") : QStringLiteral("Адрес")},
                              row);
    // Answers 1 and 8 count as a choice; after anything else the fields stay as they were.
    if (answer != 1 && answer != 8)
        return;
    // The values are taken from the last chosen phrase and not from the row returned by Show.
    const TLastPhrase &phrase = LastChosenPhrase();
    UpdateFieldString(table->FieldByName(QLatin1String(list->Fields[0])), phrase.Text(1));
    // For a contract the date is the phrase's fourth text, for a party the address is its second.
    UpdateFieldString(table->FieldByName(QLatin1String(list->Fields[1])),
                      phrase.Text(list->Contract ? 4 : 2));
}

void TfmPasport::AppendToPhrases(QWidget *control, TField *field)
{
    const std::optional<TPasportPhrases> list = PasportPhrases(control);
    TcdsTable *table = PasportTable();
    if (!list || !table || !table->Active() || table->IsEmpty()) {
        TfmGtdDocument::AppendToPhrases(control, field);
        return;
    }
    // The phrase is built from the record's fields, so a pending edit is posted before they are
    // read.
    PostIfEditing(table);
    QVariantList values{PasportText(table, list->Fields[0])};
    // Two empty values pad the list so that the date lands in the fourth column, where
    // SelectPhrase reads it: number, empty, empty, date. A party needs no padding and gives name,
    // address.
    if (list->Contract)
        values << QString() << QString();
    values << PasportText(table, list->Fields[1]);
    AddPhraseValues(list->Key, values, 0);
}

// Registers a factory under the class name, so the window can be created without its caller
// knowing the type. The factory's number is not used.
void InstallPasportWindow()
{
    RegisterWindowClass(QStringLiteral("TfmPasport"), [](int) {
        // Held by a counted pointer from the start, so the window stays alive while its interface
        // is handed over to the caller.
        ComPtr<TfmPasport> window(new TfmPasport(nullptr, nullptr));
        return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
    });
}
