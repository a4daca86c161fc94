#pragma once

#include "items/PstItem.h"
#include "writers/TextHelpers.h"

#include <QLatin1Char>

// The sender's address as the item stores it: the represented sender's when
// it is an Internet address; otherwise (an Exchange directory name, or none)
// the first stored SMTP address, the represented sender's before the
// sender's, which the transport copies into the former when nobody sends on
// another's behalf; otherwise whatever the item holds.
template <class F>
const QByteArray &SenderAddress(const PstMessageFields &message, quint32 codePage)
{
    const auto internet = [codePage](const QByteArray &bytes) {
        return ItemTextContains<F>(bytes, codePage, '@');
    };
    if (internet(message.sentRepresentingEmailAddress))
        return message.sentRepresentingEmailAddress;
    for (const QByteArray *smtp : {&message.sentRepresentingSmtpAddress, &message.senderSmtpAddress}) {
        if (internet(*smtp))
            return *smtp;
    }
    return message.sentRepresentingEmailAddress;
}
