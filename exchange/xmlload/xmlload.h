// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"
#include "framework/forms/udform.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>
#include <utility>

class QCheckBox;
class QLabel;
class QPushButton;

// Loading declarations from XML files into the data module `dm`: the files
// chosen or dropped, the target of each file (a new declaration, the
// current one or the one of the same number), what a file replaces, and the
// map script run per file. Each file loads in one transaction with the
// deletions before it: when the script fails nothing of the file stays.
// Main thread only.

// One chosen file: its name, the declaration number the file gives and the
// document kinds it holds (none when unknown: a dropped file).
struct TXmlFileEntry
{
    QString fileName;
    QString nd;
    std::optional<QStringList> kinds;
};

// The per-user start folder of the file choice of a caller's section
// ("Gtd" for the declarations).
EXCHANGE_EXPORT QString GetInXMLPathSetting(const QString &section, const QString &defaultValue);
EXCHANGE_EXPORT void SetInXMLPathSetting(const QString &section, const QString &path);

// The list's "Загрузить из XML" (files empty: the user chooses) and the XML
// files dropped on the list (their full paths). Answers the number of
// declarations loaded; shows "Обработано %d ДТ из %d файлов" unless one file
// was loaded.
EXCHANGE_EXPORT int LoadXmlFiles(const std::optional<QStringList> &files);
// Whether the entries form one declaration with its parts; `pos` the
// declaration file, `off` the inventory file giving the number (-1: none).
EXCHANGE_EXPORT bool FindMainDeclFile(const QList<TXmlFileEntry> &entries, int &pos, int &off);
EXCHANGE_EXPORT int LoadDeclWithParts(const QString &folder, const QList<TXmlFileEntry> &entries, int pos,
                                      int off);
EXCHANGE_EXPORT int LoadEachFile(const QString &folder, const QList<TXmlFileEntry> &entries);
// Settles the declaration a file goes into (asking the user); false: not loaded.
EXCHANGE_EXPORT bool DecideLoadTarget(QString &nd);
// Loads one file into declaration `nd` (made when missing). Raises the
// script's error after rolling back; field messages are shown once.
EXCHANGE_EXPORT void LoadXmlIntoDecl(const QString &filePath, const QString &nd, const QStringList *kinds);
// Deletes what a file of these kinds replaces in declaration `nd`.
EXCHANGE_EXPORT void RemovePartsBeforeLoad(const QStringList *kinds, const QString &nd);

// The album versions whose documents load, as the documents' namespaces name
// them ("urn:customs.ru:Information:CustomsDocuments:ESADout_CU:5.23.0");
// a file of another version is refused by name before anything is written.
EXCHANGE_EXPORT const QStringList &XmlLoadAlbumVersions();
// The most goods items a declaration file may hold (the album's limit).
inline constexpr int XmlLoadMaxGoodsItems = 999;

// What the load reads of a file before anything is written: the kinds
// (DocumentModeID) and album versions of its customs documents, the goods
// items of its declaration and the date of its box 54. A file that is not
// well-formed XML gets its line and column.
struct TXmlFileFacts
{
    bool wellFormed = true;
    QString parserError; // the parser's own text, for the log
    qint64 line = 0, column = 0;
    bool hasDoctype = false; // refused by the script's reader
    QStringList kinds;
    // per customs document: its root name and its version (empty: no namespace version)
    QList<std::pair<QString, QString>> documents;
    int goods = 0; // the most goods items of one declaration document
    QString date;  // yyyy-MM-dd of box 54 (FilledPerson/SigningDetails/SigningDate), empty when none
};
EXCHANGE_EXPORT TXmlFileFacts ScanXmlFile(const QString &filePath);
// The refusal of a file the load does not take (its version, its goods
// items, its XML), in words for the broker; empty when the file may load.
EXCHANGE_EXPORT QString XmlFileRefusal(const QString &filePath, const TXmlFileFacts &facts);

// The new declaration a load makes (client and type chosen by the user);
// its number, or empty when refused. Replaceable (tests).
using TXmlNewDeclaration = std::function<QString()>;
EXCHANGE_EXPORT TXmlNewDeclaration SetXmlNewDeclaration(TXmlNewDeclaration make);

// "Настройки загрузки файлов XML": load over the current (or existing)
// declaration, or add a new one.
class EXCHANGE_EXPORT TfmXMLLoadConfig : public TDForm
{
    Q_OBJECT
public:
    // `text` not empty: the declaration of that number is in the database.
    explicit TfmXMLLoadConfig(const QString &text = QString(), QWidget *parent = nullptr);
    ~TfmXMLLoadConfig() override;

    QLabel *Label() const { return m_label; }
    QCheckBox *cbOver() const { return m_over; }
    QCheckBox *cbNew() const { return m_new; }
    QPushButton *btnLoad() const { return m_load; }
    QPushButton *btnCancel() const { return m_cancel; }

    // How the dialog is shown (tests answer it); default: exec().
    using TRunner = std::function<int(TfmXMLLoadConfig &dialog)>;
    static TRunner SetRunner(TRunner runner);
    int Run();

private:
    void Tick(QCheckBox *box);

    QLabel *m_label;
    QCheckBox *m_over;
    QCheckBox *m_new;
    QPushButton *m_load;
    QPushButton *m_cancel;
};

// The dialog's answer: false for Cancel; `isNew` and `over` its two boxes.
EXCHANGE_EXPORT bool AskLoadConfig(bool &isNew, bool &over, const QString &text = QString());

// Installs the load: the list's command and dropped files, `_system.load_gtd`,
// `_system.xml_selectfile` and the map object functions.
EXCHANGE_EXPORT void InstallXmlLoad();
