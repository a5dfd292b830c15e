// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/transport/transportdoc.h"

// The rail consignment note (dd.RWNakl, TfmRWNakl, window kind 50, type
// 2070): numbered sheets, the railway stations of boxes 1, 3, 5, 7 and 8
// from the classifier or the phrase list "CTG085", the sender and receiver
// from the participants register. Main thread.
class DOCUMENTS_EXPORT TfmRWNakl : public TfmTransportDoc
{
    Q_OBJECT
public:
    TfmRWNakl(QWidget *owner, IUnknown *context);

    void UpdateContextMenu(QMenu *popup, QWidget *control, TField *field) override;
    void SelectDictValue(QWidget *control, TField *field) override;
    void SelectPhrase(QWidget *control, TField *field) override;
    void AppendToPhrases(QWidget *control, TField *field) override;

protected:
    void FillNewSheet() override;
};

// The small-speed rail bill (dd.SMGS, TfmSMGS, window kind 51, type 2075).
class DOCUMENTS_EXPORT TfmSMGS : public TfmTransportDoc
{
    Q_OBJECT
public:
    TfmSMGS(QWidget *owner, IUnknown *context);

    void UpdateContextMenu(QMenu *popup, QWidget *control, TField *field) override;
    void SelectDictValue(QWidget *control, TField *field) override;

protected:
    void FillNewSheet() override;
};

// The reverse side of the current bill sheet (dd.SMGSAdd, TfmSMGSadd, window
// kind 52, type 2076): rows of the carriage charge, no print, no copy.
class DOCUMENTS_EXPORT TfmSMGSadd : public TfmTransportDoc
{
    Q_OBJECT
public:
    TfmSMGSadd(QWidget *owner, IUnknown *context);

    void SelectPhrase(QWidget *control, TField *field) override;

protected:
    void PrepareNewRecord() override;
    bool AsksCopyOnInsert() const override { return false; }
    QString SheetNumberField() const override { return QStringLiteral("MainId"); }
    QString SheetCounterSuffix() const override;
};

// The railway station pair (code field, name field) of a rail note box, by either field.
DOCUMENTS_EXPORT bool RailStationPair(const QString &field, QString &code, QString &name);
