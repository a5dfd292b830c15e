// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/zrnxmldocs/xnodeeditors.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QToolButton>

class QLabel;
class QStatusBar;
class QHBoxLayout;

// A caption button; a click reports its style.
class XMLDOCS_EXPORT TXJvCapBtn : public QToolButton
{
    Q_OBJECT
public:
    enum TStyle { capClose, capMax, capMin, capRestore };
    TXJvCapBtn(TStyle style, QWidget *parent);
    TStyle Style() const { return m_style; }
    std::function<void(TXJvCapBtn *, TStyle)> OnButtonClick;

private:
    TStyle m_style;
};

// A resizable panel with a caption and its buttons over the grid.
class XMLDOCS_EXPORT TXJvCaptionPanel : public QFrame
{
    Q_OBJECT
public:
    explicit TXJvCaptionPanel(QWidget *parent = nullptr);
    QLabel *Caption() const { return m_caption; }
    QWidget *Client() const { return m_client; }
    // Shows exactly these buttons in the caption.
    void SetButtons(const QList<TXJvCapBtn::TStyle> &styles);
    QList<TXJvCapBtn::TStyle> Buttons() const;
    TXJvCapBtn *Button(TXJvCapBtn::TStyle style) const;
    std::function<void(TXJvCapBtn::TStyle)> OnButtonClick;

private:
    QLabel *m_caption;
    QWidget *m_client;
    QHBoxLayout *m_buttons;
    QList<TXJvCapBtn *> m_shown;
};

// A long or multi-line text in a captioned panel over the grayed grid, with
// the value's limits in a status line and its size remembered per element.
class XMLDOCS_EXPORT TBigMemoXNodeEditor : public TTextXNodeEditor
{
    Q_OBJECT
public:
    explicit TBigMemoXNodeEditor(QString caption) : FCaption(std::move(caption)) {}
    ~TBigMemoXNodeEditor() override;
    int GetMaxLength() override;
    void EditKeyDown(QObject *sender, TXKey &key) override;
    TXJvCaptionPanel *Panel() const { return FPanel; }
    TXMemo *Memo() const;
    QString StatusLimit() const;
    QString StatusText() const;
    bool Maximized() const { return FMaximized; }
    void Maximize();
    void Restore();
    void Close(); // as Esc

protected:
    QWidget *GetEditClass() override;
    void PrepareControl() override;
    void LoadValue() override;
    void ShowControl() override;
    void PlaceControl(const QRect &) override {}
    bool EditProcessMessage(QEvent *message) override;
    void UpdateButtons();
    void UpdateStatus();
    void ApplySize();
    void SaveSize();
    void CentreIn(int width, int height);

    QPointer<TXJvCaptionPanel> FPanel;
    QStatusBar *FStatusBar = nullptr;
    QLabel *FStatusLimit = nullptr;
    QLabel *FStatusCurrent = nullptr;
    QString FCaption;
    bool FMaximized = false;
    int FRestoreWidth = 0, FRestoreHeight = 0, FRestoreTop = 0, FRestoreLeft = 0;
    int FMaxLines = 0;
    int FMaxLineLength = 0;
};

// A complex value or a repeating element in a nested grid laid over the cell.
class XMLDOCS_EXPORT TXTreeFormLessXNodeEditor : public TCustomXNodeEditor
{
    Q_OBJECT
public:
    ~TXTreeFormLessXNodeEditor() override;
    void Create() override;
    TZRNXmlTree *NestedTree() const;
    TXJvCapBtn *CloseButton() const { return FCloseButton; }
    bool OverCell() const { return FOverCell; }
    void SetSelectedPath(const TXTreeXPath2 &path) override;
    std::optional<TXTreeXPath2> GetSelectedPath() override;
    void EditKeyDown(QObject *sender, TXKey &key) override;
    // The size and fit steps (after every change of the nested grid's layout).
    void FitNested();

protected:
    QWidget *GetEditClass() override { return nullptr; }
    void StoreValue() override {}
    void LoadValue() override {}
    void PrepareControl() override;
    void ShowControl() override;
    void PlaceControl(const QRect &rect) override;
    void EditExit(QObject *) override {}

    QPointer<TXJvCapBtn> FCloseButton;
    bool FOverCell = false;
    QPoint FPlace;
};
