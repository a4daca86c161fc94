#pragma once

#include "ui/QImportWindow.h"
#include "ui_ProgressDialog.h"

#include <QDialog>
#include <QMovie>

#include <memory>
#include <vector>

// The progress sheet of the main window: two bars with their captions, an
// animation and the Stop button, shown while a scan or a save runs. It keeps
// the import dialogs of the saves that end while it is the current sheet.
class QProgressInfo : public QDialog, public Ui::ProgressDialog {
    Q_OBJECT

public:
    explicit QProgressInfo(QWidget *parent);
    ~QProgressInfo() override;

    // What the window's progress slots do to the sheet.
    // A scan's first report: both bars empty, the overall text and the
    // Stop button shown, no animation.
    void ShowForScan();
    // The overall bar of a scan: set up, then one step per stage.
    void SetUpOverallBar(int maximum, const QString &caption);
    void StepOverallBar(const QString &step);
    // The detail bar of the raw scan: it cycles through 0 to 200 in steps of
    // 4 however long the file is.
    void SetUpDetailBar(int maximum);
    void StepRawScanBar(int steps = 1);
    // A walk: one bar counting nodes, with the caption and the animation;
    // a save shows the sheet again.
    void SetUpWalkBar(uint maximum, const QString &caption, bool showSheet);
    void StepWalkBar(int steps = 1);

    // Makes a new import dialog, keeps it as m_pImportWindow, shows it and
    // then gives it the outcome text. Earlier dialogs the user has not
    // closed stay open. It belongs to the sheet's window, so that it stays
    // in front of it.
    QImportWindow *ShowImportWindow(const QString &text);
    bool HasOpenImportWindow() const;

    std::unique_ptr<QMovie> m_pSaveMovie;
    QImportWindow *m_pImportWindow = nullptr;

signals:
    void DisableToSave();
    void EnableToOpenFind();

public slots:
    void OnStop();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // A sheet has no close box: a close request for it (Alt+F4) leaves it up,
    // so that the Stop button stays within reach, and goes to its window.
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The window the sheet hangs on; null for a sheet without one.
    QWidget *hostWindow() const;

    std::vector<std::unique_ptr<QImportWindow>> m_importWindows;
};
