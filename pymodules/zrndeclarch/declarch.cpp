// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrndeclarch/declarch.h"

#include "data/intf/zrn_dbmanagerintf.h"
#include "platform/db/dbtypes.h"
#include "services/python/pybridge.h"

#include <QtCore/QDebug>
#include <QtCore/QStringList>

// Walks the host's table list and reports a database's table structure through two callbacks. The
// import adopts the running interpreter and binds the single state object to the host; each walk
// asks that binding for the table list, so it depends on the bind having run. For a kept table the
// fields are gathered, the table callback runs, and the field callback follows with the key flag
// worked out from the primary index.
TZrnDeclArch &TZrnDeclArch::Instance()
{
    // Never deleted, so the binding's destructor does not run during static destruction at exit.
    static TZrnDeclArch *state = new TZrnDeclArch;
    return *state;
}

void InitDeclArchModule()
{
    try {
        AdoptRunningPythonEngine();
        TZrnDeclArch::Instance().Host.Bind();
    } catch (const std::exception &e) {
        qWarning().noquote() << "zrndeclarch:" << QString::fromUtf8(e.what());
    }
}

namespace {

// The names of the first index marked primary, each trimmed.
QStringList declarchKeyFields(IZRNDataset *dataset)
{
    for (int i = 0; i < dataset->GetIndexCount(); ++i) {
        ComPtr<IZRNIndex> index;
        if (FAILED(dataset->GetIndex(i, index.put())) || !index || !(index->GetOptions() & ixPrimary))
            continue;
        QStringList names;
        // "ID; CODE" gives ID and CODE; without the trim the second name would not match its
        // field.
        for (const QString &name : index->GetFields().split(u';', Qt::SkipEmptyParts))
            names.append(name.trimmed());
        return names;
    }
    return {};
}

} // namespace

bool WalkDeclarationTables(const QString &database,
                           const std::function<void(const QString &, const QString &)> &table,
                           const std::function<void(const TDeclArchField &)> &field)
{
    const TPyHostBinding &host = TZrnDeclArch::Instance().Host;
    if (!host.HostServer())
        return false;
    const ComPtr<ITableList> tables = host.Service<ITableList>();
    if (!tables)
        return false;
    for (int at = tables->GetFirstIndex(database); at >= 0; at = tables->GetNextIndex(database, at)) {
        ComPtr<IZRNDataset> dataset;
        if (FAILED(tables->GetDataset(at, dataset.put())) || !dataset)
            continue;
        // Gathered before anything is reported: ND may be the last field, and the table must be
        // announced ahead of its fields.
        QList<ComPtr<IZRNField>> fields;
        bool hasNd = false;
        for (int i = 0; i < dataset->GetFieldCount(); ++i) {
            ComPtr<IZRNField> f;
            if (FAILED(dataset->GetField(i, f.put())) || !f)
                continue;
            hasNd = hasNd || f->GetFieldName().toUpper() == QLatin1String("ND");
            fields.append(f);
        }
        if (!hasNd)
            continue;
        table(dataset->GetTableName(), dataset->GetFullName());
        const QStringList keys = declarchKeyFields(dataset.get());
        for (const ComPtr<IZRNField> &f : std::as_const(fields)) {
            // The ND test above counts a field of any kind; only kind 0 is passed on.
            if (f->GetFieldKind() != 0)
                continue;
            TDeclArchField d;
            d.name = f->GetFieldName();
            d.dataType = f->GetDataType();
            d.required = f->GetRequired();
            d.displayLabel = f->GetDisplayLabel();
            d.key = keys.contains(d.name, Qt::CaseInsensitive);
            d.size = f->GetSize();
            field(d);
        }
    }
    return true;
}
