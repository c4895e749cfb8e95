#include <qx/known_sources.h>

#include <qcltest/known_source.h>
#include <qcltest/tempdir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

namespace {

// The refusal text of requireKnownSource, or "" when it lets the text pass.
std::string refusal(const std::string& path, const std::string& text)
{
    try {
        qx::requireKnownSource(path, text);
        return "";
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

} // namespace

// Every kernel and shader of the assembled data folder (its content as the
// server publishes it) passes, and the table holds nothing else.
TEST(KnownSources, TheDataFolderBuiltFromThisTreeIsKnownWhole)
{
    std::set<std::string> digests;
    int files = 0;
    for (const char* folder : {"src_cl", "src_gl"}) {
        const std::filesystem::path root = std::filesystem::path(QCL_TEST_DATA) / "data/qx" / folder;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            // Beside an entry the folder may hold its gzip copy, which the
            // client inflates into the entry.
            const std::filesystem::path path = entry.path();
            if (!entry.is_regular_file() ||
                (path.extension() == ".gz" && std::filesystem::exists(path.parent_path() / path.stem())))
                continue;
            SCOPED_TRACE(entry.path().string());
            const std::string text = qcltest::readFile(entry.path().string());
            EXPECT_TRUE(qx::isKnownSource(text));
            EXPECT_EQ(refusal(entry.path().string(), text), "");
            digests.insert(qx::sha256Hex(text));
            ++files;
        }
    }
    EXPECT_GE(files, 2);
    EXPECT_EQ(digests.size(), qx::kKnownSourceCount);
    const char* const* table = qx::kKnownSourceDigests;
    EXPECT_EQ(std::set<std::string>(table, table + qx::kKnownSourceCount), digests);
    EXPECT_TRUE(std::is_sorted(table, table + qx::kKnownSourceCount,
                               [](const char* a, const char* b) { return std::strcmp(a, b) < 0; }));
}

TEST(KnownSources, DigestIsTheSha256InLowerCaseHex)
{
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string("\0\xff", 2), "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qx::sha256Hex(c.text), c.digest);
}

// A shipped source changed by one byte is refused naming its file, until a
// test registers it; registering one text lets no other through.
TEST(KnownSources, AChangedSourceIsRefusedUntilATestRegistersIt)
{
    const std::string shipped =
        qcltest::readFile(std::string(QCL_TEST_DATA) + "/data/qx/src_cl/desktop/diag/copy.cl");
    ASSERT_FALSE(shipped.empty());
    const std::string changed = shipped + " ";
    const std::string other = shipped + "\n";

    EXPECT_EQ(refusal("/data/copy.cl", changed), "/data/copy.cl: not a source this build knows");
    EXPECT_EQ(qx::unknownSourceText("x.fs"), "x.fs: not a source this build knows");
    qcltest::knownSource(changed);
    EXPECT_EQ(refusal("/data/copy.cl", changed), "");
    EXPECT_FALSE(qx::isKnownSource(other));
}
