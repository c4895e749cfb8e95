/*
 * Gives the scene loader objects that need no GPU: textures answering with fixed values, plain
 * meshes, and the engine's own materials, lights and emitters. The one state changed here is a
 * texture's picture, which Release frees.
 */
#include <ocl_pathtracer/scene/cl_rhx_scene.h>

#include <rhx/rhx_actor.h>
#include <rhx/rhx_emitter.h>
#include <rhx/rhx_material.h>

namespace qx {

CLRHXTexture::~CLRHXTexture()
{
    CLRHXTexture::Release();
}

int CLRHXTexture::Bind(int)
{
    return -1;
}

int CLRHXTexture::Commit()
{
    return -1;
}

int CLRHXTexture::Release()
{
    // The pointer is nulled after the delete, so the destructor's call following an explicit
    // Release deletes null, which does nothing.
    delete m_image;
    m_image = nullptr;
    return 0;
}

int CLRHXTexture::SetVideoTime(float)
{
    return -1;
}

unsigned CLRHXTexture::GetHandle()
{
    return 0;
}

RHX::Texture* CLTextureFactory::Create(RHX::Image* image, bool createFlag)
{
    return new CLRHXTexture(image, createFlag);
}

RHX::Mesh3* CLRHXSceneHandler::QXMeshFactory::Create(const char* name)
{
    return new RHX::Mesh3(name);
}

} // namespace qx

namespace RHX {

Material* Material::Create(const char* name)
{
    return new Material(name);
}

Light* Light::Create(const std::string& name, Node* parent, Actor* actor)
{
    return new Light(name, parent, actor);
}

AnimatedEmitter* AnimatedEmitter::Create(const std::string& name, int type, Node* parent, Actor* actor)
{
    return new AnimatedEmitter(name, type, parent, actor);
}

} // namespace RHX
