// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/modules/zrn_datamodule.h"
#include "platform/com/comptr.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

class TcdsTable;
class TTBSubmenuItem;
class TZRNAlias;
class TZRNItemManager;

namespace zrnreports {

// The user's choice of blank per blank type, one list for printing on a
// pre-printed form ("Бланки") and one for plain paper ("Дубликаты"), each of
// Type=Name lines, kept in Blanks.ini of the work folder. Types compare
// without regard to letter case, names exactly. Every change is written to
// the file at once, so a choice survives a program that ends abnormally.
class TBlankSettings
{
public:
    // `fileName` empty: "Blanks.ini" in the work folder.
    explicit TBlankSettings(QString fileName = QString());

    void Load();
    void Save() const;
    // An empty name removes the type's line.
    void Select(const QString &type, const QString &name, bool blank);
    void Unselect(const QString &type, const QString &name);
    void Rename(const QString &type, const QString &oldName, const QString &newName);
    bool IsSelectedForBlank(const QString &type, const QString &name) const;
    bool IsSelectedForPlain(const QString &type, const QString &name) const;
    QString GetSelected(const QString &type, bool blank) const;

    const QStringList &ForBlank() const { return m_forBlank; }
    const QStringList &ForPlain() const { return m_forPlain; }

private:
    QString m_fileName;
    QStringList m_forBlank;
    QStringList m_forPlain;
};

// The blanks store: the table Blanks of the database "Настройки" (the
// program's samples, Ex 1, and the user's own blanks, Ex 55), its rules, the
// per-user choice of blank and the menu item "Настройки" / "Бланков печати".
// One per module file, made by the report manager's connection. Main thread.
class TdmReports : public Tzrndm
{
    Q_OBJECT
public:
    // `server` may be null (tests); `iniFile` as for TBlankSettings.
    explicit TdmReports(IUnknown *server, const QString &iniFile = QString());
    ~TdmReports() override;

    TZRNAlias *DBBlanks = nullptr;
    TcdsTable *Blanks = nullptr;
    // True until processing starts and again from its stop: the record rules rest.
    bool Suspended = true;
    TBlankSettings Settings;

    void AddHostMenu();
    void OpenBlanks();
    void CloseBlanks();
    // OpenBlanks and LoadSamples(`samplesFolder`) left to EnsureBlanksOpen:
    // the start's idle moment or the first use of the table, whichever comes
    // first. CloseBlanks drops what is left.
    void OpenBlanksWhenNeeded(const QString &samplesFolder);
    void EnsureBlanksOpen();
    // The program's samples (blanks.tsv of the folder) as the Ex 1 rows, in
    // one batch; the user's rows stay as they are. Nothing without the file.
    void LoadSamples(const QString &folder);
    // 0 no sample of the type, 1 only plain paper, 2 only pre-printed form, 3 both.
    int GetBlankKinds(const QString &type);
    void SaveFilter();
    void RestoreFilter();
    QString MakeCopyName(const QString &type);
    // Copies the record (ex, type, name) as a user blank under a new name and
    // makes the copy current. Raises while processing is not running.
    bool CopyBlank(const QString &type, const QString &name, int ex);
    // "Выбор бланка для печати" on the user's blanks, modal; true when it
    // closed with OK. The table's filter is off again afterwards.
    bool ShowBlanksWindow();

private:
    void bindRules();
    void freeMenu();

    ComPtr<IUnknown> m_server;
    bool m_blanksPending = false;
    QString m_pendingSamples;
    QString m_savedFilter;
    bool m_savedFiltered = false;
    QString m_nameBeforeEdit;
    TTBSubmenuItem *m_menuRoot = nullptr;
    std::unique_ptr<TZRNItemManager> m_menuManager;
};

// The blanks store of the module file (null before the manager connects).
TdmReports *dmReports();
void SetDmReports(TdmReports *dm);

} // namespace zrnreports
