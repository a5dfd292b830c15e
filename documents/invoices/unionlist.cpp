// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/invoices/unionlist.h"

#include "data/codecs/hashes.h"
#include "declaration/model/dm.h"
#include "declaration/model/typeconditions.h"
#include "platform/db/field.h"
#include "reference/nomenclature/tnvedintf.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QScopeGuard>

namespace {

// Decides which invoice rows fall into one goods item. GetKeyFields, overridden by each kind of
// list, picks fields of the current row of ODoc_d; BuildKey turns their texts into one key, and
// the hash table maps that key to a group number. A caller takes CurrentKey, asks FindGroup, and
// on 0 gives a new number to AddGroup. An empty key is neither found nor stored, which leaves such
// rows ungrouped.
const char *const s_unionDetailFields[] = {"G317IZG", "G317TVZ", "G31_14", "G31_15_MOD", "G31_15"};

// A field that ODoc_d lacks is left out of the key without an error.
void UnionAddField(TFieldList &list, const char *name)
{
    if (TField *f = dm->ODoc_d->FindField(QLatin1String(name)))
        list.append(f);
}

} // namespace

// ---- TG32HashTable --------------------------------------------------------------

TG32HashTable::TG32HashTable(QObject *owner) : TcdsTable(owner)
{
    FieldDefs().Add(QStringLiteral("HASH"), ftString, 32);
    FieldDefs().Add(QStringLiteral("G32"), ftInteger, 0);
    CreateDataSet();
    SetLogChanges(false);
    SetIndexFieldNames(QStringLiteral("HASH"));
}

void TG32HashTable::AddHash(const QString &hash, int number)
{
    // Nothing here looks for an equal key, so callers ask FindHash first.
    Append();
    Fields(0)->SetAsString(hash);
    Fields(1)->SetAsInteger(number);
    Post();
}

// The 0 for a missing key means that group numbers must start at 1.
int TG32HashTable::FindHash(const QString &hash)
{
    return FindKey({hash}) ? Fields(1)->AsInteger() : 0;
}

// ---- TCustomUnionList ---------------------------------------------------------------

TCustomUnionList::TCustomUnionList(const QString &rateDate, IZRNTnvedManager3 *service)
    : m_rateDate(rateDate), m_service(service), m_hash(std::make_unique<TG32HashTable>())
{}

TCustomUnionList::~TCustomUnionList() = default;

void TCustomUnionList::GetKeyFields(TFieldList &list)
{
    list.clear();
}

// The closing bar keeps neighbours apart: "AB", "C" gives "AB|C|" and "A", "BC" gives "A|BC|".
// Blank fields still leave their bars, so rows that are blank alike share a key.
QString TCustomUnionList::BuildKey(const TFieldList &fields) const
{
    QString text;
    text.reserve(160); // the key texts of a row, room made once
    for (const TField *f : fields) {
        text += f->AsString();
        text += u'|';
    }
    if (text.isEmpty())
        return text;
    QString digest;
    if (HashString(haMD5, text, digest) != hrSuccess)
        return text;
    return digest;
}

QString TCustomUnionList::CurrentKey()
{
    TFieldList fields;
    GetKeyFields(fields);
    return BuildKey(fields);
}

int TCustomUnionList::FindGroup(const QString &key)
{
    return key.isEmpty() ? 0 : m_hash->FindHash(key);
}

void TCustomUnionList::AddGroup(const QString &key, int number)
{
    if (!key.isEmpty())
        m_hash->AddHash(key, number);
}

void TCustomUnionList::AddDetailFields(TFieldList &list)
{
    if (!m_service)
        return;
    // The declaration type is tested first, which spares the nomenclature query for types that
    // never use the detail fields.
    const int type = GetDeclType();
    if (type != 2 && type != 230 && type != 231 && type != 254)
        return;
    const TField *code = dm->ODoc_d->FindField(QStringLiteral("G33"));
    const QString g33 = code ? code->AsString() : QString();
    if (m_service->HasFeature(m_rateDate.toInt(), g33, QStringLiteral("83")) == S_OK)
        return; // the code is in the list: its goods need no telling apart
    for (const char *name : s_unionDetailFields)
        UnionAddField(list, name);
}

// ---- TDefaultUnionList ------------------------------------------------------------

TDefaultUnionList::TDefaultUnionList(const QString &rateDate, IZRNTnvedManager3 *service)
    : TCustomUnionList(rateDate, service), m_byCountry(CfgNoMergeGoods())
{}

void TDefaultUnionList::GetKeyFields(TFieldList &list)
{
    list.clear();
    for (const char *name : {"G33", "G334", "G332", "G202", "G2021"})
        UnionAddField(list, name);
    if (m_byCountry)
        UnionAddField(list, "G34");
    AddDetailFields(list);
}

// Rows with keys A, B, A are numbered 1, 2, 1. A row with an empty key gets a number of its own,
// because AddGroup does not remember it. GroupID is not among the key fields, so writing it does
// not change later keys.
void TDefaultUnionList::FillGroupIDs()
{
    TcdsTable *rows = dm->ODoc_d;
    const QVariant at = rows->BeginKeepPosition();
    const auto back = qScopeGuard([&] { rows->EndKeepPosition(at); });
    TField *groupId = rows->FieldByName(QStringLiteral("GroupID"));
    int counter = 0;
    for (rows->First(); !rows->Eof(); rows->Next()) {
        const QString key = CurrentKey();
        int number = FindGroup(key);
        rows->Edit();
        if (number == 0) {
            number = ++counter;
            AddGroup(key, number);
        }
        groupId->SetAsInteger(number);
        rows->Post();
    }
}

// ---- TExportUnionList -------------------------------------------------------------

TExportUnionList::TExportUnionList(const QString &rateDate, const QStringList &fieldNames,
                                   IZRNTnvedManager3 *service)
    : TCustomUnionList(rateDate, service)
{
    // The fields are looked up once, so ODoc_d must keep them as long as this list is used.
    for (const QString &name : fieldNames)
        if (TField *f = dm->ODoc_d->FindField(name))
            m_fields.append(f);
}

void TExportUnionList::GetKeyFields(TFieldList &list)
{
    list = m_fields;
    // Detail fields only refine a key. Added to an empty list they would start grouping rows
    // although no field was chosen.
    if (!list.isEmpty())
        AddDetailFields(list);
}

// ---- TGroupIDUnionList ------------------------------------------------------------

TGroupIDUnionList::TGroupIDUnionList(const QString &declType, IZRNTnvedManager3 *service)
    : TCustomUnionList(declType, service)
{}

void TGroupIDUnionList::GetKeyFields(TFieldList &list)
{
    list.clear();
    UnionAddField(list, "GroupID");
}
