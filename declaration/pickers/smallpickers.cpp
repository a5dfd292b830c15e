// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/pickers/smallpickers.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "declaration/pickers/codenam.h"
#include "declaration/pickers/codenamform.h"
#include "declaration/pickers/g44docs.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "reference/classifiers/dm_nsi.h"
#include "reference/classifiers/gtdtypes.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTabBar>

// Shows two reference tables, preferences and terms, as pickers narrowed by an index range.
// SelectPrefCode and SelectSrok set the table's index, range and starting row, run the form over
// it, then copy the row it stopped on into the global variables and drop the range. The forms keep
// the range in step with filtering and tabs and give a new row the range's key value. The globals
// are written on cancel too, so a caller must look at the returned result first.
QString PrefSelectedCode;
QString SrokSelectedCode;
QString SrokSelectedName;

namespace {

QString SmallPickersText(TDataSet *table, const char *field)
{
    // A missing table, a closed one and an unknown field read as an empty string, which the
    // callers treat as no value.
    const TField *f = table && table->Active() ? table->FindField(QLatin1String(field)) : nullptr;
    return f ? f->AsString() : QString();
}

const char *const kSrokiGroups[] = {"00", "20", "21"};

// Sets a new row's key field to the window's restriction, unless the row already has it.
void SmallPickersNewRowValue(TDataSet *table, const char *field, const QString &value)
{
    if (!table || table->State() != dsInsert || value.isEmpty())
        return;
    if (TField *f = table->FindField(QLatin1String(field)); f && f->IsNull())
        f->SetAsString(value);
}

} // namespace

// --- preferences ----------------------------------------------------------------------

TfmPref::TfmPref(TDataSet *table, const QString &type, QWidget *owner) : TFormKlass(owner), m_type(type)
{
    setObjectName(QStringLiteral("fmPref"));
    dsKlass->SetDataSet(table);
    KlassGrid->AddColumn(QStringLiteral("CODE"), QStringLiteral("Код"), 39);
    KlassGrid->AddColumn(QStringLiteral("NAME"), QStringLiteral("Наименование"), 400);
    KlassGrid->AddColumn(QStringLiteral("PRIKAZ"), QStringLiteral("Приказ/указание"))->SetVisible(false);
    KlassGrid->AddColumn(QStringLiteral("SIGN"), QStringLiteral("Спец. признак"))->SetVisible(ServiceMode());
    DBMemo1 = AddPickerMemo(this);
    if (ServiceMode())
        SetOnSelectFromDictionary([this](TColumnEh *column) {
            if (column && column->FieldName() == u"SIGN")
                EditSign();
        });
}

void TfmPref::dsKlassDataChange(TField *field)
{
    TFormKlass::dsKlassDataChange(field);
    DBMemo1->setPlainText(SmallPickersText(DataSet(), "NAME"));
    if (!field)
        RefreshPrefTitles();
}

bool TfmPref::IsSortColumn(TColumnEh *column)
{
    TDataSet *ds = DataSet();
    // Index field 0 is the TYPE that TransformSortFields puts in front, so the user's sort field
    // is number 1: with TYPE;NAME the column NAME gets the marker. Under the starting index
    // TYPE;TYPE1;CODE it is TYPE1, for which the constructor adds no column.
    return ds && column && column->Field() && ds->IndexFieldCount() > 1 &&
           column->Field() == ds->IndexFields(1);
}

void TfmPref::RefreshPrefTitles()
{
    RefreshTitleButtons();
    const QString name = SmallPickersText(DataSet(), "NAME");
    const QString type = SmallPickersText(DataSet(), "TYPE");
    // The checks for empty strings must come first, since front() needs a non-empty QString.
    if (name.isEmpty() || type.isEmpty() || name.front() != type.front())
        return;
    for (int i = 0; i < KlassGrid->ColumnCount(); ++i) {
        TColumnEh *column = KlassGrid->Column(i);
        column->SetTitleFont(column->TitleFontColor(), column->TitleFontStyle() | 1);
    }
}

void TfmPref::dsKlassStateChange()
{
    TFormKlass::dsKlassStateChange();
    SmallPickersNewRowValue(DataSet(), "TYPE", m_type);
}

void TfmPref::AfterFilter(const QString &)
{
    // Filtering must not let rows of other types in, so the range is set again. It works on the
    // leading index field.
    if (DataSet())
        DataSet()->SetRange({m_type}, {m_type});
}

QString TfmPref::TransformSortFields(const QString &fields)
{
    // Sorting by CODE gives TYPE;CODE. Without the leading TYPE the range's one value would be
    // compared with the sort field.
    return QStringLiteral("TYPE;") + fields;
}

void TfmPref::done(int result)
{
    // An accept without a row that may be selected is swallowed and the window stays open; a
    // cancel goes through.
    if (result == QDialog::Accepted && (!SelectEnabled() || SmallPickersText(DataSet(), "CODE").isEmpty()))
        return;
    TFormKlass::done(result);
}

void TfmPref::EditSign()
{
    TDataSet *table = DataSet();
    if (!table || SmallPickersText(table, "CODE").isEmpty())
        return;
    TField *sign = table->FieldByName(QStringLiteral("SIGN"));
    int flags = sign->AsInteger();
    // The choice changes a local copy, and the row is put into editing after it is confirmed, so a
    // cancel leaves the row untouched.
    if (!SelectFlags(flags, {QStringLiteral("освобождение от уплаты"), QStringLiteral("по режиму")}))
        return;
    EditDataSet(table);
    sign->SetAsInteger(flags);
    table->Post();
}

int SelectPrefCode(const QString &type, const QString &code, const QString &caption, bool selectable)
{
    TcdsTable *table = PickerReferenceTable(QStringLiteral("Kod_pref"));
    if (!table)
        return QDialog::Rejected;
    // The table outlives this call, so its index is remembered and put back at the end.
    const QString index = table->IndexFieldNames();
    table->SetIndexFieldNames(QStringLiteral("TYPE;TYPE1;CODE"));
    int result = QDialog::Rejected;
    {
        TfmPref form(table, type);
        form.setWindowTitle(caption);
        form.SetSelectEnabled(selectable);
        form.ButtonOK->setVisible(selectable);
        form.mnuSelectOK->setVisible(selectable);
        if (!table->Active())
            table->Open();
        table->SetRange({type}, {type});
        // An unknown code is no failure: the picker opens on the first row of the type.
        if (!table->Locate(QStringLiteral("TYPE;CODE"), QVariantList{type, code}))
            table->First();
        result = RunReferenceDialog(&form);
    }
    // Read before the range and the index change, while the cursor is on the row the picker left.
    PrefSelectedCode = SmallPickersText(table, "CODE");
    if (table->HasRange())
        table->CancelRange();
    table->SetIndexFieldNames(index);
    return result;
}

// --- terms --------------------------------------------------------------------------

TfmSroki::TfmSroki(TDataSet *table, QWidget *owner) : TFormKlass(owner)
{
    setObjectName(QStringLiteral("fmSroki"));
    dsKlass->SetDataSet(table);
    KlassGrid->AddColumn(QStringLiteral("CODE"), QStringLiteral("Код"), 39);
    KlassGrid->AddColumn(QStringLiteral("NAME"), QStringLiteral("Наименование"), 400);
    TabControl = new QTabBar(this);
    TabControl->setObjectName(QStringLiteral("TabControl"));
    TabControl->addTab(QStringLiteral("Экспорт"));
    TabControl->addTab(QStringLiteral("Импорт - оплата до таможенного оформления"));
    TabControl->addTab(QStringLiteral("Импорт - оплата после таможенного оформления"));
    if (auto *box = qobject_cast<QBoxLayout *>(layout()))
        box->insertWidget(0, TabControl);
    // Connected after the tabs are added, because QTabBar emits currentChanged for the first one.
    connect(TabControl, &QTabBar::currentChanged, this, [this](int index) { SelectTab(index); });
}

QString TfmSroki::Group() const
{
    // Without a current tab the index is -1, which the bounds turn into 0, the group "00".
    return QLatin1String(kSrokiGroups[qBound(0, TabControl->currentIndex(), 2)]);
}

void TfmSroki::SelectTab(int index)
{
    if (TabControl->currentIndex() != index) {
        TabControl->setCurrentIndex(index); // comes back here through the signal
        return;
    }
    if (TDataSet *table = DataSet(); table && table->Active())
        table->SetRange({Group()}, {Group()});
}

void TfmSroki::dsKlassStateChange()
{
    TFormKlass::dsKlassStateChange();
    if (TabControl) // the data set comes before the tabs are made
        SmallPickersNewRowValue(DataSet(), "GRYP", Group());
}

int SelectSrok(const QString &code, const QString &direction, const QString &caption)
{
    TcdsTable *table = PickerReferenceTable(QStringLiteral("Sroki"));
    if (!table)
        return QDialog::Rejected;
    int result = QDialog::Rejected;
    {
        TfmSroki form(table);
        form.setWindowTitle(caption);
        if (!table->Active())
            table->Open();
        table->SetIndexFieldNames(QStringLiteral("GRYP;CODE"));
        int tab = 0;
        if (direction != u"ЭК") {
            table->SetRange({QStringLiteral("20")}, {QStringLiteral("21")});
            // The range covers both import groups while the code is searched. A code of group 20
            // opens tab 1; one of group 21, or one found in neither, opens tab 2.
            tab =
                table->Locate(QStringLiteral("GRYP;CODE"), QVariantList{QStringLiteral("20"), code}) ? 1 : 2;
        }
        {
            // The signal is held back so that the range is set once, by the SelectTab call below.
            // That call is needed anyway for tab 0, where the index does not change and no signal
            // would come.
            const QSignalBlocker quiet(form.TabControl);
            form.TabControl->setCurrentIndex(tab);
        }
        form.SelectTab(tab);
        // An unknown code still opens near its place in the group's order.
        table->FindNearest({form.Group(), code});
        result = RunReferenceDialog(&form);
    }
    SrokSelectedCode = SmallPickersText(table, "CODE");
    SrokSelectedName = SmallPickersText(table, "NAME");
    if (table->HasRange())
        table->CancelRange();
    return result;
}
