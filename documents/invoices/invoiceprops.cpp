// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/invoices/invoiceprops.h"

#include "declaration/model/usersettings.h"
#include "declaration/pickers/g44docs.h"
#include "services/config/settingsaccessors.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

// Builds the settings dialog for filling a declaration, in one of two modes: transfer of an
// invoice, or transfer of a vehicle card. The constructor creates the controls of both modes,
// hides the tabs of the other one and loads the stored settings at once; the destructor stores
// them. Loading and saving handle the keys of the current mode plus two shared ones, all in one
// settings section. AskVehicleCardTransferSettings() runs the vehicle mode and copies the answers
// into a structure, while the invoice mode is read through the dialog's own methods and controls.
const QString s_invoicePropsSection = QStringLiteral("Invoice");

// Holds the dialog that Current() answers. It is returned by reference so that the constructor and
// destructor can assign to it.
TfmInvoiceProps *&InvoicePropsCurrent()
{
    static TfmInvoiceProps *s_current = nullptr;
    return s_current;
}

// The grouping lines: field, text, ticked by default.
struct TInvoicePropsGroupingLine
{
    // Serves twice: as the name GetTickedGroupingFields() hands out and as the settings key under
    // which the tick is stored. Renaming it loses the users' stored choice.
    const char *field;
    const char *text;
    // Used when nothing is stored for the field, and by "По умолчанию".
    bool ticked;
};
// The order here is the order on screen and in the list of ticked fields. With nothing stored, the
// result is G33, G334, G34, G202, G2021.
const TInvoicePropsGroupingLine s_invoicePropsGrouping[] = {
    {"G33", "Код ТН ВЭД", true},
    {"G334", "Код дополнительной таможенной информации", true},
    {"G34", "Страна", true},
    {"G312A", "Традиционное наименование товара", false},
    {"KODVAL", "Валюта", false},
    {"G4460", "Номер сертификата", false},
    {"IPONUM", "Номер ОИС", false},
    {"G202", "Код условия поставки", true},
    {"G2021", "Место доставки", true},
    {"G31_15", "Артикул", false},
    {"G317IZG", "Изготовитель", false},
    {"G317TVZ", "Товарный знак", false},
    {"G31_14", "Марка", false},
    {"G31_15_MOD", "Модель", false},
    {"SN", "Серийный номер", false},
};

// The object name given here equals the member's name, and the box goes to the end of the given
// layout, so the order of the calls is the order on the tab.
QCheckBox *InvoicePropsCheck(const char *name, const char *caption, QWidget *parent, QLayout *layout)
{
    auto *box = new QCheckBox(QString::fromUtf8(caption), parent);
    box->setObjectName(QLatin1String(name));
    layout->addWidget(box);
    return box;
}

// Unlike InvoicePropsCheck(), this leaves the placing to the caller, since the edits stand in a
// row or grid beside a label.
QLineEdit *InvoicePropsEdit(const char *name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

bool InvoicePropsRead(const char *key, bool value)
{
    return ReadUserSettingBool(s_invoicePropsSection, QString::fromUtf8(key), value);
}

// A literal as the default selects this overload and true or false the one above, so the type of
// the default decides how the setting is read.
QString InvoicePropsRead(const char *key, const char *value)
{
    return ReadUserSettingString(s_invoicePropsSection, QString::fromUtf8(key), QString::fromUtf8(value));
}

void InvoicePropsWrite(const char *key, bool value)
{
    WriteUserSettingBool(s_invoicePropsSection, QString::fromUtf8(key), value);
}

// Pass a QString here, not a literal: a plain char pointer converts to bool more readily than to
// QString, so the call would go to the overload above and store true instead of the text.
void InvoicePropsWrite(const char *key, const QString &value)
{
    WriteUserSettingString(s_invoicePropsSection, QString::fromUtf8(key), value);
}

} // namespace

// The mode is fixed for the dialog's life. It decides the title, the visible tabs and which
// settings keys are read and written. The controls of both modes are created either way, so code
// that touches a control of the other mode meets an existing but unloaded widget.
TfmInvoiceProps::TfmInvoiceProps(QWidget *owner, bool invoiceMode) : TDForm(owner), m_invoiceMode(invoiceMode)
{
    setObjectName(QStringLiteral("fmInvoiceProps"));
    setWindowTitle(invoiceMode ? QStringLiteral("Настройки выгрузки данных в ДТ")
                               : QStringLiteral("Настройки загрузки данных в ДТ"));
    auto *layout = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    layout->addWidget(PageControl);

    // "Общие"
    tabCommon = new QWidget(PageControl);
    tabCommon->setObjectName(QStringLiteral("tabCommon"));
    auto *common = new QVBoxLayout(tabCommon);
    cbDelete = InvoicePropsCheck("cbDelete", "Предварительно удалить все товары из ДТ", tabCommon, common);
    cbValuta = InvoicePropsCheck("cbValuta", "Пересчитывать данные в валюту ДТ", tabCommon, common);
    cbG41A =
        InvoicePropsCheck("cbG41A", "Заполнять ед. изм. в соответствии с кодом ТН ВЭД", tabCommon, common);
    cbG312Copy = InvoicePropsCheck("cbG312Copy", "Копировать традиционное наименование", tabCommon, common);
    cbG312Join = InvoicePropsCheck("cbG312Join", "При объединении складывать традиционное наименование",
                                   tabCommon, common);
    cbDescription = InvoicePropsCheck("cbDescription", "При объединении складывать наименования групп",
                                      tabCommon, common);
    auto *delimiter = new QHBoxLayout;
    delimiter->addWidget(new QLabel(QStringLiteral("Разделитель наименований"), tabCommon));
    DelimEdit = InvoicePropsEdit("DelimEdit", tabCommon);
    delimiter->addWidget(DelimEdit);
    common->addLayout(delimiter);
    cbG311 = InvoicePropsCheck("cbG311",
                               "Если кол. паллет не указано, то кол. груз. мест в гр.31 по количеству мест",
                               tabCommon, common);
    cbG42 = InvoicePropsCheck("cbG42", "Выгружать фактурную стоимость в 31 графу", tabCommon, common);
    cbLogging = InvoicePropsCheck("cbLogging", "Включить логирование", tabCommon, common);
    common->addStretch(1);
    PageControl->addTab(tabCommon, QStringLiteral("Общие"));

    // "Группировка"
    tabFields = new QWidget(PageControl);
    tabFields->setObjectName(QStringLiteral("tabFields"));
    auto *fields = new QVBoxLayout(tabFields);
    // Stays empty here; fillGroupingLines() fills it when the settings are loaded in invoice mode.
    // In vehicle mode it has no lines at all.
    clbFields = new QListWidget(tabFields);
    clbFields->setObjectName(QStringLiteral("clbFields"));
    // Without this policy the list does not emit customContextMenuRequested, and the menu below
    // would not open.
    clbFields->setContextMenuPolicy(Qt::CustomContextMenu);
    fields->addWidget(clbFields);
    pmFields = new QMenu(this);
    pmFields->setObjectName(QStringLiteral("pmFields"));
    pmFields->addAction(QStringLiteral("Отметить все"), this, [this] { TickAllGroupingLines(true); });
    pmFields->addAction(QStringLiteral("Снять все отметки"), this, [this] { TickAllGroupingLines(false); });
    pmFields->addAction(QStringLiteral("По умолчанию"), this, [this] { ResetGroupingLines(); });
    // A scroll area reports the position in the coordinates of its viewport, so the viewport and
    // not the list itself maps it to the screen.
    connect(clbFields, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { pmFields->popup(clbFields->viewport()->mapToGlobal(at)); });
    PageControl->addTab(tabFields, QStringLiteral("Группировка"));

    // "Графа 44"
    tabG44 = new QWidget(PageControl);
    tabG44->setObjectName(QStringLiteral("tabG44"));
    auto *g44 = new QVBoxLayout(tabG44);
    auto *codes = new QGridLayout;
    // Builds one line of label, edit and button. The edit is returned, the button goes out through
    // the reference, and the label is handed out only when a pointer for it is given. The row
    // number also fixes the button's meaning: ChooseCode() gets row + 1, so the rows must stay in
    // step with its choice of edits.
    const auto codeLine = [this, codes](int row, const char *caption, const char *edit, QPushButton *&button,
                                        QLabel **label) {
        auto *l = new QLabel(QString::fromUtf8(caption), tabG44);
        if (label)
            *label = l;
        codes->addWidget(l, row, 0);
        QLineEdit *e = InvoicePropsEdit(edit, tabG44);
        codes->addWidget(e, row, 1);
        button = new QPushButton(QStringLiteral("Выбрать..."), tabG44);
        // The first letter is made a capital: "kod41" gives "btnKod41".
        button->setObjectName(QStringLiteral("btn") + QString::fromLatin1(edit).replace(0, 1, u'K'));
        button->setProperty("Tag", row + 1);
        connect(button, &QPushButton::clicked, this, [this, row] { ChooseCode(row + 1); });
        codes->addWidget(button, row, 2);
        return e;
    };
    kod41 = codeLine(0, "Коммерческие", "kod41", btnKod41, nullptr);
    kod60 = codeLine(1, "Сертификаты", "kod60", btnKod60, nullptr);
    kod20 = codeLine(2, "Транспортные", "kod20", btnKod20, &lbKod20);
    g44->addLayout(codes);
    cbLoadDocToG40 = InvoicePropsCheck("cbLoadDocToG40", "Выгружать Документ №1 в графу 40", tabG44, g44);
    cbDoNotDeleteFromG44 =
        InvoicePropsCheck("cbDoNotDeleteFromG44", "Не удалять документы из 44 графы", tabG44, g44);
    g44->addStretch(1);
    PageControl->addTab(tabG44, QStringLiteral("Графа 44"));

    // "Дополнительно"
    tabCardTS = new QWidget(PageControl);
    tabCardTS->setObjectName(QStringLiteral("tabCardTS"));
    auto *card = new QVBoxLayout(tabCardTS);
    auto *cardDelimiter = new QHBoxLayout;
    cardDelimiter->addWidget(new QLabel(QStringLiteral("Разделитель наименований товара"), tabCardTS));
    crdtsDelim = InvoicePropsEdit("crdtsDelim", tabCardTS);
    cardDelimiter->addWidget(crdtsDelim);
    card->addLayout(cardDelimiter);
    cbCardTSG31 = InvoicePropsCheck(
        "cbCardTSG31", "Заполнять характеристики товара по информации из карточки ТС (марка, количество)",
        tabCardTS, card);
    cbClearG31 = InvoicePropsCheck("cbClearG31", "Удалять данные из графы 31", tabCardTS, card);
    cbSummPower = InvoicePropsCheck("cbSummPower", "Суммировать мощности двигателей гибридных автомобилей",
                                    tabCardTS, card);
    cbCardTSReleaseDate = InvoicePropsCheck(
        "cbCardTSReleaseDate", "В традиционное наименование товара вместо года переность дату выпуска",
        tabCardTS, card);
    cbFillG33 = InvoicePropsCheck(
        "cbFillG33", "Автоматически подбирать код ТН ВЭД в соответствии с характеристиками", tabCardTS, card);
    cbSkipG44_60 =
        InvoicePropsCheck("cbSkipG44_60", "Не загружать одобрение типа ТС в 44 графу ДТ", tabCardTS, card);
    card->addStretch(1);
    PageControl->addTab(tabCardTS, QStringLiteral("Дополнительно"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("Загрузить"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    buttons->addWidget(btnOK);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // one handler for both boxes, as the form binds them
    connect(cbDelete, &QCheckBox::clicked, this, [this] { deleteClick(); });
    connect(cbG312Copy, &QCheckBox::clicked, this, [this] { deleteClick(); });
    connect(cbCardTSG31, &QCheckBox::clicked, this, [this] { cardTsG31Click(); });

    // the tabs of the mode; the transport code line is there in both
    PageControl->setTabVisible(PageControl->indexOf(tabCommon), invoiceMode);
    PageControl->setTabVisible(PageControl->indexOf(tabFields), invoiceMode);
    PageControl->setTabVisible(PageControl->indexOf(tabCardTS), !invoiceMode);
    // Shown when places are counted by pallets and not by packages. Hiding does not change the
    // tick: unlike cbDoNotDeleteFromG44, this box is still stored as it was loaded.
    cbG311->setVisible(CfgCountByPallets() && !CfgCountByPackages());

    InvoicePropsCurrent() = this;
    // Has to follow the creation of the controls, since loading writes into them. The virtual call
    // made during construction reaches this class's LoadState(), not that of a class derived from
    // it.
    Construct(); // the settings are read now, not when the dialog is first shown
    PageControl->setCurrentIndex(invoiceMode ? PageControl->indexOf(tabCommon)
                                             : PageControl->indexOf(tabG44));
}

TfmInvoiceProps::~TfmInvoiceProps()
{
    // Done here and not left to the base class: SaveState() reads the controls, and once this
    // destructor has ended a virtual call would no longer reach this class's version.
    storeState();
    // Cleared only by the dialog that is registered, so that an older dialog going away does not
    // wipe out one created after it.
    if (InvoicePropsCurrent() == this)
        InvoicePropsCurrent() = nullptr;
}

TfmInvoiceProps *TfmInvoiceProps::Current()
{
    return InvoicePropsCurrent();
}

void TfmInvoiceProps::deleteClick()
{
    // Keeping the documents of box 44 is a question only when the goods are deleted first. Hiding
    // the box also affects storing: SaveState() writes a hidden box as not ticked, so with
    // cbDelete off "НеУдалять44" becomes false even if the box still carries its tick.
    cbDoNotDeleteFromG44->setVisible(cbDelete->isChecked());
}

void TfmInvoiceProps::cardTsG31Click()
{
    // Only greys the box out. Its tick stays, and both SaveState() and
    // AskVehicleCardTransferSettings() take it as it is, so whoever uses clearG31 has to look at
    // fillCharacteristics as well.
    cbClearG31->setEnabled(cbCardTSG31->isChecked());
}

// The visible lines, the names and the defaults are three lists joined by index alone, so they are
// cleared and filled together. Sorting or removing lines in the widget would attach ticks to the
// wrong fields.
void TfmInvoiceProps::fillGroupingLines()
{
    clbFields->clear();
    m_groupingNames.clear();
    m_groupingDefaults.clear();
    for (const TInvoicePropsGroupingLine &line : s_invoicePropsGrouping) {
        const QString field = QLatin1String(line.field);
        m_groupingNames.append(field);
        m_groupingDefaults.append(line.ticked);
        auto *item = new QListWidgetItem(QString::fromUtf8(line.text), clbFields);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // A stored choice wins over the default: G33 comes up ticked for a new user and unticked
        // once false has been stored.
        item->setCheckState(ReadUserSettingBool(s_invoicePropsSection, field, line.ticked) ? Qt::Checked
                                                                                           : Qt::Unchecked);
    }
}

// Replaces the contents of the list with field names, not captions, in the order of the table.
// With nothing ticked the list is empty.
void TfmInvoiceProps::GetTickedGroupingFields(QStringList &list) const
{
    list.clear();
    for (int i = 0; i < clbFields->count() && i < m_groupingNames.size(); ++i)
        if (clbFields->item(i)->checkState() == Qt::Checked)
            list.append(m_groupingNames.at(i));
}

// Changes the ticks on screen; they reach the settings when SaveState() runs.
void TfmInvoiceProps::TickAllGroupingLines(bool on)
{
    for (int i = 0; i < clbFields->count(); ++i)
        clbFields->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// Goes back to the defaults built into the table, not to the ticks the dialog was opened with.
void TfmInvoiceProps::ResetGroupingLines()
{
    for (int i = 0; i < clbFields->count() && i < m_groupingDefaults.size(); ++i)
        clbFields->item(i)->setCheckState(m_groupingDefaults.at(i) ? Qt::Checked : Qt::Unchecked);
}

bool TfmInvoiceProps::IsCopyTraditionalName() const
{
    return cbG312Copy->isChecked();
}

bool TfmInvoiceProps::IsJoinTraditionalNames() const
{
    return cbG312Join->isChecked();
}

bool TfmInvoiceProps::IsLoggingOn() const
{
    return cbLogging->isChecked();
}

void TfmInvoiceProps::ChooseCode(int tag)
{
    // The numbers are those given to the buttons by codeLine: 1 is kod41, 2 is kod60, 3 is kod20.
    // Any other number does nothing.
    QLineEdit *edit = tag == 1 ? kod41 : tag == 2 ? kod60 : tag == 3 ? kod20 : nullptr;
    if (!edit)
        return;
    // Limits the picker to the group of document codes that fits the line. The last branch stands
    // for tag 3 alone, as other numbers have already returned.
    const QString group = tag == 1   ? QStringLiteral("04")
                          : tag == 2 ? QStringLiteral("01")
                                     : QStringLiteral("02");
    QString code = edit->text();
    // A starting value for the picker in vehicle mode. It is not put into the edit, which stays
    // empty if the picker is cancelled.
    if (code.isEmpty() && tag == 3 && !m_invoiceMode)
        code = QStringLiteral("02026");
    // The chosen code comes back in the global Docg44SelectedKod and not in the argument, so it is
    // read right after the call, before another pick can replace it.
    if (PickG44DocCode(QStringLiteral("Вид документа гр. 44"), code, group))
        edit->setText(Docg44SelectedKod);
}

// The hidden box is tested with isHidden(), which is true when the box itself was hidden. Testing
// for isVisible() would not do: that is also false when the tab is not the current one or the
// dialog is already closed, as it is when the destructor stores the settings.
void TfmInvoiceProps::SaveState(const QString &section)
{
    TDForm::SaveState(section);
    // a box the dialog hides is stored as not ticked
    InvoicePropsWrite("НеУдалять44", cbDoNotDeleteFromG44->isChecked() && !cbDoNotDeleteFromG44->isHidden());
    InvoicePropsWrite("ВыгружатьГр40", cbLoadDocToG40->isChecked());
    // The early return protects the other mode's settings. The invoice controls were not loaded in
    // this mode, so writing them would replace the user's stored choices with unticked boxes and
    // empty texts. The codes of box 44 use the same edits in both modes but have separate keys for
    // the same reason.
    if (!m_invoiceMode) {
        InvoicePropsWrite("G4420_CRDTS_2012", kod20->text());
        InvoicePropsWrite("G4441_CRDTS_2011", kod41->text());
        InvoicePropsWrite("G4460_CRDTS_2011", kod60->text());
        InvoicePropsWrite("Разделитель_CRDTS", crdtsDelim->text());
        InvoicePropsWrite("G31_CRDTS", cbCardTSG31->isChecked());
        InvoicePropsWrite("G31_CLEAR", cbClearG31->isChecked());
        InvoicePropsWrite("SUMMPOWER", cbSummPower->isChecked());
        InvoicePropsWrite("RELEASE_DATE_CRDTS", cbCardTSReleaseDate->isChecked());
        InvoicePropsWrite("FILL_TNVED_CODE_CRDTS", cbFillG33->isChecked());
        InvoicePropsWrite("G4460_SKIP", cbSkipG44_60->isChecked());
        return;
    }
    for (int i = 0; i < clbFields->count() && i < m_groupingNames.size(); ++i)
        WriteUserSettingBool(s_invoicePropsSection, m_groupingNames.at(i),
                             clbFields->item(i)->checkState() == Qt::Checked);
    InvoicePropsWrite("УдалятьТовары", cbDelete->isChecked());
    InvoicePropsWrite("Пересчитывать", cbValuta->isChecked());
    InvoicePropsWrite("ЗаписыватьКакДополнительную", cbG41A->isChecked());
    InvoicePropsWrite("COPY_G312", cbG312Copy->isChecked());
    // read and written under one key, so that the choice survives
    InvoicePropsWrite("РазноеТрадиционное", cbG312Join->isChecked());
    InvoicePropsWrite("Описание", cbDescription->isChecked());
    InvoicePropsWrite("Разделитель", DelimEdit->text());
    InvoicePropsWrite("КолГрузМест", cbG311->isChecked());
    InvoicePropsWrite("ПереноситьФактурнуюСтоимостьAAA", cbG42->isChecked());
    InvoicePropsWrite("LOGGING", cbLogging->isChecked());
    InvoicePropsWrite("G4441_2011", kod41->text());
    InvoicePropsWrite("G4460_2011", kod60->text());
    InvoicePropsWrite("G4420_2011", kod20->text());
}

// The counterpart of SaveState(): a key has to be spelled the same in both and handled in the same
// mode, or the choice is lost at the next opening. The defaults given here apply to a user with
// nothing stored.
void TfmInvoiceProps::LoadState(const QString &section)
{
    TDForm::LoadState(section);
    // This key and the next are shared, so a tick set while transferring an invoice shows up in
    // the vehicle card dialog as well.
    cbLoadDocToG40->setChecked(InvoicePropsRead("ВыгружатьГр40", false));
    cbDoNotDeleteFromG44->setChecked(InvoicePropsRead("НеУдалять44", false));
    if (!m_invoiceMode) {
        kod20->setText(InvoicePropsRead("G4420_CRDTS_2012", ""));
        kod41->setText(InvoicePropsRead("G4441_CRDTS_2011", "04021"));
        kod60->setText(InvoicePropsRead("G4460_CRDTS_2011", "01191"));
        crdtsDelim->setText(InvoicePropsRead("Разделитель_CRDTS", "; "));
        cbCardTSG31->setChecked(InvoicePropsRead("G31_CRDTS", false));
        cbClearG31->setChecked(InvoicePropsRead("G31_CLEAR", true));
        cbSummPower->setChecked(InvoicePropsRead("SUMMPOWER", true));
        cbCardTSReleaseDate->setChecked(InvoicePropsRead("RELEASE_DATE_CRDTS", false));
        cbFillG33->setChecked(InvoicePropsRead("FILL_TNVED_CODE_CRDTS", true));
        cbSkipG44_60->setChecked(InvoicePropsRead("G4460_SKIP", false));
        // Setting a tick from code does not emit clicked(), so the handler is called by hand to
        // bring the dependent box into line with what was loaded.
        cardTsG31Click();
        return;
    }
    // Fills the grouping list with its stored ticks. SaveState() goes through these lines, so
    // without them the grouping would not be stored.
    fillGroupingLines();
    cbDelete->setChecked(InvoicePropsRead("УдалятьТовары", true));
    cbValuta->setChecked(InvoicePropsRead("Пересчитывать", true));
    cbG41A->setChecked(InvoicePropsRead("ЗаписыватьКакДополнительную", true));
    cbG312Copy->setChecked(InvoicePropsRead("COPY_G312", true));
    cbG312Join->setChecked(InvoicePropsRead("РазноеТрадиционное", false));
    cbDescription->setChecked(InvoicePropsRead("Описание", true));
    DelimEdit->setText(InvoicePropsRead("Разделитель", "; "));
    cbG311->setChecked(InvoicePropsRead("КолГрузМест", false));
    cbG42->setChecked(InvoicePropsRead("ПереноситьФактурнуюСтоимостьAAA", false));
    cbLogging->setChecked(InvoicePropsRead("LOGGING", false));
    kod41->setText(InvoicePropsRead("G4441_2011", ""));
    kod60->setText(InvoicePropsRead("G4460_2011", ""));
    kod20->setText(InvoicePropsRead("G4420_2011", ""));
    // Called last, when cbDelete has its loaded state, for the same reason as in vehicle mode:
    // setChecked() does not run the click handler.
    deleteClick();
}

// Answers false when the dialog is not accepted, and then leaves the settings structure untouched.
bool AskVehicleCardTransferSettings(TDeclLoadSettings &settings)
{
    auto dialog = std::make_unique<TfmInvoiceProps>(QApplication::activeWindow(), false);
    dialog->setWindowTitle(QStringLiteral("Настройки загрузки данных в ДТ"));
    if (dialog->exec() != QDialog::Accepted)
        return false;
    // Handed over even when empty, while the two codes below fall back to a default.
    settings.transportCode = dialog->kod20->text();
    // The default in LoadState() fills the edit when the dialog opens, but the user can clear it.
    // An emptied edit therefore gives "04021" here, and the one for certificates "01191", so
    // neither code reaches the caller empty.
    settings.commercialCode =
        dialog->kod41->text().isEmpty() ? QStringLiteral("04021") : dialog->kod41->text();
    settings.certificateCode =
        dialog->kod60->text().isEmpty() ? QStringLiteral("01191") : dialog->kod60->text();
    settings.fillCharacteristics = dialog->cbCardTSG31->isChecked();
    settings.releaseDateInName = dialog->cbCardTSReleaseDate->isChecked();
    settings.matchCode = dialog->cbFillG33->isChecked();
    settings.clearG31 = dialog->cbClearG31->isChecked();
    settings.sumPower = dialog->cbSummPower->isChecked();
    settings.skipApproval = dialog->cbSkipG44_60->isChecked();
    // Taken exactly as typed, with its spaces: the default "; " keeps the blank after the
    // semicolon.
    settings.separator = dialog->crdtsDelim->text();
    return true; // the dialog goes here, which stores the settings
}
