// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/classifiers/codename.h"

#include "data/client/cdstable.h"
#include "data/intf/zrn_record.h"
#include "framework/core/data3ini.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "reference/classifiers/dm_nsi.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace {

// Used by LocateValue to refuse a search: a start value is not matched against an auto-increment
// field, nor against memo, blob and picture fields.
bool CodeNameUnsearchable(const TField *field)
{
    return field->DataType() == ftAutoInc || ClassifierMemoField(field);
}

// Either the field name or its display label may match, ignoring case. With the code field "CODE",
// a field named "code" matches, and so does a field named otherwise but labelled "Code". AddColumn
// relies on this to give the code and name columns their titles.
bool CodeNameSameField(const QString &name, const TField *field)
{
    return name.compare(field->FieldName(), Qt::CaseInsensitive) == 0 ||
           name.compare(field->DisplayLabel(), Qt::CaseInsensitive) == 0;
}

// Makes the window with its details switch and start row; nothing shown yet.
std::unique_ptr<TfmCodeName> CodeNamePrepare(TCodeNameClass windowClass, TDataSet *table,
                                             const QString &startValue, bool showDetails,
                                             const QString &caption, const QStringList &extraFields)
{
    // The returned pointer owns the window, so the window goes when the calling routine returns,
    // whether the choice was accepted or cancelled.
    std::unique_ptr<TfmCodeName> form(windowClass(QApplication::activeWindow(), caption, extraFields, table));
    form->SetDetailsVisible(showDetails);
    // An empty start value fails here too, so without a row to start from the user can type a
    // search at once.
    if (!form->LocateInitial(startValue))
        form->ComboSearch->setFocus();
    return form;
}

} // namespace

// Builds just the parts that are the same for each window class. Columns, caption and colours wait
// for Setup, because a virtual call made inside a constructor, such as SetupColumns, would not
// reach a subclass.
TfmCodeName::TfmCodeName(QWidget *owner, TDataSet *dataSet) : TClassForm(owner, dataSet)
{
    setObjectName(QStringLiteral("fmCodeName"));
    setWindowTitle(QStringLiteral("Справочник"));
    ClassGrid->SetRowLines(1);
    ClassGrid->SetRowSizingAllowed(true);
    StaticText = new QLabel(DetailsPanel);
    StaticText->setObjectName(QStringLiteral("StaticText"));
    StaticText->setWordWrap(true);
    StaticText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    StaticText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *layout = new QVBoxLayout(DetailsPanel);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(StaticText);
    // Forwards the grid's font question to GetCellParams; the answer tells whether the font was
    // changed. The lambda holds `this`, so the destructor must clear it.
    ClassGrid->OnGetCellFont = [this](TDBGridEh *, TColumnEh *column, QFont &font) {
        return GetCellParams(column, font);
    };
}

TfmCodeName::~TfmCodeName()
{
    // Stored here and not left to the base destructor: virtual calls made now still reach this
    // class's SavePlacement and GetSectionName, while from TClassForm's destructor they would
    // resolve to the base versions and lose the details height.
    storeState();
    // The grid belongs to the base part and can outlive this one for a moment; a cell drawn then
    // would call into an object already destroyed.
    ClassGrid->OnGetCellFont = nullptr;
}

// Second construction step, to be run on the finished object so that the overridden field names,
// titles and columns take effect.
void TfmCodeName::Setup(const QString &caption, const QStringList &extraFields)
{
    SetupColumns();
    if (DataSet())
        DataSet()->Open();
    // The caption doubles as the settings section (see GetSectionName), so it has to be in place
    // before the placement is loaded.
    setWindowTitle(caption.isEmpty() ? GetDefaultCaption() : caption);
    // Extra columns come after SetupColumns because that call clears the grid. A name the data set
    // lacks gives a null field, which AddColumn ignores.
    for (const QString &name : extraFields)
        if (DataSet())
            AddColumn(DataSet()->FindField(name));
    SetupColors();
    // A null field stands for "the whole row changed" and fills the details panel for the first
    // time.
    DataSourceDataChange(nullptr);
}

// Answers false without searching when the value is empty, there is no data set, or the field is
// unknown or unsearchable. Refusing an empty value matters for tables with rows that have no code:
// the search could otherwise stop on one of them.
bool TfmCodeName::LocateValue(const QString &fieldName, const QString &value)
{
    if (value.isEmpty() || !DataSet())
        return false;
    TField *field = DataSet()->FindField(fieldName);
    if (!field || CodeNameUnsearchable(field))
        return false;
    return DataSet()->Locate(field->FieldName(), value);
}

// One override moves several things together: the column that gets the code title, the first field
// tried for the start value, and the field SelectCodeNameEx returns as the code.
QString TfmCodeName::GetCodeField()
{
    return QStringLiteral("CODE");
}

QString TfmCodeName::GetCodeTitle()
{
    return QStringLiteral("Код");
}

// Shows the name again under the grid, where it can wrap and be selected with the mouse, unlike in
// a narrow cell. Subclasses put another field or a composed text here.
QString TfmCodeName::GetDetailsText()
{
    TField *field = DataSet() ? DataSet()->FindField(GetNameField()) : nullptr;
    return field ? field->AsString() : QString();
}

QString TfmCodeName::GetNameField()
{
    return QStringLiteral("NAME");
}

QString TfmCodeName::GetNameTitle()
{
    return QStringLiteral("Наименование");
}

// Prefers the table's full title, then the data set's component name, then a general word when
// there is no data set.
QString TfmCodeName::GetDefaultCaption()
{
    if (auto *table = qobject_cast<TcdsTable *>(DataSet()))
        return table->Fullname;
    return DataSet() ? DataSet()->Name() : QStringLiteral("Справочник");
}

// The code is tried first, so a value that is one row's code and another row's name lands on the
// row with that code.
bool TfmCodeName::LocateInitial(const QString &value)
{
    return LocateValue(GetCodeField(), value) || LocateValue(GetNameField(), value);
}

// False means the font was left as it is.
bool TfmCodeName::GetCellParams(TColumnEh *, QFont &)
{
    return false;
}

// The order here is the column order on screen. Names missing from the data set are skipped by
// AddColumn, so a list may name fields that some tables do not have.
QStringList TfmCodeName::ColumnFields()
{
    return {GetCodeField(), GetNameField()};
}

// The caller judges the row through `bold`, this method picks the column: just the name cell is
// emphasised. The result goes back to the grid as "font changed".
bool TfmCodeName::BoldNameCell(TColumnEh *column, QFont &font, bool bold)
{
    if (!bold || !column->Field() || column->FieldName().compare(GetNameField(), Qt::CaseInsensitive) != 0)
        return false;
    font.setBold(true);
    return true;
}

// A null field is accepted and adds nothing, which lets callers pass FindField results straight
// in. The code test comes before the name test, so a field matching both is treated as the code.
void TfmCodeName::AddColumn(TField *field)
{
    if (!field)
        return;
    TColumnEh *column = ClassGrid->AddColumn(field->FieldName());
    if (CodeNameSameField(GetCodeField(), field)) {
        column->SetTitleCaption(GetCodeTitle());
        // Short codes get a width from their length: size 3 gives 3 * 5 + 40 = 55, size 7 gives
        // 75, and size 8 or more keeps the grid's own width. The property remembers the number so
        // that FixShortColumns can restore it after the layout has changed.
        if (field->Size() < 8) {
            column->SetWidth(field->Size() * 5 + 40);
            column->setProperty("codeNameFixedWidth", field->Size() * 5 + 40);
        }
    } else if (CodeNameSameField(GetNameField(), field)) {
        column->SetTitleCaption(GetNameTitle());
    } else {
        column->SetTitleCaption(field->DisplayLabel());
    }
    if (column->Width() < 40)
        column->SetWidth(40);
}

void TfmCodeName::DataSourceDataChange(TField *field)
{
    // A change of a single field does not refresh the text. Nothing is computed while the panel is
    // hidden either, which is why SetDetailsVisible asks for a refresh when it turns the panel on.
    if (!field && DetailsVisible() && DataSet() && DataSet()->Active())
        StaticText->setText(GetDetailsText());
}

// Settings go by caption and not by class: the same class opened under two captions keeps two
// layouts, while windows with equal captions share one.
QString TfmCodeName::GetSectionName() const
{
    return windowTitle();
}

bool TfmCodeName::AutoFitColumns()
{
    return true;
}

void TfmCodeName::InitForm()
{
    TClassForm::InitForm();
    // Runs after the base class has set the window up, since automatic fitting (see
    // AutoFitColumns) would otherwise stretch the short code columns.
    FixShortColumns();
}

// Can be repeated at will: it works from the width AddColumn stored on the column. A column
// without that property reads as 0 and is left alone.
void TfmCodeName::FixShortColumns()
{
    QHeaderView *header = ClassGrid->horizontalHeader();
    for (int i = 0; i < ClassGrid->ColumnCount(); ++i) {
        TColumnEh *column = ClassGrid->Column(i);
        const int width = column->property("codeNameFixedWidth").toInt();
        if (width <= 0)
            continue;
        column->SetWidth(width);
        // Fixed mode keeps the header from stretching the section when it shares out spare width;
        // it also means the user cannot drag this column.
        header->setSectionResizeMode(i, QHeaderView::Fixed);
        header->resizeSection(i, width);
    }
}

void TfmCodeName::SetupColumns()
{
    // Clearing first keeps a repeated call from doubling the columns. It also drops the extra
    // columns added by Setup.
    ClassGrid->ClearColumns();
    if (!DataSet())
        return;
    for (const QString &name : ColumnFields())
        AddColumn(DataSet()->FindField(name));
}

void TfmCodeName::SavePlacement(TZRNIniFile &ini, const QString &section)
{
    TClassForm::SavePlacement(ini, section);
    // a window never shown keeps what it read: its panel has no real height yet
    ini.WriteInteger(section, QStringLiteral("DETAILS_PANEL"),
                     m_detailsApplied ? DetailsPanel->height() : m_detailsHeight);
}

void TfmCodeName::LoadPlacement(TZRNIniFile &ini, const QString &section)
{
    TClassForm::LoadPlacement(ini, section);
    // The stored grid layout may carry other widths, so the short columns are pinned again after
    // loading it.
    FixShortColumns();
    // Just remembered here, as the splitter has no real size yet; showEvent applies it. The
    // default 0 means no stored height and leaves the splitter as it is.
    m_detailsHeight = ini.ReadInteger(section, QStringLiteral("DETAILS_PANEL"), 0);
}

// Regression: the height was applied before the window had its size, so the
// splitter scaled it up and the panel grew at every opening until the grid
// showed three rows.
void TfmCodeName::showEvent(QShowEvent *event)
{
    TClassForm::showEvent(event);
    // The stored height is applied at the first showing only, so a later hide and show does not
    // undo the user's own splitter position.
    if (m_detailsApplied)
        return;
    // Set before the early return below: once shown, the panel has a real height, and
    // SavePlacement must store that even if none was read.
    m_detailsApplied = true;
    const QList<int> sizes = DetailsSplitter->sizes();
    if (sizes.size() != 2 || m_detailsHeight <= 0)
        return;
    const int total = sizes[0] + sizes[1];
    // The panel gets at most half the space. With 400 in total, a stored 300 becomes 200 and
    // leaves the grid 200; a stored 100 stays and leaves it 300.
    const int height = qMin(m_detailsHeight, total / 2);
    if (total > 0 && height > 0)
        DetailsSplitter->setSizes({total - height, height});
}

void TfmCodeName::SetDetailsVisible(bool on)
{
    DetailsPanel->setVisible(on);
    // The handle goes with the panel, so no loose splitter bar remains under the grid. Handle 1
    // exists only when the splitter has a second widget.
    if (DetailsSplitter->count() > 1)
        DetailsSplitter->handle(1)->setVisible(on);
    // Row changes were ignored while the panel was hidden, so its text may belong to an earlier
    // row.
    if (on)
        DataSourceDataChange(nullptr);
}

bool TfmCodeName::DetailsVisible() const
{
    // Asks for the panel's own switch and not isVisible(), which is false for a child of a window
    // not yet shown; the text could then not be filled before the dialog opens.
    return !DetailsPanel->isHidden();
}

// ---- the window classes ----

bool TfmTypeName::GetCellParams(TColumnEh *column, QFont &font)
{
    // Rows with an empty code get a bold name, like headings. If the table has no code field,
    // nothing is made bold.
    TField *code = DataSet()->FindField(GetCodeField());
    return BoldNameCell(column, font, code && code->AsString().isEmpty());
}

QStringList TfmIdenDocs::ColumnFields()
{
    return {GetCodeField(), GetNameField(), QStringLiteral("FULLNAME")};
}

QString TfmIdenDocs::GetDetailsText()
{
    TField *field = DataSet()->FindField(QStringLiteral("COMMENT"));
    return field ? field->AsString() : QString();
}

QStringList TfmPackKind::ColumnFields()
{
    return {GetCodeField(),
            GetNameField(),
            QStringLiteral("NAME_ENG"),
            QStringLiteral("CODE_769"),
            QStringLiteral("NAME_769"),
            QStringLiteral("TNVED"),
            QStringLiteral("GROUP_ECO")};
}

QString TfmCarMarks::GetCodeField()
{
    return QStringLiteral("KODMRK");
}

QString TfmCarMarks::GetNameField()
{
    return QStringLiteral("NAMEMRKCAR");
}

QStringList TfmCarMarks::ColumnFields()
{
    return {GetCodeField(), GetNameField(), QStringLiteral("NAMEMRKRUS")};
}

QString TfmVehCategory::GetDetailsText()
{
    TField *field = DataSet()->FindField(QStringLiteral("FULLNAME"));
    return field ? field->AsString() : QString();
}

QString TfmUnitsOfMes::GetCodeField()
{
    return QStringLiteral("KOD");
}

QString TfmUnitsOfMes::GetNameField()
{
    return QStringLiteral("KRNAIM");
}

QStringList TfmUnitsOfMes::ColumnFields()
{
    return {GetCodeField(), GetNameField(), QStringLiteral("FNAIM")};
}

QStringList TfmValKL::ColumnFields()
{
    return {QStringLiteral("CODE"), QStringLiteral("NAME"), QStringLiteral("CODE_BASE"),
            QStringLiteral("ABC_BASE"), QStringLiteral("NAME_BASE")};
}

QStringList TfmSUTP::ColumnFields()
{
    return {GetCodeField(), GetNameField(), QStringLiteral("COMMENT")};
}

QString TfmChkPoints::GetCodeField()
{
    return QStringLiteral("CHECKPOINT");
}

QString TfmChkPoints::GetNameField()
{
    return QStringLiteral("NAME_PP");
}

QStringList TfmChkPoints::ColumnFields()
{
    // CHECKPOINT is the code that is searched and returned; CODE is an ordinary extra column here
    // and keeps its own label as title.
    return {GetCodeField(), QStringLiteral("CODE"), GetNameField()};
}

QStringList TfmManufacturer::ColumnFields()
{
    return {GetCodeField(), GetNameField(), QStringLiteral("VIN"), QStringLiteral("COUNTRY")};
}

QString TfmInsurer_ex::GetCodeField()
{
    return QStringLiteral("INN");
}

// The code field is INN, so the general "Код" title would mislead.
QString TfmInsurer_ex::GetCodeTitle()
{
    return QStringLiteral("ИНН");
}

QStringList TfmInsurer_ex::ColumnFields()
{
    return {GetCodeField(), GetNameField(), QStringLiteral("LIC_NUM")};
}

QString TfmDeliveryTerms::GetCodeField()
{
    // KRNAIM serves as the code in this table, though TfmUnitsOfMes and TfmOksmt_ex use a field of
    // that name as the name.
    return QStringLiteral("KRNAIM");
}

QString TfmDeliveryTerms::GetNameField()
{
    return QStringLiteral("NAIM");
}

QString TfmContacts_ex::GetNameField()
{
    return QStringLiteral("NAME_ALL");
}

QStringList TfmContacts_ex::ColumnFields()
{
    return {QStringLiteral("CODE"),        QStringLiteral("CONTACT"), QStringLiteral("NAME_ALL"),
            QStringLiteral("CODE_DEPART"), QStringLiteral("DEPART"),  QStringLiteral("COMMENT")};
}

QString TfmDockKind::GetCodeField()
{
    return QStringLiteral("KOD");
}

QString TfmDockKind::GetNameField()
{
    return QStringLiteral("NAIM");
}

// The one rule that CanSelect, GetDetailsText and GetCellParams share, so they agree on each row.
// It counts characters of the displayed code: "12" is not selectable, "123" is. The data set must
// not be null; a missing CODE field answers false.
static bool UtilFeesSelectable(TDataSet *dataSet)
{
    TField *code = dataSet->FindField(QStringLiteral("CODE"));
    return code && code->DisplayText().size() > 2;
}

bool TfmUtilFees::CanSelect()
{
    // The order matters: the null check has to come before UtilFeesSelectable, which uses the
    // pointer unchecked.
    return DataSet() && !DataSet()->IsEmpty() && UtilFeesSelectable(DataSet());
}

QString TfmUtilFees::GetDetailsText()
{
    const QString name = TfmCodeName::GetDetailsText();
    // Rows that cannot be chosen show their name alone, without the rate line.
    if (!UtilFeesSelectable(DataSet()))
        return name;
    auto text = [this](const char *field) {
        TField *f = DataSet()->FindField(QLatin1String(field));
        return f ? f->AsString() : QString();
    };
    // With BASE 100, K1 2 and K2 3 the second line reads "Ставка: 100 руб.; коэф.: 2; коэф.(> 3
    // лет): 3". The three texts go into one arg() call, so a percent sign inside a value is not
    // taken for a placeholder.
    return name + QLatin1Char('\n') +
           QStringLiteral("Ставка: %1 руб.; коэф.: %2; коэф.(> 3 лет): %3")
               .arg(text("BASE"), text("K1"), text("K2"));
}

bool TfmUtilFees::GetCellParams(TColumnEh *column, QFont &font)
{
    // Bold marks exactly the rows that CanSelect refuses because of their short code.
    return BoldNameCell(column, font, !UtilFeesSelectable(DataSet()));
}

QString TfmVObup::GetCodeField()
{
    return QStringLiteral("KODC");
}

QString TfmVObup::GetNameField()
{
    return QStringLiteral("NAIM");
}

QStringList TfmMaterial::ColumnFields()
{
    return {GetCodeField(), GetNameField(), QStringLiteral("CODE_769"), QStringLiteral("NAME_769")};
}

QStringList TfmOKPD2::ColumnFields()
{
    return {GetCodeField(), GetNameField(), QStringLiteral("DATBEG"), QStringLiteral("DATEND")};
}

QStringList TfmRWStat_ex::ColumnFields()
{
    return {GetCodeField(), GetNameField(), QStringLiteral("CODETAM"), QStringLiteral("KODT"),
            QStringLiteral("NAMT")};
}

bool TfmRWStat_ex::LocateInitial(const QString &value)
{
    // CODETAM is the last resort, tried after code and name have both failed.
    return TfmCodeName::LocateInitial(value) || LocateValue(QStringLiteral("CODETAM"), value);
}

// Takes a column title from the table's own field label, so differently labelled tables can share
// one window class; the fallback serves when the field or the data set is missing.
static QString OpisLabel(TDataSet *dataSet, const char *field, const QString &fallback)
{
    TField *f = dataSet ? dataSet->FindField(QLatin1String(field)) : nullptr;
    return f ? f->DisplayLabel() : fallback;
}

QString TfmOpis_t::GetCodeTitle()
{
    return OpisLabel(DataSet(), "CODE", TfmCodeName::GetCodeTitle());
}

QString TfmOpis_t::GetNameTitle()
{
    return OpisLabel(DataSet(), "NAME", TfmCodeName::GetNameTitle());
}

QStringList TfmOpis_t::ColumnFields()
{
    return {GetCodeField(), GetNameField(), QStringLiteral("COMMENT")};
}

// Rows with an empty code are headings: GetCellParams makes their names bold, and they cannot be
// chosen here.
bool TfmKL30::CanSelect()
{
    TField *code = DataSet() ? DataSet()->FindField(GetCodeField()) : nullptr;
    return code && !DataSet()->IsEmpty() && !code->AsString().isEmpty();
}

bool TfmKL30::GetCellParams(TColumnEh *column, QFont &font)
{
    TField *code = DataSet()->FindField(GetCodeField());
    return BoldNameCell(column, font, code && code->AsString().isEmpty());
}

QString TfmContainerL::GetNameTitle()
{
    return QStringLiteral("Длина контейнера");
}

QString TfmContainerW::GetNameField()
{
    return QStringLiteral("NAME_W");
}

QString TfmContainerW::GetNameTitle()
{
    return QStringLiteral("Ширина контейнера");
}

QStringList TfmContainerW::ColumnFields()
{
    return {GetCodeField(), GetNameField(), QStringLiteral("NAME_H")};
}

QString TfmOksmt_ex::GetCodeField()
{
    return QStringLiteral("ABC2");
}

QString TfmOksmt_ex::GetNameField()
{
    return QStringLiteral("KRNAIM");
}

QStringList TfmOksmt_ex::ColumnFields()
{
    // The two-letter ABC2 is the code that is returned; KOD and ABC3 are shown for information.
    return {QStringLiteral("ABC2"),   QStringLiteral("KOD"),      QStringLiteral("KRNAIM"),
            QStringLiteral("IMPORT"), QStringLiteral("S_IMPORT"), QStringLiteral("ABC3")};
}

QString TfmOksmt_ex::GetDetailsText()
{
    TField *areas = DataSet()->FindField(QStringLiteral("KOD_AR"));
    const QString list = areas ? areas->AsString().trimmed() : QString();
    // A missing KOD_AR field and an empty one look the same to the user.
    if (list.isEmpty())
        return QStringLiteral("Отсутствуют");
    // Without the name table the raw code list is still shown.
    TcdsTable *names = dm_nsi ? dm_nsi->Table(QStringLiteral("EK_AR")) : nullptr;
    if (!names)
        return list;
    // Opened on first need and left open for the following rows.
    if (!names->Active())
        names->Open();
    QStringList lines;
    // Turns the comma list into one name per line. For "1, 2,,1" the empty part is skipped, the
    // blank before 2 is trimmed, and the second 1 adds nothing because its name is already listed.
    // Repeats are judged by name, so two codes with equal names give one line.
    for (const QString &part : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name =
            names->Lookup(QStringLiteral("KOD"), part.trimmed(), QStringLiteral("NAIM")).toString().trimmed();
        if (!name.isEmpty() && !lines.contains(name))
            lines << name;
    }
    return lines.join(QLatin1Char('\n'));
}

// The length picks the field: two characters go to ABC2, three to KOD. Other lengths, the empty
// value included, fail without trying the name, and CodeNamePrepare then puts the focus in the
// search box.
bool TfmOksmt_ex::LocateInitial(const QString &value)
{
    if (value.size() == 2)
        return LocateValue(QStringLiteral("ABC2"), value);
    if (value.size() == 3)
        return LocateValue(QStringLiteral("KOD"), value);
    return false;
}

// ---- routines ----

bool SelectCodeName(TCodeNameClass windowClass, TDataSet *table, const QString &startValue, bool showDetails,
                    const QString &caption, QString *name, QString *code)
{
    return SelectCodeNameEx(windowClass, table, startValue, showDetails, caption, name, code, {});
}

bool SelectCodeNameEx(TCodeNameClass windowClass, TDataSet *table, const QString &startValue,
                      bool showDetails, const QString &caption, QString *name, QString *code,
                      const QStringList &extraFields)
{
    const std::unique_ptr<TfmCodeName> form =
        CodeNamePrepare(windowClass, table, startValue, showDetails, caption, extraFields);
    // On cancel the function leaves `name` and `code` untouched, so callers must look at the
    // result before using them.
    if (RunReferenceDialog(form.get()) != QDialog::Accepted)
        return false;
    // The choice is simply the row the data set stands on when the dialog closes. The texts are
    // copied while the window still exists, as its destructor gives the data set its former index
    // back.
    TDataSet *data = form->DataSet();
    TField *codeField = data->FindField(form->GetCodeField());
    TField *nameField = data->FindField(form->GetNameField());
    // Either output pointer may be null. A table without the field gives an empty text, which
    // still counts as a choice.
    if (code)
        *code = codeField ? codeField->AsString() : QString();
    if (name)
        *name = nameField ? nameField->AsString() : QString();
    return true;
}

bool SelectCodeNameRecord(TCodeNameClass windowClass, TDataSet *table, const QString &startValue,
                          int recordOption, bool showDetails, const QString &caption, IZRNDataRecord **record)
{
    const std::unique_ptr<TfmCodeName> form =
        CodeNamePrepare(windowClass, table, startValue, showDetails, caption, {});
    if (RunReferenceDialog(form.get()) != QDialog::Accepted)
        return false;
    // With a null `record` the caller learns just whether a row was chosen, and no record object
    // is made.
    if (record) {
        // Detach passes the reference on to the caller, who has to Release it. A `recordOption` of
        // 1 becomes true in either constructor and any other number false.
        ComPtr<IZRNDataRecord> made;
        if (auto *cds = qobject_cast<TcdsTable *>(table))
            made = MakeCom<TZRNCdsDataRecord>(cds, recordOption == 1).As<IZRNDataRecord>();
        else
            made = MakeCom<TZRNDataRecord>(table, recordOption == 1).As<IZRNDataRecord>();
        *record = made.Detach();
    }
    return true;
}

void ShowCodeName(TCodeNameClass windowClass, TDataSet *table, const QString &caption, bool showDetails)
{
    ShowCodeNameEx(windowClass, table, {}, showDetails, caption);
}

void ShowCodeNameEx(TCodeNameClass windowClass, TDataSet *table, const QStringList &extraFields,
                    bool showDetails, const QString &caption)
{
    const std::unique_ptr<TfmCodeName> form(
        windowClass(QApplication::activeWindow(), caption, extraFields, table));
    // Set before the dialog runs: here the window is for looking, and no result is read
    // afterwards.
    form->SetViewMode(true);
    form->SetDetailsVisible(showDetails);
    // There is no start value when viewing, so the list opens at its first row wherever the table
    // stood before.
    table->First();
    RunReferenceDialog(form.get());
}

// Passes a single value even when `keyFields` names several fields, as with "TYPE;CODE". On
// failure it tells the user itself and answers null, so callers need to check the pointer but not
// report anything.
std::unique_ptr<TcdsTable> MakeClassifierSubset(TcdsTable *table, const QString &keyFields,
                                                const QString &value)
{
    std::unique_ptr<TcdsTable> subset =
        table->CreateSubset(keyFields, {TVarRec(value)}, true, false, -1, false, true);
    if (!subset) {
        ShowErrorMsg(QStringLiteral("Не удалось открыть выборку справочника \"%1\".").arg(table->Fullname));
        return nullptr;
    }
    // The subset takes over the order the full table has at the moment; without one it keeps the
    // order it was made with.
    const QString order = CurrentIndexFields(table);
    if (!order.isEmpty())
        subset->SetTableIndexFields(order);
    return subset;
}

void ShowCodeNameOfType(TCodeNameClass windowClass, TcdsTable *table, const QString &type, bool showDetails,
                        const QString &caption)
{
    // The subset is local, which works because the dialog is modal: the window is gone before the
    // table is.
    const std::unique_ptr<TcdsTable> subset = MakeClassifierSubset(table, QStringLiteral("TYPE;CODE"), type);
    if (subset)
        ShowCodeName(windowClass, subset.get(), caption, showDetails);
}

bool SelectCodeNameOfType(TCodeNameClass windowClass, TcdsTable *table, const QString &type, bool showDetails,
                          const QString &caption, QString *name, QString *code, const QString &startValue)
{
    const std::unique_ptr<TcdsTable> subset = MakeClassifierSubset(table, QStringLiteral("TYPE;CODE"), type);
    // False covers both a subset that could not be made and a cancelled dialog. The results are
    // plain texts, so the subset can go on return.
    return subset && SelectCodeName(windowClass, subset.get(), startValue, showDetails, caption, name, code);
}

// Takes over the subset. Until a record has been made the smart pointer owns the table and frees
// it on cancel; by then SelectCodeNameRecord has already destroyed the window that used it.
static bool CodeNameRecordOfSubset(TCodeNameClass windowClass, std::unique_ptr<TcdsTable> subset,
                                   const QString &startValue, bool showDetails, const QString &caption,
                                   IZRNDataRecord **record)
{
    if (!subset)
        return false;
    IZRNDataRecord *made = nullptr;
    if (!SelectCodeNameRecord(windowClass, subset.get(), startValue, 1, showDetails, caption, &made))
        return false;
    subset.release(); // the record owns it now
    // When the caller wants no record it is released here, since after release() above it is the
    // table's sole owner.
    if (record)
        *record = made;
    else if (made)
        made->Release();
    return true;
}

bool SelectCodeNameRecordOfType(TCodeNameClass windowClass, TcdsTable *table, const QString &type,
                                bool showDetails, const QString &caption, IZRNDataRecord **record,
                                const QString &startValue)
{
    return CodeNameRecordOfSubset(windowClass, MakeClassifierSubset(table, QStringLiteral("TYPE;CODE"), type),
                                  startValue, showDetails, caption, record);
}

bool SelectKl30(TCodeNameClass windowClass, TcdsTable *table, const QString &startValue, bool showDetails,
                const QString &caption, QString *name, QString *code)
{
    // Type "30" is fixed; NPP stands before CODE in the key, unlike in the routines that use
    // "TYPE;CODE".
    const std::unique_ptr<TcdsTable> subset =
        MakeClassifierSubset(table, QStringLiteral("TYPE;NPP;CODE"), QStringLiteral("30"));
    return subset && SelectCodeName(windowClass, subset.get(), startValue, showDetails, caption, name, code);
}

bool SelectKl30Record(TCodeNameClass windowClass, TcdsTable *table, const QString &startValue,
                      bool showDetails, const QString &caption, IZRNDataRecord **record)
{
    return CodeNameRecordOfSubset(
        windowClass, MakeClassifierSubset(table, QStringLiteral("TYPE;NPP;CODE"), QStringLiteral("30")),
        startValue, showDetails, caption, record);
}
