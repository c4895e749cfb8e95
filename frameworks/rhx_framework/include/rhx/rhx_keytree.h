#pragma once
// Key trees: the engine's stored animation tracks. A tree is a balanced
// binary tree over the keys of one track; inner nodes hold a split time in
// seconds (a query at or after it goes right), leaves hold one key each.
// Evaluation descends once and allocates nothing.
//
// File layout (little-endian, no header, pre-order, one tree per file):
//   split (float), leaf flag (1 byte: 1 leaf, 0 inner), and for a leaf the
//   key as start value (4 floats), kind (int32), inverse duration, end value
//   (4 floats), control value 2, control value 1, time, duration: a leaf is
//   61 bytes, an inner node 5 bytes followed by its left and right subtree.
//
// Files are outside data: ParseKeyTree checks every read against the bytes
// given, bounds the nesting depth (kMaxKeyTreeDepth) and gives every inner
// node both children, so no input leaves a half-built tree behind or runs the
// stack out.

#include <rhx/rhx_math.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace RHX {

class File;

// Interpolation kinds of a key.
enum KeyKind : std::int32_t {
    KEY_CONSTANT = 0,      // the start value
    KEY_END = 1,           // last key: the start value; -1 and a loop restart
    KEY_SCALAR = 2,        // x interpolated; y, z, w untouched
    KEY_VECTOR = 3,        // x, y, z interpolated; w untouched
    KEY_QUATERNION = 4,    // SlerpKeyValues over all four
    KEY_VECTOR_CONTROL = 5 // as KEY_VECTOR; the control values are only stored
};

struct _key_data {
    std::int32_t kind = 0;
    float time = 0.0f;            // start, seconds
    float duration = 0.0f;        // to the next key
    float inverseDuration = 0.0f; // 1 / duration, 0 for the last key
    Vector4D start;               // (0, 0, 0, 1) until set
    Vector4D end;                 // the next key's start value
    float control1 = 0.0f;
    float control2 = 0.0f;
};

const int kKeyTreeLeafBytes = 61;
const int kKeyTreeInnerBytes = 5;
// Deeper than any balanced tree of 2^31 keys, shallow enough for the stack.
const int kMaxKeyTreeDepth = 64;

struct _key_node {
    float split = 0.0f;
    _key_node* left = nullptr;
    _key_node* right = nullptr;
    _key_data* key = nullptr; // leaves only

    _key_node() = default;
    ~_key_node(); // deletes the key and both subtrees
    _key_node(const _key_node&) = delete;
    _key_node& operator=(const _key_node&) = delete;

    // The value at time seconds (relative to base) written into out: a time
    // before the first key clamps to it; past the last key gives the end
    // key's start value. Returns the fraction inside the key; an end key
    // with loop on returns -1 and sets base := time, so the next evaluation
    // starts the track again. Kinds outside the table leave out unchanged.
    static float Evaluate(Vector4D& out, const _key_node* root, float time, float& base, bool loop);
    // The leaf for time t; a NaN goes left.
    static const _key_node* FindLeaf(const _key_node* root, float t);

    // Reads one tree from the file's current position into slot. Returns at
    // once (slot unchanged, true) when the engine was asked to stop. A slot
    // that already holds a tree gets a warning and the old tree is left to
    // its other owner. A damaged tree is logged with the file's name, the
    // slot is set to null and the result is false; otherwise true.
    static bool Load(_key_node*& slot, File& file);
    // Writes the tree in the layout Load reads.
    static void Save(const _key_node* root, File& file);
    // A balanced tree over keys[first .. first + count - 1] (count >= 1).
    static void Build(_key_node*& slot, const _key_data* keys, int first, int count);
};

// Durations, inverse durations, end values and control values 2 from each
// key's successor; the last key becomes an end key with duration 0.
void PrepareKeyData(std::vector<_key_data>& keys);

// Spherical blend of two (x, y, z, w) quaternions along the shorter arc,
// linear when 1 - dot <= 0.0015; not normalised.
void SlerpKeyValues(const Vector4D& a, const Vector4D& b, float f, Vector4D& out);

// Parses one tree from the front of data. On success returns the tree and
// sets used to its length in bytes; on failure returns null and sets error.
std::unique_ptr<_key_node> ParseKeyTree(const unsigned char* data, std::size_t size, std::size_t& used,
                                        std::string& error);
// Appends the tree in the file layout.
void SerializeKeyTree(const _key_node* root, std::vector<unsigned char>& out);

} // namespace RHX
