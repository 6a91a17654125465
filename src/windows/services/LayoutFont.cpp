#include "LayoutFont.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QtEndian>

#include <map>
#include <vector>

namespace addressbook {

namespace {

const QString MsSansSerif = QStringLiteral("MS Sans Serif");
const QStringList SansStandIns = {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
const QStringList SerifStandIns = {QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")};

// The embedded bitmap location table of an sfnt file: a header of 8 bytes,
// then one 48-byte size record per strike. A record locates its glyphs by
// offsets from the table's start, so records may be reordered freely.
constexpr qsizetype StrikeTableHeader = 8;
constexpr qsizetype StrikeRecordSize = 48;
constexpr qsizetype StrikeAscentAt = 16; // horizontal line metrics: ascender
constexpr qsizetype StrikePpemAt = 45;   // ppemY

struct Strike {
    qsizetype recordAt; // offset of the size record in the file
    int ppem;           // the strike's pixel size: its line height here
    int ascent;         // the character height the strike draws
};

quint32 bigEndian32(const QByteArray &data, qsizetype at)
{
    return qFromBigEndian<quint32>(data.constData() + at);
}

// The strikes listed in the file's EBLC table; none when the file is not a
// well-formed sfnt with one.
std::vector<Strike> strikesOf(const QByteArray &data)
{
    constexpr qsizetype directoryAt = 12;
    constexpr qsizetype directoryEntry = 16;
    if (data.size() < directoryAt)
        return {};
    const qsizetype tables = qFromBigEndian<quint16>(data.constData() + 4);
    if (data.size() < directoryAt + tables * directoryEntry)
        return {};
    for (qsizetype i = 0; i < tables; ++i) {
        const qsizetype entry = directoryAt + i * directoryEntry;
        if (data.mid(entry, 4) != "EBLC")
            continue;
        const qsizetype tableAt = bigEndian32(data, entry + 8);
        const qsizetype tableSize = bigEndian32(data, entry + 12);
        if (tableAt < 0 || tableSize < StrikeTableHeader || tableAt > data.size() - tableSize)
            return {};
        const qsizetype count = bigEndian32(data, tableAt + 4);
        if (count > (tableSize - StrikeTableHeader) / StrikeRecordSize)
            return {};
        std::vector<Strike> strikes;
        for (qsizetype s = 0; s < count; ++s) {
            const qsizetype record = tableAt + StrikeTableHeader + s * StrikeRecordSize;
            strikes.push_back({record, static_cast<quint8>(data[record + StrikePpemAt]),
                               static_cast<qint8>(data[record + StrikeAscentAt])});
        }
        return strikes;
    }
    return {};
}

// The font file with the given strike's record swapped into first place.
QByteArray withStrikeFirst(QByteArray data, const Strike &first, const Strike &strike)
{
    if (strike.recordAt != first.recordAt) {
        const QByteArray head = data.mid(first.recordAt, StrikeRecordSize);
        data.replace(first.recordAt, StrikeRecordSize, data.mid(strike.recordAt, StrikeRecordSize));
        data.replace(strike.recordAt, StrikeRecordSize, head);
    }
    return data;
}

struct LoadedFont {
    bool attempted = false;
    std::vector<int> fontIds;
    std::map<int, int> ppemByCharacterHeight;
};

LoadedFont &loaded()
{
    static LoadedFont font;
    return font;
}

void unload()
{
    LoadedFont &font = loaded();
    for (const int id : font.fontIds)
        QFontDatabase::removeApplicationFont(id);
    font.fontIds.clear();
    font.ppemByCharacterHeight.clear();
}

constexpr int ScalableStretch = 94;

bool drawnAtAnotherRatio()
{
    return qGuiApp && !qFuzzyCompare(qGuiApp->devicePixelRatio(), qreal(1));
}

// The family of ScalableLayoutFontFile, loaded at the first call; empty
// when the file is missing.
const QString &scalableFamily()
{
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(ScalableLayoutFontFile));
        return id < 0 ? QString() : QFontDatabase::applicationFontFamilies(id).value(0);
    }();
    return family;
}

QFont strikeFont(int ppem)
{
    QFont font(MsSansSerif);
    font.setPixelSize(ppem);
    return font;
}

} // namespace

// Qt registers a bitmap font file at the size of its first strike only. So
// the file is added once per strike, each copy listing another strike
// first: the one family then has every size, and each size draws from its
// own strike.
bool loadLayoutFontFile(const QString &path)
{
    unload();
    LoadedFont &font = loaded();
    font.attempted = true;
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    const std::vector<Strike> strikes = strikesOf(data);
    for (const Strike &strike : strikes) {
        const int id = QFontDatabase::addApplicationFontFromData(withStrikeFirst(data, strikes.front(), strike));
        if (id < 0)
            continue;
        font.fontIds.push_back(id);
        if (QFontDatabase::applicationFontFamilies(id).contains(MsSansSerif))
            font.ppemByCharacterHeight.emplace(strike.ascent, strike.ppem);
    }
    // Keep only the sizes that really resolve to their strike.
    for (auto it = font.ppemByCharacterHeight.begin(); it != font.ppemByCharacterHeight.end();) {
        const QFontInfo info(strikeFont(it->second));
        if (info.family() == MsSansSerif && info.pixelSize() == it->second)
            ++it;
        else
            it = font.ppemByCharacterHeight.erase(it);
    }
    if (font.ppemByCharacterHeight.empty())
        unload();
    return !font.ppemByCharacterHeight.empty();
}

bool hasLayoutFontStrike(int characterHeight)
{
    return loaded().ppemByCharacterHeight.count(characterHeight) > 0;
}

QFont layoutFont(const QString &family, int pixelHeight, bool bold, bool italic)
{
    static const bool standInsInstalled = [] {
        QFont::insertSubstitutions(MsSansSerif, SansStandIns);
        QFont::insertSubstitutions(QStringLiteral("Times New Roman"), SerifStandIns);
        return true;
    }();
    (void)standInsInstalled;
    if (!loaded().attempted)
        loadLayoutFontFile(QString::fromLatin1(MsSansSerifFile));

    QFont font;
    if (family == MsSansSerif && drawnAtAnotherRatio()) {
        QStringList families = SansStandIns;
        if (!scalableFamily().isEmpty())
            families.prepend(scalableFamily());
        font.setFamilies(families);
        font.setPixelSize(pixelHeight);
        // Tahoma runs wider than the bitmap font the layout was measured
        // in; narrowed to about its widths, every caption fits as drawn.
        font.setStretch(ScalableStretch);
    } else if (family == MsSansSerif && hasLayoutFontStrike(pixelHeight)) {
        font = strikeFont(loaded().ppemByCharacterHeight.at(pixelHeight));
    } else {
        // The stand-ins by name: "MS Sans Serif" itself would resolve to the
        // nearest strike, of another height.
        font.setFamilies(family == MsSansSerif ? SansStandIns : QStringList{family});
        font.setPixelSize(pixelHeight);
    }
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

} // namespace addressbook
