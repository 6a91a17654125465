#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace addressbook {

// Where Debian's fonts-wine puts its metric-compatible "MS Sans Serif": a
// bitmap font with strikes for the character heights 11, 13 and 16.
inline constexpr const char *MsSansSerifFile = "/usr/share/wine/fonts/ms_sans_serif.ttf";
// And its scalable Tahoma: the same design size (character height 11 at
// 8 point) and nearly the same widths, drawn at any device pixel ratio.
inline constexpr const char *ScalableLayoutFontFile = "/usr/share/wine/fonts/tahoma.ttf";

// The fonts of the original layout, by family and character height (the
// height of the letters without the line's leading, as the layout gives it).
// "MS Sans Serif" is drawn from MsSansSerifFile, loaded into the
// application's font database before the first font is made, at the
// heights it has a strike for; at other heights, and when the file is
// missing, metric-compatible outline fonts stand in, as they do for
// "Times New Roman". At a device pixel ratio other than 1 (QT_SCALE_FACTOR,
// a high-density screen) the bitmap strikes would be drawn at their 1x size
// with the layout's spacing scaled: "MS Sans Serif" is then drawn from
// ScalableLayoutFontFile at the character height, or from the stand-ins,
// so every window scales as a whole. Needs the application object; GUI
// thread only.
QFont layoutFont(const QString &family, int pixelHeight, bool bold = false, bool italic = false);

// Replaces the "MS Sans Serif" that layoutFont draws from with the one in
// path (an empty path: none, the stand-ins only). Widgets keep the fonts
// they were given. Returns whether the file gave at least one strike.
// layoutFont loads MsSansSerifFile by itself; tests call this to try
// another file or none.
bool loadLayoutFontFile(const QString &path);

// Whether layoutFont("MS Sans Serif", characterHeight) is drawn from the
// loaded file.
bool hasLayoutFontStrike(int characterHeight);

} // namespace addressbook
