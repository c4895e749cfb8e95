#pragma once
// The engine camera: eye, centre and up, a perspective or orthographic
// projection, the derived view, projection, view-projection and sky
// view-projection matrices (math-kit conventions: row vectors, views look
// down -z) and the six frustum planes left, right, bottom, top, far, near,
// each (a, b, c, d) with a unit normal pointing into the frustum.
//
// A perspective camera narrower than high is rotated by 90 degrees about
// the view axis while the module switch SetRotatePortraitCameras is on (it
// is on at start): its aspect is height / width, and after Update its
// view-projection matrices carry the extra rotation while the planes stay
// unrotated. Call Update after changing the view or the projection.
//
// Grids of tiles are kTileGrid x kTileGrid over the near or far rectangle.

#include <rhx/rhx_math.h>
#include <rhx/rhx_mesh3.h>

namespace RHX {

void SetRotatePortraitCameras(bool rotate);
bool IsRotatePortraitCameras();

class Camera2 {
public:
    static constexpr int kTileGrid = 15;

    // Looks from the origin at (0, 0, 1), 60 degrees over 512 x 512, clip
    // distances 0.001 and 100.
    Camera2();

    void LookAt(const Vector3D& eye, const Vector3D& centre, const Vector3D& up);
    void Perspective(float fovDegrees, unsigned width, unsigned height, float zNear, float zFar);
    void SetNearFar(float zNear, float zFar);
    void Ortho(float left, float right, float bottom, float top, float zNear, float zFar);
    // Ortho, then the projection times matrix.
    void OrthoWithMatrix(float left, float right, float bottom, float top, float zNear, float zFar,
                         const Matrix4x4& matrix);
    // An orthographic camera looking from eye at centre that just holds box.
    void FitToBox(const AABB& box, const Vector3D& eye, const Vector3D& centre, const Vector3D& up);
    void FitToBoxFrom(const AABB& box, const Vector3D& position, const Vector3D& vector);
    // With reflect set, the camera is mirrored in plane (unit normal) and the
    // projection clips at it; then the derived matrices and the planes.
    void Update(bool reflect, const Vector4D& plane);

    // False as soon as the box corner farthest along a plane's normal lies
    // behind that plane.
    bool IsBoxVisible(const AABB& box) const;
    // World-space corners of the near rectangle (or of one tile of it):
    // bottom left, bottom right, top right, top left, 3 floats each.
    void NearCorners(float corners[12]) const;
    void TileNearCorners(int column, int row, float corners[12]) const;
    // The four corner directions (same order) scaled to unit depth along the
    // view direction; with fixedAxes the axes are view (0, 0, -1), right
    // (-1, 0, 0) and up (0, 1, 0).
    void CornerRays(float corners[12], bool fixedAxes) const;
    // Perspective with the off-centre projection of one tile.
    void TilePerspective(int column, int row, float fovDegrees, unsigned width, unsigned height, float zNear,
                         float zFar);
    // Places the unit quad (-1..1 in x and y, z 0) on the plane at near +
    // 0.999 * (far - near), covering the view or one tile, in world space.
    Matrix4x4 FarPlaneQuad() const;
    Matrix4x4 TileFarPlaneQuad(int column, int row) const;

    const Matrix4x4& GetView() const { return m_view; }
    const Matrix4x4& GetProjection() const { return m_projection; }
    const Matrix4x4& GetViewProjection() const { return m_viewProjection; }
    const Matrix4x4& GetSkyViewProjection() const { return m_skyViewProjection; }
    const Vector4D& GetPlane(int index) const { return m_planes[index]; }
    const Vector3D& GetEye() const { return m_eye; }
    const Vector3D& GetCentre() const { return m_centre; }
    const Vector3D& GetUp() const { return m_up; }
    float GetFov() const { return m_fov; }
    float GetAspect() const { return m_aspect; }
    float GetNear() const { return m_near; }
    float GetFar() const { return m_far; }
    const float* GetDepthParameters() const { return m_depthParameters; }
    bool IsRotated() const { return m_rotated; }

private:
    void SetDepthParameters();
    // Half extents of the view rectangle at distance 1 (perspective) or the
    // orthographic bounds, as left, right, bottom, top.
    void ViewRectangle(float distance, float& l, float& r, float& b, float& t) const;
    static void TileOf(int column, int row, float& l, float& r, float& b, float& t);
    Vector3D ViewToWorld(const Vector3D& p) const;

    float m_depthParameters[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    Vector3D m_eye;
    Vector3D m_centre;
    Vector3D m_up;
    Matrix4x4 m_view;
    Matrix4x4 m_projection;
    Matrix4x4 m_viewProjection;
    Matrix4x4 m_skyViewProjection;
    float m_fov = 0.0f;
    float m_aspect = 1.0f;
    float m_near = 0.0f;
    float m_far = 1.0f;
    float m_left = 0.0f, m_right = 0.0f, m_bottom = 0.0f, m_top = 0.0f;
    Vector4D m_planes[6];
    bool m_rotated = false;
};

} // namespace RHX
