// The module.ini access: section "Quorvex" of the file the lookup names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Client/core/ModuleIni.h"
#include "CoreTestSupport.h"

namespace qv {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// The file has another section and a comment. The "[quorvex]" header is written in a different
// case from the section "Quorvex" that the reader looks for.
TEST(ModuleIniAccess, ReadsAndWritesTheDriversSectionKeepingTheRestOfTheFile) {
    TempDir dir;
    const std::string file = dir / "module.ini";
    writeFile(file,
              "; engine configuration\r\n[ICA 3.0]\r\nVirtualDriver=Thinwire3.0,Quorvex\r\n"
              "[quorvex]\r\nDriverName=vdQuorvex6.dll\r\nLOG = 1 \r\nPath= /srv/spool/\r\n");
    ModuleIni ini = ModuleIni::at(file);
    EXPECT_EQ(ini.path(), file);
    // Section and key names are case-insensitive, values trimmed.
    EXPECT_EQ(ini.read("Log", "0"), "1");
    EXPECT_EQ(ini.read("Path", ""), "/srv/spool/");
    EXPECT_EQ(ini.read("Version", "none"), "none");

    ASSERT_TRUE(ini.write("Log", "0"));
    // The leading space of the new value is trimmed when read back, as with existing lines.
    ASSERT_TRUE(ini.write("Path", " /home/u/spool/"));
    EXPECT_EQ(ini.read("log", "1"), "0");
    const std::string text = readFile(file);
    EXPECT_NE(text.find("; engine configuration"), std::string::npos);
    EXPECT_NE(text.find("VirtualDriver=Thinwire3.0,Quorvex"), std::string::npos);
    EXPECT_NE(text.find("DriverName=vdQuorvex6.dll"), std::string::npos);
    // The old line of the key is rewritten in place, not kept next to the new value.
    EXPECT_EQ(text.find("LOG = 1"), std::string::npos);
}

// An empty path names no file. Reads give the defaults and writes report failure.
TEST(ModuleIniAccess, NoKnownFileOrAnUnwritableOneReadsDefaultsAndReportsTheFailedWrite) {
    TempDir dir;
    ModuleIni unknown = ModuleIni::at("");
    EXPECT_EQ(unknown.path(), "");
    EXPECT_EQ(unknown.read("Log", "0"), "0");
    EXPECT_FALSE(unknown.write("Log", "1"));

    ModuleIni known = ModuleIni::at(dir / "module.ini");
    ASSERT_TRUE(known.write("Log", "1"));
    EXPECT_EQ(known.read("Log", "0"), "1");

    // The owner's modes do not stop root, so the unwritable case runs only for other users.
    if (::geteuid() != 0) {  // root writes through any mode
        ::chmod(dir.path().c_str(), 0500);
        ::chmod((dir / "module.ini").c_str(), 0400);
        EXPECT_FALSE(known.write("Log", "0"));
        // After the failed write, the stored value is still read back.
        EXPECT_EQ(known.read("Log", "0"), "1");
        ::chmod(dir.path().c_str(), 0700);
    }
    // A folder where the file should be is no file to write.
    TempDir other;
    ::mkdir((other / "module.ini").c_str(), 0700);
    // A folder at the file's path makes the write fail rather than write somewhere else.
    EXPECT_FALSE(ModuleIni::at(other / "module.ini").write("Log", "1"));
}

}  // namespace
}  // namespace qv
