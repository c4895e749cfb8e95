#pragma once
// A scene folder for the scene-handler tests: one temporary folder set as
// both engine data paths (".lod" caches land there too), the engine OS
// object created first, the ray-tracing test's scene handler, and helpers
// that write settings, pictures and key trees and capture the engine log.

#include <ocl_pathtracer/scene/cl_rhx_scene.h>

#include <rhx/rhx_globals.h>
#include <rhx/rhx_image.h>
#include <rhx/rhx_io.h>
#include <rhx/rhx_keytree.h>
#include <rhx/rhx_material.h>
#include <rhx/rhx_os.h>

#include <qcltest/tempdir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace rhxtest {

class SceneFolder : public ::testing::Test {
protected:
    SceneFolder()
        : dir_("rhx_scene"), globals_(std::unique_ptr<RHX::OS>(RHX::OS::Create("OPENCL DEVICE")), dir_.path())
    {
        handler_ = std::make_unique<qx::CLRHXSceneHandler>();
    }

    void Write(const std::string& relative, const std::string& content) const
    {
        dir_.write(relative, content);
    }

    // A scene settings file holding the given elements.
    void WriteSettings(const std::string& name, const std::string& settings) const
    {
        Write(name, "<?xml version=\"1.0\"?>\n<ZMT_SCENE_SETTINGS>" + settings + "</ZMT_SCENE_SETTINGS>\n");
    }

    // A 2 x 2 RGB picture.
    void WritePicture(const std::string& relative) const
    {
        Write(relative, "");
        const std::uint8_t texels[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
        ASSERT_TRUE(RHX::WritePNG((dir_.path() + "/" + relative).c_str(), 2, 2, texels, 5, false));
    }

    // A key tree of n scalar keys one second apart, as its file holds it.
    static std::string KeyTreeBytes(int n)
    {
        std::vector<RHX::_key_data> keys(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            keys[std::size_t(i)].kind = RHX::KEY_SCALAR;
            keys[std::size_t(i)].time = float(i);
            keys[std::size_t(i)].start = RHX::Vector4D(float(i), 0, 0, 1);
        }
        RHX::PrepareKeyData(keys);
        RHX::_key_node* root = nullptr;
        RHX::_key_node::Build(root, keys.data(), 0, n);
        std::vector<unsigned char> bytes;
        RHX::SerializeKeyTree(root, bytes);
        delete root;
        return std::string(bytes.begin(), bytes.end());
    }

    // What f wrote to the engine log.
    template <typename F> static std::string Logged(F&& f)
    {
        ::testing::internal::CaptureStderr();
        f();
        return ::testing::internal::GetCapturedStderr();
    }

    static std::size_t Count(const std::string& text, const std::string& part)
    {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    std::vector<std::string> MaterialNames() const
    {
        std::vector<std::string> names;
        for (const RHX::Material* m : handler_->m_materials)
            names.push_back(m->GetName());
        return names;
    }

    qcltest::TempDir dir_;
    RHX::GlobalsScope globals_; // made before the handler and gone after it
    std::unique_ptr<qx::CLRHXSceneHandler> handler_;
};

} // namespace rhxtest
