// The safe copy: whole copies under the chosen name, and every failure leaving the
// target as it was with no temporary file behind, on real file systems (a full
// tmpfs, a read-only one).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files/SafeCopy.h"
#include "tests/support/common/SmallTmpfs.h"

namespace qv::files {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const fs::path& p, const std::string& data) {
    std::ofstream(p, std::ios::binary) << data;
}

// Letters step by 7 modulo 26, so index 0 is 'A', 1 is 'H' and 4 is 'C'. A buffer written at the
// wrong offset therefore shows up as different content.
std::string pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        s[i] = static_cast<char>('A' + (i * 7) % 26);
    }
    return s;
}

// Names in the folder other than the expected ones: a left-over temporary file.
std::vector<std::string> namesIn(const fs::path& folder) {
    // Every entry is listed and sorted, so the tests can compare against a fixed, ordered list.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

class SafeCopyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp creates a fresh folder and writes its unique name into tmpl in place.
        char tmpl[] = "/tmp/qv-safecopy-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    // Removes the folder and everything in it, so each test starts from a new one.
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(SafeCopyTest, WholeCopiesUnderNewAndExistingNames) {
    // With the 64 KiB buffer in copyData, 307217 bytes take four full reads and one of 45073
    // bytes.
    const std::string data = pattern(300 * 1024 + 17);  // several buffers and a tail
    writeAll(dir_ / "source.pdf", data);
    writeAll(dir_ / "old.pdf", "an older document");
    // The previous umask is kept so it can be restored after the loop.
    const mode_t old = ::umask(027);
    // The names cover a new file, replacing an existing file, and a name with spaces, quotes and
    // non-ASCII letters.
    for (const char* name : {"new.pdf", "old.pdf", "with space ' \" é.pdf"}) {
        const CopyResult r = copyFileSafely((dir_ / "source.pdf").string(), (dir_ / name).string());
        EXPECT_TRUE(r.ok()) << name << ": " << r.description;
        EXPECT_EQ(readAll(dir_ / name), data) << name;
        struct stat st {};
        ASSERT_EQ(::stat((dir_ / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640U) << name;  // 0666 less the umask
    }
    ::umask(old);
    // Exactly these four names means no ".qvsave-" temporary file was left behind by any copy.
    EXPECT_EQ(namesIn(dir_),
              (std::vector<std::string>{"new.pdf", "old.pdf", "source.pdf", "with space ' \" é.pdf"}));
}

TEST_F(SafeCopyTest, FailuresLeaveTheTargetAsItWas) {
    writeAll(dir_ / "source.pdf", pattern(1000));
    fs::create_directory(dir_ / "folder.pdf");
    writeAll(dir_ / "folder.pdf" / "inside", "kept");
    writeAll(dir_ / "good.pdf", "good");
    struct Case {
        const char* what;
        fs::path from;
        fs::path to;
        int error;
    };
    // The cases stop copyFileSafely at different steps. The first two stop at the folder check and
    // the trailing-slash check. The rest stop at opening the source, at the regular-file check,
    // and at creating the temporary file in a missing folder.
    const Case cases[] = {
        {"target is a folder", dir_ / "source.pdf", dir_ / "folder.pdf", EISDIR},
        {"target names a folder", dir_ / "source.pdf", dir_.string() + "/", EISDIR},
        {"source deleted behind the caller's back", dir_ / "gone.pdf", dir_ / "good.pdf", ENOENT},
        {"source is a folder", dir_ / "folder.pdf", dir_ / "good.pdf", EINVAL},
        {"target folder missing", dir_ / "source.pdf", dir_ / "missing" / "x.pdf", ENOENT},
    };
    for (const Case& c : cases) {
        const CopyResult r = copyFileSafely(c.from.string(), c.to.string());
        EXPECT_EQ(r.error, c.error) << c.what << ": " << r.description;
        EXPECT_FALSE(r.description.empty()) << c.what;
    }
    // After every case, both existing targets still hold their old content and no temporary file
    // remains.
    EXPECT_EQ(readAll(dir_ / "good.pdf"), "good");
    EXPECT_EQ(readAll(dir_ / "folder.pdf" / "inside"), "kept");
    EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"folder.pdf", "good.pdf", "source.pdf"}));
}

TEST_F(SafeCopyTest, FullDiskKeepsTheGoodFileAndLeavesNoPart) {
    // A 64 KiB tmpfs cannot hold the 200 KiB source, so a write fails partway through the copy.
    qv::test::SmallTmpfs disk(64 * 1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    const fs::path target = fs::path(disk.path()) / "report.pdf";
    writeAll(target, "the good report");
    writeAll(dir_ / "big.pdf", pattern(200 * 1024));
    const CopyResult r = copyFileSafely((dir_ / "big.pdf").string(), target.string());
    EXPECT_EQ(r.error, ENOSPC) << r.description;
    // failure() builds the description from the target path, so the path must appear in it.
    EXPECT_NE(r.description.find(target.string()), std::string::npos) << r.description;
    EXPECT_EQ(readAll(target), "the good report");
    // Only the old report remains, so the partly written temporary file was unlinked.
    EXPECT_EQ(namesIn(disk.path()), (std::vector<std::string>{"report.pdf"}));
}

TEST_F(SafeCopyTest, ReadOnlyFileSystemIsRefused) {
    // On a read-only mount the temporary file cannot be created, which gives EROFS.
    qv::test::SmallTmpfs disk(64 * 1024, /*readOnly=*/true);
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    writeAll(dir_ / "source.pdf", "x");
    const CopyResult r =
        copyFileSafely((dir_ / "source.pdf").string(), (fs::path(disk.path()) / "x.pdf").string());
    EXPECT_EQ(r.error, EROFS) << r.description;
    // Nothing was created on the read-only file system.
    EXPECT_TRUE(namesIn(disk.path()).empty());
}

}  // namespace
}  // namespace qv::files
