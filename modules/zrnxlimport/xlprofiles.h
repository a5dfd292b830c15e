// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/udform.h"
#include "modules/zrnxlimport/xlimportintf.h"
#include "platform/com/comptr.h"

#include <QtCore/QList>

#include <functional>
#include <memory>

class QListWidget;
class QPushButton;
class TcdsQuery;

// The name of the profile every type has.
QString XLSDefaultProfileName();

// The profiles of one type and workstation as the manager lists them.
class TZRNXLSBaseProfileList final : public TInterfacedObject<IZRNXLSBaseProfileList>
{
public:
    explicit TZRNXLSBaseProfileList(QList<ComPtr<IZRNXLSBaseProfile>> items) : m_items(std::move(items)) {}
    int Count() override { return int(m_items.size()); }
    HRESULT Item(int index, IZRNXLSBaseProfile **profile) override;
    QStringList Names() const;

private:
    QList<ComPtr<IZRNXLSBaseProfile>> m_items;
};

// The store of the import profiles: the rows of XLProf, each statement with
// bound parameters. `query` makes a statement on the database "Данные".
class TZRNXLSProfileManager final : public TInterfacedObject<IZRNXLSProfileManager, IZRNXLSProfileCopy>
{
public:
    using TQueryMaker = std::function<std::unique_ptr<TcdsQuery>(const QString &sql)>;
    explicit TZRNXLSProfileManager(TQueryMaker query);

    HRESULT GetProfiles(const QString &profileType, const QString &placeNo, IUnknown **list) override;
    HRESULT LoadData(const QString &profileType, const QString &name, const QString &placeNo,
                     IStream **stream) override;
    HRESULT SaveData(const QString &profileType, const QString &name, const QString &placeNo,
                     IStream *stream) override;
    HRESULT SelectProfile(const QString &profileType, const QString &placeNo, QString *name) override;
    HRESULT DeleteProfile(const QString &profileType, const QString &name, const QString &placeNo) override;
    bool CreateProfile(const QString &profileType, const QString &name, const QString &placeNo) override;
    HRESULT CopyProfile(IZRNXLSProfile *profile) override;

    // The names GetProfiles lists, in its order.
    QStringList ProfileNames(const QString &profileType, const QString &placeNo);
    bool ProfileExists(const QString &profileType, const QString &name);

private:
    std::unique_ptr<TcdsQuery> statement(const QString &sql, const QString &profileType, const QString &name);
    TQueryMaker m_query;
};

// The question "Введите имя профиля" of "Создания профиля": false when
// cancelled. Tests put their own answer in place.
using TXLSProfileNameQuery = std::function<bool(QString &name)>;
TXLSProfileNameQuery &XLSProfileNameQuery();
// Asks until cancelled or `accept` takes the name; a name over 250
// characters is refused with its warning. False when cancelled.
bool AskXLSProfileName(QString &name, const std::function<bool(const QString &)> &accept);

// "Выбор профиля загрузки": the profiles of a type with create, delete,
// copy and refresh.
class TfmXLprofiles final : public TDForm
{
    Q_OBJECT
public:
    TfmXLprofiles(TZRNXLSProfileManager *manager, const QString &profileType, const QString &placeNo,
                  QWidget *parent = nullptr);

    void RefreshList();
    void SelectName(const QString &name);
    QString SelectedName() const;
    QStringList Names() const;
    QListWidget *List() const { return m_list; }

    void CreateClick();
    void DeleteClick();
    void CopyClick();
    void RefreshClick();

private:
    void updateButtons();

    ComPtr<TZRNXLSProfileManager> m_manager;
    QString m_type;
    QString m_placeNo;
    QListWidget *m_list = nullptr;
    QPushButton *m_delete = nullptr;
};
