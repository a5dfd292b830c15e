// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/main/copymanager.h"

#include "declaration/model/dd.h"
#include "declaration/model/declcopy.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/usersettings.h"
#include "framework/controls/checklistbox.h"
#include "platform/modulekit/comobjectfactory.h"
#include "services/config/zrn_stringsadapter.h"
#include "services/modules/appserver.h"

#include <QtGui/QStandardItemModel>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Lets the user pick which parts of a declaration go into its copy and keeps that pick for the
// copy command to query. TZRNCopyManager::SelectDocuments builds a TfmCopy for one ND value, runs
// it and, after OK, takes the chosen ids into m_selection, which GetSelection and IsSelected then
// answer from. The dialog fills its list from two static tables of TDocInfo and leaves out entries
// whose table has no matching row. The ids in those tables serve as list item keys, user setting
// names and selection entries at once, so renaming one loses the saved choice and breaks callers
// that ask for it.
const QString s_copySection = QStringLiteral("CopyManager");

TfmCopy::TRunner &CopyDialogRunner()
{
    // Function-local, so it is constructed on first use and does not depend on the initialization
    // order of other statics. An empty runner means the dialog is shown with exec().
    static TfmCopy::TRunner runner;
    return runner;
}

// The client table of a table name among the declaration modules' tables.
TcdsTable *CopyFindTable(const QString &name)
{
    // Without the data module there are no tables to search, and the callers read nullptr as "no
    // such table".
    if (!dm)
        return nullptr;
    for (TcdsTable *t : dm->Tables())
        if (t->TableName.compare(name, Qt::CaseInsensitive) == 0)
            return t;
    // Searched second: a table of the main module wins over one of the same name in the secondary
    // documents.
    if (Tdd *dd = dm->SecondaryDocs())
        for (TcdsTable *t : dd->Tables())
            if (t->TableName.compare(name, Qt::CaseInsensitive) == 0)
                return t;
    return nullptr;
}

// Whether the table holds a row of the declaration with the further key
// values (TYPE bound as a number, the others as texts).
bool CopyGroupExists(const TDocInfo &info, const QString &nd)
{
    TcdsTable *table = CopyFindTable(QLatin1String(info.table));
    // A missing table, database or physical table counts as "no rows", so the group is left out of
    // the dialog without an error.
    if (!table || !dmsql::HasDatabase(table) || !dmsql::TableStands(table))
        return false;
    // The numbered markers stand for identifiers that dmsql::Text fills in from the table and the
    // column list, while the values travel as bound parameters. For Containers the text becomes
    // "... WHERE %1 = :ND AND %2 = :K0 AND %3 = :K1 LIMIT 1" with the columns ND, NGR, TYP_NGR and
    // the values K0 = "31", K1 = "03".
    QString sql = QStringLiteral("SELECT %1 FROM %0 WHERE %1 = :ND");
    QStringList columns{QStringLiteral("ND")};
    dmsql::TValues values{{QStringLiteral("ND"), nd}};
    const QStringList keys = QString::fromLatin1(info.keys).split(u';', Qt::SkipEmptyParts);
    const QStringList texts = QString::fromLatin1(info.values).split(u';', Qt::SkipEmptyParts);
    for (int i = 0; i < keys.size(); ++i) {
        // Appended before the marker is built, because the new size of the list is the marker's
        // number: the first further key makes two columns and so gets %2.
        columns << keys[i];
        const QString param = QStringLiteral("K%1").arg(i);
        // Joined with + and not with arg(), which would replace a marker already standing in the
        // text.
        sql += QStringLiteral(" AND %") + QString::number(columns.size()) + QStringLiteral(" = :") + param;
        // value() gives an empty text when there are fewer values than keys, so a short list does
        // not read out of range.
        const QString text = texts.value(i);
        values.append({param, keys[i].compare(u"TYPE", Qt::CaseInsensitive) == 0 ? QVariant(text.toInt())
                                                                                 : QVariant(text)});
    }
    sql += QStringLiteral(" LIMIT 1");
    try {
        // ND is compared with a given value, so a row that matches has a non-null ND and a null
        // result means that no row was found.
        return !dmsql::Scalar(table, dmsql::Text(table, sql, columns), values).isNull();
    } catch (const std::exception &e) {
        qWarning().noquote() << "copy dialog: the rows of" << table->TableName
                             << "cannot be read:" << dmsql::ErrorText(e);
        // A read error costs the user this one entry, not the whole dialog; the log keeps the
        // reason.
        return false;
    }
}

} // namespace

// The order here is the order in the dialog. The last member is the check state used until the
// user has a saved choice. The list is built on the first call, and the returned reference stays
// valid afterwards.
const QList<TDocInfo> &CopyMainDocuments()
{
    using namespace DeclCopyIds;
    static const QList<TDocInfo> s_docs{
        {Values, "Стоимости по ДТ (гр. 12, 22, 42, 45, 46)", "", "", "", true},
        {Vehicles, "Информация о транспортных средствах (гр. 18, 21)", "DECL_DKD", "", "", false},
        {IdentMeans, "Средства идентификации (гр. 20)", "DCL_CID", "", "", false},
        {Cars, "Автомобили (гр. 31)", "DECL_AVT", "", "", false},
        {Containers, "Контейнеры", "DCLDINFO", "NGR;TYP_NGR", "31;03", false},
        {Markings, "Маркировки", "DCLMARKS", "", "", false},
        {Ipo, "Регистрационные номера ОИС", "IPODT", "", "", false},
        {Weights, "Веса по ДТ (гр. 35, 38)", "", "", "", true},
        {Box40, "Предшествующие документы (гр. 40)", "DECL_G40", "", "", false},
        {Box44, "Дополнительно представляемые документы (гр. 44)", "DECL_G44", "", "", true},
        {Box50, "Сведения о перевозчике товаров (гр. 50)", "DECL_G50", "", "", false},
        {Box52, "Гарантия (гр. 52)", "DECL_G52", "", "", false},
        {Supplements, "Дополнения - тексты для печати", "", "", "", false},
        {Dts, "ДТС", "DTS", "", "", false},
        {Inventory, "Опись документов", "OPIS", "", "", false},
        {XmlDocs, "Документы XML по ДТ", "", "", "", false}};
    return s_docs;
}

// Three entries share the table ODOC and are told apart by TYPE: 1 for Spec, 2 for Invoice, 3 for
// LoadAct. Each is therefore offered on its own, by its own rows.
const QList<TDocInfo> &CopyOtherDocuments()
{
    using namespace DeclCopyIds;
    static const QList<TDocInfo> s_docs{{CardTs, "Карточки транспортных средств", "CARDTS", "", "", true},
                                        {AlkSpr, "Справка на алкогольные напитки", "ALKSPR", "", "", false},
                                        {Pasport, "Паспорт сделки", "PASPORT", "", "", false},
                                        {Cmr, "CMR", "CMR", "", "", false},
                                        {UpMain, "Заявление на упаковку", "UPMAIN", "", "", false},
                                        {RwNakl, "Железнодорожная накладная", "RWNAKL", "", "", false},
                                        {Spec, "Спецификация", "ODOC", "TYPE", "1", false},
                                        {Invoice, "Инвойс", "ODOC", "TYPE", "2", false},
                                        {LoadAct, "Акт загрузки", "ODOC", "TYPE", "3", false},
                                        {Inspection, "Акт досмотра", "ATD_H", "", "", false},
                                        {Smgs, "Ж/д накладная малой скорости", "SMGS", "", "", false},
                                        {Ttn, "Товаро-транспортная накладная", "TTN", "", "", false},
                                        {UtilFee, "Утилизационный сбор", "UTILHEAD", "", "", false}};
    return s_docs;
}

const QStringList &CopyGoodsDependentIds()
{
    using namespace DeclCopyIds;
    // The lambda runs once, on the first call. The ids come from both document lists, so an id
    // need not be present in a given dialog.
    static const QStringList s_ids = [] {
        QStringList ids;
        for (const char *id : {Weights, Values, Cars, Containers, Markings, Dts, AlkSpr, CardTs, Box40, Box44,
                               UpMain, Supplements})
            ids << QLatin1String(id);
        return ids;
    }();
    return s_ids;
}

// --- the dialog ---------------------------------------------------------------------

TfmCopy::TfmCopy(QWidget *owner, const QString &nd) : TDForm(owner), m_nd(nd)
{
    setObjectName(QStringLiteral("fmCopy"));
    setWindowTitle(QStringLiteral("Выберите документы для копирования"));
    resize(434, 401);
    auto *layout = new QVBoxLayout(this);
    m_allGoods = new QCheckBox(QStringLiteral("Все товары"), this);
    m_allGoods->setObjectName(QStringLiteral("cbAllGoods"));
    m_asIs = new QCheckBox(QStringLiteral("Копировать без изменений"), this);
    m_asIs->setObjectName(QStringLiteral("cbCopyAsIs"));
    m_list = new TZRNCheckListBox(this);
    m_list->setObjectName(QStringLiteral("lbDocuments"));
    layout->addWidget(m_allGoods);
    layout->addWidget(m_asIs);
    layout->addWidget(m_list, 1);
    auto *buttons = new QHBoxLayout;
    m_checkAll = new QPushButton(QStringLiteral("Отметить все"), this);
    m_checkAll->setObjectName(QStringLiteral("btnCheckAll"));
    m_ok = new QPushButton(QStringLiteral("Ok"), this);
    m_ok->setObjectName(QStringLiteral("btnOK"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Отмена"), this);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(m_checkAll);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    // The handlers use clicked, which reacts to the user but not to setChecked(), so code that
    // sets the boxes must call ApplyGoodsEnabling itself.
    connect(m_checkAll, &QPushButton::clicked, this, [this] { m_list->CheckAll(); });
    connect(m_allGoods, &QCheckBox::clicked, this, [this] { ApplyGoodsEnabling(); });
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    m_list->BeginUpdate();
    QStandardItem *main = m_list->AddGroup(QLatin1String(DeclCopyIds::MainGroup),
                                           QStringLiteral("Декларация и основные документы"));
    // AddDocument reads m_nd and m_list, so both have to be set before these loops run.
    for (const TDocInfo &info : CopyMainDocuments())
        AddDocument(main, info);
    QStandardItem *other =
        m_list->AddGroup(QLatin1String(DeclCopyIds::OtherGroup), QStringLiteral("Прочие документы"));
    for (const TDocInfo &info : CopyOtherDocuments())
        AddDocument(other, info);
    m_list->EndUpdate();
    m_list->expandAll();
    // Called last, when the controls and the list items that the state functions work on exist.
    Construct();
}

TfmCopy::~TfmCopy()
{
    // Runs however the dialog was closed, so the check marks are remembered after Cancel too. The
    // child widgets are still alive here, because the base class destructor deletes them later.
    SaveChoices();
}

void TfmCopy::AddDocument(QStandardItem *group, const TDocInfo &info)
{
    // An entry with an empty table name skips the query and is offered for every declaration.
    if (*info.table && !CopyGroupExists(info, m_nd))
        return;
    const QString id = QLatin1String(info.id);
    m_list->AddItem(group, id, QString::fromUtf8(info.caption),
                    ReadUserSettingBool(s_copySection, id, info.checked));
}

QString TfmCopy::GetSectionName() const
{
    return s_copySection;
}

void TfmCopy::LoadState(const QString &section)
{
    TDForm::LoadState(section);
    // The options are read from the fixed section s_copySection, not from the section passed in;
    // both default to checked.
    m_allGoods->setChecked(ReadUserSettingBool(s_copySection, QLatin1String(DeclCopyIds::AllGoods), true));
    m_asIs->setChecked(ReadUserSettingBool(s_copySection, QLatin1String(DeclCopyIds::CopyAsIs), true));
    // setChecked() emits no clicked signal, so the enabling has to be brought in line by hand.
    ApplyGoodsEnabling();
}

void TfmCopy::SaveState(const QString &section)
{
    TDForm::SaveState(section);
    SaveChoices();
}

void TfmCopy::SaveChoices()
{
    WriteUserSettingBool(s_copySection, QLatin1String(DeclCopyIds::AllGoods), m_allGoods->isChecked());
    WriteUserSettingBool(s_copySection, QLatin1String(DeclCopyIds::CopyAsIs), m_asIs->isChecked());
    // A group missing from this dialog is not written, so its saved choice survives for a
    // declaration that does have rows for it.
    for (const QList<TDocInfo> *docs : {&CopyMainDocuments(), &CopyOtherDocuments()})
        for (const TDocInfo &info : *docs)
            if (m_list->FindItem(QLatin1String(info.id)))
                WriteUserSettingBool(s_copySection, QLatin1String(info.id),
                                     m_list->IsChecked(QLatin1String(info.id)));
}

void TfmCopy::ApplyGoodsEnabling()
{
    m_list->BeginUpdate();
    // Switches the dependent items on or off together with the all-goods option; GetSelection
    // leaves disabled items out.
    m_list->SetItemsEnabled(m_allGoods->isChecked(), CopyGoodsDependentIds());
    m_list->EndUpdate();
}

bool TfmCopy::GetSelection(QStringList &list) const
{
    m_list->GetChecked(list);
    // Both options are inserted at the front, the all-goods one last, so it ends up first. With
    // both checked and only Cmr marked, the list is AllGoods, CopyAsIs, Cmr.
    if (m_asIs->isChecked())
        list.insert(0, QLatin1String(DeclCopyIds::CopyAsIs));
    if (m_allGoods->isChecked())
        list.insert(0, QLatin1String(DeclCopyIds::AllGoods));
    return !list.isEmpty();
}

TfmCopy::TRunner TfmCopy::SetRunner(TRunner runner)
{
    // Returns the previous runner, so a caller can put it back when done.
    return std::exchange(CopyDialogRunner(), std::move(runner));
}

int TfmCopy::Run()
{
    const TRunner &runner = CopyDialogRunner();
    // The runner's result is read like that of exec(): SelectDocuments accepts only
    // QDialog::Accepted.
    return runner ? runner(*this) : exec();
}

// --- the module ---------------------------------------------------------------------

void TZRNCopyManager::Initialize()
{
    Name = QStringLiteral("Менеджер копирования декларации");
    Version = QStringLiteral("1.0");
    // Added with |= to keep flags that are already set.
    EventFlags |= efServerStarted | efCloseTables;
}

HRESULT TZRNCopyManager::QueryInterfaceMore(REFIID iid, void **object)
{
    if (iid == IID_IZRNCopyManager) {
        *object = static_cast<IZRNCopyManager *>(this);
        // The caller receives a counted reference and has to release it.
        AddRef();
        return S_OK;
    }
    return TZRNModule::QueryInterfaceMore(iid, object);
}

int TZRNCopyManager::SelectDocuments(const QString &nd)
{
    // Cleared before the dialog opens, so Cancel leaves an empty selection and not the one from an
    // earlier run.
    m_selection.clear();
    TfmCopy dialog(nullptr, nd);
    if (dialog.Run() != QDialog::Accepted)
        return 1;
    // The result is ignored on purpose of the return code: OK with nothing marked still returns 0,
    // with an empty selection.
    dialog.GetSelection(m_selection);
    return 0;
}

HRESULT TZRNCopyManager::GetSelection(IZRNStrings **strings)
{
    if (!strings)
        return E_POINTER;
    *strings = nullptr;
    struct TAdapter : TZRNStringsAdapter
    {
        explicit TAdapter(QStringList *list) : TZRNStringsAdapter(list) {}
    };
    // The adapter is built over the manager's own list, and Detach passes its reference to the
    // caller, who has to release it.
    ComPtr<TAdapter> adapter = MakeCom<TAdapter>(&m_selection);
    *strings = adapter.Detach();
    return S_OK;
}

bool TZRNCopyManager::IsSelected(const QString &id)
{
    // The two options can be asked for like documents, since their ids stand in the same list.
    return m_selection.contains(id);
}

void RegisterCopyManagerClass()
{
    // The static keeps one factory for the whole run, and a repeated call registers that same
    // factory again. The lambda calls Initialize before it hands the object out, so a caller does
    // not see it without name and version.
    static const ComPtr<TComObjectFactory> s_factory = MakeCom<TComObjectFactory>(CLSID_ZRNCopyManager, [] {
        auto object = MakeCom<TZRNCopyManager>();
        object->Initialize();
        return object.As<IUnknown>();
    });
    RegisterInternalClassFactory(CLSID_ZRNCopyManager, s_factory.get());
}
