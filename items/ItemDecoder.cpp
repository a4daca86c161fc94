#include "items/ItemDecoder.h"

#include "items/DecodeHelpers.h"
#include "items/FieldRules.h"
#include "items/ItemClassification.h"
#include "items/OneOffMembers.h"
#include "items/PropertySets.h"
#include "items/PstItem.h"
#include "items/StringConversion.h"
#include "platform/CodePage.h"

#include <algorithm>

namespace {

constexpr qint32 kTypeString8 = 0x001E;
constexpr qint32 kTypeUnicode = 0x001F;
constexpr qint32 kTypeObject = 0x000D;
constexpr qint32 kTypeMultiString8 = 0x101E;
constexpr qint32 kTypeMultiUnicode = 0x101F;

// Where a value's id comes from, and so whether it may be read as a field id.
enum class Origin {
    Tag,        // a plain property tag
    Lid,        // a numeric name whose property set is the one of its LID
    Keywords,   // the string name "Keywords"
    RawNamed,   // a named property id the store's map does not know
    Ignored,    // any other name
};

Origin OriginOf(const PropValue &value)
{
    if (const NamedPropEntry *named = value.named) {
        if (named->kind == NamedPropEntry::String) {
            const bool publicSet = named->propertySet.isNull()
                || named->propertySet == PropertySets::kPublicStrings;
            return publicSet && named->name == "Keywords" ? Origin::Keywords : Origin::Ignored;
        }
        const QUuid set = PropertySets::OfLid(quint32(value.id));
        return !set.isNull() && set == named->propertySet ? Origin::Lid : Origin::Ignored;
    }
    if (value.unmappedNamed || (value.id >= 0x8000 && value.id <= 0xFFFF))
        return Origin::RawNamed;
    return value.id >= 0 && value.id < 0x8000 ? Origin::Tag : Origin::Ignored;
}

// Raw named ids where a store without a usable map tends to keep its keyword list.
constexpr quint32 kKeywordProbeIds[] = {
    0x800E, 0x800F, 0x8010, 0x8015, 0x8016, 0x8019, 0x801D, 0x801E, 0x801F, 0x8021, 0x8022, 0x8024,
    0x8026, 0x8029, 0x803B, 0x8043, 0x8047, 0x804A, 0x804C, 0x8066, 0x8069, 0x806F, 0x8097, 0x809D,
};

// A multi-valued string of 1 to 49 values.
bool LooksLikeKeywordList(const QByteArray &bytes)
{
    if (bytes.isNull() || bytes.size() <= 12)
        return false;
    const quint32 count = FieldRules::FirstU32(bytes);
    return count >= 1 && count <= 49;
}

template <class Rec>
Rec &Ensure(std::unique_ptr<Rec> &record)
{
    if (!record)
        record = std::make_unique<Rec>();
    return *record;
}

quint32 UsableCodePage(quint32 messageCodePage, quint32 internetCodePage)
{
    if (StringConversion::IsEightBitCodePage(messageCodePage))
        return messageCodePage;
    // The internet code page says how the mail travelled; its 8-bit
    // properties were stored in the Windows page of the same script.
    if (StringConversion::IsEightBitCodePage(internetCodePage))
        return WindowsCodePage(internetCodePage);
    return 1252;
}

// The decoding of one row: the state that lives for one call.
template <class F>
class RowDecoder {
public:
    RowDecoder(PstItem &item, quint32 internetCodePage)
        : m_item(item), m_attachment(item.currentAttachment), m_internetCodePage(internetCodePage)
    {
    }

    void DecodeItemValue(const PropValue &value);
    void DecodeAttachmentValue(const PropValue &value);

private:
    static constexpr bool kUnicode = F::kUnicode;

    QByteArray Text(const PropValue &value) const { return ItemDecoder<F>::ValueText(value, m_item.codePage); }
    PstMessageFields &Message() { return Ensure(m_item.message); }
    PstContactFields &Contact() { return Ensure(m_item.contact); }
    PstAppointmentFields &Appointment() { return Ensure(m_item.appointment); }

    bool DecodeTag(quint32 id, const PropValue &value);
    bool DecodeLid(quint32 id, const PropValue &value);
    void DecodeSubject(const QByteArray &text);
    void DecodeHtml(const PropValue &value);
    void DecodeTimeRange(quint32 id, const PropValue &value);
    void ProbeKeywords(const QByteArray &bytes);
    // A keyword list while the item has none yet.
    bool TakesKeywords(const QByteArray &bytes) const
    {
        return LooksLikeKeywordList(bytes) && (!m_item.message || m_item.message->categories.isNull());
    }
    // The first value met fills the field.
    void KeepFirst(QByteArray &field, const PropValue &value) const
    {
        if (field.isNull())
            field = Text(value);
    }

    PstItem &m_item;
    PstAttachment *const m_attachment;
    const quint32 m_internetCodePage;
    bool m_classSeen = false;
    bool m_startSet = false;
    bool m_endSet = false;
    quint32 m_recurringValue = 0;
};

template <class F>
void RowDecoder<F>::DecodeItemValue(const PropValue &value)
{
    const quint32 id = quint32(value.id);
    const Origin origin = OriginOf(value);
    switch (origin) {
    case Origin::Tag:
    case Origin::Lid: {
        const bool own = origin == Origin::Tag ? DecodeTag(id, value) : DecodeLid(id, value);
        if (!own)
            FieldRules::Apply(id, m_item, value.data, Text(value), kUnicode);
        break;
    }
    case Origin::Keywords:
        ProbeKeywords(Text(value));
        break;
    case Origin::RawNamed:
        if (std::find(std::begin(kKeywordProbeIds), std::end(kKeywordProbeIds), id) != std::end(kKeywordProbeIds))
            ProbeKeywords(Text(value));
        break;
    case Origin::Ignored:
        break;
    }
}

// The properties with rules of their own; false for the plain ones.
template <class F>
bool RowDecoder<F>::DecodeTag(quint32 id, const PropValue &value)
{
    switch (id) {
    case 0x001A:   // message class: the first one classifies
        if (m_classSeen)
            return true;
        if (!value.data.isNull())
            m_item.messageClass = ItemDecoder<F>::NarrowText(value);
        m_item.kind = MessageClassKind(m_item.messageClass);
        m_classSeen = !m_item.messageClass.isNull();
        return true;
    case 0x3613:   // container class of a folder
        if (!value.data.isNull())
            m_item.messageClass = ItemDecoder<F>::NarrowText(value);
        m_item.kind = ContainerClassKind(m_item.messageClass);
        return true;
    case 0x0037:
        Message();
        DecodeSubject(Text(value));
        return true;
    case 0x1000:
        DecodeHelpers::CopyBytes(Text(value), Message().body);
        return true;
    case 0x6619: {
        // Taken as the body only when no body came yet, and only when it is
        // a text: in most stores it is an entry id.
        PstMessageFields &message = Message();
        const bool noBody = kUnicode ? message.body.isEmpty() : message.body.isNull();
        const bool text = value.type == kTypeString8 || value.type == kTypeUnicode;
        if (noBody && text)
            DecodeHelpers::CopyBytes(Text(value), message.body);
        return true;
    }
    case 0x1013:
        DecodeHtml(value);
        return true;
    case 0x3001: {
        const QByteArray name = Text(value);
        Contact();
        if constexpr (kUnicode) {
            Message();
            DecodeHelpers::HexEncodeBytes(name, m_item.displayName);
        } else {
            DecodeHelpers::CopyBytes(name, m_item.displayName);
            DecodeHelpers::CopyBytes(name, m_item.contact->displayName);
        }
        return true;
    }
    case 0x3004:
        if constexpr (kUnicode)
            Message();
        else
            DecodeHelpers::CopyBytes(Text(value), m_item.comment);
        return true;
    case 0x3007:
    case 0x3008: {
        if constexpr (kUnicode)
            Message();
        auto &field = id == 0x3007 ? m_item.creationTime : m_item.lastModificationTime;
        if (const auto time = FieldRules::FileTime(value.data))
            field = time;
        return true;
    }
    case 0x3003:
        DecodeHelpers::CopyBytes(Text(value), Contact().email1Address);
        return true;
    case 0x3A27:
        KeepFirst(Contact().locality, value);
        return true;
    case 0x3A5F:
        KeepFirst(Contact().otherAddressCity, value);
        return true;
    default:
        return false;
    }
}

template <class F>
bool RowDecoder<F>::DecodeLid(quint32 id, const PropValue &value)
{
    switch (id) {
    case 0x8005:   // file-under
        DecodeHelpers::CopyBytes(Text(value), Contact().fileUnder);
        return true;
    case 0x8046: {   // work address city, also the locality
        QByteArray &locality = Contact().locality;
        if (!kUnicode || locality.isNull())
            DecodeHelpers::CopyBytes(Text(value), locality);
        return true;
    }
    case 0x804F:   // first user field; the ANSI stores also probe it for keywords
        Contact();
        if constexpr (!kUnicode) {
            const QByteArray bytes = Text(value);
            if (TakesKeywords(bytes))
                Message().categories = bytes;
            else
                DecodeHelpers::CopyBytes(bytes, m_item.contact->contactUserField1);
        }
        return true;
    case 0x8054:
        Ensure(m_item.oneOffMembers);
        ParseOneOffMembers(value.data, m_item);
        return true;
    case 0x8085:
        Appointment();
        if constexpr (!kUnicode) {
            const QByteArray bytes = Text(value);
            if (TakesKeywords(bytes))
                m_item.appointment->namedProperty8085 = bytes;
        }
        return true;
    case 0x8112:
        if constexpr (kUnicode)
            Ensure(m_item.task);
        return true;
    case 0x820D:
    case 0x820E:
    case 0x8235:
    case 0x8236:
        DecodeTimeRange(id, value);
        return true;
    case 0x8223:   // recurring; later clip times depend on it
        if (!value.data.isNull()) {
            m_recurringValue = FieldRules::FirstU32(value.data);
            Appointment().recurring = m_recurringValue;
        }
        return true;
    default:
        return false;
    }
}

// Start and end: the first of the two ids met decides, even without data.
template <class F>
void RowDecoder<F>::DecodeTimeRange(quint32 id, const PropValue &value)
{
    PstAppointmentFields &appointment = Appointment();
    const auto time = FieldRules::FileTime(value.data);
    const bool start = id == 0x820D || id == 0x8235;
    bool &set = start ? m_startSet : m_endSet;
    if (!set) {
        set = true;
        if (time)
            (start ? appointment.startTime : appointment.endTime) = time;
    }
    if ((id == 0x8235 || id == 0x8236) && m_recurringValue != 0 && time)
        appointment.recurringClip = time;
}

// A subject is prefixed only when its first unit is the marker 0x01; the
// unit after the marker gives the prefix length, and the prefix itself stays
// in the text.
template <class F>
void RowDecoder<F>::DecodeSubject(const QByteArray &text)
{
    std::unique_ptr<PstSubject> &subject = m_item.message->subject;
    constexpr qsizetype unit = kUnicode ? 2 : 1;
    if (text.size() < unit) {
        subject.reset();
        return;
    }
    subject = std::make_unique<PstSubject>();
    const bool marker = text[0] == '\x01' && (unit == 1 || text[1] == '\0');
    if (!marker) {
        subject->text = text;
        return;
    }
    subject->prefixMarker = 1;
    if (text.size() >= 2 * unit)
        subject->prefixLength = qint8(text[unit]);
    if (text.size() > 2 * unit)
        subject->text = text.mid(2 * unit);
}

// The HTML body is 8-bit in both formats: binary in the internet code page,
// an 8-bit string in the item's code page, a UTF-16 string made UTF-8.
template <class F>
void RowDecoder<F>::DecodeHtml(const PropValue &value)
{
    PstMessageFields &message = Message();
    if (value.data.isNull())
        return;
    QByteArray html = value.data;
    quint32 codePage = m_item.codePage;
    if (value.type == kTypeUnicode) {
        html = StringConversion::Utf16ToUtf8(value.data);
        codePage = 65001;
    } else if (value.type != kTypeString8 && StringConversion::IsEightBitCodePage(m_internetCodePage)) {
        codePage = m_internetCodePage;
    }
    message.bodyHtml = QByteArray("<HTML><BODY>") + html + QByteArray("</BODY></HTML>");
    message.bodyHtmlCodePage = codePage;
}

template <class F>
void RowDecoder<F>::ProbeKeywords(const QByteArray &bytes)
{
    PstMessageFields &message = Message();
    if (TakesKeywords(bytes))
        message.categories = bytes;
}

// Attachment rows fill the current attachment and nothing else.
template <class F>
void RowDecoder<F>::DecodeAttachmentValue(const PropValue &value)
{
    if (!m_attachment || OriginOf(value) != Origin::Tag)
        return;
    PstAttachment &a = *m_attachment;
    switch (value.id) {
    case 0x3704:
        DecodeHelpers::CopyBytes(Text(value), a.filename);
        break;
    case 0x3707:
        DecodeHelpers::CopyBytes(Text(value), a.longFilename);
        break;
    case 0x370E:
        DecodeHelpers::CopyBytes(Text(value), a.mimeTag);
        break;
    case 0x3712:
        DecodeHelpers::CopyBytes(Text(value), a.contentId);
        break;
    case 0x3713:
        if constexpr (!kUnicode)
            DecodeHelpers::CopyBytes(Text(value), a.contentLocation);
        break;
    case 0x3701:
        // An object value is a reference to a subnode, not attachment data.
        if (value.type != kTypeObject)
            DecodeHelpers::CopyBytes(value.data, a.data);
        break;
    case 0x3705:
        if (!value.data.isNull())
            a.attachMethod = FieldRules::FirstU32(value.data);
        break;
    case 0x67F2:
        if (!value.data.isNull())
            a.objectNid = FieldRules::FirstU32(value.data);
        break;
    default:
        break;
    }
}

// The code pages a row names for the item's 8-bit texts.
void ReadCodePages(const PropRow &row, quint32 &messageCodePage, quint32 &internetCodePage)
{
    for (const PropValue &value : row.values) {
        if (OriginOf(value) != Origin::Tag || value.data.isNull())
            continue;
        if (value.id == 0x3FFD)
            messageCodePage = FieldRules::FirstU32(value.data);
        else if (value.id == 0x3FDE)
            internetCodePage = FieldRules::FirstU32(value.data);
    }
}

} // namespace

template <class F>
int ItemDecoder<F>::DecodeItem(const PropRow *row, PstItem *item, DecodeMode mode)
{
    if (!row || !item)
        return -1;
    quint32 internetCodePage = item->message ? item->message->internetCodepage : 0;
    if (mode == DecodeMode::Item) {
        quint32 messageCodePage = 0;
        ReadCodePages(*row, messageCodePage, internetCodePage);
        item->codePage = UsableCodePage(messageCodePage, internetCodePage);
    }
    RowDecoder<F> decoder(*item, internetCodePage);
    for (const PropValue &value : row->values) {
        if (mode == DecodeMode::Item)
            decoder.DecodeItemValue(value);
        else
            decoder.DecodeAttachmentValue(value);
    }
    return 0;
}

template <class F>
QByteArray ItemDecoder<F>::ValueText(const PropValue &value, quint32 codePage)
{
    // Strings in the other format's form are converted to this one's.
    constexpr qint32 kOtherString = F::kUnicode ? kTypeString8 : kTypeUnicode;
    constexpr qint32 kOtherMultiString = F::kUnicode ? kTypeMultiString8 : kTypeMultiUnicode;
    constexpr auto convert = F::kUnicode ? StringConversion::EightBitToUtf16 : StringConversion::Utf16ToEightBit;
    if (value.type == kOtherString)
        return convert(value.data, codePage);
    if (value.type == kOtherMultiString && !value.data.isNull())
        return StringConversion::ConvertMultiValue(value.data, convert, codePage);
    return value.data;
}

template <class F>
QByteArray ItemDecoder<F>::NarrowText(const PropValue &value)
{
    if (value.data.isNull())
        return {};
    if (value.type == kTypeUnicode)
        return DecodeHelpers::NarrowToFirstZero(value.data);
    if (value.type == kTypeString8)
        return value.data;
    QByteArray narrow;
    DecodeHelpers::CopyAsNarrowText(value.data, narrow);
    return narrow;
}

template class ItemDecoder<Format2002>;
template class ItemDecoder<Format2003>;
