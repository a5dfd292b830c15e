// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/editors/addresslists.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "declaration/editors/addresses.h"
#include "declaration/editors/editorservices.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"

#include <QtCore/QCryptographicHash>

namespace {

// Shows a participant's additional addresses in a grid over an address table and edits each row in
// the address dialog. Init lets the subclass narrow the source table through OpenAddressTable,
// then binds the grid to m_table, the table that EditCurrentAddress and done also work on. The
// adjustment variant takes a digest of the rows once they are open and compares it again at
// closing to record a correction. The free functions at the end pick the variant and its source
// table and run the list modally.
struct TAddressListColumn
{
    const char *field;
    const char *title;
    int width; // wide enough for the title
};

// The array order is the column order in the grid. buildColumns skips an entry whose field the
// bound table lacks.
const TAddressListColumn s_addressListColumns[] = {
    {"KINDCODE", "Вид", 50},
    {"POSTALCODE", "Почтовый индекс", 125},
    {"COUNTRYCODE", "Код страны", 95},
    {"REGION", "Регион", 150},
    {"DISTRICT", "Район", 150},
    {"TOWN", "Город", 150},
    {"CITY", "Населенный пункт", 150},
    {"STREETHOUSE", "Улица", 180},
    {"HOUSE", "Дом/корпус/строение", 150},
    {"ROOM", "Офис/квартира", 110},
    {"OKTMO", "Код OKTMO", 90},
    {"OKATO", "Код OKATO", 90},
    {"AOGUID", "ФИАС", 120},
    {"AOID", "ФИАС", 120},
    {"POSTOFFICEBOXID", "Номер аб. ящика", 120},
};

} // namespace

// Walks the table itself, so the caller's current row is lost: the cursor ends on the first row.
// Row order counts, so the same addresses in another order give another digest.
QString AddressListDigest(TDataSet *table)
{
    if (!table || !table->Active() || table->IsEmpty())
        return QString();
    const QStringList names = AddressTableFields();
    QStringList rows;
    for (table->First(); !table->Eof(); table->Next()) {
        QStringList values;
        for (const QString &name : names) {
            TField *field = table->FindField(name);
            // A missing field adds an empty value instead of being skipped, which keeps the later
            // values in their positions.
            values.append(field ? field->AsString() : QString());
        }
        rows.append(values.join(u'|'));
    }
    table->First();
    // MD5 in hex is 32 characters, so a table with rows never digests to the empty text returned
    // above.
    return QString::fromLatin1(
        QCryptographicHash::hash(rows.join(u'\n').toUtf8(), QCryptographicHash::Md5).toHex());
}

// ---- TfmAddressList ----

TfmAddressList::TfmAddressList(QWidget *owner) : TFormKlass(owner)
{
    setObjectName(QStringLiteral("fmAddressList"));
    setWindowTitle(QStringLiteral("Список дополнительных адресов"));
    SetRememberModes(true);
    tbFullInfo->setVisible(true);
    mFullInfo->setVisible(true);
    // The column is ignored because the dialog edits the whole row, whichever cell the request
    // came from.
    SetOnSelectFromDictionary([this](TColumnEh *) { EditCurrentAddress(); });
}

TfmAddressList::~TfmAddressList()
{
    dsKlass->SetDataSet(nullptr);
}

void TfmAddressList::Init(TcdsTable *sourceTable)
{
    OpenAddressTable(sourceTable);
    // Without a table from OpenAddressTable, as with the base version, the source itself is shown
    // unfiltered.
    if (!m_table)
        m_table = sourceTable;
    if (m_table && !m_table->Active())
        m_table->Open();
    dsKlass->SetDataSet(m_table);
    buildColumns();
    SetSelectEnabled(false);
}

void TfmAddressList::OpenAddressTable(TcdsTable *) {}

void TfmAddressList::buildColumns()
{
    if (!m_table)
        return;
    KlassGrid->ClearColumns(); // the grid made default columns when an open table was bound
    for (const TAddressListColumn &column : s_addressListColumns)
        if (m_table->FindField(QLatin1String(column.field)))
            KlassGrid->AddColumn(QLatin1String(column.field), QString::fromUtf8(column.title), column.width);
}

void TfmAddressList::SetFullInfo(bool on)
{
    TFormKlass::SetFullInfo(false); // the list's own full view is not used
    if (on && !m_editing)
        EditCurrentAddress();
}

// Returns false without showing a dialog when the table is absent or closed, or when a call is
// already in progress.
bool TfmAddressList::EditCurrentAddress()
{
    if (!m_table || !m_table->Active() || m_editing)
        return false;
    // Held while the modal dialog runs, so a second request from the list cannot open another
    // dialog over the same row.
    m_editing = true;
    // An empty list gets a fresh row for the dialog to bind to. If the dialog is not accepted, the
    // Cancel below drops that row again.
    if (m_table->IsEmpty()) {
        m_table->Append();
        InitNewAddress(m_table);
    }
    auto dialog = std::make_unique<TfmAddrEdit>(this);
    dialog->dsAddress->SetDataSet(m_table);
    dialog->UpdateControlStates(dialog->IsReadOnly(), true);
    dialog->PrepareEdit(true);
    const bool ok = dialog->exec() == 1;
    // The dialog is destroyed before the row is posted or cancelled, so its controls do not react
    // to that change.
    dialog.reset();
    if (ok)
        PostOrCancel(m_table);
    else if (IsEditState(m_table->State()))
        m_table->Cancel();
    m_editing = false;
    return ok;
}

// The result is not consulted: a row still being edited is posted whether the list closes with OK
// or not. m_finished keeps a second call from repeating the work.
void TfmAddressList::done(int result)
{
    if (!m_finished && m_table && m_table->Active()) {
        m_finished = true;
        if (IsEditState(m_table->State()))
            PostOrCancel(m_table);
        // With cached updates a posted row stays in the local cache until it is applied, so this
        // has to follow the post.
        if (m_table->CachedUpdates())
            m_table->ApplyUpdates(0);
    }
    TFormKlass::done(result);
}

// ---- TfmNGRAddrList ----

TfmNGRAddrList::TfmNGRAddrList(QWidget *owner, const QString &ngr) : TfmAddressList(owner), m_ngr(ngr)
{
    setObjectName(QStringLiteral("fmNGRAddrList"));
}

TfmNGRAddrList::TfmNGRAddrList(QWidget *owner, const QString &ngr, TcdsTable *sourceTable)
    : TfmNGRAddrList(owner, ngr)
{
    // A virtual call made in a constructor reaches only the class under construction, so Init uses
    // this class's OpenAddressTable here. TfmKDTAddrList therefore starts from the constructor
    // without Init and calls Init itself.
    Init(sourceTable);
}

TfmNGRAddrList::~TfmNGRAddrList()
{
    // m_subset is destroyed right after this body, before the base destructor runs, so the data
    // source must let go of it here.
    dsKlass->SetDataSet(nullptr);
}

void TfmNGRAddrList::OpenAddressTable(TcdsTable *sourceTable)
{
    if (!sourceTable || !dm)
        return;
    const QString nd = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
    m_subset = sourceTable->CreateSubset(
        QStringLiteral("ND;NGR"), TVarRecArray{QVariant(nd), QVariant(m_ngr)}, true, false, -1, true, true);
    m_table = m_subset.get();
    // New rows take the key values the subset was selected by, so that they belong to it. The
    // handler captures this, which is sound because the list owns the subset.
    if (m_table)
        m_table->OnNewRecord = [this](TDataSet *data) { InitNewAddress(data); };
}

void TfmNGRAddrList::InitNewAddress(TDataSet *dataset)
{
    if (!dm || !dataset)
        return;
    dataset->FieldByName(QStringLiteral("ND"))
        ->SetAsString(dm->Decl->FieldByName(QStringLiteral("ND"))->AsString());
    dataset->FieldByName(QStringLiteral("NGR"))->SetAsString(m_ngr);
}

// ---- TfmKDTAddrList ----

TfmKDTAddrList::TfmKDTAddrList(QWidget *owner, const QString &ngr, TcdsTable *sourceTable)
    : TfmNGRAddrList(owner, ngr)
{
    setObjectName(QStringLiteral("fmKDTAddrList"));
    // The keys must be read before Init, whose OpenAddressTable selects by them. Without a current
    // adjustment row they stay empty and 0.
    if (dm && dm->kdt && dm->kdt->Active() && !dm->kdt->IsEmpty()) {
        m_nd = dm->kdt->FieldByName(QStringLiteral("ND"))->AsString();
        m_npp = dm->kdt->FieldByName(QStringLiteral("NPP"))->AsInteger();
    }
    Init(sourceTable);
    // Taken after Init, when the table is open, and before the user can edit, so it describes the
    // list as first shown.
    m_firstDigest = AddressListDigest(m_table);
}

TfmKDTAddrList::~TfmKDTAddrList() = default;

void TfmKDTAddrList::OpenAddressTable(TcdsTable *sourceTable)
{
    if (!sourceTable)
        return;
    m_subset = sourceTable->CreateSubset(QStringLiteral("ND;NPP;NGR"),
                                         TVarRecArray{QVariant(m_nd), QVariant(m_npp), QVariant(m_ngr)}, true,
                                         false, -1, true, true);
    m_table = m_subset.get();
    if (m_table)
        m_table->OnNewRecord = [this](TDataSet *data) { InitNewAddress(data); };
}

void TfmKDTAddrList::InitNewAddress(TDataSet *dataset)
{
    if (!dataset)
        return;
    dataset->FieldByName(QStringLiteral("ND"))->SetAsString(m_nd);
    dataset->FieldByName(QStringLiteral("NPP"))->SetAsInteger(m_npp);
    dataset->FieldByName(QStringLiteral("NGR"))->SetAsString(m_ngr);
}

// Acts once per list; later calls return at once, so changes made after the first call are not
// compared.
void TfmKDTAddrList::RegisterCorrection()
{
    if (m_registered || !m_table)
        return;
    m_registered = true;
    // A row still being edited is posted first so that the digest covers its values.
    if (IsEditState(m_table->State()))
        PostOrCancel(m_table);
    // an emptied list digests as the empty text, so emptying it is a change too
    const QString digest = AddressListDigest(m_table);
    // For m_ngr "G02" the correction is named "ADDR_LIST_G02".
    if (digest != m_firstDigest)
        BoxEditorServices().RegisterKdtCorrection(m_nd, m_npp, digest, m_firstDigest,
                                                  QStringLiteral("ADDR_LIST_%1").arg(m_ngr));
}

void TfmKDTAddrList::done(int result)
{
    // The comparison comes first; the inherited done then applies cached updates and closes the
    // list.
    RegisterCorrection();
    TfmNGRAddrList::done(result);
}

bool EditAddressList(TfmGEditor *editor, const QString &prefix)
{
    if (!dm)
        return false;
    std::unique_ptr<TfmAddressList> list;
    // The box prefix becomes the list's NGR value, both as the filter and in new rows.
    if (GetKdtMode())
        list = std::make_unique<TfmKDTAddrList>(editor, prefix, dm->KdtAddr);
    else
        list = std::make_unique<TfmNGRAddrList>(editor, prefix, dm->DeclAddr);
    return list->exec() == QDialog::Accepted;
}

bool EditNGRAddressList(TfmGEditor *editor, const QString &prefix)
{
    if (!dm)
        return false;
    auto list = std::make_unique<TfmNGRAddrList>(editor, prefix, dm->DtsAddr);
    return list->exec() == QDialog::Accepted;
}
