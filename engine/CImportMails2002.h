/*
 * Binds the ANSI walker's report hooks to Qt signals. Each override of an ImportMails<Format2002>
 * hook emits one signal with the same arguments, so the walk reaches whatever is connected without
 * knowing the receiver. The signal names end in 2 and so differ from the Unicode walker's, which
 * lets one receiver handle both walkers apart.
 */
#pragma once

#include "engine/ImportMails.h"

// The walker of ANSI stores.
class CImportMails2002 : public ImportMails<Format2002> {
    Q_OBJECT

public:
    explicit CImportMails2002(QObject *parent = nullptr) : ImportMails<Format2002>(parent) {}

signals:
    // Carries the walk's step count and caption when a walk starts.
    void JumpToThreadClassForSave2002(uint, QString);
    void JumpToThreadClassForSavingProgress2002();
    void SenddptrPointer2(FolderRecord2002 *, MailListEntry2002 *);
    void ParentIsChanged2(bool);
    // Reports held back must go out now: the walk has ended.
    void ReportsDue2();
    void SendCalenderData2(FolderRecord2002 *, AppointmentListEntry2002 *);
    void SendContactData2(FolderRecord2002 *, ContactListEntry2002 *);
    // A folder for the window's tree, its record made.
    void SendFolderData2(const FolderReport2002 &);

protected:
    void reportWalkStart(uint maximum, const QString &caption) override { emit JumpToThreadClassForSave2002(maximum, caption); }
    void reportWalkStep() override { emit JumpToThreadClassForSavingProgress2002(); }
    // Always sends true.
    void reportParentChanged() override { emit ParentIsChanged2(true); }
    void flushReports() override { emit ReportsDue2(); }
    void MailEntryAdded(FolderRecord2002 *record, MailListEntry2002 *entry) override { emit SenddptrPointer2(record, entry); }
    void AppointmentEntryAdded(FolderRecord2002 *record, AppointmentListEntry2002 *entry) override { emit SendCalenderData2(record, entry); }
    void ContactEntryAdded(FolderRecord2002 *record, ContactListEntry2002 *entry) override { emit SendContactData2(record, entry); }
    void reportFolder(const FolderReport2002 &report) override { emit SendFolderData2(report); }
};
