// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/error/zrnerror.h"
#include "reference/nomenclature/tnvedintf.h"
#include "reference/reference_global.h"

#include <QtCore/QList>

class TDataSet;

// The nomenclature versions: the list the nomenclature module publishes to
// the host, the search hit of the tree search, and the small functions by
// which the rest of the program gets the version valid on a date or lets the
// user pick a code. Main thread only.

// One version; immutable.
class REFERENCE_EXPORT TZRNTnvedVersion final : public TInterfacedObject<IZRNTnvedVersion>
{
public:
    TZRNTnvedVersion(int version, QString name, QString description, TDateTime dateBegin, TDateTime dateEnd);
    int GetVersion() override { return m_version; }
    QString GetName() override { return m_name; }
    TDateTime GetDateBegin() override { return m_dateBegin; }
    TDateTime GetDateEnd() override { return m_dateEnd; }
    QString GetDescription() override { return m_description; }

private:
    int m_version;
    QString m_name;
    QString m_description;
    TDateTime m_dateBegin;
    TDateTime m_dateEnd;
};

using TTnvedVersionRefs = QList<ComPtr<IZRNTnvedVersion>>;

// The version list in the order versions were added (the data module adds
// them newest DBEGIN first), with the highest number and the latest end.
class REFERENCE_EXPORT TZRNTnvedVersionManager final
    : public TInterfacedObject<IZRNTnvedVersionCount, IZRNTnvedMaxVersion, IZRNTnvedVersions>
{
public:
    TZRNTnvedVersionManager();

    int GetCount() override { return int(m_versions->size()); }
    // 3 while the list is empty.
    int GetMaxVersion() override;

    HRESULT GetCurrent(IZRNTnvedVersion **version) override;
    bool FindByNumber(int number, IZRNTnvedVersion **version) override;
    // A date of 0 is now; every date from the latest end on is the
    // latest-ending version; otherwise the first whose range holds the date.
    bool FindForDate(TDateTime date, IZRNTnvedVersion **version) override;
    HRESULT SetCurrentForDate(TDateTime date, IZRNTnvedVersion **version) override;
    HRESULT GetList(IZRNTnvedVersionList **list) override;
    HRESULT Add(IZRNTnvedVersion *version) override;

private:
    ComPtr<IZRNTnvedVersion> m_current;
    std::shared_ptr<TTnvedVersionRefs> m_versions;
    ComPtr<IZRNTnvedVersion> m_highest;
    ComPtr<IZRNTnvedVersion> m_latestEnding;
};

// Walks the manager's list as it is at each call (versions added later are seen).
class REFERENCE_EXPORT TZRNTnvedVersionList final : public TInterfacedObject<IZRNTnvedVersionList>
{
public:
    explicit TZRNTnvedVersionList(std::shared_ptr<TTnvedVersionRefs> versions)
        : m_versions(std::move(versions))
    {}
    HRESULT Next(IZRNTnvedVersion **version) override;

private:
    int m_index = -1;
    std::shared_ptr<TTnvedVersionRefs> m_versions;
};

// One hit of the tree search.
class REFERENCE_EXPORT TTnvedSearchRec final : public TInterfacedObject<IZRNTnvedSearchRec>
{
public:
    TTnvedSearchRec(int version, int id, QString code, QString text, QString searchText);
    // From the current row of a query over TNVTREE (ID, CODE, TEXT, VERSION).
    static ComPtr<TTnvedSearchRec> CreateFromQuery(TDataSet *query, const QString &searchText);

    int GetID() override { return m_id; }
    QString GetCode() override { return m_code; }
    QString GetText() override { return m_text; }
    QString GetSearchText() override { return m_searchText; }
    int GetVersion() override { return m_version; }

private:
    int m_id;
    QString m_code;
    QString m_text;
    QString m_searchText;
    int m_version;
};

class REFERENCE_EXPORT ETnvedVersionNotFound : public EZRNError
{
public:
    ETnvedVersionNotFound();
};

// The choice of the last selection (valid after a positive answer).
REFERENCE_EXPORT extern QString SelectedTnvedCode;
REFERENCE_EXPORT extern QString SelectedTnvedName;
REFERENCE_EXPORT extern int SelectedTnvedVersion;

REFERENCE_EXPORT int CurrentYear();
REFERENCE_EXPORT int CurrentYearMinus2();
// The number of the version valid on the date (0: now). Raises EZRNError
// when the host offers no versions, ETnvedVersionNotFound when none is valid.
REFERENCE_EXPORT int FindTnvedVersionForDate(TDateTime date);
// The same; when no version is valid, tells so (unless silent; the user may
// turn it off for this run) and answers the year two years back for a date
// up to now, the current year for a later one.
REFERENCE_EXPORT int GetTnvedVersionForDate(bool silent, TDateTime date);

REFERENCE_EXPORT bool SelectTnvedCode(QString &code);
REFERENCE_EXPORT bool SelectTnvedCodeInVersion(int &version, QString &code);
REFERENCE_EXPORT bool SelectTnvedCodeAndName(QString &code, QString &name);
REFERENCE_EXPORT bool SelectTnvedCodeByKeys(int &version, QString &code, QString &name);
REFERENCE_EXPORT bool SelectTnvedCodeForDate(const QString &code, TDateTime date);
REFERENCE_EXPORT bool SelectTnvedCodeFrom(int version, const QString &code);
