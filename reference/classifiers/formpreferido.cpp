// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/classifiers/formpreferido.h"

#include "data/client/cdstable.h"
#include "framework/core/data3ini.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QtWidgets/QMenu>
#include <QtWidgets/QToolBar>

namespace {

// The list without a leading PREFERIDO: the index of a window reactivated in
// favourites mode already starts with it, and the user's own order is the rest.
QString PreferidoUserFields(const QString &fields)
{
    // Empty names are dropped and only a leading PREFERIDO goes, in upper or lower case:
    // "preferido;NAME;;CODE" gives "NAME;CODE", and "PREFERIDO" alone gives an empty list.
    QStringList names = fields.split(u';', Qt::SkipEmptyParts);
    if (!names.isEmpty() && names.first().compare(TFormPreferido::PreferidoField, Qt::CaseInsensitive) == 0)
        names.removeFirst();
    return names.join(u';');
}

} // namespace

TFormPreferido::TFormPreferido(QWidget *owner) : TFormKlass(owner)
{
    setObjectName(QStringLiteral("FormPreferido"));
    const QIcon star = ClassifierIcon(QStringLiteral("yellow_star"));
    PrefSepItem1 = new QAction(this);
    PrefSepItem1->setSeparator(true);
    PrefSepItem1->setObjectName(QStringLiteral("PrefSepItem1"));
    prefmenuitem = new QAction(QStringLiteral("Избранные"), this);
    prefmenuitem->setObjectName(QStringLiteral("prefmenuitem"));
    prefmenuitem->setCheckable(true);
    prefmenuitem->setIcon(star);
    prefmenuitem->setToolTip(QStringLiteral("Показывать только избранные записи"));
    prefmenuitem->setStatusTip(prefmenuitem->toolTip());
    PrefSepItem2 = new QAction(this);
    PrefSepItem2->setSeparator(true);
    PrefSepItem2->setObjectName(QStringLiteral("PrefSepItem2"));
    mnuWorkReg->insertActions(mSepLoadXls, {PrefSepItem1, prefmenuitem, PrefSepItem2});

    preferidoitem = new QAction(QStringLiteral("Избранные"), this);
    preferidoitem->setObjectName(QStringLiteral("preferidoitem"));
    preferidoitem->setCheckable(true);
    preferidoitem->setIcon(star);
    preferidoitem->setToolTip(QStringLiteral("Показывать избранные записи"));
    preferidoitem->setStatusTip(preferidoitem->toolTip());
    ToolPanel->addAction(preferidoitem);

    // the items have switched themselves when they fire; the handler switches the mode
    for (QAction *a : {prefmenuitem, preferidoitem})
        connect(a, &QAction::triggered, this, [this] { preferidoitemClick(); });
}

TFormPreferido::~TFormPreferido()
{
    // Once the base destructor runs, virtual calls no longer reach this class, so the teardown has
    // to start here.
    DestroyForm();
}

void TFormPreferido::SetFavouritesMode(bool on)
{
    // The mode is set before SortBy because SortBy asks TransformSortFields, which reads
    // m_favourites. The two setChecked calls emit toggled but not triggered, so they do not come
    // back into preferidoitemClick.
    m_favourites = on;
    SortBy(SortFields());
    preferidoitem->setChecked(on);
    prefmenuitem->setChecked(on);
}

void TFormPreferido::preferidoitemClick()
{
    // The new mode comes from m_favourites and not from the action that fired, whose own tick has
    // changed already; SetFavouritesMode then brings both actions into line.
    SetFavouritesMode(!m_favourites);
}

QString TFormPreferido::TransformSortFields(const QString &fields)
{
    if (!m_favourites)
        return fields;
    // The prefix is stripped before it is put in front, so it never doubles: "NAME" and
    // "PREFERIDO;NAME" both become "PREFERIDO;NAME".
    const QString own = PreferidoUserFields(fields);
    return own.isEmpty() ? PreferidoField : PreferidoField + u';' + own;
}

void TFormPreferido::RefreshSort()
{
    auto *table = qobject_cast<TcdsTable *>(DataSet());
    // An open table's present index is taken over as the user's order. Without one, the list last
    // given to SortBy stays in force.
    if (table && table->Active())
        SortBy(PreferidoUserFields(CurrentIndexFields(table)));
    SetFavouritesMode(m_favourites);
}

bool TFormPreferido::IsSortColumn(TColumnEh *column)
{
    TDataSet *ds = DataSet();
    // In favourites mode index field 0 is PREFERIDO, so the column the user sorted by is field 1:
    // NAME in "PREFERIDO;NAME". With a shorter index the base class decides.
    if (m_favourites && ds && ds->IndexFieldCount() >= 2)
        return column && column->Field() && column->Field() == ds->IndexFields(1);
    return TFormKlass::IsSortColumn(column);
}

void TFormPreferido::AfterFilter(const QString &)
{
    // The one-value range applies to the first index field, so it relies on the index starting
    // with PREFERIDO, as TransformSortFields arranges in this mode.
    if (TDataSet *ds = DataSet(); m_favourites && ds)
        ds->SetRange({true}, {true});
}

bool TFormPreferido::IsSortableColumn(TColumnEh *column)
{
    if (column && column == m_preferidoColumn)
        return false;
    return TFormKlass::IsSortableColumn(column);
}

void TFormPreferido::dsKlassStateChange()
{
    TFormKlass::dsKlassStateChange();
    TDataSet *ds = DataSet();
    // A new row takes its mark from the mode; left unmarked while favourites are shown, it would
    // fall outside the True..True range.
    if (ds && ds->State() == dsInsert)
        if (TField *f = ds->FindField(PreferidoField))
            f->SetAsBoolean(m_favourites);
}

void TFormPreferido::FormDestroy()
{
    if (m_preferidoColumn)
        KlassGrid->RemoveColumn(m_preferidoColumn);
    auto *table = qobject_cast<TcdsTable *>(DataSet());
    if (table && table->Active()) {
        // This runs during destruction, where an escaping exception would end the program, so a
        // failure is only logged and the base cleanup still follows.
        try {
            table->CancelRange();
            table->SetTableIndexFields(PreferidoUserFields(SortFields()));
        } catch (const std::exception &e) {
            qWarning().noquote() << "favourites: the table's order not restored:" << e.what();
        }
    }
    TFormKlass::FormDestroy();
}

void TFormPreferido::SavePlacement(TZRNIniFile &ini, const QString &section)
{
    TFormKlass::SavePlacement(ini, section);
    ini.WriteString(section, PreferidoField, m_favourites ? QStringLiteral("Да") : QStringLiteral("Нет"));
}

void TFormPreferido::LoadPlacement(TZRNIniFile &ini, const QString &section)
{
    TFormKlass::LoadPlacement(ini, section);
    // Only the flag changes here; the sort order and the ticks of the actions follow when
    // SetFavouritesMode next runs, for instance through RefreshSort. Any text other than "Да"
    // means off.
    m_favourites = ini.ReadString(section, PreferidoField, QStringLiteral("Нет")) == u"Да";
}

void TFormPreferido::LoadState(const QString &section)
{
    TFormKlass::LoadState(section);
    AfterConstruction();
}

void TFormPreferido::AfterConstruction()
{
    // A repeated LoadState adds no second column. The QPointer becomes null when the column object
    // is deleted, and then a new one is made.
    if (m_preferidoColumn)
        return;
    TColumnEh *column = KlassGrid->AddColumn(PreferidoField, QStringLiteral("Избранное"));
    column->SetCheckboxes(true);
    // wide enough for its title
    column->SetWidth(
        qMax(column->Width(), KlassGrid->fontMetrics().horizontalAdvance(column->TitleCaption()) + 16));
    // right after the frozen columns (the links of a directory count themselves in "FrozenCols")
    column->SetIndex(qBound(0, KlassGrid->property("FrozenCols").toInt(), KlassGrid->ColumnCount() - 1));
    m_preferidoColumn = column;
}
