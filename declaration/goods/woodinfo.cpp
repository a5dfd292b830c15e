// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/goods/woodinfo.h"

#include "declaration/goods/g312services.h"
#include "declaration/goods/goodswindows_p.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"

#include "data/client/cdstable.h"
#include "data/schema/schema.h"
#include "framework/core/data3ini.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridlayout.h"
#include "platform/db/datasource.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"

#include <QtWidgets/QVBoxLayout>

namespace {

// Turns one key column of the characteristic's current row into a filter value for CreateSubset. A
// string column is passed as text, a column of another type as an integer, and a null there
// becomes 0, so a row whose number was never filled is looked up under 0.
TVarRec WoodKeyValue(TcdsTable *rows, const QString &name)
{
    const TField *f = rows->FieldByName(name);
    if (f->DataType() == ftString)
        return TVarRec(f->AsString());
    return TVarRec(f->IsNull() ? 0 : f->AsInteger());
}

} // namespace

const QStringList &TfmWood::WoodFields()
{
    // Positions in this list matter to the constructor: indexes 0 to 3 are added as hidden columns
    // and indexes below 7 get the narrower width. A field inserted near the front shifts both
    // limits. The list is built once, on the first call, and handed out by reference.
    static const QStringList s_fields{QStringLiteral("ND"),
                                      QStringLiteral("G32"),
                                      QStringLiteral("G32G"),
                                      QStringLiteral("UNIQ"),
                                      QStringLiteral("SORTIMENT"),
                                      QStringLiteral("KIND"),
                                      QStringLiteral("SORTNAME"),
                                      QStringLiteral("LSIZE_ALL"),
                                      QStringLiteral("LCODE_ALL"),
                                      QStringLiteral("WSIZE_ALL"),
                                      QStringLiteral("WCODE_ALL"),
                                      QStringLiteral("HSIZE_ALL"),
                                      QStringLiteral("HCODE_ALL"),
                                      QStringLiteral("LSIZE_DEV"),
                                      QStringLiteral("LCODE_DEV"),
                                      QStringLiteral("WSIZE_DEV"),
                                      QStringLiteral("WCODE_DEV"),
                                      QStringLiteral("HSIZE_DEV"),
                                      QStringLiteral("HCODE_DEV"),
                                      QStringLiteral("MINRANGESIZE"),
                                      QStringLiteral("MINRANGECODE"),
                                      QStringLiteral("MAXRANGESIZE"),
                                      QStringLiteral("MAXRANGECODE"),
                                      QStringLiteral("MINRANGESIZE2"),
                                      QStringLiteral("MINRANGECODE2"),
                                      QStringLiteral("MAXRANGESIZE2"),
                                      QStringLiteral("MAXRANGECODE2"),
                                      QStringLiteral("QTY_CONT"),
                                      QStringLiteral("CODE_CONT"),
                                      QStringLiteral("QTY_FACT"),
                                      QStringLiteral("CODE_FACT")};
    return s_fields;
}

// The caller's table only supplies the key values. The window opens its own subset of the
// declaration's table on that key, and the grid shows and edits the subset through m_source.
TfmWood::TfmWood(QWidget *owner, TcdsTable *characteristics) : TDForm(owner)
{
    setObjectName(QStringLiteral("fmWood"));
    setWindowTitle(QStringLiteral("Характеристики лесоматериалов"));
    resize(1298, 526);
    const bool adjustment = GetKdtMode();
    TcdsTable *source = adjustment ? dm->kdt_tovg : dm->TOVG;
    // On an adjustment sheet the key also carries NPP. NPP is not in WoodFields(), so it narrows
    // the subset without getting a column.
    const QString keys =
        adjustment ? QStringLiteral("ND;NPP;G32;G32G;UNIQ") : QStringLiteral("ND;G32;G32G;UNIQ");
    TVarRecArray values;
    // The values are collected by walking the same key string, so the n-th value belongs to the
    // n-th name. Both go to CreateSubset together and must keep the same order and length.
    for (const QString &k : keys.split(u';'))
        values.push_back(WoodKeyValue(characteristics, k));
    m_table = source->CreateSubset(keys, values, true, false, -1, false, false);
    // one characteristic, edited in place: the grid adds no row
    m_table->BeforeInsert = [](TDataSet *) { throw EAbort(); };
    m_table->Open();

    auto *layout = new QVBoxLayout(this);
    m_source = new TDataSource(this);
    m_source->SetDataSet(m_table.get());
    m_grid = new TDBGridEh(this);
    m_grid->setObjectName(QStringLiteral("Grid"));
    m_grid->SetColor(TDBGridEh::InfoBackgroundColor());
    m_grid->SetRowSizingAllowed(true);
    m_grid->SetRowLines(3);
    m_grid->SetDataSource(m_source);
    m_grid->ClearColumns();
    const QStringList &fields = WoodFields();
    for (int i = 0; i < fields.size(); ++i) {
        // A field the table lacks is skipped, yet i still counts it, so the index tests below hold
        // whichever of the fields are present.
        TField *f = m_table->FindField(fields[i]);
        if (!f)
            continue;
        const bool code = fields[i].contains(QLatin1String("CODE"));
        // the schema's labels of several levels, one line each
        QString title = f->DisplayLabel();
        // A non-empty schema label replaces the field's own DisplayLabel. Column names are
        // compared without regard to case, and with no match the DisplayLabel stays.
        if (const TSchemaTable *table = TSchema::Declaration().FindTable(source->TableName))
            for (const TSchemaColumn &column : table->columns)
                if (column.name.compare(fields[i], Qt::CaseInsensitive) == 0 && !column.label.isEmpty())
                    title = column.label;
        // A label such as "A|B" becomes a title of two lines. Unit columns are 80 wide wherever
        // they stand; of the others, UNIQ at index 3 gets 110 and LSIZE_ALL at index 7 gets 130.
        TColumnEh *c = m_grid->AddColumn(fields[i], QString(title).replace(u'|', u'\n'),
                                         code    ? 80
                                         : i < 7 ? 110
                                                 : 130);
        c->SetVisible(i >= 4);
    }
    connect(m_grid, &QAbstractItemView::doubleClicked, this,
            [this] { CellDoubleClicked(m_grid->SelectedField()); });
    layout->addWidget(m_grid, 1);
}

TfmWood::~TfmWood()
{
    // The pending row is posted first, while the table is still attached. The grid and the source
    // are child objects that the base class deletes after the member m_table is gone, so both
    // links are cut here to leave neither pointing at a destroyed table.
    CloseWood();
    m_grid->SetDataSource(nullptr);
    m_source->SetDataSet(nullptr);
}

void TfmWood::CellDoubleClicked(TField *field)
{
    // Unit fields are recognised by "CODE" in their name, the same test that sets the column
    // width. A double click on another cell, or on none, does nothing here.
    if (!field || !field->FieldName().contains(QLatin1String("CODE")))
        return;
    const auto &select = G312Services().SelectUnit;
    if (!select) {
        G312NotBuilt(QStringLiteral("Выбор единицы измерения"));
        return;
    }
    QString code = field->IsNull() ? QString() : field->AsString();
    QString name;
    // The row is put into edit mode only once a unit has been chosen, so leaving the picker
    // without a choice does not start an edit. The name it returns is not stored, only the code.
    if (!select(code, name))
        return;
    EditIfBrowsing(m_table.get());
    field->SetAsString(code);
}

void TfmWood::CloseWood()
{
    if (m_closed || !m_table)
        return;
    // Both done() and the destructor come through here. The flag makes the second call return at
    // once, so the row is posted or cancelled a single time.
    m_closed = true;
    if (m_table->State() == dsInsert && !m_table->Modified())
        m_table->Cancel();
    else
        PostIfEditing(m_table.get());
}

void TfmWood::SaveState(const QString &section)
{
    TDForm::SaveState(section);
    GoodsSaveGridState(m_grid, section);
}

void TfmWood::LoadState(const QString &section)
{
    TDForm::LoadState(section);
    GoodsLoadGridState(m_grid, section);
}

void TfmWood::done(int result)
{
    // The row is posted before the base class ends the dialog, so the data is written by the time
    // exec() returns to the caller.
    CloseWood();
    TDForm::done(result);
}

void EditWoodInfo(QWidget *owner, TcdsTable *characteristics)
{
    // The key is read from the current row, so a table without rows gives nothing to open and no
    // window appears.
    if (!characteristics || characteristics->IsEmpty())
        return;
    TfmWood window(owner, characteristics);
    window.exec();
}
