// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/pickers/codenamform.h"

#include "framework/grids/zrn_grid.h"
#include "reference/classifiers/classform.h"
#include "platform/db/datasource.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QtCore/QEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QToolBar>

namespace {

// The classifiers whose heading rows the picker draws apart, by table name in upper case.
bool CodenamShortCodeHeadings(const QString &table)
{
    static const QStringList names{"DOCG44",  "KATFIRM", "KOD_PREF", "SDELKA",
                                   "TAMPLAT", "VID_DOC", "VIDTRANS", "TD_FC"};
    return names.contains(table);
}

} // namespace

// The table is attached before buildColumns, which does nothing without one, and showMemo follows
// it because buildColumns may set the memo's field. The filter and the type are not known yet;
// Prepare supplies them.
TfmCodenam::TfmCodenam(const QString &caption, bool showAllColumns, TDataSet *table, QWidget *owner)
    : TFormKlass(owner)
{
    setObjectName(QStringLiteral("fmCodenam"));
    setWindowTitle(caption);
    // Upper case here lets the heading rules compare table names exactly. Without a table the name
    // is empty and matches none of them.
    m_tableName = table ? table->objectName().toUpper() : QString();
    FilterItem = ToolPanel->addAction(QStringLiteral("Показать весь справочник"));
    FilterItem->setObjectName(QStringLiteral("FilterItem"));
    FilterItem->setCheckable(true);
    FilterItem->setToolTip(QStringLiteral("Показать весь справочник"));
    connect(FilterItem, &QAction::triggered, this, [this] { FilterItemClick(); });
    DBMemo1 = AddPickerMemo(this);
    dsKlass->SetDataSet(table);
    buildColumns(showAllColumns);
    KlassGrid->OnGetCellFont = [this](TDBGridEh *, TColumnEh *column, QFont &font) {
        if (!column || column->FieldName().compare(m_nameField, Qt::CaseInsensitive) != 0 || !IsHeadingRow())
            return false;
        font.setBold(true);
        return true;
    };
    // Only the drawn text is blanked. The field keeps its code, which IsHeadingRow and CanSelect
    // go on reading.
    KlassGrid->OnGetCellText = [this](TDBGridEh *, TColumnEh *column, QString &text) {
        if (!column || column->FieldName().compare(m_codeField, Qt::CaseInsensitive) != 0 ||
            !HidesHeadingCode() || !IsHeadingRow())
            return false;
        text.clear();
        return true;
    };
    showMemo();
    KlassGrid->installEventFilter(this);
}

// Both callbacks capture this form, so they are cleared before its members go; the grid could
// otherwise call them while the base part is being destroyed.
TfmCodenam::~TfmCodenam()
{
    KlassGrid->OnGetCellFont = nullptr;
    KlassGrid->OnGetCellText = nullptr;
}

QString TfmCodenam::GetSectionName() const
{
    return windowTitle();
}

// Takes the visible fields in table order. Without `showAll` only the code, the name and COMMENT
// become columns; columns the grid already has are reused instead of added twice.
void TfmCodenam::buildColumns(bool showAll)
{
    TDataSet *table = DataSet();
    if (!table)
        return;
    bool multiLine = false;
    for (int i = 0; i < table->FieldCount(); ++i) {
        TField *f = table->Fields(i);
        const QString name = f->FieldName();
        if (!f->Visible())
            continue;
        // Tested before the column choice, so the memo can show FULLNAME even when the grid has no
        // column for it.
        if (name.compare(u"FULLNAME", Qt::CaseInsensitive) == 0)
            m_memoField = name;
        const bool wanted = showAll || name.compare(m_codeField, Qt::CaseInsensitive) == 0 ||
                            name.compare(m_nameField, Qt::CaseInsensitive) == 0 ||
                            name.compare(u"COMMENT", Qt::CaseInsensitive) == 0;
        if (!wanted)
            continue;
        TColumnEh *column = nullptr;
        for (int c = 0; c < KlassGrid->ColumnCount() && !column; ++c)
            if (KlassGrid->Column(c)->FieldName().compare(name, Qt::CaseInsensitive) == 0)
                column = KlassGrid->Column(c);
        if (!column) {
            const bool code = name.compare(m_codeField, Qt::CaseInsensitive) == 0;
            const bool isName = name.compare(m_nameField, Qt::CaseInsensitive) == 0;
            column = KlassGrid->AddColumn(name,
                                          code     ? QStringLiteral("Код")
                                          : isName ? QStringLiteral("Наименование")
                                                   : name,
                                          code     ? 39
                                          : isName ? 324
                                                   : 0);
        }
        // A label equal to the field name says nothing new: a label "CODE" on the field CODE
        // leaves the title "Код" in place.
        const QString label = f->DisplayLabel();
        if (!label.isEmpty() && label != name)
            column->SetTitleCaption(label);
        multiLine = multiLine || column->TitleCaption().contains(u'|');
    }
    (void)multiLine; // the grid draws "|" titles on two lines by itself
}

// The memo is a plain text widget without a field behind it, so it has to be refilled on data
// changes.
void TfmCodenam::dsKlassDataChange(TField *field)
{
    TFormKlass::dsKlassDataChange(field);
    showMemo();
}

void TfmCodenam::showMemo()
{
    TDataSet *table = DataSet();
    const TField *f = table && table->Active() ? table->FindField(m_memoField) : nullptr;
    DBMemo1->setPlainText(f ? f->AsString() : QString());
}

// Call it once after construction and before the window is shown. With a filter procedure the list
// opens filtered, and `m_filtered` must match the state last passed to that procedure because
// FilterItemClick toggles from it.
void TfmCodenam::Prepare(const TCodenamRequest &request)
{
    m_typeValue = request.TypeValue;
    m_hasType = request.HasType;
    m_typedIndexFields = request.TypedIndexFields;
    m_filterProc = request.FilterProc;
    if (request.BrowseOnly) {
        ButtonOK->setVisible(false);
        mnuSelectOK->setVisible(false);
        SetSelectEnabled(false);
    }
    FilterItem->setVisible(bool(m_filterProc));
    m_filtered = bool(m_filterProc);
    FilterItem->setChecked(m_filtered);
    if (m_filterProc)
        m_filterProc(DataSet(), true);
}

// Headings are told by the length of the trimmed code, by a rule that depends on the table. In
// UTILFEES "12" is a heading while "123" and an empty code are not; in KL44 only an empty code is;
// in KATFIRM "5" is and "05" is not. Other tables have no headings.
bool TfmCodenam::IsHeadingRow() const
{
    TDataSet *table = DataSet();
    const TField *code = table && table->Active() ? table->FindField(m_codeField) : nullptr;
    if (!code)
        return false;
    const qsizetype n = code->AsString().trimmed().size();
    if (m_tableName == u"UTILFEES")
        return n == 1 || n == 2;
    if (m_tableName == u"KL44" || m_tableName == u"KL45AKDT" || m_tableName == u"VID_TS")
        return n == 0;
    if (HidesHeadingCode())
        return n < 2;
    return false;
}

bool TfmCodenam::HidesHeadingCode() const
{
    return CodenamShortCodeHeadings(m_tableName) || m_tableName == u"KL270";
}

// In a table with types a sort by code becomes a sort by the typed index, for example "CODE"
// becomes "TYPE;CODE".
QString TfmCodenam::TransformSortFields(const QString &fields)
{
    if (m_hasType && !m_typedIndexFields.isEmpty() && fields.compare(m_codeField, Qt::CaseInsensitive) == 0)
        return m_typedIndexFields;
    return TFormKlass::TransformSortFields(fields);
}

// The counterpart of TransformSortFields: after that replacement the index no longer equals the
// code field, so the code column counts as sorted when the typed index is in use.
bool TfmCodenam::IsSortColumn(TColumnEh *column)
{
    TDataSet *table = DataSet();
    if (m_hasType && !m_typedIndexFields.isEmpty() && table && column &&
        column->FieldName().compare(m_codeField, Qt::CaseInsensitive) == 0)
        return CurrentIndexFields(table).compare(m_typedIndexFields, Qt::CaseInsensitive) == 0;
    return TFormKlass::IsSortColumn(column);
}

// KL30 accepts any row, even one with an empty code. Elsewhere the row needs a code that is not
// blank.
bool TfmCodenam::CanSelect() const
{
    if (m_tableName == u"KL30")
        return true;
    TDataSet *table = DataSet();
    const TField *code = table && table->Active() ? table->FindField(m_codeField) : nullptr;
    return code && !code->AsString().trimmed().isEmpty();
}

// QDialog ends through this method on accept and on reject alike. Returning without the base call
// keeps the window open; cancelling is not held back.
void TfmCodenam::done(int result)
{
    if (result == QDialog::Accepted && !CanSelect())
        return; // a heading row cannot be chosen
    TFormKlass::done(result);
}

void TfmCodenam::FilterItemClick()
{
    if (!m_filterProc)
        return;
    m_filtered = !m_filtered;
    m_filterProc(DataSet(), m_filtered);
    // Brings the check mark in line with `m_filtered`, since Qt has already toggled the checkable
    // action on the click. Setting it does not emit `triggered`, so this method is not entered
    // again.
    FilterItem->setChecked(m_filtered);
}

bool TfmCodenam::eventFilter(QObject *watched, QEvent *event)
{
    // The base class sees the event first and its answer is returned unchanged; the refit does not
    // consume the resize.
    const bool handled = TFormKlass::eventFilter(watched, event);
    if (watched == KlassGrid && event->type() == QEvent::Resize)
        FitNameColumn();
    return handled;
}

// Gives the name column the width the other column leaves. It works only with exactly two columns,
// in either order, which is what makes `1 - name` the other one.
void TfmCodenam::FitNameColumn()
{
    if (!KlassGrid || KlassGrid->ColumnCount() != 2)
        return;
    const int name = KlassGrid->Column(0)->FieldName().compare(m_nameField, Qt::CaseInsensitive) == 0 ? 0 : 1;
    if (KlassGrid->Column(name)->FieldName().compare(m_nameField, Qt::CaseInsensitive) != 0)
        return;
    // With a grid 500 wide and a code column of 39 the name gets 500 - 39 - 40 = 421. A result of
    // zero or less leaves the width alone.
    const int width = KlassGrid->width() - KlassGrid->Column(1 - name)->Width() - 40;
    if (width > 0)
        KlassGrid->Column(name)->SetWidth(width);
}

// For a list limited to one type the range on that type is set again in place of the base
// handling, so rows of other types stay out.
void TfmCodenam::AfterFilter(const QString &fields)
{
    if (m_typeValue.isEmpty() || !DataSet()) {
        TFormKlass::AfterFilter(fields);
        return;
    }
    DataSet()->SetRange({m_typeValue}, {m_typeValue});
}

void TfmCodenam::SetEditMode(bool on)
{
    TFormKlass::SetEditMode(on);
    if (KlassGrid)
        KlassGrid->SetGridReadOnly(!on);
}

// The form owns the memo as its Qt parent. It joins the layout only when that is a box layout;
// with another layout the caller has to place it.
QPlainTextEdit *AddPickerMemo(QDialog *form)
{
    auto *memo = new QPlainTextEdit(form);
    memo->setObjectName(QStringLiteral("DBMemo1"));
    memo->setReadOnly(true);
    memo->setMaximumHeight(60);
    if (auto *box = qobject_cast<QBoxLayout *>(form->layout()))
        box->addWidget(memo);
    return memo;
}

// Must run before the first SelectFromCodenam, which otherwise reports an error and answers as
// cancelled.
void InstallCodenamWindow()
{
    CodenamRunner() = [](const TCodenamRequest &request) {
        // The form lives for one choice only. It leaves the table on the current row, from which
        // SelectFromCodenam then reads the code and name.
        TfmCodenam form(request.Caption, request.ShowAllColumns, request.Table);
        form.Prepare(request);
        return RunReferenceDialog(&form) == QDialog::Accepted ? 1 : 2;
    };
}
