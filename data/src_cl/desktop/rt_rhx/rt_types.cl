// The record types of the ray-tracing kernels. Every ray-tracing program
// lists this file first.

// ---- ray-tracing records: begin ----
// The records and conventions that the ray-tracing kernels share; the host
// mirrors the records with the same sizes and field offsets.
//
// Conventions:
// - Prefix sums are inclusive: element i holds the sum of the elements 0 to i
//   (a segmented scan: of its segment's elements up to i). A scan's total is
//   the sum of all its elements.
// - A segment flag of 1 marks the first element of a segment, 0 any other
//   element; element 0 starts a segment whatever its flag.
// - A Morton pair is (key, value): x is the 32-bit key, y the value (the
//   triangle's index counted from the first dynamic triangle).
// - The radix sort orders keys as unsigned numbers; each one-bit pass puts
//   the elements whose key bit is 0 first, both groups keeping their order.
// - A box's lo is its minimum corner and hi its maximum corner; w is 0. The
//   empty box has lo = +FLT_MAX and hi = -FLT_MAX.
// - A triangle record holds corner 0 and the edges to corners 1 and 2 in
//   xyz; the w words belong to the scene data and are kept by every kernel
//   that rewrites the record.
// - A node record is (x, y, z, w). w = 0: a leaf, x = its first position
//   among the sorted pairs, y = its triangle count. w != 0: an inner node,
//   x and y = its children's node indices (-1: no child), w = its depth + 1
//   (-1 until the depth is known). z = the parent's node index, -1 for the
//   root. Node 0 is the root; the leaves follow the inner nodes (leaf k is
//   node innerNodeCount + k). A zeroed record is an empty leaf.

typedef struct {
    float4 lo;
    float4 hi;
} AABB;

typedef struct {
    float4 p0;
    float4 e1;
    float4 e2;
} Triangle;

typedef uint2 MortonPair;

typedef int4 NodeRecord;

#define NODE_LEAF 0
#define NODE_DEPTH_UNKNOWN (-1)
#define NO_NODE (-1)

// A ray: origin (w 1) and unit direction (w 0).
typedef struct {
    float4 origin;
    float4 direction;
} Ray;

// A ray's nearest hit: the distance t along the direction, the triangle's
// index in the whole list (NO_TRIANGLE: no hit, t = FLT_MAX) and the
// barycentric coordinates of corners 1 and 2.
typedef struct {
    float t;
    int triangle;
    float u;
    float v;
} Hit;

#define NO_TRIANGLE (-1)

// The camera: its position (w 1), then the directions of the corner rays
// through (-1, +1), (+1, +1), (-1, -1) and (+1, -1) in normalised device
// coordinates (x to the right, y up).
typedef struct {
    float4 eye;
    float4 corners[4];
} CameraRecord;

// A pixel's path: colour weight, gathered colour, and (x, y, bounce, 0).
typedef struct {
    float4 throughput;
    float4 radiance;
    int4 pixel;
    float4 reserved;
} PathState;

// A 4 x 4 matrix in row order: a point is a row vector multiplied from the
// left, the translation is in elements 12 to 14.
typedef float16 Matrix;

// Ray flags, one per pixel: RAY_ACTIVE marks a ray still to be traced.
#define RAY_NONE 0
#define RAY_ACTIVE 1
// ---- ray-tracing records: end ----

// ---- scene data records: begin ----
// The records of the baked scene data files; the host mirrors them.
//
// The static kd-tree:
// - KdBox ("kdaabb.dat"): the tree's box, with the counts of the node pool
//   and of the leaves in the fourth words. Kernels follow no link at or past
//   nodeCount and no leaf index at or past leafCount.
// - KdNode ("kdnodepool.dat"): link bits 0-1 hold the split axis (0 x, 1 y,
//   2 z) or KD_LEAF. An inner node's data is its split position (float bits)
//   and link >> 2 its lower child (coordinates below the split); the upper
//   child follows it. A leaf's data is its triangle count and link >> 2 its
//   leaf index. Node 0 is the root; a tree is at most KD_MAX_DEPTH deep.
// - "kdtriregistry.dat": per leaf, the position of its first triangle id in
//   "kdnodetriid.dat", which holds static triangle indices.
// - "kdnodeAABBpp.dat": per leaf, six floats: the leaf cell's lo x, y, z,
//   then hi x, y, z.
// - "kdnoderope.dat": per leaf, six node indices, the ropes through the
//   cell's faces in the order -x, +x, -y, +y, -z, +z (face 2 x axis + 1 for
//   the upper side): the deepest node whose cell holds the whole face on the
//   other side; KD_NO_NODE where the face lies on the tree's box.
//
// Surfaces:
// - "uvs.dat" holds a TexCoord per triangle corner (3t, 3t + 1, 3t + 2) and
//   "matIds.dat" a material index per triangle.
// - Material ("materials.dat"): reflectances and emission, then the three
//   textures, each the position of its header texel in its map or
//   NO_TEXTURE.
// - A texel is four bytes r, g, b, a (r in bits 0-7, a in bits 24-31). A
//   texture in a map starts with a header texel, width in bits 0-15 and
//   height in bits 16-31, followed by width x height texels row by row (row
//   0 at v = 0, u along the row); coordinates wrap, the nearest texel is
//   taken. Each sky face file is one such texture; texel (i, j) of an n x n
//   face shows the direction, with s = 2 (i + 0.5) / n - 1 and
//   t = 2 (j + 0.5) / n - 1: +x (1, -t, -s), -x (-1, -t, s), +y (s, 1, t),
//   -y (s, -1, -t), +z (s, -t, 1), -z (-s, -t, -1). A mask texel whose alpha
//   is below 128 lets a ray through; a normal texel holds the tangent-space
//   normal mapped from [-1, 1] to [0, 255] in r, g, b.

typedef struct {
    float lo[3];
    uint nodeCount;
    float hi[3];
    uint leafCount;
} KdBox;

typedef struct {
    uint data;
    uint link;
} KdNode;

#define KD_LEAF 3u
#define KD_NO_NODE (-1)
#define KD_MAX_DEPTH 64
#define KD_LEAF_BOUNDS 6
#define KD_LEAF_ROPES 6

typedef float2 TexCoord;

// diffuse: rgb reflectance (multiplied with the diffuse texture), w 1;
// specular: rgb reflectance, w roughness (0 mirror, 1 matt); emission: rgb
// radiance, w 0; flags: 0 (reserved).
typedef struct {
    float4 diffuse;
    float4 specular;
    float4 emission;
    uint diffuseMap;
    uint maskMap;
    uint normalMap;
    uint flags;
} Material;

#define NO_TEXTURE 0xffffffffu
#define MASK_ALPHA_OPAQUE 128u
// ---- scene data records: end ----
