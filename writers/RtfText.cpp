#include "writers/RtfText.h"

#include "platform/CodePage.h"

#include <QByteArrayView>

#include <vector>

namespace {

constexpr int kMaxDepth = 256;

// Groups whose contents are not part of the text.
bool IsHiddenDestination(QByteArrayView word)
{
    static constexpr const char *kHidden[] = {
        "fonttbl", "colortbl", "stylesheet", "info", "pict", "object", "header", "footer", "headerl",
        "headerr", "headerf", "footerl", "footerr", "footerf", "listtable", "listoverridetable",
        "revtbl", "rsidtbl", "generator", "xmlnstbl", "themedata", "colorschememapping",
        "datastore", "latentstyles", "filetbl", "pgdsctbl", "fldinst", "bkmkstart", "bkmkend",
    };
    for (const char *hidden : kHidden) {
        if (word == QByteArrayView(hidden))
            return true;
    }
    return false;
}

struct GroupState {
    bool hidden = false;
    int unicodeSkip = 1;   // \ucN: bytes standing in for each \u character
};

class RtfReader
{
public:
    explicit RtfReader(const QByteArray &rtf) : m_rtf(rtf) {}

    QString read()
    {
        std::vector<GroupState> groups{GroupState{}};
        qsizetype skip = 0;   // fallback bytes still to drop after a \u
        qsizetype i = 0;
        while (i < m_rtf.size()) {
            const char c = m_rtf[i];
            if (c == '{') {
                flushBytes();
                if (int(groups.size()) >= kMaxDepth)
                    break;
                groups.push_back(groups.back());
                ++i;
                if (m_rtf.mid(i, 2) == "\\*")
                    groups.back().hidden = true;
                continue;
            }
            if (c == '}') {
                flushBytes();
                if (groups.size() > 1)
                    groups.pop_back();
                skip = 0;
                ++i;
                continue;
            }
            if (c == '\\') {
                i = controlAt(i, groups.back(), skip);
                continue;
            }
            ++i;
            if (c == '\r' || c == '\n')
                continue;
            if (skip > 0) {
                --skip;
                continue;
            }
            if (!groups.back().hidden)
                m_bytes += c;
        }
        flushBytes();
        return m_text;
    }

private:
    // Reads the control word or symbol at i and returns the index after it.
    qsizetype controlAt(qsizetype i, GroupState &group, qsizetype &skip)
    {
        ++i;
        if (i >= m_rtf.size())
            return i;
        const char c = m_rtf[i];
        if (!isAlpha(c)) {
            ++i;
            if (c == '\'') {
                bool ok = false;
                const QByteArray hex = m_rtf.mid(i, 2);
                const int value = hex.toInt(&ok, 16);
                i += hex.size();
                if (!ok || hex.size() != 2)
                    return i;
                if (skip > 0) {
                    --skip;
                    return i;
                }
                if (!group.hidden)
                    m_bytes += char(value);
            } else if (skip > 0) {
                --skip;
            } else if (!group.hidden) {
                if (c == '\\' || c == '{' || c == '}')
                    m_bytes += c;
                else if (c == '~')
                    appendChar(QChar(0x00A0));
                else if (c == '_')
                    appendChar(QChar(0x2011));
                else if (c == '\r' || c == '\n')
                    appendChar(QLatin1Char('\n'));
            }
            return i;
        }
        const qsizetype start = i;
        while (i < m_rtf.size() && isAlpha(m_rtf[i]))
            ++i;
        const QByteArrayView word(m_rtf.constData() + start, i - start);
        qsizetype numberStart = i;
        if (i < m_rtf.size() && m_rtf[i] == '-')
            ++i;
        while (i < m_rtf.size() && i - numberStart < 11 && isDigit(m_rtf[i]))
            ++i;
        bool hasNumber = false;
        const int number = QByteArrayView(m_rtf.constData() + numberStart, i - numberStart).toInt(&hasNumber);
        if (i < m_rtf.size() && m_rtf[i] == ' ')
            ++i;

        if (IsHiddenDestination(word)) {
            group.hidden = true;
        } else if (word == "ansicpg" && hasNumber && number > 0) {
            m_codePage = quint32(number);
        } else if (word == "uc" && hasNumber && number >= 0) {
            group.unicodeSkip = number;
        } else if (word == "u" && hasNumber) {
            if (!group.hidden)
                appendChar(QChar(char16_t(number < 0 ? number + 65536 : number)));
            skip = group.unicodeSkip;
        } else if (!group.hidden) {
            if (word == "par" || word == "line" || word == "sect" || word == "page")
                appendChar(QLatin1Char('\n'));
            else if (word == "tab")
                appendChar(QLatin1Char('\t'));
            else if (word == "emdash")
                appendChar(QChar(0x2014));
            else if (word == "endash")
                appendChar(QChar(0x2013));
            else if (word == "bullet")
                appendChar(QChar(0x2022));
            else if (word == "lquote")
                appendChar(QChar(0x2018));
            else if (word == "rquote")
                appendChar(QChar(0x2019));
            else if (word == "ldblquote")
                appendChar(QChar(0x201C));
            else if (word == "rdblquote")
                appendChar(QChar(0x201D));
        }
        return i;
    }

    void appendChar(QChar c)
    {
        flushBytes();
        m_text += c;
    }

    // 8-bit text collected so far, in the document's code page.
    void flushBytes()
    {
        if (m_bytes.isEmpty())
            return;
        m_text += DecodeCodePage(m_bytes, m_codePage);
        m_bytes.clear();
    }

    static bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    const QByteArray &m_rtf;
    quint32 m_codePage = 1252;
    QByteArray m_bytes;
    QString m_text;
};

} // namespace

QString RtfPlainText(const QByteArray &rtf)
{
    return RtfReader(rtf).read();
}
