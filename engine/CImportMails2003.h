/*
 * Binds the Unicode walker's report hooks to Qt signals. Each override of an
 * ImportMails<Format2003> hook emits one signal with the same arguments, so the walk reaches
 * whatever is connected without knowing the receiver. The signal names lack the ANSI walker's
 * trailing 2, which lets one receiver handle both walkers apart.
 */
#pragma once

#include "engine/ImportMails.h"

// The walker of Unicode stores.
class CImportMails2003 : public ImportMails<Format2003> {
    Q_OBJECT

public:
    explicit CImportMails2003(QObject *parent = nullptr) : ImportMails<Format2003>(parent) {}

signals:
    // Carries the walk's step count and caption when a walk starts.
    void JumpToThreadClassForSave(uint, QString);
    void JumpToThreadClassForSavingProgress();
    void SenddptrPointer(FolderRecord2003 *, MailListEntry2003 *);
    void ParentIsChanged(bool);
    // Reports held back must go out now: the walk has ended.
    void ReportsDue();
    void SendCalenderData(FolderRecord2003 *, AppointmentListEntry2003 *);
    void SendContactData(FolderRecord2003 *, ContactListEntry2003 *);
    // A folder for the window's tree, its record made.
    void SendFolderData(const FolderReport2003 &);

protected:
    void reportWalkStart(uint maximum, const QString &caption) override { emit JumpToThreadClassForSave(maximum, caption); }
    void reportWalkStep() override { emit JumpToThreadClassForSavingProgress(); }
    // Always sends true.
    void reportParentChanged() override { emit ParentIsChanged(true); }
    void flushReports() override { emit ReportsDue(); }
    void MailEntryAdded(FolderRecord2003 *record, MailListEntry2003 *entry) override { emit SenddptrPointer(record, entry); }
    void AppointmentEntryAdded(FolderRecord2003 *record, AppointmentListEntry2003 *entry) override { emit SendCalenderData(record, entry); }
    void ContactEntryAdded(FolderRecord2003 *record, ContactListEntry2003 *entry) override { emit SendContactData(record, entry); }
    void reportFolder(const FolderReport2003 &report) override { emit SendFolderData(report); }
};
