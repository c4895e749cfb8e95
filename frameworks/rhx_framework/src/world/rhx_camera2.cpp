/*
 * Turns eye, centre and up plus a perspective or orthographic volume into matrices, culling planes
 * and the corner points or rays of the view and its tiles. The setters build m_view and
 * m_projection at once, but the combined matrices and the planes change only in Update, so culling
 * stays on the old view until it runs. The corner and quad queries use the setters' values
 * directly and need no Update. An m_fov of 0 marks an orthographic camera.
 */
#include "world/rhx_camera2.h"

#include <cmath>

namespace RHX {

namespace {

// Perspective samples this switch, so a camera that is already set up keeps its m_rotated until
// its next projection call.
bool g_rotatePortraitCameras = true;

} // namespace

void SetRotatePortraitCameras(bool rotate)
{
    g_rotatePortraitCameras = rotate;
}

bool IsRotatePortraitCameras()
{
    return g_rotatePortraitCameras;
}

Camera2::Camera2()
{
    for (Vector4D& p : m_planes)
        p = Vector4D(0.0f, 0.0f, 0.0f, 1.0f);
    LookAt(Vector3D(0, 0, 0), Vector3D(0, 0, 1), Vector3D(0, 1, 0));
    Perspective(60.0f, 512, 512, 0.001f, 100.0f);
    Update(false, Vector4D());
}

void Camera2::LookAt(const Vector3D& eye, const Vector3D& centre, const Vector3D& up)
{
    m_eye = eye;
    m_centre = centre;
    m_up = up;
    m_view.LookAt(eye, centre, up);
}

void Camera2::Perspective(float fov, unsigned width, unsigned height, float zNear, float zFar)
{
    // With the switch on, a 512 x 1024 target gets aspect 2 rather than 0.5: the picture is laid
    // out as landscape and Update turns it.
    m_rotated = width < height && g_rotatePortraitCameras;
    m_aspect = m_rotated ? static_cast<float>(height) / static_cast<float>(width)
                         : static_cast<float>(width) / static_cast<float>(height);
    m_fov = fov;
    m_left = m_right = m_bottom = m_top = 0.0f;
    SetNearFar(zNear, zFar);
}

void Camera2::SetDepthParameters()
{
    // The first two values give a 0 to 1 depth as p0 + p1 / distance. Near 1 and far 5 give 1.25
    // and -1.25, so distance 1 yields 0 and distance 5 yields 1.25 - 0.25 = 1. Near and far must
    // differ.
    m_depthParameters[0] = m_far / (m_far - m_near);
    m_depthParameters[1] = m_far * m_near / (m_near - m_far);
    m_depthParameters[2] = m_near;
    m_depthParameters[3] = m_far;
}

void Camera2::SetNearFar(float zNear, float zFar)
{
    m_near = zNear;
    m_far = zFar;
    SetDepthParameters();
    // Replaces the whole projection with a centred perspective, so an orthographic, tile or
    // plane-clipped one is lost.
    m_projection.Perspective(m_fov, m_aspect, m_near, m_far);
}

void Camera2::Ortho(float left, float right, float bottom, float top, float zNear, float zFar)
{
    m_rotated = false;
    m_fov = 0.0f;
    m_aspect = (right - left) / (top - bottom);
    m_left = left;
    m_right = right;
    m_bottom = bottom;
    m_top = top;
    m_near = zNear;
    m_far = zFar;
    SetDepthParameters();
    m_projection.Ortho(left, right, bottom, top, zNear, zFar);
}

void Camera2::OrthoWithMatrix(float left, float right, float bottom, float top, float zNear, float zFar,
                              const Matrix4x4& matrix)
{
    Ortho(left, right, bottom, top, zNear, zFar);
    // The bounds stored by Ortho do not include matrix, so the corner queries still describe the
    // plain orthographic volume.
    m_projection = m_projection * matrix;
}

void Camera2::FitToBox(const AABB& box, const Vector3D& eye, const Vector3D& centre, const Vector3D& up)
{
    LookAt(eye, centre, up);
    AABB bounds;
    const Vector3D& lo = box.GetMinimum();
    const Vector3D& hi = box.GetMaximum();
    for (int i = 0; i < 8; ++i) {
        // The bits of i pick the corner: i = 5 takes hi.x, lo.y and hi.z.
        const Vector3D corner((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
        bounds.Merge(m_view.TransformPoint(corner));
    }
    // The view looks down -z: the nearest corner has the largest z.
    Ortho(bounds.m_minimum.x, bounds.m_maximum.x, bounds.m_minimum.y, bounds.m_maximum.y, -bounds.m_maximum.z,
          -bounds.m_minimum.z);
}

void Camera2::FitToBoxFrom(const AABB& box, const Vector3D& position, const Vector3D& vector)
{
    FitToBox(box, position, position - vector, Vector3D(0.0f, 1.0f, 0.0f));
}

void Camera2::Update(bool reflect, const Vector4D& plane)
{
    if (reflect) {
        const Vector3D n(plane.x, plane.y, plane.z);
        auto mirrorPoint = [&](const Vector3D& p) { return p - n * (2.0f * (n.Dot(p) + plane.w)); };
        const Vector3D eye = mirrorPoint(m_eye);
        const Vector3D centre = mirrorPoint(m_centre);
        const Vector3D up = m_up - n * (2.0f * n.Dot(m_up));
        // The mirrored vectors replace the stored ones, so a second reflected Update would mirror
        // them back. Set the view and the projection again before each reflected Update.
        LookAt(eye, centre, up);
        Matrix4x4 flip;
        // The right axis comes from a cross product, which for mirrored vectors points opposite to
        // the mirrored right axis. Negating view x corrects that, and it also reverses the winding
        // of triangles.
        flip[0] = -1.0f;
        m_view = m_view * flip;

        // Picks the sign that puts the mirrored eye on the negative side, so whatever lies between
        // the eye and the plane is clipped.
        const Vector4D clip = n.Dot(eye) + plane.w < 0.0f ? plane : -plane;
        float inverse[16];
        // Planes transform by the inverse transpose of the matrix used for points. If the view
        // cannot be inverted, the projection stays without the extra clip.
        if (m_view.Invert(inverse)) {
            Matrix4x4 inverseTransposed(inverse);
            inverseTransposed.Transpose();
            m_projection.ApplyObliqueNearPlane(inverseTransposed.Transform(clip));
        }
    }

    m_viewProjection = m_view * m_projection;
    Matrix4x4 sky = m_view;
    // Without the translation row the sky stays centred on the eye wherever the camera moves.
    sky[12] = sky[13] = sky[14] = 0.0f;
    m_skyViewProjection = sky * m_projection;

    const float* m = m_viewProjection.m;
    // With row vectors a clip coordinate is the point's dot product with one column, so -w <= x <=
    // w becomes column 3 plus or minus column 0.
    auto column = [m](int j) { return Vector4D(m[j], m[4 + j], m[8 + j], m[12 + j]); };
    m_planes[0] = column(3) + column(0);
    m_planes[1] = column(3) + -column(0);
    m_planes[2] = column(3) + column(1);
    m_planes[3] = column(3) + -column(1);
    m_planes[4] = column(3) + -column(2);
    // The near limit is z >= 0 for a zero-to-one depth range and z >= -w otherwise.
    m_planes[5] = IsZeroToOneClipDepth() ? column(2) : column(3) + column(2);
    for (Vector4D& p : m_planes) {
        const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        p = p / length;
    }

    // This comes after the planes, because turning first would move the side planes to other
    // indices. m_projection itself stays unturned.
    if (m_rotated) {
        Matrix4x4 rotation;
        rotation.Rotate(90.0f, Vector3D(0.0f, 0.0f, 1.0f), false);
        m_viewProjection = m_viewProjection * rotation;
        m_skyViewProjection = m_skyViewProjection * rotation;
    }
}

bool Camera2::IsBoxVisible(const AABB& box) const
{
    const Vector3D& lo = box.GetMinimum();
    const Vector3D& hi = box.GetMaximum();
    for (const Vector4D& p : m_planes) {
        // For plane (1, 0, 0, 2) and a box from x -5 to -3 the corner at -3 gives -1, so the box
        // is culled. A box just outside an edge of the frustum can still pass every plane, so true
        // only means possibly visible.
        const Vector3D corner(p.x >= 0.0f ? hi.x : lo.x, p.y >= 0.0f ? hi.y : lo.y,
                              p.z >= 0.0f ? hi.z : lo.z);
        if (p.x * corner.x + p.y * corner.y + p.z * corner.z + p.w < 0.0f)
            return false;
    }
    return true;
}

void Camera2::ViewRectangle(float distance, float& l, float& r, float& b, float& t) const
{
    if (m_fov == 0.0f) {
        l = m_left;
        r = m_right;
        b = m_bottom;
        t = m_top;
        return;
    }
    // m_fov is the full vertical angle: 90 degrees at distance 2 gives t = 2, and aspect 1.5 then
    // gives r = 3.
    t = distance * std::tan(DegToRad(m_fov / 2.0f));
    b = -t;
    r = t * m_aspect;
    l = -r;
}

void Camera2::TileOf(int column, int row, float& l, float& r, float& b, float& t)
{
    const float width = r - l;
    const float height = t - b;
    const float n = static_cast<float>(kTileGrid);
    // Rows count up from the bottom and columns from the left: l = -15 and r = 15 with column 3
    // give -9 to -7.
    const float left = l + width * static_cast<float>(column) / n;
    const float bottom = b + height * static_cast<float>(row) / n;
    l = left;
    r = left + width / n;
    b = bottom;
    t = bottom + height / n;
}

Vector3D Camera2::ViewToWorld(const Vector3D& p) const
{
    return Matrix4x4::InverseAffine(m_view).TransformPoint(p);
}

namespace {

void PutCorners(float out[12], const Vector3D c[4])
{
    for (int i = 0; i < 4; ++i) {
        out[3 * i] = c[i].x;
        out[3 * i + 1] = c[i].y;
        out[3 * i + 2] = c[i].z;
    }
}

} // namespace

void Camera2::NearCorners(float corners[12]) const
{
    float l, r, b, t;
    ViewRectangle(m_near, l, r, b, t);
    const Vector3D c[4] = {ViewToWorld(Vector3D(l, b, -m_near)), ViewToWorld(Vector3D(r, b, -m_near)),
                           ViewToWorld(Vector3D(r, t, -m_near)), ViewToWorld(Vector3D(l, t, -m_near))};
    PutCorners(corners, c);
}

void Camera2::TileNearCorners(int column, int row, float corners[12]) const
{
    float l, r, b, t;
    ViewRectangle(m_near, l, r, b, t);
    TileOf(column, row, l, r, b, t);
    const Vector3D c[4] = {ViewToWorld(Vector3D(l, b, -m_near)), ViewToWorld(Vector3D(r, b, -m_near)),
                           ViewToWorld(Vector3D(r, t, -m_near)), ViewToWorld(Vector3D(l, t, -m_near))};
    PutCorners(corners, c);
}

void Camera2::CornerRays(float corners[12], bool fixedAxes) const
{
    Vector3D view(0.0f, 0.0f, -1.0f), right(-1.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
    if (!fixedAxes) {
        view = (m_centre - m_eye).Normalized();
        right = Vector3D::Cross(view, m_up).Normalized();
        up = Vector3D::Cross(right, view).Normalized();
    }
    float l, r, b, t;
    ViewRectangle(1.0f, l, r, b, t);
    const Vector3D c[4] = {view + right * l + up * b, view + right * r + up * b, view + right * r + up * t,
                           view + right * l + up * t};
    PutCorners(corners, c);
}

void Camera2::TilePerspective(int column, int row, float fov, unsigned width, unsigned height, float zNear,
                              float zFar)
{
    Perspective(fov, width, height, zNear, zFar);
    float l, r, b, t;
    ViewRectangle(m_near, l, r, b, t);
    TileOf(column, row, l, r, b, t);
    // Only m_projection becomes the tile's. m_fov and m_aspect still describe the whole view, so
    // the corner and quad queries do too.
    m_projection.Frustum(l, r, b, t, m_near, m_far);
}

Matrix4x4 Camera2::FarPlaneQuad() const
{
    return TileFarPlaneQuad(-1, -1);
}

Matrix4x4 Camera2::TileFarPlaneQuad(int column, int row) const
{
    // Staying just short of the far plane keeps the quad from being clipped by it: near 1 and far
    // 101 give 100.9.
    const float distance = m_near + 0.999f * (m_far - m_near);
    float l, r, b, t;
    ViewRectangle(distance, l, r, b, t);
    if (column >= 0 && row >= 0)
        TileOf(column, row, l, r, b, t);
    Matrix4x4 place;
    place[0] = (r - l) / 2.0f;
    place[5] = (t - b) / 2.0f;
    place[12] = (r + l) / 2.0f;
    place[13] = (t + b) / 2.0f;
    place[14] = -distance;
    return place * Matrix4x4::InverseAffine(m_view);
}

} // namespace RHX
