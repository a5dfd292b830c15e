// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/windows/mdichild.h"
#include "documents/documents_global.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtWidgets/QCheckBox>

#include <functional>
#include <memory>

class QGridLayout;
class QScrollArea;
class TcdsTable;
class TDataSet;
class TDataSource;
class TField;
class TFieldDataLink;
class TTBCustomItem;
class TTBItem;

// What one transport document window is: its form name, title (also the
// caption), field-settings type, the report type it prints (empty: none)
// and whether it keeps numbered sheets with the navigator.
struct TTransportDocSpec
{
    const char *formName;
    QString title;
    int documentType = 0;
    QString reportType;
    bool sheets = false;
};

// Check boxes bound to one field, each showing one value of it: a click
// writes its box's value into the record and posts it at once, and every
// box of the group shows whether the field holds its value. Main thread.
class DOCUMENTS_EXPORT TDocChoiceGroup : public QObject
{
    Q_OBJECT
public:
    TDocChoiceGroup(QObject *owner, TDataSource *source, const QString &field,
                    const QList<QPair<QCheckBox *, QVariant>> &boxes);
    ~TDocChoiceGroup() override;

    QCheckBox *Box(int i) const { return m_boxes.value(i).first; }
    void Store(const QVariant &value);

private:
    void show();
    bool holds(const QVariant &value) const;

    std::unique_ptr<TFieldDataLink> m_link;
    QList<QPair<QPointer<QCheckBox>, QVariant>> m_boxes;
    bool m_showing = false;
};

// The pattern every transport document window follows (CMR, rail notes,
// load act, waybills, release orders, the vehicle entry declaration and the
// insurance policy): data-bound boxes named "ct" + field on one table, a
// double-click on a box runs the dictionary pick, the print of the report
// type with "ND", and for the documents kept in sheets the navigator with
// the sheet counter " Лист  N из M", the copy question before an insert and
// the window closing when its last sheet is deleted. Main thread.
class DOCUMENTS_EXPORT TfmTransportDoc : public TMDIChildForm
{
    Q_OBJECT
public:
    TfmTransportDoc(QWidget *owner, IUnknown *context, TcdsTable *table, const TTransportDocSpec &spec);
    ~TfmTransportDoc() override;

    QString DocumentName() override { return m_spec.title; }
    int GetDocumentType() override { return m_spec.documentType; }
    void PostChanges() override;

    TcdsTable *Table() const { return m_table; }
    TDataSource *Source() const { return m_source; }
    // The box "ct" + field (any case), or null.
    QWidget *Box(const QString &field) const;
    TTBItem *Item(const QString &name) const { return m_items.value(name); }
    TDocChoiceGroup *Choice(const QString &field) const { return m_choices.value(field.toUpper()); }

    // --- sheets ---
    // " Лист  " NPP "из" count; the count is one more while a sheet is inserted.
    QString SheetCounterText() const;
    void RefreshSheetCounter();
    void FirstSheet();
    void PriorSheet();
    void NextSheet();
    void LastSheet();
    // "Скопировать текущий лист?": Yes appends a copy, No a new sheet filled
    // as the document's creation fills it.
    void InsertSheet();
    // Asks, deletes the current sheet; the window closes when none is left.
    void DeleteSheet();

    void PrintDocument();

    // --- picks the windows share ---
    // The participants register: kind 16 or 32, the taxpayer-number filter,
    // the caption; the chosen participant's NAME=VALUE lines. False when the
    // register is missing or nothing was chosen.
    static bool PickParticipant(int kind, const QString &caption, const QString &inn,
                                QHash<QString, QString> &chosen);
    // The railway stations classifier (5017) from a start code.
    static bool PickStation(const QString &start, QString &code, QString &name);
    // The phrase dictionary of a group: columns "F1=title" ...; the chosen F1, F2 ...
    static bool PickPhraseRow(const QString &group, const QString &title, const QStringList &columns,
                              QStringList &values);
    // The phrase dictionary of a group opened with the values offered as a new phrase.
    static void OfferPhrase(const QString &group, const QStringList &values);
    // The country classifier from the box's text under "Выбор страны" on the
    // declaration's date; the chosen country's short name.
    static bool PickCountryName(const QString &start, QString &shortName);
    // Name and address joined by a line break (empty parts left out, trimmed).
    static QString JoinLines(const QStringList &parts, const QString &separator = QStringLiteral("\r\n"));

    // The upper-case name of the field a box shows (its control's name without "ct" when unbound).
    static QString BoxFieldName(const QWidget *control, const TField *field);
    // The field's text of the window's table ("" when none).
    QString Text(const QString &field) const;
    // Writes the text when it differs (empty clears), the record put into edit first.
    void Write(const QString &field, const QString &text);
    static void WriteField(TField *field, const QString &text);

protected:
    enum TBoxKind { bkEdit, bkMemo, bkDate };
    // A box bound to the field, named "ct" + field, its double-click the pick; laid out by the caller.
    QWidget *MakeBox(const char *field, TBoxKind kind, QWidget *parent);
    // A caption and its box in the next row of the form (two columns of rows).
    QWidget *AddBox(const char *field, const QString &caption, TBoxKind kind = bkEdit);
    // A caption and a widget of the window's own in the next row.
    void AddRow(const QString &caption, QWidget *widget);
    // Several boxes side by side in the next row under one caption.
    void AddLine(const QString &caption, const QList<QByteArray> &fields);
    // A widget across the row.
    void AddWide(QWidget *widget);
    QWidget *Page() const;
    // A heading across the row.
    void AddSection(const QString &caption);
    // Check boxes of one field, one per value, in one row.
    TDocChoiceGroup *AddChoice(const char *field, const QString &caption,
                               const QList<QPair<QString, QVariant>> &values);
    // Moves the next boxes into the second column (or back).
    void SetColumn(int column);
    TTBItem *AddToolItem(const QString &name, const QString &caption, const std::function<void()> &click);
    // Runs a command, showing what it raised.
    void Guarded(const std::function<void()> &work);

    // A new sheet added with the navigator (not a copy), in edit state after
    // the defaults of the document type: the document's fill.
    virtual void FillNewSheet() {}
    // Sets the new sheet's key fields the table's new-record rule leaves (the reverse side's sheet).
    virtual void PrepareNewRecord() {}
    // The copy question comes before an insert.
    virtual bool AsksCopyOnInsert() const { return true; }
    // The sheet counter's first part (the reverse side counts rows).
    virtual QString SheetNumberField() const { return QStringLiteral("NPP"); }
    virtual QString SheetCounterSuffix() const { return QString(); }
    // Closing: false keeps the window open.
    virtual bool CanClose();

    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildNavigator();

    TTransportDocSpec m_spec;
    TcdsTable *m_table;
    TDataSource *m_source = nullptr;
    QScrollArea *m_scroll = nullptr;
    QGridLayout *m_grid = nullptr;
    int m_column = 0;
    int m_rows[2] = {0, 0};
    QHash<QString, TTBItem *> m_items;
    QHash<QString, TDocChoiceGroup *> m_choices;
    TTBItem *m_counter = nullptr;
};

// Runs a command of a window, showing what it raised (an abort is silent).
DOCUMENTS_EXPORT void RunTransportCommand(const std::function<void()> &work);
// A tool button with its twin in a menu of a list window, both running the command.
DOCUMENTS_EXPORT TTBItem *AddListAction(TTBCustomItem *toolbar, TTBCustomItem *menu, const QString &name,
                                        const QString &caption, const std::function<void()> &click);

// A field's value read as a date or a number whatever type the query gave it
// (a date, a day number, an ISO or "dd.MM.yyyy" text); invalid or 0 when none.
DOCUMENTS_EXPORT QDate TransportFieldDate(const TField *field);
DOCUMENTS_EXPORT double TransportFieldNumber(const TField *field);

// The date of the current declaration (G542), or null.
DOCUMENTS_EXPORT QDate TransportDeclDate();
// The text of a field of the current record of a table ("" when none).
DOCUMENTS_EXPORT QString TransportText(TDataSet *table, const QString &field);
