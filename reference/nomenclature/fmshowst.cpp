// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/fmshowst.h"

#include "data/client/cdstable.h"
#include "data/intf/zrn_recordintf.h"
#include "data/services/zrn_dbtools.h"
#include "framework/core/data3ini.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/menus/editmenu_func.h"
#include "platform/db/dberrors.h"
#include "platform/db/safecall.h"
#include "platform/error/zrnerror.h"
#include "reference/nomenclature/dm_tnved.h"
#include "reference/nomenclature/showprim.h"
#include "reference/nomenclature/tnvedintf.h"

#include <QtGui/QContextMenuEvent>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString s_showStCaption = QStringLiteral("Ставки/признаки по товару");
// These fixed texts double as state: ColourRateLabel compares a label's text with them to choose
// its colour, so changing the wording in only one place changes the colours.
const QString s_showStVarious = QStringLiteral("Разное!");
const QString s_showStDual = QStringLiteral("Двойное применение");
const QString s_showStOther = QStringLiteral("Прочие особенности");
// Only the text in lblName is cut to this many characters; m_name keeps the whole name for the
// copy command.
constexpr int ShowStNameLength = 250;
const QColor s_showStNavy(0, 0, 128);
const QColor s_showStPurple(128, 0, 128);

// The kinds whose value labels are coloured against the nomenclature.
constexpr int s_showStColoured[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  11, 13,
                                    14, 15, 19, 21, 27, 28, 29, 32, 33, 34, 35};
// The kinds whose note buttons follow the indicator and the notes in force.
constexpr int s_showStNoted[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  11,
                                 13, 14, 15, 19, 21, 27, 28, 32, 33, 34, 35};

// The item record's fields whose labels show their kind's text, for the home
// country and for any country.
struct TShowStTextField
{
    // Looked up in the item's record by ItemHasField; when the record lacks the field, the label's
    // text is left as it was.
    const char *Field;
    // One number selects three things: the label, the entry in TTnvRateTexts, and the row of
    // ShowStRows that holds the indicator's name.
    int Kind;
};
// Kinds 27 and 14 are not listed because both depend on the single field Klass and test different
// bits of its indicator; ShowRateTexts fills them separately, as it does 29 and 15.
constexpr TShowStTextField s_showStHomeTexts[] = {
    {"Exp", 0},     {"Deposit", 4},  {"Nopref", 5},   {"Pref92", 32}, {"LicExp", 6},
    {"LicImp", 7},  {"KvotaExp", 8}, {"KvotaImp", 9}, {"Reg", 21},    {"Safety", 11},
    {"Double", 13}, {"Mark", 28},    {"TRACE", 33},   {"PENEXP", 34}, {"PENIMP", 35},
};
// These four kinds are also the ones whose rows in ShowStRows do not require the home country, so
// they can stay visible for a foreign one.
constexpr TShowStTextField s_showStAnyTexts[] = {{"Imp", 1}, {"ImpDemp", 19}, {"AKC", 2}, {"NDS", 3}};

void ShowStColour(QLabel *label, const QColor &colour, bool bold)
{
    // avoid: a palette or font set again is propagated to the label anew
    if (label->palette().color(QPalette::WindowText) == colour && label->font().bold() == bold)
        return;
    // The label's own palette and font are copied and changed in one property each, so that the
    // rest of its look is kept.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    QFont f = label->font();
    f.setBold(bold);
    label->setFont(f);
}

// The "tag" property carries the row's kind to the click handlers, which receive only the button
// and read the kind back from it.
QToolButton *ShowStButton(QWidget *owner, const QString &name, const QString &text, int tag)
{
    auto *b = new QToolButton(owner);
    b->setObjectName(name);
    b->setText(text);
    b->setAutoRaise(true);
    b->setProperty("tag", tag);
    return b;
}

// Note buttons start hidden. SetRowVisible can only hide them again; showing them is left to
// UpdateNoteButtons and its overrides.
QToolButton *ShowStNoteButton(QWidget *owner, const QString &name, int tag)
{
    QToolButton *b = ShowStButton(owner, name, QStringLiteral("Выбрать !!!"), tag);
    b->setAutoRaise(false);
    b->setStyleSheet(QStringLiteral("QToolButton { padding: 1px 2px; }"));
    QPalette p = b->palette();
    p.setColor(QPalette::ButtonText, Qt::red);
    b->setPalette(p);
    QFont f = b->font();
    f.setBold(true);
    b->setFont(f);
    b->setVisible(false);
    return b;
}

// Answers null for a kind without a row, so callers have to test the result. The pointer stays
// valid because the table is a static that is not changed after it is built.
const TShowStRow *ShowStRowOf(int kind)
{
    for (const TShowStRow &row : ShowStRows())
        if (row.Kind == kind)
            return &row;
    return nullptr;
}

// A command of the window shows its error and leaves the window usable.
template <typename F> void ShowStRun(F &&command)
{
    // Only EZRNError is turned into a message here; an exception of another type passes on to the
    // caller, which for these commands is Qt's signal delivery.
    try {
        command();
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
}

// Turns a three-character country code into its two-letter form for the title. Text of any other
// length comes back unchanged, and so does a code for which the lookup yields null.
QString ShowStCountryAbc2(const QString &country)
{
    if (country.size() != 3)
        return country;
    QVariant abc2;
    ServerLookup(QStringLiteral("OKSMT"), QStringLiteral("ABC2"), QStringLiteral("KOD"), abc2, country,
                 {TVarRec(country)});
    return abc2.isNull() ? country : abc2.toString();
}

} // namespace

// Returns a reference so that a caller can install a function by assignment. The function-local
// static is built on first use, which lets other static initialisers set the hook regardless of
// their order.
std::function<int(int, const QString &, IZRNDataRecord *)> &UnitsOfMeasureHook()
{
    static std::function<int(int, const QString &, IZRNDataRecord *)> s_hook;
    return s_hook;
}

// The installed hook does the work and its result is passed on; with an empty hook the user gets a
// message naming the code and the answer is 1.
int ShowUnitsOfMeasure(int version, const QString &code, IZRNDataRecord *item)
{
    if (const auto &hook = UnitsOfMeasureHook())
        return hook(version, code, item);
    ShowInfoMsg(
        QStringLiteral("Окно \"Единицы измерения для кода %1\" недоступно: расчёт платежей не установлен.")
            .arg(code));
    return 1;
}

// This table drives the whole window: buildComponents creates the rows in this order within their
// group, SetupRows reads the presence field and home-country flag, and UpdateNoteButtons reads the
// indicator and its test. The kind keys the label and button maps, so it must be unique. A null
// presence field means that the row does not depend on the item's record.
const std::vector<TShowStRow> &ShowStRows()
{
    using T = TShowStTest;
    static const std::vector<TShowStRow> rows{
        {0, "Пошлина:", 0, "Exp", "Exp", "Exp_pr", T::EqualsOne, true},
        {0, "Лицензирование:", 6, "LicExp", "LicExp", "LicExp_pr", T::Odd, true},
        {0, "Двойное применение:", 21, "DoubleExp", "Reg", "Reg_pr", T::EqualsOne, true},
        {0, "Квотирование:", 8, "KvotaExp", "KvotaExp", "KvotaExp_pr", T::EqualsOne, true},
        {0, "Разрешительные:", 27, "OtherExp", "Klass", "Klass_pr", T::Bit2, true},
        {0, "Перечень запретов других стран:", 34, "PenExp", "PenExp", "PENEXP_PR", T::AboveZero, true},
        {1, "Пошлина:", 1, "Imp", "Imp", "Imp_pr", T::EqualsOne, false},
        // its note button needs the home country as well
        {1, "Антидемп.пошлина:", 19, "ImpDemp", "ImpDemp", "ImpDemp_pr", T::EqualsOne, false},
        {1, "Пошлина др. страны:", 30, "ImpOther", nullptr, nullptr, T::None, true},
        {1, "Акциз:", 2, "Akc", "Akc", "Akc_pr", T::EqualsOne, false},
        {1, "Н Д С :", 3, "Nds", "Nds", "Nds_pr", T::EqualsOne, false},
        {1, "Обеспечение:", 4, "Deposit", "Deposit", "Deposit_pr", T::EqualsOne, true},
        {1, "Лицензирование:", 7, "LicImp", "LicImp", "LicImp_pr", T::AboveZero, true},
        {1, "Маркировка", 28, "Mark", nullptr, "Mark_pr", T::AboveZero, true},
        {1, "Прослеживаемость", 33, "Trace", nullptr, "TRACE_PR", T::AboveZero, true},
        {1, "Двойное применение:", 13, "DoubleImp", nullptr, "Double_pr", T::EqualsOne, true},
        {1, "Преференциальный режим для РС:", 5, "Nopref", "Nopref", "Nopref_pr", T::EqualsOne, true},
        {1, "Преференциальный режим для НРС:", 32, "Pref92", "PREF92", "Pref92_pr", T::EqualsOne, true},
        {1, "Квотирование:", 9, "KvotaImp", "KvotaImp", "KvotaImp_pr", T::EqualsOne, true},
        {1, "Сертификация:", 11, "Safety", "Safety", "Safety_pr", T::AboveZero, true},
        {1, "Разрешительные:", 14, "OtherImp", "Klass", "Klass_pr", T::Bit1, true},
        {1, "Интеллектуальная собственность (ТРОИС):", -1, "TROIS", nullptr, nullptr, T::None, false},
        {1, "Перечень запретов других стран:", 35, "PenImp", "PenImp", "PENIMP_PR", T::AboveZero, true},
        {1, "Экологический сбор", 29, "ENVFEE", nullptr, nullptr, T::None, true},
        {2, "", 15, "Other", nullptr, "Other_pr", T::AboveZero, true},
    };
    return rows;
}

// --- TfmShowSt --------------------------------------------------------------------------------------

TfmShowSt::TfmShowSt(QWidget *owner) : TDForm(owner)
{
    setObjectName(QStringLiteral("fmShowSt"));
    setWindowTitle(s_showStCaption);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetScalable(true);
    // the rows' texts wrap inside a width of 500 to 520
    setFixedWidth(510);
    // The two texts set below need the labels that buildComponents creates, so it has to run
    // first.
    buildComponents();
    lblTROIS->setText(QString());
    // A placeholder that ShowRateTexts replaces for the home country; for a foreign one the row is
    // hidden by SetupRows.
    RateLabel(29)->setText(QStringLiteral("XXX"));
}

TfmShowSt::~TfmShowSt()
{
    // Called here because the object is still a TfmShowSt and its action btnArchiveRates still
    // exists. Once the base destructors run, virtual calls no longer reach this class and the
    // child objects are deleted.
    storeState();
}

// Creates the header, the three groups and a row for each entry of ShowStRows, then wires the
// commands. It runs once, from the constructor; later calls of SetCode only change texts, colours
// and visibility.
void TfmShowSt::buildComponents()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(3);

    pnHeader = new QWidget(this);
    pnHeader->setObjectName(QStringLiteral("pnHeader"));
    auto *header = new QHBoxLayout(pnHeader);
    header->setContentsMargins(0, 0, 0, 0);
    auto *left = new QVBoxLayout;
    lblCode = new QLabel(pnHeader);
    lblCode->setObjectName(QStringLiteral("lblCode"));
    ShowStColour(lblCode, Qt::red, true);
    left->addWidget(lblCode);
    ToolBar = new QToolBar(pnHeader);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    // The action is owned by the window and not by the toolbar, which merely displays it.
    const auto tool = [this](const char *name, const char *hint, const char *text) {
        auto *a = new QAction(QString::fromUtf8(text), this);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(QString::fromUtf8(hint));
        ToolBar->addAction(a);
        return a;
    };
    btnMU = tool("btnMU", "Единицы измерения", "Ед.");
    btnManualEdit = tool("btnManualEdit", "Ручной ввод ставок", "Ввод");
    btnArchiveRates = tool("btnArchiveRates", "Выбор архивных ставок", "Архив");
    btnArchiveRates->setCheckable(true);
    btnRevertToBase = tool("btnRevertToBase", "Сброс ставок на базовые", "Сброс");
    left->addWidget(ToolBar);
    left->addStretch(1);
    header->addLayout(left);
    lblName = new QLabel(pnHeader);
    lblName->setObjectName(QStringLiteral("lblName"));
    lblName->setWordWrap(true);
    // Caps the name at four text lines, so a long name cannot push the rate groups down without
    // limit.
    lblName->setMaximumHeight(lblName->fontMetrics().lineSpacing() * 4);
    lblName->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ShowStColour(lblName, s_showStNavy, false);
    header->addWidget(lblName, 1);
    layout->addWidget(pnHeader);

    pmCopy = new QMenu(this);
    miCopyCode = pmCopy->addAction(QStringLiteral("Копировать код ТД ВЭД"));
    miCopyCode->setObjectName(QStringLiteral("miCopyCode"));
    miCopyName = pmCopy->addAction(QStringLiteral("Копировать описание"));
    miCopyName->setObjectName(QStringLiteral("miCopyName"));
    for (QLabel *l : {lblCode, lblName}) {
        // With this policy the label emits a signal and the event goes no further, so a right
        // click here opens the copy menu and not the window menu of TfmStView.
        l->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(l, &QWidget::customContextMenuRequested, this,
                [this, l](const QPoint &at) { pmCopy->exec(l->mapToGlobal(at)); });
    }

    // The order must match the Group numbers in ShowStRows: 0 export, 1 import, 2 other.
    const QString groupNames[] = {QStringLiteral("Экспорт"), QStringLiteral("Импорт"),
                                  QStringLiteral("Особенности и прочее...")};
    const QString groupObjects[] = {QStringLiteral("gbExport"), QStringLiteral("gbImport"),
                                    QStringLiteral("gbOther")};
    QGroupBox *groups[3];
    QGridLayout *grids[3];
    for (int g = 0; g < 3; ++g) {
        groups[g] = new QGroupBox(groupNames[g], this);
        groups[g]->setObjectName(groupObjects[g]);
        grids[g] = new QGridLayout(groups[g]);
        grids[g]->setContentsMargins(2, 2, 2, 2);
        grids[g]->setVerticalSpacing(0);
        // Column 0 holds the caption button, 1 the value and 2 the note button; the value takes
        // the spare width, which is where the wrapping text needs it.
        grids[g]->setColumnStretch(1, 1);
        grids[g]->setHorizontalSpacing(4);
        layout->addWidget(groups[g]);
    }
    gbExport = groups[0];
    gbImport = groups[1];
    gbOther = groups[2];
    for (const TShowStRow &row : ShowStRows()) {
        QGroupBox *group = groups[row.Group];
        QGridLayout *grid = grids[row.Group];
        const QString suffix = QLatin1String(row.Name);
        const int tag = row.Kind == 15 ? 0 : row.Kind; // the other features' button carries 0
        QToolButton *caption = nullptr;
        // An empty caption, as in the row of kind 15, creates no button; the value then starts in
        // column 0 and spans two columns.
        if (*row.Caption) {
            caption =
                ShowStButton(group, QStringLiteral("sb") + suffix, QString::fromUtf8(row.Caption), row.Kind);
            caption->setToolButtonStyle(Qt::ToolButtonTextOnly);
            caption->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            caption->setStyleSheet(QStringLiteral("QToolButton { padding: 1px 1px; }"));
        }
        auto *label = new QLabel(group);
        label->setObjectName(QStringLiteral("lbl") + suffix);
        label->setWordWrap(true);
        ShowStColour(label, s_showStNavy, false);
        QToolButton *note = ShowStNoteButton(group, QStringLiteral("btn") + suffix, tag);
        // Read once before anything is added, because adding a widget raises the row count and the
        // three widgets of a row would end up on different lines.
        const int at = grid->rowCount();
        if (caption)
            grid->addWidget(caption, at, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(label, at, caption ? 1 : 0, 1, caption ? 1 : 2);
        grid->addWidget(note, at, 2, Qt::AlignRight | Qt::AlignTop);
        // The row with kind -1 is kept in its own members and stays out of the maps, which is why
        // the loop in SetupRows skips it and handles it separately. The caption is used here
        // without a test, so this row must have a caption in the table.
        if (row.Kind < 0) {
            lblTROIS = label;
            sbTROIS = caption;
            btnTROIS = note;
            caption->setVisible(false);
            label->setVisible(false);
            connect(note, &QToolButton::clicked, this, [this] { ShowStRun([this] { btnTROISClick(); }); });
            continue;
        }
        m_labels.insert(row.Kind, label);
        m_notes.insert(row.Kind, note);
        if (caption) {
            m_captions.insert(row.Kind, caption);
            // the import bans and the environmental fee have no document to show
            if (row.Kind != 35 && row.Kind != 29)
                connect(caption, &QToolButton::clicked, this,
                        [this, caption] { ShowStRun([this, caption] { CaptionButtonClick(caption); }); });
        }
        // Kind 15 needs its own handler because its button's tag is 0, which NoteButtonClick would
        // take for the export duty row.
        if (row.Kind == 15)
            connect(note, &QToolButton::clicked, this, [this] { ShowStRun([this] { btnOtherClick(); }); });
        else
            connect(note, &QToolButton::clicked, this,
                    [this, note] { ShowStRun([this, note] { NoteButtonClick(note); }); });
    }
    // These are aliases of buttons already in the map, so they can be taken only after the loop
    // has filled it.
    btnImpOther = m_notes.value(30);
    btnOther = m_notes.value(15);

    // The frames are children of the groups but in no layout, so nothing sizes them except
    // fitGroups.
    for (QWidget **shape : {&ShapeExport, &ShapeImport}) {
        auto *frame = new QFrame(shape == &ShapeExport ? gbExport : gbImport);
        frame->setObjectName(shape == &ShapeExport ? QStringLiteral("ShapeExport")
                                                   : QStringLiteral("ShapeImport"));
        frame->setStyleSheet(
            QStringLiteral("QFrame { border: 2px solid #00A000; background: transparent; }"));
        // The frame lies over the whole group; without this attribute it would swallow the clicks
        // meant for the buttons beneath it.
        frame->setAttribute(Qt::WA_TransparentForMouseEvents);
        frame->setVisible(false);
        *shape = frame;
    }

    lblWarning = new QLabel(
        QStringLiteral("Информация возможна только при указании кода товара (группы, подгруппы)"), this);
    lblWarning->setObjectName(QStringLiteral("lblWarning"));
    lblWarning->setWordWrap(true);
    lblWarning->setAlignment(Qt::AlignCenter);
    ShowStColour(lblWarning, Qt::red, true);
    layout->addWidget(lblWarning);
    layout->addStretch(1);

    connect(btnMU, &QAction::triggered, this, [this] { ShowStRun([this] { btnMUClick(); }); });
    connect(btnArchiveRates, &QAction::triggered, this,
            [this] { ShowStRun([this] { btnArchiveRatesClick(); }); });
    connect(miCopyCode, &QAction::triggered, this, &TfmShowSt::miCopyCodeClick);
    connect(miCopyName, &QAction::triggered, this, &TfmShowSt::miCopyNameClick);
    // Until SetCode receives a code, only the warning is visible.
    for (QWidget *w : {static_cast<QWidget *>(pnHeader), static_cast<QWidget *>(gbExport),
                       static_cast<QWidget *>(gbImport), static_cast<QWidget *>(gbOther)})
        w->setVisible(false);
}

bool TfmShowSt::GetHelpContext(QString &helpFile, int &command, int &data)
{
    helpFile = QStringLiteral("melkora.hlp");
    command = 1;
    data = 4850;
    return true;
}

// The archive switch is stored as a Russian word next to the placement; LoadPlacement compares
// with the same word, so the two have to be changed together.
void TfmShowSt::SavePlacement(TZRNIniFile &ini, const QString &section)
{
    TDForm::SavePlacement(ini, section);
    ini.WriteString(section, QStringLiteral("SHOW_ARCHIVE_RATES"),
                    btnArchiveRates->isChecked() ? QStringLiteral("Да") : QStringLiteral("Нет"));
}

void TfmShowSt::LoadPlacement(TZRNIniFile &ini, const QString &section)
{
    TDForm::LoadPlacement(ini, section);
    // Any stored value other than the exact "Да" leaves the switch off. setChecked does not emit
    // triggered, so btnArchiveRatesClick does not run here; the state takes effect at the next
    // UpdateNoteButtons.
    btnArchiveRates->setChecked(ini.ReadString(section, QStringLiteral("SHOW_ARCHIVE_RATES"),
                                               QStringLiteral("Нет")) == QStringLiteral("Да"));
}

// Only replaces the records. The cached indicators, field checks and texts still belong to the old
// ones until SetCode clears and rebuilds them, so call SetCode afterwards. A null item counts as
// having no fields, while a base record is required as soon as an indicator is read.
void TfmShowSt::SetRecords(IZRNDataRecord *item, IZRNDataRecord *itemCountries, IZRNDataRecord *base,
                           IZRNDataRecord *baseCountries)
{
    m_item = ComPtr<IZRNDataRecord>(item);
    m_itemCountries = ComPtr<IZRNDataRecord>(itemCountries);
    m_base = ComPtr<IZRNDataRecord>(base);
    m_baseCountries = ComPtr<IZRNDataRecord>(baseCountries);
}

// The title is rebuilt with the country stored at that moment, since SetCountry does not touch it;
// set the country first. An unchanged version returns without rebuilding the title.
void TfmShowSt::SetVersion(int version)
{
    if (version == m_version)
        return;
    m_version = version;
    UpdateCaption();
}

// An empty country counts as the home country. Rows and texts follow the change only at the next
// SetCode.
void TfmShowSt::SetCountry(const QString &country)
{
    m_country = country;
    m_homeCountry = IsRussiaOrEmpty(country);
}

// Bit 0x20 shows the frame around the export group and bit 0x10 the one around the import group;
// 0x30 shows both and 0 hides both.
void TfmShowSt::SetModeFlags(int flags)
{
    m_modeFlags = flags;
    ShapeExport->setVisible(flags & 0x20);
    ShapeImport->setVisible(flags & 0x10);
}

void TfmShowSt::SetName(const QString &name)
{
    m_name = name;
    lblName->setText(name.left(ShowStNameLength));
}

// Refreshes the window from the records, version and country set before. The order matters:
// ComputeRateTexts supplies the texts, SetupRows settles which rows are visible, ShowRateTexts
// fills and colours them, and UpdateNoteButtons comes after SetupRows has hidden the buttons of
// absent rows. The steps that TfmStView overrides run in its version. An empty code shows only the
// warning and leaves the caches as they are.
void TfmShowSt::SetCode(const QString &code)
{
    m_code = code;
    if (code.isEmpty()) {
        for (QWidget *w : {static_cast<QWidget *>(pnHeader), static_cast<QWidget *>(gbExport),
                           static_cast<QWidget *>(gbImport), static_cast<QWidget *>(gbOther)})
            w->setVisible(false);
        lblWarning->setVisible(true);
        fitGroups();
        return;
    }
    lblCode->setText(code);
    // Both caches describe the current records and are keyed by field name alone, so they must be
    // emptied before the steps below read them, even if the code is the same.
    m_indicators.clear();
    m_itemFields.clear();
    ComputeRateTexts();
    SetupRows();
    ShowRateTexts(m_shownTexts);
    UpdateNoteButtons();
    for (QWidget *w : {static_cast<QWidget *>(pnHeader), static_cast<QWidget *>(gbExport),
                       static_cast<QWidget *>(gbImport), static_cast<QWidget *>(gbOther)})
        w->setVisible(true);
    lblWarning->setVisible(false);
    // Has to come last, because the height depends on which groups, rows and buttons are now
    // visible and on how their texts wrap.
    fitGroups();
}

// Reads an integer field of the base record once and serves it from m_indicators until the next
// SetCode. A null field counts as 0, which fails each rule of IndicatorTest; a missing field is
// reported with its name.
int TfmShowSt::BaseIndicator(const char *field) const
{
    const QString name = QLatin1String(field);
    if (const auto known = m_indicators.constFind(name); known != m_indicators.cend())
        return *known;
    // This check must stand before the call through m_base, which may be null.
    if (!m_base)
        DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    ComPtr<IZRNDataField> f;
    SafeCallCheck(m_base->FieldByName(name, f.put()), QStringLiteral("Field '%1' not found").arg(name));
    int value = 0;
    if (f && !f->IsNull())
        SafeCallCheck(f->GetAsInteger(&value));
    m_indicators.insert(name, value);
    return value;
}

// A negative answer is cached as well, so an absent field is searched for only once per SetCode.
// Without an item record the answer is false.
bool TfmShowSt::ItemHasField(const char *field) const
{
    const QString name = QLatin1String(field);
    if (const auto known = m_itemFields.constFind(name); known != m_itemFields.cend())
        return *known;
    ComPtr<IZRNDataField> f;
    const bool has = m_item && m_item->FindField(name, f.put()) == S_OK && f;
    m_itemFields.insert(name, has);
    return has;
}

bool TfmShowSt::BaseHasCountryRows() const
{
    return !TnvRecordHasNoRow(m_baseCountries.get());
}

// Decides from an indicator whether a kind has notes. For the value 3, Odd, Bit1, Bit2 and
// AboveZero hold but EqualsOne does not; for 2, only Bit2 and AboveZero hold. None is always
// false.
bool TfmShowSt::IndicatorTest(TShowStTest test, int value)
{
    switch (test) {
    case TShowStTest::EqualsOne:
        return value == 1;
    case TShowStTest::Odd:
        // Compared with 0 rather than 1, because in C++ the remainder of a negative odd number is
        // -1.
        return value % 2 != 0;
    case TShowStTest::Bit1:
        return value & 1;
    case TShowStTest::Bit2:
        return value & 2;
    case TShowStTest::AboveZero:
        return value > 0;
    case TShowStTest::None:
        break;
    }
    return false;
}

// Null arguments are allowed, since a row may have no caption button. The label goes back to navy
// with its weight kept; ShowRateTexts applies the final colour later.
void TfmShowSt::SetRowVisible(QToolButton *note, QToolButton *caption, QLabel *label, bool visible)
{
    if (label) {
        label->setVisible(visible);
        ShowStColour(label, s_showStNavy, label->font().bold());
    }
    if (caption)
        caption->setVisible(visible);
    // A visible row does not bring its note button back here, because that also depends on the
    // indicator and the notes in force.
    if (note && !visible)
        note->setVisible(false);
}

void TfmShowSt::ComputeRateTexts()
{
    // Starts from a fresh set so that no text of the previous code survives where the records
    // supply none.
    m_baseTexts = TTnvRateTexts();
    FillRateTextsFromRecords(m_base.get(), m_baseCountries.get(), m_baseTexts, m_country);
}

void TfmShowSt::SetupRows()
{
    for (const TShowStRow &row : ShowStRows()) {
        if (row.Kind < 0)
            continue;
        // A row needs its presence field, if it names one, and the home country, if it asks for
        // it. For a foreign country that leaves at most kinds 1, 19, 2 and 3.
        const bool visible =
            (!row.Presence || ItemHasField(row.Presence)) && (!row.HomeOnly || m_homeCountry);
        SetRowVisible(NoteButton(row.Kind), CaptionButton(row.Kind), RateLabel(row.Kind), visible);
    }
    // the intellectual property register is the host's, when it has one
    btnTROIS->setVisible(false);
    if (const ComPtr<IZRNIntellectualPropertyRegister> ip = HostService<IZRNIntellectualPropertyRegister>()) {
        bool registered = false;
        // A failed query counts as not registered: the row still appears, with "Нет" and without
        // its button.
        if (ip->IsRegistered(m_code, &registered) != S_OK)
            registered = false;
        btnTROIS->setVisible(registered);
        sbTROIS->setVisible(true);
        lblTROIS->setVisible(true);
        lblTROIS->setText(registered ? QStringLiteral("Да") : QStringLiteral("Нет"));
    } else {
        sbTROIS->setVisible(false);
        lblTROIS->setVisible(false);
    }
}

void TfmShowSt::fitGroups()
{
    for (QWidget *shape : {ShapeExport, ShapeImport})
        shape->setGeometry(shape->parentWidget()->rect());
    QLayout *l = layout();
    // Showing or hiding rows changes the size the layout needs, so its cached sizes are dropped
    // and recomputed before the height is read.
    l->invalidate();
    l->activate();
    // the height the wrapped texts need at the window's fixed width
    const int height = l->hasHeightForWidth() ? l->totalHeightForWidth(width()) : l->totalSizeHint().height();
    resize(width(), height);
}

// Fills the labels from the given texts and then colours them against m_baseTexts, so
// ComputeRateTexts must have run for the same code. Labels of rows that do not apply keep their
// old text.
void TfmShowSt::ShowRateTexts(const TTnvRateTexts &texts)
{
    const auto show = [&](const TShowStTextField &f) {
        if (!ItemHasField(f.Field))
            return;
        const TShowStRow *row = ShowStRowOf(f.Kind);
        // An indicator of -1 replaces the rate text with "Разное!"; for instance, Exp_pr = -1 does
        // so in the export duty row even if texts[0] holds a rate.
        const bool various = row && row->Indicator && BaseIndicator(row->Indicator) == -1;
        RateLabel(f.Kind)->setText(various ? s_showStVarious : texts[f.Kind]);
    };
    if (m_homeCountry) {
        for (const TShowStTextField &f : s_showStHomeTexts)
            show(f);
        RateLabel(29)->setText(texts[29]);
        if (ItemHasField("Klass")) {
            // One value serves two rows: bit 16 marks kind 27 as various and bit 8 kind 14, while
            // bits 2 and 1 are the ones their note buttons test. With 18 (16 + 2), row 27 shows
            // "Разное!" and passes its note test, and row 14 shows its own text.
            const int klass = BaseIndicator("Klass_pr");
            RateLabel(27)->setText(klass & 16 ? s_showStVarious : texts[27]);
            RateLabel(14)->setText(klass & 8 ? s_showStVarious : texts[14]);
        }
    }
    for (const TShowStTextField &f : s_showStAnyTexts)
        show(f);
    // The home country is tested first, so Other_pr is not read for a foreign one.
    RateLabel(15)->setText(m_homeCountry && BaseIndicator("Other_pr") > 0 ? s_showStOther : QString());
    // Runs after the texts are set, because the colour is derived from what each label now shows.
    for (int kind : s_showStColoured) {
        QLabel *label = RateLabel(kind);
        ColourRateLabel(label, label->text(), m_baseTexts[kind], CachedDefaultSignText(kind));
    }
}

// Finds the text stored for the kind under the code "DEF"; without the data module or its lookup
// table the answer is an empty text.
QString TfmShowSt::DefaultSignText(int kind)
{
    if (!dm_tnved || !dm_tnved->Tnvlook)
        return QString();
    return dm_tnved->Tnvlook->LookupValue(QStringLiteral("NAME"), QStringLiteral("PRIZNAK;CODE"),
                                          {TVarRec(kind), TVarRec(QStringLiteral("DEF"))},
                                          QVariant(QString()));
}

// Keyed by kind alone, because the default text does not depend on the goods code; SetCode
// therefore leaves this cache in place.
QString TfmShowSt::CachedDefaultSignText(int kind) const
{
    if (const auto known = m_defaultTexts.constFind(kind); known != m_defaultTexts.cend())
        return *known;
    const QString text = DefaultSignText(kind);
    m_defaultTexts.insert(kind, text);
    return text;
}

// The first matching rule wins. With base "5%" and default "0%", a text of "5%" is plain navy and
// "7%" is bold red; if the default is also "5%", a text of "5%" is bold purple. The dual-use text
// is bold black before any comparison, and "Разное!" is kept out of the navy rule even when it
// equals the base text.
void TfmShowSt::ColourRateLabel(QLabel *label, const QString &text, const QString &baseText,
                                const QString &defaultText)
{
    if (!label)
        return;
    if (text == s_showStDual)
        ShowStColour(label, Qt::black, true);
    else if (text == defaultText && defaultText == baseText)
        ShowStColour(label, s_showStPurple, true);
    else if ((text == baseText || text == s_showStOther) && text != s_showStVarious &&
             text != QStringLiteral("Двойное применение!"))
        ShowStColour(label, s_showStNavy, false);
    else
        ShowStColour(label, Qt::red, true);
}

// Shows a note button when the base indicator passes the row's test and, unless the archive switch
// is on, dm_tnved also finds variants in force now. With the switch on, the indicator alone
// decides.
void TfmShowSt::UpdateNoteButtons()
{
    const bool archive = btnArchiveRates->isChecked();
    // Taken once so that all kinds are judged at the same moment.
    const TDateTime now = NowDateTime();
    for (int kind : s_showStNoted) {
        const TShowStRow *row = ShowStRowOf(kind);
        QToolButton *note = NoteButton(kind);
        if (!row || !note)
            continue;
        // For a foreign country only kinds 1, 2 and 3 can have notes, so anti-dumping duty (19) is
        // left out although its row may be visible. Each kind in s_showStNoted must name an
        // indicator in ShowStRows, because the name is used here without a null test.
        bool show = (m_homeCountry || kind == 1 || kind == 2 || kind == 3) &&
                    IndicatorTest(row->Test, BaseIndicator(row->Indicator));
        if (show && !archive)
            show = dm_tnved && dm_tnved->HasRateVariants(m_version, kind, m_code, now, QStringLiteral("643"));
        note->setVisible(show);
    }
    // the environmental fee has no notes rule: its button goes with its row
    NoteButton(29)->setVisible(m_homeCountry);
}

// Builds the title from the inside out: the fixed text, then the version's name in brackets before
// it, then the country after it when it is foreign. Without the version service, or for an unknown
// number, the brackets are left out.
void TfmShowSt::UpdateCaption()
{
    QString caption = s_showStCaption;
    if (const ComPtr<IZRNTnvedVersions> versions = HostService<IZRNTnvedVersions>()) {
        ComPtr<IZRNTnvedVersion> found;
        if (versions->FindByNumber(m_version, found.put()) && found)
            caption = QStringLiteral("[%1] %2").arg(found->GetName(), s_showStCaption);
    }
    if (!m_homeCountry)
        caption = QStringLiteral("%1 (страна %2)").arg(caption, ShowStCountryAbc2(m_country));
    setWindowTitle(caption);
}

// The base class only records that the notes of this kind were opened; TfmStView extends it to
// show them. The range check protects the index into m_notesSeen.
void TfmShowSt::OpenNotes(int kind, int)
{
    if (kind >= 0 && kind < TnvSignCount)
        m_notesSeen[kind] = true;
}

void TfmShowSt::NoteButtonClick(QToolButton *button)
{
    const int kind = button->property("tag").toInt();
    // OpenNotes is overridden in TfmStView, so the click ends in that class's version. Only kind
    // 11 passes its indicator on; the others pass 0.
    OpenNotes(kind, kind == 11 ? BaseIndicator("Safety_pr") : 0);
}

void TfmShowSt::btnOtherClick()
{
    // The kind is written out as 15 because this button's tag is 0.
    ShowRateVariantsRu(m_version, 15, QStringLiteral("прочим особенностям"), 0, m_code, QString());
}

void TfmShowSt::btnTROISClick()
{
    if (m_code.isEmpty())
        return;
    if (const ComPtr<IZRNIntellectualPropertyRegister> ip = HostService<IZRNIntellectualPropertyRegister>())
        ip->ShowObjects(m_code);
}

void TfmShowSt::CaptionButtonClick(QToolButton *button)
{
    if (!dm_tnved)
        return;
    TRateInfo info;
    dm_tnved->GetRateInfo(m_version, button->property("tag").toInt(), m_code, info);
    ShowRateDocument(info.DocNumber, info.DocDate, info.CodeMin);
}

void TfmShowSt::btnMUClick()
{
    ShowUnitsOfMeasure(m_version, m_code, m_item.get());
}

// Switching the archive on or off changes only the rule for the note buttons, so the texts are not
// computed again; the height is refitted because buttons may have appeared or gone.
void TfmShowSt::btnArchiveRatesClick()
{
    UpdateNoteButtons();
    fitGroups();
}

void TfmShowSt::miCopyCodeClick()
{
    CopyTextToClipboard(m_code);
}

// Copies the full name, including what the label cuts off after 250 characters.
void TfmShowSt::miCopyNameClick()
{
    CopyTextToClipboard(m_name);
}

// --- TfmStView --------------------------------------------------------------------------------------

TfmStView::TfmStView(QWidget *owner) : TfmShowSt(owner)
{
    setObjectName(QStringLiteral("fmStView"));
    pmWindow = new QMenu(this);
    pmWindow->setObjectName(QStringLiteral("pmWindow"));
    miStayOnTop = pmWindow->addAction(QStringLiteral("Всегда наверху"));
    miStayOnTop->setObjectName(QStringLiteral("miStayOnTop"));
    miStayOnTop->setCheckable(true);
    // triggered fires on the user's choice and not on setChecked, so SetStayOnTop can update the
    // check mark without calling itself again.
    connect(miStayOnTop, &QAction::triggered, this, [this](bool on) { SetStayOnTop(on); });
    // Called in this constructor and not in the base one, since virtual calls made during
    // TfmShowSt's constructor would not reach the overrides here.
    Construct();
}

void TfmStView::ComputeRateTexts()
{
    TfmShowSt::ComputeRateTexts();
    // The view shows the nomenclature's own rates, so the shown and base texts are the same.
    // SetCode reads m_shownTexts right after this step.
    m_shownTexts = m_baseTexts;
}

void TfmStView::SetupRows()
{
    // The base version runs first and the two editing commands are hidden afterwards, since this
    // window only displays rates.
    TfmShowSt::SetupRows();
    btnManualEdit->setVisible(false);
    btnRevertToBase->setVisible(false);
}

void TfmStView::ShowRateTexts(const TTnvRateTexts &texts)
{
    TfmShowSt::ShowRateTexts(texts);
    QLabel *other = RateLabel(30);
    other->setText(BaseHasCountryRows() ? QStringLiteral("Есть") : QStringLiteral("Нет"));
    // Three equal texts select the bold purple rule, so this label looks the same for "Есть" and
    // "Нет".
    ColourRateLabel(other, QString(), QString(), QString());
}

void TfmStView::UpdateNoteButtons()
{
    TfmShowSt::UpdateNoteButtons();
    // Kind 30 has no indicator and is not in s_showStNoted, so the base version never shows this
    // button; the country rows of the base record decide instead.
    btnImpOther->setVisible(m_homeCountry && BaseHasCountryRows());
}

void TfmStView::OpenNotes(int kind, int indicator)
{
    TfmShowSt::OpenNotes(kind, indicator);
    // The range is tested again because the base version returns nothing to say that it rejected
    // the kind, and m_baseTexts is indexed below.
    if (kind < 0 || kind >= TnvSignCount)
        return;
    ShowRateVariantsRu(m_version, kind, TnvSignNamesPo().value(kind), indicator, m_code, m_baseTexts[kind]);
}

bool TfmStView::StayOnTop() const
{
    return windowFlags() & Qt::WindowStaysOnTopHint;
}

void TfmStView::SetStayOnTop(bool on)
{
    // Must be read before the flag is changed, because afterwards the window is already hidden.
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    miStayOnTop->setChecked(on);
    // changing the flags hides a shown window
    if (shown)
        show();
}

void TfmStView::contextMenuEvent(QContextMenuEvent *event)
{
    // The mark is taken from the real window flags each time the menu opens, so it is right even
    // if the flags were changed elsewhere.
    miStayOnTop->setChecked(StayOnTop());
    pmWindow->exec(event->globalPos());
    event->accept();
}
