// Engine file access on real files below a temporary folder.

#include "rhx_test_support.h"

#include <rhx/rhx_image.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using rhxtest::EngineFolders;
using rhxtest::EngineOS;

namespace {

// Open may fail here because the file need not exist, and the raw name must be available even
// then. The constructor stands outside the try block, so an exception from it still reaches the
// test.
std::string rawNameOf(const std::string& name)
{
    RHX::File file(name, 0, 0);
    try {
        file.Open();
    } catch (const RHX::FileNotExistsException&) {
    }
    return file.GetRawName();
}

TEST(RhxFile, RawNamesHashSignedBytes)
{
    EngineFolders folders;
    // With signed bytes 0xC3 enters the hash as -61 and 0xA9 as -87. The raw files are found by
    // these names, so a change in the hash would make existing ones unreachable.
    struct Case {
        std::string name;
        const char* raw;
    } const cases[] = {
        {"", "z0"}, {"abc", "zed131f5b"}, {"\xC3\xA9", "z19148ae"}, // unsigned bytes would give zae8600ef
    };
    for (const Case& c : cases) {
        char expected[16];
        // %x writes no leading zeros, so the hash 0 of the empty name gives "z0". The longest
        // result is z, eight digits and the final zero byte, ten characters in all.
        std::snprintf(expected, sizeof(expected), "z%x", RHX::HashFileName(c.name));
        // The fixed text pins the hash function itself; the next check pins the name that File
        // makes from it.
        EXPECT_STREQ(c.raw, expected) << c.name;
        EXPECT_EQ(c.raw, rawNameOf(c.name)) << c.name;
    }
}

TEST(RhxFile, RawFallbackServesOnlyDataFilesOpenedForReading)
{
    EngineFolders folders;
    const std::string name = "textures/stone.pvr";
    char raw[32];
    std::snprintf(raw, sizeof(raw), "raw/z%x", RHX::HashFileName(name));
    // The bytes lie under the hashed name alone. Nothing exists at textures/stone.pvr, so a
    // successful read proves the fallback.
    folders.dir().write(std::string("data/") + raw, "fallback bytes");

    RHX::AssetFile asset(name);
    EXPECT_EQ(0, asset.Error());
    EXPECT_STREQ("fallback bytes", asset.GetBuffer());
    EXPECT_TRUE(RHX::File::Exists(name));
    EXPECT_FALSE(RHX::File::Exists("textures/other.pvr"));

    // The same raw file below the read-write folder is not looked for: selector 1 ends in the
    // exception.
    folders.dir().write(std::string("rw/") + raw, "fallback bytes");
    EXPECT_THROW(RHX::AssetFile(name, 0, 1), RHX::FileNotExistsException);
    // Writing and appending open the file under its own name, not the copy.
    for (int mode : {2, 1}) {
        // Length 0 shows that a new, empty file was opened. Appending to the raw copy would report
        // its 14 bytes.
        RHX::AssetFile written(name, mode, 0);
        EXPECT_EQ(0, written.Length()) << mode;
    }
}

// One name in both places a data file is read from: the file under its own
// name is taken, its raw copy only when that is missing. The read-write
// folder has no raw copy: its file is taken over the data folder's copy.
TEST(RhxFile, TheNamedFileIsTakenBeforeItsRawCopy)
{
    EngineFolders folders;
    const std::string name = "scenes/korrad/portals.txt";
    char raw[32];
    std::snprintf(raw, sizeof(raw), "raw/z%x", RHX::HashFileName(name));
    // Three different texts, so that what is read tells which of the three files was taken.
    folders.dir().write(std::string("data/") + raw, "raw copy");
    folders.dir().write("data/" + name, "named file");
    folders.dir().write("rw/" + name, "read-write file");

    RHX::AssetFile asset(name);
    EXPECT_STREQ("named file", asset.GetBuffer());
    RHX::File stream(name, 0, 0);
    stream.Open();
    char text[32] = {};
    // A plain File that reads from its stream has to choose the same file as AssetFile. The items
    // are single bytes, so 10 is the length of "named file", and the zero-filled buffer supplies
    // the end of the string.
    EXPECT_EQ(10u, stream.Read(text, 1, sizeof(text) - 1));
    EXPECT_STREQ("named file", text);
    RHX::AssetFile readWrite(name, 0, 1);
    EXPECT_STREQ("read-write file", readWrite.GetBuffer());

    // With the named file gone, the same name now has to lead to the raw copy, both for Exists and
    // for reading.
    std::filesystem::remove(folders.data() + name);
    EXPECT_TRUE(RHX::File::Exists(name));
    RHX::AssetFile fallback(name);
    EXPECT_STREQ("raw copy", fallback.GetBuffer());
}

TEST(RhxFile, FolderSettersAppendOneSlash)
{
    struct Case {
        const char* given;
        const char* stored;
    } const cases[] = {
        {"/srv/media", "/srv/media/"},
        {"/srv/media/", "/srv/media/"},
        {"", ""},
        {"C:\\media\\", "C:\\media\\/"}, // a backslash is no separator
    };
    for (const Case& c : cases) {
        // One argument sets the data and the read-write folder alike. File names are joined
        // directly to the folder, so the slash has to be there. An empty folder stays empty, since
        // a lone "/" would mean the root of the disk.
        const RHX::GlobalsScope folders(c.given);
        EXPECT_EQ(c.stored, RHX::File::GetDataPath()) << c.given;
        EXPECT_STREQ(c.stored, RHX::File::GetRWDataPathC()) << c.given;
    }
}

TEST(RhxFile, EmptyFolderIsAnInvalidWorkingDirectory)
{
    const RHX::GlobalsScope empty("");
    // 0 and 1 are the data and the read-write folder; 7 stands for neither, and it has to fail in
    // the same way.
    for (int selector : {0, 1, 7}) {
        try {
            // The constructor itself throws, so no File with an unusable path comes into being.
            RHX::File file("scene.xml", 0, selector);
            ADD_FAILURE() << "no exception for selector " << selector;
        } catch (const RHX::FileNotValidWorkingDirectoryException& e) {
            EXPECT_STREQ("Invalid working directory:", e.what());
        }
    }
    // Without a folder the question has no answer, so Exists throws here instead of returning
    // false.
    EXPECT_THROW(RHX::File::Exists("scene.xml"), RHX::FileNotValidWorkingDirectoryException);
}

TEST(RhxFile, MissingFilesNameTheirFullPath)
{
    EngineFolders folders;
    // Writing a file inside it is what brings the folder into being, so that "scenes/folder" names
    // something that exists but is no file.
    folders.dir().write("data/scenes/folder/.keep", "");
    folders.dir().write("data/up.txt", "outside");
    folders.dir().write("data/scenes/in.txt", "inside");
    // The bytes 0xC0 0xAF are a two-byte spelling of "/", which UTF-8 forbids. The last name leads
    // back to data/up.txt, which is there, so it must be refused for leaving the folder and not
    // for being missing.
    struct Case {
        std::string name;
        const char* why;
    } const cases[] = {
        {"scenes/missing.xml", "missing"},
        {"scenes/folder", "a folder"},
        {"scenes/\xff\xfe.xml", "not UTF-8"},
        {"scenes/\xC0\xAF.xml", "an overlong form"},
        {"scenes/../../up.txt", "climbs above the folder"},
        {"../data/up.txt", "climbs above the folder"},
    };
    for (const Case& c : cases) {
        try {
            RHX::AssetFile file(c.name);
            ADD_FAILURE() << c.why;
        } catch (const RHX::FileNotExistsException& e) {
            // The message joins the folder and the name just as it was given, with ".." unresolved
            // and invalid bytes kept.
            EXPECT_EQ("The file does not exist=" + folders.data() + c.name, e.what()) << c.why;
        }
    }
    // ".." that stays inside is an ordinary name.
    RHX::AssetFile inside("scenes/../scenes/in.txt");
    EXPECT_STREQ("inside", inside.GetBuffer());
}

// One scripted read sequence on a loaded file: each step is an operation and
// the text it must give.
struct Step {
    // A word, followed for read and seek by two numbers, as runStep parses them.
    const char* op;
    const char* expected;
};

// Turns one step into a call and its result into text, so that one table can hold results of
// different types. The file keeps its position from step to step.
std::string runStep(RHX::File& file, const std::string& op)
{
    if (op == "gets") {
        char line[64];
        const char* got = file.Gets(line, sizeof(line));
        return got ? std::string(got) : std::string("<null>");
    }
    if (op == "eof")
        return file.Eof() ? "eof" : "more";
    if (op == "getc")
        return std::to_string(file.Getc());
    if (op == "tell")
        return std::to_string(file.Tell());
    // The numbers are item size and item count. The answer gives the whole items and then the
    // bytes delivered, so a cut-off item remains visible. A step has to ask for fewer than 64
    // bytes, or the buffer loses its final zero.
    if (op.compare(0, 5, "read ") == 0) {
        int size = 0, count = 0;
        std::sscanf(op.c_str() + 5, "%d %d", &size, &count);
        char buffer[64] = {};
        const std::size_t items =
            file.Read(buffer, static_cast<std::size_t>(size), static_cast<std::size_t>(count));
        return std::to_string(items) + ":" + buffer;
    }
    // The numbers are offset and origin: 0 counts from the start, 1 from the current position and
    // 2 from the end.
    if (op.compare(0, 5, "seek ") == 0) {
        int offset = 0, origin = 0;
        std::sscanf(op.c_str() + 5, "%d %d", &offset, &origin);
        return std::to_string(file.Seek(offset, origin));
    }
    // No row expects this text, so a misspelt step fails instead of being skipped.
    return "unknown op " + op;
}

TEST(RhxFile, InMemoryReadsFollowTheLoadedBytes)
{
    // In "partial items" six bytes remain after the seek: "read 4 3" counts one whole item but
    // also uses up the two bytes left over. A seek must land on an existing byte: of ten bytes,
    // the end itself is refused and end - 1 gives '9', which is 57. A refused seek, or Getc at the
    // end, leaves the position alone, so from 10 a step of -4 leads to 6. An empty file has no
    // valid position at all.
    struct Case {
        const char* what;
        std::string content;
        std::vector<Step> steps;
    } const cases[] = {
        {"empty file", "", {{"eof", "eof"}, {"gets", "<null>"}, {"read 1 1", "0:"}, {"seek 0 0", "-1"}}},
        {"two lines, no final newline",
         "one\ntwo",
         {{"gets", "one\n"}, {"eof", "more"}, {"gets", "two"}, {"eof", "eof"}, {"gets", "<null>"}}},
        {"last line of one byte",
         "ab\nc",
         {{"gets", "ab\n"}, {"eof", "more"}, {"gets", "c"}, {"eof", "eof"}}},
        {"partial items", "xxxxxxabcdef", {{"seek 6 0", "0"}, {"read 4 3", "1:abcdef"}, {"read 4 1", "0:"}}},
        {"seeks",
         "0123456789",
         {{"seek 3 0", "0"},
          {"seek 0 2", "-1"},
          {"tell", "3"},
          {"seek -1 0", "-1"},
          {"tell", "3"},
          {"seek -1 2", "0"},
          {"getc", "57"},
          {"getc", "-1"},
          {"seek 2 1", "-1"},
          {"seek -4 1", "0"},
          {"tell", "6"},
          {"seek 0 3", "-1"}}},
        // A 0xFF byte is data, not the end of the data.
        {"byte 0xFF",
         "a\xff"
         "b\nz",
         {{"gets", "a\xff"
                   "b\n"},
          {"getc", "122"},
          {"getc", "-1"}}},
    };
    EngineFolders folders;
    for (const Case& c : cases) {
        folders.dir().write("data/case.txt", c.content);
        RHX::AssetFile file("case.txt");
        EXPECT_EQ(static_cast<std::int32_t>(c.content.size()), file.Length()) << c.what;
        // A zero byte follows the content without being counted in Length, which lets the buffer
        // serve as a C string.
        EXPECT_EQ('\0', file.GetBuffer()[c.content.size()]) << c.what;
        for (const Step& step : c.steps)
            EXPECT_EQ(step.expected, runStep(file, step.op)) << c.what << ": " << step.op;
    }
}

TEST(RhxFile, WritingCreatesParentFoldersOnceAndLogsEach)
{
    EngineFolders folders;
    EngineOS os;
    // The path has three folders, scene, lod and level1, hence three log lines in the first pass.
    // In the second they exist already and nothing is logged.
    for (int pass = 0; pass < 2; ++pass) {
        testing::internal::CaptureStderr();
        {
            RHX::AssetFile cache("scene/lod/level1/mesh.lod", 1, 0);
            const char payload[] = "cache";
            // One item of five bytes, so the result is 1, and the zero byte that ends payload is
            // not written.
            EXPECT_EQ(1u, cache.Write(payload, 5, 1));
            cache.Close();
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(pass == 0 ? "Log: Directory created.\nLog: Directory created.\nLog: Directory created.\n"
                            : "",
                  log)
            << "pass " << pass;
    }
    // Mode 1 starts the file anew: after two passes it holds five bytes, not ten.
    EXPECT_EQ("cache", folders.dir().read("data/scene/lod/level1/mesh.lod"));
    RHX::AssetFile back("scene/lod/level1/mesh.lod");
    EXPECT_STREQ("cache", back.GetBuffer());

    // Mode 2 also creates a missing file and its folder, here below the read-write folder.
    RHX::AssetFile appended("notes/log.txt", 2, 1);
    EXPECT_GT(appended.Printf("%s=%d\n", "frames", 42), 0);
    // Closed before the file is read back from disk, since buffered output might not have arrived
    // there yet.
    appended.Close();
    EXPECT_EQ("frames=42\n", folders.dir().read("rw/notes/log.txt"));
}

TEST(RhxFile, OversizedAndShortFilesAreIOExceptions)
{
    EngineFolders folders;
    const std::string big = folders.data() + "big.bin";
    // truncate lengthens the empty file without writing its bytes, which takes little room where
    // the file system supports sparse files. 0x80000000 is one more than a signed 32-bit length
    // can hold.
    ASSERT_EQ(0, truncate(folders.dir().write("data/big.bin", "").c_str(), 0x80000000LL));
    try {
        RHX::AssetFile file("big.bin");
        ADD_FAILURE() << "a file of 2 GiB loaded";
    } catch (const RHX::IOException& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find(big)) << e.what();
    }
    // 2 GiB - 1 is still measured (not loaded: reading it would take long).
    ASSERT_EQ(0, truncate(big.c_str(), 0x7fffffffLL));
    // Open on a plain File measures the length but does not load the content, which an AssetFile
    // would do on construction.
    RHX::File file("big.bin", 0, 0);
    file.Open();
    EXPECT_EQ(0x7fffffff, file.Length());
    file.Close();
    std::filesystem::remove(big);

    // The stream of a file opened for appending cannot deliver its bytes.
    folders.dir().write("data/short.bin", std::string(100, 'x'));
    // In mode 2 the constructor does not load, so the file opens and knows its 100 bytes.
    // LoadToMemory then gets fewer than it counts on and has to throw instead of handing out an
    // incomplete buffer.
    RHX::AssetFile shortFile("short.bin", 2, 0);
    EXPECT_EQ(100, shortFile.Length());
    try {
        shortFile.LoadToMemory();
        ADD_FAILURE() << "a short read was not noticed";
    } catch (const RHX::IOException& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find(folders.data() + "short.bin")) << e.what();
    }
}

TEST(RhxFile, StreamReadsAndDelete)
{
    EngineFolders folders;
    folders.dir().write("data/stream.txt", "line one\nline two\n");
    RHX::File file("stream.txt", 0, 0);
    file.Open();
    EXPECT_EQ("txt", file.GetExtension());
    char line[32];
    // Nothing has been loaded yet, so this line comes from the stream; Gets keeps the newline.
    ASSERT_NE(nullptr, file.Gets(line, sizeof(line)));
    EXPECT_STREQ("line one\n", line);
    EXPECT_EQ(0, file.Seek(0, 0));
    // GetBuffer works on a plain File too and gives the whole content, including the line already
    // read. The file stays open.
    EXPECT_STREQ("line one\nline two\n", file.GetBuffer());
    EXPECT_FALSE(file.IsClosed());
    // Delete closes the file as well as removing it, so no Close has to come first.
    file.Delete();
    EXPECT_TRUE(file.IsClosed());
    EXPECT_FALSE(RHX::File::Exists("stream.txt"));
}

// One script of opens, reads, writes, appends and deletes, told as text with
// the data folder shown as "<data>/" and the read-write folder as "<rw>/".
std::string fileScript(const EngineFolders& folders)
{
    std::string told;
    // Puts fixed marks in place of the two temporary roots, so that runs in different folders can
    // be compared as text. A mark does not contain the root it replaces, so the repeated search
    // comes to an end.
    const auto say = [&](std::string line) {
        for (const std::string& root : {folders.data(), folders.dir().path() + "/rw/"}) {
            const std::string shown = root == folders.data() ? "<data>/" : "<rw>/";
            for (std::size_t at = line.find(root); at != std::string::npos; at = line.find(root))
                line.replace(at, root.size(), shown);
        }
        told += line + "\n";
    };
    // A missing file is caught here as an IOException and its message becomes part of the text.
    // The content is added as a C string and therefore stops at its first zero byte.
    const auto read = [&](const std::string& name, int selector) {
        try {
            RHX::AssetFile file(name, 0, selector);
            say("read " + name + ": " + std::to_string(file.Length()) + " " + file.GetBuffer());
        } catch (const RHX::IOException& e) {
            say("read " + name + ": " + e.what());
        }
    };
    // An unacceptable name makes Exists throw, which the text keeps apart from a plain "no".
    const auto exists = [&](const std::string& name) {
        try {
            say("exists " + name + ": " + (RHX::File::Exists(name) ? "yes" : "no"));
        } catch (const RHX::IOException& e) {
            say("exists " + name + ": " + e.what());
        }
    };
    read("scenes/a.txt", 0);
    // This name exists just as a raw copy: selector 0 finds it, selector 1 in the next line does
    // not.
    read("textures/stone.pvr", 0);
    read("textures/stone.pvr", 1);
    read("scenes/missing.xml", 0);
    read("scenes/\xff.xml", 0);
    read("../up.txt", 0);
    exists("scenes/a.txt");
    exists("textures/stone.pvr");
    exists("scenes/missing.xml");
    exists("scenes/../../up.txt");
    exists("scenes/\xfe.xml");
    {
        RHX::File stream("scenes/a.txt", 0, 0);
        stream.Open();
        char line[16] = {};
        say(std::string("stream line: ") + (stream.Gets(line, sizeof(line)) ? line : "<null>"));
    }
    {
        // The block ends the life of cache, and with it the writing, before the file is read
        // below. Exists is asked while it is still open, since a file is visible as soon as it has
        // been opened for writing.
        RHX::AssetFile cache("lod/m.lod", 1, 0);
        say("write length " + std::to_string(cache.Length()) + ", items " +
            std::to_string(cache.Write("cache", 5, 1)));
        exists("lod/m.lod");
    }
    read("lod/m.lod", 0);
    // Each pass opens the file again and tells where appending starts: at 0, then at 10, the
    // length of "frames=42" with its newline.
    for (int frame : {42, 43}) {
        RHX::AssetFile log("notes/log.txt", 2, 1);
        say("append at " + std::to_string(log.Length()));
        log.Printf("frames=%d\n", frame);
    }
    read("notes/log.txt", 1);
    {
        // Mode 1 empties the nine bytes first. Otherwise "new" would overwrite the beginning and
        // leave "newe one".
        RHX::AssetFile truncated("scenes/a.txt", 1, 0);
        truncated.Write("new", 3, 1);
    }
    read("scenes/a.txt", 0);
    RHX::File removed("lod/m.lod", 0, 0);
    removed.Open();
    say("delete " + std::to_string(removed.Delete()));
    exists("lod/m.lod");
    // Spellings that the disk resolves, or refuses, and the picture readers
    // and writers, which take their paths as given.
    for (const char* name : {"scenes/./a.txt", "./scenes/a.txt", "scenes//a.txt", "scenes/../scenes/a.txt",
                             "ghost/../scenes/a.txt", "scenes/a.txt/../a.txt", "scenes/a.txt/"})
        read(name, 0);
    exists("scenes/./a.txt");
    // There is no folder ghost, so the disk cannot walk through it to "..", although the name
    // would be fine if shortened as text. The answer is "no" without an exception.
    exists("ghost/../scenes/a.txt");
    {
        // Written under one spelling and read back under another: both have to reach the same
        // file.
        RHX::AssetFile note("notes/./w.txt", 1, 1);
        note.Write("one", 3, 1);
    }
    read("notes/w.txt", 1);
    const std::uint8_t texel[4] = {1, 2, 3, 4};
    const bool tga = RHX::WriteTGA((folders.data() + "scenes/./p.tga").c_str(), 1, 1, texel, 5, false);
    say(std::string("tga ") + (tga ? "written" : "not written"));
    // 18 bytes of header and 3 of colour make 21. The first header byte is zero, so no text
    // follows the length.
    read("scenes/p.tga", 0);
    const bool png = RHX::WritePNG((folders.data() + "./scenes//p.png").c_str(), 1, 1, texel, 5, false);
    std::string bytes;
    RHX::Image image;
    std::string error;
    // Written as "./scenes//p.png" and read under the plain path. The bytes are decoded only if
    // ReadPath delivered them.
    const bool decoded =
        RHX::File::ReadPath(folders.data() + "scenes/p.png", bytes) &&
        RHX::DecodePNG(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), image, error);
    say(std::string("png ") + (png ? "written" : "not written") + (decoded ? ", decoded" : ", not decoded"));
    RHX::Image bmp;
    const bool bmpRead = RHX::ReadBMP(bmp, (folders.data() + "textures//p.bmp").c_str(), false);
    say("bmp " + (bmpRead ? std::to_string(bmp.m_width) + "x" + std::to_string(bmp.m_height) : "unread"));
    return told;
}

// A 1 x 1 BMP of 24 bits.
std::string OnePixelBmp()
{
    // 54 bytes of headers and one row of 3 colour bytes padded to 4. The fields are little-endian
    // and their values small, so setting the lowest byte of each is enough; the compression field
    // stays zero.
    std::string bmp(58, '\0');
    bmp[0] = 'B', bmp[1] = 'M', bmp[10] = 54, bmp[14] = 40, bmp[18] = 1, bmp[22] = 1, bmp[26] = 1,
    bmp[28] = 24;
    bmp[54] = 9, bmp[55] = 8, bmp[56] = 7;
    return bmp;
}

// A memory folder answers every open, read, write, append and delete as the
// disk does, and leaves the disk alone.
TEST(RhxFile, AMemoryFolderAnswersAsTheDisk)
{
    const std::string stoneRaw = [] {
        char raw[32];
        std::snprintf(raw, sizeof(raw), "raw/z%x", RHX::HashFileName("textures/stone.pvr"));
        return std::string(raw);
    }();
    // Both runs are compared with this fixed text and not just with each other, so a change that
    // affected both would show as well. The empty lines arise where the content ends in a newline
    // and say adds its own.
    const char* const expected =
        "read scenes/a.txt: 9 line one\n"
        "\n"
        "read textures/stone.pvr: 4 PVR!\n"
        "read textures/stone.pvr: The file does not exist=<rw>/textures/stone.pvr\n"
        "read scenes/missing.xml: The file does not exist=<data>/scenes/missing.xml\n"
        "read scenes/\xff.xml: The file does not exist=<data>/scenes/\xff.xml\n"
        "read ../up.txt: The file does not exist=<data>/../up.txt\n"
        "exists scenes/a.txt: yes\n"
        "exists textures/stone.pvr: yes\n"
        "exists scenes/missing.xml: no\n"
        "exists scenes/../../up.txt: The file does not exist=<data>/scenes/../../up.txt\n"
        "exists scenes/\xfe.xml: The file does not exist=<data>/scenes/\xfe.xml\n"
        "stream line: line one\n"
        "\n"
        "write length 0, items 1\n"
        "exists lod/m.lod: yes\n"
        "read lod/m.lod: 5 cache\n"
        "append at 0\n"
        "append at 10\n"
        "read notes/log.txt: 20 frames=42\n"
        "frames=43\n"
        "\n"
        "read scenes/a.txt: 3 new\n"
        "delete -1\n"
        "exists lod/m.lod: no\n"
        "read scenes/./a.txt: 3 new\n"
        "read ./scenes/a.txt: 3 new\n"
        "read scenes//a.txt: 3 new\n"
        "read scenes/../scenes/a.txt: 3 new\n"
        "read ghost/../scenes/a.txt: The file does not exist=<data>/ghost/../scenes/a.txt\n"
        "read scenes/a.txt/../a.txt: The file does not exist=<data>/scenes/a.txt/../a.txt\n"
        "read scenes/a.txt/: The file does not exist=<data>/scenes/a.txt/\n"
        "exists scenes/./a.txt: yes\n"
        "exists ghost/../scenes/a.txt: no\n"
        "read notes/w.txt: 3 one\n"
        "tga written\n"
        "read scenes/p.tga: 21 \n"
        "png written, decoded\n"
        "bmp 1x1\n";
    {
        // The same three files that the memory folder starts with below, here as real files.
        EngineFolders disk;
        disk.dir().write("data/scenes/a.txt", "line one\n");
        disk.dir().write("data/" + stoneRaw, "PVR!");
        disk.dir().write("data/textures/p.bmp", OnePixelBmp());
        EXPECT_EQ(expected, fileScript(disk));
    }
    EngineFolders folders;
    // The keys are full paths. folders still supplies the roots, although none of these files
    // exists below them.
    RHX::MemoryFolder memory = {{folders.data() + "scenes/a.txt", "line one\n"},
                                {folders.data() + stoneRaw, "PVR!"},
                                {folders.data() + "textures/p.bmp", OnePixelBmp()}};
    std::string told;
    {
        // The memory folder is in force just for the script, so the checks after this block look
        // at the map and at the real disk.
        const RHX::GlobalsScope inMemory(&memory);
        told = fileScript(folders);
    }
    EXPECT_EQ(expected, told);
    // Deleting takes the entry out of the map; an empty string left behind would still count as a
    // file.
    EXPECT_EQ(0u, memory.count(folders.data() + "lod/m.lod"));
    EXPECT_EQ("frames=42\nframes=43\n", memory[folders.dir().path() + "/rw/notes/log.txt"]);
    // One file per name however it was spelled.
    EXPECT_EQ("one", memory[folders.dir().path() + "/rw/notes/w.txt"]);
    // Names have to be brought to one form before they become keys, or one file could be held
    // twice with different content.
    for (const auto& held : memory) {
        EXPECT_EQ(std::string::npos, held.first.find("/./")) << held.first;
        EXPECT_EQ(std::string::npos, held.first.find("//")) << held.first;
    }
    std::vector<std::string> onDisk;
    // The script wrote, appended and deleted, yet the real folders must hold nothing but the .keep
    // files they started with.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folders.dir().path()))
        onDisk.push_back(entry.path().string().substr(folders.dir().path().size()));
    // The iterator promises no order, so the names are sorted before the comparison.
    std::sort(onDisk.begin(), onDisk.end());
    EXPECT_EQ((std::vector<std::string>{"/data", "/data/.keep", "/rw", "/rw/.keep"}), onDisk);
}

TEST(RhxFindFiles, FlagsSelectFilesFoldersOrBoth)
{
    EngineFolders folders;
    folders.dir().write("data/list/a.txt", "");
    folders.dir().write("data/list/b.txt", "");
    folders.dir().write("data/list/c.dat", "");
    // A folder named like a text file: the pattern looks at the name, the flags at the kind.
    folders.dir().write("data/list/sub.txt/.keep", "");
    folders.dir().write("data/list/other/.keep", "");
    const std::string base = folders.data() + "list/";
    // Flag 1 selects files, 2 folders, and 3 is both bits together. "*" among folders also yields
    // "." and "..", which "*.txt" does not match.
    struct Case {
        int flags;
        const char* pattern;
        std::vector<std::string> expected;
    } const cases[] = {
        {1, "*.txt", {"a.txt", "b.txt"}},
        {2, "*.txt", {"sub.txt"}},
        {3, "*.txt", {"a.txt", "b.txt", "sub.txt"}},
        {2, "*", {".", "..", "other", "sub.txt"}},
        {1, "*.png", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> found;
        // The result is 1 even for "*.png", where nothing is found, so an empty list is no error.
        EXPECT_EQ(1, RHX::FindFiles(found, c.flags, base.c_str(), c.pattern));
        std::sort(found.begin(), found.end());
        EXPECT_EQ(c.expected, found) << c.flags << " " << c.pattern;
    }
}

} // namespace
