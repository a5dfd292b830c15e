// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/windows/paymentgrids.h"

#include "declaration/model/dtsmethods.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/typeconditions.h"
#include "framework/grids/dbgrid.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"

#include <QtGui/QPalette>

#include <tuple>

namespace {

// Recognises a payment grid by the object name of the dataset behind it, gives it the fixed
// columns of box 47 or box B, and sets the visibility, read-only state and colour of its columns.
// PaymentGridTable gates both other functions, so a grid without a recognised dataset is left
// untouched. The state update hides columns by position, so the order of the two column tables
// matters and the layout has to be set before it.
struct TPaymentGridColumn
{
    const char *Field;
    const char *Title;
    int Width;
};

// Box 47 as on the paper form, then the rate parts and the marks.
const TPaymentGridColumn PaymentGridsG47[] = {
    {"G471", "Вид", 40},
    {"G472", "Основа начисления", 120},
    {"G473", "Ставка", 110},
    {"G474", "Сумма", 100},
    {"G475", "СП", 32},
    {"LETTER", "Буква", 40},
    {"G4731", "Вид ставки", 60},
    {"NPP", "№", 30},
    {"G4740", "Дата", 80},
    {"G470", "Признак", 50},
    {"G4733", "Валюта ставки", 60},
    {"G4730", "Дата уплаты", 80},
    {"G4731_2", "Вид ставки 2", 60},
    {"G4731_3", "Вид ставки 3", 60},
    {"G473Z2_2", "Признак 2", 50},
};

// Box B: the kind, the sum, its currency, the payment way, the sum in roubles, the document.
const TPaymentGridColumn PaymentGridsGB[] = {
    {"GB1", "Вид", 40},     {"GB2", "Сумма", 90},     {"GB3", "Валюта", 50}, {"GB5", "СП", 32},
    {"GBRUB", "Руб.", 80},  {"GB4", "Документ", 120}, {"INN", "ИНН", 90},    {"LETTER", "Буква", 40},
    {"GB0", "Признак", 50}, {"GB1_1", "Вид 2", 40},
};

// Null for a null grid as well as for one without a data source, so callers need a single check.
TDataSet *PaymentGridsDataSet(TDBGridEh *grid)
{
    return grid && grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
}

} // namespace

QString PaymentGridTable(TDBGridEh *grid)
{
    TDataSet *ds = PaymentGridsDataSet(grid);
    if (!ds)
        return QString();
    // Lower-casing lets a dataset named "Decl_GB" match "decl_gb".
    const QString name = ds->objectName().toLower();
    for (const char *table : {"decl_g47", "decl_gb", "kdt_g47", "kdt_gb"})
        if (name == QLatin1String(table))
            return name;
    return QString();
}

void SetPaymentGridLayout(TDBGridEh *grid)
{
    const QString table = PaymentGridTable(grid);
    if (table.isEmpty())
        return;
    // Without this a second call would append the columns again.
    grid->ClearColumns();
    // Covers decl_g47 and kdt_g47; the only other names PaymentGridTable returns are the two box B
    // ones.
    const bool g47 = table.endsWith(QLatin1String("g47"));
    // Taking the array by reference keeps its length for the loop, so one lambda serves tables of
    // 15 and 10 rows.
    const auto add = [grid](const auto &columns) {
        for (const TPaymentGridColumn &c : columns)
            grid->AddColumn(QLatin1String(c.Field), QString::fromUtf8(c.Title), c.Width);
    };
    if (g47)
        add(PaymentGridsG47);
    else
        add(PaymentGridsGB);
}

void UpdatePaymentGridColumns(TDBGridEh *grid, bool editable)
{
    if (PaymentGridTable(grid).isEmpty())
        return;
    const bool kdt = GetKdtMode();
    if (!kdt)
        grid->setVisible(true);
    const int type = GetDeclType();
    const QColor titleColour = grid->palette().color(QPalette::Button);
    const QColor windowColour = grid->palette().color(QPalette::Base);
    for (int i = 0; i < grid->ColumnCount(); ++i) {
        TColumnEh *column = grid->Column(i);
        // Indexes 0 to 6 keep their visibility. The first column toggled is NPP in box 47 and
        // LETTER in box B.
        if (i > 6)
            column->SetVisible(editable || kdt);
        const QString field = column->FieldName();
        // A column bound to no field stays read-only in every mode. Otherwise the setting is asked
        // only when neither mode opens the column, under the grid's object name and not the
        // table's, as in "<grid>:G472".
        const bool readOnly =
            field.isEmpty() ||
            (!kdt && !editable &&
             !IsFieldEditable(type, QStringLiteral("%1:%2").arg(grid->objectName(), field)));
        column->SetReadOnly(readOnly);
        column->SetColor(readOnly ? titleColour : windowColour);
    }
}
