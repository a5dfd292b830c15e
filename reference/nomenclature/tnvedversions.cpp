// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/tnvedversions.h"

#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QtCore/QDate>

#include <cmath>

// Keeps the nomenclature versions with their validity dates, answers which one holds for a number
// or a date, and runs the user's choice of a code. Add fills the manager, and its lookups work on
// that list plus two remembered entries, the highest number and the latest end. The free functions
// reach a version source, dialog or dictionary through HostService, so they depend on what the
// host offers at the time of the call. The selection functions take a version, given or found by
// date, and some leave their result in the three globals here.
QString SelectedTnvedCode;
QString SelectedTnvedName;
int SelectedTnvedVersion = 0;

namespace {

// The copy holds a reference of its own, which Detach passes to the caller, so the manager keeps
// its own. A null target is allowed, for callers that only want the yes or no.
void TnvedVersionsHandOut(const ComPtr<IZRNTnvedVersion> &found, IZRNTnvedVersion **version)
{
    if (version)
        *version = ComPtr<IZRNTnvedVersion>(found).Detach();
}

} // namespace

TZRNTnvedVersion::TZRNTnvedVersion(int version, QString name, QString description, TDateTime dateBegin,
                                   TDateTime dateEnd)
    : m_version(version), m_name(std::move(name)), m_description(std::move(description)),
      m_dateBegin(dateBegin), m_dateEnd(dateEnd)
{}

TZRNTnvedVersionManager::TZRNTnvedVersionManager() : m_versions(std::make_shared<TTnvedVersionRefs>()) {}

int TZRNTnvedVersionManager::GetMaxVersion()
{
    return m_highest ? m_highest->GetVersion() : 3;
}

HRESULT TZRNTnvedVersionManager::GetCurrent(IZRNTnvedVersion **version)
{
    if (version)
        *version = nullptr;
    // Add never sets a current version, so this fails until SetCurrentForDate has succeeded once.
    if (!m_current)
        return E_FAIL;
    TnvedVersionsHandOut(m_current, version);
    return S_OK;
}

bool TZRNTnvedVersionManager::FindByNumber(int number, IZRNTnvedVersion **version)
{
    if (version)
        *version = nullptr;
    // A number at or above the highest gives the highest version: with 5 and 7 in the list, 9
    // gives 7. Below it only an exact match counts, so 6 finds nothing.
    if (m_highest && m_highest->GetVersion() <= number) {
        TnvedVersionsHandOut(m_highest, version);
        return true;
    }
    for (const ComPtr<IZRNTnvedVersion> &v : std::as_const(*m_versions))
        if (v->GetVersion() == number) {
            TnvedVersionsHandOut(v, version);
            return true;
        }
    return false;
}

bool TZRNTnvedVersionManager::FindForDate(TDateTime date, IZRNTnvedVersion **version)
{
    if (version)
        *version = nullptr;
    if (date == 0)
        date = NowDateTime();
    if (m_latestEnding && m_latestEnding->GetDateEnd() <= date) {
        TnvedVersionsHandOut(m_latestEnding, version);
        return true;
    }
    // The end date is a whole valid day, hence the + 1: a version ending on day 100 still holds at
    // 100.5 but not at 101. Where ranges overlap, the version added first wins.
    for (const ComPtr<IZRNTnvedVersion> &v : std::as_const(*m_versions))
        if (v->GetDateBegin() <= date && date < v->GetDateEnd() + 1) {
            TnvedVersionsHandOut(v, version);
            return true;
        }
    return false;
}

HRESULT TZRNTnvedVersionManager::SetCurrentForDate(TDateTime date, IZRNTnvedVersion **version)
{
    ComPtr<IZRNTnvedVersion> found;
    // The search goes into a local first, so a failed one leaves the previous current version in
    // place.
    if (!FindForDate(date, found.put())) {
        if (version)
            *version = nullptr;
        return E_FAIL;
    }
    m_current = found;
    TnvedVersionsHandOut(found, version);
    return S_OK;
}

// The list object shares the manager's container instead of copying it, and the shared pointer
// keeps that container alive if the manager goes first.
HRESULT TZRNTnvedVersionManager::GetList(IZRNTnvedVersionList **list)
{
    if (!list)
        return E_POINTER;
    *list = MakeCom<TZRNTnvedVersionList>(m_versions).Detach();
    return S_OK;
}

HRESULT TZRNTnvedVersionManager::Add(IZRNTnvedVersion *version)
{
    if (!version)
        return E_POINTER;
    const ComPtr<IZRNTnvedVersion> v(version);
    m_versions->append(v);
    // The strict comparisons here and below keep the earlier version on a tie. Duplicates are not
    // filtered out of the list.
    if (!m_highest || v->GetVersion() > m_highest->GetVersion())
        m_highest = v;
    if (!m_latestEnding || v->GetDateEnd() > m_latestEnding->GetDateEnd())
        m_latestEnding = v;
    return S_OK;
}

HRESULT TZRNTnvedVersionList::Next(IZRNTnvedVersion **version)
{
    if (version)
        *version = nullptr;
    // The index starts at -1 and moves before the read, so the first call gives entry 0; on an
    // empty list it becomes 0 and the call fails.
    if (m_index < int(m_versions->size()))
        ++m_index;
    if (m_index >= int(m_versions->size()))
        return E_FAIL;
    TnvedVersionsHandOut(m_versions->at(m_index), version);
    return S_OK;
}

TTnvedSearchRec::TTnvedSearchRec(int version, int id, QString code, QString text, QString searchText)
    : m_id(id), m_code(std::move(code)), m_text(std::move(text)), m_searchText(std::move(searchText)),
      m_version(version)
{}

ComPtr<TTnvedSearchRec> TTnvedSearchRec::CreateFromQuery(TDataSet *query, const QString &searchText)
{
    return MakeCom<TTnvedSearchRec>(query->FieldByName(QStringLiteral("VERSION"))->AsInteger(),
                                    query->FieldByName(QStringLiteral("ID"))->AsInteger(),
                                    query->FieldByName(QStringLiteral("CODE"))->AsString(),
                                    query->FieldByName(QStringLiteral("TEXT"))->AsString(), searchText);
}

ETnvedVersionNotFound::ETnvedVersionNotFound()
    : EZRNError(QStringLiteral("Не найдена версия ТН ВЭД для указанной даты"))
{}

int CurrentYear()
{
    return QDate::currentDate().year();
}

int CurrentYearMinus2()
{
    return CurrentYear() - 2;
}

int FindTnvedVersionForDate(TDateTime date)
{
    const ComPtr<IZRNTnvedVersions> versions = HostService<IZRNTnvedVersions>();
    if (!versions)
        throw EZRNError(QStringLiteral("Интерфейс IZRNTnvedVersions не поддерживается"));
    if (date == 0)
        date = NowDateTime();
    ComPtr<IZRNTnvedVersion> found;
    if (!versions->FindForDate(date, found.put()) || !found)
        throw ETnvedVersionNotFound();
    return found->GetVersion();
}

// Only the missing version is caught; the EZRNError for a host without versions still reaches the
// caller.
int GetTnvedVersionForDate(bool silent, TDateTime date)
{
    try {
        return FindTnvedVersionForDate(date);
    } catch (const ETnvedVersionNotFound &e) {
        if (!silent)
            ShowErrorOncePerSession(e.message(), QStringLiteral("KEY_TNVED_VERSION_NOT_FOUND"));
        // The fallback is a plain year, not looked up in the list. A date of 0 is still 0 here and
        // counts as past, so in 2030 it gives 2028.
        return date <= NowDateTime() ? CurrentYearMinus2() : CurrentYear();
    }
}

bool SelectTnvedCodeInVersion(int &version, QString &code)
{
    const ComPtr<IZRNTnvedCodeDialog> dialog = HostService<IZRNTnvedCodeDialog>();
    if (!dialog)
        return false;
    SelectedTnvedVersion = version;
    SelectedTnvedCode.clear();
    SelectedTnvedName.clear();
    // The dialog writes to the globals, and the caller's version and code change only after S_OK.
    // The globals were already reset above, so a refused choice loses the previous one.
    if (dialog->SelectCode(&SelectedTnvedVersion, code, &SelectedTnvedCode, &SelectedTnvedName) != S_OK)
        return false;
    code = SelectedTnvedCode;
    version = SelectedTnvedVersion;
    return true;
}

bool SelectTnvedCode(QString &code)
{
    int version = GetTnvedVersionForDate(true, 0);
    return SelectTnvedCodeInVersion(version, code);
}

bool SelectTnvedCodeByKeys(int &version, QString &code, QString &name)
{
    const ComPtr<IZRNTnvedDictionary> dictionary = HostService<IZRNTnvedDictionary>();
    if (!dictionary)
        return false;
    // The values must stand in the order of the field names in the Select call, VERSION before
    // CODE.
    const QVariantList keys{QVariant(qint32(version)), QVariant(code)};
    if (dictionary->Select(QVariant(), QStringLiteral("VERSION;CODE"), QVariant(keys)) != S_OK)
        return false;
    code = dictionary->GetValue(QStringLiteral("CODE"));
    name = dictionary->GetValue(QStringLiteral("KRNAIM"));
    bool ok = false;
    const int chosen = dictionary->GetValue(QStringLiteral("VERSION")).toInt(&ok);
    // A version that does not read as a number becomes 3, the same number GetMaxVersion gives for
    // an empty list.
    version = ok ? chosen : 3;
    return true;
}

// The result goes only to the arguments; the Selected globals stay as they were.
bool SelectTnvedCodeAndName(QString &code, QString &name)
{
    int version = GetTnvedVersionForDate(true, 0);
    return SelectTnvedCodeByKeys(version, code, name);
}

bool SelectTnvedCodeForDate(const QString &code, TDateTime date)
{
    SelectedTnvedVersion = GetTnvedVersionForDate(true, date);
    SelectedTnvedCode = code;
    // The globals are passed by reference, so the dictionary's choice lands directly in them.
    return SelectTnvedCodeByKeys(SelectedTnvedVersion, SelectedTnvedCode, SelectedTnvedName);
}

bool SelectTnvedCodeFrom(int version, const QString &code)
{
    SelectedTnvedVersion = version;
    SelectedTnvedCode = code;
    return SelectTnvedCodeByKeys(SelectedTnvedVersion, SelectedTnvedCode, SelectedTnvedName);
}
