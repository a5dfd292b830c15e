// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/error/zrnerror.h"
#include "reference/classifiers/customdm.h"
#include "reference/reference_global.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>

class QObject;
class TcdsTable;
class TcdsTransaction;
class TDataSet;
class TDataSource;
class TField;
class TSchema;

// The roles of an organisation in the register: bits 0-3 the marks SE, TA,
// TR and PA; bits 4 and 5 Russian and foreign (by the country code).
enum TReg_tiRole : int {
    rrSender = 1,
    rrRecipient = 2,
    rrCarrier = 4,
    rrPayer = 8,
    rrRussian = 16,
    rrForeign = 32,
};

// The register's own errors; the two kinds are raised when an organisation
// cannot be added.
class REFERENCE_EXPORT EReg_tiError : public EZRNError
{
public:
    using EZRNError::EZRNError;
};
class REFERENCE_EXPORT EEmptyINN : public EReg_tiError
{
public:
    using EReg_tiError::EReg_tiError;
};
class REFERENCE_EXPORT EEmptyName : public EReg_tiError
{
public:
    using EReg_tiError::EReg_tiError;
};

// The register of legal entities ("Справочник организаций"): the
// organisations Reg_ti with their additional addresses Reg_tiAddr, their
// bank accounts Reg_bank and the banks Banklist, all on "Данные", with their
// field rules, the role marks and the search by tax numbers. Favourites are
// kept under the table name "Reg_ti". One instance, dmReg_ti, made by the
// register module; owns its tables. Main thread.
class REFERENCE_EXPORT TdmReg_ti : public TPrefDataModule
{
    Q_OBJECT

public:
    // `schema`: where the table structure comes from (the embedded one when null).
    explicit TdmReg_ti(QObject *owner = nullptr, const TSchema *schema = nullptr);
    ~TdmReg_ti() override;

    TcdsTable *Reg_ti = nullptr;
    TcdsTable *Reg_tiAddr = nullptr;
    TcdsTable *Reg_bank = nullptr;
    TcdsTable *Banklist = nullptr;
    TDataSource *dsReg_ti = nullptr;

    // Registers the aliases and tables with the host and, when the host
    // offers its window manager and main menu, puts the register's items
    // into the main menu ("Сгенерировать REG_TI" shown with the switch
    // "reg_ti"). False when the host has no alias list.
    bool Connect(IUnknown *server);

    QString GetTableName() override;

    // Positions Reg_ti on the organisation: by INN (with KPP, and KPP1 when
    // both are given), or by name without an INN. The current index is kept.
    bool FindOrganisation(const QString &inn, const QString &name, const QString &kpp1, const QString &kpp);
    // Writes the four role marks of the current organisation and posts.
    void SetRoles(int roles);
    int GetRoles();
    // The roles a row of Reg_ti passes the role filter with: the marks, and
    // Russian also for an empty country with an INN.
    int FilterRoles();

    // Replaces the whole register by `count` test rows: asks first, naming
    // the rows it deletes with their addresses and accounts. False when the
    // user declined.
    bool GenerateRecords(int count);

    // Deletes the current organisation with its additional addresses and
    // accounts in one transaction; a failure leaves every table as it was.
    void DeleteOrganisation();

    // The menu handlers.
    void ShowRegisterClick();
    void ShowBanksClick();
    void GenerateClick();
    // The generator's item (null until the menu is made).
    QObject *GenerateItem() const { return m_generateItem; }

    // "POST, SUBD, ..." joined with ", ", empty parts skipped.
    static QString JoinFields(TDataSet *table, const QStringList &names);
    static const QStringList &AddressTableTextFields();

private:
    void bindRules();
    void makeMenu(IUnknown *server);
    void deleteDependants();
    void undoFailedWork(TcdsTable *table);
    int markBits() const;

    TField *m_marks[4] = {};
    TField *m_country = nullptr, *m_inn = nullptr, *m_pref = nullptr, *m_docKind = nullptr,
           *m_docKindName = nullptr;
    bool m_rememberedPref = false;
    bool m_inG084P = false;
    std::unique_ptr<TcdsTransaction> m_deleteTransaction;
    QHash<QString, QString> m_docKindNames;
    QObject *m_menu = nullptr;
    QObject *m_generateItem = nullptr;
};

// The one register module (null until made). Borrowed: its maker owns it.
REFERENCE_EXPORT extern TdmReg_ti *dmReg_ti;
