/*
 * Maps registry-style keys under the current user onto folders and QSettings files below the
 * config base. Every public helper first turns the root and backslash path into a KeyLocation with
 * locate, then works on that folder or file and keeps nothing between calls. QueryValue reads a
 * stored value as the requested type and falls back to the caller's default. SetKeyValue writes
 * only into a key that already exists, and CreateNewKey makes the folder or an empty file that
 * such a key needs.
 */
#include "settings/RegistryAPI.h"

#include "common/Conversions.h"
#include "common/RunTimeError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <optional>

namespace orvix {
namespace {

constexpr qsizetype TextBufferBytes = 1024;
// Unlike the text limit, this one is inclusive: 4096 bytes are returned, 4097 give the default.
constexpr qsizetype BinaryBufferBytes = 4096;

// Where a key lives: its folder and its settings file.
struct KeyLocation {
    QString folder;
    QString file;
    bool topLevel;  // a key right below "Software" is a folder
};

QString configBase()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    return xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : xdg;
}

// Example: "Software\A\B" gives folder <base>/A/B, file <base>/A/B.conf and topLevel false. Empty
// pieces are skipped, so doubled backslashes collapse. Another root, or a path that is only
// "Software" or empty, gives nullopt.
std::optional<KeyLocation> locate(int32_t root, const QString& path)
{
    if (root != HKEY_CURRENT_USER)
        return std::nullopt;
    QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (!parts.isEmpty() && parts.front().compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0)
        parts.removeFirst();
    if (parts.isEmpty())
        return std::nullopt;
    const QString folder = configBase() + QLatin1Char('/') + parts.join(QLatin1Char('/'));
    return KeyLocation{folder, folder + QStringLiteral(".conf"), parts.size() == 1};
}

// A top-level key counts as present through its folder alone, even with no .conf file beside it.
bool exists(const KeyLocation& key) { return QFileInfo(key.folder).isDir() || QFileInfo(key.file).isFile(); }

// A text kept in the file: QSettings reads an unquoted value holding commas as a list.
QString storedText(const QVariant& stored)
{
    // Rejoining restores the written text: a stored "a,b" comes back as the list {a, b}, then as
    // "a,b" again.
    if (stored.typeId() == QMetaType::QStringList)
        return stored.toStringList().join(QLatin1Char(','));
    if (stored.typeId() == QMetaType::QByteArray)
        return QString::fromLocal8Bit(stored.toByteArray());
    return stored.toString();
}

QByteArray storedBytes(const QVariant& stored)
{
    if (stored.typeId() == QMetaType::QByteArray)
        return stored.toByteArray();
    return storedText(stored).toLocal8Bit();
}

}  // namespace

bool KeyExists(int32_t root, const QString& path)
{
    const auto key = locate(root, path);
    return key && exists(*key);
}

QString KeyFile(int32_t root, const QString& path)
{
    const auto key = locate(root, path);
    if (!key)
        return QString();
    return key->topLevel ? key->folder : key->file;
}

bool CreateNewKey(int32_t root, const QString& path)
{
    const auto key = locate(root, path);
    if (!key)
        throw RunTimeError(err::Registry, "Unable to create the registry key").addWhere("Key: " + path.toStdString());
    // An existing key is left untouched and reported with true.
    if (exists(*key))
        return true;
    // A top-level key is a folder; a key below it is a settings file inside its parent's folder.
    bool created = false;
    if (key->topLevel) {
        created = QDir().mkpath(key->folder);
    } else if (QDir().mkpath(QFileInfo(key->file).absolutePath())) {
        QFile file(key->file);
        // Append mode creates an empty file without truncating an existing one; the file closes
        // when it leaves scope.
        created = file.open(QIODevice::WriteOnly | QIODevice::Append);
    }
    if (!created)
        throw RunTimeError(err::Registry, "Unable to create the registry key")
            .addWhere("Key: " + path.toStdString() + " (" + KeyFile(root, path).toStdString() + ")");
    return false;
}

QVariant QueryValue(int32_t root, const QString& path, const QString& name, int32_t type, const QVariant& defaultValue)
{
    const auto key = locate(root, path);
    if (!key || !exists(*key))
        return defaultValue;
    if (type != REG_SZ && type != REG_BINARY && type != REG_DWORD)
        throw RunTimeError(err::Registry, "Unsupported value type");
    const QSettings settings(key->file, QSettings::NativeFormat);
    const QVariant stored = settings.value(name);
    if (!stored.isValid())
        return defaultValue;
    switch (type) {
    case REG_SZ: {
        const QString text = storedText(stored);
        // The buffer holds 1024 bytes with the terminating NUL.
        if (text.toLocal8Bit().size() >= TextBufferBytes)
            return defaultValue;
        return text;
    }
    case REG_BINARY: {
        const QByteArray bytes = storedBytes(stored);
        if (bytes.size() > BinaryBufferBytes)
            return defaultValue;
        return bytes;
    }
    // Only a RunTimeError from the conversion turns into the default, so a stored "abc" yields
    // defaultValue.
    default: try { return QVariant::fromValue(toInt32(storedText(stored).toStdString()));
        } catch (const RunTimeError&) {
            return defaultValue;
        }
    }
}

void SetKeyValue(int32_t root, const QString& path, const QString& name, int32_t type, const QVariant& value)
{
    const auto key = locate(root, path);
    if (!key || !exists(*key))
        return;
    QVariant stored;
    switch (type) {
    case REG_SZ: stored = value.toString(); break;
    case REG_BINARY: stored = value.toByteArray(); break;
    case REG_DWORD: {
        bool isNumber = false;
        // A QString, or a value that is not numeric, goes through the text conversion. Any other
        // number goes through the double overload, so QVariant(3.0) is stored as "3". A conversion
        // error reaches the caller before the file is opened.
        const double number = value.toDouble(&isNumber);
        const int32_t dword = value.typeId() == QMetaType::QString || !isNumber
                                  ? toInt32(value.toString().toStdString())
                                  : toInt32(number);
        stored = QString::number(dword);
        break;
    }
    // An unknown type returns before any file is opened, so nothing is written.
    default: return;
    }
    QSettings settings(key->file, QSettings::NativeFormat);
    settings.setValue(name, stored);
    settings.sync();
}

}  // namespace orvix
