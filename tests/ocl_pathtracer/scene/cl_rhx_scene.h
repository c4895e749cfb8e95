#pragma once
// The ray-tracing test's side of the engine's scene loader. The test never
// renders through engine GPU objects: it loads the scene, animates it and
// reads it on the host. So its scene handler supplies a mesh factory that
// makes plain geometries and a texture factory whose textures do no GPU
// work and keep their decoded picture in host memory until they are deleted
// with the scene.
//
// The engine declares the creation functions of materials, lights and
// animated emitters (RHX::Material::Create, RHX::Light::Create,
// RHX::AnimatedEmitter::Create) and this library defines them,
// building the engine's own classes: every deliverable that holds the
// scene loader links one definition.

#include <rhx/rhx_mesh3.h>
#include <rhx/rhx_scene.h>
#include <rhx/rhx_texture.h>

namespace qx {

// A texture without a GPU side: Bind, Commit and SetVideoTime answer -1,
// GetHandle 0; Release deletes the source picture once. The texture owns its
// picture from construction until Release.
class CLRHXTexture : public RHX::Texture {
public:
    CLRHXTexture(RHX::Image* image, bool createFlag) : RHX::Texture(image, createFlag) {}
    ~CLRHXTexture() override;

    int Bind(int unit) override;
    int Commit() override;
    int Release() override;
    int SetVideoTime(float seconds) override;
    unsigned GetHandle() override;
};

class CLTextureFactory : public RHX::TextureFactory {
public:
    RHX::Texture* Create(RHX::Image* image, bool createFlag) override;
};

class CLRHXSceneHandler : public RHX::SceneHandler {
public:
    class QXMeshFactory : public RHX::MeshFactory {
    public:
        RHX::Mesh3* Create(const char* name) override;
    };

    CLRHXSceneHandler() = default;
    ~CLRHXSceneHandler() override = default;

    // The same two members for the handler's whole life.
    RHX::TextureFactory* GetTextureFactory() override { return &m_textureFactory; }
    RHX::MeshFactory* GetMeshFactory() override { return &m_meshFactory; }

private:
    CLTextureFactory m_textureFactory;
    QXMeshFactory m_meshFactory;
};

} // namespace qx
