// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/vehicles/autodecl.h"

#include "data/client/cdstable.h"
#include "declaration/model/dd.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"

#include <QtGui/QContextMenuEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMenu>

// Builds the window of the vehicle declaration over dd->autodecl and keeps its one hand-made
// control, the movement list, in step with the table. The constructor adds the boxes in form
// order, then a second column with three customs office blocks. A data link on VVTyp calls
// showMovement, which selects the matching entry; a user's choice goes through storeMovement,
// which edits and posts the record. The two share m_showing, so that displaying a value is not
// taken for a choice.
TfrAutoDecl::TfrAutoDecl(QWidget *owner, IUnknown *context)
    : TfmTransportDoc(owner, context, dd ? dd->autodecl : nullptr,
                      {"frAutoDecl", QStringLiteral("Въездная декларация"), 2080,
                       QStringLiteral("{F07A403F-6EB9-4A99-9A22-E5C409B2BDFF}"), false})
{
    const QList<QPair<QString, QVariant>> yesNo{{QStringLiteral("ДА"), 1}, {QStringLiteral("НЕТ"), 0}};
    AddChoice("typ", QStringLiteral("1."),
              {{QStringLiteral("Въезд - "), 1}, {QStringLiteral("Выезд - "), 0}});
    AddBox("G07", QStringLiteral("2. Справочный номер"));
    AddBox("G03", QStringLiteral("3. Транспортное средство"), bkMemo);
    for (const char *code : {"G37_1", "G37_2", "G37_3", "G37_4"})
        AddBox(code, QString());
    m_movement = new QComboBox(this);
    m_movement->setObjectName(QStringLiteral("ctVVTyp"));
    m_movement->addItems({QStringLiteral("Временный ввоз"), QStringLiteral("Временный вывоз"),
                          QStringLiteral("Обратный вывоз"), QStringLiteral("Обратный ввоз")});
    // The list opens no menu of its own; eventFilter shows the window's MDIContext menu in its
    // place.
    m_movement->setContextMenuPolicy(Qt::NoContextMenu);
    m_movement->installEventFilter(this);
    AddRow(QStringLiteral("Вид перемещения"), m_movement);
    m_movementLink = std::make_unique<TFieldDataLink>();
    m_movementLink->SetDataSource(Source());
    m_movementLink->SetFieldName(QStringLiteral("VVTyp"));
    m_movementLink->OnDataChange = [this] { showMovement(); };
    connect(m_movement, &QComboBox::activated, this,
            [this](int index) { Guarded([this, index] { storeMovement(index); }); });
    AddBox("G04", QStringLiteral("4. Лицо, осуществляющее перевозку товаров"), bkMemo);
    AddBox("G041", QStringLiteral("Лицо, ответсвенное за использование транспортного средства"));
    AddBox("G05", QStringLiteral("5. Маршрут"), bkMemo);
    AddBox("G05D", QStringLiteral("Срок обратного ввоза / вывоза"), bkDate);
    AddBox("G06", QStringLiteral("6. Экипаж"), bkMemo);
    AddChoice("G071", QStringLiteral("7. Пассажиры"), yesNo);
    AddBox("G072", QString(), bkMemo);
    AddChoice("G08", QStringLiteral("8. Припасы"), yesNo);
    AddBox("G081", QString(), bkMemo);
    AddChoice("G09", QStringLiteral("9. Груз"), yesNo);
    AddBox("G091", QString(), bkMemo);
    AddChoice("G10", QStringLiteral("10. Запасные части и оборудование"), yesNo);
    AddBox("G101", QString(), bkMemo);
    AddBox("G11", QStringLiteral("11. Цель ввоза / вывоза"));
    AddBox("G12", QStringLiteral("12. Дополнительные сведения"));
    AddBox("G13", QStringLiteral("13. Дата заполнения"), bkDate);
    SetColumn(1);
    AddSection(QStringLiteral("Д. Таможенный контроль"));
    const char *offices[] = {"Таможенный орган на границе (при въезде)", "Таможенный орган назначения",
                             "Таможенный орган на границе (при выезде)"};
    // The field names are built from the office number: i = 1 gives GD1, GD11, GD1KODT, GD1D, GD12
    // and GD13. The Latin-1 temporaries live until the end of their statement, so the pointers
    // hold for the call.
    for (int i = 1; i <= 3; ++i) {
        const QString p = QStringLiteral("GD%1").arg(i);
        AddSection(QString::fromUtf8(offices[i - 1]));
        AddChoice(p.toLatin1().constData(), QString(),
                  {{QStringLiteral("Полный контроль"), 1},
                   {QStringLiteral("Выборочный контроль"), 0},
                   {QStringLiteral("Без контроля"), 2}});
        AddBox((p + u'1').toLatin1().constData(), QStringLiteral("Таможенный орган"), bkMemo);
        AddBox((p + QStringLiteral("KODT")).toLatin1().constData(), QStringLiteral("Код"));
        AddBox((p + u'D').toLatin1().constData(), QStringLiteral("Дата прибытия"), bkDate);
        AddBox((p + u'2').toLatin1().constData(), QStringLiteral("Особые отметки"), bkMemo);
        AddBox((p + u'3').toLatin1().constData(), QStringLiteral("Результат"), bkMemo);
    }
    AddToolItem(QStringLiteral("tbDelete"), QStringLiteral("Удалить декларацию ТС"),
                [this] { DeleteEntryDeclaration(); });
    // The link's callback is in place by now; this call shows the current value without waiting
    // for a change.
    showMovement();
    AfterConstruction();
}

TfrAutoDecl::~TfrAutoDecl()
{
    // The callback captures this, so it is dropped before the members and the base window are torn
    // down.
    m_movementLink->OnDataChange = {};
}

void TfrAutoDecl::showMovement()
{
    // Stored values 1 to 4 map to list rows 0 to 3: "3" selects row 2. Null, non-numeric or
    // out-of-range values give -1, which leaves the list with nothing selected.
    const TField *f = m_movementLink->Field();
    bool ok = false;
    const int value = f && !f->IsNull() ? f->AsString().trimmed().toInt(&ok) : 0;
    m_showing = true;
    m_movement->setCurrentIndex(ok && value >= 1 && value <= 4 ? value - 1 : -1);
    m_showing = false;
}

void TfrAutoDecl::storeMovement(int index)
{
    TField *f = m_movementLink->Field();
    if (m_showing || !f || index < 0)
        return;
    TDataSet *table = f->DataSet();
    // With no record there is nothing to write to, unless a new one is being inserted.
    if (table->IsEmpty() && table->State() != dsInsert)
        return;
    const QString value = QString::number(index + 1);
    if (f->AsString() != value) {
        if (!IsEditState(table->State()))
            table->Edit();
        f->SetAsString(value);
    }
    // posting runs the data module's rule of the kind of movement
    if (IsEditState(table->State()))
        table->Post();
}

bool TfrAutoDecl::eventFilter(QObject *watched, QEvent *event)
{
    // The press goes on to the base class after the focus is set, while the menu event is consumed
    // here, so that a second menu does not follow.
    if (watched == m_movement) {
        if (event->type() == QEvent::MouseButtonPress)
            m_movement->setFocus();
        if (event->type() == QEvent::ContextMenu) {
            MDIContext()->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
            return true;
        }
    }
    return TfmTransportDoc::eventFilter(watched, event);
}

void TfrAutoDecl::DeleteEntryDeclaration()
{
    TcdsTable *entry = Table();
    if (!entry->Active() || entry->IsEmpty())
        return;
    // The question comes before Cancel, so answering no leaves edits in progress as they were.
    if (!AskYesNo(QStringLiteral("Удалить декларацию ТС")))
        return;
    if (IsEditState(entry->State()))
        entry->Cancel();
    entry->Delete();
    // Other vehicle declarations may remain; the window then stays open on one of them.
    if (entry->IsEmpty())
        close();
}
