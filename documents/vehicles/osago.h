// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/transport/transportdoc.h"
#include "framework/windows/mdiframe.h"

#include <QtGui/QPixmap>

class QFrame;
class TZRNGrid;

// The register of motor insurance policies issued at the border (dd.OSAGO,
// not bound to a declaration): the list (TfmLstOsago, window kind 16) adds,
// copies, deletes and opens policies; the form (TfmOSAGO, kind 15, type
// 3009) draws the current policy like its paper blank. Both unload the
// current policy into AIP.DBF. Main thread.
class DOCUMENTS_EXPORT TfmLstOsago : public TfrMDIFrame
{
    Q_OBJECT
public:
    TfmLstOsago(QWidget *owner, IUnknown *context);

    QString DocumentName() override { return QStringLiteral("Список полисов ОСАГО"); }

    void AddPolicy();
    void DeletePolicy();
    void EditPolicy();
    void CopyPolicy();

    TZRNGrid *Grid() const { return m_grid; }
    TTBItem *Item(const QString &name) const { return m_items.value(name); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TDataSource *m_source = nullptr;
    TZRNGrid *m_grid = nullptr;
    QHash<QString, TTBItem *> m_items;
};

class DOCUMENTS_EXPORT TfmOSAGO : public TfmTransportDoc
{
    Q_OBJECT
public:
    TfmOSAGO(QWidget *owner, IUnknown *context);
    ~TfmOSAGO() override;

    void SelectDictValue(QWidget *control, TField *field) override;
    const QPixmap &Blank() const { return m_blank; }
    const QPixmap &BlankLight() const { return m_blankLight; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QFrame *addFrame(const QString &title);
    void paintBlank();

    QPixmap m_blank;
    QPixmap m_blankLight;
    QList<QFrame *> m_frames;
};

// The output command of both windows: the current policy into AIP.DBF (and
// its companion AIP.DOP) of a chosen folder, each made afresh from its
// layout (family 8, version 1). A missing layout stops with "Внимание! Не
// найдена версия 1 выгрузки файла AIP.DBF".
DOCUMENTS_EXPORT void ExportOsagoPolicy();
