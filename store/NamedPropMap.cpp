#include "store/NamedPropMap.h"

#include "store/PstCrc.h"
#include "store/PstFormat.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

namespace NamedPropMap {

namespace {
// The two property sets every store knows without its GUID stream.
const QUuid kPsMapi(0x00020328, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
const QUuid kPsPublicStrings(0x00020329, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// The commonly used property sets [MS-OXPROPS] lists, and the two more of
// the same family Outlook's MAPI reference names (report, remote). Some
// number their LIDs in a range of 256 of their own (0x85: 0x8500-0x85FF);
// 0 for the others.
struct OleSet {
    quint32 data1;
    quint8 lidRange;
};
constexpr OleSet kOleFamily[] = {
    {0x00020328, 0},      // PS_MAPI
    {0x00020329, 0},      // PS_PUBLIC_STRINGS
    {0x00020386, 0},      // PS_INTERNET_HEADERS
    {0x00062002, 0x82},   // PSETID_Appointment
    {0x00062003, 0x81},   // PSETID_Task
    {0x00062004, 0x80},   // PSETID_Address
    {0x00062008, 0x85},   // PSETID_Common
    {0x0006200A, 0x87},   // PSETID_Log
    {0x0006200E, 0x8B},   // PSETID_Note
    {0x00062013, 0},      // PSETID_Report
    {0x00062014, 0},      // PSETID_Remote
    {0x00062040, 0},      // PSETID_Sharing
    {0x00062041, 0},      // PSETID_PostRss
};
QUuid oleSet(quint32 data1)
{
    return QUuid(data1, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
}
const QUuid kOtherSets[] = {
    {0x6ED8DA90, 0x450B, 0x101B, 0x98, 0xDA, 0x00, 0xAA, 0x00, 0x3F, 0x13, 0x05}, // PSETID_Meeting
    {0x41F28F13, 0x83F4, 0x4114, 0xA5, 0x84, 0xEE, 0xDB, 0x5A, 0x6B, 0x0B, 0xFF}, // PSETID_Messaging
    {0x4442858E, 0xA9E3, 0x4E80, 0xB9, 0x00, 0x31, 0x7A, 0x21, 0x0C, 0xC1, 0x5B}, // PSETID_UnifiedMessaging
    {0x71035549, 0x0739, 0x4DCB, 0x91, 0x63, 0x00, 0xF0, 0x58, 0x0D, 0xBB, 0xDF}, // PSETID_AirSync
    {0x23239608, 0x685D, 0x4732, 0x9C, 0x55, 0x4C, 0x95, 0xCB, 0x4E, 0x8E, 0x33}, // PSETID_XmlExtractedEntities
    {0x96357F7F, 0x59E1, 0x47D0, 0x99, 0xA7, 0x46, 0x51, 0x5C, 0x18, 0x3B, 0x54}, // PSETID_Attachment
    {0x11000E07, 0xB51B, 0x40D6, 0xAF, 0x21, 0xCA, 0xA8, 0x5E, 0xDA, 0xB1, 0xD0}, // PSETID_CalendarAssistant
};

// A GUID's 16 bytes as a GUID stream holds them.
std::array<quint8, 16> streamBytes(const QUuid &u)
{
    std::array<quint8, 16> b{};
    for (int i = 0; i < 4; ++i)
        b[size_t(i)] = quint8(u.data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) {
        b[size_t(4 + i)] = quint8(u.data2 >> (8 * i));
        b[size_t(6 + i)] = quint8(u.data3 >> (8 * i));
    }
    std::copy(std::begin(u.data4), std::end(u.data4), b.begin() + 8);
    return b;
}

const std::vector<std::array<quint8, 16>> &wellKnownSets()
{
    static const std::vector<std::array<quint8, 16>> sets = [] {
        std::vector<std::array<quint8, 16>> out;
        for (const OleSet &set : kOleFamily)
            out.push_back(streamBytes(oleSet(set.data1)));
        for (const QUuid &u : kOtherSets)
            out.push_back(streamBytes(u));
        return out;
    }();
    return sets;
}

// The UTF-16LE bytes of a string record's name: a u32 byte length and the
// name at offset. Empty when they do not lie in the stream.
struct NameBytes {
    const uchar *bytes = nullptr;
    qint32 length = 0;
};
NameBytes nameBytesAt(const QByteArray &strings, quint32 offset)
{
    const auto *p = reinterpret_cast<const uchar *>(strings.constData());
    const quint64 size = quint64(strings.size());
    if (quint64(offset) + 4 > size)
        return {};
    const quint32 length = PstBytes::u32(p + offset);
    if (length == 0 || quint64(offset) + 4 + length > size)
        return {};
    return {p + offset + 4, qint32(length)};
}

QByteArray nameAt(const QByteArray &strings, quint32 offset)
{
    const NameBytes name = nameBytesAt(strings, offset);
    return name.bytes ? narrowUtf16(name.bytes, name.length) : QByteArray();
}

// One NAMEID record: of the entry stream, or of a bucket.
struct Record {
    quint32 id = 0;      // LID, string offset (entry stream) or name CRC (bucket)
    quint16 word = 0;    // N (bit 0) and the GUID index
    quint16 index = 0;   // wPropIdx
};
Record recordAt(const uchar *r)
{
    return {PstBytes::u32(r), PstBytes::u16(r + 4), PstBytes::u16(r + 6)};
}

// The records build() reads: up to the first whose N-and-wGuid word is 0.
std::vector<Record> entryRecords(const QByteArray &entryStream)
{
    std::vector<Record> out;
    const auto *p = reinterpret_cast<const uchar *>(entryStream.constData());
    for (qsizetype i = 0; i < entryStream.size() / 8; ++i) {
        const Record r = recordAt(p + i * 8);
        if (r.word == 0)
            break;
        out.push_back(r);
    }
    return out;
}
} // namespace

QUuid propertySet(quint32 guidIndex, const QByteArray &guidStream)
{
    if (guidIndex == 1)
        return kPsMapi;
    if (guidIndex == 2)
        return kPsPublicStrings;
    if (guidIndex < 3 || (quint64(guidIndex) - 3) * 16 + 16 > quint64(guidStream.size()))
        return {};
    const auto *g = reinterpret_cast<const uchar *>(guidStream.constData()) + (guidIndex - 3) * 16;
    return QUuid(PstBytes::u32(g), PstBytes::u16(g + 4), PstBytes::u16(g + 6),
                 g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
}

int bytesFromWellKnownSet(const QUuid &set)
{
    const std::array<quint8, 16> bytes = streamBytes(set);
    int fewest = 16;
    for (const auto &known : wellKnownSets()) {
        int differ = 0;
        for (size_t i = 0; i < bytes.size(); ++i)
            differ += bytes[i] != known[i];
        fewest = std::min(fewest, differ);
    }
    return fewest;
}

QByteArray narrowUtf16(const uchar *bytes, qint32 count)
{
    QByteArray out;
    if (!bytes || count <= 0)
        return out;
    out.reserve(count / 2 + 1);
    for (qint32 i = 0; i < count && bytes[i] != 0; i += 2)
        out.append(char(bytes[i]));
    if (out.isNull())
        out = QByteArray("");
    return out;
}

std::vector<NamedPropEntry> build(const QByteArray &entryStream, const QByteArray &stringStream,
                                  const QByteArray &guidStream)
{
    std::vector<NamedPropEntry> map;
    for (const Record &r : entryRecords(entryStream)) {
        NamedPropEntry e;
        e.guidWord = r.word;
        e.key = 0x8000 + r.index;
        e.propertySet = propertySet(r.word >> 1, guidStream);
        if (r.word & 1) {
            e.kind = NamedPropEntry::String;
            e.name = nameAt(stringStream, r.id);
        } else {
            e.kind = NamedPropEntry::Numeric;
            e.lid = r.id;
        }
        map.push_back(std::move(e));
    }
    // A later record of the same key goes ahead of the earlier one.
    std::reverse(map.begin(), map.end());
    std::stable_sort(map.begin(), map.end(), [](const NamedPropEntry &a, const NamedPropEntry &b) { return a.key < b.key; });
    return map;
}

Buckets bucketsOf(const PropRow &row)
{
    constexpr qint32 kBucketCount = 0x0001;
    constexpr qint32 kFirstBucket = 0x1000;
    Buckets buckets;
    const PropValue *count = nullptr;
    for (const PropValue &v : row.values) {
        if (v.id == kBucketCount)
            count = &v;
    }
    if (!count || count->data.size() != 4)
        return buckets;
    const quint32 n = PstBytes::u32(reinterpret_cast<const uchar *>(count->data.constData()));
    // Bucket ids stay below the named ones.
    if (n > quint32(0x8000 - kFirstBucket))
        return buckets;
    buckets.count = n;
    buckets.records.resize(n);
    for (const PropValue &v : row.values) {
        if (v.id >= kFirstBucket && quint32(v.id - kFirstBucket) < n)
            buckets.records[size_t(v.id - kFirstBucket)] = v.data;
    }
    return buckets;
}

void Verification::add(const Verification &other)
{
    if (!other.checked)
        return;
    if (!checked) {
        *this = other;
        return;
    }
    complete = complete || other.complete;
    std::vector<qint32> both;
    std::set_intersection(doubtful.begin(), doubtful.end(), other.doubtful.begin(), other.doubtful.end(),
                          std::back_inserter(both));
    doubtful = std::move(both);
}

Verification verify(const QByteArray &entryStream, const QByteArray &stringStream, const Buckets &buckets)
{
    Verification result;
    const quint32 count = buckets.count;
    if (count == 0 || buckets.records.size() != count)
        return result;
    // The bucket records not yet taken as some record's twin, counted; a
    // record's twins in a bucket, of a name, lie together.
    using Twin = std::tuple<quint32, quint32, quint16, quint16>;   // bucket, LID or name CRC, word, index
    std::map<Twin, qint64> left;
    for (quint32 b = 0; b < count; ++b) {
        const QByteArray &bytes = buckets.records[b];
        const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
        for (qsizetype i = 0; i < bytes.size() / 8; ++i) {
            const Record r = recordAt(p + i * 8);
            ++left[{b, r.id, r.word, r.index}];
        }
    }
    if (left.empty())
        return result;
    result.checked = true;
    const auto take = [&left](std::map<Twin, qint64>::iterator it) {
        if (--it->second == 0)
            left.erase(it);
        return true;
    };
    const auto takeWhole = [&](const Twin &twin) {
        const auto it = left.find(twin);
        return it != left.end() && take(it);
    };
    const auto takeByName = [&](quint32 bucket, quint32 name, quint16 word) {
        const auto it = left.lower_bound({bucket, name, word, 0});
        return it != left.end() && std::get<0>(it->first) == bucket && std::get<1>(it->first) == name
            && std::get<2>(it->first) == word && take(it);
    };

    // Each record's hash: its LID, or the CRC of its name; none where the
    // name does not lie in the string stream.
    const std::vector<Record> records = entryRecords(entryStream);
    std::vector<std::optional<quint32>> hashes;
    for (const Record &r : records) {
        if (!(r.word & 1)) {
            hashes.push_back(r.id);
            continue;
        }
        const NameBytes name = nameBytesAt(stringStream, r.id);
        hashes.push_back(name.bytes ? std::optional(PstCrc::compute(0, name.bytes, name.length)) : std::nullopt);
    }
    // The buckets a record's twin may lie in: the one its hash selects,
    // where every sample store's writer puts it; for a string name also the
    // one its string offset selects, where a writer that hashes the entry
    // stream's record instead puts it.
    const auto bucketsOfRecord = [&](size_t place) {
        const Record &r = records[place];
        return std::pair((*hashes[place] ^ r.word) % count, (r.id ^ r.word) % count);
    };
    // Twins that agree whole first, so that a looser match never takes
    // another record's twin.
    std::vector<bool> confirmed(records.size(), false);
    for (size_t place = 0; place < records.size(); ++place) {
        const Record &r = records[place];
        if (!hashes[place])
            continue;
        const auto [byHash, byOffset] = bucketsOfRecord(place);
        confirmed[place] = takeWhole({byHash, *hashes[place], r.word, r.index})
            || (byOffset != byHash && takeWhole({byOffset, *hashes[place], r.word, r.index}));
    }
    // A record whose index is its place needs no twin to confirm that: one
    // of the same name will do.
    for (size_t place = 0; place < records.size(); ++place) {
        const Record &r = records[place];
        if (confirmed[place] || !hashes[place] || r.index != place)
            continue;
        const auto [byHash, byOffset] = bucketsOfRecord(place);
        confirmed[place] = takeByName(byHash, *hashes[place], r.word)
            || (byOffset != byHash && takeByName(byOffset, *hashes[place], r.word));
    }
    for (size_t place = 0; place < records.size(); ++place) {
        if (!confirmed[place])
            result.doubtful.push_back(0x8000 + records[place].index);
    }
    for (const auto &[twin, n] : left)
        result.unmatched.push_back(0x8000 + std::get<3>(twin));
    result.complete = result.doubtful.empty() && left.empty();
    for (std::vector<qint32> *keys : {&result.doubtful, &result.unmatched}) {
        std::sort(keys->begin(), keys->end());
        keys->erase(std::unique(keys->begin(), keys->end()), keys->end());
    }
    return result;
}

namespace {
// The range a set numbers its LIDs in, or 0 where it has none of its own.
quint8 lidRangeOf(const QUuid &set)
{
    for (const OleSet &known : kOleFamily) {
        if (known.lidRange && set == oleSet(known.data1))
            return known.lidRange;
    }
    return 0;
}

// Whether the entries of a GUID index are numbered as a set numbers its
// LIDs: every numeric one whose twin confirms it lies in the set's range,
// and they are two or more. One LID in a range of 256 is about a one in
// 128 chance among the named LIDs (0x8000 up), more than that of a byte
// put back that was never changed (one in 2,000): one is no witness.
bool numberedAs(const std::vector<Record> &records, quint32 index, const QUuid &set, const std::vector<qint32> &doubtful)
{
    const quint8 range = lidRangeOf(set);
    int numbered = 0;
    for (const Record &r : records) {
        if ((r.word >> 1) != index || (r.word & 1) || std::binary_search(doubtful.begin(), doubtful.end(), 0x8000 + r.index))
            continue;
        if ((r.id >> 8) != range)
            return false;
        ++numbered;
    }
    return range != 0 && numbered >= 2;
}
} // namespace

ConfirmedGuids confirmGuids(const QByteArray &asRead, const QByteArray &asWritten, bool moved,
                            const std::vector<QByteArray> &copies, const QByteArray &entryStream,
                            const std::vector<qint32> &doubtful)
{
    const bool movedStream = moved && !asWritten.isNull();
    ConfirmedGuids out{movedStream ? asWritten : asRead, {}};
    const auto held = [&copies](const QByteArray &stream, qsizetype at) {
        const QByteArrayView guid = QByteArrayView(stream).sliced(at, 16);
        return std::any_of(copies.begin(), copies.end(), [&](const QByteArray &copy) {
            return at + 16 <= copy.size() && QByteArrayView(copy).sliced(at, 16) == guid;
        });
    };
    const std::vector<Record> records = entryRecords(entryStream);
    const auto numbered = [&](const QByteArray &stream, qsizetype at) {
        const auto index = quint32(3 + at / 16);
        return numberedAs(records, index, propertySet(index, stream), doubtful);
    };
    if (movedStream) {
        // Its GUIDs as written are the ones to read.
        for (qsizetype at = 0; at + 16 <= asWritten.size(); at += 16) {
            if (held(asWritten, at) || numbered(asWritten, at))
                out.indexes.push_back(quint32(3 + at / 16));
        }
        return out;
    }
    const bool written = !asWritten.isNull() && asWritten.size() == asRead.size();
    for (qsizetype at = 0; at + 16 <= asRead.size(); at += 16) {
        bool confirmed = held(asRead, at);
        const bool changed = written && QByteArrayView(asWritten).sliced(at, 16) != QByteArrayView(asRead).sliced(at, 16);
        if (!confirmed && changed && (held(asWritten, at) || numbered(asWritten, at))) {
            out.stream.replace(at, 16, asWritten.sliced(at, 16));
            confirmed = true;
        }
        if (confirmed)
            out.indexes.push_back(quint32(3 + at / 16));
    }
    return out;
}

void markInDoubt(std::vector<NamedPropEntry> &map, const std::vector<qint32> &keys, bool allGuids,
                 const std::vector<quint32> &guidIndexes, const std::vector<quint32> &confirmed)
{
    for (NamedPropEntry &e : map) {
        const quint32 index = e.guidWord >> 1;
        const bool streamGuid = index >= 3 && !std::binary_search(confirmed.begin(), confirmed.end(), index)
            && (allGuids || std::find(guidIndexes.begin(), guidIndexes.end(), index) != guidIndexes.end());
        e.inDoubt = e.inDoubt || streamGuid || std::binary_search(keys.begin(), keys.end(), e.key);
    }
}

const NamedPropEntry *find(const std::vector<NamedPropEntry> &map, qint32 key)
{
    const auto it = std::lower_bound(map.begin(), map.end(), key,
                                     [](const NamedPropEntry &e, qint32 k) { return e.key < k; });
    return it != map.end() && it->key == key ? &*it : nullptr;
}

} // namespace NamedPropMap
