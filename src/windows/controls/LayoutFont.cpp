/*
 * Builds the fonts the windows lay out with, sized in pixels, with two classic family names mapped
 * onto common free families.
 */
#include "LayoutFont.h"

namespace addressbook {

QFont layoutFont(const QString &family, int pixelHeight, bool bold, bool italic)
{
    // The function-local static's initialiser registers the substitutions exactly once, on the
    // first call; later calls skip it.
    static const bool substitutesInstalled = [] {
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
        QFont::insertSubstitutions(QStringLiteral("Times New Roman"),
                                   {QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")});
        return true;
    }();
    (void)substitutesInstalled;
    QFont font(family);
    // A pixel size keeps text height in step with the fixed pixel geometry of the controls.
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

} // namespace addressbook
