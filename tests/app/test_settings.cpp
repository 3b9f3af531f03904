/*
 * Tests the settings loader, the registry-style key helpers, the locale-aware number text
 * functions and sound choice against a temporary configuration folder. The Settings fixture points
 * XDG_CONFIG_HOME at a fresh QTemporaryDir before each test. Values written by writeKey and read
 * back by storedValue go to the same .conf file that LoadSettings is expected to use. LoadSettings
 * fills globals such as ComPort and the two flags passed to it by reference. Failing calls are
 * checked through raisedError, whose result is compared with an error number. Tests that change
 * the decimal separator set it back to an empty string when SystemSeparator goes out of scope, and
 * those needing a comma locale stop early when it is absent.
 */
#include "AppFixtures.h"
#include "common/RunTimeError.h"
#include "desktop/Sound.h"
#include "settings/Module1.h"
#include "settings/RegistryAPI.h"
#include "tests/support/CommaLocale.h"
#include "text/NumberText.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>

using namespace orvix;
using orvix::apptest::raisedError;

namespace {

// The system's decimal separator replaced for one test.
struct SystemSeparator {
    // Converts with fromLatin1, so the separator must be plain single-byte text such as "," or
    // ".".
    explicit SystemSeparator(const char* separator) { SetDecimalSeparator(QString::fromLatin1(separator)); }
    // Runs at scope exit, including after a failed ASSERT returns early, so later tests do not
    // inherit the override.
    ~SystemSeparator() { SetDecimalSeparator(QString()); }
};

// Each test gets a configuration folder of its own.
class Settings : public ::testing::Test {
protected:
    // A failed ASSERT here stops the test before the environment is changed, so no test runs
    // against a missing folder.
    void SetUp() override
    {
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    }

    // The .conf file the tests treat as the application's settings key, inside the maker folder
    // under the temporary root.
    QString keyFile() const { return config.path() + "/Kelmo S.r.l./Orvix.conf"; }

    // A key holding exactly these values, as another tool or an earlier run left it.
    void writeKey(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        // Creates the maker folder so a value can be written even when no earlier run made it; an
        // existing folder is left alone.
        QDir().mkpath(config.path() + "/Kelmo S.r.l.");
        QSettings file(keyFile(), QSettings::NativeFormat);
        // Values are stored as text, so the loader has to parse them as it would a hand-edited
        // file.
        for (const auto& [name, value] : values)
            file.setValue(name, QString::fromUtf8(value));
        // Flushes to disk before LoadSettings opens the same file through its own QSettings
        // object.
        file.sync();
    }

    // A missing name gives an empty string, since an empty QVariant converts to an empty QString.
    QString storedValue(const char* name) const
    {
        return QSettings(keyFile(), QSettings::NativeFormat).value(name).toString();
    }

    // Removed with its contents when the fixture is destroyed, so every test starts without a key.
    QTemporaryDir config;
    // Both start opposite to their defaults, so a test can see that LoadSettings overwrote each
    // reference.
    bool debug = true;
    bool showIntro = false;
};

TEST_F(Settings, FirstStartCreatesTheKeyWithItsDefaults)
{
    // Neither the folder nor the file exists yet, which is the first-start case.
    ASSERT_FALSE(QFileInfo::exists(config.path() + "/Kelmo S.r.l."));
    LoadSettings(debug, showIntro);

    EXPECT_TRUE(QFileInfo(config.path() + "/Kelmo S.r.l.").isDir());
    ASSERT_TRUE(QFileInfo(keyFile()).isFile());
    const std::pair<const char*, const char*> defaults[] = {
        {"Model", "Tuvik"},       {"COM port", "1"},       {"TCP local port", "1001"},  {"Debug", "0"},
        {"Show Intro", "1"},      {"Buttons sounds", "0"}, {"Active probe code", "-1"}, {"Axis cooX mouse", "5"},
        {"Axis cooY mouse", "6"},
    };
    // Exactly nine values, so a first start writes no extra entries.
    EXPECT_EQ(QSettings(keyFile(), QSettings::NativeFormat).allKeys().size(), 9);
    for (const auto& [name, value] : defaults)
        EXPECT_EQ(storedValue(name), value) << name;

    EXPECT_EQ(ArmModel, "Tuvik");
    EXPECT_EQ(ComPort, 1);
    EXPECT_EQ(TcpLocalPort, 1001);
    EXPECT_FALSE(debug);
    EXPECT_FALSE(DebugMode);
    EXPECT_TRUE(showIntro);
    EXPECT_FALSE(ButtonSounds);
    EXPECT_EQ(MouseAxisX, 5);
    EXPECT_EQ(MouseAxisY, 6);
    EXPECT_EQ(ActiveProbeId, -1);
}

TEST_F(Settings, ExistingParentWithoutKeyGetsTheDefaults)
{
    QDir().mkpath(config.path() + "/Kelmo S.r.l.");
    LoadSettings(debug, showIntro);
    EXPECT_EQ(storedValue("Model"), "Tuvik");
    EXPECT_EQ(storedValue("Axis cooY mouse"), "6");
}

TEST_F(Settings, ExistingKeyWithMissingValuesIsNotCompleted)
{
    writeKey({{"Model", "Wexor"}});
    LoadSettings(debug, showIntro);

    // Only Model is present afterwards, so loading never adds absent values to an existing key.
    EXPECT_EQ(QSettings(keyFile(), QSettings::NativeFormat).allKeys(), QStringList{"Model"});
    EXPECT_EQ(ArmModel, "Wexor");
    EXPECT_EQ(ComPort, 1);  // missing reads as 0, out of range
    EXPECT_EQ(TcpLocalPort, 1001);
    // The mouse axes have no range check, so missing values stay 0 instead of the defaults 5 and
    // 6.
    EXPECT_EQ(MouseAxisX, 0);
    EXPECT_EQ(MouseAxisY, 0);
    // Missing switches behave like any text other than "0" or "1": Debug and sounds off, Show
    // Intro on.
    EXPECT_FALSE(debug);
    EXPECT_TRUE(showIntro);
    EXPECT_FALSE(ButtonSounds);
}

TEST_F(Settings, PortsOutsideTheirRangesAreReplaced)
{
    // The cases show COM ports kept within 1 to 256 and TCP ports within 1001 to 1009, with
    // anything else replaced by 1 or 1001. Fractions round half to even, so 2.5 gives 2 and 1003.5
    // gives 1004. Surrounding spaces are ignored.
    const struct {
        const char* comText;
        int com;
        const char* tcpText;
        int tcp;
    } cases[] = {
        {"0", 1, "1000", 1001}, {"257", 1, "1010", 1001},   {"256", 256, "1009", 1009}, {"1", 1, "1001", 1001},
        {"-5", 1, "-1", 1001},  {"2.5", 2, "1003.5", 1004}, {" 12 ", 12, "1005", 1005},
    };
    // Each pass overwrites the same two names in the one file and reloads.
    for (const auto& c : cases) {
        writeKey({{"COM port", c.comText}, {"TCP local port", c.tcpText}});
        LoadSettings(debug, showIntro);
        EXPECT_EQ(ComPort, c.com) << c.comText;
        EXPECT_EQ(TcpLocalPort, c.tcp) << c.tcpText;
    }
}

TEST_F(Settings, SwitchesTakeOnlyZeroAndOne)
{
    // Only the exact texts "1" and "0" set a switch; anything else, even "1 " or "True", leaves
    // Debug and sounds off and Show Intro on.
    const struct {
        const char* text;
        bool debug;
        bool showIntro;
        bool sounds;
    } cases[] = {
        {"1", true, true, true},    {"0", false, false, false}, {"yes", false, true, false},  {"", false, true, false},
        {"1 ", false, true, false}, {"-1", false, true, false}, {"True", false, true, false},
    };
    for (const auto& c : cases) {
        writeKey({{"Debug", c.text}, {"Show Intro", c.text}, {"Buttons sounds", c.text}});
        LoadSettings(debug, showIntro);
        EXPECT_EQ(debug, c.debug) << '"' << c.text << '"';
        // The DebugMode global follows the debug reference.
        EXPECT_EQ(DebugMode, c.debug) << '"' << c.text << '"';
        EXPECT_EQ(showIntro, c.showIntro) << '"' << c.text << '"';
        EXPECT_EQ(ButtonSounds, c.sounds) << '"' << c.text << '"';
    }
}

TEST_F(Settings, MouseAxesAreKeptAsRead)
{
    // Unlike the ports, the axes are not limited, so 9 and -2 are kept.
    writeKey({{"Axis cooX mouse", "9"}, {"Axis cooY mouse", "-2"}});
    LoadSettings(debug, showIntro);
    EXPECT_EQ(MouseAxisX, 9);
    EXPECT_EQ(MouseAxisY, -2);
}

TEST_F(Settings, MalformedNumbersFailTheLoad)
{
    // Non-numeric text raises 13, and numbers as large as 70000 or 40000 raise 6, the same codes
    // TextToInt16 gives below.
    const struct {
        const char* name;
        const char* text;
        int error;
    } cases[] = {
        {"COM port", "COM", 13},      {"COM port", "70000", 6},        {"TCP local port", "port", 13},
        {"Axis cooX mouse", "x", 13}, {"Axis cooY mouse", "40000", 6},
    };
    for (const auto& c : cases) {
        writeKey({{"Model", "Pramo"}, {c.name, c.text}});
        // Cleared so the check after the failure proves Model was read again before the bad value.
        ArmModel.clear();
        EXPECT_EQ(raisedError([&] { LoadSettings(debug, showIntro); }), c.error) << c.name << " " << c.text;
        EXPECT_EQ(ArmModel, "Pramo");  // what was read before the failure stays
        // Removed so the next case's file holds only its own two values and not the previous bad
        // one.
        QFile::remove(keyFile());
    }
}

// Under a system whose decimal separator is "," (QApplication then sets the C library's locale
// from LANG too) the settings' numbers are written with a comma.
TEST_F(Settings, NumbersTakeTheSystemsCommaSeparator)
{
    orvix::test::CommaLocale comma;
    // Stops the test when the comma locale could not be set up.
    ASSERT_TRUE(comma.ok()) << "the locale de_DE.UTF-8 is missing: run scripts/install-deps.sh";
    SystemSeparator separator(",");
    writeKey(
        {{"COM port", "1,4"}, {"TCP local port", "1002,5"}, {"Axis cooX mouse", "2,6"}, {"Axis cooY mouse", "-3"}});
    LoadSettings(debug, showIntro);
    // 1,4 rounds to 1 and 2,6 to 3, so the comma is read as the decimal separator.
    EXPECT_EQ(ComPort, 1);
    EXPECT_EQ(TcpLocalPort, 1002);  // halves to even
    EXPECT_EQ(MouseAxisX, 3);
    EXPECT_EQ(MouseAxisY, -3);
}

TEST(SystemNumbers, FollowTheSeparatorReadFromTheSystem)
{
    orvix::test::CommaLocale comma;
    ASSERT_TRUE(comma.ok()) << "the locale de_DE.UTF-8 is missing: run scripts/install-deps.sh";
    // Both separators run the same checks, and each SystemSeparator is undone at the end of its
    // pass.
    for (const char* sep : {",", "."}) {
        SystemSeparator separator(sep);
        const QString s = QString::fromLatin1(sep);
        EXPECT_EQ(DecimalSeparator(), s);
        EXPECT_EQ(GeneralNumber(-12.75), "-12" + s + "75");
        // Very small values use a capital E and a two-digit exponent.
        EXPECT_EQ(GeneralNumber(1.5e-7), "1" + s + "5E-07");
        // "#0.000" keeps three decimals, so -537.9497... becomes -537.950.
        EXPECT_EQ(FixedNumber(-537.94972073750046, "#0.000"), "-537" + s + "950");
        // With "#.000" a zero integer part is dropped, so 0.0125 shows only the separator and 013.
        EXPECT_EQ(FixedNumber(0.0125, "#.000"), s + "013");
        EXPECT_EQ(TextToDouble("-2" + s + "5"), -2.5);
        // 2.6 rounds to 3 but 2.5 rounds to 2, half to even.
        EXPECT_EQ(TextToInt16("2" + s + "6"), 3);
        EXPECT_EQ(TextToInt16("2" + s + "5"), 2);
        // Empty text raises 13 like any other non-number.
        EXPECT_EQ(raisedError([] { TextToDouble(QString()); }), 13);
        EXPECT_EQ(raisedError([] { TextToInt16("40000"); }), 6);
    }
    SystemSeparator commaAgain(",");
    EXPECT_EQ(TextToDouble("1.25"), 1.25);  // the point is read too
    // Two separators make the text no number.
    EXPECT_EQ(raisedError([] { TextToDouble("1,2,5"); }), 13);
}

TEST_F(Settings, ActiveProbeCodeIsWrittenButNeverRead)
{
    LoadSettings(debug, showIntro);
    // Set directly, so the reload below shows that loading resets it to -1 instead of reading the
    // stored 4.
    ActiveProbeId = 4;
    const int32_t id = 4;
    SaveActiveProbeCode(id);
    EXPECT_EQ(storedValue("Active probe code"), "4");
    LoadSettings(debug, showIntro);
    EXPECT_EQ(ActiveProbeId, -1);
}

TEST_F(Settings, KeyThatCannotBeCreatedFailsWith1001)
{
    // A plain file stands where the configuration path needs a folder, so no folder can be made
    // below it.
    QFile blocker(config.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    qputenv("XDG_CONFIG_HOME", (config.path() + "/file/config").toLocal8Bit());
    try {
        LoadSettings(debug, showIntro);
        FAIL() << "no error";
    } catch (const RunTimeError& e) {
        EXPECT_EQ(e.number(), 1001);
        EXPECT_STREQ(e.what(), "Unable to create the registry key");
        // where() names the backslash key and then, in parentheses, the folder that could not be
        // made.
        EXPECT_EQ(e.where(),
                  "Key: Software\\Kelmo S.r.l. (" + config.path().toStdString() + "/file/config/Kelmo S.r.l.)");
    }
}

// The registry helpers on their own.
TEST_F(Settings, KeysAreCreatedOnceAndReportedAsExisting)
{
    // The leading Software part maps to the configuration root: a parent key becomes a folder and
    // a leaf key a .conf file.
    const QString parent = "Software\\Maker";
    const QString key = "Software\\Maker\\Tool";
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, parent));
    // CreateNewKey returns false when it had to create the key and true when the key already
    // existed.
    EXPECT_FALSE(CreateNewKey(HKEY_CURRENT_USER, parent));
    EXPECT_TRUE(QFileInfo(config.path() + "/Maker").isDir());
    EXPECT_TRUE(CreateNewKey(HKEY_CURRENT_USER, parent));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key));
    EXPECT_FALSE(CreateNewKey(HKEY_CURRENT_USER, key));
    EXPECT_TRUE(QFileInfo(config.path() + "/Maker/Tool.conf").isFile());
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, key));
    EXPECT_TRUE(CreateNewKey(HKEY_CURRENT_USER, key));

    // A key below a missing parent brings its parent along.
    EXPECT_FALSE(CreateNewKey(HKEY_CURRENT_USER, "Software\\Other\\Tool"));
    // The parent Other was created along with its Tool child.
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Other"));

    // Only the current user's keys are kept.
    const int32_t HKEY_LOCAL_MACHINE = static_cast<int32_t>(0x80000002u);
    // Only HKEY_CURRENT_USER maps to files: keys under another root never exist, and creating one
    // raises 1001.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, key));
    EXPECT_EQ(raisedError([&] { CreateNewKey(HKEY_LOCAL_MACHINE, key); }), 1001);
}

TEST_F(Settings, ValuesRoundTripByType)
{
    const QString key = "Software\\Maker\\Tool";
    CreateNewKey(HKEY_CURRENT_USER, key);
    // A comma and an equals sign in the text check that such characters survive the file format.
    SetKeyValue(HKEY_CURRENT_USER, key, "Text", REG_SZ, QString("a, b = c"));
    SetKeyValue(HKEY_CURRENT_USER, key, "Bytes", REG_BINARY, QByteArray("\x00\x01\xff", 3));
    // A number stored as REG_DWORD rounds half to even, 12.5 to 12, and text holding a number is
    // converted; non-numeric text raises 13, as the last line checks.
    SetKeyValue(HKEY_CURRENT_USER, key, "Number", REG_DWORD, 12.5);
    SetKeyValue(HKEY_CURRENT_USER, key, "NumberText", REG_DWORD, QString("-7"));
    // Written with type 2; reading it back as REG_SZ gives the default, and querying with type 2
    // raises 1001.
    SetKeyValue(HKEY_CURRENT_USER, key, "Other", 2, QString("x"));

    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, key, "Text", REG_SZ, "none").toString(), "a, b = c");
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, key, "Bytes", REG_BINARY, {}).toByteArray(), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, key, "Number", REG_DWORD, {}).toInt(), 12);  // half to even
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, key, "NumberText", REG_DWORD, {}).toInt(), -7);
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, key, "Other", REG_SZ, "none").toString(), "none");
    // A missing value and a missing key both give the default.
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, key, "Missing", REG_SZ, "none").toString(), "none");
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, key, "Text", REG_DWORD, 99).toInt(), 99);  // no number
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, "Software\\Maker\\Nothing", "Text", REG_SZ, "none").toString(), "none");
    EXPECT_EQ(raisedError([&] { QueryValue(HKEY_CURRENT_USER, key, "Text", 2, {}); }), 1001);
    EXPECT_EQ(raisedError([&] { SetKeyValue(HKEY_CURRENT_USER, key, "Bad", REG_DWORD, QString("x")); }), 13);
}

TEST_F(Settings, ValuesLongerThanTheirBufferReadAsDefault)
{
    // Text up to 1023 characters and bytes up to 4096 come back whole; one more of either gives
    // the default instead.
    const QString key = "Software\\Maker\\Tool";
    CreateNewKey(HKEY_CURRENT_USER, key);
    SetKeyValue(HKEY_CURRENT_USER, key, "Fits", REG_SZ, QString(1023, 'a'));
    SetKeyValue(HKEY_CURRENT_USER, key, "TooLong", REG_SZ, QString(1024, 'a'));
    SetKeyValue(HKEY_CURRENT_USER, key, "BytesFit", REG_BINARY, QByteArray(4096, 'b'));
    SetKeyValue(HKEY_CURRENT_USER, key, "BytesTooLong", REG_BINARY, QByteArray(4097, 'b'));
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, key, "Fits", REG_SZ, "d").toString().size(), 1023);
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, key, "TooLong", REG_SZ, "d").toString(), "d");
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, key, "BytesFit", REG_BINARY, {}).toByteArray().size(), 4096);
    // The default comes back as text even for a byte query.
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, key, "BytesTooLong", REG_BINARY, "d").toString(), "d");
}

TEST_F(Settings, WritesToAMissingKeyChangeNothing)
{
    // SetKeyValue on an absent key creates neither folder nor file, and SaveActiveProbeCode before
    // any load writes nothing.
    SetKeyValue(HKEY_CURRENT_USER, "Software\\Maker\\Tool", "Text", REG_SZ, QString("x"));
    EXPECT_FALSE(QFileInfo::exists(config.path() + "/Maker"));
    SaveActiveProbeCode(3);
    EXPECT_FALSE(QFileInfo::exists(keyFile()));
}

TEST(Sounds, MissingFilesPlayTheBell)
{
    QTemporaryDir dir;
    const QString wave = dir.path() + "/button1.wav";
    QFile file(wave);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // An existing file is chosen as it is. A missing file, a folder or an empty path falls back to
    // the bell event, unless SND_NODEFAULT is given, in which case nothing is chosen.
    const struct {
        QString path;
        int32_t flags;
        QString file;
        QString event;
    } cases[] = {
        {wave, SND_ASYNC, wave, ""},         {dir.path() + "/splash.wav", SND_ASYNC, "", "bell"},
        {dir.path(), SND_ASYNC, "", "bell"},  // a folder is no sound file
        {"", SND_ASYNC, "", "bell"},         {dir.path() + "/splash.wav", SND_ASYNC | SND_NODEFAULT, "", ""},
    };
    for (const auto& c : cases) {
        const SoundChoice choice = ChooseSound(c.path, c.flags);
        EXPECT_EQ(choice.file, c.file) << c.path.toStdString();
        EXPECT_EQ(choice.eventId, c.event) << c.path.toStdString();
    }
}

TEST(Sounds, PlayingWithoutASoundDeviceIsNoError)
{
    QTemporaryDir dir;
    const QString wave = dir.path() + "/button1.wav";
    QFile file(wave);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Only a RIFF header, not a complete wave file.
    file.write("RIFF");
    file.close();
    EXPECT_NO_THROW(PlaySoundFile(wave, SND_ASYNC));
    EXPECT_NO_THROW(PlaySoundFile(wave, SND_ASYNC));  // cuts off the first
    // A missing file also plays without throwing.
    EXPECT_NO_THROW(PlaySoundFile(dir.path() + "/missing.wav", SND_ASYNC));
}

}  // namespace
