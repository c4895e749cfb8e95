// Nearest hits of the active rays (after rt_types.cl and rt_texturing.cl).
// The kernels run on a 2D range of width x height work items; pixel (x, y)
// is element y x width + x of the flags, rays and hits. A hit is written only
// when it is nearer than the hit the pixel already holds, so that after a
// cast of several kernels the nearest of their hits remains.

#define BVH_STACK 64

// Moller-Trumbore against triangle record tri: true, with t, u and v, for a
// hit at 0 < t < tMax.
bool intersectTriangle(Ray ray, Triangle tri, float tMax, float* t, float* u, float* v)
{
    const float3 p = cross(ray.direction.xyz, tri.e2.xyz);
    const float det = dot(tri.e1.xyz, p);
    if (fabs(det) < 1e-12f)
        return false;
    const float inverse = 1.0f / det;
    const float3 s = ray.origin.xyz - tri.p0.xyz;
    const float hu = dot(s, p) * inverse;
    if (hu < 0.0f || hu > 1.0f)
        return false;
    const float3 q = cross(s, tri.e1.xyz);
    const float hv = dot(ray.direction.xyz, q) * inverse;
    if (hv < 0.0f || hu + hv > 1.0f)
        return false;
    const float ht = dot(tri.e2.xyz, q) * inverse;
    if (ht <= 0.0f || ht >= tMax)
        return false;
    *t = ht;
    *u = hu;
    *v = hv;
    return true;
}

// Slab test within (0, tMax); an axis the ray runs along must hold its
// origin.
bool hitsBox(Ray ray, AABB box, float tMax)
{
    float near = 0.0f, far = tMax;
    const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const float lo[3] = {box.lo.x, box.lo.y, box.lo.z};
    const float hi[3] = {box.hi.x, box.hi.y, box.hi.z};
    for (int axis = 0; axis < 3; ++axis) {
        if (d[axis] == 0.0f) {
            if (o[axis] < lo[axis] || o[axis] > hi[axis])
                return false;
            continue;
        }
        float t0 = (lo[axis] - o[axis]) / d[axis];
        float t1 = (hi[axis] - o[axis]) / d[axis];
        if (t0 > t1) {
            const float swap = t0;
            t0 = t1;
            t1 = swap;
        }
        near = fmax(near, t0);
        far = fmin(far, t1);
        if (near > far)
            return false;
    }
    return true;
}

// The hierarchy over the dynamic triangles (node 0 the root, inner nodes
// first, leaf k at innerNodeCount + k naming a run of the innerNodeCount + 1
// sorted pairs, whose values count from firstDynamicTriangle). Links outside
// the 2 x innerNodeCount + 1 nodes and runs outside the pairs are not
// followed.
__kernel void intersectScene_BVH(__global const int* flags, __global const Ray* rays,
                                 __global const Triangle* triangles, __global const MortonPair* pairs,
                                 __global const AABB* nodeAABBs, __global const NodeRecord* nodes,
                                 int innerNodeCount, int firstDynamicTriangle, __global Hit* hits)
{
    const int i = (int)(get_global_id(1) * get_global_size(0) + get_global_id(0));
    if (flags[i] != RAY_ACTIVE)
        return;
    const Ray ray = rays[i];
    Hit best = hits[i];
    bool found = false;
    const int nodeCount = 2 * innerNodeCount + 1;
    int stack[BVH_STACK];
    int depth = 0;
    stack[depth++] = 0;
    while (depth > 0) {
        const int node = stack[--depth];
        const NodeRecord record = nodes[node];
        if (record.w == NODE_LEAF) {
            const int end = min(record.x + record.y, innerNodeCount + 1);
            for (int k = max(record.x, 0); k < end; ++k) {
                const int triangle = firstDynamicTriangle + (int)pairs[k].y;
                float t, u, v;
                if (intersectTriangle(ray, triangles[triangle], best.t, &t, &u, &v)) {
                    best.t = t;
                    best.triangle = triangle;
                    best.u = u;
                    best.v = v;
                    found = true;
                }
            }
            continue;
        }
        if (!hitsBox(ray, nodeAABBs[node], best.t))
            continue;
        if (record.y >= 0 && record.y < nodeCount && depth < BVH_STACK)
            stack[depth++] = record.y;
        if (record.x >= 0 && record.x < nodeCount && depth < BVH_STACK)
            stack[depth++] = record.x;
    }
    if (found)
        hits[i] = best;
}

// The static kd-tree (records and rules in rt_types.cl), traversed without
// a stack: from the leaf holding the ray's entry point the ray leaves
// through the nearest face of the leaf's cell and follows that face's rope,
// descending from the rope's node to the leaf that holds the exit point.
// A walk enters at most leafCount leaves, each descent takes at most
// KD_MAX_DEPTH steps; a link at or past the pool, a leaf index at or
// past the leaves or a missing rope ends the walk. useMask: a hit whose
// material's mask lets the ray through is passed by.
Hit kdNearestHit(Ray ray, Hit best, __global const Triangle* triangles, __global const KdBox* kdBox,
                 __global const KdNode* nodes, __global const uint* registry, __global const uint* triIds,
                 __global const float* leafBounds, __global const int* ropes, bool useMask,
                 __global const TexCoord* uvs, __global const uint* matIds, __global const Material* materials,
                 __global const uint* maskMap)
{
    const KdBox box = kdBox[0];
    const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    if (box.nodeCount == 0u || box.leafCount == 0u)
        return best;
    float entry = 0.0f, leave = best.t;
    for (int axis = 0; axis < 3; ++axis) {
        if (d[axis] == 0.0f) {
            if (o[axis] < box.lo[axis] || o[axis] > box.hi[axis])
                return best;
            continue;
        }
        float t0 = (box.lo[axis] - o[axis]) / d[axis];
        float t1 = (box.hi[axis] - o[axis]) / d[axis];
        if (t0 > t1) {
            const float swap = t0;
            t0 = t1;
            t1 = swap;
        }
        entry = fmax(entry, t0);
        leave = fmin(leave, t1);
    }
    if (!(entry <= leave))
        return best;

    uint node = 0u;
    for (uint visit = 0u; visit < box.leafCount; ++visit) {
        const float p[3] = {o[0] + d[0] * entry, o[1] + d[1] * entry, o[2] + d[2] * entry};
        KdNode record = nodes[node];
        int depth = 0;
        while ((record.link & 3u) != KD_LEAF) {
            const uint axis = record.link & 3u;
            const float split = as_float(record.data);
            const bool upper = p[axis] > split || (p[axis] == split && d[axis] > 0.0f);
            node = (record.link >> 2) + (upper ? 1u : 0u);
            if (++depth > KD_MAX_DEPTH || node >= box.nodeCount)
                return best;
            record = nodes[node];
        }
        const uint leaf = record.link >> 2;
        if (leaf >= box.leafCount)
            return best;
        const uint first = registry[leaf];
        for (uint k = first; k < first + record.data; ++k) {
            const int triangle = (int)triIds[k];
            float t, u, v;
            if (intersectTriangle(ray, triangles[triangle], best.t, &t, &u, &v) &&
                !(useMask && maskLetsThrough(uvs, matIds, materials, maskMap, triangle, u, v))) {
                best.t = t;
                best.triangle = triangle;
                best.u = u;
                best.v = v;
            }
        }
        // The nearest face of the cell ahead of the ray.
        float exit = FLT_MAX;
        int face = -1;
        for (int axis = 0; axis < 3; ++axis) {
            if (d[axis] == 0.0f)
                continue;
            const int side = d[axis] > 0.0f ? 1 : 0;
            const float t = (leafBounds[KD_LEAF_BOUNDS * leaf + 3 * side + axis] - o[axis]) / d[axis];
            if (t < exit) {
                exit = t;
                face = 2 * axis + side;
            }
        }
        if (face < 0 || best.t <= exit || exit >= leave)
            return best;
        const int next = ropes[KD_LEAF_ROPES * leaf + face];
        if (next < 0 || (uint)next >= box.nodeCount)
            return best;
        node = (uint)next;
        entry = fmax(entry, exit);
    }
    return best;
}

// The kd-tree's nearest hits of the active rays.
__kernel void intersectScene_KDTree(__global const int* flags, __global const Ray* rays,
                                    __global const Triangle* triangles, __global const KdBox* kdBox,
                                    __global const KdNode* kdNodePool, __global const uint* kdTriRegistry,
                                    __global const uint* kdNodeTriId, __global const float* kdNodeAABBpp,
                                    __global const int* kdNodeRope, __global Hit* hits)
{
    const int i = (int)(get_global_id(1) * get_global_size(0) + get_global_id(0));
    if (flags[i] != RAY_ACTIVE)
        return;
    const Hit before = hits[i];
    const Hit best = kdNearestHit(rays[i], before, triangles, kdBox, kdNodePool, kdTriRegistry, kdNodeTriId,
                                  kdNodeAABBpp, kdNodeRope, false, 0, 0, 0, 0);
    if (best.t < before.t)
        hits[i] = best;
}

// The same with the materials' masks: a masked texel lets the ray through.
__kernel void intersectScene_KDTreeEX(__global const int* flags, __global const Ray* rays,
                                      __global const Triangle* triangles, __global const TexCoord* uvs,
                                      __global const uint* matIds, __global const Material* materials,
                                      __global const uint* textureMaskMap, __global const KdBox* kdBox,
                                      __global const KdNode* kdNodePool, __global const uint* kdTriRegistry,
                                      __global const uint* kdNodeTriId, __global const float* kdNodeAABBpp,
                                      __global const int* kdNodeRope, __global Hit* hits)
{
    const int i = (int)(get_global_id(1) * get_global_size(0) + get_global_id(0));
    if (flags[i] != RAY_ACTIVE)
        return;
    const Hit before = hits[i];
    const Hit best = kdNearestHit(rays[i], before, triangles, kdBox, kdNodePool, kdTriRegistry, kdNodeTriId,
                                  kdNodeAABBpp, kdNodeRope, true, uvs, matIds, materials, textureMaskMap);
    if (best.t < before.t)
        hits[i] = best;
}
