// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "platform/com/comptr.h"
#include "reference/classifiers/formpreferido.h"

#include <QtCore/QStringList>

#include <memory>

class TcdsTable;

// The phrase dictionary of one group: a classifier window with favourites
// over a table of dd.Frase's rows of that group (made and owned by the
// window). "Вставить фразу" (Ctrl+Enter) closes with result 8, the base's
// "Выбор" with 1. Its settings are kept per group. Main thread.
struct IZRNPhraseDictionary;

class DECLARATION_EXPORT TfmFrase : public TFormPreferido
{
    Q_OBJECT

public:
    static constexpr int InsertPhraseResult = 8;
    static constexpr int NoPhrasesResult = 2;

    // `columns` are phrase column names (F1 ... D3), `titles` their titles.
    TfmFrase(QWidget *owner, const QStringList &titles, const QStringList &columns, const QString &group);
    ~TfmFrase() override;

    QAction *SpeedButton1 = nullptr; // "Вставить фразу"
    TcdsTable *PhraseTable() const { return m_table.get(); }
    QString Group() const { return m_group; }

    void SpeedButton1Click();
    void SetSelectEnabled(bool on) override;
    QString GetSectionName() const override;
    void SavePlacement(TZRNIniFile &ini, const QString &section) override;
    void LoadPlacement(TZRNIniFile &ini, const QString &section) override;
    void FormDestroy() override;

    // ShowPhrases with the caption "Фразы [<hint up to its first |>]" and no callback.
    static int ShowForControl(const QString &hint, const QString &group, const QStringList &columns,
                              const QStringList &titles);

protected:
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;

private:
    QString m_group;
    QString m_indexField = QStringLiteral("F1");
    std::unique_ptr<TcdsTable> m_table;
    bool m_preferido = false;
};

// The callback of "Выбрать из справочника": the window and the grid's column.
using TPhraseEditCallback = std::function<void(TfmFrase *window, TColumnEh *column)>;

// Shows the group's phrases modally: 1 chosen ("Выбор"), 8 "Вставить фразу",
// 2 when the group has no phrases, or another result of the window. On 1 or
// 8 the current row becomes the last chosen phrase.
DECLARATION_EXPORT int ShowPhrases(const QString &caption, const QString &group, const QStringList &columns,
                                   const TPhraseEditCallback &editCallback, QWidget *ownerForm,
                                   const QStringList &titles);
// As ShowPhrases with the short hint as caption; with multi several rows may
// be marked. On 1 or 8 `chosen` holds one NAME=VALUE list per marked row
// (the current row's alone when fewer than two are marked).
DECLARATION_EXPORT int ChoosePhrases(const QString &hint, const QString &group, const QStringList &columns,
                                     bool multi, QList<QStringList> &chosen, const QStringList &titles);

// Makes the dictionaries of the declaration windows keep their texts in the
// phrase dictionary (called once at start).
DECLARATION_EXPORT void InstallPhraseDictionary();

// The phrase dictionary as the scripts and the document windows ask for it
// (IZRNPhraseDictionary): a group's phrases shown for a choice, values added
// as a phrase.
DECLARATION_EXPORT ComPtr<IZRNPhraseDictionary> CreatePhraseDictionaryService();
