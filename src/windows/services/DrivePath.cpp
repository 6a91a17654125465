/*
 * Translates drive-letter paths into local paths, keeping per-drive folder overrides in a
 * process-wide hash that falls back to a default for drive c. toLocal resolves the drive's root,
 * then walks the components in order, matching each one inside the folder resolved so far, so a
 * case-insensitive match also decides where the next component is looked for.
 */
#include "DrivePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace addressbook::DrivePath {

namespace {

QHash<QChar, QString> &mappedFolders()
{
    // Keys are lower-case letters; the getter and the setter both lower the drive first.
    static QHash<QChar, QString> folders;
    return folders;
}

QString defaultFolder(QChar drive)
{
    // Relative to the program, so the build tree and any install prefix
    // work alike without a setting.
    if (drive != QLatin1Char('c') || !QCoreApplication::instance())
        return {};
    // cleanPath folds away the "..", leaving a plain folder path.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QLatin1String("/../share/addresspelgar/drive_c"));
}

// The entry of `folder` that `name` stands for: the exact name when it
// exists, else the first entry equal to it ignoring case, else `name`.
QString matchEntry(const QString &folder, const QString &name)
{
    const QFileInfo exact(folder + QLatin1Char('/') + name);
    // isSymLink also accepts a dangling link, for which exists() is false.
    if (exact.exists() || exact.isSymLink())
        return name;
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    }
    return name;
}

} // namespace

QString driveFolder(QChar drive)
{
    drive = drive.toLower();
    const auto mapped = mappedFolders().constFind(drive);
    return mapped != mappedFolders().cend() ? *mapped : defaultFolder(drive);
}

void setDriveFolder(QChar drive, const QString &folder)
{
    drive = drive.toLower();
    if (folder.isEmpty())
        mappedFolders().remove(drive);
    else
        mappedFolders().insert(drive, folder);
}

QString toLocal(const QString &drivePath)
{
    // A path shorter than "x:" or without a colon second has no drive.
    if (drivePath.size() < 2 || drivePath[1] != QLatin1Char(':'))
        return {};
    const QChar drive = drivePath[0];
    if (!(drive >= QLatin1Char('a') && drive <= QLatin1Char('z')) &&
        !(drive >= QLatin1Char('A') && drive <= QLatin1Char('Z')))
        return {};
    const QString root = driveFolder(drive);
    if (root.isEmpty())
        return {};

    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    QStringList names;
    // SkipEmptyParts drops the empty components left by doubled or trailing separators.
    for (const QString &part : drivePath.mid(2).split(separators, Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // A ".." at the root is dropped: "c:\..\x" resolves to root/x.
            if (!names.isEmpty())
                names.removeLast();
            continue;
        }
        // Each component is looked up inside the folder already resolved: in "c:\Data\file",
        // "file" is matched inside the entry found for "Data".
        const QString folder = names.isEmpty() ? root : root + QLatin1Char('/') + names.join(QLatin1Char('/'));
        names.append(matchEntry(folder, part));
    }
    // The bare drive "c:" gives the root itself.
    return names.isEmpty() ? root : root + QLatin1Char('/') + names.join(QLatin1Char('/'));
}

} // namespace addressbook::DrivePath
