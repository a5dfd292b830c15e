// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calc/calc_global.h"
#include "framework/forms/udform.h"
#include "services/python/pybridge.h"

class QListWidget;
class QPlainTextEdit;
class QSplitter;

// "Протокол расчетов": the sections of a calculation protocol in a list, the
// lines of the chosen one below. Keeps the script's log object while it lives;
// the memo's height is kept as "CONTENT" of the form's section. Esc closes it
// with OK.
class CALC_EXPORT TfmLog : public TDForm
{
    Q_OBJECT
public:
    explicit TfmLog(TPyObject log, QWidget *parent = nullptr);

    QListWidget *List = nullptr;
    QSplitter *Splitter1 = nullptr;
    QPlainTextEdit *Memo = nullptr;

    // Lists the sections, shows the first one and sets the caption from calc_title.
    void Fill();
    void ListClick();

    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;
    void SavePlacement(TZRNIniFile &ini, const QString &section) override;
    void LoadPlacement(TZRNIniFile &ini, const QString &section) override;

private:
    TPyObject m_log;
};
