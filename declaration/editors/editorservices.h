// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QDate>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>
#include <memory>

class TField;

// One record of the participants register (a participant or one of its
// additional addresses): its values by field name, letter case ignored.
struct DECLARATION_EXPORT TRegisterRecord
{
    QList<QPair<QString, QVariant>> Values;

    bool Has(const QString &name) const;
    QVariant Value(const QString &name) const;
    void Set(const QString &name, const QVariant &value);
};

// What the box editors call of other parts of the program: the participants
// register, the code selector, the country, currency and document-kind
// pickers, the address dictionaries of the scripts, the print-text builder,
// the adjustment corrections and the control locator. Parts not in the
// program say so (the register, the address dictionaries) or log once (the
// print texts, the corrections); the parts replace the object when they are
// installed. Main thread.
class DECLARATION_EXPORT TBoxEditorServices
{
public:
    virtual ~TBoxEditorServices() = default;

    // --- the participants register ---
    virtual bool RegisterAvailable();
    // Chooses a participant (kind mask 16 organisations, 32 others); true with the record.
    virtual bool SelectParticipant(const QString &inn, const QString &name, int kind, const QString &title,
                                   TRegisterRecord &record);
    // The register's additional addresses of the participant, in UNIQ order.
    virtual QList<TRegisterRecord> RegisterAddresses(const QString &guid);
    // Sends "NAME=value" lines with the additional addresses; true when the register took them.
    virtual bool AppendParticipant(const QStringList &values, int kind,
                                   const QList<TRegisterRecord> &addresses);

    // --- pickers ---
    // The classifier `classifier` from `start`; true with the chosen code and name.
    virtual bool SelectCode(int classifier, const QString &start, QString &code, QString &name);
    // The country picker on `date`; true with the 2-letter code and the short name.
    virtual bool SelectCountry(const QString &title, const QString &start, const QDate &date, QString &code,
                               QString &name);
    // The currency picker on `date`; true with the digital code.
    virtual bool SelectCurrency(const QString &start, const QDate &date, QString &code);
    // The box 44 document kinds; true with the chosen code.
    virtual bool SelectG44DocCode(const QString &title, const QString &start, QString &code);
    // The scripts' address dictionary `dictName` for the control; true when it filled the address.
    virtual bool SelectFromDictionary(const QString &dictName, const QString &controlName, int declType,
                                      TField *countryField);

    // --- texts and corrections ---
    // The composed address texts of a box code (2, 8, 9, 14; adjustment 152..159; 99 all).
    virtual void UpdateAddressTexts(int code);
    // The print texts of the participant block of a box code.
    virtual void UpdatePartyPrintTexts(int code, bool force);
    // A change of a content digest of the adjustment declaration (nd, npp)
    // as its correction `name`: marked with the first digest, withdrawn when
    // the new digest is the first one again; equal digests change nothing.
    virtual void RegisterKdtCorrection(const QString &nd, int npp, const QString &newDigest,
                                       const QString &firstDigest, const QString &name);

    // --- the control locator ---
    // The field of a pending check message; false when none is pending.
    virtual bool PendingCheckField(QString &field);
    // The pending message and its icon kind; empty when none.
    virtual QString PendingCheckMessage(int &iconKind);
    // The pending check has been shown.
    virtual void CheckHandled() {}
    // A balloon at the control, titled "Контроль:".
    virtual void ShowCheckBalloon(class QWidget *control, const QString &text, int iconKind);
};

// The scripts' address dictionaries behind SelectFromDictionary (dictionary,
// control, declaration type, the address's country field: its record is
// filled); installed with the scripts' host functions. True when one filled it.
using TBoxAddressDictionary = std::function<bool(const QString &dictName, const QString &controlName,
                                                 int declType, TField *countryField)>;
DECLARATION_EXPORT TBoxAddressDictionary &BoxAddressDictionary();

// The services object the editors call (never null); replacing it returns the previous one.
DECLARATION_EXPORT TBoxEditorServices &BoxEditorServices();
DECLARATION_EXPORT std::unique_ptr<TBoxEditorServices>
SetBoxEditorServices(std::unique_ptr<TBoxEditorServices> services);

// The print text of box 50 (the carriers of the declaration `nd`), installed
// by the print texts; until then the carriers' names and addresses are
// joined line by line, and the log says once that the print text is not in
// the program. Returns the previous one.
using TG50PrintTextHook = std::function<QString(const QString &nd)>;
DECLARATION_EXPORT TG50PrintTextHook SetG50PrintTextHook(TG50PrintTextHook hook);
DECLARATION_EXPORT QString BuildG50PrintText(const QString &nd);
