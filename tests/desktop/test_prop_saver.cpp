/*
 * Checks FontSettings and TPropStorage against a per-test registry hive. Each test gets an
 * IsolatedHome, so the hive starts empty. Results are read back through reg::Key or exported as
 * text by the zephtool helper. Font tests save and reload the caption and data fonts under a fonts
 * subkey of kGeneral, falling back to design fonts. Other tests cover the exact written form,
 * survival of unrelated values, ten-byte binaries for typed keys, a deleted subkey, bad values and
 * an unreadable hive.
 */
#include "desktop/font_settings.h"
#include "platform/registry.h"
#include "support/test_env.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace zeph;
using namespace zeph::desk;

namespace {

// The key shared by every test; the fonts go to its fonts subkey.
const char* kGeneral = "Software\\Varnholt\\Zephlon8\\general";

// The expected strings are compared with this output, so a failed export is reported here and also
// fails those comparisons.
std::string exportGeneral()
{
    auto r = test::run({test::binDir() + "/zephtool", "reg", "export", std::string("HKCU\\") + kGeneral});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

reg::Key general() { return *reg::Key::open(reg::Root::CurrentUser, kGeneral, true); }

}  // namespace

TEST(PropSaver, ChosenFontsInTheRegistryAndBack)
{
    test::IsolatedHome home;
    FontSettings first;
    first.Load();
    EXPECT_FALSE(reg::Key::exists(reg::Root::CurrentUser, kGeneral));  // nothing written before a choice

    // Only the caption font is changed, yet Save writes both fonts.
    first.captionFont.name = "DejaVu Sans";
    first.captionFont.sizePt = 12;
    first.captionFont.bold = first.captionFont.italic = true;
    first.Save();
    // The whole export is compared, so the order and every property of both fonts are fixed. Size
    // 12 appears as dword 0000000c, and the untouched data font still carries its design values.
    EXPECT_EQ(exportGeneral(),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8\\general]\n\n"
              "[HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8\\general\\fonts]\n"
              "\"ctSampleCaptionFont.Font.Color\"=dword:ff000008\n"
              "\"ctSampleCaptionFont.Font.Height\"=dword:fffffff0\n"
              "\"ctSampleCaptionFont.Font.Charset\"=dword:000000ee\n"
              "\"ctSampleCaptionFont.Font.Name\"=\"DejaVu Sans\"\n"
              "\"ctSampleCaptionFont.Font.Pitch\"=\"fpDefault\"\n"
              "\"ctSampleCaptionFont.Font.Size\"=dword:0000000c\n"
              "\"ctSampleCaptionFont.Font.Style\"=\"[fsBold,fsItalic]\"\n"
              "\"ctSampleDataFont.Font.Color\"=dword:000000ff\n"
              "\"ctSampleDataFont.Font.Height\"=dword:fffffff5\n"
              "\"ctSampleDataFont.Font.Charset\"=dword:00000001\n"
              "\"ctSampleDataFont.Font.Name\"=\"Tahoma\"\n"
              "\"ctSampleDataFont.Font.Pitch\"=\"fpDefault\"\n"
              "\"ctSampleDataFont.Font.Size\"=dword:00000008\n"
              "\"ctSampleDataFont.Font.Style\"=\"[fsBold]\"\n\n");

    // A data font without style, fixed pitch, underlined and struck out in the caption.
    first.dataFont.bold = false;
    // Pitch 2 is stored as fpFixed.
    first.dataFont.pitch = 2;
    first.captionFont.bold = first.captionFont.italic = false;
    first.captionFont.underline = first.captionFont.strikeOut = true;
    first.Save();
    auto fonts = *reg::Key::open(reg::Root::CurrentUser, std::string(kGeneral) + "\\fonts");
    // An empty style set is written as [].
    EXPECT_EQ(fonts.getText("ctSampleDataFont.Font.Style"), "[]");
    EXPECT_EQ(fonts.getText("ctSampleDataFont.Font.Pitch"), "fpFixed");
    EXPECT_EQ(fonts.getText("ctSampleCaptionFont.Font.Style"), "[fsUnderline,fsStrikeOut]");

    FontSettings next;  // the next start
    next.Load();
    EXPECT_EQ(next.captionFont.name, "DejaVu Sans");
    EXPECT_EQ(next.captionFont.sizePt, 12);
    EXPECT_FALSE(next.captionFont.bold);
    EXPECT_TRUE(next.captionFont.underline && next.captionFont.strikeOut);
    // Colour and charset were never set by the test, yet come back with the values from the first
    // save.
    EXPECT_EQ(next.captionFont.color, clWindowText);
    EXPECT_EQ(next.captionFont.charset, kEastEuropeCharset);
    EXPECT_FALSE(next.dataFont.bold);
    EXPECT_EQ(next.dataFont.pitch, 2);
    EXPECT_EQ(next.dataFont.color, clRed);
}

TEST(PropSaver, HandPlacedValuesSurviveASave)
{
    test::IsolatedHome home;
    reg::Key g = general();
    g.setText("Note", "ručně");
    g.setText("Path", "%HOME%\\x", reg::Type::ExpandSz);
    g.setDWord("Count", 7);
    std::vector<uint8_t> float10 = {4, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F};  // 1.5
    g.set(reg::Value::binary("Ratio", float10));
    g.set(reg::Value::binary("Blob", {1, 2, 3}));
    // A nested subkey with its own value, so the test can check that Save keeps subkeys other than
    // fonts.
    g.subkey("extra", true)->subkey("deep", true)->setText("Inner", "v");

    FontSettings s;
    s.Load();
    s.captionFont.bold = true;
    // Only the caption font changes. Save must leave every other value and subkey of general as
    // found.
    s.Save();

    std::string out = exportGeneral();
    EXPECT_NE(out.find("\"Note\"=\"ručně\"\n"), std::string::npos);
    EXPECT_NE(out.find("\"Path\"=\"%HOME%\\\\x\"\n"), std::string::npos);  // REG_EXPAND_SZ comes back as REG_SZ
    EXPECT_NE(out.find("\"Count\"=dword:00000007\n"), std::string::npos);
    // Binary data comes back byte for byte.
    EXPECT_NE(out.find("\"Ratio\"=hex:04,00,00,00,00,00,00,00,f8,3f\n"), std::string::npos);
    EXPECT_NE(out.find("\"Blob\"=hex:01,02,03\n"), std::string::npos);
    EXPECT_NE(out.find("[HKEY_CURRENT_USER\\Software\\Varnholt\\Zephlon8\\general\\extra\\deep]\n\"Inner\"=\"v\""),
              std::string::npos);
    EXPECT_NE(out.find("\"ctSampleCaptionFont.Font.Style\"=\"[fsBold]\""), std::string::npos);
    // Order kept: the values come back in the order they were found.
    EXPECT_LT(out.find("\"Note\""), out.find("\"Path\""));
    EXPECT_LT(out.find("\"Path\""), out.find("\"Count\""));
}

TEST(PropSaver, TypedKeysAsTenByteBinaries)
{
    test::IsolatedHome home;
    TRegData data;
    data.RootPath = kGeneral;
    TPropStorage storage;
    storage.StorageData = &data;
    StorageKey currency;
    currency.type = KeyType::Currency;
    currency.integer = 123456;  // 12.3456
    StorageKey date;
    date.type = KeyType::Date;
    date.number = 45000.25;
    StorageKey bytes;
    bytes.type = KeyType::Bytes;
    bytes.bytes = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};  // ten bytes, but no type code: a byte block
    // The name mixes both separators and is read back below with them swapped, so either one
    // splits the path the same way.
    storage.writeKey("a\\b/f", StorageKey::ofFloat("", -2.5));
    storage.writeKey("i64", StorageKey::ofInt64("", -5000000000LL));
    storage.writeKey("cur", currency);
    storage.writeKey("date", date);
    storage.writeKey("bytes", bytes);
    storage.writeKey("flag", StorageKey::ofBoolean("", true));
    storage.writeKey("empty", StorageKey::ofString("", ""));
    storage.SaveStorage();

    auto i64 = general().get("i64");
    ASSERT_TRUE(i64);
    // A 64-bit integer becomes a ten-byte binary. Byte 0 is 9 for this key, and bytes 2 to 9 hold
    // the value in host order, read back with memcpy.
    EXPECT_EQ(i64->type, reg::Type::Binary);
    ASSERT_EQ(i64->data.size(), 10u);
    EXPECT_EQ(i64->data[0], 9);
    int64_t back;
    std::memcpy(&back, i64->data.data() + 2, 8);
    EXPECT_EQ(back, -5000000000LL);
    // An empty string stays a plain string value, not a binary.
    EXPECT_EQ(general().get("empty")->type, reg::Type::Sz);

    TPropStorage loaded;
    loaded.StorageData = &data;
    // A second storage with the same RootPath reads what the first one saved.
    loaded.setActive(true);
    EXPECT_EQ(loaded.readKey("a/b\\f")->number, -2.5);
    EXPECT_EQ(loaded.readKey("a/b/f")->type, KeyType::Float);
    EXPECT_EQ(loaded.readKey("i64")->integer, -5000000000LL);
    EXPECT_EQ(loaded.readKey("cur")->type, KeyType::Currency);
    EXPECT_EQ(loaded.readKey("cur")->integer, 123456);
    EXPECT_EQ(loaded.readKey("date")->number, 45000.25);
    EXPECT_EQ(loaded.readKey("bytes")->type, KeyType::Bytes);
    EXPECT_EQ(loaded.readKey("bytes")->bytes, bytes.bytes);
    // A boolean comes back as an integer key with value 1.
    EXPECT_EQ(loaded.readKey("flag")->type, KeyType::Integer);
    EXPECT_EQ(loaded.readKey("FLAG")->integer, 1);  // names without regard to case
    EXPECT_EQ(loaded.readKey("empty")->text, "");
}

TEST(PropSaver, DeletedFontsKeyRestoresTheDesignFonts)
{
    test::IsolatedHome home;
    FontSettings s;
    s.Load();
    s.captionFont.name = "Courier";
    s.dataFont.sizePt = 14;
    s.Save();
    general().setText("Keep", "me");
    // Only the fonts subkey is removed; general and its Keep value stay, so Load falls back on
    // that subkey alone.
    ASSERT_TRUE(reg::Key::remove(reg::Root::CurrentUser, std::string(kGeneral) + "\\fonts"));

    FontSettings next;
    next.Load();
    EXPECT_EQ(next.captionFont.name, designCaptionFont().name);
    EXPECT_EQ(next.dataFont.sizePt, designDataFont().sizePt);
    // The design data font is bold with the default charset, whatever was saved before.
    EXPECT_TRUE(next.dataFont.bold);
    EXPECT_EQ(next.dataFont.charset, kDefaultCharset);
}

TEST(PropSaver, BadValuesAreSkippedAndReported)
{
    test::IsolatedHome home;
    auto fonts = *general().subkey("fonts", true);
    // fpWobbly is no known pitch, so Load throws a StorageError naming this value.
    fonts.setText("ctSampleCaptionFont.Font.Pitch", "fpWobbly");
    fonts.setText("ctSampleCaptionFont.Font.Style", "[fsBold,fsBlink]");
    fonts.setText("ctSampleCaptionFont.Font.Name", "Liberation Sans");
    fonts.setText("ctSampleDataFont.Font.Size", "12");  // a number written as text still reads
    // Spaces inside the brackets are accepted.
    fonts.setText("ctSampleDataFont.Font.Style", "[ fsItalic ]");

    FontSettings s;
    try {
        // The throw comes only after the other values were read: the name, size and style checked
        // after the catch were still applied.
        s.Load();
        ADD_FAILURE() << "no error for an unknown pitch";
    } catch (const StorageError& e) {
        EXPECT_NE(std::string(e.what()).find("ctSampleCaptionFont.Font.Pitch"), std::string::npos);
    }
    EXPECT_EQ(s.captionFont.pitch, 0);
    EXPECT_FALSE(s.captionFont.bold);  // the whole bad set is skipped
    EXPECT_EQ(s.captionFont.name, "Liberation Sans");
    EXPECT_EQ(s.dataFont.sizePt, 12);
    EXPECT_TRUE(s.dataFont.italic && !s.dataFont.bold);
}

TEST(PropSaver, UnusableHive)
{
    test::IsolatedHome home;
    std::string hive = reg::hivePath(reg::Root::CurrentUser);
    test::writeFile(hive, std::string(4096, 'x'));  // not a database

    FontSettings s;
    EXPECT_NO_THROW(s.Load());  // the design fonts stay in force
    EXPECT_EQ(s.captionFont.name, "Tahoma");
    s.captionFont.bold = true;
    try {
        s.Save();
        ADD_FAILURE() << "saving into a broken hive reported no error";
    } catch (const StorageError& e) {
        std::string text = e.what();
        // The message is a fixed 22-character prefix followed by the error code, which atoi reads
        // from offset 22 and must be positive.
        EXPECT_EQ(text.rfind("Open/Create key. Code ", 0), 0u) << text;
        EXPECT_GT(std::atoi(text.c_str() + 22), 0) << text;
    }
    // The failed save leaves the hive file byte for byte as it was.
    EXPECT_EQ(test::readFile(hive), std::string(4096, 'x'));
}

TEST(PropSaver, FontHeights)
{
    struct Case {
        int size, height;
    } cases[] = {{8, -11}, {9, -12}, {10, -13}, {12, -16}, {72, -96}};
    // Each pair is checked both ways: fontHeight(12) gives -16 and fontSizeOf(-16) gives 12. Every
    // height listed is negative.
    for (auto c : cases) {
        EXPECT_EQ(fontHeight(c.size), c.height) << c.size;
        EXPECT_EQ(fontSizeOf(c.height), c.size) << c.height;
    }
}
