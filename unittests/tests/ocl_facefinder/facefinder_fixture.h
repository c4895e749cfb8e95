#pragma once
// The face detector on the first PoCL device and the media of the data
// build, shared by the detector and scanning tests, with read-back helpers
// for buffers and images.

#include <ocl_facefinder/face_detection_calculator.h>
#include <qcltest/plugin_test_support.h>

#include <qx/cl/commandqueue.h>
#include <qx/cl/configs.h>
#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/loader.h>
#include <qx/cl/memory.h>
#include <qx/files.h>
#include <qx/png.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace facetest {

const char* const kVideo = "stuttgart_facedetect1fps_720.ogg";
const char* const kPicture = "media/common/facedetect/stuttgart_facedetect1fps_720.png";
const char* const kCascade = "media/common/facedetect/haarcascade_frontalface_alt.xml";

inline std::string cascadeText()
{
    return plugtest::readFile(plugtest::dataReadPath() + kCascade);
}

// The 2D image behind a memory object, or null for a buffer.
inline qx::cl::Image2D* asImage(qx::cl::MemObject* object)
{
    cl_mem_object_type type = 0;
    QX_CL_CHECK(qx::cl::clGetMemObjectInfo(object->mem, CL_MEM_TYPE, sizeof(type), &type, nullptr));
    return type == CL_MEM_OBJECT_IMAGE2D ? static_cast<qx::cl::Image2D*>(object) : nullptr;
}

// The bytes of a buffer or an image.
inline std::vector<std::uint8_t> readBytes(qx::cl::CommandQueue* queue, qx::cl::MemObject* object,
                                           std::size_t bytes)
{
    std::vector<std::uint8_t> data(bytes);
    if (qx::cl::Image2D* image = asImage(object))
        QX_CL_CHECK(queue->readImage(image, data.data()));
    else
        QX_CL_CHECK(queue->read(static_cast<qx::cl::Buffer*>(object), data.data()));
    return data;
}

// One float per pixel: the first channel of a float image, or the buffer.
inline std::vector<float> readFloats(qx::cl::CommandQueue* queue, qx::cl::MemObject* object, int width,
                                     int height)
{
    const qx::cl::Image2D* image = asImage(object);
    const std::size_t channels = image && image->format.image_channel_order == CL_RGBA ? 4 : 1;
    const std::vector<std::uint8_t> bytes =
        readBytes(queue, object, std::size_t(width) * height * 4 * channels);
    std::vector<float> values(std::size_t(width) * height);
    for (std::size_t i = 0; i < values.size(); ++i)
        std::memcpy(&values[i], bytes.data() + i * 4 * channels, 4);
    return values;
}

class DetectorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        contexts_ = plugtest::firstConfigContexts();
        ASSERT_FALSE(contexts_->empty()) << "needs an OpenCL device (PoCL)";
        qx::Paths::instance()->readPath = plugtest::dataReadPath();
        picture_ = qx::PNG::load(kPicture, false);
    }
    void TearDown() override { detector_.reset(); }

    void makeDetector(bool imagePath, bool naiveOnly = false)
    {
        detector_.reset(new FaceDetection(cascadeText(), imagePath, "haarcascade_frontalface_alt.xml"));
        detector_->init(0, *contexts_, plugtest::dataReadPath(), temp_.path(), false, naiveOnly);
    }
    void setInput() { detector_->setInput(kVideo, picture_, kPicture); }
    // The integral or squared integral of the detector's frame.
    std::vector<float> table(FaceDetection::Storage which)
    {
        return readFloats(detector_->queue(), detector_->storage(which), detector_->frameSize().width,
                          detector_->frameSize().height);
    }

    plugtest::TempDir temp_;
    qx::cl::OwnedContextList contexts_;
    std::unique_ptr<FaceDetection> detector_;
    qx::PNG::Image picture_;
};

} // namespace facetest
