// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/udform.h"
#include "reference/classifiers/formpreferido.h"
#include "reference/reference_global.h"

#include <QtCore/QStringList>

#include <functional>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QTabWidget;
class QToolBar;
class TcdsTable;
class TdmReg_ti;
class TDataSource;
class TDBEdit;

// The address windows of the register are the participant address editors
// of the declaration's box editors, one floor up: that floor installs them at
// start. `bindings` maps an editor part's own field name (POSTALCODE, REGION,
// STREETHOUSE, ...) to the register's field; a part not named keeps its own
// name. Until installed, each says that it is not in the program.
struct REFERENCE_EXPORT TReg_tiAddressHooks
{
    // The address editor over `source` (never read-only); true on OK.
    std::function<bool(QWidget *owner, TDataSource *source, const QString &prefix,
                       const QList<QPair<QString, QString>> &bindings)>
        EditAddress;
    // The list of additional addresses over a table of one organisation's rows.
    std::function<void(QWidget *owner, TcdsTable *addresses)> EditAddressList;
    // The participant address text of the parts (POST, SUBD, DISTRICT, TOWN,
    // CITY, STREET, HOUSE, ROOM of the current row); none: the parts joined.
    std::function<QString(TDataSource *source, const QStringList &fields)> ComposeAddress;
};
REFERENCE_EXPORT TReg_tiAddressHooks &Reg_tiAddressHooks();

// "Справочник организаций": the register's list over Reg_ti with the role
// filter (role flags; 0 none) and the full editor. The window's filter on
// Reg_ti is removed by its caller when the window is gone. Main thread.
class REFERENCE_EXPORT TfmReg_ti : public TFormPreferido
{
    Q_OBJECT

public:
    explicit TfmReg_ti(TdmReg_ti *module, QWidget *owner = nullptr);
    ~TfmReg_ti() override;

    QAction *mnuRefresh = nullptr, *mnuFullEdit = nullptr, *mnuAccounts = nullptr, *tbRefresh = nullptr,
            *tbFullEdit = nullptr, *tbAccounts = nullptr, *PopupComment = nullptr;
    QToolBar *FilterBar = nullptr;
    // "Отправители", "Получатели", "Перевозчики", "Плательщики", "Российские", "Иностранные"
    QAction *RoleItems[6] = {};

    int RoleFilter() const { return m_roleFilter; }
    void SetRoleFilter(int roles);
    // The GUID kept visible while the full editor is open.
    QString EditedGUID() const { return m_editedGuid; }
    TdmReg_ti *Module() const { return m_module; }

    void SetEditMode(bool on) override;
    void SavePlacement(TZRNIniFile &ini, const QString &section) override;
    void LoadPlacement(TZRNIniFile &ini, const QString &section) override;
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;

    // Handlers.
    void FullEditClick();
    void InsertClick();
    void AccountsClick();
    void CommentClick();
    void RefreshClick();
    void RoleItemClick(int bit);
    void AddressSelectClick();

    void done(int result) override;

private:
    bool passes();

    TdmReg_ti *m_module;
    int m_roleFilter = -1;
    QString m_editedGuid;
};

// "Редактирование реквизитов участника ВЭД": the full editor of the current
// organisation, bound to the list window's data source. Closing it writes
// the role marks, which posts the row. Main thread.
class REFERENCE_EXPORT TfmReg_tiEdit : public TDForm
{
    Q_OBJECT

public:
    TfmReg_tiEdit(TdmReg_ti *module, TDataSource *source, QWidget *owner = nullptr);
    ~TfmReg_tiEdit() override;

    QTabWidget *Pages = nullptr;
    QAction *RoleChecks[4] = {}; // "Отправитель", "Получатель", "Перевозчик", "Плательщик"
    QCheckBox *cbPerson = nullptr; // "Физическое лицо"
    QGroupBox *gbOrganisation = nullptr, *gbPerson = nullptr, *gbOperator = nullptr;
    TDBEdit *edExtraAddr = nullptr;

    void SetRoleChecks(int roles);
    int RoleChecksValue() const;
    // The control bound to the field, or null.
    QWidget *FieldControl(const QString &field) const;

    void PersonClick();
    void OperatorClick();
    void CarrierClick();
    void AddressClick(bool head);
    void ExtraAddressesClick();
    void SelectCodeFor(const QString &field);
    void SelectDateFor(const QString &field);
    void SelectFromDictionaryClick();
    bool ChildKey(QKeyEvent *event, QWidget *control) override;

    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TDBEdit *edit(QWidget *parent, const QString &field, bool readOnly = false);
    void bindDoubleClick(const QString &field, std::function<void()> action);

    TdmReg_ti *m_module;
    TDataSource *m_source;
    QHash<QString, QWidget *> m_controls;
    QHash<QWidget *, std::function<void()>> m_doubleClicks;
    bool m_rolesWritten = false;
};
