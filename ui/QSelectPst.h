#pragma once

#include "ui_BrowseWindow.h"

#include <QDialog>

// The start dialog: the user picks the PST file (with a file dialog or the
// Find PST dialog) and starts its scan. It is the only writer of
// g_strSelectedPstPath; Close puts back the path a choice replaced, so the
// selected path always names the file whose scan the main window shows.
class QSelectPst : public QDialog, public Ui::BrowseWindow {
    Q_OBJECT

public:
    explicit QSelectPst(QWidget *parent = nullptr);

signals:
    // Start was clicked; the path is in g_strSelectedPstPath.
    void StartScanning();

public slots:
    // Hides this dialog and opens a new Find PST dialog.
    void SearchFile();

    void OnClose();
    void OnStartScan();
    void OpenFileDialog();
    void OnHideFindWindow();
    void OnRecievePathOfSelectedFile(QString strPath);

protected:
    // Escape and the window's close control act as Close.
    void reject() override;
    // Return means Select PST each time the dialog shows, wherever the
    // focus was left when it hid (Close, Find PST, Start).
    void showEvent(QShowEvent *event) override;

private:
    void SetupStartButton();
    void ConnectSignals();
    void TakeChosenPath(const QString &path);
};
