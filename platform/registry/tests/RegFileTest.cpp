// The regedit text format: encodings, value kinds, round trips and bad lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/registry/RegFile.h"
#include "platform/registry/TextCodec.h"
#include "platform/registry/tests/TestSupport.h"

namespace qv::reg {
namespace {

using test::bytesOf;

// Wraps parseRegFile under the file name "t.reg", so each report carries a "t.reg:N:" prefix that
// tests search for. Reports go into the vector given; with a null vector they are dropped.
// requireHeader defaults to true, the strict mode most tests use.
RegFile parse(std::string_view text, std::vector<std::string>* reports = nullptr, bool requireHeader = true) {
    return parseRegFile(text, "t.reg", requireHeader, [reports](std::string_view line) {
        // The callback may run once per report, so the null check lets callers that only want the
        // parsed file ignore reports entirely.
        if (reports != nullptr) {
            reports->emplace_back(line);
        }
    });
}

using test::raw;

// The hive a file makes when its sections are applied to an empty one.
KeyNode applied(const RegFile& file) {
    KeyNode hive;
    for (const auto& s : file.sections) {
        // Sections are applied in file order, so a later section for the same key overrides or
        // deletes what an earlier one set; the last test depends on this.
        applySection(hive, s.path, s);
    }
    return hive;
}

struct RoundTripCase {
    // Shown through SCOPED_TRACE, so a failure names the case instead of an index.
    const char* label;
    Value value;
    const char* written;  // how the line starts in the hive file
};

TEST(RegFileTest, EveryValueKindSurvivesAWriteAndARead) {
    // One hundred bytes write to about 300 characters of hex, far beyond one 80-column line, so
    // the writer must continue this value over several lines.
    std::vector<uint8_t> longBlob(100);
    for (size_t i = 0; i < longBlob.size(); ++i) {
        // i * 7 wraps modulo 256 in the cast; the first bytes are 0, 7 and 14, which is the
        // "00,07,0e" prefix expected below.
        longBlob[i] = static_cast<uint8_t>(i * 7);
    }
    // Each written string is only a prefix, compared with starts_with, so long hex lines pin just
    // their start. For example, "expand sz" checks only the first three UTF-16LE units, "%" "T"
    // "E", each followed by a 00 byte. Text with a line break or a stray or missing NUL, or bytes
    // that are not UTF-8, falls back to hex(1).
    const std::vector<RoundTripCase> cases = {
        {"text", Value::text("Path", "c:\\spool\\"), "\"Path\"=\"c:\\\\spool\\\\\""},
        {"quotes", Value::text("Say \"x\"", "a \"b\" \\ c"), "\"Say \\\"x\\\"\"=\"a \\\"b\\\" \\\\ c\""},
        {"empty text", Value::text("Empty", ""), "\"Empty\"=\"\""},
        {"default value", Value::text("", "deflt"), "@=\"deflt\""},
        {"utf-8 text", Value::text("Größe", "Société €"), "\"Größe\"=\"Société €\""},
        {"line break in text", Value::text("Lines", "a\r\nb"), "\"Lines\"=hex(1):"},
        {"text with inner NUL", raw("Nul", REG_SZ, {'a', 0, 'b', 0}), "\"Nul\"=hex(1):61,00,00,00,62,00,00,00"},
        {"text without NUL", raw("NoNul", REG_SZ, {'a', 'b'}), "\"NoNul\"=hex(1):61,62"},
        {"text with two NULs", raw("TwoNul", REG_SZ, {'a', 0, 0}), "\"TwoNul\"=hex(1):61,00,00,00,00,00"},
        {"text not UTF-8", raw("Latin", REG_SZ, {0xE9, 0}), "\"Latin\"=hex(1):e9,00"},
        {"empty REG_SZ", raw("None", REG_SZ, {}), "\"None\"=hex(1):"},
        {"dword", Value::dword("Frequency", 0xA0B0C0D), "\"Frequency\"=dword:0a0b0c0d"},
        {"dword max", Value::dword("Max", 0xFFFFFFFF), "\"Max\"=dword:ffffffff"},
        {"short dword", raw("Short", REG_DWORD, {1, 2, 3}), "\"Short\"=hex(4):01,02,03"},
        {"expand sz", Value::text("Exp", "%TEMP%\\x", REG_EXPAND_SZ), "\"Exp\"=hex(2):25,00,54,00,45,00"},
        {"binary", raw("Bin", REG_BINARY, {0, 0xFF, 0x10}), "\"Bin\"=hex:00,ff,10"},
        {"empty binary", raw("NoBytes", REG_BINARY, {}), "\"NoBytes\"=hex:"},
        {"long binary", raw("Long", REG_BINARY, longBlob), "\"Long\"=hex:00,07,0e"},
        {"big endian", raw("BE", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}), "\"BE\"=hex(5):00,00,00,01"},
        {"multi sz", raw("Multi", REG_MULTI_SZ, {'a', 0, 'b', 0, 0}), "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00"},
        {"qword", raw("Q", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}), "\"Q\"=hex(b):01,02,03,04,05,06,07,08"},
        {"none", raw("N", REG_NONE, {9}), "\"N\"=hex(0):09"},
        {"unusual type", raw("Odd", 0x100000, {1}), "\"Odd\"=hex(100000):01"},
    };
    KeyNode hive;
    // All cases share one key, so the order of entries read back must match the order of setValue
    // calls for the index-based loop below to line up.
    KeyNode& key = hive.create("Software\\Kinds");
    for (const auto& c : cases) {
        key.setValue(c.value);
    }
    const std::string text = writeHive(hive, Root::CurrentUser);
    ASSERT_TRUE(text.starts_with("Windows Registry Editor Version 5.00\n"));

    std::vector<std::string> reports;
    // The written text is parsed again as a whole file, header included, so writer and reader must
    // agree on every kind at once.
    const RegFile back = parse(text, &reports);
    // The streamed reports.front() runs only when the expectation fails, that is, when reports is
    // not empty.
    EXPECT_TRUE(reports.empty()) << reports.front();
    // The writer emits the parent key Software as a section of its own, ahead of the key holding
    // the values.
    ASSERT_EQ(back.sections.size(), 2u);  // Software, Software\Kinds
    const RegSection& kinds = back.sections[1];
    EXPECT_EQ(kinds.path, "Software\\Kinds");
    ASSERT_EQ(kinds.entries.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        const Value& got = kinds.entries[i].value;
        EXPECT_EQ(got.name, cases[i].value.name);
        EXPECT_EQ(got.type, cases[i].value.type);
        EXPECT_EQ(got.data, cases[i].value.data);
        // formatValue is checked on its own, apart from the hive text, so a wrong line start is
        // caught even when the read-back bytes match.
        EXPECT_TRUE(formatValue(cases[i].value).starts_with(cases[i].written)) << formatValue(cases[i].value);
    }
    // Long hex data is wrapped the way regedit wraps it, and no line gets long.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Every line of the file, including each continued hex line, must stay within 80
        // characters.
        EXPECT_LE(line.size(), 80u) << line;
    }
    // A comma, backslash, line break and two spaces of indent is the continuation form the reader
    // must also accept.
    EXPECT_NE(text.find(",\\\n  "), std::string::npos);
}

TEST(RegFileTest, ReadsAUtf16FileAsRegeditWritesIt) {
    const std::string bytes = test::readBytes(QV_REGISTRY_FIXTURES "/regedit5_utf16le.reg");
    std::vector<std::string> reports;
    // Raw file bytes are passed, so decoding the UTF-16LE encoding is part of what this test
    // covers.
    const RegFile file = parse(bytes, &reports);
    ASSERT_TRUE(file.hasHeader);
    EXPECT_EQ(file.format, RegFormat::Version5);
    ASSERT_EQ(file.sections.size(), 3u);

    const RegSection& settings = file.sections[0];
    EXPECT_EQ(settings.root, Root::CurrentUser);
    EXPECT_EQ(settings.path, "Software\\VB and VBA Program Settings\\QVD\\Settings");
    ASSERT_EQ(settings.entries.size(), 8u);
    const auto& e = settings.entries;
    EXPECT_EQ(e[0].value.name, "");
    EXPECT_EQ(e[0].value.asText(), "Défaut €");
    EXPECT_EQ(e[1].value.asText(), "C:\\Spool\\");
    EXPECT_EQ(e[2].value.asText(), "say \"hi\"");
    EXPECT_EQ(e[3].value.type, REG_DWORD);
    EXPECT_EQ(e[3].value.asDword(), 2048u);
    EXPECT_EQ(e[4].value.type, REG_BINARY);
    ASSERT_EQ(e[4].value.data.size(), 26u);  // 23 bytes, a continued line, 3 more
    EXPECT_EQ(e[4].value.data[25], 0x19);
    EXPECT_EQ(e[5].value.type, REG_MULTI_SZ);
    EXPECT_EQ(e[5].value.data, (std::vector<uint8_t>{'A', 0, 0}));  // read as text
    EXPECT_EQ(e[6].value.type, REG_QWORD);
    EXPECT_EQ(e[7].value.name, "Gone");
    EXPECT_TRUE(e[7].remove);

    // The second section is a key deletion, written as [-...], and keeps its path.
    EXPECT_TRUE(file.sections[1].remove);
    EXPECT_EQ(file.sections[1].path, "Software\\Old");
    EXPECT_EQ(file.sections[2].root, Root::ClassesRoot);
    EXPECT_EQ(file.sections[2].entries.at(0).value.asText(), "QVDoc");

    // The HKEY_USERS key and its value are left out, with one line saying so.
    ASSERT_EQ(reports.size(), 1u);
    // The report names the file and the fixture line, 17, of the HKEY_USERS key.
    EXPECT_NE(reports[0].find("t.reg:17:"), std::string::npos) << reports[0];
}

// What other regedit-format writers put in their files: escaped line breaks, and string
// data as hex (UTF-16LE in version-5 files, ANSI in REGEDIT4 files), read as the text it
// holds; hex string data that hives of ours wrote before as UTF-8 still reads the same.
TEST(RegFileTest, ReadsTheEscapesAndHexStringsOfOtherWriters) {
    // Renders each UTF-16 unit as its low byte, then its high byte, each followed by a comma, then
    // adds a 00,00 terminator. For example, u"x" becomes "78,00,00,00".
    auto utf16Hex = [](std::u16string_view text) {
        std::string out;
        // The widest output, "ff,ff," plus the terminating NUL, is 7 bytes, so 8 suffices.
        char byte[8];
        for (char16_t u : text) {
            std::snprintf(byte, sizeof byte, "%02x,%02x,", u & 0xFF, u >> 8);
            out += byte;
        }
        return out + "00,00";
    };
    struct Case {
        const char* what;
        std::string line;
        // Chooses the REGEDIT4 header, under which hex string data is read as ANSI instead of
        // UTF-16LE.
        bool regedit4;
        uint32_t type;
        std::string data;  // as held: UTF-8, NULs included
    };
    using namespace std::string_literals;
    using namespace std::string_view_literals;
    // The "hex(7)" case uses an sv literal so that the embedded NULs are kept; a plain u"" pointer
    // would end the view at the first NUL. In "as hives wrote it before", single bytes are taken
    // as UTF-8. In the REGEDIT4 case, 0xe9 becomes the two UTF-8 bytes c3 a9.
    const Case cases[] = {
        {"\\n in a text", R"("Notes"="line one\nline two\r\nend \\n")", false, REG_SZ, "line one\nline two\r\nend \\n\0"s},
        {"hex(2) UTF-16LE", "\"Path\"=hex(2):" + utf16Hex(u"%HOME%/spool/") , false, REG_EXPAND_SZ, "%HOME%/spool/\0"s},
        {"hex(2) over two lines", "\"Path\"=hex(2):2f,00,74,00,\\\n  6d,00,70,00,00,00", false, REG_EXPAND_SZ, "/tmp\0"s},
        {"hex(7) UTF-16LE", "\"List\"=hex(7):" + utf16Hex(u"a\0b\u00e9\0"sv), false, REG_MULTI_SZ, "a\0b\xc3\xa9\0\0"s},
        {"hex(1) UTF-16LE", "\"Text\"=hex(1):" + utf16Hex(u"x\u20acy"), false, REG_SZ, "x\xe2\x82\xacy\0"s},
        {"hex(2) as hives wrote it before", "\"Path\"=hex(2):2f,74,6d,70,00", false, REG_EXPAND_SZ, "/tmp\0"s},
        {"hex(2) ANSI in a REGEDIT4 file", "\"Path\"=hex(2):43,3a,5c,e9,00", true, REG_EXPAND_SZ, "C:\\\xc3\xa9\0"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = std::string(c.regedit4 ? "REGEDIT4" : "Windows Registry Editor Version 5.00") +
                                 "\n\n[HKEY_CURRENT_USER\\Software\\X]\n" + c.line + "\n";
        std::vector<std::string> reports;
        const RegFile file = parse(text, &reports);
        EXPECT_TRUE(reports.empty()) << reports.front();
        ASSERT_EQ(file.sections.size(), 1u);
        ASSERT_EQ(file.sections[0].entries.size(), 1u);
        const Value& v = file.sections[0].entries[0].value;
        EXPECT_EQ(v.type, c.type);
        EXPECT_EQ(std::string(v.data.begin(), v.data.end()), c.data);
        // Written back and read again, the value stays the same.
        const RegFile again = parse("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\X]\n" +
                                    formatValue(v) + "\n");
        // The value is reformatted under another key and parsed again; only its bytes are
        // compared, so the form formatValue picks may differ from the input line.
        ASSERT_EQ(again.sections.size(), 1u);
        ASSERT_EQ(again.sections[0].entries.size(), 1u);
        EXPECT_EQ(again.sections[0].entries[0].value.data, v.data) << formatValue(v);
    }
}

// setenv with overwrite 1 replaces any existing value. The cases show that unset names stay as
// written, and a lone % stays as is. In "%%QV_TEST_SPOOL_ROOT%", the first % is kept and the
// enclosed name expands, giving "%/srv/jobs".
TEST(RegFileTest, ExpandableStringsExpandTheEnvironmentWhenReadAsText) {
    ::setenv("QV_TEST_SPOOL_ROOT", "/srv/jobs", 1);
    struct Case {
        std::string stored, expanded;
    };
    const Case cases[] = {
        {"%QV_TEST_SPOOL_ROOT%/spool/", "/srv/jobs/spool/"},
        {"%qv_test_spool_root%/x", "/srv/jobs/x"},  // names do not depend on case
        {"%QV_TEST_NOT_SET%/x", "%QV_TEST_NOT_SET%/x"},
        {"100% sure %", "100% sure %"},
        {"%%QV_TEST_SPOOL_ROOT%", "%/srv/jobs"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Value::text("P", c.stored, REG_EXPAND_SZ).asExpandedText(), c.expanded) << c.stored;
        // The same string stored as REG_SZ comes back unchanged, so expansion depends on the type
        // alone.
        EXPECT_EQ(Value::text("P", c.stored, REG_SZ).asExpandedText(), c.stored) << "plain text is not expanded";
    }
    ::unsetenv("QV_TEST_SPOOL_ROOT");
}

TEST(RegFileTest, ReadsAnAnsiRegedit4File) {
    const std::string bytes = test::readBytes(QV_REGISTRY_FIXTURES "/regedit4_ansi.reg");
    const RegFile file = parse(bytes);
    ASSERT_TRUE(file.hasHeader);
    // The format is reported from the REGEDIT4 header, and the ANSI bytes below still read as
    // UTF-8 text.
    EXPECT_EQ(file.format, RegFormat::Regedit4);
    ASSERT_EQ(file.sections.size(), 1u);
    EXPECT_EQ(file.sections[0].root, Root::LocalMachine);
    const auto& e = file.sections[0].entries;
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].value.asText(), "C:\\Programme\\Quorvex Société");
    EXPECT_EQ(e[1].value.asText(), "€ 5");
    EXPECT_EQ(e[2].value.asDword(), 2048u);
}

// The cases show that a BOM is stripped and selects the decoding, and that UTF-16LE is also
// recognized without one. A surrogate pair becomes one four-byte UTF-8 sequence, while a lone
// surrogate becomes U+FFFD (EF BF BD). Bytes that are not valid UTF-8 are read as windows-1252,
// where 0x80 is the euro sign and 0x93 and 0x94 are curly quotes. The overlong C0 AF is invalid
// UTF-8, so each byte maps on its own, to À and ¯.
TEST(RegFileTest, DecodesEveryEncodingAFileArrivesIn) {
    struct Case {
        const char* label;
        std::string bytes;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"utf-8 with BOM",
         "\xEF\xBB\xBF"
         "a\xC3\xA9",
         "a\xC3\xA9"},
        {"utf-8 without BOM", "a\xC3\xA9", "a\xC3\xA9"},
        {"utf-16le with BOM and a surrogate pair",
         std::string("\xFF\xFE"
                     "a\0\x3D\xD8\x00\xDE",
                     8),
         "a\xF0\x9F\x98\x80"},
        {"utf-16le lone surrogate",
         std::string("\xFF\xFE\x3D\xD8"
                     "b\0",
                     6),
         "\xEF\xBF\xBD"
         "b"},
        {"utf-16be with BOM", std::string("\xFE\xFF\0a\0\xE9", 6), "a\xC3\xA9"},
        {"utf-16le without BOM", std::string("R\0E\0\xE9\0", 6), "RE\xC3\xA9"},
        {"windows-1252", "caf\xE9 \x80 \x93x\x94", "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D"},
        {"overlong utf-8 counts as ansi", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeRegBytes(c.bytes), c.text) << c.label;
    }
}

// How files end when other programs write them: the last value is read whatever
// follows it, and nothing is reported for the end itself.
TEST(RegFileTest, ReadsTheLastValueHoweverTheFileEnds) {
    using namespace std::string_literals;
    // The body stops right after the value, with no line break, so each case decides what, if
    // anything, follows.
    const std::string body =
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\X]\r\n\"A\"=\"1\"";
    struct Case {
        const char* label;
        std::string bytes;
    };
    // The last case uses a REGEDIT4 header without a blank line; its hex data 31,00 is continued
    // onto the final line and then followed by a NUL.
    const Case cases[] = {
        {"no final line break", body},
        {"a NUL right after the value", body + "\0"s},
        {"line break then NULs", body + "\r\n\0\0"s},
        {"utf-16le with a NUL unit after the value", "\xFF\xFE"s + test::utf16le(body) + "\0\0"s},
        {"utf-16le with an odd NUL byte at the end", "\xFF\xFE"s + test::utf16le(body + "\r\n") + "\0"s},
        {"utf-16le without byte-order mark", test::utf16le(body + "\r\n")},
        {"hex value continued up to the end", "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\X]\n\"A\"=hex:31,\\\n  00\0"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> reports;
        const RegFile file = parse(c.bytes, &reports);
        EXPECT_TRUE(reports.empty()) << reports.front();
        ASSERT_EQ(file.sections.size(), 1u);
        ASSERT_EQ(file.sections[0].entries.size(), 1u);
        // Both the text "1" and the hex byte 31 start with the byte '1', so one check covers every
        // case.
        EXPECT_EQ(file.sections[0].entries[0].value.data.at(0), '1');
    }
}

// A hex value whose continuation never comes, and files joined one after the other:
// every value stays in the key it was written under.
TEST(RegFileTest, ValuesStayInTheirKeyWhenAFileIsCutOrJoined) {
    using namespace std::string_literals;
    const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
    struct Case {
        const char* label;
        std::string bytes;
        size_t reports;
    };
    // In the first three cases the continuation line is itself a key or value line; that line is
    // read in its own right, and only the cut hex value is reported.
    const Case cases[] = {
        {"hex continued into a key line",
         header + "[HKEY_CURRENT_USER\\A]\r\n\"Blob\"=hex:01,02,\\\r\n[HKEY_CURRENT_USER\\B]\r\n\"V\"=\"b\"\r\n", 1},
        {"hex continued into a value line",
         header + "[HKEY_CURRENT_USER\\B]\r\n\"Blob\"=hex(2):01,02,\\\r\n\"V\"=\"b\"\r\n", 1},
        {"hex continued into the default value",
         header + "[HKEY_CURRENT_USER\\B]\r\n\"Blob\"=hex:01,\\\r\n@=\"d\"\r\n\"V\"=\"b\"\r\n", 1},
        {"two files joined", header + "[HKEY_CURRENT_USER\\A]\r\n\r\n" + header + "[HKEY_CURRENT_USER\\B]\r\n\"V\"=\"b\"\r\n", 0},
        {"two REGEDIT4 files joined", "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n\nREGEDIT4\n\n[HKEY_CURRENT_USER\\B]\n\"V\"=\"b\"\n", 0},
        {"two UTF-16 files joined, the second mark inside",
         "\xFF\xFE"s + test::utf16le(header + "[HKEY_CURRENT_USER\\A]\r\n\r\n") + "\xFF\xFE"s +
             test::utf16le(header + "[HKEY_CURRENT_USER\\B]\r\n\"V\"=\"b\"\r\n"),
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> reports;
        const RegFile file = parse(c.bytes, &reports);
        EXPECT_EQ(reports.size(), c.reports);
        // unreadLines counts the same lines that were reported, one per cut value, none for joined
        // headers.
        EXPECT_EQ(file.unreadLines, c.reports);
        const KeyNode hive = applied(file);
        const KeyNode* b = hive.find("B");
        ASSERT_NE(b, nullptr);
        ASSERT_NE(b->value("V"), nullptr);
        EXPECT_EQ(b->value("V")->asText(), "b");
        EXPECT_EQ(b->value("Blob"), nullptr) << "a cut hex value is left out, not stored short";
        // Key A exists only in some cases; where it does, nothing from a later line may land in
        // it.
        if (const KeyNode* a = hive.find("A")) {
            EXPECT_TRUE(a->values().empty());
        }
    }
}

// The cases show that case folding covers Latin, Polish, Cyrillic and Greek letters, not just
// ASCII. In the last case, only the ASCII letters differ in case; the invalid byte 0xFF must match
// itself.
TEST(RegFileTest, NamesCompareWithoutCase) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const std::vector<Case> cases = {
        {"Software\\Quorvex", "SOFTWARE\\quorvex", true},
        {"MinTransFileSize", "mintransfilesize", true},
        {"Société", "SOCIÉTÉ", true},
        {"Łódź", "ŁÓDŹ", true},
        {"Привет", "ПРИВЕТ", true},
        {"ΑΒΓ", "αβγ", true},
        {"Path", "Paths", false},
        {"Path", "Bath", false},
        {"a\xFF", "A\xFF", true},  // bytes that are not UTF-8 still compare
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sameName(c.a, c.b), c.same) << c.a << " / " << c.b;
    }
}

TEST(RegFileTest, SkipsEachMalformedLineAndKeepsTheRest) {
    struct Case {
        const char* label;
        std::string line;
    };
    std::string deep = "[HKEY_CURRENT_USER";
    // Six hundred levels of "\\k" make a path deep enough to be refused, unlike the 256-character
    // single name below.
    for (int i = 0; i < 600; ++i) {
        deep += "\\k";
    }
    deep += "]";
    const std::vector<Case> cases = {
        {"key too deep", deep},
        {"key name too long", "[HKEY_CURRENT_USER\\Software\\" + std::string(256, 'x') + "]"},
        {"key without bracket", "[HKEY_CURRENT_USER\\Software\\X"},
        {"unknown root", "[HKEY_NOWHERE\\X]"},
        {"deleting a root", "[-HKEY_CURRENT_USER]"},
        {"dword not hex", "\"D\"=dword:xyz"},
        {"dword too long", "\"D\"=dword:123456789"},
        {"hex byte not hex", "\"H\"=hex:01,0g"},
        {"hex byte too long", "\"H\"=hex:012"},
        {"bad hex type", "\"H\"=hex(zz):01"},
        {"hex without colon", "\"H\"=hex 01"},
        {"name not closed", "\"Name=\"x\""},
        {"no equals sign", "\"Name\" \"x\""},
        {"text not closed", "\"Name\"=\"x"},
        {"text after the text", "\"Name\"=\"x\" y"},
        {"unknown kind", "\"Name\"=str:x"},
        {"garbage", "this is not a registry line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string text = std::string("Windows Registry Editor Version 5.00\r\n\r\n") +
                                 "[HKEY_CURRENT_USER\\Software\\Good]\r\n\"Before\"=\"1\"\r\n" + c.line +
                                 "\r\n[HKEY_CURRENT_USER\\Software\\Good]\r\n\"After\"=\"2\"\r\n";
        std::vector<std::string> reports;
        const RegFile file = parse(text, &reports);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("t.reg:5:"), std::string::npos) << reports[0];
        EXPECT_EQ(file.unreadLines, 1u);
        const KeyNode hive = applied(file);
        const KeyNode* good = hive.find("Software\\Good");
        ASSERT_NE(good, nullptr);
        ASSERT_NE(good->value("Before"), nullptr);
        ASSERT_NE(good->value("After"), nullptr);
        // Exactly two values means the bad line added nothing, not even a partial value.
        EXPECT_EQ(good->values().size(), 2u);
    }
}

TEST(RegFileTest, ValueLinesNeedAKeyThatIsKept) {
    std::vector<std::string> reports;
    const RegFile file = parse(
        "REGEDIT4\n\"Orphan\"=\"1\"\n[-HKEY_CURRENT_USER\\Gone]\n\"Under\"=\"2\"\n"
        "[HKEY_USERS\\S-1]\n\"Other\"=\"3\"\n\"More\"=hex:01,\\\n  02\n",
        &reports);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_NE(reports[0].find("t.reg:2:"), std::string::npos);
    EXPECT_NE(reports[1].find("t.reg:4:"), std::string::npos);
    EXPECT_NE(reports[2].find("t.reg:5:"), std::string::npos);
    // The single section left is the deletion of Gone, which keeps no entries.
    ASSERT_EQ(file.sections.size(), 1u);
    EXPECT_TRUE(file.sections[0].entries.empty());
    // The key of a root not kept here is left out on purpose, not as unreadable.
    EXPECT_EQ(file.unreadLines, 2u);
}

TEST(RegFileTest, AFileWithoutHeaderIsRefusedOrReadOnRequest) {
    const char* text = "[HKEY_CURRENT_USER\\Software\\X]\n\"A\"=\"1\"\n";
    std::vector<std::string> reports;
    // In strict mode, a file without a header yields no sections and no reports.
    const RegFile strict = parse(text, &reports, true);
    EXPECT_FALSE(strict.hasHeader);
    EXPECT_TRUE(strict.sections.empty());
    EXPECT_TRUE(reports.empty());

    const RegFile lenient = parse(text, &reports, false);
    EXPECT_FALSE(lenient.hasHeader);
    ASSERT_EQ(lenient.sections.size(), 1u);
    EXPECT_EQ(lenient.sections[0].entries.size(), 1u);
    // The vector was empty after the strict parse, so this one report comes from the lenient
    // parse.
    EXPECT_EQ(reports.size(), 1u);

    EXPECT_FALSE(parse("", nullptr, true).hasHeader);
    // A "Version 4.00" line is not taken as a header.
    EXPECT_FALSE(parse("Windows Registry Editor Version 4.00\n", nullptr, true).hasHeader);
}

TEST(RegFileTest, AppliedSectionsKeepTheFirstSpellingAndOrder) {
    // Three spellings of one key are used, including the hkcu short root. INSTALLPATH replaces the
    // data but keeps the name first written. "zoom"=- deletes Zoom, New is appended, and Sub is
    // created and then deleted.
    const RegFile file = parse(
        "Windows Registry Editor Version 5.00\n"
        "[HKEY_CURRENT_USER\\Software\\Quorvex]\n\"InstallPath\"=\"a\"\n\"Zoom\"=\"1\"\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\QUORVEX\\Sub]\n"
        "[hkcu\\software\\quorvex]\n\"INSTALLPATH\"=\"b\"\n\"zoom\"=-\n\"New\"=dword:1\n"
        "[-HKEY_CURRENT_USER\\software\\quorvex\\SUB]\n");
    const KeyNode hive = applied(file);
    const KeyNode* key = hive.find("software\\QUORVEX");
    ASSERT_NE(key, nullptr);
    // The hive keeps the spelling of the first section that created each key, not of later
    // sections.
    EXPECT_EQ(hive.subKeys().at(0)->name(), "Software");
    EXPECT_EQ(hive.subKeys().at(0)->subKeys().at(0)->name(), "Quorvex");
    EXPECT_TRUE(key->subKeys().empty());
    // Two values remain, in the order InstallPath then New, because replacing a value keeps its
    // place and a deleted value leaves no gap.
    ASSERT_EQ(key->values().size(), 2u);
    EXPECT_EQ(key->values()[0].name, "InstallPath");
    EXPECT_EQ(key->values()[0].asText(), "b");
    EXPECT_EQ(key->values()[1].name, "New");
    EXPECT_EQ(key->values()[1].asDword(), 1u);
}

}  // namespace
}  // namespace qv::reg
