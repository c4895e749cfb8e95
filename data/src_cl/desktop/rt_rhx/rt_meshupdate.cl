// The per-frame move of the animated triangles into world space (after
// rt_types.cl and rt_utility.cl). One work item per triangle corner:
// corner i of a mesh reads its source corner at (source offset x 3 + i) of
// the dynamic arrays and writes the world corner at (first triangle x 3 + i)
// of points, normals and tangents. Positions get w 1; normals and tangents
// keep their w and are normalised.

// Linear-blend skinning: four weights and four joint indices per corner
// (at skin offset x 3 + i), the joints indexing all skinned meshes'
// matrices (32 per mesh).
__kernel void skinVertsToWorld(uint sourceOffset, uint firstTriangle, uint skinOffset,
                               __global const float4* dynamicVerts, __global const float4* dynamicNorms,
                               __global const float4* dynamicTangs, __global const float4* skinWeights,
                               __global const uint4* skinJoints, __global const Matrix* jointMatrices,
                               __global float4* points, __global float4* normals, __global float4* tangents)
{
    const uint i = (uint)get_global_id(0);
    const uint source = sourceOffset * 3 + i;
    const uint target = firstTriangle * 3 + i;
    const float4 weight = skinWeights[skinOffset * 3 + i];
    const uint4 joint = skinJoints[skinOffset * 3 + i];
    const float4 p = (float4)(dynamicVerts[source].xyz, 1.0f);
    const float4 n = (float4)(dynamicNorms[source].xyz, 0.0f);
    const float4 t = (float4)(dynamicTangs[source].xyz, 0.0f);
    const float w[4] = {weight.x, weight.y, weight.z, weight.w};
    const uint j[4] = {joint.x, joint.y, joint.z, joint.w};
    float4 position = (float4)(0.0f);
    float4 normal = (float4)(0.0f);
    float4 tangent = (float4)(0.0f);
    for (int k = 0; k < 4; ++k) {
        const Matrix m = jointMatrices[j[k]];
        position += w[k] * transformRow(p, m);
        normal += w[k] * transformRow(n, m);
        tangent += w[k] * transformRow(t, m);
    }
    points[target] = (float4)(position.xyz, 1.0f);
    normals[target] = normalizeKeepW((float4)(normal.xyz, dynamicNorms[source].w));
    tangents[target] = normalizeKeepW((float4)(tangent.xyz, dynamicTangs[source].w));
}

// One matrix (rigidIndex) for the whole mesh.
__kernel void rigidVertsToWorld(uint sourceOffset, uint firstTriangle, uint rigidIndex,
                                __global const float4* dynamicVerts, __global const float4* dynamicNorms,
                                __global const float4* dynamicTangs, __global const Matrix* rigidMatrices,
                                __global float4* points, __global float4* normals, __global float4* tangents)
{
    const uint i = (uint)get_global_id(0);
    const uint source = sourceOffset * 3 + i;
    const uint target = firstTriangle * 3 + i;
    const Matrix m = rigidMatrices[rigidIndex];
    points[target] = transformPoint(dynamicVerts[source], m);
    normals[target] = normalizeKeepW(transformDirection(dynamicNorms[source], m));
    tangents[target] = normalizeKeepW(transformDirection(dynamicTangs[source], m));
}

// Dynamic triangle t (of the list's triangle firstDynamicTriangle + t): its
// box (w 0) and the mean of its corners (w 1).
__kernel void worldVertsToTris(uint firstDynamicTriangle, __global const float4* points, __global AABB* boxes,
                               __global float4* centres)
{
    const uint t = (uint)get_global_id(0);
    const uint c = (firstDynamicTriangle + t) * 3;
    const float4 a = points[c], b = points[c + 1], d = points[c + 2];
    AABB box;
    box.lo = (float4)(fmin(fmin(a.xyz, b.xyz), d.xyz), 0.0f);
    box.hi = (float4)(fmax(fmax(a.xyz, b.xyz), d.xyz), 0.0f);
    boxes[t] = box;
    centres[t] = (float4)((a.x + b.x + d.x) / 3.0f, (a.y + b.y + d.y) / 3.0f, (a.z + b.z + d.z) / 3.0f, 1.0f);
}
