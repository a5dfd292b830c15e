// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/contracts/units.h"

#include "data/intf/zrn_record.h"
#include "declaration/model/declrefdata.h"
#include "framework/dialogs/zrn_nsiintf.h"
#include "framework/core/hostserver.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "reference/nomenclature/tnvedintf.h"
#include "reference/nomenclature/tnvedregister.h"

#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

// The unit classifier's kind for the selection service.
constexpr int s_unitsClassifier = 2016;

// Compares codes alone, so the kind given first stays: a row whose ExpEdi names 166 changes
// nothing, because the kilogram is already in the list with kind 1.
void UnitsAdd(TUnitList &units, const QString &code, int kind)
{
    if (code.isEmpty())
        return;
    for (const TUnitOfMeasure &u : std::as_const(units))
        if (u.code == code)
            return;
    units.append({code, kind});
}

QString UnitsKindName(int kind)
{
    switch (kind) {
    case 1:
        return QStringLiteral("Основная");
    case 4:
        return QStringLiteral("Физ. объем");
    default:
        return QStringLiteral("Дополнительная");
    }
}

} // namespace

bool CollectUnits(int version, const QString &code, TDataSet *record, TUnitList &units,
                  IZRNTnvedManager3 *manager)
{
    // Keeps the fetched manager referenced until the function returns; `manager` is only a raw
    // pointer into it.
    ComPtr<IZRNTnvedManager3> own;
    if (!manager) {
        own = DeclTnvedManager();
        manager = own.get();
    }
    if (!manager)
        return false;
    ComPtr<IZRNDataRecord> r;
    if (manager->GetTnvedRecord(version, code, r.put()) != S_OK || !r)
        return false;
    const QVariantMap nomenclature = RecordValues(r.get());
    // Emptied only after the last failing exit, which is what leaves the caller's list untouched
    // when the answer is false.
    units.clear();
    UnitsAdd(units, QStringLiteral("166"), 1);
    // The order matters because the first mention fixes the kind: a code named by both EDI2 and
    // EDI3 is listed with kind 2, not 4.
    for (const char *name : {"EDI2", "EDI3", "ExpEdi", "ExpEdi2", "ExpEdi3", "ImpEdi", "ImpEdi2", "ImpEdi3",
                             "AkcEdi", "AkcEdi2", "AkcEdi3", "ImpTmpEdi", "ImpTmpEdi2"}) {
        const QString field = QLatin1String(name);
        const int kind = field == u"EDI2" ? 2 : field == u"EDI3" ? 4 : 3;
        // A field that exists in the record decides even when it is empty: the nomenclature value
        // is then not consulted. EDI3 (kind 4) is taken from the record alone, so without a record
        // no physical volume unit is listed. Only the first three characters count as the code.
        if (const TField *f = record ? record->FindField(field) : nullptr)
            UnitsAdd(units, f->AsString().left(3), kind);
        else if (kind != 4)
            UnitsAdd(units, nomenclature.value(field.toUpper()).toString().left(3), kind);
    }
    return true;
}

TfmshowEdizm::TfmshowEdizm(QWidget *parent) : TDForm(parent)
{
    setObjectName(QStringLiteral("fmshowEdizm"));
    setWindowTitle(QStringLiteral("Единицы измерения"));
    setWindowFlag(Qt::Tool);
    List = new QTreeWidget(this);
    List->setObjectName(QStringLiteral("lvEdizm"));
    List->setRootIsDecorated(false);
    List->setHeaderLabels({QStringLiteral("Тип"), QStringLiteral("Код "), QStringLiteral("Наименование")});
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(List);
    setMinimumSize(360, 180);
    // the classifier is only looked at: the choice made there is not taken
    connect(List, &QTreeWidget::itemDoubleClicked, this, [](QTreeWidgetItem *item) {
        if (const ComPtr<IZRNNSISelector> selector = HostService<IZRNNSISelector>()) {
            QString code, name;
            selector->Select(s_unitsClassifier, item->text(1), &code, &name, QString());
        }
    });
}

bool TfmshowEdizm::Fill(int version, const QString &code, TDataSet *record, IZRNTnvedManager3 *manager)
{
    // The title and the emptied list come before collecting, so after a false answer the window
    // names the new code and shows no rows.
    setWindowTitle(QStringLiteral("Единицы измерения для кода %1").arg(code));
    List->clear();
    TUnitList units;
    if (!CollectUnits(version, code, record, units, manager))
        return false;
    for (const TUnitOfMeasure &u : std::as_const(units)) {
        // The question marks serve as a marker for a code without a name; such a unit is skipped,
        // so the list can be shorter than `units`.
        const QString name = GetEdIzmFullName(u.code, QStringLiteral("???"));
        if (name == u"???")
            continue;
        // The tree owns the item. The code has to stay in column 1, where the double-click handler
        // reads it.
        new QTreeWidgetItem(List, {UnitsKindName(u.kind), u.code, name});
    }
    return true;
}

bool ShowUnitsOfMeasure(int version, const QString &code, TDataSet *record)
{
    TfmshowEdizm window;
    // The answer is not examined: when the units cannot be collected, the window still opens, with
    // an empty list.
    window.Fill(version, code, record);
    window.exec();
    return true;
}
