// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/freedoc/fdimpparams.h"

#include "pymodules/zrnxmldocs/freedoc/fdtabledialogs.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

// The id of an "other character" button (a list beside it gives the character).
constexpr int fipOther = 1000;

// A group box of radio buttons, each with its value as the button's id.
QGroupBox *fipGroup(QWidget *parent, const QString &title, const QString &name, QButtonGroup *buttons,
                    const QList<QPair<QString, int>> &choices)
{
    // The box owns its layout and radio buttons through Qt parenting. The button group belongs to
    // the caller and only tracks which button is checked.
    auto *box = new QGroupBox(title, parent);
    box->setObjectName(name);
    auto *layout = new QVBoxLayout(box);
    int i = 0;
    for (const auto &[caption, id] : choices) {
        auto *b = new QRadioButton(caption, box);
        // Object names count positions while ids carry values, so the two can differ:
        // grbBulletIndent_1 is the tab button, whose id is 9.
        b->setObjectName(QStringLiteral("%1_%2").arg(name).arg(i++));
        buttons->addButton(b, id);
        layout->addWidget(b);
    }
    return box;
}

// Checks the button with this id, and the exclusive group then unchecks the previous one. An id
// without a button leaves the selection as it was. If the button is already checked, no idToggled
// follows, so callers that depend on the handlers must refresh their state themselves.
void fipSelect(QButtonGroup *group, int id)
{
    if (QAbstractButton *b = group->button(id))
        b->setChecked(true);
}

// Makes one entry per character. Repeated characters give repeated entries, as "-" does in
// BulletChars; a search by text finds the first, and reading any of them yields the same
// character.
QComboBox *fipList(QWidget *parent, const QString &name, const QString &chars)
{
    auto *list = new QComboBox(parent);
    list->setObjectName(name);
    for (const QChar ch : chars)
        list->addItem(QString(ch));
    return list;
}

// The list's entry equal to the character, or the first.
void fipSelectChar(QComboBox *list, QChar ch)
{
    // The fallback means a character the list does not offer is replaced. In the level list "=" is
    // not found, so index 0, "_", becomes current.
    const int at = list->findText(QString(ch));
    list->setCurrentIndex(at >= 0 ? at : 0);
}

// A choice of plain values beside "other character" with its list: the list
// is enabled for "other" only, and the character follows the list.
void fipBindOther(QObject *owner, QButtonGroup *buttons, QComboBox *list, QChar *value)
{
    // The value pointer is captured by the handlers, so it must live as long as the connections
    // do. It points to a member of the dialog that is passed as owner, and the connections end
    // with that owner.
    QObject::connect(buttons, &QButtonGroup::idToggled, owner, [list, value](int id, bool on) {
        // A change of choice reports both the button switched off and the one switched on. Acting
        // on the second alone makes the order of the two reports irrelevant.
        if (!on)
            return;
        list->setEnabled(id == fipOther);
        if (id == fipOther) {
            // Reading at(0) needs a current entry, so a list without one is put on its first
            // before its text is read.
            if (list->currentIndex() < 0)
                list->setCurrentIndex(0);
            *value = list->currentText().at(0);
        }
    });
    // While the list is disabled a plain value is chosen, and changes of the index leave the
    // stored character alone. This is why fipSetOther also writes the character itself.
    QObject::connect(list, &QComboBox::currentIndexChanged, owner, [list, value] {
        if (list->isEnabled() && !list->currentText().isEmpty())
            *value = list->currentText().at(0);
    });
}

// Brings buttons, list and stored character into line for one code. With plain set, the code
// itself is the button id; otherwise the character goes into the list and the "other" button is
// checked. For level code 62 the list moves to ">", the value becomes ">", and LevelIndent()
// returns 62. For level code 61 the list falls back to "_", and LevelIndent() returns 95.
void fipSetOther(QButtonGroup *buttons, QComboBox *list, QChar *value, int code, bool plain)
{
    if (!plain) {
        // The list is positioned before the button is checked, because the toggle handler copies
        // whatever entry is current at that moment.
        fipSelectChar(list, QChar(code));
        *value = list->currentText().at(0);
        // Since fipOther is 1000, it cannot collide with the plain ids 0 and 32 used by these
        // groups.
        fipSelect(buttons, fipOther);
    } else {
        fipSelect(buttons, code);
    }
    // Repeated here because the handler does not run when the wanted button was already checked.
    list->setEnabled(!plain);
}

} // namespace

QString TfrmImportParams::BulletChars()
{
    // The first character, "*", is what SetWordBullet falls back to for a character that is not
    // listed, so the order matters.
    return QStringLiteral("*~\u00B7\u2022--@&#+-:^><\\/$%?!");
}

QString TfrmImportParams::LevelChars()
{
    // The first character, "_", stands in for an unlisted level code.
    return QStringLiteral("_-><\\/");
}

QString TfrmImportParams::TextChars()
{
    return QStringLiteral("_-~=><\\/}{[]");
}

// Builds both pages whatever the mode, then connects the handlers, then applies the defaults
// through the public setters, and last lets SetMode hide a page. The widgets are parented within
// the dialog, so Qt deletes them with it.
TfrmImportParams::TfrmImportParams(QWidget *parent, int mode) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmImportParams"));
    setWindowTitle(QStringLiteral("Параметры импорта данных"));
    auto *layout = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("pgcPages"));
    layout->addWidget(m_pages);

    // ---- Excel ----
    m_excelPage = new QWidget(m_pages);
    m_excelPage->setObjectName(QStringLiteral("tshExcel"));
    auto *excel = new QGridLayout(m_excelPage);
    // Each choice has its own button group owned by the dialog. The ids given to fipGroup are the
    // numbers the setters accept and the getters return.
    m_excelImportButtons = new QButtonGroup(this);
    m_excelImport = fipGroup(m_excelPage, QStringLiteral(" Импортировать данные: "),
                             QStringLiteral("grbExcelImport"), m_excelImportButtons,
                             {{QStringLiteral("В &новый документ без реквизитов"), 0},
                              {QStringLiteral("С &замещением текущего текста документа"), 1},
                              {QStringLiteral("С &добавлением в конец текста документа"), 2}});
    excel->addWidget(m_excelImport, 0, 0);
    m_sheetButtons = new QButtonGroup(this);
    excel->addWidget(fipGroup(m_excelPage, QStringLiteral(" Обрабатывать рабочие листы книги: "),
                              QStringLiteral("grbExcelSheets"), m_sheetButtons,
                              {{QStringLiteral("&Все листы с данными"), 0},
                               {QStringLiteral("Только не &скрытые и не пустые листы"), 1},
                               {QStringLiteral("По з&апросу для каждого листа"), 2}}),
                     0, 1);
    m_rowButtons = new QButtonGroup(this);
    excel->addWidget(fipGroup(m_excelPage, QStringLiteral(" Пустые строки при загрузке: "),
                              QStringLiteral("grbExcelRows"), m_rowButtons,
                              {{QStringLiteral("&Игнорировать (не загружать)"), 0},
                               {QStringLiteral("Принимать как разделитель между &таблиц"), 1},
                               {QStringLiteral("Включать &без изменений"), 2}}),
                     1, 0);
    auto *excelBoxes = new QVBoxLayout;
    m_cells = new QCheckBox(QStringLiteral("Объединять сме&жные пустые ячейки"), m_excelPage);
    m_cells->setObjectName(QStringLiteral("chbExcelCells"));
    m_pasCnv = new QCheckBox(QStringLiteral("К&онвертор для пакетной загрузки"), m_excelPage);
    m_pasCnv->setObjectName(QStringLiteral("chbExcelPasCnv"));
    m_excelNoAsk = new QCheckBox(QStringLiteral("Не в&ыводить форму перед импортом"), m_excelPage);
    m_excelNoAsk->setObjectName(QStringLiteral("chbExcelNoAsk"));
    for (QCheckBox *b : {m_cells, m_pasCnv, m_excelNoAsk})
        excelBoxes->addWidget(b);
    excelBoxes->addStretch();
    excel->addLayout(excelBoxes, 1, 1);
    excel->setRowStretch(2, 1);
    // This page must be added first: SetMode addresses the pages by index, 0 for this one and 1
    // for the Word page.
    m_pages->addTab(m_excelPage, QStringLiteral("MS Excel"));

    // ---- Word ----
    m_wordPage = new QWidget(m_pages);
    m_wordPage->setObjectName(QStringLiteral("tshWord"));
    auto *word = new QGridLayout(m_wordPage);
    m_wordImportButtons = new QButtonGroup(this);
    word->addWidget(fipGroup(m_wordPage, QStringLiteral(" Импортировать данные: "),
                             QStringLiteral("grbWordImport"), m_wordImportButtons,
                             {{QStringLiteral("В &новый документ без реквизитов"), 0},
                              {QStringLiteral("С &замещением текущего текста документа"), 1},
                              {QStringLiteral("С &добавлением в конец текста документа"), 2},
                              {QStringLiteral("Вставить в текущую пози&цию документа"), 3}}),
                    0, 0);
    // Ids 0 and 1 say only whether nested tables become text. The separator itself is kept in
    // m_separator, and WordTables() combines the two.
    m_tableButtons = new QButtonGroup(this);
    QGroupBox *tables = fipGroup(
        m_wordPage, QStringLiteral(" Преобразовывать вложенные таблицы: "), QStringLiteral("grbWordTables"),
        m_tableButtons,
        {{QStringLiteral("&Разбиением ячейки на множество ячеек"), 0}, {QStringLiteral("&В текст с"), 1}});
    auto *separatorRow = new QHBoxLayout;
    m_separatorButton = new QPushButton(QStringLiteral("Разде&лителем..."), tables);
    m_separatorButton->setObjectName(QStringLiteral("btnSeparator"));
    m_separatorLabel = new QLabel(tables);
    m_separatorLabel->setObjectName(QStringLiteral("lblSeparator"));
    separatorRow->addWidget(m_separatorButton);
    separatorRow->addWidget(m_separatorLabel);
    // The cast holds because fipGroup gives every box a QVBoxLayout. It is needed because
    // addLayout is not part of the QLayout interface.
    static_cast<QVBoxLayout *>(tables->layout())->addLayout(separatorRow);
    word->addWidget(tables, 0, 1);
    m_titles = new QCheckBox(QStringLiteral("Определ&ять заголовки параграфа/таблицы"), m_wordPage);
    m_titles->setObjectName(QStringLiteral("chbWordTitles"));
    word->addWidget(m_titles, 1, 0, 1, 2);
    auto *bulletRow = new QHBoxLayout;
    auto *bulletLabel = new QLabel(QStringLiteral("Знак &маркера для маркированного списка"), m_wordPage);
    m_bulletList = fipList(m_wordPage, QStringLiteral("cmbBullet"), BulletChars());
    // The buddy makes the label's "&" shortcut move the focus to the list.
    bulletLabel->setBuddy(m_bulletList);
    bulletRow->addWidget(bulletLabel);
    bulletRow->addWidget(m_bulletList);
    bulletRow->addStretch();
    word->addLayout(bulletRow, 2, 0, 1, 2);
    // Here the ids are character codes, 0 for none, 9 for tab and 32 for space, so the checked id
    // can be returned as the setting without translation.
    m_bulletIndentButtons = new QButtonGroup(this);
    word->addWidget(fipGroup(m_wordPage, QStringLiteral(" Верхний уровень: "),
                             QStringLiteral("grbBulletIndent"), m_bulletIndentButtons,
                             {{QStringLiteral("О&тсутствует"), 0},
                              {QStringLiteral("знак Таб&уляции"), 9},
                              {QStringLiteral("знак Проб&ела"), 32}}),
                    3, 0);
    // Ids 0 and 32 are codes in their own right, while fipOther refers to the character held in
    // m_level.
    m_levelButtons = new QButtonGroup(this);
    QGroupBox *levels = fipGroup(m_wordPage, QStringLiteral(" Вложенные уровни: "),
                                 QStringLiteral("grbLevelIndent"), m_levelButtons,
                                 {{QStringLiteral("От&сутствует"), 0},
                                  {QStringLiteral("знак &Пробела"), 32},
                                  {QStringLiteral("Дру&гой знак"), fipOther}});
    m_levelList = fipList(levels, QStringLiteral("cmbLevel"), LevelChars());
    levels->layout()->addWidget(m_levelList);
    word->addWidget(levels, 3, 1);
    m_textButtons = new QButtonGroup(this);
    QGroupBox *texts = fipGroup(
        m_wordPage, QStringLiteral(" Отступ текста от маркера/номера: "), QStringLiteral("grbTextIndent"),
        m_textButtons, {{QStringLiteral("знак Про&бела"), 32}, {QStringLiteral("Другой зн&ак"), fipOther}});
    m_textList = fipList(texts, QStringLiteral("cmbText"), TextChars());
    texts->layout()->addWidget(m_textList);
    word->addWidget(texts, 4, 0);
    m_wordNoAsk = new QCheckBox(QStringLiteral("Не в&ыводить форму перед импортом"), m_wordPage);
    m_wordNoAsk->setObjectName(QStringLiteral("chbWordNoAsk"));
    word->addWidget(m_wordNoAsk, 4, 1);
    word->setRowStretch(5, 1);
    m_pages->addTab(m_wordPage, QStringLiteral("MS Word"));

    m_fileLabels = new QCheckBox(QStringLiteral("Ставить метку &файла при импорте группы"), this);
    m_fileLabels->setObjectName(QStringLiteral("chbFileLabels"));
    m_newConverter = new QCheckBox(QStringLiteral("Использовать новые &конверторы"), this);
    m_newConverter->setObjectName(QStringLiteral("chbNewConverter"));
    layout->addWidget(m_fileLabels);
    layout->addWidget(m_newConverter);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)
        ->setObjectName(QStringLiteral("btnOK"));
    buttons->addButton(QStringLiteral("&Отмена"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // the lists follow their "other" buttons; the separator its choice
    fipBindOther(this, m_levelButtons, m_levelList, &m_level);
    fipBindOther(this, m_textButtons, m_textList, &m_text);
    connect(m_tableButtons, &QButtonGroup::idToggled, this, [this] { updateSeparator(); });
    connect(m_separatorButton, &QPushButton::clicked, this, [this] { pickSeparator(); });

    // as the dialog is made
    SetExcelImport(0);
    SetExcelSheets(1);
    SetExcelRows(0);
    SetExcelCells(true);
    SetExcelAsk(true);
    SetExcelPasCnv(false, true);
    SetWordImport(0);
    SetWordTables(0);
    // SetWordTables(0) leaves the separator alone, so it gets its own starting value, which is
    // what a switch to the text choice will use.
    m_separator = u'\t';
    SetWordBullet(u'*');
    SetBulletIndent(9);
    SetLevelIndent(32);
    SetTextIndent(32);
    SetWordAsk(true);
    SetWordLineBreaks(0);
    SetFileLabels(true);
    SetNewConverterShown(true);
    SetNewConverter(true, true);
    updateSeparator();
    // Comes last, once both pages exist, since it shows, hides and selects them by index.
    SetMode(mode);
}

// Mode 1 hides the Word page and mode 2 the Excel page; any other value shows both and opens on
// Excel. The widgets of a hidden page keep their values and can still be set and read.
void TfrmImportParams::SetMode(int mode)
{
    m_mode = mode;
    m_pages->setTabVisible(0, mode != 2);
    m_pages->setTabVisible(1, mode != 1);
    m_pages->setCurrentIndex(mode == 2 ? 1 : 0);
}

// Every call sets the enabled state anew, so a bit left out enables its buttons again. Passing 0
// lifts both restrictions. The checked choice is not changed.
void TfrmImportParams::SetRestrictions(unsigned bits)
{
    m_excelImport->setEnabled(!(bits & rsExcel));
    // Button 3, insertion at the current position, is left out of the loop and stays available
    // under the Word restriction.
    for (int id : {0, 1, 2})
        m_wordImportButtons->button(id)->setEnabled(!(bits & rsWord));
}

void TfrmImportParams::SetExcelImport(int choice)
{
    // Choices other than 0, 1 and 2 have no button here and leave the current one checked.
    fipSelect(m_excelImportButtons, choice);
}
int TfrmImportParams::ExcelImport() const
{
    return m_excelImportButtons->checkedId();
}
void TfrmImportParams::SetExcelSheets(int choice)
{
    fipSelect(m_sheetButtons, choice);
}
int TfrmImportParams::ExcelSheets() const
{
    return m_sheetButtons->checkedId();
}
void TfrmImportParams::SetExcelRows(int choice)
{
    fipSelect(m_rowButtons, choice);
}
int TfrmImportParams::ExcelRows() const
{
    return m_rowButtons->checkedId();
}
void TfrmImportParams::SetExcelCells(bool join)
{
    m_cells->setChecked(join);
}
bool TfrmImportParams::ExcelCells() const
{
    // A disabled box reads as off whatever its tick, also when it is disabled through a parent
    // widget.
    return m_cells->isEnabled() && m_cells->isChecked();
}
void TfrmImportParams::SetExcelAsk(bool ask)
{
    // The box is worded negatively, "do not show the form", so the value is inverted here and
    // again in ExcelAsk().
    m_excelNoAsk->setChecked(!ask);
}
bool TfrmImportParams::ExcelAsk() const
{
    return !m_excelNoAsk->isChecked();
}
// The tick and the enabled state are independent: ExcelPasCnv() reports the tick even while the
// box is disabled, unlike ExcelCells().
void TfrmImportParams::SetExcelPasCnv(bool on, bool enabled)
{
    m_pasCnv->setChecked(on);
    m_pasCnv->setEnabled(enabled);
}
bool TfrmImportParams::ExcelPasCnv() const
{
    return m_pasCnv->isChecked();
}

void TfrmImportParams::SetWordImport(int choice)
{
    fipSelect(m_wordImportButtons, choice);
}
int TfrmImportParams::WordImport() const
{
    return m_wordImportButtons->checkedId();
}
QAbstractButton *TfrmImportParams::WordImportButton(int choice) const
{
    // Gives null for a choice that has no button, so callers should pass 0 to 3.
    return m_wordImportButtons->button(choice);
}

// Code 0 selects splitting into cells; 1 to 255 select conversion to text with that character.
// Code 59 checks button 1 and stores ";", after which WordTables() returns 59. A later 0 checks
// button 0 but keeps ";", ready for when the user switches back to text.
void TfrmImportParams::SetWordTables(int code)
{
    // Codes outside 0 to 255 are treated as 0, so they select splitting and do not touch the
    // separator.
    if (code < 0 || code > 255)
        code = 0;
    fipSelect(m_tableButtons, code == 0 ? 0 : 1);
    if (code != 0)
        m_separator = QChar(code);
    // Checking the button may already have refreshed the label, but with the old separator, and it
    // does nothing if the button was checked before. This call shows the new character in both
    // cases.
    updateSeparator();
}

int TfrmImportParams::WordTables() const
{
    // The separator counts only while the text choice is checked; otherwise the stored character
    // is hidden behind 0.
    return m_tableButtons->checkedId() == 1 ? m_separator.unicode() : 0;
}

void TfrmImportParams::SetWordLineBreaks(int mode)
{
    // keeping the breaks is not offered here: stored as ignoring them
    m_lineBreaks = mode == 2 ? 2 : 0;
}

void TfrmImportParams::SetWordBullet(QChar ch)
{
    fipSelectChar(m_bulletList, ch);
}
QChar TfrmImportParams::WordBullet() const
{
    const QString text = m_bulletList->currentText();
    // The fallback covers a list without a current entry, where at(0) would have nothing to read.
    return text.isEmpty() ? QChar(u'*') : text.at(0);
}

void TfrmImportParams::SetBulletIndent(int code)
{
    // Any code other than 0 and 9 becomes 32, so one of the three buttons is always selected: 45,
    // for instance, reads back as 32.
    fipSelect(m_bulletIndentButtons, code == 0 || code == 9 ? code : 32);
}
int TfrmImportParams::BulletIndent() const
{
    return m_bulletIndentButtons->checkedId();
}

void TfrmImportParams::SetLevelIndent(int code)
{
    // Codes 0 and 32 have buttons of their own; the rest go through the character list and its
    // fallback to the first entry.
    fipSetOther(m_levelButtons, m_levelList, &m_level, code, code == 0 || code == 32);
}
int TfrmImportParams::LevelIndent() const
{
    const int id = m_levelButtons->checkedId();
    // m_level keeps its last character while a plain button is checked, so it must not be read
    // without looking at the id first.
    return id == fipOther ? m_level.unicode() : id;
}

void TfrmImportParams::SetTextIndent(int code)
{
    // This group has no "none" button, so 32 is the one plain code and all others go to the list.
    fipSetOther(m_textButtons, m_textList, &m_text, code, code == 32);
}
int TfrmImportParams::TextIndent() const
{
    const int id = m_textButtons->checkedId();
    return id == fipOther ? m_text.unicode() : id;
}

void TfrmImportParams::SetWordTitles(bool on)
{
    m_titles->setChecked(on);
}
bool TfrmImportParams::WordTitles() const
{
    return m_titles->isEnabled() && m_titles->isChecked();
}
void TfrmImportParams::SetWordAsk(bool ask)
{
    m_wordNoAsk->setChecked(!ask);
}
bool TfrmImportParams::WordAsk() const
{
    return !m_wordNoAsk->isChecked();
}
void TfrmImportParams::SetListFont(const QFont &font)
{
    // pickSeparator() takes its font from this list too, so the separator dialog follows a change
    // made here.
    m_bulletList->setFont(font);
}
void TfrmImportParams::SetFileLabels(bool on)
{
    m_fileLabels->setChecked(on);
}
bool TfrmImportParams::FileLabels() const
{
    return m_fileLabels->isChecked();
}
void TfrmImportParams::SetNewConverterShown(bool shown)
{
    // Hiding the box changes neither its tick nor its enabled state, so NewConverter() still
    // returns the last value set.
    m_newConverter->setVisible(shown);
}
void TfrmImportParams::SetNewConverter(bool on, bool enabled)
{
    m_newConverter->setChecked(on);
    m_newConverter->setEnabled(enabled);
}
bool TfrmImportParams::NewConverter() const
{
    return m_newConverter->isChecked();
}

// Shows the stored separator and lets it be changed only while tables are turned into text. It
// must run after each change of either the table choice or m_separator.
void TfrmImportParams::updateSeparator()
{
    const bool toText = m_tableButtons->checkedId() == 1;
    m_separatorButton->setEnabled(toText);
    m_separatorLabel->setEnabled(toText);
    // Tab and space would be invisible in the label, so they are named in words; other characters
    // are shown as they are.
    m_separatorLabel->setText(m_separator == u'\t'  ? QStringLiteral("табуляция")
                              : m_separator == u' ' ? QStringLiteral("пробел")
                                                    : QStringLiteral("знак: ") + m_separator);
}

// Loads the current separator and line break mode into a modal dialog and takes both back on
// acceptance. On cancel the function returns before any member is written, so the two change
// together or not at all.
void TfrmImportParams::pickSeparator()
{
    TfrmCnvTableToTxt dialog(this);
    // Two of that dialog's choices are disabled because the result here has to be a separator
    // character.
    dialog.SetDisabledChoices(TfrmCnvTableToTxt::dcParagraph | TfrmCnvTableToTxt::dcKeep);
    dialog.SetListFont(m_bulletList->font());
    if (m_separator == u'\t' || m_separator.isNull()) {
        dialog.SetSeparatorKind(TfrmCnvTableToTxt::skTab);
    } else if (m_separator == u' ') {
        dialog.SetSeparatorKind(TfrmCnvTableToTxt::skSpace);
    } else {
        dialog.SetSeparatorKind(TfrmCnvTableToTxt::skOther);
        dialog.SetSeparatorChar(m_separator);
    }
    dialog.SetLineBreakMode(m_lineBreaks);
    if (dialog.exec() != QDialog::Accepted)
        return;
    switch (dialog.SeparatorKind()) {
    case TfrmCnvTableToTxt::skSpace:
        m_separator = u' ';
        break;
    case TfrmCnvTableToTxt::skOther:
        // A null character would make WordTables() return 0, the code for splitting into cells, so
        // tab is stored instead.
        m_separator = dialog.SeparatorChar().isNull() ? QChar(u'\t') : dialog.SeparatorChar();
        break;
    // Every kind other than space and "other" ends up as tab, which also covers skTab itself.
    default:
        m_separator = u'\t';
        break;
    }
    // Goes through the setter so that the returned mode is narrowed to 0 or 2.
    SetWordLineBreaks(dialog.LineBreakMode());
    updateSeparator();
}
