// Rotations as unit quaternions (x, y, z, w): w is the scalar part.

// The rotation by angle radians about the unit axis. Plain sin and cos (no
// output pointer) let the compiler compute it once for a whole work-group
// when the angle is the same for every work item.
float4 quaternionFromAxisAngle(float3 axis, float angle)
{
    return (float4)(axis * sin(angle * 0.5f), cos(angle * 0.5f));
}

// v rotated by the unit quaternion q: v + 2w (q x v) + 2 q x (q x v).
float3 quaternionRotate(float4 q, float3 v)
{
    const float3 u = q.xyz;
    const float3 t = 2.0f * cross(u, v);
    return v + q.w * t + cross(u, t);
}
