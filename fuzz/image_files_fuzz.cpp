// Fuzz target of the engine's picture readers from files: the input becomes
// the files of one picture, a series or a cube map in the engine's memory
// folder (byte 0 picks the layout, byte 1 the extension of every file; the
// rest is cut into files at "FILE"), which are then read the ways the engine
// reads them: RHX::Image (one picture with an ASTC mip chain, arrays, 3D
// images, cube maps), RHX::Image2D and RHX::ImageCube with their ETC1 and
// RGBA conversions, the texel operations, the mip levels and
// RHX::DecodeImage; the first file also as a BMP by a path spelled with
// "./", and a 24- or 32-bit one written back as TGA and PNG.
// Whatever the files, every step ends; a picture read holds its stated size,
// a level lies inside the data, and a decoded copy is at most 8 times its
// source.

#include "fuzz_check.h"
#include "rhx_fuzz_folder.h"

#include <rhx/rhx_image.h>
#include "media/rhx_image2d.h"
#include <rhx/rhx_texture.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

using qclfuzz::check;

namespace {

const char* const kExtensions[] = {".pvr", ".astc", ".png", ".raw"};
// A raw picture is 6 MiB whatever its file holds. Six raw faces would make
// every cube-map input allocate and move 72 MiB to reach the cube code that
// the other formats reach as well, so cube faces take the first three.
constexpr int kCubeExtensions = 3;

void CheckLevels(const RHX::Image& image)
{
    for (std::uint32_t level = 0; level <= image.m_mipCount && level < 40; ++level) {
        std::uint8_t* data = nullptr;
        std::uint64_t size = 0, rowBytes = 0;
        std::uint32_t width = 0, height = 0;
        if (image.GetMipLevel(level, data, size, width, height, rowBytes))
            check(data >= image.GetData() && data + size <= image.GetData() + image.GetSize(),
                  "a mip level outside the data");
        if (std::uint8_t* start = image.GetMipData(level))
            check(start >= image.GetData() && start < image.GetData() + image.GetSize(),
                  "mip data outside the data");
    }
}

void Decode(const RHX::Image& image)
{
    for (const int target : {5, 7, 8}) {
        std::unique_ptr<RHX::Image> copy(RHX::DecodeImage(image, target));
        check(copy->GetSize() <= 8 * image.GetSize(), "a decoded copy more than 8 times its source");
    }
}

// The texel operations change the picture, so they run last.
void Transform(RHX::Image& image)
{
    image.MirrorX();
    image.FlipY();
    image.FlipZ();
    image.HalveSize();
    image.ConvertFormat(7);
}

void ReadImage(RHX::Image& image, bool read)
{
    if (!read) {
        check(image.GetData() == nullptr, "a refused picture with data");
        return;
    }
    check(image.GetData() != nullptr || image.GetSize() == 0, "a picture without its data");
    CheckLevels(image);
    Decode(image);
    Transform(image);
}

void ReadImage2D(RHX::Image2D& image, bool read)
{
    if (!read)
        return;
    std::uint8_t* data = nullptr;
    std::uint64_t size = 0, rowBytes = 0;
    std::uint32_t width = 0, height = 0;
    if (image.GetMipLevel(0, data, size, width, height, rowBytes))
        check(data + size <= image.m_data + image.m_dataSize, "a level outside the data");
    const std::uint64_t before = image.m_dataSize;
    if (image.ConvertETC1ToRGB565())
        check(image.m_dataSize <= 4 * before, "an RGB565 copy more than 4 times its source");
    image.ConvertETC1ToRGB888();
    image.ConvertToRGBA8888();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    qclfuzz::EngineFolder folder;
    const int layout = data[0] % 3;
    const std::string extension = kExtensions[data[1] % (layout == 2 ? kCubeExtensions : 4)];
    const std::vector<qclfuzz::Part> parts = qclfuzz::SplitInput(data + 2, size - 2, "FILE", 10);
    char name[64];
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (layout == 0 && i == 0)
            std::snprintf(name, sizeof(name), "pic%s", extension.c_str());
        else if (layout == 0)
            std::snprintf(name, sizeof(name), "pic_mip_%zu%s", i, extension.c_str());
        else if (layout == 1)
            std::snprintf(name, sizeof(name), "arr_%04zu%s", i + 1, extension.c_str());
        else
            std::snprintf(name, sizeof(name), "cube_%zx%s", 0x8515 + i, extension.c_str());
        folder.Write(name, parts[i].data, parts[i].size);
    }

    if (layout == 0) {
        RHX::Image image;
        const bool read = image.Load("pic.png");
        ReadImage(image, read);
        RHX::Image2D second;
        ReadImage2D(second, second.Load("pic.png"));
        // The BMP reader and the writers take paths as given, spelled here
        // as a scene may spell them, through the same memory folder.
        RHX::Image bmp;
        const std::string folderPath = RHX::File::GetDataPath();
        const bool bmpRead = RHX::ReadBMP(bmp, (folderPath + "./pic" + extension).c_str(), data[1] % 2 == 0);
        if (bmpRead && (bmp.m_format == 5 || bmp.m_format == 7)) {
            if (RHX::WriteTGA((folderPath + "shots//pic.tga").c_str(), bmp.m_width, bmp.m_height,
                              bmp.GetData(), bmp.m_format, false))
                check(RHX::File::Exists("shots/pic.tga"), "a written picture not found under its name");
            if (RHX::WritePNG((folderPath + "shots/./pic.png").c_str(), bmp.m_width, bmp.m_height,
                              bmp.GetData(), bmp.m_format, false))
                check(RHX::File::Exists("shots/pic.png"), "a written picture not found under its name");
        }
        ReadImage(bmp, bmpRead);
    } else if (layout == 1) {
        RHX::Image array;
        ReadImage(array, array.LoadArray("arr"));
        RHX::Image volume;
        ReadImage(volume, volume.Load3D("arr"));
    } else {
        RHX::Image cube;
        const bool read = cube.LoadCube("cube");
        check(!read || cube.GetDepth() == 6, "a cube map without six faces");
        ReadImage(cube, read);
        RHX::ImageCube faces;
        if (faces.Load("cube"))
            faces.ConvertETC1ToRGB888();
    }
    return 0;
}
