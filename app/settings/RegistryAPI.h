#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>

namespace orvix {

// Registry keys under the current user, kept as files: the key "Software\A\B" is the settings
// file $XDG_CONFIG_HOME/A/B.conf (QSettings native format), the key "Software\A" the folder
// $XDG_CONFIG_HOME/A (its own values, if any, in $XDG_CONFIG_HOME/A.conf). A key exists when its
// folder or its file exists. Without XDG_CONFIG_HOME the base is ~/.config. Each helper opens the
// key for one operation; nothing is kept between calls.

// The root of every key the program uses; other roots name no key.
inline constexpr int32_t HKEY_CURRENT_USER = static_cast<int32_t>(0x80000001u);

// Value types.
inline constexpr int32_t REG_SZ = 1;      // text
inline constexpr int32_t REG_BINARY = 3;  // byte array
inline constexpr int32_t REG_DWORD = 4;   // 32-bit number

// True when the key exists.
bool KeyExists(int32_t root, const QString& path);

// Where the key lives, for messages: its settings file, or its folder for a key right below
// "Software"; empty for a key the program cannot have.
QString KeyFile(int32_t root, const QString& path);

// Creates the key (with the keys above it); true when it already existed, false when it was
// created. RunTimeError 1001 "Unable to create the registry key", naming the key, when it can be
// neither.
bool CreateNewKey(int32_t root, const QString& path);

// The value `name` of the key as `type`: a text (REG_SZ, up to 1023 bytes), a byte array
// (REG_BINARY, up to 4096 bytes) or a 32-bit number (REG_DWORD). A key that does not exist, a
// missing value, one too long for its buffer, or a value that is no 32-bit number when REG_DWORD
// is asked for gives `defaultValue`. Another type raises RunTimeError 1001 "Unsupported value
// type".
QVariant QueryValue(int32_t root, const QString& path, const QString& name, int32_t type, const QVariant& defaultValue);

// Writes `value` as `type` into the value `name` of an existing key; a key that does not exist,
// another type, or a failing write change nothing and report nothing. REG_DWORD converts the
// value to a 32-bit integer first (RunTimeError 6 or 13 when it cannot).
void SetKeyValue(int32_t root, const QString& path, const QString& name, int32_t type, const QVariant& value);

}  // namespace orvix
