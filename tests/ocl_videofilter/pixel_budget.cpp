/*
 * Counts what a scene will hold against one shared limit. Each request is checked before the total
 * changes, so a refusal leaves the count as it was.
 */
#include "pixel_budget.h"

#include "image_nodes.h"

void PixelBudget::refuse(const std::string& who, const std::string& what) const
{
    throw SceneRefusal(who + ": " + what + " takes the scene's images, transforms and videos past " +
                       std::to_string(kMaxScenePixels) + " pixels");
}

void PixelBudget::take(const std::string& who, int width, int height)
{
    checkImageSize(who, width, height);
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    // Filling the limit exactly is accepted. taken_ never passes the limit, so the subtraction
    // cannot wrap.
    if (pixels > kMaxScenePixels - taken_)
        refuse(who, "the size " + std::to_string(width) + " x " + std::to_string(height));
    taken_ += pixels;
}

void PixelBudget::takeBytes(const std::string& who, const std::string& what, std::uint64_t bytes)
{
    const std::uint64_t pixels = budgetPixelsOf(bytes);
    if (pixels > kMaxScenePixels - taken_)
        refuse(who, what);
    taken_ += pixels;
}
