#include "store/BthReader.h"

#include "store/PstFormat.h"
#include "store/VisitedSet.h"

namespace BthReader {

bool readHeader(const uchar *p, qsizetype size, Header &header)
{
    if (!p || size < 8)
        return false;
    header.type = p[0];
    header.keySize = p[1];
    header.entrySize = p[2];
    header.indexLevels = p[3];
    header.root = PstBytes::u32(p + 4);
    return true;
}

namespace {

class Walker {
public:
    Walker(const Header &header, const ResolveHid &resolve, QByteArray &out)
        : m_header(header), m_resolve(resolve), m_out(out) {}

    bool walk(quint32 hid, int level)
    {
        // The bytes are read where they lie, not copied on their way.
        ByteRange range;
        if (!m_seen.insert(hid) || !m_resolve(hid, range))
            return false;
        const auto *p = range.begin;
        const qsizetype size = range.size();
        if (level == 0) {
            const int record = m_header.leafRecordSize();
            if (record > 0)
                m_out.append(reinterpret_cast<const char *>(p), size / record * record);
            return true;
        }
        // Index record: the key, then the HID of the level below.
        const int record = m_header.keySize + 4;
        for (qsizetype at = 0; at + record <= size; at += record) {
            if (!walk(PstBytes::u32(p + at + m_header.keySize), level - 1))
                m_whole = false;
        }
        return true;
    }

    bool whole() const { return m_whole; }

private:
    const Header &m_header;
    const ResolveHid &m_resolve;
    QByteArray &m_out;
    VisitedSet<quint32> m_seen;
    bool m_whole = true;
};

} // namespace

bool leafRecords(const Header &header, const ResolveHid &resolve, QByteArray &records, bool *whole)
{
    records.clear();
    if (whole)
        *whole = true;
    if (header.root == 0)
        return true;
    if (header.indexLevels > kMaxIndexLevels)
        return false;
    Walker walker(header, resolve, records);
    const bool read = walker.walk(header.root, header.indexLevels);
    if (whole)
        *whole = walker.whole();
    return read;
}

} // namespace BthReader
