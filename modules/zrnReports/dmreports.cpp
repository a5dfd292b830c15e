// SPDX-License-Identifier: GPL-3.0-or-later
#include "modules/zrnReports/dmreports.h"

#include "data/client/cdstable.h"
#include "data/client/aliasservers.h"
#include "data/client/zrnalias.h"
#include "data/schema/datastruct.h"
#include "data/schema/schema.h"
#include "framework/core/data3ini.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/menus/tbitem.h"
#include "framework/menus/zrn_menus.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>

#include <utility>

namespace zrnreports {

namespace {

// The object that dmReports() returns. The first TdmReports made takes the place if it is free,
// and its destructor clears it; the pointer does not own the object.
TdmReports *s_dmReports = nullptr;

// The two INI sections: the choices for printing on a blank and those for plain printing. Other
// names here would leave the choices already saved unread.
const QString s_forBlankSection = QStringLiteral("Бланки");
const QString s_forPlainSection = QStringLiteral("Дубликаты");

// Finds the "type=name" line whose part before the first equals sign matches the type, whatever
// the letter case. Lines without the sign are passed over; -1 means no match.
int BlanksIndexOfType(const QStringList &lines, const QString &type)
{
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0 && QStringView(line).left(eq).compare(type, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Returns all that follows the first equals sign, so a name may contain further ones: "A=x=y"
// gives "x=y". A missing type and an empty name both give an empty string.
QString BlanksValueOfType(const QStringList &lines, const QString &type)
{
    const int i = BlanksIndexOfType(lines, type);
    return i < 0 ? QString() : lines.at(i).mid(lines.at(i).indexOf(u'=') + 1);
}

// Keeps one line per type. An empty name removes the line, a known type keeps its spelling and
// gets the new name, and an unknown type is added at the end.
void BlanksSetValue(QStringList &lines, const QString &type, const QString &name)
{
    const int i = BlanksIndexOfType(lines, type);
    if (name.isEmpty()) {
        if (i >= 0)
            lines.removeAt(i);
    } else if (i >= 0) {
        lines[i] = lines.at(i).left(lines.at(i).indexOf(u'=')) + u'=' + name;
    } else {
        lines << type + u'=' + name;
    }
}

// A missing field and a null value both count as false.
bool BlanksBool(const TcdsTable *table, const char *field)
{
    const TField *f = table->FindField(QLatin1String(field));
    return f && !f->IsNull() && f->AsBoolean();
}

} // namespace

TdmReports *dmReports()
{
    return s_dmReports;
}

void SetDmReports(TdmReports *dm)
{
    s_dmReports = dm;
}

// ---- TBlankSettings ----

TBlankSettings::TBlankSettings(QString fileName)
    : m_fileName(fileName.isEmpty() ? QStringLiteral("Blanks.ini") : std::move(fileName))
{}

void TBlankSettings::Load()
{
    const TData3Ini ini(m_fileName);
    m_forBlank = ini.ReadSectionValues(s_forBlankSection);
    m_forPlain = ini.ReadSectionValues(s_forPlainSection);
}

// Writes both lists anew. Each section is erased first, since a type removed from the list would
// otherwise stay in the file.
void TBlankSettings::Save() const
{
    TData3Ini ini(m_fileName);
    TIniBatch batch(ini);
    for (const auto &[section, lines] :
         {std::pair{&s_forBlankSection, &m_forBlank}, std::pair{&s_forPlainSection, &m_forPlain}}) {
        ini.EraseSection(*section);
        for (const QString &line : *lines) {
            const qsizetype eq = line.indexOf(u'=');
            // A line without a type before the equals sign is left out.
            if (eq > 0)
                ini.WriteString(*section, line.left(eq), line.mid(eq + 1));
        }
    }
    batch.Commit();
}

// Replaces the earlier choice for this type in the one list and writes the file at once; the other
// list is not touched.
void TBlankSettings::Select(const QString &type, const QString &name, bool blank)
{
    BlanksSetValue(blank ? m_forBlank : m_forPlain, type, name);
    Save();
}

// Does nothing unless the given name is the one selected, so removing some other blank of the type
// leaves the choice and the file as they are.
void TBlankSettings::Unselect(const QString &type, const QString &name)
{
    if (IsSelectedForBlank(type, name))
        BlanksSetValue(m_forBlank, type, QString());
    else if (IsSelectedForPlain(type, name))
        BlanksSetValue(m_forPlain, type, QString());
    else
        return;
    Save();
}

// Called after each post of the table through AfterPost. An unchanged name returns at once, so
// ordinary edits do not rewrite the file.
void TBlankSettings::Rename(const QString &type, const QString &oldName, const QString &newName)
{
    if (oldName == newName)
        return;
    if (IsSelectedForBlank(type, oldName))
        BlanksSetValue(m_forBlank, type, newName);
    else if (IsSelectedForPlain(type, oldName))
        BlanksSetValue(m_forPlain, type, newName);
    else
        return;
    Save();
}

bool TBlankSettings::IsSelectedForBlank(const QString &type, const QString &name) const
{
    // The index is checked as well, because a type without a line reads as an empty string and
    // would otherwise match an empty name. The type ignores letter case, the name does not.
    return BlanksIndexOfType(m_forBlank, type) >= 0 && BlanksValueOfType(m_forBlank, type) == name;
}

bool TBlankSettings::IsSelectedForPlain(const QString &type, const QString &name) const
{
    return BlanksIndexOfType(m_forPlain, type) >= 0 && BlanksValueOfType(m_forPlain, type) == name;
}

QString TBlankSettings::GetSelected(const QString &type, bool blank) const
{
    return BlanksValueOfType(blank ? m_forBlank : m_forPlain, type);
}

// ---- TdmReports ----

TdmReports::TdmReports(IUnknown *server, const QString &iniFile) : Tzrndm(nullptr), Settings(iniFile)
{
    setObjectName(QStringLiteral("dmReports"));
    m_server = ComPtr<IUnknown>(server);
    const TSchema &schema = TSchema::Declaration();
    const TSchemaTable *st = schema.FindDataset(QStringLiteral("Blanks"), QStringLiteral("dmReports"));
    // Without the table's description nothing below can be built, so the constructor fails before
    // it makes the alias or the table.
    if (!st)
        throw EZRNError(QStringLiteral("В структуре данных нет таблицы Blanks"));
    DBBlanks = CreateSchemaAlias(this, "DBBlanks", QStringLiteral("Настройки"));
    Blanks = CreateSchemaClientTable(this, *st, DBBlanks);
    Blanks->SetIndexes(st->indexes);
    Blanks->Loaded();
    bindRules();
    // Without a server the table is still created with its rules, but it is not registered and
    // gets no database from the host.
    if (server) {
        ComPtr<IZRNServer> zrn;
        if (Supports(server, zrn)) {
            ComPtr<IZRNModule> dbManager;
            // Requested before the tables are registered and the database is handed to the alias.
            // The local pointer is dropped at the end of the block.
            zrn->CreateModule(MakeGUID("{15999F6B-2416-4779-8FA8-4A698DDBDD64}"), dbManager.put());
        }
        InitTables(server);
        RegisterTables(server);
        ComPtr<IZRNServer2> database;
        if (Supports(server, database))
            DBBlanks->SetDatabase(database.get());
        AdoptAliasServers(server, {DBBlanks});
    }
    Settings.Load();
    if (!s_dmReports)
        s_dmReports = this;
}

TdmReports::~TdmReports()
{
    freeMenu();
    Blanks->Close();
    // The handlers hold a plain pointer to this object, and the table may live on in the host's
    // list. Cleared handlers keep it from calling into a destroyed object.
    Blanks->OnNewRecord = {};
    Blanks->BeforeDelete = {};
    Blanks->AfterPost = {};
    Blanks->BeforeEdit = {};
    DBBlanks->SetDatabase(nullptr);
    // the host's table list keeps the table's interface until the database
    // manager goes, after the modules
    if (m_server) {
        // Taken out of the Qt ownership, or the base destructor would delete them as children.
        // Without a server they remain children and go with this object.
        Blanks->setParent(nullptr);
        DBBlanks->setParent(nullptr);
    }
    // Another instance may have been set in the meantime; only the object's own entry is cleared.
    if (s_dmReports == this)
        s_dmReports = nullptr;
}

// Puts the record rules on the table: defaults for a new record, protection against deletion, and
// the selected names in Settings following a rename. Suspended switches off the first two while
// LoadSamples writes.
void TdmReports::bindRules()
{
    Blanks->OnNewRecord = [this](TDataSet *ds) {
        if (Suspended)
            return;
        // Ex is 55 for records made through this rule, copies included, and 1 for those
        // LoadSamples writes; the searches use it as the first key part.
        ds->FieldByName(QStringLiteral("Ex"))->SetAsInteger(55);
        ds->FieldByName(QStringLiteral("Preview"))->SetAsBoolean(true);
        ds->FieldByName(QStringLiteral("Nocopy"))->SetAsBoolean(false);
        ds->FieldByName(QStringLiteral("DosPrint"))->SetAsBoolean(false);
        // Otherwise a name left from a cancelled edit would be taken as the old name when the new
        // record is posted.
        m_nameBeforeEdit.clear();
    };
    Blanks->BeforeEdit = [this](TDataSet *ds) {
        m_nameBeforeEdit = ds->FieldByName(QStringLiteral("Name"))->AsString();
    };
    Blanks->BeforeDelete = [this](TDataSet *ds) {
        if (!Suspended && BlanksBool(static_cast<TcdsTable *>(ds), "Nocopy"))
            throw EAbort(); // a protected record stays, without a word
    };
    Blanks->AfterPost = [this](TDataSet *ds) {
        // If the selected blank "A" is renamed to "B", the choice moves to "B" and is saved. The
        // remembered name is cleared afterwards, so it serves one post only.
        Settings.Rename(ds->FieldByName(QStringLiteral("Type"))->AsString(), m_nameBeforeEdit,
                        ds->FieldByName(QStringLiteral("Name"))->AsString());
        m_nameBeforeEdit.clear();
    };
}

void TdmReports::freeMenu()
{
    // The manager was built over the menu tree, so it goes before the root. The root pointer is
    // set to null because this method runs again from AddHostMenu and the destructor.
    m_menuManager.reset();
    delete m_menuRoot;
    m_menuRoot = nullptr;
}

void TdmReports::AddHostMenu()
{
    // The old menu goes first, so a repeated call does not add the items twice, and none is left
    // when the host lacks a window manager or main menu.
    freeMenu();
    ComPtr<IZRNWindowManager> windows;
    ComPtr<IZRNMainMenu> mainMenu;
    if (!m_server || !Supports(m_server.get(), windows) || !Supports(m_server.get(), mainMenu))
        return;
    m_menuRoot = new TTBSubmenuItem(this, QString());
    auto *settings = new TTBSubmenuItem(m_menuRoot, QStringLiteral("Настройки"));
    settings->setObjectName(QStringLiteral("miSettings"));
    m_menuRoot->Add(settings);
    auto *blanks = new TTBItem(settings, QStringLiteral("Бланков печати"));
    blanks->setObjectName(QStringLiteral("miBlanks"));
    blanks->SetShortCut(TextToShortCut(QStringLiteral("Alt+B")));
    blanks->OnClick = [this](QObject *) { RunShowingErrors([this] { ShowBlanksWindow(); }); };
    settings->Add(blanks);
    settings->Add(new TTBSeparatorItem(settings));
    // Made last, when the tree under the root is complete.
    m_menuManager = std::make_unique<TZRNItemManager>(mainMenu.get(), m_menuRoot, windows.get());
}

// Opens the table and sorts it by the three fields that the searches here use. An error is thrown
// again with the table name in the text, so the user sees which table failed.
void TdmReports::OpenBlanks()
{
    try {
        Blanks->Open();
        Blanks->SetIndexFieldNames(QStringLiteral("Ex;Type;Name"));
    } catch (const EZRNError &e) {
        throw EZRNError(QStringLiteral("При открытии таблицы \"%1\" произошла ошибка: %2")
                            .arg(Blanks->TableName, e.message()));
    }
}

// Only notes the wish and the samples folder; the table is opened by EnsureBlanksOpen at the first
// method that needs it.
void TdmReports::OpenBlanksWhenNeeded(const QString &samplesFolder)
{
    m_blanksPending = true;
    m_pendingSamples = samplesFolder;
}

void TdmReports::EnsureBlanksOpen()
{
    // The flag is cleared as it is read, so opening and loading the samples run once for each
    // request, and later calls return here.
    if (!std::exchange(m_blanksPending, false))
        return;
    OpenBlanks();
    LoadSamples(m_pendingSamples);
}

void TdmReports::CloseBlanks()
{
    // Drops a pending request too, so that a later call of EnsureBlanksOpen does not open the
    // table again.
    m_blanksPending = false;
    Blanks->Close();
    DBBlanks->SetConnected(false);
}

// Works in two steps: reads the tab-separated index and the template files into memory, then
// writes all samples to the table in one batch. A missing index file means there are no samples
// and is no error.
void TdmReports::LoadSamples(const QString &folder)
{
    QFile index(QDir(folder).filePath(QStringLiteral("blanks.tsv")));
    if (!index.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    // type, field, file, name, pos, blank, preview, fldord, copies
    struct TSample
    {
        QString type, name, pos;
        bool blank = false, preview = true;
        int order = 0, copies = 0;
        QList<std::pair<QString, QByteArray>> templates;
    };
    QList<TSample> samples;
    while (!index.atEnd()) {
        const QString line = QString::fromUtf8(index.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList parts = line.split(u'\t');
        if (parts.size() < 3)
            continue;
        const QString file = parts.at(2).trimmed();
        // a blank's file is a plain name inside the folder
        if (file.isEmpty() || file.contains(u'/') || file == u".." || file == u".")
            continue;
        // Gives the column's trimmed text, or the default when the column is absent or blank, so a
        // line may end after its third column.
        const auto part = [&](int i, const QString &def) {
            return parts.size() > i && !parts.at(i).trimmed().isEmpty() ? parts.at(i).trimmed() : def;
        };
        TSample sample;
        sample.type = parts.at(0).trimmed();
        sample.name = part(3, QStringLiteral("Образец"));
        sample.pos = part(4, QStringLiteral("1"));
        sample.blank = part(5, QStringLiteral("0")) == u"1";
        sample.preview = part(6, QStringLiteral("1")) == u"1";
        sample.order = part(7, QStringLiteral("0")).toInt();
        sample.copies = part(8, QStringLiteral("0")).toInt();
        QFile content(QDir(folder).filePath(file));
        // An unreadable template drops only its own line; the rest of the index is still read.
        if (!content.open(QIODevice::ReadOnly))
            continue;
        const std::pair<QString, QByteArray> column{parts.at(1).trimmed(), content.readAll()};
        // Lines with the same type and name form one record with several template fields.
        // Position, flags, order and copies are taken from the first of them; later lines add only
        // their template.
        auto same = std::find_if(samples.begin(), samples.end(), [&](const TSample &s) {
            return s.type == sample.type && s.name == sample.name;
        });
        if (same == samples.end()) {
            sample.templates << column;
            samples << sample;
        } else {
            same->templates << column;
        }
    }
    if (samples.isEmpty() || !Blanks->Active())
        return;
    // Keeps the new-record rule from setting Ex to 55 and the other defaults. The guard puts the
    // old value back on an exception as well.
    const bool suspended = std::exchange(Suspended, true);
    const auto restore = qScopeGuard([this, suspended] { Suspended = suspended; });
    Blanks->BeginBatchPost();
    try {
        for (const TSample &s : std::as_const(samples)) {
            // A sample already in the table is updated in place, so loading again makes no
            // duplicates. Records with Ex 55 are never matched here.
            if (Blanks->Locate(QStringLiteral("Ex;Type;Name"), QVariantList{1, s.type, s.name}))
                Blanks->Edit();
            else
                Blanks->Append();
            Blanks->FieldByName(QStringLiteral("Ex"))->SetAsInteger(1);
            Blanks->FieldByName(QStringLiteral("Type"))->SetAsString(s.type);
            Blanks->FieldByName(QStringLiteral("Name"))->SetAsString(s.name);
            Blanks->FieldByName(QStringLiteral("Pos"))->SetAsString(s.pos);
            Blanks->FieldByName(QStringLiteral("Blank"))->SetAsBoolean(s.blank);
            Blanks->FieldByName(QStringLiteral("Preview"))->SetAsBoolean(s.preview);
            // Marks the sample as protected: BeforeDelete refuses to delete it.
            Blanks->FieldByName(QStringLiteral("Nocopy"))->SetAsBoolean(true);
            Blanks->FieldByName(QStringLiteral("DosPrint"))->SetAsBoolean(false);
            Blanks->FieldByName(QStringLiteral("FLDORD"))->SetAsInteger(s.order);
            Blanks->FieldByName(QStringLiteral("copies"))->SetAsInteger(s.copies);
            // A field name that the table does not have is passed over; the record is still
            // written.
            for (const auto &[field, bytes] : s.templates)
                if (TField *f = Blanks->FindField(field))
                    f->SetAsBytes(bytes);
            Blanks->Post();
        }
        Blanks->EndBatchPost();
    } catch (...) {
        // A record still being edited is cancelled before the batch is dropped, then the error
        // goes on to the caller.
        if (Blanks->State() != dsBrowse)
            Blanks->Cancel();
        Blanks->CancelBatchPost();
        throw;
    }
}

// Tells which kinds of samples a type has as bits: 1 for plain, 2 for blank, 3 for both, 0 for
// none.
int TdmReports::GetBlankKinds(const QString &type)
{
    EnsureBlanksOpen();
    int kinds = 0;
    // An active filter could hide samples. The guards run in reverse order, so the index is put
    // back first and the filter after it.
    SaveFilter();
    const auto restore = qScopeGuard([this] { RestoreFilter(); });
    const QString index = Blanks->IndexFieldNames();
    Blanks->SetIndexFieldNames(QStringLiteral("Ex;Type;Name"));
    const auto back = qScopeGuard([this, index] { Blanks->SetIndexFieldNames(index); });
    if (!Blanks->Locate(QStringLiteral("Ex;Type"), QVariantList{1, type}))
        return 0;
    // The index puts records of the same Ex and type next to each other, so the walk ends at the
    // first that differs. It also ends at 3, when nothing more can be learned.
    for (; !Blanks->Eof() && kinds != 3; Blanks->Next()) {
        if (Blanks->FieldByName(QStringLiteral("Ex"))->AsInteger() != 1 ||
            Blanks->FieldByName(QStringLiteral("Type"))->AsString() != type)
            break;
        kinds |= BlanksBool(Blanks, "Blank") ? 2 : 1;
    }
    return kinds;
}

// Switches the filter off and keeps its text and state in members. There is room for one saved
// state, so a second call before RestoreFilter would overwrite the first.
void TdmReports::SaveFilter()
{
    EnsureBlanksOpen();
    m_savedFilter = Blanks->Filter();
    m_savedFiltered = Blanks->Filtered();
    if (m_savedFiltered)
        Blanks->SetFiltered(false);
}

void TdmReports::RestoreFilter()
{
    Blanks->SetFilter(m_savedFilter);
    Blanks->SetFiltered(m_savedFiltered);
}

// Counts up until a name is free among the Ex 55 records of the type. With type "AB", surname
// "FAM" and workplace "01" the first is "AB-FAM(01)-01", then "AB-FAM(01)-02". The search moves
// the table's cursor, and a filter must be off or a taken name could go unnoticed.
QString TdmReports::MakeCopyName(const QString &type)
{
    const ComPtr<IZRNConfig> config = HostService<IZRNConfig>();
    const QString section = QStringLiteral("Настройки\\Прочие");
    const QString surname =
        config ? config->ReadString(section, QStringLiteral("ДекларантФам"), QString()) : QString();
    const QString workplace =
        config ? config->ReadString(section, QStringLiteral("ВорсиланРабочееМесто"), QStringLiteral("01"))
               : QStringLiteral("01");
    // Cut to 37 characters, so that with the hyphen and two digits the name is at most 40 long.
    const QString base = QStringLiteral("%1-%2(%3)").arg(type, surname, workplace).left(37);
    for (int i = 1;; ++i) {
        const QString candidate = QStringLiteral("%1-%2").arg(base).arg(i, 2, 10, QLatin1Char('0'));
        if (!Blanks->Locate(QStringLiteral("Ex;Type;Name"), QVariantList{55, type, candidate}))
            return candidate;
    }
}

// Copies the blank into a new Ex 55 record under a free name and leaves the cursor on it. It
// refuses while Suspended is set, because the new-record rule would then not give the copy its Ex.
// Failures are thrown; the result is true otherwise.
bool TdmReports::CopyBlank(const QString &type, const QString &name, int ex)
{
    // the copy takes Ex 55 and the rest from the new-record rule
    if (Suspended)
        throw EZRNError(QStringLiteral("Таблица бланков не открыта: копирование бланка невозможно."));
    EnsureBlanksOpen();
    Blanks->DisableControls();
    const auto controls = qScopeGuard([this] { Blanks->EnableControls(); });
    // Unlike in GetBlankKinds this index stays in force after the call.
    Blanks->SetIndexFieldNames(QStringLiteral("Ex;Type;Name"));
    SaveFilter();
    QString newName;
    {
        // Restores the filter at the end of this block, also after an error, and before the final
        // search for the copy.
        const auto filter = qScopeGuard([this] { RestoreFilter(); });
        // Comes before the source is located, since looking for a free name moves the cursor.
        newName = MakeCopyName(type);
        if (!Blanks->Locate(QStringLiteral("Ex;Type;Name"), QVariantList{ex, type, name}))
            throw EZRNError(
                QStringLiteral("Внимание! Ошибка установки программы. Произведите полное обновление!"));
        // the fields the new-record rule left empty come from the source
        QList<std::pair<TField *, QVariant>> values;
        // The values are collected before Append, after which the same fields belong to the new
        // record. Fields that are null or not stored in the table are left out.
        for (int i = 0; i < Blanks->FieldCount(); ++i)
            if (TField *f = Blanks->Fields(i); f->FieldKind() == fkData && !f->IsNull())
                values.append({f, f->IsBlob() ? QVariant(f->AsBytes()) : f->AsVariant()});
        Blanks->Append();
        // Only empty fields are filled, so what the rule has set stays: the copy of a protected
        // sample has Nocopy false and can be deleted.
        for (const auto &[field, value] : std::as_const(values))
            if (field->IsNull())
                field->IsBlob() ? field->SetAsBytes(value.toByteArray()) : field->SetAsVariant(value);
        // Set after the loop, which has just filled in the source's name.
        Blanks->FieldByName(QStringLiteral("Name"))->SetAsString(newName);
        Blanks->Post();
    }
    Blanks->Locate(QStringLiteral("Ex;Type;Name"), QVariantList{55, type, newName});
    return true;
}

} // namespace zrnreports
