#pragma once

#include "items/ItemKind.h"

#include <QByteArray>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <vector>

// One decoded item of a store and the records hanging from it.
//
// Values are held as the store has them, with these rules:
// - A null QByteArray is an absent property (or one without data); its
//   size() is the byte count, and Qt keeps a zero byte after the data.
// - Texts of a Unicode store are UTF-16LE: 8-bit string values (types 0x001E,
//   0x101E) are converted with the item's code page when they are decoded.
//   Texts of an ANSI store stay 8-bit, to be read with PstItem::codePage.
// - Binary values (entry ids, search keys, compressed RTF) are the stored
//   bytes. Multi-valued strings keep the stored layout (a u32 count, count
//   u32 offsets from the value's start, then the strings), with UTF-16LE
//   strings in Unicode items.
// - Times are FILETIME values (100-ns intervals since 1601-01-01 UTC); a value
//   of fewer than 8 bytes, or 0, is absent.
// - Named properties (ids from 0x8000) count only when the store's
//   name-to-id map names them with the property set their LID belongs to.
// Fields marked "ANSI stores only" stay empty in items of Unicode stores.

struct PstItem;

// Subject 0x0037, split at its prefix marker.
struct PstSubject {
    qint32 prefixMarker = 0;   // 0 for a plain subject, else 1 (the marker unit)
    qint32 prefixLength = 0;   // prefixed subject: the unit after the marker
    QByteArray text;           // the subject without the marker units; the prefix
                               // characters ("RE: ") stay at its start
};

struct PstMessageFields {
    QByteArray body;                                        // 0x1000, else 0x6619
    QByteArray displayBcc;                                  // 0x0E02
    QByteArray displayCc;                                   // 0x0E03
    std::optional<quint64> clientSubmitTime;                // 0x0039
    QByteArray conversationIndex;                           // 0x0071
    std::optional<quint64> messageDeliveryTime;             // 0x0E06
    quint32 messageFlags = 0;                               // 0x0E07
    quint32 flagStatus = 0;                                 // 0x1090
    QByteArray transportMessageHeaders;                     // 0x007D (ANSI stores only)
    QByteArray bodyHtml;                                    // 0x1013 inside "<HTML><BODY>" ... "</BODY></HTML>"
    quint32 bodyHtmlCodePage = 0;                           // code page of bodyHtml's bytes (65001 for UTF-8)
    quint32 importance = 0;                                 // 0x0017
    QByteArray rtfCompressed;                               // 0x1009, compressed as stored
    QByteArray inReplyToId;                                 // 0x1042 (ANSI stores only)
    QByteArray internetMessageId;                           // 0x1035 (ANSI stores only)
    quint32 iconIndex = 0;                                  // 0x1080
    QByteArray receivedBySearchKey;                         // 0x0051 (ANSI stores only)
    QByteArray receivedRepresentingSearchKey;               // 0x0052 (ANSI stores only)
    QByteArray sentRepresentingSearchKey;                   // 0x003B (ANSI stores only)
    QByteArray sentRepresentingName;                        // 0x0042
    QByteArray senderSearchKey;                             // 0x0C1D (ANSI stores only)
    QByteArray conversationTopic;                           // 0x0070
    QByteArray receivedByAddressType;                       // 0x0075 (ANSI stores only)
    QByteArray receivedByEmailAddress;                      // 0x0076
    QByteArray receivedRepresentingAddressType;             // 0x0077 (ANSI stores only)
    QByteArray receivedRepresentingEmailAddress;            // 0x0078
    QByteArray replyRecipientNames;                         // 0x0050 (ANSI stores only)
    QByteArray originalMessageId;                           // 0x1046 (ANSI stores only)
    QByteArray sentRepresentingAddressType;                 // 0x0064 (ANSI stores only)
    QByteArray sentRepresentingEmailAddress;                // 0x0065
    QByteArray senderAddressType;                           // 0x0C1E (ANSI stores only)
    QByteArray senderEmailAddress;                          // 0x0C1F (ANSI stores only)
    QByteArray senderSmtpAddress;                           // 0x5D01
    QByteArray sentRepresentingSmtpAddress;                 // 0x5D02
    QByteArray displayTo;                                   // 0x0E04
    std::unique_ptr<PstSubject> subject;                    // 0x0037; null when empty
    QByteArray categories;                                  // the "Keywords" list, multi-value string layout
    QByteArray contacts;                                    // 0x853A, multi-value string layout
    QByteArray originalDisplayBcc;                          // 0x0072
    QByteArray originalDisplayCc;                           // 0x0073
    QByteArray originalDisplayTo;                           // 0x0074
    std::optional<quint64> reportTime;                      // 0x0032
    std::optional<quint64> originalSubmitTime;              // 0x004E
    QByteArray originalSubject;                             // 0x0049
    quint32 internetCodepage = 0;                           // 0x3FDE
};

// Present only on folders and the store object.
struct PstFolderFields {
    QByteArray ipmWastebasketEntryId;                       // 0x35E3
    quint32 contentCount = 0;                               // 0x3602
    QByteArray finderEntryId;                               // 0x35E7
    QByteArray ipmSubtreeEntryId;                           // 0x35E0
    quint32 contentUnreadCount = 0;                         // 0x3603
};

// Ids from 0x8000 are LIDs of the address property set.
struct PstContactFields {
    QByteArray workAddressPostalCode;                       // 0x8048 (ANSI stores only)
    QByteArray namedProperty80CF;                           // 0x80CF (ANSI stores only)
    QByteArray account;                                     // 0x3A00 (ANSI stores only)
    QByteArray email1Address;                               // 0x8083, also 0x3003
    QByteArray email1OriginalDisplayName;                   // 0x8084 (ANSI stores only)
    QByteArray email1AddressType;                           // 0x8082 (ANSI stores only)
    QByteArray email2Address;                               // 0x8093
    QByteArray email2OriginalDisplayName;                   // 0x8094 (ANSI stores only)
    QByteArray email2AddressType;                           // 0x8092 (ANSI stores only)
    QByteArray email3Address;                               // 0x80A3
    QByteArray email3OriginalDisplayName;                   // 0x80A4 (ANSI stores only)
    QByteArray email3AddressType;                           // 0x80A2 (ANSI stores only)
    QByteArray assistant;                                   // 0x3A30 (ANSI stores only)
    QByteArray assistantTelephoneNumber;                    // 0x3A2E (ANSI stores only)
    QByteArray billing;                                     // 0x8535 (ANSI stores only)
    std::optional<quint64> birthday;                        // 0x3A42
    QByteArray workAddress;                                 // 0x801B
    QByteArray locality;                                    // 0x3A27, 0x8046
    QByteArray country;                                     // 0x3A26
    QByteArray businessFaxNumber;                           // 0x3A24
    QByteArray businessHomePage;                            // 0x3A51
    QByteArray businessTelephoneNumber;                     // 0x3A08
    QByteArray business2TelephoneNumber;                    // 0x3A1B
    QByteArray postOfficeBox;                               // 0x3A2B (ANSI stores only)
    QByteArray postalCode;                                  // 0x3A2A
    QByteArray stateOrProvince;                             // 0x3A28
    QByteArray streetAddress;                               // 0x3A29
    QByteArray carTelephoneNumber;                          // 0x3A1E
    QByteArray companyMainTelephoneNumber;                  // 0x3A57
    QByteArray companyName;                                 // 0x3A16
    QByteArray workAddressCountry;                          // 0x8049 (ANSI stores only)
    QByteArray namedProperty8056;                           // 0x8056
    quint32 namedProperty8057 = 0;                          // 0x8057
    QByteArray email1DisplayName;                           // 0x8080 (ANSI stores only)
    QByteArray email2DisplayName;                           // 0x8090 (ANSI stores only)
    QByteArray email3DisplayName;                           // 0x80A0 (ANSI stores only)
    QByteArray namedProperty80A1;                           // 0x80A1 (ANSI stores only)
    QByteArray computerNetworkName;                         // 0x3A49 (ANSI stores only)
    QByteArray customerId;                                  // 0x3A4A (ANSI stores only)
    QByteArray callbackTelephoneNumber;                     // 0x3A02 (ANSI stores only)
    QByteArray childrenNames;                               // 0x3A58, multi-value string layout
    QByteArray postalAddress;                               // 0x3A15
    QByteArray departmentName;                              // 0x3A18 (ANSI stores only)
    QByteArray displayNamePrefix;                           // 0x3A45
    QByteArray givenName;                                   // 0x3A06
    QByteArray displayName;                                 // 0x3001 of the item (ANSI stores only)
    QByteArray flagRequest;                                 // 0x8530 (ANSI stores only)
    QByteArray freeBusyLocation;                            // 0x80D8 (ANSI stores only)
    QByteArray ftpSite;                                     // 0x3A4C (ANSI stores only)
    QByteArray fileUnder;                                   // 0x8005
    quint16 gender = 0;                                     // 0x3A4D
    QByteArray governmentIdNumber;                          // 0x3A07 (ANSI stores only)
    QByteArray hobbies;                                     // 0x3A43 (ANSI stores only)
    QByteArray homeAddress;                                 // 0x801A
    QByteArray homeAddressCity;                             // 0x3A59
    QByteArray homeAddressCountry;                          // 0x3A5A
    QByteArray homeFaxNumber;                               // 0x3A25
    QByteArray homeTelephoneNumber;                         // 0x3A09
    QByteArray home2TelephoneNumber;                        // 0x3A2F
    QByteArray homeAddressPostOfficeBox;                    // 0x3A5E (ANSI stores only)
    QByteArray homeAddressPostalCode;                       // 0x3A5B
    QByteArray homeAddressStateOrProvince;                  // 0x3A5C
    QByteArray homeAddressStreet;                           // 0x3A5D
    QByteArray instantMessagingAddress;                     // 0x8062 (ANSI stores only)
    QByteArray initials;                                    // 0x3A0A (ANSI stores only)
    QByteArray isdnNumber;                                  // 0x3A2D
    QByteArray title;                                       // 0x3A17
    QByteArray keyword;                                     // 0x3A0B (ANSI stores only)
    QByteArray language;                                    // 0x3A0C (ANSI stores only)
    QByteArray location;                                    // 0x3A0D (ANSI stores only)
    quint32 mailPermission = 0;                             // 0x3A0E, 1 when set
    QByteArray managerName;                                 // 0x3A4E (ANSI stores only)
    QByteArray middleName;                                  // 0x3A44
    QByteArray mileage;                                     // 0x8534 (ANSI stores only)
    QByteArray mobileTelephoneNumber;                       // 0x3A1C
    QByteArray nickname;                                    // 0x3A4F (ANSI stores only)
    QByteArray officeLocation;                              // 0x3A19 (ANSI stores only)
    QByteArray organizationalIdNumber;                      // 0x3A10 (ANSI stores only)
    QByteArray otherAddress;                                // 0x801C
    QByteArray otherAddressCity;                            // 0x3A5F
    QByteArray otherAddressCountry;                         // 0x3A60
    QByteArray otherTelephoneNumber;                        // 0x3A1F (ANSI stores only)
    QByteArray otherAddressPostOfficeBox;                   // 0x3A64
    QByteArray otherAddressPostalCode;                      // 0x3A61
    QByteArray otherAddressStateOrProvince;                 // 0x3A62
    QByteArray otherAddressStreet;                          // 0x3A63
    QByteArray pagerTelephoneNumber;                        // 0x3A21
    QByteArray personalHomePage;                            // 0x3A50 (ANSI stores only)
    QByteArray preferredByName;                             // 0x3A47 (ANSI stores only)
    QByteArray primaryFaxNumber;                            // 0x3A23
    QByteArray primaryTelephoneNumber;                      // 0x3A1A
    QByteArray profession;                                  // 0x3A46 (ANSI stores only)
    QByteArray radioTelephoneNumber;                        // 0x3A1D (ANSI stores only)
    quint32 sendRichInfo = 0;                               // 0x3A40, 1 when set
    QByteArray spouseName;                                  // 0x3A48 (ANSI stores only)
    QByteArray generation;                                  // 0x3A05
    QByteArray surname;                                     // 0x3A11
    QByteArray telexNumber;                                 // 0x3A2C (ANSI stores only)
    QByteArray transmittableDisplayName;                    // 0x3A20 (ANSI stores only)
    QByteArray telecommunicationsDeviceForDeafTelephoneNumber; // 0x3A4B (ANSI stores only)
    QByteArray contactUserField1;                           // 0x804F (ANSI stores only)
    QByteArray contactUserField2;                           // 0x8050 (ANSI stores only)
    QByteArray contactUserField3;                           // 0x8051 (ANSI stores only)
    QByteArray contactUserField4;                           // 0x8052 (ANSI stores only)
    std::optional<quint64> weddingAnniversary;              // 0x3A41
};

// LIDs of the appointment property set (0x82xx) and the common one (0x85xx).
struct PstAppointmentFields {
    std::optional<quint64> endTime;                         // first of 0x820E, 0x8236
    QByteArray location;                                    // 0x8208
    std::optional<quint64> reminderSignalTime;              // 0x8560
    std::optional<quint64> startTime;                       // first of 0x820D, 0x8235
    QByteArray timeZoneDescription;                         // 0x8234 (ANSI stores only)
    quint32 busyStatus = 0;                                 // 0x8205
    quint32 appointmentColor = 0;                           // 0x8214
    quint32 appointmentStateFlags = 0;                      // 0x8217
    quint32 appointmentSubType = 0;                         // 0x8215
    quint32 reminderDelta = 0;                              // 0x8501, minutes
    quint32 reminderSet = 0;                                // 0x8503
    quint32 conferencingCheck = 0;                          // 0x8240
    quint32 conferencingType = 0;                           // 0x8241
    QByteArray organizerAlias;                              // 0x8243 (ANSI stores only)
    QByteArray directory;                                   // 0x8242 (ANSI stores only)
    quint32 isPrivate = 0;                                  // 0x8506
    QByteArray netShowUrl;                                  // 0x8248 (ANSI stores only)
    QByteArray namedProperty8085;                           // 0x8085 shaped as a list (ANSI stores only)
    quint32 recurring = 0;                                  // 0x8223
    quint32 recurrenceType = 0;                             // 0x8231
    QByteArray recurrencePattern;                           // 0x8232 (ANSI stores only)
    QByteArray appointmentRecur;                            // 0x8216
    std::optional<quint64> recurringClip;                   // later of 0x8235, 0x8236 of a recurring item
};

struct PstJournalFields {
    std::optional<quint64> logEnd;                          // 0x8708
    std::optional<quint64> logStart;                        // 0x8706
    QByteArray logType;                                     // 0x8700 or 0x8712, the later (ANSI stores only)
    QByteArray companies;                                   // 0x8539
    quint32 logDuration = 0;                                // 0x8707
    quint32 sideEffects = 0;                                // 0x8510
};

struct PstStickyNoteFields {
    quint32 noteColor = 0;                                  // 0x8B00
    quint32 noteHeight = 0;                                 // 0x8B03
    quint32 noteWidth = 0;                                  // 0x8B02
    quint32 noteX = 0;                                      // 0x8B04
    quint32 noteY = 0;                                      // 0x8B05
};

struct PstTaskFields {
    quint32 taskStatus = 0;                                 // 0x8101
    quint32 taskActualEffort = 0;                           // 0x8110
    quint32 taskEstimatedEffort = 0;                        // 0x8111
    QByteArray taskOwner;                                   // 0x811F (ANSI stores only)
    std::optional<quint64> taskDueDate;                     // 0x8105
    std::optional<quint64> taskStartDate;                   // 0x8104
    std::optional<quint64> taskDateCompleted;               // 0x810F
    quint32 taskComplete = 0;                               // 0x811C
    quint32 teamTask = 0;                                   // 0x8103
    std::optional<quint64> reminderTime;                    // 0x8502
    QByteArray reminderFileParameter;                       // 0x851F (ANSI stores only)
    quint32 reminderPlaySound = 0;                          // 0x851E
    quint32 percentComplete = 0;                            // 0x8102, first 32 bits
};

// One one-off member of a distribution list; texts are null when not kept.
struct OneOffMember {
    QByteArray displayName;
    QByteArray addressType;
    QByteArray emailAddress;
};

// Distribution-list one-off members, 0x8054, split by the string form of
// their entry: 8-bit strings, or UTF-16LE strings kept whole.
struct OneOffMemberLists {
    std::vector<OneOffMember> narrowMembers;
    std::vector<OneOffMember> wideMembers;
};

// One row of the recipient table.
struct PstRecipient {
    QByteArray addressType;                                 // 0x3002, always 8-bit
    QByteArray displayName;                                 // 0x3001
    qint32 recipientType = 0;                               // 0x0C15: 1 To, 2 Cc, 3 Bcc; 0 when none
    QByteArray emailAddress;                                // 0x3003
    QByteArray smtpAddress;                                 // 0x39FE
    QByteArray transmittableDisplayName;                    // 0x3A20
};

// One attachment: its table row, completed from its attachment object.
struct PstAttachment {
    QByteArray filename;                                    // 0x3704
    QByteArray longFilename;                                // 0x3707
    QByteArray mimeTag;                                     // 0x370E
    QByteArray data;                                        // 0x3701 bytes; null when missing or an object
    QByteArray contentId;                                   // 0x3712
    QByteArray contentLocation;                             // 0x3713 (ANSI stores only)
    quint32 objectNid = 0;                                  // 0x67F2: subnode of the attachment object
    quint32 attachMethod = 0;                               // 0x3705: 1 by value, 5 attached message, 6 OLE ...
    std::unique_ptr<PstItem> attachedMessage;               // method 5: the message itself, decoded
};

struct PstItem {
    std::unique_ptr<PstMessageFields> message;              // mail-level fields; any kind may have them
    std::unique_ptr<PstFolderFields> folder;                // folders and the store object only
    std::unique_ptr<PstContactFields> contact;
    std::unique_ptr<PstAppointmentFields> appointment;
    std::unique_ptr<PstJournalFields> journal;
    std::unique_ptr<PstStickyNoteFields> stickyNote;
    std::unique_ptr<PstTaskFields> task;
    std::unique_ptr<OneOffMemberLists> oneOffMembers;       // 0x8054

    // Attachments and recipients from the last table row to the first.
    std::vector<std::unique_ptr<PstAttachment>> attachments;
    PstAttachment *currentAttachment = nullptr;             // borrowed; attachment rows decode into it
    std::vector<PstRecipient> recipients;

    ItemKind kind = ItemKind::None;                         // from messageClass
    QByteArray messageClass;                                // 0x001A, or 0x3613 for folders; always 8-bit
    QByteArray displayName;                                 // 0x3001: ANSI 8-bit; Unicode the lower-case
                                                            // hex digits of its UTF-16LE bytes
    QByteArray comment;                                     // 0x3004 (ANSI stores only)
    std::optional<quint64> creationTime;                    // 0x3007
    std::optional<quint64> lastModificationTime;            // 0x3008
    quint32 codePage = 1252;                                // 0x3FFD, else 0x3FDE, else 1252
};
