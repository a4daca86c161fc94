#pragma once

#include "ui_AboutDlg.h"

#include <QDialog>

// The About box: product name and version, the operating system's name and
// version, the support and chat links of the link property list, the user
// licence and Close. Everything is read afresh at each opening.
class AboutDlg : public QDialog, public Ui::AboutDialog {
    Q_OBJECT

public:
    explicit AboutDlg(QWidget *parent);

    // The window's "About Tarnwick": a new box, application-modal, shown
    // without waiting; it is deleted when closed.
    static AboutDlg *Open(QWidget *window);

private slots:
    void OpenLicense();

private:
    void FitLabels();
    void FitLinkLabels();
    void SetAboutPixmap();
    void ShowSystemInfo();
    void SetupLinks();
    void SetSupportLink();
    void SetChatLink();
};
