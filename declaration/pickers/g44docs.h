// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "framework/forms/udform.h"
#include "reference/classifiers/nsipython.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <optional>

class QListWidget;
class QPushButton;
class TDataSet;
class TField;

// Box 44 document kinds (DOCG44: KOD of 5 characters, group = its first two):
// the user's flags on them, the kind picker and names, the texts joining the
// documents of one kind, and the print order of kinds in box 44 prints.
// Flags: SIGN bit 1 = proposed by default for the DTS code-list settings,
// bit 2 = counts for the DTS and the payment calculation; DEF their defaults.
// The shipped classifier is read-only: the user's flags that differ from DEF
// live in DOCG44U of the user's database and are laid over DOCG44 when read.
// Main thread.

struct DECLARATION_EXPORT TSignInfo
{
    QString Code;
    QString Name;
    int Sign = 0;
    int Default = 0;
    bool Changed = false;
    bool Ticked = false;
    QString Type; // DOCG44.TYPE of the row
};

class DECLARATION_EXPORT TSignInfoList
{
public:
    TSignInfo &Add(const QString &code, const QString &name, int sign, int defaultSign);
    int Count() const { return static_cast<int>(m_items.size()); }
    TSignInfo &operator[](int i) { return m_items[i]; }
    const TSignInfo &operator[](int i) const { return m_items[i]; }

private:
    QList<TSignInfo> m_items;
};

// "Выбор документов": a check list with "Запомнить", "Выход" and "По умолчанию".
class DECLARATION_EXPORT TfmSign : public TDForm
{
    Q_OBJECT
public:
    TfmSign(TSignInfoList *list, int mask, QWidget *parent = nullptr);
    // One line per name, ticked as given; "По умолчанию" hidden.
    TfmSign(const QStringList &names, const QList<bool> &ticked, QWidget *parent = nullptr);

    QListWidget *ListBox() const { return m_listBox; }
    QPushButton *DefaultsButton() const { return m_btnDefaults; }
    bool IsTicked(int i) const;
    void SetTicked(int i, bool on);
    // "По умолчанию": the items take their defaults (nothing is stored yet).
    void btnDefaultsClick();

private:
    void build();
    void fill();

    TSignInfoList *m_list = nullptr;
    int m_mask = 0;
    QStringList m_names;
    QList<bool> m_ticked;
    QListWidget *m_listBox = nullptr;
    QPushButton *m_btnDefaults = nullptr;
};

// --- flag dialogs and lists -----------------------------------------------------------
DECLARATION_EXPORT bool SelectSigns(const QString &caption, TSignInfoList &list, int mask);
DECLARATION_EXPORT bool SelectFlags(int &flags, const QStringList &names);
// Edits bit `mask` of the kinds under the prefixes; the user's flags are
// written in one transaction when confirmed.
DECLARATION_EXPORT void EditG44DocSigns(const QStringList &prefixes, int mask);
// Ticks kinds under the prefix for a code-list setting; `codes` becomes the
// ticked codes joined by ", ".
DECLARATION_EXPORT bool LoadG44SignInfo(QString &codes, const QString &prefix);
// Codes under the prefix whose flags have bit 1, joined by "," in code order.
DECLARATION_EXPORT QString GetSignedG44Codes(const QString &prefix);
// The codes under "01" and "10" whose flags have bit 2, for binding into a
// statement (computed once until the flags change).
DECLARATION_EXPORT QStringList GetDtsG44Codes();
// The same codes as a text: each in double quotes, joined by commas.
DECLARATION_EXPORT QString GetDtsG44CodeList();
// Forgets the computed list (a flag changed elsewhere).
DECLARATION_EXPORT void ClearDtsG44CodeCache();
// A text of comma-separated codes as a display text: blanks removed, each code
// in double quotes, joined by ","; empty stays empty.
DECLARATION_EXPORT QString QuoteCodeList(const QString &text);
// The first two characters when they are a number 1..14, else empty.
DECLARATION_EXPORT QString G44DocGroup(const QString &code);
// The DOCG44 rows under the prefix (KOD, TYPE, NAIM, OPIS, SIGN with the
// user's flags, DEF) in KOD order; the prefix is a bound parameter. The
// caller owns the dataset. Null when the classifier cannot be read.
DECLARATION_EXPORT std::unique_ptr<TDataSet> SelectDocg44ByPrefix(const QString &prefix);

// --- the kind picker and names --------------------------------------------------------
class DECLARATION_EXPORT TZRNDocg44Python : public TZRNNSIPython
{
public:
    QString GetModuleName() const override;
    bool SetResultValue(const QString &name, const QVariant &value) override;
};
DECLARATION_EXPORT extern QString Docg44SelectedKod;
DECLARATION_EXPORT extern QString Docg44SelectedName;

DECLARATION_EXPORT bool SelectG44DocCode(const QString &title, const QString &initialCode, bool browseOnly,
                                         const QString &group);
DECLARATION_EXPORT bool PickG44DocCode(const QString &title, const QString &initialCode,
                                       const QString &group);
// Fills the paired name field of a document-kind field when the name may be
// filled automatically; false when it may not or there is no field.
DECLARATION_EXPORT bool FillG44DocName(TField *codeField);

// --- texts of the box 44 documents of one kind ------------------------------------------
// goods: a goods number, or -1 for the whole declaration; kind 1 numbers, 2
// dates, 3 number " от " date. `count` gets the number of texts joined.
DECLARATION_EXPORT void G44TransportDocsText(int &count, int goods, int kind, QString &text);
DECLARATION_EXPORT void GetContractDocsText(int &count, int goods, int kind, QString &text);
DECLARATION_EXPORT void G44ContractAddDocsText(int &count, int goods, QString &text);
DECLARATION_EXPORT void G44CommercialDocsText(int &count, int goods, int kind, bool allRows, QString &text);
DECLARATION_EXPORT void G44InvoiceDocsText(int &count, int goods, int kind, QString &text);

// --- print order ------------------------------------------------------------------------
// A supplement point kind (OUTTYPES): point 130 orders the groups, 131..144
// stand for one group each, VALUES being its code prefix.
struct TG44PointKind
{
    int Id = 0;
    QString Name;
    QString Values;
};
// Where the point kinds come from; nullopt: the table is not available.
// The supplement points install theirs; until then the print order has no
// groups and the log says so once.
using TG44PointKinds = std::function<std::optional<QList<TG44PointKind>>()>;
DECLARATION_EXPORT TG44PointKinds &G44PointKinds();

class DECLARATION_EXPORT TPrint_g44
{
public:
    static QString SettingsKey(int point);
    static QString GetStoredOrder(int point);
    static QString GetDefaultOrder(int point);
    static bool IsDefaultOrder(int point);
    // Display lines, each with its position in the current order.
    struct TOrderLine
    {
        QString Text;
        int Position = 0;
    };
    static QList<TOrderLine> GetOrderList(int point);
    static void SaveOrderList(int point, const QList<TOrderLine> &list);
    static QStringList TrimOrder(int point, const QString &code);
    static QString GroupPrefix(const QString &code);
    static int FindPoint(const QString &values);
    // Forgets the computed defaults (a new point kind table).
    static void ClearDefaultCache();
};
