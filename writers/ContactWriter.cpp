/*
 * Turns a decoded contact item into a vCard 3.0 card and appends it to the folder's ".vcf" file.
 * CardSpelling picks, per store format, the case of the frame lines and whether N and FN carry a
 * charset; every other property is spelled the same for both formats. addContactLines writes the
 * name, addresses, organisation, title, phones, web page and e-mails from the contact fields.
 * CardLines wraps them with the UID, note and photo, and SaveContactItem appends the result to the
 * file with no header or trailer. The template is instantiated for both store formats at the end.
 */
#include "writers/ContactWriter.h"

#include "writers/ContentLines.h"
#include "writers/ListedFile.h"
#include "writers/TextHelpers.h"
#include "writers/WriterGlobals.h"

#include <QMimeDatabase>

#include <initializer_list>
#include <optional>

namespace {

constexpr quint32 kContactFileType = 0x00766366; // "\0vcf"

// How each store's cards spell their frame and name lines. Cards of ANSI
// stores have always had them in lower case, N and FN with a charset;
// readers take property names in any case.
template <class F>
struct CardSpelling;

template <>
struct CardSpelling<Format2003> {
    static constexpr QLatin1StringView begin{"BEGIN:VCARD"};
    static constexpr QLatin1StringView version{"VERSION:3.0"};
    static constexpr QLatin1StringView name{"N"};
    static constexpr QLatin1StringView formattedName{"FN"};
    static constexpr QLatin1StringView end{"END:VCARD"};
};

template <>
struct CardSpelling<Format2002> {
    static constexpr QLatin1StringView begin{"begin:vcard"};
    static constexpr QLatin1StringView version{"version:3.0"};
    static constexpr QLatin1StringView name{"n;charset=UTF-8"};
    static constexpr QLatin1StringView formattedName{"fn;charset=UTF-8"};
    static constexpr QLatin1StringView end{"end:vcard"};
};

using ContactText = QByteArray PstContactFields::*;

// Pairs a property text, parameters included, with the contact field whose number it carries.
struct Phone {
    QLatin1StringView property;
    ContactText field;
};

// Each number that is set gives its line, in this order.
const Phone kPhones[] = {
    {QLatin1StringView("tel;type=pref;charset=UTF-8"), &PstContactFields::primaryTelephoneNumber},
    {QLatin1StringView("tel;type=home;charset=UTF-8"), &PstContactFields::homeTelephoneNumber},
    {QLatin1StringView("tel;type=home;charset=UTF-8"), &PstContactFields::home2TelephoneNumber},
    {QLatin1StringView("tel;type=cell;charset=UTF-8"), &PstContactFields::mobileTelephoneNumber},
    {QLatin1StringView("tel;type=car;charset=UTF-8"), &PstContactFields::carTelephoneNumber},
    {QLatin1StringView("tel;type=pager;charset=UTF-8"), &PstContactFields::pagerTelephoneNumber},
    {QLatin1StringView("tel;type=isdn;charset=UTF-8"), &PstContactFields::isdnNumber},
    {QLatin1StringView("tel;type=fax,home;charset=UTF-8"), &PstContactFields::homeFaxNumber},
    {QLatin1StringView("tel;type=work,pref;charset=UTF-8"), &PstContactFields::companyMainTelephoneNumber},
    {QLatin1StringView("tel;type=work;charset=UTF-8"), &PstContactFields::businessTelephoneNumber},
    {QLatin1StringView("tel;type=work;charset=UTF-8"), &PstContactFields::business2TelephoneNumber},
    {QLatin1StringView("tel;type=fax,pref;charset=UTF-8"), &PstContactFields::primaryFaxNumber},
    {QLatin1StringView("tel;type=fax,work;charset=UTF-8"), &PstContactFields::businessFaxNumber},
};

// Whitespace-only candidates are skipped, but the one returned keeps its own spaces; if every
// candidate is blank, the result is a null string.
QString firstNonBlank(std::initializer_list<QString> candidates)
{
    for (const QString &candidate : candidates) {
        if (!candidate.trimmed().isEmpty())
            return candidate;
    }
    return {};
}

// Post-office box and extended address stay empty; the other five follow.
QString addressValue(const QStringList &streetToCountry)
{
    // For example {street, city, region, code, country} becomes seven fields with the first two
    // empty, in the order vCard's ADR takes them.
    return StructuredValue(QStringList{QString(), QString()} + streetToCountry);
}

// Member pointers to the five text fields of one address, street to country, in ADR order.
struct AddressParts {
    ContactText street, city, region, postalCode, country;
};

constexpr AddressParts kHomeAddress{&PstContactFields::homeAddressStreet, &PstContactFields::homeAddressCity,
                                    &PstContactFields::homeAddressStateOrProvince,
                                    &PstContactFields::homeAddressPostalCode,
                                    &PstContactFields::homeAddressCountry};
// Unlike the home and other addresses, the business parts use the unprefixed fields.
constexpr AddressParts kBusinessAddress{&PstContactFields::streetAddress, &PstContactFields::locality,
                                        &PstContactFields::stateOrProvince, &PstContactFields::postalCode,
                                        &PstContactFields::country};
constexpr AddressParts kOtherAddress{&PstContactFields::otherAddressStreet, &PstContactFields::otherAddressCity,
                                     &PstContactFields::otherAddressStateOrProvince,
                                     &PstContactFields::otherAddressPostalCode,
                                     &PstContactFields::otherAddressCountry};

// The ADR value of an address made of parts; null when none of them is set.
template <class F>
QString addressFromParts(const PstContactFields &c, const AddressParts &parts, const ItemTexts<F> &text)
{
    QStringList values;
    bool anySet = false;
    // Every part is added, set or not, so the positions stay fixed; only a null part counts as
    // unset, so parts that are all empty but non-null still give an ADR value.
    for (const ContactText part : {parts.street, parts.city, parts.region, parts.postalCode, parts.country}) {
        anySet = anySet || !(c.*part).isNull();
        values << text(c.*part);
    }
    return anySet ? addressValue(values) : QString();
}

// imageType holds the MIME subtype only, ready to follow "type=" in the PHOTO line.
struct Photo {
    QByteArray data;
    QString imageType; // "jpeg", "png" ...
};

// The contact photo is the attachment Outlook names "ContactPicture.jpg";
// its bytes tell what kind of image it really is.
template <class F>
std::optional<Photo> contactPhoto(const PstItem &item, const ItemTexts<F> &text)
{
    const QLatin1StringView photoName("ContactPicture.jpg");
    for (const std::unique_ptr<PstAttachment> &attachment : item.attachments) {
        // The long file name is preferred; the short one serves only when the long one is blank.
        const QString name = firstNonBlank({text(attachment->longFilename), text(attachment->filename)});
        // The name is matched without regard to case; an empty attachment is passed over even when
        // its name matches.
        if (name.compare(photoName, Qt::CaseInsensitive) != 0 || attachment->data.isEmpty())
            continue;
        // The type is read from the bytes, not the name, so PNG data under the .jpg name is
        // labelled png; an attachment that is not an image is skipped and the search goes on;
        // mid(6) drops the "image/" prefix.
        const QString mimeType = QMimeDatabase().mimeTypeForData(attachment->data).name();
        if (mimeType.startsWith(QLatin1StringView("image/")))
            return Photo{attachment->data, mimeType.mid(6)};
    }
    return std::nullopt;
}

template <class F>
void addContactLines(ContentLines &lines, const PstContactFields &c, const QString &displayName,
                     const ItemTexts<F> &text)
{
    using Spelling = CardSpelling<F>;

    // N's five parts in vCard order: surname, given name, middle name, prefix, suffix.
    const QStringList nameParts = {text(c.surname), text(c.givenName), text(c.middleName),
                                   text(c.displayNamePrefix), text(c.generation)};
    lines.add(Spelling::name, StructuredValue(nameParts));

    QStringList spokenName; // prefix, given, middle, surname, suffix
    // The indices reorder nameParts for speaking and skip the empty ones; for example prefix "Dr",
    // given name "Ann" and surname "Lee" give "Dr Ann Lee".
    for (const int part : {3, 1, 2, 0, 4}) {
        if (!nameParts[part].isEmpty())
            spokenName << nameParts[part];
    }
    // FN takes the first non-blank of the display name, the file-under name, the company, the
    // three e-mail addresses and the spoken name, and the line is written even when all of them
    // are blank.
    const QString formattedName = firstNonBlank({displayName, text(c.fileUnder),
                                                 text(c.companyName), text(c.email1Address),
                                                 text(c.email2Address), text(c.email3Address),
                                                 spokenName.join(u' ')});
    lines.add(Spelling::formattedName, EscapeText(formattedName));

    // A null field adds no line; an empty but non-null field adds a line with an empty value.
    const auto addText = [&lines, &text](QAnyStringView property, const QByteArray &field) {
        if (!field.isNull())
            lines.add(property, EscapeText(text(field)));
    };

    const QString home = addressFromParts(c, kHomeAddress, text);
    if (!home.isNull())
        lines.add(u"adr;charset=UTF-8;type=home", home);
    // The home LABEL comes from the whole home address text and is written whether or not any home
    // parts exist.
    addText(u"label;charset=UTF-8;type=home", c.homeAddress);

    // The work address is kept as one text; its parts serve only when that
    // text is missing.
    const QByteArray &workText = !c.workAddress.isNull() ? c.workAddress : c.postalAddress;
    const QString work = !workText.isNull() ? addressValue({text(workText), {}, {}, {}, {}})
                                            : addressFromParts(c, kBusinessAddress, text);
    if (!work.isNull())
        lines.add(u"adr;charset=UTF-8;type=work", work);
    // The work LABEL uses workAddress only, never the postal address that ADR may have fallen back
    // to.
    addText(u"label;charset=UTF-8;type=work", c.workAddress);

    const QString other = addressFromParts(c, kOtherAddress, text);
    if (!other.isNull())
        lines.add(u"adr;type=postal;charset=UTF-8;type=pref", other);
    addText(u"label;type=postal;charset=UTF-8;type=pref", c.otherAddress);

    // ORG gets the company name and an empty unit part.
    if (!c.companyName.isNull())
        lines.add(u"org;charset=UTF-8", StructuredValue({text(c.companyName), QString()}));
    addText(u"title;charset=UTF-8", c.title);
    // Phones follow the order of kPhones, so the home and work properties can appear twice with
    // different numbers.
    for (const Phone &phone : kPhones)
        addText(phone.property, c.*phone.field);
    addText(u"url;type=work;charset=UTF-8", c.businessHomePage);
    // Up to three EMAIL lines, in the order of the fields.
    for (const QByteArray *email : {&c.email1Address, &c.email2Address, &c.email3Address})
        addText(u"email;type=internet;charset=UTF-8", *email);
}

} // namespace

// The UUID source is stored by move; each card draws one UUID from it.
template <class F>
ContactWriter<F>::ContactWriter(UuidSource uuids)
    : m_uuids(std::move(uuids))
{
}

template <class F>
void ContactWriter<F>::WriteContactItem(const PstItem &item, WriterContext<F> &context)
{
    SaveContactItem(item, context);
}

template <class F>
void ContactWriter<F>::SaveContactItem(const PstItem &item, WriterContext<F> &context)
{
    // The file is made even for an item that gives no card, so a folder of
    // contacts always has its file.
    const QByteArray &name = context.outputs.fileName(FolderOutputs::Contacts, context.outputDir,
                                                        QLatin1StringView(".vcf"));
    OutputAppender &out = context.outputs.file(FolderOutputs::Contacts);
    // Unlike calendar files, no header or trailer is passed; a failed append only counts the item
    // in failedItems, and g_listContactFiles is the file list.
    if (!AppendToListedFile(out, context.outputDir, name, kContactFileType, QByteArray(), CardLines(item),
                            g_listContactFiles))
        ++context.failedItems;
}

template <class F>
QByteArray ContactWriter<F>::CardLines(const PstItem &item)
{
    using Spelling = CardSpelling<F>;
    const ItemTexts<F> text(item.codePage);
    const PstMessageFields *message = item.message.get();
    const bool hasSubject = message && message->subject && !message->subject->text.isNull();
    const bool hasBody = message && !message->body.isNull();
    // An item with no contact fields, no subject and no body gives no card, only an empty byte
    // array.
    if (!item.contact && !hasSubject && !hasBody)
        return {};

    ContentLines lines;
    lines.addLine(Spelling::begin);
    lines.addLine(Spelling::version);
    lines.add(u"UID", UuidText(m_uuids()));
    if (item.contact) {
        addContactLines(lines, *item.contact, text.displayName(item.displayName), text);
    } else {
        // A contact item without contact fields is named by its subject.
        lines.add(Spelling::name, StructuredValue({{}, {}, {}, {}, {}}));
        lines.add(Spelling::formattedName,
                  hasSubject ? EscapeText(text(message->subject->text)) : QString());
    }
    // The body becomes NOTE whether or not the item has contact fields.
    if (hasBody)
        lines.add(u"note;charset=UTF-8", EscapeText(text(message->body)));
    if (item.contact) {
        // Only items with contact fields get a photo, and its bytes go in as base64 text.
        if (const std::optional<Photo> photo = contactPhoto(item, text))
            lines.add(QStringLiteral("photo;ENCODING=b;type=") + photo->imageType,
                      QString::fromLatin1(photo->data.toBase64()));
    }
    lines.addLine(Spelling::end);
    // An empty line follows each card to part it from the next; nothing is written after the last
    // card to close the file.
    lines.addEmptyLine();
    return lines.bytes();
}

// These instantiations match the extern declarations in the header, so other files use these
// members without instantiating them again.
template class ContactWriter<Format2002>;
template class ContactWriter<Format2003>;
