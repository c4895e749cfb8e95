/*
 * Exercises saving, loading and in-memory decoding of PNG pictures, with good files, unsupported
 * layouts, damaged data and headers that declare far more than they hold. The fixture points the
 * shared read path at a temporary directory, so loads take bare names while saves take full paths.
 * Patterned images make a moved row or byte visible, and refusals are compared by their message.
 * Declarations meant to provoke huge allocations are loaded in a child process with bounded
 * memory, which reports its outcome through a pipe.
 */
#include <qcltest/qx_test_support.h>

#include <qx/files.h>
#include <qx/png.h>
#include <qcltest/png_chunks.h>
#include <qcltest/raw_png.h>

#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

using qx::PNG::Image;

namespace {

class PngTest : public ::testing::Test {
protected:
    // The path object is shared by the whole process, so each test must set it again before it
    // loads by name; otherwise names would resolve in an earlier test's directory.
    void SetUp() override { qx::Paths::instance()->readPath = dir.path(); }

    // Turns a load into a text that can be compared. Only runtime errors are caught; another
    // exception type escapes and fails the test.
    std::string loadError(const std::string& name)
    {
        try {
            qx::PNG::load(name, false);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(no error)";
    }

    fwtest::TempDir dir;
};

// Byte i is i * 7 + 3 modulo 256, which repeats only after 256 bytes. In a 5 x 3 grey image the
// rows start with 3, 38 and 73, so a swapped row shows up.
Image pattern(int32_t width, int32_t height, int32_t format)
{
    Image image(width, height, format);
    for (size_t i = 0; i < image.byteCount(); ++i)
        image.data()[i] = uint8_t(i * 7 + 3);
    return image;
}

// Copies one row, counted from 0 and below the height. Rows have no padding: in a 5 pixel wide RGB
// image, row 2 is bytes 30 to 44.
std::vector<uint8_t> row(const Image& image, int32_t r)
{
    const size_t bytes = size_t(image.width()) * size_t(Image::bytesPerPixel(image.format()));
    return std::vector<uint8_t>(image.data() + size_t(r) * bytes, image.data() + size_t(r + 1) * bytes);
}

using qcltest::appendPngChunk;
using qcltest::pngHeaderOnly;
using qcltest::pngSignatureAndHeader;

std::string deflated(const std::string& text)
{
    // The buffer starts at the worst-case size; compress2 then sets size to the bytes it really
    // wrote, and the resize drops the unused tail.
    uLongf size = compressBound(uLong(text.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(text.data()),
              uLong(text.size()), 9);
    out.resize(size);
    return out;
}

// What loading a picture gave in a child process whose address space is
// bounded to what it uses now plus 256 MB: the error text, "(loaded)", or
// "(out of memory)" when the load tried to allocate beyond the bound.
std::string loadErrorWithBoundedMemory(const std::string& name)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "(no pipe)";
    // The fork confines the memory limit to the child, as a lowered hard limit could not simply be
    // raised again in the test process.
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        // The first number in statm is the total size of the address space in pages.
        std::ifstream statm("/proc/self/statm");
        unsigned long pages = 0;
        statm >> pages;
        // With 50000 pages of 4096 bytes, for example, the bound is 204800000 + 268435456 =
        // 473235456 bytes. A fixed bound could lie below what the process already maps.
        const rlim_t bound = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
        const rlimit limit{bound, bound};
        // This text stays if the limit can't be set, so an unbounded load is never taken for a
        // bounded one.
        std::string outcome = "(no bound)";
        if (setrlimit(RLIMIT_AS, &limit) == 0) {
            try {
                qx::PNG::load(name, false);
                outcome = "(loaded)";
            } catch (const std::runtime_error& e) {
                // bad_alloc is not a runtime_error, so it needs the handler of its own below; that
                // keeps a refusal apart from an attempted allocation.
                outcome = e.what();
            } catch (const std::bad_alloc&) {
                outcome = "(out of memory)";
            }
        }
        // The parent reads only after the child has ended, so the text must fit into the pipe's
        // buffer or this write would block.
        const ssize_t written = write(fds[1], outcome.data(), outcome.size());
        // _exit leaves without running exit handlers or flushing output buffers copied from the
        // parent, and keeps the child from going on with the remaining tests.
        _exit(written == ssize_t(outcome.size()) ? 0 : 1);
    }
    // The parent has to give up its own write end, or the read loop below would never see the end
    // of the data.
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        return "(no child)";
    }
    // Bounded wait: a load that has not ended after 30 s is a failure.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // With WNOHANG, waitpid returns 0 while the child is still running, so the loop can check the
    // deadline between polls.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // A killed child still has to be waited for, or it would remain as a zombie.
            waitpid(child, &status, 0);
            close(fds[0]);
            return "(time-out)";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child that crashed before writing leaves this empty, which matches none of the outcomes
    // the tests expect.
    std::string outcome;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof(buffer))) > 0)
        outcome.append(buffer, size_t(n));
    close(fds[0]);
    return outcome;
}

} // namespace

TEST_F(PngTest, SaveAndLoadEveryLayoutWithAndWithoutFlip)
{
    for (int32_t format : {Image::RGBA, Image::RGB, Image::GRAY}) {
        SCOPED_TRACE(format);
        // Odd width: rows are tightly packed.
        const Image original = pattern(5, 3, format);
        qx::PNG::save(original, dir.path() + "/p.png", false);

        const Image same = qx::PNG::load("p.png", false);
        EXPECT_EQ(same.format(), format);
        EXPECT_EQ(same.width(), 5);
        EXPECT_EQ(same.height(), 3);
        for (int32_t r = 0; r < 3; ++r)
            EXPECT_EQ(row(same, r), row(original, r));

        // Row r must equal row 2 - r: the outer two change places and the middle one stays.
        const Image flipped = qx::PNG::load("p.png", true);
        for (int32_t r = 0; r < 3; ++r)
            EXPECT_EQ(row(flipped, r), row(original, 2 - r));

        // Flipped on both sides comes back as it was.
        qx::PNG::save(original, dir.path() + "/f.png", true);
        const Image both = qx::PNG::load("f.png", true);
        for (int32_t r = 0; r < 3; ++r)
            EXPECT_EQ(row(both, r), row(original, r));
    }
}

TEST_F(PngTest, SavedFileCarriesHeaderAndTextChunks)
{
    qx::PNG::save(pattern(4, 2, Image::RGBA), dir.path() + "/t.png", false);
    const std::string bytes = dir.read("t.png");
    // A chunk's type is followed directly by its data, and a text chunk's data begins with the
    // keyword, so the joined string finds the right chunk.
    const size_t title = bytes.find("tEXtTitle");
    const size_t software = bytes.find("tEXtSoftware");
    ASSERT_NE(title, std::string::npos);
    ASSERT_NE(software, std::string::npos);
    EXPECT_LT(title, software);
    EXPECT_LT(software, bytes.find("IDAT"));
    // A zero byte separates keyword and text, so the length is given explicitly: 5 + 1 + 12 = 18.
    // Without it the string would end at the zero.
    EXPECT_NE(bytes.find(std::string("Title\0Output Image", 18)), std::string::npos);
    EXPECT_NE(bytes.find(std::string("Software\0Ferrowin", 17)), std::string::npos);
    // IHDR: bit depth 8, colour type 6, no interlacing.
    const size_t ihdr = bytes.find("IHDR");
    ASSERT_NE(ihdr, std::string::npos);
    // Counted from the type, the data starts at 4 and holds width and height in 8 bytes. Bit depth
    // is thus at 12, colour type at 13 and interlacing at 16.
    EXPECT_EQ(bytes[ihdr + 12], 8);
    EXPECT_EQ(bytes[ihdr + 13], 6);
    EXPECT_EQ(bytes[ihdr + 16], 0);
}

TEST_F(PngTest, SaveRefusesImproperImagesAndUnwritablePaths)
{
    try {
        qx::PNG::save(Image(), dir.path() + "/none.png", false);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Improper image object");
    }
    // The refusal must leave no content behind under that name.
    EXPECT_EQ(dir.read("none.png"), "");

    // Saving does not create missing folders; the error names the full path.
    const std::string unwritable = dir.path() + "/missing/folder/x.png";
    try {
        qx::PNG::save(pattern(2, 2, Image::RGBA), unwritable, false);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Can not save " + unwritable);
    }
    EXPECT_THROW(qx::PNG::save(Image(0, 0, Image::RGBA), dir.path() + "/empty.png", false),
                 std::runtime_error);
}

TEST_F(PngTest, LoadRefusesWhatIsNotAPictureItCanHold)
{
    dir.write("text.png", "this is a text file, not a picture");
    // Four bytes are fewer than the eight of a PNG signature.
    dir.write("short.png", "\x89PNG");
    // Writing a file below it makes dir.png a directory, which must be reported like a missing
    // file.
    dir.write("dir.png/inner", "");
    // These four are valid pictures whose bit depth or colour type has no counterpart among the
    // image formats, so they get a different message from files that are not PNG.
    ASSERT_TRUE(qcltest::writeRawPng(dir.path() + "/rgb16.png", 3, 2, 16, PNG_COLOR_TYPE_RGB));
    ASSERT_TRUE(qcltest::writeRawPng(dir.path() + "/palette.png", 3, 2, 8, PNG_COLOR_TYPE_PALETTE));
    ASSERT_TRUE(qcltest::writeRawPng(dir.path() + "/greyalpha.png", 3, 2, 8, PNG_COLOR_TYPE_GRAY_ALPHA));
    ASSERT_TRUE(qcltest::writeRawPng(dir.path() + "/grey1.png", 3, 2, 1, PNG_COLOR_TYPE_GRAY));
    // At four bytes a pixel this declares 3600000000 bytes. The 23000 x 23000 header used further
    // down declares 2116000000 and is refused with another message.
    dir.write("huge.png", pngHeaderOnly(30000, 30000));
    // A sparse file one byte past the bound: refused before it is read.
    dir.write("past.png", pngHeaderOnly(1, 1));
    std::filesystem::resize_file(dir.path() + "/past.png", qx::PNG::kMaxFileBytes + 1);

    struct Case {
        const char* name;
        std::string error;
    };
    const Case cases[] = {
        {"missing.png", "File not found: " + dir.path() + "/missing.png"},
        {"dir.png", "File not found: " + dir.path() + "/dir.png"},
        {"text.png", "Invalid png file"},
        {"short.png", "Invalid png file"},
        {"rgb16.png", "Unsupported png image format"},
        {"palette.png", "Unsupported png image format"},
        {"greyalpha.png", "Unsupported png image format"},
        {"grey1.png", "Unsupported png image format"},
        {"huge.png", "Png image too large: huge.png"},
        {"past.png", "Png file too large: past.png holds " + std::to_string(qx::PNG::kMaxFileBytes + 1) +
                         " bytes, above the bound of " + std::to_string(qx::PNG::kMaxFileBytes) + " bytes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(loadError(c.name), c.error) << c.name;
}

TEST_F(PngTest, DamagedFilesEndWithAnErrorNamingTheFile)
{
    qx::PNG::save(pattern(64, 64, Image::RGBA), dir.path() + "/good.png", false);
    const std::string good = dir.read("good.png");
    const size_t idat = good.find("IDAT");
    ASSERT_NE(idat, std::string::npos);

    std::string badCrc = good;
    // The chunk's data begins at idat + 4, so this changes its seventh byte while the stored
    // checksum stays as it was.
    badCrc[idat + 10] = char(badCrc[idat + 10] ^ 0x55);
    dir.write("crc.png", badCrc);
    // Keeps the chunk's length, its type and 36 bytes of data, so the file ends inside the chunk.
    dir.write("truncated.png", good.substr(0, idat + 40));
    // The length field sits four bytes before the type; cutting there ends the file between two
    // chunks, with no image data at all.
    dir.write("headeronly.png", good.substr(0, idat - 4));
    // Beyond the limits on a side.
    dir.write("wide.png", pngHeaderOnly(2000000, 1));
    dir.write("tall.png", pngHeaderOnly(1, 40000));

    for (const char* name : {"crc.png", "truncated.png", "headeronly.png", "wide.png", "tall.png"}) {
        const std::string error = loadError(name);
        // rfind with position 0 tests for a prefix. The rest of the message is left open, as it
        // depends on the kind of damage.
        EXPECT_EQ(error.rfind("Invalid png data in " + std::string(name) + ": ", 0), 0u) << error;
    }
    // The undamaged file must still load, which shows that the changes above caused the errors.
    EXPECT_EQ(qx::PNG::load("good.png", false).width(), 64);
}

TEST(PngImage, ConstructionSizesAndRefusesOverflow)
{
    struct Case {
        int32_t format;
        size_t bytes;
    };
    // Six pixels at 4, 3, 1 and 0 bytes each; an image without a format holds no bytes but is
    // still constructed.
    for (const Case& c :
         {Case{Image::RGBA, 24}, Case{Image::RGB, 18}, Case{Image::GRAY, 6}, Case{Image::NONE, 0}}) {
        const Image image(3, 2, c.format);
        EXPECT_EQ(image.byteCount(), c.bytes);
        EXPECT_EQ(image.pixels(), image.data());
    }
    EXPECT_THROW(Image(-1, 2, Image::RGBA), std::runtime_error);
    // 50000 * 50000 * 4 is 10000000000, more than 32 bits can hold. Multiplied in 32 bits it would
    // wrap to a smaller size.
    EXPECT_THROW(Image(50000, 50000, Image::RGBA), std::runtime_error);

    Image a(2, 1, Image::GRAY);
    a.data()[0] = 9;
    // Copies own their pixels: writing through b must not change a.
    Image b = a;
    b.data()[0] = 1;
    EXPECT_EQ(a.data()[0], 9);
}

// A picture from outside is refused before anything the size of its declared
// pixels is allocated, and damage the PNG library would only warn about ends
// the load. Each load runs in a child process with bounded memory.
TEST_F(PngTest, OversizedDeclarationsFailBeforeAllocating)
{
    // 23000 x 23000 RGBA: 2.1 GB of pixels, just within 32 bits, from 60 bytes.
    const std::string tiny = pngHeaderOnly(23000, 23000);
    ASSERT_LT(tiny.size(), 64u);
    dir.write("tiny.png", tiny);

    // The same declaration with one image data chunk that claims 2 GB.
    std::string claiming = pngSignatureAndHeader(23000, 23000);
    // The length field reads 2147483632, within the format's maximum of 2147483647, so only the
    // missing data gives it away. Trusting it would ask for far more than the child's 256 MB.
    claiming += std::string("\x7f\xff\xff\xf0IDAT", 8) + deflated(std::string(4096, '\0'));
    dir.write("claiming.png", claiming);

    // A 1 x 1 grey picture with a compressed text that inflates to 16 MB,
    // beyond the limit on one chunk: text chunks are skipped unread, so it
    // loads as the picture without it does.
    ASSERT_TRUE(qcltest::writeRawPng(dir.path() + "/small.png", 1, 1, 8, PNG_COLOR_TYPE_GRAY));
    const std::string small = dir.read("small.png");
    // The signature takes 8 bytes and the header chunk 25: length 4, type 4, data 13 and checksum
    // 4. New chunks can be put in right after it.
    std::string bomb = small.substr(0, 33); // signature and header
    // The data is the keyword, its closing zero and a zero for the compression method, 7 + 1 + 1 =
    // 9 bytes, then the compressed text.
    appendPngChunk(bomb, "zTXt", std::string("Comment\0\0", 9) + deflated(std::string(16u << 20, 'a')));
    bomb += small.substr(33);
    dir.write("bomb.png", bomb);

    // An ancillary chunk that declares more than the chunk limit.
    std::string longChunk = small.substr(0, 33);
    // The length field declares 16777216 bytes, but only the 7 of the keyword and 1000 more
    // follow.
    longChunk += std::string("\x01\x00\x00\x00tEXtComment", 15);
    longChunk += std::string(1000, 'x');
    dir.write("longchunk.png", longChunk);

    struct Case {
        const char* name;
        const char* error;
    };
    const Case cases[] = {
        {"tiny.png", "Png image size does not fit its data: tiny.png"},
        {"claiming.png", "Invalid png data in claiming.png: "},
        {"longchunk.png", "Invalid png data in longchunk.png: "},
    };
    for (const Case& c : cases) {
        const std::string error = loadErrorWithBoundedMemory(c.name);
        // An outcome of "(out of memory)" fails here too: the refusal has to come before the
        // allocation.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
    }
    // The control case: an ordinary picture loads within the bound, so the refusals above are not
    // caused by the limit itself.
    EXPECT_EQ(loadErrorWithBoundedMemory("small.png"), "(loaded)");
    EXPECT_EQ(loadErrorWithBoundedMemory("bomb.png"), "(loaded)");
}

TEST_F(PngTest, InterlacedPicturesLoadLikePlainOnes)
{
    for (const int colorType : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB}) {
        SCOPED_TRACE(colorType);
        // Adam7 spreads the pixels over seven passes on an 8 x 8 grid. Neither 13 nor 9 is a
        // multiple of 8, so the grid is cut off at the right and bottom edges.
        ASSERT_TRUE(qcltest::writeRawPng(dir.path() + "/plain.png", 13, 9, 8, colorType));
        ASSERT_TRUE(
            qcltest::writeRawPng(dir.path() + "/adam7.png", 13, 9, 8, colorType, PNG_INTERLACE_ADAM7));
        const Image plain = qx::PNG::load("plain.png", false);
        const Image interlaced = qx::PNG::load("adam7.png", false);
        // Must hold before the comparison below, which reads plain.byteCount() bytes from both
        // images.
        ASSERT_EQ(interlaced.byteCount(), plain.byteCount());
        EXPECT_EQ(0, std::memcmp(interlaced.data(), plain.data(), plain.byteCount()));
    }
}

TEST(PngDecode, DecodesFromMemoryAndNamesThePictureInErrors)
{
    fwtest::TempDir dir;
    qx::PNG::save(pattern(3, 2, Image::RGB), dir.path() + "/m.png", false);
    const std::string bytes = dir.read("m.png");
    // The third argument only names the picture in messages; there is no file called "memory".
    const Image image =
        qx::PNG::decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "memory", false);
    EXPECT_EQ(image.width(), 3);
    EXPECT_EQ(image.format(), Image::RGB);
    try {
        // Dropping 20 bytes removes the 12-byte end chunk and the 8 bytes before it, so the data
        // stops early.
        qx::PNG::decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() - 20, "cut", false);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Invalid png data in cut: ", 0), 0u) << e.what();
    }
}
