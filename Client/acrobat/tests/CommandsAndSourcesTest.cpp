// The command texts and the registry sources of the external PDF viewer.
#include <gtest/gtest.h>

#include <filesystem>

#include "Client/acrobat/AcrobatSources.h"
#include "Client/acrobat/DdeCommand.h"
#include "Client/core/Settings.h"
#include "Client/core/tests/CoreTestSupport.h"

namespace qv::acrobat {
namespace {

// Each path goes into both command builders and back through parseCommands. The one argument that
// comes back must equal the path exactly, so quotes, brackets, parentheses, commas, shell
// characters, repeated blanks and non-ASCII text must all survive the quoting.
TEST(DdeCommandTest, EveryPathTravelsWholeThroughTheCommandText) {
    const std::vector<std::string> paths = {
        "/tmp/058111/Job 2612 13022501.pdf",
        "/tmp/say \"hello\".pdf",
        "/tmp/\"\".pdf",
        "/tmp/Facture été – 東京 ñ.pdf",
        "/tmp/a)],[b(.pdf",
        "/tmp/$(touch x); `id` 'q' \\n.pdf",
        "/tmp/comma, and  two  blanks.pdf",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        auto open = parseCommands(FileOpenExCommand(path));
        ASSERT_TRUE(open.has_value());
        ASSERT_EQ(open->size(), 1u);
        EXPECT_EQ((*open)[0].name, "FileOpenEx");
        EXPECT_EQ((*open)[0].args, std::vector<std::string>{path});

        // The printer name carries its own quotes, so the quoting must hold for every one of the
        // four arguments, not only the first.
        auto print = parseCommands(FilePrintToExCommand(path, "Office \"A\"", "Generic PDF Printer", "socket://127.0.0.1:9100"));
        ASSERT_TRUE(print.has_value());
        ASSERT_EQ(print->size(), 1u);
        EXPECT_EQ((*print)[0].name, "FilePrintToEx");
        EXPECT_EQ((*print)[0].args, (std::vector<std::string>{path, "Office \"A\"", "Generic PDF Printer",
                                                              "socket://127.0.0.1:9100"}));
    }
}

TEST(DdeCommandTest, TextsAsTheViewerReadsThem) {
    // The exact texts: the command in square brackets, each argument in double quotes, and one
    // blank between arguments.
    EXPECT_EQ(FileOpenExCommand("/tmp/a b.pdf"), "[FileOpenEx(\"/tmp/a b.pdf\")]");
    EXPECT_EQ(FilePrintToExCommand("/d.pdf", "lp1", "HP LaserJet", "usb://HP"),
              "[FilePrintToEx(\"/d.pdf\" \"lp1\" \"HP LaserJet\" \"usb://HP\")]");

    struct Case {
        std::string text;
        std::vector<std::string> names;
    };
    // Accepted forms: empty brackets give one command with an empty name, blanks around and
    // between bracketed commands are skipped, an unquoted argument is read, and commas may
    // separate quoted arguments.
    const std::vector<Case> good = {
        {"[]", {""}},
        {"[AppExit()]", {"AppExit"}},
        {" [] [AppExit()] ", {"", "AppExit"}},
        {"[FileOpenEx(/tmp/plain.pdf)]", {"FileOpenEx"}},
        {"[FilePrintToEx(\"a\",\"b\",\"c\",\"d\")]", {"FilePrintToEx"}},
    };
    for (const Case& c : good) {
        SCOPED_TRACE(c.text);
        auto parsed = parseCommands(c.text);
        ASSERT_TRUE(parsed.has_value());
        std::vector<std::string> names;
        for (const Command& cmd : *parsed)
            names.push_back(cmd.name);
        EXPECT_EQ(names, c.names);
    }
    // Each rejected form must also fill the reason: empty or blank text, a command without
    // brackets, an unclosed bracket or quote, arguments without parentheses, a missing name, a
    // quote inside an unquoted argument, and text after the last bracket.
    for (const std::string bad : {"", "   ", "FileOpenEx(\"a\")", "[FileOpenEx(\"a\")", "[FileOpenEx(\"a)]",
                                  "[FileOpenEx \"a\"]", "[(\"a\")]", "[FileOpenEx(a\"b)]", "[]x"}) {
        SCOPED_TRACE(bad);
        std::string why;
        EXPECT_FALSE(parseCommands(bad, &why).has_value());
        EXPECT_FALSE(why.empty());
    }
}

// A value that starts with a quote gives the quoted part. Otherwise the program is the text before
// the first "%", with trailing blanks dropped, so a path with spaces such as "/opt/My
// Viewer/bin/view" stays whole. A placeholder alone, or an empty value, gives no program.
TEST(AcrobatSourcesTest, ProgramOfAnOpenCommand) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\"/usr/bin/mupdf\" \"%1\"", "/usr/bin/mupdf"},
        {"\"C:\\Program Files\\Adobe\\Reader\\AcroRd32.exe\" \"%1\"", "C:\\Program Files\\Adobe\\Reader\\AcroRd32.exe"},
        {"/opt/My Viewer/bin/view \"%1\"", "/opt/My Viewer/bin/view"},
        {"/usr/bin/evince %f", "/usr/bin/evince"},
        {"  \"/usr/bin/okular\"  ", "/usr/bin/okular"},  // no "%": the value whole
        {"%1", ""},
        {"", ""},
    };
    for (const auto& [value, program] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(ProgramOfOpenCommand(value), program);
    }
}

// The text is read as one decimal number with the given separator and rounded half to even: "6.5"
// gives 6, "7.5" gives 8 and ".5" gives 0. Text that is not one number ("10.1.3", "abc", empty) or
// does not fit ("99999") gives 6, while an empty separator still reads "7.0" as 7.
TEST(AcrobatSourcesTest, VersionTextReadWithTheSeparator) {
    struct Case {
        std::string text, separator;
        int16_t version;
    };
    const std::vector<Case> cases = {
        {"7.0", ",", 7},     {"7.0", ".", 7},      {"7,0", ",", 7},    {"4.05", ".", 4},
        {"6.5", ".", 6},     {"7.5", ".", 8},      {" 8 ", ".", 8},    {"10.1.3", ".", 6},
        {"abc", ".", 6},     {"", ".", 6},         {"99999", ".", 6},  {"3", ".", 3},
        {"7.0", "", 7},      {"11", ",", 11},      {".5", ".", 0},     {"7.", ".", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " with \"" + c.separator + "\"");
        EXPECT_EQ(VersionFromText(c.text, c.separator), c.version);
    }
}

// Each test gets its own registry hives in a fresh temporary folder, read through Settings, so no
// value carries over between tests.
class RegistrySourcesTest : public ::testing::Test {
  protected:
    test::TempDir dir_;
    reg::HiveRegistry registry_{test::hivesIn(dir_.path())};
    Settings settings_{registry_};

    void set(reg::Root root, const std::string& key, const std::string& name, const std::string& value) {
        ASSERT_EQ(registry_.setValue(root, key, reg::Value::text(name, value), true), reg::kSuccess);
    }
};

TEST_F(RegistrySourcesTest, ProgramPathFromTheSourcesInTheirOrder) {
    // Only the server path counts as existing, so the server-class source can be shown both
    // rejected and accepted.
    auto exists = [this](const std::string& p) { return p == dir_ / "server"; };
    std::vector<std::string> logged;
    auto log = [&logged](const std::string& l) { logged.push_back(l); };
    EXPECT_EQ(AppPathFromRegistry(settings_, exists, log), "");
    EXPECT_EQ(logged, std::vector<std::string>{"Function GetAcrobatAppPath : Null Value"});

    // The server class's program only when it is there.
    set(reg::Root::ClassesRoot, kServerClsidKey, "", "\"" + dir_ / "missing" + "\"");
    // The server-class value points at a file the exists check denies, so that source is skipped.
    EXPECT_EQ(AppPathFromRegistry(settings_, exists), "");
    set(reg::Root::ClassesRoot, kServerClsidKey, "", "\"" + dir_ / "server" + "\"");
    EXPECT_EQ(AppPathFromRegistry(settings_, exists), dir_ / "server");

    // The version-7 open command comes before it, the plain one before both.
    set(reg::Root::LocalMachine, kOpenCommandKey7, "", "\"/opt/seven/view\" \"%1\"");
    // The version-7 command wins even though its program fails the exists check, so the existence
    // test applies only to the server-class source.
    EXPECT_EQ(AppPathFromRegistry(settings_, exists), "/opt/seven/view");
    set(reg::Root::LocalMachine, kOpenCommandKey, "", "\"/usr/bin/mupdf\" \"%1\"");
    logged.clear();
    EXPECT_EQ(AppPathFromRegistry(settings_, exists, log), "/usr/bin/mupdf");
    EXPECT_TRUE(logged.empty());
}

TEST_F(RegistrySourcesTest, DecimalSeparatorAndVersionText) {
    // WINDIR is removed, so the older-system path cannot reach a real win.ini on the machine.
    test::ScopedEnv windir("WINDIR", std::nullopt);
    EXPECT_EQ(DecimalSeparator(settings_), ".");
    EXPECT_EQ(VersionTextFromRegistry(settings_), "");

    // Newer systems: the user's international settings; unreadable gives the point.
    settings_.SaveSetting(kApp, kSectionSettings, "OSVersion", "5");
    EXPECT_EQ(DecimalSeparator(settings_), ".");
    set(reg::Root::CurrentUser, kInternationalKey, "sDecimal", ",");
    EXPECT_EQ(DecimalSeparator(settings_), ",");

    // Older systems: win.ini's [intl] when WINDIR is set.
    settings_.SaveSetting(kApp, kSectionSettings, "OSVersion", "3");
    // The user's "," stored above is ignored here: the older-system path reads only win.ini, and
    // with WINDIR unset it falls back to the point.
    EXPECT_EQ(DecimalSeparator(settings_), ".");
    test::writeFile(dir_ / "win.ini", "[intl]\r\nsDecimal=;\r\n");
    test::ScopedEnv set2("WINDIR", dir_.path());
    // WINDIR now names the temporary folder, so the win.ini written there is read and gives ";".
    EXPECT_EQ(DecimalSeparator(settings_), ";");

    set(reg::Root::ClassesRoot, kVersionKeyFdf, "", "6.0");
    // The FDF key is used while the main version key has no value; once the main key has one, it
    // is preferred.
    EXPECT_EQ(VersionTextFromRegistry(settings_), "6.0");
    set(reg::Root::ClassesRoot, kVersionKey, "", "7.0");
    EXPECT_EQ(VersionTextFromRegistry(settings_), "7.0");
}

// The desktop's PDF application: the default for application/pdf (xdg-mime and the
// desktop entry's Exec line), else the first known viewer on PATH.
TEST(DesktopApplicationTest, DefaultEntryFirstThenAKnownViewerOnPath) {
    test::TempDir dir;
    const std::string apps = dir / "data/applications";
    std::filesystem::create_directories(apps);
    std::filesystem::create_directories(dir / "config");
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::create_directories(dir / "my viewer");
    test::writeFile(dir / "my viewer/view", "#!/bin/sh\n", 0755);
    test::writeFile(dir / "bin/evince", "#!/bin/sh\n", 0755);
    test::writeFile(apps + "/qv-test-viewer.desktop",
                    "[Desktop Entry]\nType=Application\nName=Test viewer\nExec=\"" + dir / "my viewer/view" +
                        "\" --fit %U\nMimeType=application/pdf;\n");
    test::writeFile(apps + "/qv-gone.desktop",
                    "[Desktop Entry]\nType=Application\nName=Gone\nExec=/opt/none/viewer %f\n");
    // HOME and the XDG variables point into the temporary folder, and XDG_DATA_DIRS points at a
    // folder that does not exist, so only the files written here are found; the desktop names are
    // unset.
    test::ScopedEnv home("HOME", dir.path());
    test::ScopedEnv config("XDG_CONFIG_HOME", dir / "config");
    test::ScopedEnv data("XDG_DATA_HOME", dir / "data");
    test::ScopedEnv dataDirs("XDG_DATA_DIRS", dir / "nothing");
    test::ScopedEnv desktop("XDG_CURRENT_DESKTOP", std::nullopt);
    test::ScopedEnv session("DESKTOP_SESSION", std::nullopt);
    // The temporary bin folder comes first in PATH, so its evince is the one found.
    test::ScopedEnv path("PATH", dir / "bin" + ":/usr/bin:/bin");
    // The document name holds quotes and a shell substitution; the expected command lines keep it
    // as one untouched element.
    const std::string document = "/tmp/say \"hi\" $(id).pdf";

    test::writeFile(dir / "config/mimeapps.list", "[Default Applications]\napplication/pdf=qv-test-viewer.desktop\n");
    auto app = DesktopPdfApplication();
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->program, dir / "my viewer/view");
    EXPECT_EQ(app->origin, "desktop entry qv-test-viewer.desktop");
    // The entry's quoted program keeps its space, "--fit" is kept, and the %U field code is
    // replaced by the document itself.
    EXPECT_EQ(CommandLineFor(*app, document),
              (std::vector<std::string>{dir / "my viewer/view", "--fit", document}));

    // A default whose program is not there, and no other entry for PDF files: the
    // known viewers on PATH, in their order.
    std::filesystem::remove(apps + "/qv-test-viewer.desktop");
    test::writeFile(dir / "config/mimeapps.list", "[Default Applications]\napplication/pdf=qv-gone.desktop\n");
    app = DesktopPdfApplication();
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->program, dir / "bin/evince");
    EXPECT_EQ(app->origin, "PATH");
    EXPECT_EQ(CommandLineFor(*app, document), (std::vector<std::string>{dir / "bin/evince", document}));
}

}  // namespace
}  // namespace qv::acrobat
