// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "declaration/editors/geditor.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QTabBar;
class TcdsTable;
class TDataSet;
class TDataSource;
class TDBEdit;
class TField;

// The sixteen parts of a structured address, in the order of the address tables.
enum TAddressPart {
    apKindCode,
    apPostalCode,
    apCountryCode,
    apCountryName,
    apRegion,
    apDistrict,
    apTown,
    apCity,
    apStreetHouse,
    apHouse,
    apRoom,
    apAoid,
    apAoguid,
    apOkato,
    apOktmo,
    apPostOfficeBox,
    apCount
};

// The part's field in the address tables ("POSTALCODE").
DECLARATION_EXPORT QString AddressTableField(TAddressPart part);
// The part's field in a participant box: prefix "G02", suffix "" or "A" ("G023POST", "G023APOST").
DECLARATION_EXPORT QString AddressBoxField(TAddressPart part, const QString &prefix, const QString &suffix);
// Every table field of an address, in part order.
DECLARATION_EXPORT QStringList AddressTableFields();

// The address text: postal code, region, district, town, settlement, street,
// house, office, the non-empty ones joined with ", ". A field is left out
// when null or, for a settings type of 0 or more, when its "Print" setting
// is off; a negative type takes every part.
DECLARATION_EXPORT QString ComposeAddressText(int settingsType, TField *postalCode, TField *region,
                                              TField *district, TField *town, TField *city, TField *street,
                                              TField *house, TField *room);
// The same over the current row of an address table.
DECLARATION_EXPORT QString ComposeAddressFromTable(int settingsType, TDataSet *dataset);

// The address dialog "Адрес": the parts bound to a data source, the country
// and kind pickers, the optional group, "Очистить". Escape and "Отмена"
// close with Abort (the caller cancels); the title-bar close asks
// "Сохранить изменения?" when something was typed. Main thread.
class DECLARATION_EXPORT TfmAddrEdit : public TfmGEditor
{
    Q_OBJECT

public:
    explicit TfmAddrEdit(QWidget *owner);
    // A dialog whose controls the caller binds (EditParticipantAddress).
    static TfmAddrEdit *CreateFor(QWidget *owner, bool useFieldSettings, const QString &dictName);
    ~TfmAddrEdit() override;

    TDataSource *dsAddress = nullptr;
    QGroupBox *OptionalGroup = nullptr;
    QPushButton *btnOK = nullptr, *btnCancel = nullptr, *btnClear = nullptr;
    // The control of a part (a TDBEdit).
    TDBEdit *PartControl(TAddressPart part) const { return m_parts[part]; }

    int GetDocumentType() override;
    bool IsReadOnly() override;
    bool UseFieldSettings() override { return m_useFieldSettings; }
    void UpdateControlStates(bool readOnly, bool allFields) override;
    void SelectDictValue(QWidget *control, TField *field) override;
    bool PrepareEdit(bool allFields) override;
    QString GetControlKey(QWidget *control, TField *field) override;
    void PostChanges() override {}
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;

    QString DictName() const { return m_dictName; }
    void btnClearClick();
    void OptionalGroupClick();
    // The address link of a part: the country picks the country, the others the dictionary.
    void PartLinkClick(TAddressPart part);

protected:
    TfmAddrEdit(QWidget *owner, bool useFieldSettings, const QString &dictName, bool enlarge);
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    // Whether a bound dataset holds an edit of the dialog.
    virtual bool HasPendingEdits();
    // The dictionary name used when none was given.
    virtual QString DefaultDictName();
    void SelectAddressCountry(QWidget *control);

    QWidget *m_addressArea = nullptr; // the fields, below a subclass's tab bar

private:
    void buildForm();

    TDBEdit *m_parts[apCount] = {};
    QString m_dictName;
    bool m_useFieldSettings = false;
};

// Edits the address of a participant box (prefix "G02", suffix "" or "A")
// bound to the first data source whose dataset has each field. OK posts
// (a failed post cancels), any other end cancels. True on OK.
DECLARATION_EXPORT bool EditParticipantAddress(QWidget *owner, const QString &prefix, const QString &suffix,
                                               bool useFieldSettings, const QList<TDataSource *> &sources);
// The same over the sixteen fields given in part order (an empty name leaves its part unbound).
DECLARATION_EXPORT bool EditAddressFields(QWidget *owner, const QString &dictName, bool useFieldSettings,
                                          const QStringList &fields, const QList<TDataSource *> &sources);

// The addresses of one owner (the box 50 carriers, by GUID) in closable tabs
// "Адрес %d" over a subset of DeclAddr. Main thread.
class DECLARATION_EXPORT TfmAddressEnum : public TfmAddrEdit
{
    Q_OBJECT

public:
    TfmAddressEnum(QWidget *owner, const QString &nd, const QString &ngr, const QString &guid);
    ~TfmAddressEnum() override;

    QTabBar *Tabs = nullptr; // "Список адресов"
    QPushButton *btnAdd = nullptr;
    TcdsTable *Addresses() const { return m_subset.get(); }

    bool PrepareEdit(bool allFields) override;
    QString GetControlKey(QWidget *control, TField *field) override;
    int GetDocumentType() override;
    bool UseFieldSettings() override { return false; }

    void btnAddClick();
    void TabChanged(int index);
    // Asks "Удалить адрес?" and deletes the tab's row; the last one closes with OK.
    void CloseTab(int index);

protected:
    bool HasPendingEdits() override;
    QString DefaultDictName() override;

private:
    void rebuildTabs();
    void renumberTabs();
    void newRow();

    QString m_nd, m_ngr, m_guid;
    std::unique_ptr<TcdsTable> m_subset;
};

// The carriers' addresses of `guid`: true on OK with the first row's text.
DECLARATION_EXPORT bool EditAddressEnum(QWidget *owner, const QString &nd, const QString &ngr,
                                        const QString &guid, QString &text);
